// sdlspy.cpp — preloaded into the demo: logs its SDL calls, and can push events into its queue.
//
// PALUNE_SPY_LOG=file       one line per call, written as it happens (a killed run keeps its log):
//                             SDL_Init 0x00000020
//                             SDL_SetVideoMode 400x300x32 0x00000011 vsync=1 -> 400x300x32
//                               pitch=1600 rgb=00ff0000,0000ff00,000000ff   (one line; vsync is
//                               the hint as SDL finds it, - if unset; -> NULL on failure)
//                             SDL_PollEvent 0 | SDL_PollEvent 1 keydown
//                             SDL_LockSurface screen | SDL_UnlockSurface other ...
//                             SDL_Flip 17            (the count of flips so far, this one included)
//                             SDL_ShowCursor 0       (the argument)
//                             SDL_PushEvent quit 0   (the spy's own pushes, with the result)
//                             SDL_FreeSurface screen, SDL_Quit
//                           Calls SDL makes to these functions itself are left out.
// PALUNE_SPY_PUSH=N:a,b,..  right after flip N returns, pushes events a, b, ... with the real
//                           SDL_PushEvent; more flips' lists follow after ';' (N:a;M:b).
//                           Names: see `names` below; resize=WxH is a resize to that size.
// PALUNE_SPY_REFRESH=HZ     a slow display: each flip returns at the next 1/HZ s of the
//                           monotonic clock, as a flip waiting for a HZ refresh does.
// PALUNE_SPY_SHOWN=file     one line per flip of a 400x300 screen: when it returned (ns on the
//                           monotonic clock) and frame_hash() of its 0xRRGGBB pixels, in hex.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "frame_hash.h"

namespace {

const struct {
  uint8_t type;
  const char* name;
} names[] = {{SDL_ACTIVEEVENT, "active"},
             {SDL_KEYDOWN, "keydown"},
             {SDL_KEYUP, "keyup"},
             {SDL_MOUSEMOTION, "motion"},
             {SDL_MOUSEBUTTONDOWN, "buttondown"},
             {SDL_MOUSEBUTTONUP, "buttonup"},
             {SDL_QUIT, "quit"},
             {SDL_VIDEORESIZE, "resize"},
             {SDL_VIDEOEXPOSE, "expose"},
             {SDL_USEREVENT, "user"}};

std::string name_of(uint8_t type) {
  for (const auto& n : names)
    if (n.type == type) return n.name;
  return std::to_string(type);
}

// SDL calls some of these itself (SDL_Quit frees the screen); only the program's own are logged.
int depth;
struct call {
  call() { depth++; }
  ~call() { depth--; }
};

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
  static FILE* f = [] {
    const char* path = std::getenv("PALUNE_SPY_LOG");
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (f) setvbuf(f, nullptr, _IOLBF, 0);
    return f;
  }();
  if (!f || depth > 1) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
}

template <typename F> F* next(const char* name) {
  F* f = reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
  if (!f) std::fprintf(stderr, "sdlspy: no %s to forward to\n", name), std::abort();
  return f;
}

const SDL_Surface* screen;  // the surface SetVideoMode handed out
unsigned flips;

const char* which(const SDL_Surface* s) {
  return s && s == screen ? "screen" : "other";
}

// Pushes the events listed for flip N once it has returned, if PALUNE_SPY_PUSH asks for it.
void push_after_flip() {
  const char* plan = std::getenv("PALUNE_SPY_PUSH");
  char* rest = nullptr;
  for (; plan && *plan; plan = std::strchr(rest, ';') ? std::strchr(rest, ';') + 1 : "")
    if (std::strtoul(plan, &rest, 10) == flips && *rest == ':') break;
  if (!plan || !*plan) return;
  static auto push = next<decltype(SDL_PushEvent)>("SDL_PushEvent");
  for (std::string list(rest + 1, std::strcspn(rest + 1, ";")); !list.empty();) {
    const size_t comma = list.find(',');
    const std::string want = list.substr(0, comma);
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
    SDL_Event e{};
    for (const auto& n : names)
      if (want == n.name) e.type = n.type;
    int width, height;
    if (std::sscanf(want.c_str(), "resize=%dx%d", &width, &height) == 2)
      e.type = SDL_VIDEORESIZE, e.resize.w = width, e.resize.h = height;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      e.key.state = e.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.sym = SDLK_SPACE;
    } else if (e.type == SDL_MOUSEMOTION) {
      e.motion.x = 10, e.motion.y = 20, e.motion.xrel = 1;
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = e.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    if (e.type == 0)
      note("SDL_PushEvent unknown '%s'", want.c_str());
    else
      note("SDL_PushEvent %s %d", want.c_str(), push(&e));
  }
}

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000ll + t.tv_nsec;
}

