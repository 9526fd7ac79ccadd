// test_window.cpp — the demo in a real X window on a private Xvfb: what it shows, and how it ends.
#include "xserver.h"  // first: it brings gtest in before X11's macros such as None

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "frame_hash.h"

namespace {

// Space pressed and let go on the keyboard, as a user would, into window w: XTEST input goes where
// the pointer is while no one has set the focus. Nothing names the window, so nothing races the
// demo's end.
void press_space(Display* x, Window w) {
  XWarpPointer(x, 0, w, 0, 0, 0, 0, 10, 10);
  const KeyCode space = XKeysymToKeycode(x, XK_space);
  XTestFakeKeyEvent(x, space, True, 0);
  XTestFakeKeyEvent(x, space, False, 0);
  XSync(x, False);
}

// How many frames the demo has flipped so far, from the spy's log.
size_t flips(const demo& d) {
  const strings log = d.log();
  return std::count_if(log.begin(), log.end(),
                       [](const std::string& l) { return l.starts_with("SDL_Flip "); });
}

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
  // The class the desktop entry names (StartupWMClass), and the icon a window manager shows.
  XClassHint cls{};
  ASSERT_TRUE(XGetClassHint(x, w, &cls));
  EXPECT_STREQ(cls.res_class, "palune");
  XFree(cls.res_name), XFree(cls.res_class);
  Atom type;
  int format;
  unsigned long items, left;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_ICON", False), 0, 2, False,
                               XA_CARDINAL, &type, &format, &items, &left, &data),
            Success);
  ASSERT_TRUE(data && format == 32 && items == 2) << "no _NET_WM_ICON";
  const auto* side = reinterpret_cast<unsigned long*>(data);
  EXPECT_EQ(side[0], 64u);
  EXPECT_EQ(side[1], 64u);
  XFree(data);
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
  case how::key: press_space(x, w); break;
  case how::close: ASSERT_TRUE(send_close(x, w)); break;
  case how::sigint: kill(d.pid, SIGINT); break;
  case how::sigterm: kill(d.pid, SIGTERM); break;
  }
  EXPECT_EQ(d.end(patience.count()), 0);
  const strings log = d.log();
  auto last_flip = std::find_if(log.rbegin(), log.rend(),
                                [](const std::string& l) { return l.starts_with("SDL_Flip "); });
  ASSERT_NE(last_flip, log.rend());
  // Polls only after the last flip (SDL queues events of its own), the ending one last.
  strings tail(last_flip.base(), log.end());
  while (tail.size() > 4 && tail[0].starts_with("SDL_PollEvent ")) tail.erase(tail.begin());
  EXPECT_EQ(tail, (strings{std::string("SDL_PollEvent 1 ") + GetParam().event,
                           "SDL_FreeSurface other", "SDL_FreeSurface other", "SDL_Quit"}));
  EXPECT_EQ(d.err(), "");
}

