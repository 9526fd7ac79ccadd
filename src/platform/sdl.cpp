// sdl.cpp — the demo's SDL 1.2 driver: start-up, the frame loop, shutdown. The only file using SDL.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11.h"
#include "render/globals.h"
#include "show/letterbox.h"
#include "show/options.h"
#include "show/pacing.h"
#include "show/surface.h"
#include "show/timeline.h"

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

static int64_t now_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char** argv) {
  const options o = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (o.m == mode::help) return std::fputs(usage(), stdout) < 0 ? status_failed : 0;
  if (o.m == mode::version) return std::puts(version().c_str()) < 0 ? status_failed : 0;
  if (!o.refused.empty()) {
    std::fprintf(stderr, "palune: %s\n", o.refused.c_str());
    return status_usage;
  }
  for (const std::string& a : o.unknown)
    std::fprintf(stderr, "palune: ignoring '%s', which is no option (see palune --help)\n",
                 a.c_str());
  // A screensaver's window is drawn into by the X11 hack alone: no SDL touches it.
  if (o.m == mode::window_id || o.m == mode::root) return x11_hack(o);
  uint32_t flags = SDL_HWSURFACE;
  uint32_t frame = 0;  // frame being drawn, 0..3600
  pacer pace;
  pace.rate = fps_setting("PALUNE_FPS", std::getenv("PALUNE_FPS"));
  // The timer only holds frames back; the display's refresh keeps a 60 Hz screen free of
  // tearing. A value the user set stands.
  if (!given("SDL12COMPAT_SYNC_TO_VBLANK")) setenv("SDL12COMPAT_SYNC_TO_VBLANK", "1", 1);
  if (SDL_Init(SDL_INIT_VIDEO) < 0) return fail("cannot start SDL video");
  if (o.m == mode::fullscreen) flags |= SDL_FULLSCREEN;
  SDL_Surface* screen = SDL_SetVideoMode(w, h, 32, flags);
  if (!screen) return fail("cannot open a 400x300 32-bit display");
  SDL_WM_SetCaption("PALUNE", nullptr);
  if (flags & SDL_FULLSCREEN) SDL_ShowCursor(SDL_DISABLE);  // nothing in front of the picture
  warn_if_invisible();

#ifdef PALUNE_ALWAYS_CONVERT
  bool direct = false;  // test build: exercise the conversion path on any display
#else
  bool direct = takes_direct(shape_of(screen));  // drawing straight into the surface
#endif
  v = direct ? static_cast<uint32_t*>(screen->pixels) : own;
  // What SDL's blit converts from: own[] as a surface.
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
    if (!direct && shadow) SDL_BlitSurface(shadow, nullptr, screen, nullptr);
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(pace.hold(now_ns()))));
    SDL_Flip(screen);
    pace.shown(now_ns());
    frame++;
  }
  if (shadow) SDL_FreeSurface(shadow);
  SDL_FreeSurface(screen);
  SDL_Quit();
  return 0;
}
