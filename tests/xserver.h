// xserver.h — a private Xvfb for a test suite, the demo run on it, and its pictures read back.
//
// start_xvfb(screen, more, display)  Xvfb with one screen "WxHxDEPTH" and arguments `more`, on a
//                       free display, ":N" into display; its pid, or -1 if it did not start.
// first_below(x, top, match)  the first window at or below `top`, depth first, that `match`
//                       takes; 0 for none.
// send_close(x, w)      what a window manager sends when the user closes w (bare Xvfb has none).
// window                the fixture: one Xvfb per suite (display, and a connection x to it).
// hd_window, uhd_window  the same with a 1920 x 1080 or a 3840 x 2160 screen.
// demo                  the demo started on that display with the spy; finds its window, ends it.
// frames_by_hash(keep) frames by the checksum of their 0xRRGGBB pixels: every frame, from the
//                       lock; with only the bits `keep` kept (a 16-bit screen's), frames
//                       0..lights_last, from the capture tool. Checksums two frames share are
//                       left out.
// grab(x, w, width, height)  window w's top-left width x height pixels as 0xRRGGBB, each channel
//                       in its top bits when the visual has fewer; empty if it cannot be read.
// shown_frame(x, w)     which of those frames the 400 x 300 window shows now, or -1 once a few
//                       tries found none (`why` says what each saw instead).
// nearest_frames(px)    what a 400 x 300 picture that is no frame is made of, row by row.
// frame_in_blocks(px, width, height, left, top, k, why)  the frame a width x height picture
//                       shows as uniform k x k blocks from (left, top), black around it (an odd
//                       pixel left over lies right of or below); -1 for none, `why` says why.
//                       A frame of one colour counts as none: it is uniform at any scale.
// classic_sdl()         the folder holding classic SDL 1.2.15's library, fetched once; "" if it
//                       cannot be had, why on stderr (the tests skip then).
#pragma once

#include <gtest/gtest.h>

// After gtest: X11 defines macros such as None that clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "proc.h"
#include "show/timeline.h"

using std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30);  // generous: ctest -j may load the machine

// A window may vanish between two requests; Xlib's default handler would end the test program.
inline int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

pid_t start_xvfb(const std::string& screen, const strings& more, std::string& display);
Window first_below(Display* x, Window top, const std::function<bool(Window)>& match);
bool send_close(Display* x, Window w);

// One X server for the suite, on whatever display number is free.
class window : public testing::Test {
protected:
  static inline pid_t xvfb = -1;
  static inline std::string display;  // ":N"
  static inline Display* x = nullptr;

  static void SetUpTestSuite() { open_server("1024x768x24"); }

  // The suite's server with one screen of `size` ("WxHxDEPTH"), and the suite's connection to it.
  static void open_server(const char* size) {
    xvfb = start_xvfb(size, {}, display);
    if (xvfb < 0) return;
    XSetErrorHandler(ignore_x_errors);
    x = XOpenDisplay(display.c_str());
  }

  static void TearDownTestSuite() {
    if (x) XCloseDisplay(std::exchange(x, nullptr));
    if (xvfb > 0) kill(xvfb, SIGTERM), finish(std::exchange(xvfb, -1), 10);
  }

  void SetUp() override { ASSERT_NE(x, nullptr) << "Xvfb did not start"; }
};

// The same on a 1920 x 1080 screen, the size of a common display, and on a 3840 x 2160 one.
class hd_window : public window {
protected:
  static void SetUpTestSuite() { open_server("1920x1080x24"); }
};
class uhd_window : public window {
protected:
  static void SetUpTestSuite() { open_server("3840x2160x24"); }
};

// The demo on the suite's display with the default pacing (60 frames a second, so a minute for
// the whole programme), its SDL calls logged by the spy; `env` comes after those defaults.
struct demo {
  std::string dir = scratch_dir("demo");
  pid_t pid;

  explicit demo(const std::string& display, const strings& args = {}, const strings& env = {})
      : pid(start(with(strings{PALUNE_BIN}, args),
                  with(strings{"DISPLAY=" + display, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
                               "SDL12COMPAT_SYNC_TO_VBLANK", "PALUNE_FPS", "PALUNE_SPY_PUSH",
                               "LD_PRELOAD=" SPY_LIB, "PALUNE_SPY_LOG=" + dir + "/log"},
                       env),
                  dir + "/out", dir + "/err")) {}
  static strings with(strings a, const strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  ~demo() {
    if (pid > 0) finish(pid, 0);
    std::filesystem::remove_all(dir);
  }

  // Looks without reaping, so that finish() still gets the exit status.
  bool running() const {
    siginfo_t i{};
    return waitid(P_PID, pid, &i, WEXITED | WNOHANG | WNOWAIT) == 0 && i.si_pid == 0;
  }
  strings log() const { return split(slurp(dir + "/log"), '\n'); }
  std::string err() const { return slurp(dir + "/err"); }
  int end(double seconds) {
    const pid_t p = std::exchange(pid, -1);
    return p > 0 ? finish(p, seconds) : -1;
  }

  // The demo's own window once its frame loop runs (the caption is set by then), else 0. A window
  // manager may have put it inside a frame of its own.
  Window find_window(Display* x) const {
    for (const auto until = steady_clock::now() + patience;
         steady_clock::now() < until && running();
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (slurp(dir + "/log").find("\nSDL_Flip 1\n") == std::string::npos) continue;
      if (const Window found = owned(x, DefaultRootWindow(x))) return found;
    }
    return 0;
  }

  // The first window at or below `top` whose _NET_WM_PID is the demo's.
  Window owned(Display* x, Window top) const {
    const Atom net_wm_pid = XInternAtom(x, "_NET_WM_PID", False);
    return first_below(x, top, [&](Window at) {
      Atom type;
      int format;
      unsigned long items, left;
      unsigned char* data = nullptr;
      const bool mine = XGetWindowProperty(x, at, net_wm_pid, 0, 1, False, XA_CARDINAL, &type,
                                           &format, &items, &left, &data) == Success &&
                        data && format == 32 && items == 1 &&
                        *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
      if (data) XFree(data);
      return mine;
    });
  }
};

constexpr int lights_last = programme[0].last;  // the lights scene's last frame

struct look {
  int frame;                                 // the frame the window showed, or -1 for none
  std::chrono::steady_clock::time_point at;  // when, give or take `spread`
  std::chrono::steady_clock::duration spread;
  std::string why;  // for -1: what the tries saw
};

const std::map<uint64_t, int>& frames_by_hash(uint32_t keep = 0xFFFFFF);
std::vector<uint32_t> grab(Display* x, Window w, int width = 400, int height = 300);
look shown_frame(Display* x, Window w);
std::string nearest_frames(const std::vector<uint32_t>& px);
int frame_in_blocks(const std::vector<uint32_t>& px, int width, int height, int left, int top,
                    int k, std::string& why);
std::string classic_sdl();
