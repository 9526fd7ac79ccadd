// main.cpp — the demo's SDL driver: start-up, the frame loop, shutdown. The only file using SDL.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "driver/pacing.h"
#include "driver/surface.h"
#include "driver/timeline.h"
#include "render/globals.h"

static uint32_t own[w * h];  // the screen buffer when the display surface can't be drawn into

static surface_shape shape_of(const SDL_Surface* s) {
  return {s->w,
          s->h,
          s->format->BitsPerPixel,
          s->pitch,
          s->format->Rmask,
          s->format->Gmask,
          s->format->Bmask,
          s->pixels};
}

// SDL takes an empty variable for an unset one, and so does the demo.
static bool given(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

static int fail(const char* what) {
  std::fprintf(stderr, "palune: %s: %s\n", what, SDL_GetError());
  SDL_Quit();
  return 1;
}

// A system without a display may land on a driver that shows nothing; say so rather than play
// to an invisible window. An explicit choice of driver is the user's business.
static void warn_if_invisible() {
  char name[64];
  if (given("SDL_VIDEODRIVER") || !SDL_VideoDriverName(name, sizeof name)) return;
  if (!std::strcmp(name, "dummy") || !std::strcmp(name, "offscreen"))
    std::fprintf(stderr,
                 "palune: no display found; SDL fell back to its %s driver, so nothing "
                 "will be visible\n",
                 name);
}

// The rate PALUNE_FPS asks for; a value that breaks the rule is named, and the default plays.
static int32_t chosen_rate() {
  bool refused = false;
  const char* value = std::getenv("PALUNE_FPS");
  const int32_t rate = fps_from(value, refused);
  if (refused)
    std::fprintf(stderr, "palune: PALUNE_FPS=\"%s\" is not %s; playing at %d\n", value, fps_rule,
                 rate);
  return rate;
}

static int64_t now_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char** argv) {
  uint32_t flags = SDL_HWSURFACE;
  uint32_t frame = 0;  // frame being drawn, 0..3600
  pacer pace;
  pace.rate = chosen_rate();
  // The timer only holds frames back; the display's refresh keeps a 60 Hz screen free of
  // tearing. A value the user set stands.
  if (!given("SDL12COMPAT_SYNC_TO_VBLANK")) setenv("SDL12COMPAT_SYNC_TO_VBLANK", "1", 1);
  if (SDL_Init(SDL_INIT_VIDEO) < 0) return fail("cannot start SDL video");
  if (argc > 1 && (!std::strcmp(argv[1], "-f") || !std::strcmp(argv[1], "--fullscreen")))
    flags |= SDL_FULLSCREEN;
  SDL_Surface* screen = SDL_SetVideoMode(w, h, 32, flags);
  if (!screen) return fail("cannot open a 400x300 32-bit display");
  SDL_WM_SetCaption("PALUNE", nullptr);
  if (flags & SDL_FULLSCREEN) SDL_ShowCursor(SDL_DISABLE);  // nothing in front of the picture
  warn_if_invisible();

#ifdef PALUNE_ALWAYS_CONVERT
  bool direct = false;  // test build: exercise the conversion path on any display
#else
  bool direct = takes_direct(shape_of(screen));  // drawing straight into the surface's pixels
#endif
  v = direct ? static_cast<uint32_t*>(screen->pixels) : own;
  // own[] seen as a surface, for SDL's blit to convert from
  SDL_Surface* shadow =
      SDL_CreateRGBSurfaceFrom(own, w, h, 32, 4 * w, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0);
  if (!shadow) return fail("cannot set up frame conversion");
  startup();

  SDL_Event event;
  for (;;) {
    if (SDL_PollEvent(&event) == 1 && (event.type == SDL_QUIT || event.type == SDL_KEYDOWN)) break;
    SDL_LockSurface(screen);
    step_angle();
    if (frame > last_frame) {
      SDL_UnlockSurface(screen);
      break;
    }
    if (direct && screen->pixels != v) {
      // The pixel memory moved under us: carry the picture over and draw off-screen from now on.
      if (takes_direct(shape_of(screen))) std::memcpy(own, screen->pixels, sizeof own);
      v = own;
      direct = false;
    }
    draw_frame(frame);
    SDL_UnlockSurface(screen);
    if (!direct) SDL_BlitSurface(shadow, nullptr, screen, nullptr);
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(pace.hold(now_ns()))));
    SDL_Flip(screen);
    pace.shown(now_ns());
    frame++;
  }
  SDL_FreeSurface(shadow);
  SDL_FreeSurface(screen);
  SDL_Quit();
  return 0;
}
