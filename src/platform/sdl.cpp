// sdl.cpp — the demo's SDL 1.2 port: the window or full screen, its events, its frames shown.
#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11.h"
#include "render/globals.h"
#include "show/icon.h"
#include "show/letterbox.h"
#include "show/options.h"
#include "show/pacing.h"
#include "show/renderer.h"
#include "show/show.h"
#include "show/surface.h"

// SDL 1.2 is loaded only to open a window: the screensaver hack, --help and --version need none
// of it, and the SDL 1.2 layer on SDL2 loads SDL2 and the libraries behind it (sound, D-Bus,
// Wayland) the moment it is loaded. Each function is looked up over the whole program, so that
// a library put in front of SDL (a test's spy) is seen as any program would see it.
// clang-format off
#define PALUNE_SDL_FUNCTIONS(X)                                                                    \
  X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_VideoDriverName) X(SDL_PollEvent)                  \
  X(SDL_EventState) X(SDL_GetVideoInfo) X(SDL_SetVideoMode) X(SDL_WM_SetCaption)                   \
  X(SDL_WM_SetIcon) X(SDL_ShowCursor) X(SDL_GetWMInfo) X(SDL_LockSurface) X(SDL_UnlockSurface)     \
  X(SDL_UpperBlit) X(SDL_Flip) X(SDL_CreateRGBSurfaceFrom) X(SDL_CreateRGBSurface)                 \
  X(SDL_FreeSurface)
// clang-format on
namespace sdl {
#define PALUNE_SDL_POINTER(f) static decltype(&::f) f;
PALUNE_SDL_FUNCTIONS(PALUNE_SDL_POINTER)
}  // namespace sdl

