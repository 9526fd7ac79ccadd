// test_driver.cpp — the demo binary under SDL's dummy driver, watched through the preloaded spy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "show/timeline.h"
#include "xserver.h"  // frames_by_hash()

namespace {

constexpr int width = 400, height = 300;
constexpr unsigned all_flips = last_frame + 1;  // every frame

strings lines(const std::string& text) {
  return split(text, '\n');
}

struct spied {
  int status;
  std::string out, err;
  strings log;     // the spy's lines
  double seconds;  // from start to exit
};

// Runs `bin` under the dummy driver with the spy, unpaced and saving no frames; `env` comes after
// those defaults and so overrides them. The child starts in `cwd` when one is given.
spied play(const std::string& bin, const strings& args, const strings& env,
           const std::string& cwd = "") {
  const scratch tmp("play");
  const std::string& dir = tmp.path;
  strings all = {"SDL_VIDEODRIVER=dummy",
                 "SDL12COMPAT_SYNC_TO_VBLANK=0",
                 "PALUNE_FPS=0",
                 "SDL_VIDEO_DUMMY_SAVE_FRAMES",
                 "PALUNE_SPY_PUSH",
                 "LD_PRELOAD=" SPY_LIB,
                 "PALUNE_SPY_LOG=" + dir + "/log"};
  all.insert(all.end(), env.begin(), env.end());
  strings argv = {bin};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto here = std::filesystem::current_path();
  if (!cwd.empty()) std::filesystem::current_path(cwd);
  const pid_t pid = start(argv, all, dir + "/out", dir + "/err");
  std::filesystem::current_path(here);
  const auto began = std::chrono::steady_clock::now();
  const int status = finish(pid, 90);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  return {status, slurp(dir + "/out"), slurp(dir + "/err"), lines(slurp(dir + "/log")),
          took.count()};
}

unsigned flips(const strings& log) {
  return std::count_if(log.begin(), log.end(),
                       [](const std::string& l) { return l.starts_with("SDL_Flip "); });
}

// The SetVideoMode request "WxHxB 0xFLAGS vsync=V", without the surface SDL handed back.
std::string video_request(const strings& log) {
  for (const std::string& l : log)
    if (l.starts_with("SDL_SetVideoMode ")) return l.substr(17, l.find(" -> ") - 17);
  return "(no SDL_SetVideoMode)";
}

// The log without its polls: SDL queues events of its own (focus at SDL_SetVideoMode, pointer
// motion after hiding the pointer), as many as its version likes.
strings without_polls(const strings& log) {
  strings out;
  std::copy_if(log.begin(), log.end(), std::back_inserter(out),
               [](const std::string& l) { return !l.starts_with("SDL_PollEvent "); });
  return out;
}

strings tail_from(const strings& log, const std::string& line) {
  const auto at = std::find(log.begin(), log.end(), line);
  return at == log.end() ? strings{} : strings(at, log.end());
}

// Table rows show by name in test output, not as bytes.
template <typename row>
requires requires(row r) {
  r.name;
}
void PrintTo(const row& r, std::ostream* os) {
  *os << r.name;
}

// The display surface is SDL's, freed by SDL_Quit; the conversion's surface and the icon's are
// the demo's.
const strings shutdown = {"SDL_FreeSurface other", "SDL_FreeSurface other", "SDL_Quit"};

// --- What reaches the screen ---------------------------------------------------------------------

// A 24-bit bottom-up BMP as 0x00RRGGBB pixels, top row first; empty unless it is exactly that.
std::vector<uint32_t> read_bmp(const std::string& path) {
  const std::string f = slurp(path);
  auto u32 = [&](size_t at) {
    uint32_t x = 0;
    if (at + 4 <= f.size()) std::memcpy(&x, f.data() + at, 4);
    return x;
  };
  const size_t start = u32(10), row = width * 3;
  if (f.size() < 54 || f.compare(0, 2, "BM") != 0 || u32(18) != width || u32(22) != height ||
      (u32(28) & 0xffff) != 24 || u32(30) != 0 || start + row * height > f.size())
    return {};
  std::vector<uint32_t> px(width * height);
  for (int y = 0; y < height; y++) {
    const auto* p = reinterpret_cast<const uint8_t*>(f.data() + start + (height - 1 - y) * row);
    for (int x = 0; x < width; x++, p += 3) px[y * width + x] = p[2] << 16 | p[1] << 8 | p[0];
  }
  return px;
}

std::string first_difference(const std::vector<uint32_t>& got, const uint32_t* want) {
  for (int k = 0; k < width * height; k++)
    if (got[k] != want[k]) {
      char d[80];
      std::snprintf(d, sizeof d, "pixel (%d, %d): shown %06x, drawn %06x", k % width, k / width,
                    got[k], want[k]);
      return d;
    }
  return "";
}

struct build {
  const char* name;
  const char* bin;
};

class Presented : public testing::TestWithParam<build> {};

// SDL's dummy driver saves each present as SDL_window1-N.bmp: N = 1 is its own black present,
// then frame k is file k + 2. Frames 250..300 all differ, so a frame shown twice or skipped shows.
TEST_P(Presented, ScreenShowsTheCapturedFrames) {
  constexpr unsigned first = 250, last = 300;
  const scratch tmp(std::string("frames-") + GetParam().name);
  const std::string& dir = tmp.path;
  const std::string raw = dir + "/raw";
  ASSERT_EQ(finish(start({CAPTURE_BIN, "--raw", "--frames", "250-300"}, {}, raw, ""), 60), 0);
  const std::string drawn = slurp(raw);
  constexpr size_t frame_bytes = 4 * width * height;
  ASSERT_EQ(drawn.size(), (last - first + 1) * frame_bytes);
  std::vector<uint32_t> want(drawn.size() / 4);
  std::memcpy(want.data(), drawn.data(), drawn.size());
  for (unsigned k = 1; k <= last - first; k++)
    ASSERT_NE(0,
              std::memcmp(&want[k * width * height], &want[(k - 1) * width * height], frame_bytes))
        << "frames " << first + k - 1 << " and " << first + k << " are the same";

  // Stopping right after frame `last` keeps the number of saved files small.
  const spied s = play(GetParam().bin, {},
                       {"SDL_VIDEO_DUMMY_SAVE_FRAMES=1", "SDL_RENDER_DRIVER=software",
                        "PALUNE_SPY_PUSH=" + std::to_string(last + 1) + ":quit"},
                       dir);
  ASSERT_EQ(s.status, 0) << s.err;
  // Such a screen is drawn into straight by the plain build, and never by the conversion build.
  ASSERT_GT(s.log.size(), 1u);
  EXPECT_TRUE(s.log[1].ends_with(" -> 400x300x32 pitch=1600 rgb=00ff0000,0000ff00,000000ff"))
      << s.log[1];

  auto file = [&](unsigned n) {
    char name[40];
    std::snprintf(name, sizeof name, "/SDL_window1-%08u.bmp", n);
    return dir + name;
  };
  for (unsigned frame = first; frame <= last; frame++) {
    const std::vector<uint32_t> shown = read_bmp(file(frame + 2));
    ASSERT_EQ(shown.size(), size_t(width * height)) << file(frame + 2) << " is missing or odd";
    const std::string diff = first_difference(shown, &want[(frame - first) * width * height]);
    ASSERT_EQ(diff, "") << "frame " << frame;
  }
  EXPECT_FALSE(std::filesystem::exists(file(last + 3))) << "a present after the last flip";
}

// The conversion build draws into a buffer of its own and lets SDL's blit carry it to the screen.
INSTANTIATE_TEST_SUITE_P(driver, Presented,
                         testing::Values(build{"direct", PALUNE_BIN},
                                         build{"converted", CONVERT_BIN}),
                         [](const auto& p) { return std::string(p.param.name); });

class Resized : public testing::TestWithParam<build> {};

// The desktop gives the window another size and then the one it asked for: the mode is set anew
// each time, with the same flags, and the frames go on from where they were, each one exact. The
// rotozoom's trails draw on the frame before, so a picture lost in the move would show.
TEST_P(Resized, TheModeFollowsAndTheFramesGoOn) {
  ASSERT_GT(frames_by_hash().size(), 3000u) << "the frames' checksums";
  const auto trails = std::find_if(std::begin(programme), std::end(programme), [](const scene& s) {
    return s.name == std::string("rotozoom");
  });
  ASSERT_NE(trails, std::end(programme));
  const int larger = trails->first + 100, back = larger + 5, quit = back + 20;  // flip numbers
  const scratch tmp("resized");
  const spied s =
      play(GetParam().bin, {},
           {"PALUNE_SPY_PUSH=" + std::to_string(larger) + ":resize=1000x700;" +
                std::to_string(back) + ":resize=400x300;" + std::to_string(quit) + ":quit",
            "PALUNE_SPY_SHOWN=" + tmp.path + "/shown"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err, "");
  strings modes;
  for (const std::string& l : s.log)
    if (l.starts_with("SDL_SetVideoMode ")) modes.push_back(l.substr(17, l.find(" vsync") - 17));
  EXPECT_EQ(modes,
            (strings{"400x300x32 0x00000011", "1000x700x32 0x00000011", "400x300x32 0x00000011"}));
  EXPECT_EQ(flips(s.log), unsigned(quit));
  // Flip n shows frame n - 1; the spy reads the flips at 400 x 300 alone.
  std::vector<int> frames, want;
  for (const std::string& l : lines(slurp(tmp.path + "/shown"))) {
    const auto found = frames_by_hash().find(std::stoull(l.substr(l.find(' ') + 1), nullptr, 16));
    frames.push_back(found == frames_by_hash().end() ? -1 : found->second);
  }
  for (int f = larger - 20; f < larger; f++) want.push_back(f);
  for (int f = back; f < quit; f++) want.push_back(f);
  ASSERT_GE(frames.size(), want.size());
  frames.erase(frames.begin(), frames.end() - want.size());
  EXPECT_EQ(frames, want);
}

INSTANTIATE_TEST_SUITE_P(driver, Resized,
                         testing::Values(build{"direct", PALUNE_BIN},
                                         build{"converted", CONVERT_BIN}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- The frame loop and shutdown -----------------------------------------------------------------

TEST(driver, FullRunFlipsEveryFrameThenUnlocksFreesAndQuits) {
  const spied s = play(PALUNE_BIN, {}, {});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.err, "");
  strings want = {"SDL_Init 0x00000020"};
  for (unsigned n = 1; n <= all_flips; n++)
    want.insert(want.end(), {"SDL_LockSurface screen", "SDL_UnlockSurface screen",
                             "SDL_Flip " + std::to_string(n)});
  want.insert(want.end(), {"SDL_LockSurface screen", "SDL_UnlockSurface screen"});
  want.insert(want.end(), shutdown.begin(), shutdown.end());

  ASSERT_GE(s.log.size(), 2u);
  EXPECT_EQ(video_request(s.log), "400x300x32 0x00000011 vsync=0");
  const strings got = without_polls(s.log);
  want.insert(want.begin() + 1, got[1]);  // the surface SDL handed back is not at issue here
  EXPECT_EQ(got.size(), want.size()) << flips(s.log) << " flips";
  const auto [g, wnt] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (g != got.end() || wnt != want.end())
    ADD_FAILURE() << "spy log line " << (g - got.begin()) + 1 << " without polls: got '"
                  << (g != got.end() ? *g : "(end)") << "', want '"
                  << (wnt != want.end() ? *wnt : "(end)") << "'";
  // Each frame takes the events until the queue is empty.
  for (size_t k = 1; k < s.log.size(); k++)
    if (s.log[k] == "SDL_LockSurface screen") {
      ASSERT_EQ(s.log[k - 1], "SDL_PollEvent 0") << "spy log line " << k + 1;
    }
}

// --- Events --------------------------------------------------------------------------------------

struct queued {
  const char* name;
  std::string events;  // pushed together after flip `after`
};

const std::string hundred_moves = [] {
  std::string m;
  for (int k = 0; k < 100; k++) m += "motion,";
  return m;
}();

class Events : public testing::TestWithParam<queued> {};

// Every pending event is taken at once, so an ending event behind others ends the run before
// another frame: its poll goes straight to shutdown, no lock, no flip.
TEST_P(Events, EndTheRunBeforeTheNextFrame) {
  constexpr unsigned after = 5;
  const queued q = GetParam();
  const spied s =
      play(PALUNE_BIN, {}, {"PALUNE_SPY_PUSH=" + std::to_string(after) + ":" + q.events});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(flips(s.log), after);
  const strings tail = tail_from(s.log, "SDL_Flip " + std::to_string(after));
  const strings pushed = split(q.events, ',');
  ASSERT_GT(tail.size(), pushed.size() + shutdown.size()) << "no ending poll";
  const auto ending = tail.end() - shutdown.size() - 1;
  EXPECT_EQ(*ending, "SDL_PollEvent 1 " + pushed.back());
  EXPECT_EQ(strings(ending + 1, tail.end()), shutdown);
  for (auto l = tail.begin() + 1 + pushed.size(); l != ending; l++)
    EXPECT_TRUE(l->starts_with("SDL_PollEvent 1 ")) << "before the ending poll: " << *l;
}

INSTANTIATE_TEST_SUITE_P(
    driver, Events,
    testing::Values(queued{"KeyDown", "keydown"}, queued{"Quit", "quit"},
                    queued{"KeyDownBehindTwo", "motion,keyup,keydown"},
                    queued{"QuitBehindEveryOtherKind",
                           "active,keyup,motion,buttondown,buttonup,resize,expose,user,quit"},
                    queued{"KeyDownBehindAHundredMoves", hundred_moves + "keydown"}),
    [](const auto& p) { return std::string(p.param.name); });

// Any other event is taken and dropped: the run goes on to the ending one.
TEST(driver, OtherEventsAreDropped) {
  const spied s = play(PALUNE_BIN, {},
                       {"PALUNE_SPY_PUSH=5:active,keyup,motion,buttondown,buttonup,resize,expose,"
                        "user;8:quit"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(flips(s.log), 8u);
}

// --- Arguments and environment -------------------------------------------------------------------

struct arguments {
  const char* name;
  strings args;
  const char* request;  // what SetVideoMode is asked for
};

class Arguments : public testing::TestWithParam<arguments> {};

// Full screen takes the desktop's size (the dummy driver's 1024 x 768), --scale a window that many
// times the picture; only exactly -f or --fullscreen, anywhere on the line, asks for full screen.
TEST_P(Arguments, ChooseTheVideoMode) {
  const spied s = play(PALUNE_BIN, GetParam().args, {"PALUNE_SPY_PUSH=1:quit"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(video_request(s.log), std::string(GetParam().request) + " vsync=0");
  EXPECT_EQ(flips(s.log), 1u);
}

constexpr const char* window = "400x300x32 0x00000011";  // SDL_HWSURFACE, SDL_RESIZABLE
constexpr const char* full = "1024x768x32 0x80000001";   // and SDL_FULLSCREEN
INSTANTIATE_TEST_SUITE_P(
    driver, Arguments,
    testing::Values(arguments{"None", {}, window}, arguments{"Short", {"-f"}, full},
                    arguments{"Long", {"--fullscreen"}, full},
                    arguments{"ShortThenMore", {"-f", "x"}, full},
                    arguments{"ShortUpperCase", {"-F"}, window},
                    arguments{"LongUpperCase", {"--FULLSCREEN"}, window},
                    arguments{"Empty", {""}, window}, arguments{"ShortWithMore", {"-fx"}, window},
                    arguments{"LongSecond", {"x", "--fullscreen"}, full},
                    arguments{"ScaleOne", {"--scale", "1"}, window},
                    arguments{"ScaleTwo", {"--scale", "2"}, "800x600x32 0x00000011"},
                    arguments{"ScaleSixteen", {"--scale", "16"}, "6400x4800x32 0x00000011"},
                    arguments{"ScaleJoined", {"--scale=2"}, "800x600x32 0x00000011"},
                    arguments{
                        "ScaleAfterAnother", {"x", "--scale", "03"}, "1200x900x32 0x00000011"}),
    [](const auto& p) { return std::string(p.param.name); });

struct refusal {
  const char* name;
  strings args;
};

class Refused : public testing::TestWithParam<refusal> {};

// A command line that cannot be played: one line on stderr saying why and one where to look,
// status 2, SDL never started. (Taken wrongly, it would end after its first frame.)
TEST_P(Refused, InOneLineWithStatusTwoAndNoWindow) {
  const spied s = play(PALUNE_BIN, GetParam().args, {"PALUNE_SPY_PUSH=1:quit"});
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.out, "");
  const strings err = lines(s.err);
  ASSERT_EQ(err.size(), 2u) << s.err;
  EXPECT_TRUE(err[0].starts_with("palune: ")) << err[0];
  EXPECT_NE(err[0].find("--scale"), std::string::npos) << err[0];
  EXPECT_EQ(err[1], "Try 'palune --help' for more information.");
  EXPECT_EQ(s.log, strings{});
}

INSTANTIATE_TEST_SUITE_P(
    driver, Refused,
    testing::Values(refusal{"Zero", {"--scale", "0"}}, refusal{"Seventeen", {"--scale", "17"}},
                    refusal{"Negative", {"--scale", "-2"}}, refusal{"Fraction", {"--scale", "2.5"}},
                    refusal{"Word", {"--scale", "two"}}, refusal{"Empty", {"--scale", ""}},
                    refusal{"Missing", {"--scale"}}, refusal{"JoinedZero", {"--scale=0"}},
                    refusal{"JoinedEmpty", {"--scale="}},
                    refusal{"Twice", {"--scale=2", "--scale", "3"}},
                    refusal{"WithFullScreen", {"-f", "--scale", "2"}}),
    [](const auto& p) { return std::string(p.param.name); });

// --help and --version answer on stdout with status 0 and start nothing, whatever else is given.
TEST(driver, HelpAndVersionAnswerAndStop) {
  const spied help = play(PALUNE_BIN, {"--scale", "99", "--help"}, {});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: palune [OPTION]...\n")) << help.out;
  for (const char* named : {"--fullscreen", "--scale=N", "--version", "PALUNE_FPS", "Exit status"})
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
  const spied version = play(PALUNE_BIN, {"--version", "-f"}, {});
  EXPECT_EQ(version.status, 0);
  const strings said = lines(version.out);
  ASSERT_GE(said.size(), 3u) << version.out;
  EXPECT_TRUE(said[0].starts_with("palune ")) << said[0];
  EXPECT_TRUE(said[1].starts_with("Copyright ")) << said[1];
  EXPECT_TRUE(said[2].starts_with("License ")) << said[2];
  EXPECT_EQ(play(PALUNE_BIN, {"-h"}, {}).out, help.out) << "-h is --help";
  for (const spied& s : {help, version}) {
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(s.log, strings{});
  }
}

// An answer that cannot be written (a full disk) is an error: status 1, said on stderr.
TEST(driver, AnswersThatCannotBeWrittenFail) {
  for (const strings& argv : {strings{PALUNE_BIN, "--help"}, strings{PALUNE_BIN, "--version"},
                              strings{CAPTURE_BIN, "--help"}}) {
    const scratch tmp("full");
    EXPECT_EQ(finish(start(argv, {}, "/dev/full", tmp.path + "/err"), 30), 1) << argv[1];
    EXPECT_NE(slurp(tmp.path + "/err").find("No space left"), std::string::npos) << argv[1];
  }
}

struct hint {
  const char* name;
  const char* env;  // how the user left SDL12COMPAT_SYNC_TO_VBLANK
  const char* seen;
};

class VsyncHint : public testing::TestWithParam<hint> {};

// Without pacing the demo would be over in seconds, so it asks for it unless the user decided.
TEST_P(VsyncHint, IsOnUnlessTheUserSetIt) {
  const spied s = play(PALUNE_BIN, {}, {GetParam().env, "PALUNE_SPY_PUSH=1:quit"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(video_request(s.log), std::string("400x300x32 0x00000011 vsync=") + GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(driver, VsyncHint,
                         testing::Values(hint{"Unset", "SDL12COMPAT_SYNC_TO_VBLANK", "1"},
                                         hint{"UserOff", "SDL12COMPAT_SYNC_TO_VBLANK=0", "0"},
                                         hint{"UserOn", "SDL12COMPAT_SYNC_TO_VBLANK=1", "1"},
                                         hint{"Empty", "SDL12COMPAT_SYNC_TO_VBLANK=", "1"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Full screen hides the pointer; a window keeps it.
TEST(driver, FullScreenAloneHidesThePointer) {
  for (const bool full : {false, true}) {
    const spied s = play(PALUNE_BIN, full ? strings{"-f"} : strings{}, {"PALUNE_SPY_PUSH=1:quit"});
    EXPECT_EQ(s.status, 0) << s.err;
    const bool hidden = std::find(s.log.begin(), s.log.end(), "SDL_ShowCursor 0") != s.log.end();
    EXPECT_EQ(hidden, full) << (full ? "full screen" : "window");
  }
}

// --- Pacing --------------------------------------------------------------------------------------

// When each flip returned, in seconds on the monotonic clock, from the spy's list of flips.
std::vector<double> flip_times(const std::string& shown) {
  std::vector<double> t;
  for (const std::string& l : lines(slurp(shown))) t.push_back(std::stoll(l) / 1e9);
  return t;
}

struct paced {
  const char* name;
  strings env;
  unsigned flips;  // the run is ended after this many
  double rate;     // frames a second
};

class Pacing : public testing::TestWithParam<paced> {};

// Without any display to wait for, the timer alone gives the rate. No frame comes early: n flips
// take at least (n - 1) / rate seconds, which no load can shorten. Most flips follow the one
// before by 1 / rate: the median gap, which a busy machine's late frames cannot move far, tells
// the rate asked for from another one (60, when the setting is not taken).
TEST_P(Pacing, HoldsTheRateWithoutADisplay) {
  const paced p = GetParam();
  const scratch tmp("paced");
  strings env = p.env;
  env.push_back("PALUNE_SPY_PUSH=" + std::to_string(p.flips) + ":quit");
  env.push_back("PALUNE_SPY_SHOWN=" + tmp.path + "/shown");
  const spied s = play(PALUNE_BIN, {}, env);
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(flips(s.log), p.flips);
  const std::vector<double> t = flip_times(tmp.path + "/shown");
  ASSERT_EQ(t.size(), p.flips);
  const double slack = std::min(0.004, 0.25 / p.rate);  // how early a frame may go
  EXPECT_GE(t.back() - t.front(), (p.flips - 1) / p.rate - slack) << "frames came early";
  std::vector<double> gaps;
  for (size_t k = 1; k < t.size(); k++) gaps.push_back(t[k] - t[k - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  EXPECT_NEAR(gaps[gaps.size() / 2], 1 / p.rate, 0.25 / p.rate) << "the median gap";
}

INSTANTIATE_TEST_SUITE_P(driver, Pacing,
                         testing::Values(paced{"Dummy200", {"PALUNE_FPS=200"}, 401, 200},
                                         paced{"Offscreen200",
                                               {"PALUNE_FPS=200", "SDL_VIDEODRIVER=offscreen"},
                                               401,
                                               200},
                                         paced{"DefaultIsSixty", {"PALUNE_FPS"}, 91, 60}),
                         [](const auto& p) { return std::string(p.param.name); });

// A display slower than the show, here a 30 Hz refresh that each flip waits for: the frames it
// cannot show are drawn and passed over, so the show keeps its minute rather than taking two.
// This is the one case in real time (the pacer's logic is tried on a simulated clock, display
// by display); its bounds are those no load can break: no frame is shown before its time, so
// frame 60 t at the latest is on screen at t, and the show takes its minute at least, and far
// less than the two minutes of a display shown every frame.
TEST(SlowDisplay, KeepsTheShowsTime) {
  ASSERT_GT(frames_by_hash().size(), 3000u) << "the frames' checksums";
  const scratch tmp("slow");
  const spied s =
      play(PALUNE_BIN, {},
           {"PALUNE_FPS", "PALUNE_SPY_REFRESH=30", "PALUNE_SPY_SHOWN=" + tmp.path + "/shown"});
  ASSERT_EQ(s.status, 0) << s.err;
  const strings shown = lines(slurp(tmp.path + "/shown"));
  ASSERT_GT(shown.size(), 100u);
  const double first = std::stoll(shown.front()) / 1e9;
  int last_frame = -1, passed = 0;
  for (const std::string& l : shown) {
    const double t = std::stoll(l) / 1e9 - first;
    const auto found = frames_by_hash().find(std::stoull(l.substr(l.find(' ') + 1), nullptr, 16));
    if (found == frames_by_hash().end()) continue;
    ASSERT_LE(found->second, 60 * t + 1) << "at " << t << " s";
    passed += found->second - last_frame - 1;
    last_frame = found->second;
  }
  const double length = std::stoll(shown.back()) / 1e9 - first;
  EXPECT_GE(length, 60.0 - 0.004) << "the show's length";
  EXPECT_LT(length, 90.0) << "the show's length";
  EXPECT_GT(passed, 1000) << "frames drawn and passed over";
}

// A value that breaks the rule is named once, with the rule, and the default rate plays.
TEST(driver, BadFpsIsNamedAndTheDefaultPlays) {
  const spied s = play(PALUNE_BIN, {}, {"PALUNE_FPS=2.5", "PALUNE_SPY_PUSH=31:quit"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(
      s.err,
      "palune: PALUNE_FPS=\"2.5\" is not a whole number of frames a second from 1 to 1000, or "
      "0 for unpaced; playing at 60\n");
  EXPECT_GT(s.seconds, 0.5 - 0.01) << "30 frames at 60 a second";
}

// --- Drivers -------------------------------------------------------------------------------------

// The port that shows nothing, the template for a new one, plays the whole programme into nothing
// and ends with 0; it reads the same command line as the others.
TEST(driver, TheNullPortPlaysTheProgrammeIntoNothing) {
  const ran r = run({NULL_BIN}, {"PALUNE_FPS=0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  const ran help = run({NULL_BIN, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: palune ")) << help.out;
}

TEST(driver, UnknownDriverFailsWithSdlsReason) {
  const spied s = play(PALUNE_BIN, {}, {"SDL_VIDEODRIVER=no-such-driver"});
  EXPECT_EQ(s.status, 1);
  const strings err = lines(s.err);
  ASSERT_EQ(err.size(), 1u) << s.err;
  EXPECT_TRUE(err[0].starts_with("palune: ")) << err[0];
  EXPECT_NE(err[0].find("not available"), std::string::npos) << err[0];
  EXPECT_EQ(s.log, (strings{"SDL_Init 0x00000020", "SDL_Quit"}));
}

// With no display at all SDL settles on its offscreen driver unasked; the user hears of it once.
TEST(driver, FallbackToAnInvisibleDriverIsToldThenPlays) {
  // A private runtime directory keeps the Wayland probe from adding a complaint of its own.
  const scratch runtime("runtime");
  std::filesystem::permissions(runtime.path, std::filesystem::perms::owner_all);
  const spied s =
      play(PALUNE_BIN, {},
           {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + runtime.path});
  EXPECT_EQ(s.status, 0) << s.err;
  const strings err = lines(s.err);
  ASSERT_EQ(err.size(), 1u) << s.err;
  EXPECT_TRUE(err[0].starts_with("palune: ")) << err[0];
  EXPECT_NE(err[0].find("nothing will be visible"), std::string::npos) << err[0];
  EXPECT_EQ(flips(s.log), all_flips);
}

// SDL takes an empty SDL_VIDEODRIVER for none, so the demo must too.
TEST(driver, FallbackWithAnEmptyDriverNameIsToldToo) {
  const scratch runtime("runtime");
  std::filesystem::permissions(runtime.path, std::filesystem::perms::owner_all);
  const spied s = play(PALUNE_BIN, {},
                       {"SDL_VIDEODRIVER=", "DISPLAY", "WAYLAND_DISPLAY",
                        "XDG_RUNTIME_DIR=" + runtime.path, "PALUNE_SPY_PUSH=1:quit"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.err.find("nothing will be visible"), std::string::npos) << s.err;
}

TEST(driver, InvisibleDriverChosenByTheUserIsNotTold) {
  const spied s = play(PALUNE_BIN, {}, {"SDL_VIDEODRIVER=offscreen", "PALUNE_SPY_PUSH=1:quit"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(flips(s.log), 1u);
}

}  // namespace