// Waits for the simulated refresh, then notes what the flip put on the screen.
void after_flip(const SDL_Surface* s) {
  static const long hz = [] {
    const char* v = std::getenv("PALUNE_SPY_REFRESH");
    return v ? std::strtol(v, nullptr, 10) : 0;
  }();
  if (hz > 0) {
    const int64_t period = 1'000'000'000ll / hz, next = (now_ns() / period + 1) * period;
    const timespec at{static_cast<time_t>(next / 1'000'000'000),
                      static_cast<long>(next % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
  }
  static FILE* shown = [] {
    const char* path = std::getenv("PALUNE_SPY_SHOWN");
    return path ? std::fopen(path, "w") : nullptr;
  }();
  if (!shown || s->w != 400 || s->h != 300 || s->format->BitsPerPixel != 32) return;
  std::vector<uint32_t> px(400 * 300);
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 400; x++)
      px[y * 400 + x] = static_cast<const uint32_t*>(s->pixels)[y * s->pitch / 4 + x] & 0xFFFFFF;
  std::fprintf(shown, "%lld %s\n", static_cast<long long>(now_ns()),
               hex(frame_hash(px.data(), px.size() * 4)).c_str());
}

}  // namespace

extern "C" {

int SDL_Init(Uint32 flags) {
  static auto real = next<decltype(SDL_Init)>("SDL_Init");
  const call c;
  note("SDL_Init 0x%08x", flags);
  return real(flags);
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  static auto real = next<decltype(SDL_SetVideoMode)>("SDL_SetVideoMode");
  const call c;
  const char* vsync = std::getenv("SDL12COMPAT_SYNC_TO_VBLANK");
  SDL_Surface* s = real(width, height, bpp, flags);
  char got[96] = "NULL";
  if (s)
    std::snprintf(got, sizeof got, "%dx%dx%d pitch=%d rgb=%08x,%08x,%08x", s->w, s->h,
                  s->format->BitsPerPixel, s->pitch, s->format->Rmask, s->format->Gmask,
                  s->format->Bmask);
  note("SDL_SetVideoMode %dx%dx%d 0x%08x vsync=%s -> %s", width, height, bpp, flags,
       vsync ? vsync : "-", got);
  screen = s;
  return s;
}

int SDL_PollEvent(SDL_Event* event) {
  static auto real = next<decltype(SDL_PollEvent)>("SDL_PollEvent");
  const call c;
  const int got = real(event);
  if (got == 1 && event)
    note("SDL_PollEvent 1 %s", name_of(event->type).c_str());
  else
    note("SDL_PollEvent %d", got);
  return got;
}

int SDL_LockSurface(SDL_Surface* s) {
  static auto real = next<decltype(SDL_LockSurface)>("SDL_LockSurface");
  const call c;
  note("SDL_LockSurface %s", which(s));
  return real(s);
}

void SDL_UnlockSurface(SDL_Surface* s) {
  static auto real = next<decltype(SDL_UnlockSurface)>("SDL_UnlockSurface");
  const call c;
  note("SDL_UnlockSurface %s", which(s));
  real(s);
}

int SDL_Flip(SDL_Surface* s) {
  static auto real = next<decltype(SDL_Flip)>("SDL_Flip");
  const call c;
  const int r = real(s);
  if (depth > 1) return r;
  after_flip(s);
  note("SDL_Flip %u", ++flips);
  push_after_flip();
  return r;
}

int SDL_ShowCursor(int toggle) {
  static auto real = next<decltype(SDL_ShowCursor)>("SDL_ShowCursor");
  const call c;
  note("SDL_ShowCursor %d", toggle);
  return real(toggle);
}

void SDL_FreeSurface(SDL_Surface* s) {
  static auto real = next<decltype(SDL_FreeSurface)>("SDL_FreeSurface");
  const call c;
  note("SDL_FreeSurface %s", which(s));
  real(s);
}

void SDL_Quit(void) {
  static auto real = next<decltype(SDL_Quit)>("SDL_Quit");
  const call c;
  note("SDL_Quit");
  real();
}

}  // extern "C"