static bool load_sdl() {
  constexpr const char* library = "libSDL-1.2.so.0";
  if (!dlopen(library, RTLD_NOW | RTLD_GLOBAL)) {
    std::fprintf(stderr, "palune: cannot load SDL 1.2: %s\n", dlerror());
    return false;
  }
#define PALUNE_SDL_LOOKUP(f)                                                                       \
  if (!(sdl::f = reinterpret_cast<decltype(sdl::f)>(dlsym(RTLD_DEFAULT, #f)))) {                   \
    std::fprintf(stderr, "palune: %s has no %s\n", library, #f);                                   \
    return false;                                                                                  \
  }
  PALUNE_SDL_FUNCTIONS(PALUNE_SDL_LOOKUP)
  return true;
}

constexpr int32_t icon_size = 64;  // pixels a side of the window's icon
alignas(line_bytes) static uint32_t
    own[w * h];  // the screen buffer when the display surface can't be drawn into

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

// Whether Mesa's GLX renderer on the display is accelerated, asked without a context (about a
// tenth of a second): 1 or 0, or -1 where there is no libGL, no display, or no Mesa to say.
static int8_t mesa_accelerated() {
  constexpr int accelerated_mesa = 0x8186;  // GLX_RENDERER_ACCELERATED_MESA
  using query = int (*)(Display*, int, int, int, unsigned*);
  using lookup = void* (*)(const unsigned char*);
  void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  const auto find = gl ? reinterpret_cast<lookup>(dlsym(gl, "glXGetProcAddressARB")) : nullptr;
  const auto ask =
      find ? reinterpret_cast<query>(
                 find(reinterpret_cast<const unsigned char*>("glXQueryRendererIntegerMESA")))
           : nullptr;
  Display* dpy = ask ? XOpenDisplay(nullptr) : nullptr;
  unsigned value = 0;
  const bool said = dpy && ask(dpy, DefaultScreen(dpy), 0, accelerated_mesa, &value);
  if (dpy) XCloseDisplay(dpy);
  if (gl) dlclose(gl);
  return said ? int8_t(value != 0) : -1;
}

// What SDL2 will find of this machine, for software_renderer().
static machine this_machine() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  machine m{given("SDL_RENDER_DRIVER") || given("SDL_FRAMEBUFFER_ACCELERATION"),
            given("DISPLAY") && (!driver || !*driver || !std::strcmp(driver, "x11")), false, -1};
  std::error_code e;
  for (const auto& node : std::filesystem::directory_iterator("/dev/dri", e))
    m.render_node |= node.path().filename().string().starts_with("renderD");
  if (!m.user_chose && m.x11 && m.render_node) m.accelerated = mesa_accelerated();
  return m;
}

static bool on_wayland() {
  char name[64];
  return sdl::SDL_VideoDriverName(name, sizeof name) && !std::strcmp(name, "wayland");
}

static int fail(const char* what) {
  std::fprintf(stderr, "palune: %s: %s\n", what, sdl::SDL_GetError());
  sdl::SDL_Quit();
  return 1;
}

// A system without a display may land on a driver that shows nothing; say so rather than play
// to an invisible window. An explicit choice of driver is the user's business.
static void warn_if_invisible() {
  char name[64];
  if (given("SDL_VIDEODRIVER") || !sdl::SDL_VideoDriverName(name, sizeof name)) return;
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

constexpr int64_t slice_ns = 50'000'000;  // the longest sleep between two looks at the events

// SDL turns SIGINT and SIGTERM into its quit event, which the show sees at its next look at the
// events and ends on with status 0. Where it cannot look within a second (an X server that does
// not answer, a present that does not come back), the signal ends the demo itself.
constexpr unsigned signal_grace_s = 1;
static void (*sdl_on_signal[NSIG])(int);  // SDL's own handlers, which it is handed on to
static volatile sig_atomic_t signalled;   // the first of the two that came, else 0

static void on_signal(int sig) {
  if (sdl_on_signal[sig]) sdl_on_signal[sig](sig);
  if (!signalled) signalled = sig, alarm(signal_grace_s);
}

static void on_alarm(int) {
  signal(signalled, SIG_DFL);
  raise(signalled);
}

// After SDL_Init, which sets its handlers: ours goes in front of them.
static void watch_signals() {
  struct sigaction mine {
  }, was{};
  mine.sa_handler = on_alarm;
  sigaction(SIGALRM, &mine, nullptr);
  mine.sa_handler = on_signal;
  for (const int sig : {SIGINT, SIGTERM}) {
    sigaction(sig, &mine, &was);
    if (was.sa_handler != SIG_DFL && was.sa_handler != SIG_IGN && was.sa_handler != on_signal)
      sdl_on_signal[sig] = was.sa_handler;
  }
}

// The display as the port's functions find it.
static struct {
  uint32_t flags;                // the mode's flags, kept for a resize
  SDL_Surface* screen;           // SDL's, freed by SDL_Quit
  SDL_Surface* shadow;           // what SDL's blit converts from, or null
  SDL_Surface* to;               // what the scaled picture is drawn into
  bool direct;                   // drawing straight into the screen's pixels
  bool scaled;                   // the display is bigger than the picture
  box b;                         // where the picture lies on it
  int32_t resized_w, resized_h;  // the size the desktop last gave the window, or 0 x 0
  bool failed;                   // SDL could not lock or flip: said why, status 1
} d;

// Takes every pending event, so that none is lost behind others; true at the first that ends
// the show: a close request or SIGINT, or a key press. A new size is kept for the next frame:
// the last of several is the window's.
static bool ended() {
  SDL_Event event;
  while (sdl::SDL_PollEvent(&event) == 1) {
    if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) return true;
    if (event.type == SDL_VIDEORESIZE && event.resize.w > 0 && event.resize.h > 0)
      d.resized_w = event.resize.w, d.resized_h = event.resize.h;
  }
  return false;
}

// Sleeps until `until` (ns on now_ns()'s clock), looking at the events between slices, so that a
// key ends the show promptly at any rate; false when one of them ends it.
static bool hold_until(int64_t until) {
  for (int64_t left = until - now_ns(); left > 0; left = until - now_ns()) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(left, slice_ns)));
    if (left > slice_ns && ended()) return false;
  }
  return true;
}

// The X input the window asks for, less what the show has no use for: key releases and pointer
// moves never reach SDL's event pump, which takes each key release slowly (it looks through the
// whole queue for a repeat), so that a key ends the show promptly under any flood of them.
// And the size the window has now: classic SDL 1.2 drops the window manager's first word on it
// (a maximise as the window maps) while it waits for the map, and so never says.
static void settle_window() {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (sdl::SDL_GetWMInfo(&wm) != 1 || wm.subsystem != SDL_SYSWM_X11) return;
  Display* dpy = wm.info.x11.display;
  constexpr long unwanted = KeyReleaseMask | PointerMotionMask | ButtonMotionMask |
                            Button1MotionMask | Button2MotionMask | Button3MotionMask |
                            Button4MotionMask | Button5MotionMask | PointerMotionHintMask;
  if (wm.info.x11.lock_func) wm.info.x11.lock_func();
  for (const Window win : {wm.info.x11.window, wm.info.x11.wmwindow, wm.info.x11.fswindow}) {
    XWindowAttributes a;
    if (win && XGetWindowAttributes(dpy, win, &a))
      XSelectInput(dpy, win, a.your_event_mask & ~unwanted);
  }
  XWindowAttributes a;
  if (!(d.flags & SDL_FULLSCREEN) && wm.info.x11.wmwindow &&
      XGetWindowAttributes(dpy, wm.info.x11.wmwindow, &a) &&
      (a.width != d.screen->w || a.height != d.screen->h))
    d.resized_w = a.width, d.resized_h = a.height;
  XFlush(dpy);
  if (wm.info.x11.unlock_func) wm.info.x11.unlock_func();
}

