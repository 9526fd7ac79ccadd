// test_screensaver.cpp — the X11 hack drawing into an X window it is handed, as a screensaver runs
// it: frames read back from the window, exact, letterboxed, at every size and depth it takes.
#include "xserver.h"  // first: it brings gtest in before X11's macros such as None

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/x11.h"
#include "saver.h"

namespace {

using std::chrono::milliseconds;

// A plain X window titled "mine", as a screensaver would hand over; or one for input only.
struct own_window {
  Display* x;
  Window id;
  own_window(Display* x, int width, int height, bool input_only = false)
      : x(x), id(input_only ? XCreateWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0,
                                            InputOnly, CopyFromParent, 0, nullptr)
                            : XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0,
                                                  0, 0x808080)) {
    XStoreName(x, id, "mine");
    XMapWindow(x, id);
    XSync(x, False);
  }
  ~own_window() {
    XDestroyWindow(x, id);
    XSync(x, False);
  }
  std::string hex() const {
    char s[32];
    std::snprintf(s, sizeof s, "0x%lx", id);
    return s;
  }
};

constexpr int by_sigterm = 128 + SIGTERM;  // how finish() tells the hack ended by SIGTERM

// Another X server for one test: a screen of another depth, or one without MIT-SHM.
struct other_server {
  std::string display;
  pid_t pid;
  Display* x = nullptr;
  other_server(const std::string& screen, const strings& more)
      : pid(start_xvfb(screen, more, display)) {
    if (pid > 0) x = XOpenDisplay(display.c_str());
  }
  ~other_server() {
    if (x) XCloseDisplay(x);
    if (pid > 0) kill(pid, SIGTERM), finish(pid, 10);
  }
};

// Sizes: the window first, then for a resize what it becomes.
struct sized {
  const char* name;
  int width, height;
  int to_width, to_height;  // 0: not resized
};
void PrintTo(const sized& p, std::ostream* os) {
  *os << p.name;
}

// Windows up to 16384 wide and their bars are read back whole only while they lie on the screen.
class Saver : public testing::TestWithParam<sized> {
protected:
  static inline other_server* wide = nullptr;
  static void SetUpTestSuite() {
    XSetErrorHandler(ignore_x_errors);
    wide = new other_server("16400x1000x24", {});
  }
  static void TearDownTestSuite() { delete std::exchange(wide, nullptr); }
  void SetUp() override { ASSERT_NE(wide->x, nullptr) << "Xvfb did not start"; }
};

// Every size shows exact frames letterboxed, going forward, with the title left alone; a resize
// is followed within two frames (one drawn before the resize was seen may still go out at the
// old size), counted at a frame a second, where no slowness of the test's own looks can pass for
// the hack's; SIGTERM ends the hack by that signal, at once, quietly.
TEST_P(Saver, ShowsExactFramesAtItsSize) {
  ASSERT_GT(frames_by_hash().size(), 500u) << "the frames' checksums";
  const sized p = GetParam();
  Display* x = wide->x;
  const own_window mine(x, p.width, p.height);
  demo d(wide->display, {"--window-id", mine.hex()}, {p.to_width ? "PALUNE_FPS=1" : "PALUNE_FPS"});
  const int first = shown_exactly(d, x, mine.id, p.width, p.height);
  ASSERT_GE(first, 0) << "stderr: " << d.err();
  if (p.to_width) {
    XResizeWindow(x, mine.id, p.to_width, p.to_height);
    XSync(x, False);
    const int resized = shown_exactly(d, x, mine.id, p.to_width, p.to_height);
    ASSERT_GE(resized, 0) << d.err();
    // Each look may end a frame after the one it found was put.
    EXPECT_LE(resized, first + 4) << "frames before the new size was followed";
  } else {
    EXPECT_GT(shown_exactly(d, x, mine.id, p.width, p.height), first) << "frames went back";
  }
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(x, mine.id, &name));
  EXPECT_STREQ(name, "mine");
  XFree(name);
  kill(d.pid, SIGTERM);
  EXPECT_EQ(d.end(1), by_sigterm);
  EXPECT_EQ(d.err(), "");
}

