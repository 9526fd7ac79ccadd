// test_window.cpp — the demo in a real X window on a private Xvfb: what it shows, and how it ends.
#include <gtest/gtest.h>

// After gtest: X11 defines macros such as None that clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "frame_hash.h"
#include "proc.h"

namespace {

using std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30);  // generous: ctest -j may load the machine

// A window may vanish between two requests; Xlib's default handler would end the test program.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// One X server for the suite, on whatever display number is free.
class window : public testing::Test {
protected:
  static inline pid_t xvfb = -1;
  static inline std::string display;  // ":N"
  static inline Display* x = nullptr;

  static void SetUpTestSuite() {
    int ready[2];
    if (pipe(ready) != 0) return;
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    xvfb = fork();
    if (xvfb == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server left behind if the tests die
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO), dup2(null, STDOUT_FILENO);  // its complaints go to the test's log
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "1024x768x24", nullptr);
      _exit(127);
    }
    close(ready[1]);
    // Xvfb writes its display number once it takes clients, and closes the pipe if it fails.
    std::string number;
    const auto until = steady_clock::now() + patience;
    for (char c; steady_clock::now() < until;) {
      pollfd p{ready[0], POLLIN, 0};
      if (poll(&p, 1, 100) == 0) continue;
      if (read(ready[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(ready[0]);
    if (number.empty()) return;
    display = ":" + number;
    XSetErrorHandler(ignore_x_errors);
    x = XOpenDisplay(display.c_str());
  }

  static void TearDownTestSuite() {
    if (x) XCloseDisplay(std::exchange(x, nullptr));
    if (xvfb > 0) kill(xvfb, SIGTERM), finish(std::exchange(xvfb, -1), 10);
  }

  void SetUp() override { ASSERT_NE(x, nullptr) << "Xvfb did not start"; }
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
    Atom type;
    int format;
    unsigned long items, left;
    unsigned char* data = nullptr;
    const bool mine = XGetWindowProperty(x, top, net_wm_pid, 0, 1, False, XA_CARDINAL, &type,
                                         &format, &items, &left, &data) == Success &&
                      data && format == 32 && items == 1 &&
                      *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
    if (data) XFree(data);
    if (mine) return top;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(x, top, &root, &parent, &children, &n))
      for (unsigned k = 0; k < n && !found; k++) found = owned(x, children[k]);
    if (children) XFree(children);
    return found;
  }
};

TEST_F(window, IsTitledPaluneAnd400By300) {
  demo d(display);
  const Window w = d.find_window(x);
  ASSERT_NE(w, 0u) << "no window; stderr: " << d.err();
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(x, w, &name));
  EXPECT_STREQ(name, "PALUNE");
  XFree(name);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, w, &a));
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(a.width, 400);
  EXPECT_EQ(a.height, 300);
  EXPECT_TRUE(d.running()) << "paced at 60 frames a second, the demo cannot be over yet";
  kill(d.pid, SIGTERM);
  EXPECT_EQ(d.end(patience.count()), 0);
  EXPECT_EQ(d.err(), "") << "a real display needs no warning";
}

// Under a window manager, full screen hides the pointer over the picture; a window keeps it.
TEST_F(window, FullScreenHidesThePointer) {
  const pid_t wm = start({on_path("matchbox-window-manager"), "-use_titlebar", "no"},
                         {"DISPLAY=" + display}, "", "");
  for (const bool full : {false, true}) {
    demo d(display, full ? strings{"-f"} : strings{});
    const Window w = d.find_window(x);
    ASSERT_NE(w, 0u) << "no window; stderr: " << d.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it settle into its mode
    XWarpPointer(x, 0, w, 0, 0, 0, 0, 20, 20);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XFixesCursorImage* c = XFixesGetCursorImage(x);
    ASSERT_NE(c, nullptr);
    const bool visible = std::any_of(c->pixels, c->pixels + c->width * c->height,
                                     [](unsigned long p) { return (p >> 24) != 0; });
    XFree(c);
    EXPECT_EQ(visible, !full) << (full ? "full screen" : "window");
    kill(d.pid, SIGTERM);
    EXPECT_EQ(d.end(patience.count()), 0);
  }
  kill(wm, SIGTERM), finish(wm, 10);
}

enum class how { key, close, sigint, sigterm };

struct ending {
  const char* name;
  how by;
  const char* event;  // what the demo's poll sees
};
void PrintTo(const ending& p, std::ostream* os) {
  *os << p.name;
}

class Ends : public window, public testing::WithParamInterface<ending> {};

// Each way ends the run cleanly at the next poll of that event: no lock or flip after it.
TEST_P(Ends, CleanlyAtTheEvent) {
  demo d(display);
  const Window w = d.find_window(x);
  ASSERT_NE(w, 0u) << "no window; stderr: " << d.err();
  ASSERT_TRUE(d.running());
  switch (GetParam().by) {
  case how::key: {
    const ran r = run({on_path("xdotool"), "key", "--window", std::to_string(w), "space"},
                      {"DISPLAY=" + display}, patience.count());
    ASSERT_EQ(r.status, 0) << r.err;
    break;
  }
  case how::close: {
    // What a window manager sends when the user closes the window; bare Xvfb has none.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    ASSERT_TRUE(XSendEvent(x, w, False, NoEventMask, &e));
    XFlush(x);
    break;
  }
  case how::sigint: kill(d.pid, SIGINT); break;
  case how::sigterm: kill(d.pid, SIGTERM); break;
  }
  EXPECT_EQ(d.end(patience.count()), 0);
  const strings log = d.log();
  auto last_flip = std::find_if(log.rbegin(), log.rend(),
                                [](const std::string& l) { return l.starts_with("SDL_Flip "); });
  ASSERT_NE(last_flip, log.rend());
  EXPECT_EQ(strings(last_flip.base(), log.end()),
            (strings{std::string("SDL_PollEvent 1 ") + GetParam().event, "SDL_FreeSurface other",
                     "SDL_FreeSurface screen", "SDL_Quit"}));
  EXPECT_EQ(d.err(), "");
}