// The display's size: the desktop's own for full screen (no mode change: the demo scales the
// picture itself), else the window's, `scale` times the picture's.
static void display_size(const options& o, int32_t& width, int32_t& height) {
  width = w * o.scale, height = h * o.scale;
  const SDL_VideoInfo* info = o.m == mode::fullscreen ? sdl::SDL_GetVideoInfo() : nullptr;
  if (info && info->current_w >= w && info->current_h >= h)
    width = info->current_w, height = info->current_h;
}

// Sets the mode at width x height (again, after a resize) and what the frames go through on it;
// a message naming what failed, or null.
static const char* open_display(int32_t width, int32_t height) {
  if (d.shadow) sdl::SDL_FreeSurface(d.shadow), d.shadow = nullptr;
  d.screen = sdl::SDL_SetVideoMode(width, height, 32, d.flags);
  static std::string named;
  named =
      "cannot open a " + std::to_string(width) + "x" + std::to_string(height) + " 32-bit display";
  if (!d.screen) return named.c_str();
#ifdef PALUNE_ALWAYS_CONVERT
  d.direct = false;  // test build: exercise the conversion path on any display
#else
  // Once drawn off-screen, always: the picture in own[] is what the next frame builds on.
  d.direct = v != own && takes_direct(shape_of(d.screen));
#endif
  v = d.direct ? static_cast<uint32_t*>(d.screen->pixels) : own;
  // A display of another size than the picture gets it scaled by the demo, in whole numbers.
  d.scaled = d.screen->w != w || d.screen->h != h;
  d.b = whole_box(d.screen->w, d.screen->h);
  // What SDL's blit converts from: own[] as a surface, or the picture fitted to the display
  // surface's size, when its pixels are not 32-bit 0x00RRGGBB words.
  const bool fits = takes_words(shape_of(d.screen));
  d.shadow = !d.scaled ? sdl::SDL_CreateRGBSurfaceFrom(own, w, h, 32, 4 * w, 0x00FF0000u,
                                                       0x0000FF00u, 0x000000FFu, 0)
             : fits    ? nullptr
                       : sdl::SDL_CreateRGBSurface(SDL_SWSURFACE, d.screen->w, d.screen->h, 32,
                                                   0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0);
  if (!d.shadow && !(d.scaled && fits)) return "cannot set up frame conversion";
  d.to = d.shadow ? d.shadow : d.screen;
  if (d.scaled) {
    // The bars stay as they are painted: frames draw into the box alone.
    if (sdl::SDL_LockSurface(d.screen) < 0) return "cannot lock the display";
    clear_outside(static_cast<uint32_t*>(d.to->pixels), d.to->w, d.to->h, d.to->pitch / 4, d.b);
    sdl::SDL_UnlockSurface(d.screen);
  }
  return nullptr;
}

// SDL failed under the show: it says why, and the show ends with status 1.
static bool failing(const char* what) {
  std::fprintf(stderr, "palune: %s: %s\n", what, sdl::SDL_GetError());
  d.failed = true;
  return false;
}

// Follows the size the desktop gave the window (tiled, maximised, dragged): the mode is set anew
// at that size, between two frames, the picture carried over.
static void follow_resize() {
  const int32_t width = d.resized_w, height = d.resized_h;
  d.resized_w = d.resized_h = 0;
  if (width == d.screen->w && height == d.screen->h) return;
  if (d.direct) {
    if (sdl::SDL_LockSurface(d.screen) == 0) {
      std::memcpy(own, d.screen->pixels, sizeof own);
      sdl::SDL_UnlockSurface(d.screen);
    }
    v = own;
  }
  if (const char* what = open_display(width, height)) {
    failing(what);
    v = own;
    return;
  }
  settle_window();  // SDL may have asked for its input anew
}