INSTANTIATE_TEST_SUITE_P(window, Saver,
                         testing::Values(sized{"Wide", 1000, 600, 0, 0},
                                         sized{"Tall", 600, 900, 0, 0},
                                         sized{"OddSize", 1001, 733, 0, 0},
                                         sized{"Width16384", 16384, 600, 0, 0},
                                         sized{"ResizedSmaller", 1000, 600, 600, 300},
                                         sized{"ResizedLarger", 600, 300, 1200, 900},
                                         sized{"ResizedToOtherShape", 1000, 600, 600, 900}),
                         [](const auto& p) { return std::string(p.param.name); });

// --root takes XSCREENSAVER_WINDOW; after the programme's last frame it plays again from frame 0
// with the same frames, so from the same start-up. Most frames are a function of the angle that
// another frame shares, so the proof is in two kinds: a frame of the lights' fade-in (no other
// frame has its angle and level: the angle began afresh), then one of the rotozoom or the wave
// (the logo was made afresh), both after the frames went back to the start.
TEST_F(window, RootTakesTheScreensaverWindowRoundAfterRound) {
  auto logo = [](int n) {
    const std::string_view s = scene_at(n).name;
    return s == "rotozoom" || s == "wave";
  };
  const own_window mine(x, 400, 300);
  demo d(display, {"--root"}, {"PALUNE_FPS=500", "XSCREENSAVER_WINDOW=" + mine.hex()});
  int was = -1, angle = -1, later = -1;  // the last frame seen; the two proofs
  bool again = false;                    // the frames went back to the start
  for (const auto until = steady_clock::now() + 2 * patience;
       later < 0 && d.running() && steady_clock::now() < until;) {
    const int n = exact_frame(x, mine.id, 400, 300);
    if (n < 0) continue;
    again = again || n < was;
    if (again && n < 255) angle = n;
    if (angle >= 0 && n > angle && logo(n)) later = n;
    was = n;
  }
  EXPECT_TRUE(again) << "no second round; stderr: " << d.err();
  EXPECT_GE(angle, 0) << "no exact frame of the lights' fade-in in a later round";
  EXPECT_GE(later, 0) << "no exact frame of the rotozoom or the wave in a later round";
  kill(d.pid, SIGINT);
  EXPECT_EQ(d.end(1), 128 + SIGINT);
}

// With neither option's window named, --root takes the root window itself.
TEST_F(window, RootWithoutAWindowNamedDrawsOnTheRoot) {
  demo d(display, {"--root"}, {"XSCREENSAVER_WINDOW"});
  ASSERT_GE(shown_exactly(d, x, DefaultRootWindow(x), 1024, 768), 0) << d.err();
  kill(d.pid, SIGTERM);
  EXPECT_EQ(d.end(1), by_sigterm);
}

// The hack draws with Xlib alone: SDL, and what the SDL 1.2 layer on SDL2 loads behind it, is
// never loaded (the demo is run bare here, without the tests' spy, which brings SDL with it).
TEST_F(window, TheHackLoadsNoSdl) {
  const pid_t pid =
      start({PALUNE_BIN, "--root"}, {"DISPLAY=" + display, "XSCREENSAVER_WINDOW"}, "", "");
  int shown = -1;
  for (const auto until = steady_clock::now() + patience; shown < 0 && steady_clock::now() < until;)
    shown = exact_frame(x, DefaultRootWindow(x), 1024, 768);
  EXPECT_GE(shown, 0) << "no frame on the root window";
  const std::string maps = slurp("/proc/" + std::to_string(pid) + "/maps");
  EXPECT_NE(maps, "");
  EXPECT_EQ(maps.find("libSDL"), std::string::npos) << "SDL is loaded";
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid, patience.count()), by_sigterm);
}

