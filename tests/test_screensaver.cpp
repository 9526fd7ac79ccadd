// test_screensaver.cpp — the demo drawing into an X window it is handed, as a screensaver runs it.
#include "xserver.h"  // first: it brings gtest in before X11's macros such as None

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "frame_hash.h"

namespace {

constexpr int ww = 1000, wh = 600;        // a window of the test's own, wider than 4:3
constexpr int box_left = 100, scale = 2;  // where the picture must go: 800 x 600 in the middle

// A plain X window titled "mine", as a screensaver would hand over.
struct own_window {
  Display* x;
  Window id;
  own_window(Display* x, int width, int height)
      : x(x),
        id(XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0x808080)) {
    XStoreName(x, id, "mine");
    XMapWindow(x, id);
    XSync(x, False);
  }
  ~own_window() {
    XDestroyWindow(x, id);
    XSync(x, False);
  }
};

// Waits until the demo has flipped n frames, as its spy log tells.
bool flipped(const demo& d, unsigned n) {
  const std::string line = "\nSDL_Flip " + std::to_string(n) + "\n";
  for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;) {
    if (!d.running()) return false;
    if (slurp(d.dir + "/log").find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct handed {
  const char* name;
  bool by_environment;  // --root with XSCREENSAVER_WINDOW, rather than --window-id
  bool classic;         // on classic SDL 1.2.15
  int scale;            // the window is 500 x 300 times this: the picture's box is that large
  unsigned flips;       // looked at after this many
};
void PrintTo(const handed& p, std::ostream* os) {
  *os << p.name;
}

class Saver : public window, public testing::WithParamInterface<handed> {};

// A window not of the picture's shape: the picture fills its centred 4:3 box, black outside it,
// and is read back from the box (every scale-th pixel) to find which frame it is; the window
// keeps its title; SIGTERM ends the demo with 0. After the programme's last frame it starts
// again from frame 0 and shows the same frames.
TEST_P(Saver, FillsTheWindowRoundAfterRound) {
  ASSERT_GT(frames_by_hash().size(), 500u) << "the capture tool's frames";
  const handed p = GetParam();
  const int width = 500 * p.scale, height = 300 * p.scale, left = 50 * p.scale;
  const own_window mine(x, width, height);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", mine.id);
  // Unsynchronised, the layer on SDL2 takes a few hundred frames a second here.
  strings env = {"PALUNE_FPS=1000", "SDL12COMPAT_SYNC_TO_VBLANK=0"};
  if (p.by_environment) env.push_back(std::string("XSCREENSAVER_WINDOW=") + id);
  if (p.classic) {
    const std::string lib = classic_sdl();
    if (lib.empty()) GTEST_SKIP() << "no classic SDL 1.2.15 to be had (why above): not tested";
    env.push_back("LD_LIBRARY_PATH=" + lib);
  }
  demo d(display, p.by_environment ? strings{"--root"} : strings{"--window-id", id}, env);
  ASSERT_TRUE(flipped(d, p.flips)) << "too few flips; stderr: " << d.err();

  const std::vector<uint32_t> px = grab(x, mine.id, width, height);
  ASSERT_EQ(px.size(), size_t(width * height));
  for (int y = 0; y < height; y++)
    for (int c = 0; c < width; c++) {
      if (c >= left && c < width - left) continue;
      ASSERT_EQ(px[y * width + c], 0u) << c << ", " << y;
    }
  std::vector<uint32_t> picture(400 * 300);
  for (int y = 0; y < 300; y++)
    for (int c = 0; c < 400; c++)
      picture[y * 400 + c] = px[p.scale * y * width + left + p.scale * c];
  const auto found = frames_by_hash().find(frame_hash(picture.data(), picture.size() * 4));
  ASSERT_NE(found, frames_by_hash().end()) << "the box shows no frame of the programme";
  EXPECT_GE(static_cast<unsigned>(found->second), (p.flips - 1) % 3601) << "frames went back";

  char* name = nullptr;
  ASSERT_TRUE(XFetchName(x, mine.id, &name));
  EXPECT_STREQ(name, "mine");
  XFree(name);
  kill(d.pid, SIGTERM);
  EXPECT_EQ(d.end(patience.count()), 0);
  EXPECT_EQ(d.err(), "");
}

// At twice the size, the window is shown frames in both ways of naming it and on both libraries;
// the second round is looked at where the present is fastest.
INSTANTIATE_TEST_SUITE_P(
    window, Saver,
    testing::Values(handed{"WindowId", false, false, 2, 120},
                    handed{"XscreensaverWindow", true, false, 2, 120},
                    handed{"WindowIdOnClassicSdl", false, true, 2, 120},
                    handed{"XscreensaverWindowOnClassicSdl", true, true, 2, 120},
                    handed{"SecondRound", false, false, 1, 3601 + 60},
                    handed{"SecondRoundOnClassicSdl", true, true, 2, 3601 + 60}),
    [](const auto& p) { return std::string(p.param.name); });

// Keys are the screensaver's: a key press does not end the demo; SIGINT does, with 0.
TEST_F(window, KeysAreLeftAloneAndSigintEnds) {
  const own_window mine(x, ww, wh);
  demo d(display, {"--window-id", std::to_string(mine.id)});
  ASSERT_TRUE(flipped(d, 10)) << d.err();
  const ran r = run({on_path("xdotool"), "key", "--window", std::to_string(mine.id), "space"},
                    {"DISPLAY=" + display}, patience.count());
  ASSERT_EQ(r.status, 0) << r.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(d.running());
  kill(d.pid, SIGINT);
  EXPECT_EQ(d.end(patience.count()), 0);
}

// With neither option's window named, --root takes the root window itself.
TEST_F(window, RootWithoutAWindowNamedDrawsOnTheRoot) {
  demo d(display, {"--root"}, {"XSCREENSAVER_WINDOW", "PALUNE_FPS=600"});
  ASSERT_TRUE(flipped(d, 400)) << d.err();  // the lights are up by then
  const std::vector<uint32_t> px = grab(x, DefaultRootWindow(x), 1024, 768);
  EXPECT_TRUE(std::any_of(px.begin(), px.end(), [](uint32_t p) { return p != 0; }));
  kill(d.pid, SIGTERM);
  EXPECT_EQ(d.end(patience.count()), 0);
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
  ASSERT_EQ(err.size(), 1u) << r.err;
  EXPECT_TRUE(err[0].starts_with("palune: ")) << err[0];
  EXPECT_NE(err[0].find(GetParam().named), std::string::npos) << err[0];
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