static void begin_frame() {
  if (d.resized_w > 0 && !d.failed) follow_resize();
  if (d.failed) {
    v = own;
    return;
  }
  if (sdl::SDL_LockSurface(d.screen) < 0) {
    failing("cannot lock the display");
    v = own;  // the frame is drawn all the same, where nothing can fail
    return;
  }
  if (d.direct && d.screen->pixels != v) {
    // The pixel memory moved under us: carry the picture over and draw off-screen from now on.
    if (takes_direct(shape_of(d.screen))) std::memcpy(own, d.screen->pixels, sizeof own);
    v = own;
    d.direct = false;
  }
}

static void end_frame(bool shown) {
  if (d.failed) return;
  if (shown && d.scaled)
    scale_into(own, static_cast<uint32_t*>(d.to->pixels), d.to->pitch / 4, d.b);
  sdl::SDL_UnlockSurface(d.screen);
  if (shown && !d.direct && d.shadow) sdl::SDL_BlitSurface(d.shadow, nullptr, d.screen, nullptr);
}

static bool present(uint32_t) {
  return !d.failed && (sdl::SDL_Flip(d.screen) == 0 || failing("cannot show a frame"));
}

static bool show_ended() {
  return d.failed || ended() || signalled;
}

int main(int argc, char** argv) {
  const options o = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (const int status = answered(o); status >= 0) return status;
  // A screensaver's window is drawn into by the X11 hack alone: no SDL touches it.
  if (o.m == mode::window_id || o.m == mode::root) return x11_hack(o);
  const int32_t rate = fps_setting("PALUNE_FPS", std::getenv("PALUNE_FPS"));
  // Where the desktop scales the window (a Wayland output at 200 %), sdl12-compat stretches the
  // picture to the output's pixels: nearest keeps its blocks whole at a whole scale. Read when
  // SDL starts; a value the user set stands, as below.
  if (!given("SDL12COMPAT_SCALE_METHOD")) setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 1);
  if (software_renderer(this_machine())) {
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  }
  if (!load_sdl()) return status_failed;
  if (sdl::SDL_Init(SDL_INIT_VIDEO) < 0) return fail("cannot start SDL video");
  // The timer only holds frames back; on X11 the display's refresh keeps a 60 Hz screen free of
  // tearing. A Wayland compositor never tears, and SDL2's vsync there waits on the compositor's
  // frame callbacks, which sway gives at 42-59 a second: the timer alone holds the 60. Read when
  // the mode is set.
  if (!given("SDL12COMPAT_SYNC_TO_VBLANK"))
    setenv("SDL12COMPAT_SYNC_TO_VBLANK", on_wayland() ? "0" : "1", 1);
  watch_signals();
  // SDL 1.2's queue holds 128 events and drops what comes on top, so a storm of pointer moves
  // read in one go would push out the key behind it: only the events the show acts on are kept.
  // A window the desktop may give another size (tiled, maximised, dragged), whose size the
  // picture follows by whole numbers; full screen keeps the desktop's.
  d.flags = SDL_HWSURFACE | (o.m == mode::fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
  for (int type = SDL_NOEVENT + 1; type < SDL_NUMEVENTS; type++)
    if (type != SDL_KEYDOWN && type != SDL_QUIT && type != SDL_VIDEORESIZE)
      sdl::SDL_EventState(type, SDL_IGNORE);
  // The window's icon, which SDL 1.2 takes only before the mode is set.
  static std::vector<uint32_t> pixels = icon(icon_size);
  SDL_Surface* const picture =
      sdl::SDL_CreateRGBSurfaceFrom(pixels.data(), icon_size, icon_size, 32, 4 * icon_size,
                                    0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u);
  if (picture) sdl::SDL_WM_SetIcon(picture, nullptr);
  int32_t width, height;
  display_size(o, width, height);
  if (const char* what = open_display(width, height)) return fail(what);
  sdl::SDL_WM_SetCaption("PALUNE", nullptr);
  settle_window();
  if (d.flags & SDL_FULLSCREEN) sdl::SDL_ShowCursor(SDL_DISABLE);  // nothing in front of it
  warn_if_invisible();

  show({show_ended, hold_until, begin_frame, end_frame, present, now_ns}, rate, false);
  if (d.shadow) sdl::SDL_FreeSurface(d.shadow);
  if (picture) sdl::SDL_FreeSurface(picture);
  sdl::SDL_Quit();  // a frozen X server may hold this too: the grace after a signal still runs
  alarm(0);
  return d.failed ? status_failed : 0;
}