// Keys are the screensaver's; the window destroyed under the hack ends it quietly with 0.
TEST_F(window, KeysAreLeftAloneAndTheWindowGoneEndsIt) {
  auto mine = std::make_unique<own_window>(x, 800, 600);
  demo d(display, {"--window-id", std::to_string(mine->id)});
  ASSERT_GE(shown_exactly(d, x, mine->id, 800, 600), 0) << d.err();
  const ran r = run({on_path("xdotool"), "key", "--window", std::to_string(mine->id), "space"},
                    {"DISPLAY=" + display}, patience.count());
  ASSERT_EQ(r.status, 0) << r.err;
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(d.running());
  mine.reset();
  EXPECT_EQ(d.end(2), 0);
  EXPECT_EQ(d.err(), "");
}

// Unmapped it draws on unseen; mapped again the frames are back.
TEST_F(window, UnmappedAndMappedAgain) {
  const own_window mine(x, 800, 600);
  demo d(display, {"--window-id", mine.hex()});
  ASSERT_GE(shown_exactly(d, x, mine.id, 800, 600), 0) << d.err();
  XUnmapWindow(x, mine.id);
  XSync(x, False);
  std::this_thread::sleep_for(milliseconds(500));
  ASSERT_TRUE(d.running()) << d.err();
  XMapWindow(x, mine.id);
  XSync(x, False);
  EXPECT_GE(shown_exactly(d, x, mine.id, 800, 600), 0) << d.err();
  EXPECT_EQ(d.err(), "");
}

// SIGTERM ends the hack at once wherever it comes: during start-up, while it waits for the next
// frame (at one frame a second, a whole second away), or while the X server does not answer it.
// The window demo too, once it has had a second to see the request and could not: by the signal.
TEST(Hack, SigtermEndsItEvenWhileTheServerIsStopped) {
  for (const bool hack : {true, false}) {
    other_server server("1024x768x24", {});
    ASSERT_NE(server.x, nullptr);
    demo d(server.display, hack ? strings{"--root"} : strings{}, {"XSCREENSAVER_WINDOW"});
    if (hack) {
      ASSERT_GE(shown_exactly(d, server.x, DefaultRootWindow(server.x), 1024, 768), 0) << d.err();
    } else {
      ASSERT_NE(d.find_window(server.x), 0u) << d.err();
    }
    kill(server.pid, SIGSTOP);
    std::this_thread::sleep_for(milliseconds(200));  // it now waits on the server
    kill(d.pid, SIGTERM);
    const int status = d.end(5);  // ended with the server still stopped, or killed here
    kill(server.pid, SIGCONT);
    EXPECT_EQ(status, by_sigterm) << (hack ? "the hack" : "the window");
  }
}

TEST_F(window, SigtermEndsItWithinAFrame) {
  const own_window mine(x, 800, 600);
  for (const bool started : {false, true}) {
    demo d(display, {"--window-id", mine.hex()}, {"PALUNE_FPS=1"});
    if (!started) std::this_thread::sleep_for(milliseconds(30));  // in its start-up
    if (started) {
      ASSERT_GE(shown_exactly(d, x, mine.id, 800, 600), 0) << d.err();
    }
    kill(d.pid, SIGTERM);
    const auto sent = steady_clock::now();
    EXPECT_EQ(d.end(patience.count()), by_sigterm) << started;
    EXPECT_LT(steady_clock::now() - sent, milliseconds(300)) << started;
    EXPECT_EQ(d.err(), "") << started;
  }
}

// SysV shared memory segments created by process pid that are still there.
int segments_of(pid_t pid) {
  std::istringstream table(slurp("/proc/sysvipc/shm"));
  std::string line;
  std::getline(table, line);  // the heading
  int n = 0;
  for (long key, id, perms, size, creator; std::getline(table, line);) {
    std::istringstream(line) >> key >> id >> perms >> size >> creator;
    n += creator == pid;
  }
  return n;
}