INSTANTIATE_TEST_SUITE_P(window, Ends,
                         testing::Values(ending{"KeyPress", how::key, "keydown"},
                                         ending{"CloseRequest", how::close, "quit"},
                                         ending{"Sigint", how::sigint, "quit"},
                                         ending{"Sigterm", how::sigterm, "quit"}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- The frame rate, seen from outside
// ------------------------------------------------------------

constexpr int width = 400, height = 300, lights_last = 600;

// The first frames by the checksum of their pixels, from the capture tool. A checksum that two
// frames share could not tell them apart, so it is left out.
const std::map<uint64_t, int>& frames_by_hash() {
  static const std::map<uint64_t, int> m = [] {
    const scratch tmp("frames");
    std::map<uint64_t, int> m;
    const std::string raw = tmp.path + "/raw";
    if (finish(start({CAPTURE_BIN, "--raw", "--frames", "0-" + std::to_string(lights_last)}, {},
                     raw, ""),
               60) != 0)
      return m;
    const std::string f = slurp(raw);
    std::vector<uint32_t> px(width * height);
    std::map<uint64_t, int> seen;
    for (int n = 0; (n + 1) * px.size() * 4 <= f.size(); n++) {
      std::memcpy(px.data(), f.data() + n * px.size() * 4, px.size() * 4);
      for (uint32_t& p : px) p &= 0xFFFFFF;
      const uint64_t k = frame_hash(px.data(), px.size() * 4);
      if (seen[k]++ == 0)
        m[k] = n;
      else
        m.erase(k);
    }
    return m;
  }();
  return m;
}

struct look {
  int frame;  // the frame the window showed, or -1 for none of them
  steady_clock::time_point at;
};

look shown_frame(Display* x, Window w) {
  const auto at = steady_clock::now();
  XImage* im = XGetImage(x, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!im) return {-1, at};
  std::vector<uint32_t> px(width * height);
  for (int y = 0; y < height; y++)
    for (int c = 0; c < width; c++) px[y * width + c] = XGetPixel(im, c, y) & 0xFFFFFF;
  XDestroyImage(im);
  const auto found = frames_by_hash().find(frame_hash(px.data(), px.size() * 4));
  return {found == frames_by_hash().end() ? -1 : found->second, at};
}

// Debian's classic SDL 1.2.15, unpacked beside the build, for the same binary to run on.
std::string classic_sdl() {
  const ran r = run({"/bin/sh", CLASSIC_SDL_SCRIPT, CLASSIC_SDL_DIR}, {}, 120);
  return r.status == 0 ? split(r.out, '\n').at(0) : "";
}

struct library {
  const char* name;
  strings env;
  bool classic = false;  // run on classic SDL 1.2.15
  bool stall = false;    // stop the demo for two seconds first
};
void PrintTo(const library& p, std::ostream* os) {
  *os << p.name;
}

class Rate : public window, public testing::WithParamInterface<library> {};

// Two pictures of the window seconds apart are frames of the programme 60 a second apart, with
// whatever the SDL 1.2 library does about the display's refresh, and after a stop and continue.
TEST_P(Rate, IsSixtyFramesASecond) {
  ASSERT_GT(frames_by_hash().size(), 500u) << "the capture tool's frames";
  strings env = GetParam().env;
  if (GetParam().classic) {
    const std::string lib = classic_sdl();
    ASSERT_NE(lib, "") << "could not fetch libsdl1.2debian";
    env.push_back("LD_LIBRARY_PATH=" + lib);
  }
  demo d(display, {}, env);
  const Window w = d.find_window(x);
  ASSERT_NE(w, 0u) << "no window; stderr: " << d.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  if (GetParam().stall) {
    kill(d.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(d.pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const look a = shown_frame(x, w);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const look b = shown_frame(x, w);
  ASSERT_GE(a.frame, 0) << "the window shows no frame of the programme";
  ASSERT_GE(b.frame, 0) << "the window shows no frame of the programme";
  const double rate = (b.frame - a.frame) / std::chrono::duration<double>(b.at - a.at).count();
  EXPECT_NEAR(rate, 60, 3) << "frames " << a.frame << " and " << b.frame;
  if (GetParam().stall) {
    EXPECT_LT(a.frame, 90) << "the stop was followed by a rush";
  }
  kill(d.pid, SIGTERM);
  EXPECT_EQ(d.end(patience.count()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    window, Rate,
    testing::Values(library{"CompatWithVsync", {}},
                    library{"CompatWithoutVsync", {"SDL12COMPAT_SYNC_TO_VBLANK=0"}},
                    library{"Classic", {}, true}, library{"AfterAStop", {}, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