INSTANTIATE_TEST_SUITE_P(window, Ends,
                         testing::Values(ending{"KeyPress", how::key, "keydown"},
                                         ending{"CloseRequest", how::close, "quit"},
                                         ending{"Sigint", how::sigint, "quit"},
                                         ending{"Sigterm", how::sigterm, "quit"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A storm of pointer moves over the window, then a key or a close: nothing is lost behind the
// moves, and at one frame a second, where the demo waits almost a second between two flips, it
// ends before the next one: events are looked at while it waits, not once a frame.
TEST_F(window, EndsPromptlyAfterAPointerStorm) {
  for (const auto& [close, fps] :
       {std::pair{false, "60"}, {true, "60"}, {false, "1"}, {true, "1"}}) {
    const std::string what = std::string(close ? "close" : "key") + " at " + fps + " fps";
    demo d(display, {}, {std::string("PALUNE_FPS=") + fps});
    const Window w = d.find_window(x);
    ASSERT_NE(w, 0u) << "no window; stderr: " << d.err();
    for (int k = 0; k < 500; k++) XWarpPointer(x, 0, w, 0, 0, 0, 0, k % 400, k * 7 % 300);
    XSync(x, False);
    // Just after a flip, so that the wait for the next one lies ahead.
    size_t shown = flips(d);
    for (const size_t was = shown; shown == was && d.running(); shown = flips(d))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (close)
      ASSERT_TRUE(send_close(x, w));
    else
      press_space(x, w);
    EXPECT_EQ(d.end(patience.count()), 0) << what << " did not end it";
    if (std::string(fps) == "1") {
      EXPECT_EQ(flips(d), shown) << what << ": a frame was shown after it";
    }
  }
}

// A flood of key releases and pointer moves sent to the window, then a key: the demo takes no
// such input, so the key ends it at once rather than after the flood (SDL's event pump takes a
// key release slowly, looking through the whole queue: 100,000 of them took it 53 s).
TEST_F(window, EndsPromptlyAfterAFloodOfKeyReleases) {
  demo d(display);
  const Window w = d.find_window(x);
  ASSERT_NE(w, 0u) << "no window; stderr: " << d.err();
  XEvent e{};
  e.xkey.type = KeyRelease, e.xkey.display = x, e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(x), e.xkey.same_screen = True;
  e.xkey.keycode = XKeysymToKeycode(x, XK_a);
  for (int k = 0; k < 100'000; k++) {
    XSendEvent(x, w, True, KeyReleaseMask, &e);
    XWarpPointer(x, 0, w, 0, 0, 0, 0, k % 400, k * 7 % 300);
  }
  XSync(x, False);
  const auto sent = steady_clock::now();
  press_space(x, w);
  EXPECT_EQ(d.end(patience.count()), 0) << "the key did not end it";
  EXPECT_LT(steady_clock::now() - sent, std::chrono::seconds(10)) << "the flood held the key";
}

// Full screen, a window three times the picture's size, or a window the desktop gave another
// size: the picture drawn by whole numbers, each of its pixels a uniform k x k block, centred,
// black around it.
struct scaled {
  const char* name;
  strings args;
  bool classic, manager;  // on classic SDL 1.2.15; under a window manager that maximises
  int k, left, top;       // the scale, and where the 400k x 300k picture lies in the window
  std::vector<std::pair<int, int>> resizes = {};  // sizes the window is given, one by one
};
void PrintTo(const scaled& p, std::ostream* os) {
  *os << p.name;
}

void by_whole_numbers(const scaled& p, const std::string& display, Display* x) {
  ASSERT_GT(frames_by_hash().size(), 500u) << "the capture tool's frames";
  const int k = p.k;
  strings env;
  if (p.classic) {
    const std::string lib = classic_sdl();
    if (lib.empty()) GTEST_SKIP() << "no classic SDL 1.2.15 to be had (why above): not tested";
    env.push_back("LD_LIBRARY_PATH=" + lib);
  }
  const pid_t wm = p.manager ? start({on_path("matchbox-window-manager"), "-use_titlebar", "no"},
                                     {"DISPLAY=" + display}, "", "")
                             : -1;
  demo d(display, p.args, env);
  const Window w = d.find_window(x);
  ASSERT_NE(w, 0u) << "no window; stderr: " << d.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it settle into its mode
  for (const auto& [width, height] : p.resizes) {
    // As a user's drag ends: the window takes the size, and the demo follows when it sees it.
    // It moves to the corner too, all on the screen, where the server can read it back. The
    // pause gives it time to follow each size; a demo too busy to see one still sees the last.
    if (&width != &p.resizes.front().first)
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XMoveResizeWindow(x, w, 0, 0, width, height);
    XSync(x, False);
  }
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, w, &a));
  // An odd pixel left over lies right of or below the picture.
  const int width = p.resizes.empty() ? p.left * 2 + k * 400 : p.resizes.back().first;
  const int height = p.resizes.empty() ? p.top * 2 + k * 300 : p.resizes.back().second;
  EXPECT_EQ(a.width, width);
  EXPECT_EQ(a.height, height);
  // A grab may fall between two flips' halves, or come before the demo has followed a new size:
  // grabs are taken until one shows a whole frame, each failed one saying why.
  int frame = -1;
  std::string why = "no grab taken";
  const bool full = !p.args.empty() && p.args[0] == "-f";  // the screen: a window of its own
  for (const auto until = steady_clock::now() + patience; frame < 0 && steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    const std::vector<uint32_t> px = grab(x, full ? DefaultRootWindow(x) : w, width, height);
    if (px.size() != size_t(width) * height) {
      why = "the window could not be read back";
      continue;
    }
    frame = frame_in_blocks(px, width, height, p.left, p.top, k, why);
  }
  EXPECT_GE(frame, 0) << "no grab showed a frame of the programme in uniform blocks: " << why;
  kill(d.pid, SIGTERM);
  EXPECT_EQ(d.end(patience.count()), 0);
  EXPECT_EQ(d.err(), "");
  if (wm > 0) kill(wm, SIGTERM), finish(wm, 10);
}

class Scaled : public hd_window, public testing::WithParamInterface<scaled> {};
TEST_P(Scaled, ByWholeNumbers) {
  by_whole_numbers(GetParam(), display, x);
}

INSTANTIATE_TEST_SUITE_P(
    window, Scaled,
    testing::Values(scaled{"FullScreen", {"-f"}, false, false, 3, 360, 90},
                    scaled{"FullScreenManaged", {"-f"}, false, true, 3, 360, 90},
                    scaled{"FullScreenClassic", {"-f"}, true, false, 3, 360, 90},
                    scaled{"FullScreenClassicManaged", {"-f"}, true, true, 3, 360, 90},
                    scaled{"ScaleThree", {"--scale", "3"}, false, false, 3, 0, 0},
                    scaled{"ScaleThreeClassic", {"--scale", "3"}, true, false, 3, 0, 0},
                    scaled{"Maximised", {}, false, true, 3, 360, 90},
                    scaled{"MaximisedClassic", {}, true, true, 3, 360, 90},
                    scaled{"Resized", {}, false, false, 2, 100, 50, {{1000, 700}}},
                    scaled{"ResizedClassic", {}, true, false, 2, 100, 50, {{1000, 700}}},
                    scaled{"ResizedOddly", {}, false, false, 2, 3, 2, {{300, 200}, {807, 605}}},
                    scaled{"ResizedBack", {}, false, false, 1, 0, 0, {{1000, 700}, {400, 300}}},
                    scaled{
                        "ResizedBackClassic", {}, true, false, 1, 0, 0, {{1000, 700}, {400, 300}}}),
    [](const auto& p) { return std::string(p.param.name); });

class Scaled4K : public uhd_window, public testing::WithParamInterface<scaled> {};
TEST_P(Scaled4K, ByWholeNumbers) {
  by_whole_numbers(GetParam(), display, x);
}

INSTANTIATE_TEST_SUITE_P(window, Scaled4K,
                         testing::Values(scaled{"FullScreen", {"-f"}, false, false, 7, 520, 30},
                                         scaled{
                                             "FullScreenClassic", {"-f"}, true, false, 7, 520, 30}),
                         [](const auto& p) { return std::string(p.param.name); });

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
    if (lib.empty()) GTEST_SKIP() << "no classic SDL 1.2.15 to be had (why above): not tested";
    env.push_back("LD_LIBRARY_PATH=" + lib);
  }
  const auto launched = steady_clock::now();
  demo d(display, {}, env);
  const Window w = d.find_window(x);
  ASSERT_NE(w, 0u) << "no window; stderr: " << d.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  steady_clock::duration stopped{};
  if (GetParam().stall) {
    const auto stop = steady_clock::now();
    kill(d.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(d.pid, SIGCONT);
    stopped = steady_clock::now() - stop;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const look a = shown_frame(x, w);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const look b = shown_frame(x, w);
  ASSERT_GE(a.frame, 0) << "the window shows no frame of the programme:\n" << a.why;
  ASSERT_GE(b.frame, 0) << "the window shows no frame of the programme:\n" << b.why;
  using seconds = std::chrono::duration<double>;
  const double apart = seconds(b.at - a.at).count(), rate = (b.frame - a.frame) / apart;
  // A tenth either way tells 60 from what it guards against: a rate the display's refresh
  // halves or sets, or no pacing at all. Each look is timed only to within its spread.
  EXPECT_NEAR(rate, 60, 6 + 60 * seconds(a.spread + b.spread).count() / apart)
      << "frames " << a.frame << " and " << b.frame;
  if (GetParam().stall) {
    // The show's clock runs only while the demo does; a rush to make up the stop would be 120
    // frames past it. A stall is told after 15 frames' time.
    const double ran = seconds(a.at + a.spread - launched - stopped).count();
    EXPECT_LT(a.frame, 60 * ran + 30) << "the stop was followed by a rush";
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