// However the hack ends, in the middle of a storm of resizes (each a new picture in memory
// shared with the server), it ends by that signal and leaves no shared memory behind.
TEST_F(window, EndedWhileResizedLeavesNothingBehind) {
  std::mt19937 rng(20261221);
  for (const int sig : {SIGKILL, SIGHUP, SIGTERM, SIGINT})
    for (int run = 0; run < 15; run++) {
      const own_window mine(x, 800, 600);
      demo d(display, {"--window-id", mine.hex()}, {"PALUNE_FPS=1000"});
      ASSERT_GE(shown_exactly(d, x, mine.id, 800, 600), 0) << d.err();
      for (int k = int(rng() % 40); k > 0; k--) {
        XResizeWindow(x, mine.id, 300 + rng() % 900, 200 + rng() % 700);
        XFlush(x);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
      }
      const pid_t pid = d.pid;
      kill(pid, sig);
      EXPECT_EQ(d.end(patience.count()), 128 + sig) << strsignal(sig);
      XSync(x, False);  // the server has let go of the hack's memory once it saw it go
      EXPECT_EQ(segments_of(pid), 0) << strsignal(sig) << ", run " << run;
    }
}

// A window of a 32-bit visual with alpha, as a compositing desktop may hand over: exact frames,
// and every pixel opaque, bars included.
TEST_F(window, ArgbWindowIsOpaque) {
  XVisualInfo vi;
  ASSERT_TRUE(XMatchVisualInfo(x, DefaultScreen(x), 32, TrueColor, &vi)) << "no 32-bit visual";
  XSetWindowAttributes wa{};
  wa.colormap = XCreateColormap(x, DefaultRootWindow(x), vi.visual, AllocNone);
  const Window argb = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 800, 500, 0, 32, InputOutput,
                                    vi.visual, CWColormap | CWBorderPixel, &wa);
  XMapWindow(x, argb);
  XSync(x, False);
  demo d(display, {"--window-id", std::to_string(argb)});
  EXPECT_GE(shown_exactly(d, x, argb, 800, 500), 0) << d.err();
  XImage* im = XGetImage(x, argb, 0, 0, 800, 500, AllPlanes, ZPixmap);
  ASSERT_NE(im, nullptr);
  const unsigned long alpha = ~(vi.red_mask | vi.green_mask | vi.blue_mask) & 0xFFFFFFFF;
  for (const int c : {0, 400, 799}) EXPECT_EQ(XGetPixel(im, c, 250) & alpha, alpha) << c;
  XDestroyImage(im);
  XDestroyWindow(x, argb);
  XFreeColormap(x, wa.colormap);
  XSync(x, False);
  EXPECT_EQ(d.end(2), 0);
}

// Screens of other kinds, each on a server of its own: 16-bit TrueColor is converted, exactly to
// its bits; without MIT-SHM the frames come by XPutImage; an 8-bit PseudoColor screen is refused.
TEST(Screens, SixteenBitsAndNoSharedMemoryDrawAndEightBitsIsRefused) {
  ASSERT_GT(frames_by_hash(0xF8FCF8).size(), 500u) << "the capture tool's frames";
  struct screen {
    const char* kind;
    strings more;
    uint32_t keep;  // the bits of a channel the screen keeps
  };
  for (const screen& s : {screen{"1024x768x16", {}, 0xF8FCF8},
                          screen{"1024x768x24", {"-extension", "MIT-SHM"}, 0xFFFFFF}}) {
    other_server server(s.kind, s.more);
    ASSERT_NE(server.x, nullptr) << s.kind;
    XSetErrorHandler(ignore_x_errors);
    demo d(server.display, {"--root"}, {"XSCREENSAVER_WINDOW"});
    EXPECT_GE(shown_exactly(d, server.x, DefaultRootWindow(server.x), 1024, 768, s.keep), 0)
        << s.kind << ": " << d.err();
    kill(d.pid, SIGTERM);
    EXPECT_EQ(d.end(2), by_sigterm) << s.kind;
  }
  other_server eight("1024x768x8", {});
  ASSERT_NE(eight.x, nullptr);
  const ran r = run({PALUNE_BIN, "--root"}, {"DISPLAY=" + eight.display, "XSCREENSAVER_WINDOW"},
                    patience.count());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "palune: cannot draw into the root window: its visual is 8-bit "
                   "PseudoColor; the demo draws 15-, 16-, 24- or 32-bit TrueColor\n");
}

