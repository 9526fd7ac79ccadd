// test_wine_windows.cpp — palune.exe and palune.scr under wine on Xvfb: the windows, their frames
// and rate, how they end; the screensaver's full screen, preview and settings.
#include "wine.h"  // first: it brings gtest in before X11's macros such as None

#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

struct shape {
  const char* name;
  strings args;
  int width, height;     // of the window
  int left, top, scale;  // where the picture is, and how large
  bool full;             // the pointer is hidden over it
  bool by_close;         // ended by the close box rather than a key
  int fps;               // PALUNE_FPS
};
void PrintTo(const shape& p, std::ostream* os) {
  *os << p.name;
}

class Demo : public wine, public testing::WithParamInterface<shape> {};

// The demo's window shows the programme's frames at 60 a second (or PALUNE_FPS), at its scale,
// the pointer hidden in full screen only; a key or the close box ends it with status 0.
TEST_P(Demo, ShowsTheFramesAtItsRateUntilAKeyOrAClose) {
  ASSERT_GT(frames_by_hash().size(), 500u) << "the capture tool's frames";
  const shape& s = GetParam();
  program p = run_exe("palune.exe", s.args, "", {"PALUNE_FPS=" + std::to_string(s.fps)});
  const Window win = titled(x, "PALUNE");
  ASSERT_NE(win, 0u) << "no window";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, win, &a));
  EXPECT_EQ(a.width, s.width);
  EXPECT_EQ(a.height, s.height);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  double give = 0;
  const double rate = rate_of(x, win, s.left, s.top, s.scale, give);
  // A tenth either way tells the rate from one the display's refresh sets or halves.
  EXPECT_NEAR(rate, s.fps, s.fps / 10.0 + give);
  std::printf("%s: %.2f frames a second\n", s.name, rate);
  XWarpPointer(x, 0, win, 0, 0, 0, 0, 20, 20);
  XSync(x, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XFixesCursorImage* c = XFixesGetCursorImage(x);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::any_of(c->pixels, c->pixels + c->width * c->height,
                        [](unsigned long p) { return (p >> 24) != 0; }),
            !s.full)
      << "the pointer over the picture";
  XFree(c);
  if (s.by_close) {
    send_close(x, win);
  } else {
    const ran k =
        run({on_path("xdotool"), "windowfocus", "--sync", std::to_string(win), "key", "space"},
            {"DISPLAY=" + display});
    ASSERT_EQ(k.status, 0) << k.err;
  }
  EXPECT_EQ(p.end(), 0) << (s.by_close ? "closing" : "a key") << " did not end it";
}

INSTANTIATE_TEST_SUITE_P(
    wine, Demo,
    testing::Values(shape{"Window", {}, 400, 300, 0, 0, 1, false, false, 60},
                    shape{"ThirtyASecond", {}, 400, 300, 0, 0, 1, false, false, 30},
                    shape{"Scaled", {"--scale", "2"}, 800, 600, 0, 0, 2, false, true, 60},
                    shape{"FullScreen", {"-f"}, 1024, 768, 112, 84, 2, true, false, 60}),
    [](const auto& p) { return std::string(p.param.name); });

struct wake {
  const char* name;
  strings xdotool;  // what the user does
};
void PrintTo(const wake& p, std::ostream* os) {
  *os << p.name;
}

class Saver : public wine, public testing::WithParamInterface<wake> {};

// palune.scr /s covers the screen, the picture whole-number scaled in the middle; a pointer
// jitter of a few pixels leaves it playing; a key, a click or a real move ends it with 0.
TEST_P(Saver, FullScreenUntilTheUserMoves) {
  const std::string dot = on_path("xdotool");
  const strings on{"DISPLAY=" + display};
  ASSERT_EQ(run({dot, "mousemove", "500", "400"}, on).status, 0);
  program p = run_exe("palune.scr", {"/s"});
  const Window win = titled(x, "PALUNE");
  ASSERT_NE(win, 0u) << "no window";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, win, &a));
  EXPECT_EQ(a.width, 1024);
  EXPECT_EQ(a.height, 768);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_GE(seen(x, win, 112, 84, 2).frame, 0) << "no frame of the programme at 2x in the middle";
  ASSERT_EQ(run({dot, "mousemove", "503", "402"}, on).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(p.alive()) << "a jitter of 3 pixels ended it";
  strings act{dot};
  act.insert(act.end(), GetParam().xdotool.begin(), GetParam().xdotool.end());
  const ran r = run(act, on);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.end(), 0) << GetParam().name << " did not end it";
}

INSTANTIATE_TEST_SUITE_P(wine, Saver,
                         testing::Values(wake{"Key", {"key", "space"}},
                                         wake{"Click", {"click", "1"}},
                                         wake{"Move", {"mousemove", "540", "400"}}),
                         [](const auto& p) { return std::string(p.param.name); });

struct handle_form {
  const char* name;
  bool joined;  // "/p:N" rather than "/p N"
};
void PrintTo(const handle_form& p, std::ostream* os) {
  *os << p.name;
}

class Preview : public wine, public testing::WithParamInterface<handle_form> {};

// palune.scr /p plays in a window of its own inside the one it is handed, as large as that one's
// inside, until that window closes, then ends with 0; a handle that names no window is refused
// with 2. Wine does not show what one process draws into another's window, so the preview's
// pixels are not looked at here.
TEST_P(Preview, PlaysInTheHandedWindowUntilItCloses) {
  const scratch dir("wine-preview");
  EXPECT_EQ(run_exe("palune.scr", {"/p", "123456789"}).end(), 2) << "a handle of no window";
  program parent = run_exe("tests/preview-parent.exe", {"500", "300"}, dir.path + "/hwnd");
  const Window win = titled(x, "preview parent");
  ASSERT_NE(win, 0u) << "no window to preview in";
  std::string hwnd;  // its line, "N\r\n" from a Windows program
  for (const auto until = steady_clock::now() + patience;
       hwnd.find('\n') == std::string::npos && steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    hwnd = slurp(dir.path + "/hwnd");
  hwnd = hwnd.substr(0, hwnd.find_first_of("\r\n"));
  ASSERT_FALSE(hwnd.empty());
  program p =
      run_exe("palune.scr", GetParam().joined ? strings{"/p:" + hwnd} : strings{"/P", hwnd});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(p.alive()) << "the preview did not keep playing";
  send_close(x, win);
  EXPECT_EQ(parent.end(), 0) << "the window did not close";
  EXPECT_EQ(p.end(), 0) << "the preview outlived its window";
  const strings said = split(slurp(dir.path + "/hwnd"), '\n');
  ASSERT_EQ(said.size(), 2u) << slurp(dir.path + "/hwnd");
  EXPECT_EQ(said[1], "child PALUNE 500x300\r");
}

INSTANTIATE_TEST_SUITE_P(wine, Preview,
                         testing::Values(handle_form{"Apart", false}, handle_form{"Joined", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// /c, as the settings dialog's button runs it, and no argument at all, as Windows' right-click
// Configure does: a message box that says there is nothing to set, closed with Enter.
TEST_F(wine, SettingsSayThereIsNothingToSet) {
  for (const strings& args : {strings{"/c"}, strings{}}) {
    program p = run_exe("palune.scr", args);
    const Window box = titled(x, "PALUNE");
    ASSERT_NE(box, 0u) << "no message box";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ran r =
        run({on_path("xdotool"), "windowfocus", "--sync", std::to_string(box), "key", "Return"},
            {"DISPLAY=" + display});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.end(), 0) << "Enter did not close it";
  }
}

}  // namespace
