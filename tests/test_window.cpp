// test_window.cpp — the demo in a real X window on a private Xvfb: what it shows, and how it ends.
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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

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

// The demo on the suite's display with the default pacing (about 60 frames a second, so a minute
// for the whole programme), its SDL calls logged by the spy.
struct demo {
  std::string dir = scratch_dir("demo");
  pid_t pid;

  explicit demo(const std::string& display)
      : pid(start({PALUNE_BIN},
                  {"DISPLAY=" + display, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
                   "SDL12COMPAT_SYNC_TO_VBLANK", "PALUNE_SPY_PUSH", "LD_PRELOAD=" SPY_LIB,
                   "PALUNE_SPY_LOG=" + dir + "/log"},
                  dir + "/out", dir + "/err")) {}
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

  // The demo's top-level window once its frame loop runs (the caption is set by then), else 0.
  Window find_window(Display* x) const {
    const Atom net_wm_pid = XInternAtom(x, "_NET_WM_PID", False);
    for (const auto until = steady_clock::now() + patience;
         steady_clock::now() < until && running();
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (slurp(dir + "/log").find("\nSDL_Flip 1\n") == std::string::npos) continue;
      Window root, parent, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n)) continue;
      Window found = 0;
      for (unsigned k = 0; k < n && !found; k++) {
        Atom type;
        int format;
        unsigned long items, left;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, children[k], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &left, &data) == Success &&
            data && format == 32 && items == 1 &&
            *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid))
          found = children[k];
        if (data) XFree(data);
      }
      if (children) XFree(children);
      if (found) return found;
    }
    return 0;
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
  EXPECT_TRUE(d.running()) << "paced at the display's rate, the demo cannot be over yet";
  kill(d.pid, SIGTERM);
  EXPECT_EQ(d.end(patience.count()), 0);
  EXPECT_EQ(d.err(), "") << "a real display needs no warning";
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

}  // namespace