// Windows it cannot draw: one line naming the window and why, 1 for what the demo cannot draw,
// 2 for an id that names nothing to draw in.
TEST_F(window, UndrawableWindowsAreNamedInOneLine) {
  const own_window input(x, 800, 600, true), huge(x, max_side + 1, 300);
  const struct {
    const own_window& mine;
    int status;
    std::string why;
  } cases[] = {{input, 2, "' is input-only: nothing can be drawn in it"},
               {huge, 1, "': it is 32768x300; the demo draws at most 32767 pixels a side"}};
  for (const auto& c : cases) {
    const ran r =
        run({PALUNE_BIN, "--window-id", c.mine.hex()}, {"DISPLAY=" + display}, patience.count());
    EXPECT_EQ(r.status, c.status) << c.why;
    EXPECT_TRUE(r.err.starts_with("palune: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.mine.hex() + c.why + "\n")) << r.err;
    EXPECT_EQ(split(r.err, '\n').size(), 1u) << r.err;
  }
}

struct bad_id {
  const char* name;
  strings args;
  strings env;
  const char* named;  // what the one line must name
};
void PrintTo(const bad_id& p, std::ostream* os) {
  *os << p.name;
}

class BadId : public window, public testing::WithParamInterface<bad_id> {};

TEST_P(BadId, IsNamedInOneLineWithStatusTwo) {
  strings argv = {PALUNE_BIN};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  strings env = {"DISPLAY=" + display, "XSCREENSAVER_WINDOW"};
  env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
  const ran r = run(argv, env, patience.count());
  EXPECT_EQ(r.status, 2);
  const strings err = split(r.err, '\n');
  ASSERT_GE(err.size(), 1u) << r.err;
  EXPECT_TRUE(err[0].starts_with("palune: ")) << err[0];
  EXPECT_NE(err[0].find(GetParam().named), std::string::npos) << err[0];
  // A command line refused says where to look; a window that is not there, no more.
  if (err.size() > 1) {
    EXPECT_EQ(err, (strings{err[0], "Try 'palune --help' for more information."})) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    window, BadId,
    testing::Values(bad_id{"Missing", {"--window-id"}, {}, "--window-id"},
                    bad_id{"Empty", {"--window-id", ""}, {}, "''"},
                    bad_id{"Letters", {"--window-id", "abc"}, {}, "'abc'"},
                    bad_id{"HexPrefixAlone", {"--window-id", "0x"}, {}, "'0x'"},
                    bad_id{"Negative", {"--window-id", "-1"}, {}, "'-1'"},
                    bad_id{"Zero", {"--window-id", "0"}, {}, "'0'"},
                    bad_id{"Trailing", {"--window-id", "12abc"}, {}, "'12abc'"},
                    bad_id{"Space", {"--window-id", " 12"}, {}, "' 12'"},
                    bad_id{"Over32Bits", {"--window-id", "0x100000000"}, {}, "'0x100000000'"},
                    bad_id{"NoSuchWindow", {"--window-id", "0x3fffff0"}, {}, "'0x3fffff0'"},
                    bad_id{"BadEnvironment", {"--root"}, {"XSCREENSAVER_WINDOW=junk"}, "'junk'"},
                    bad_id{"NoSuchWindowInEnvironment",
                           {"--root"},
                           {"XSCREENSAVER_WINDOW=4294967295"},
                           "'4294967295'"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
