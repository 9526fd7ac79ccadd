// test_pacing.cpp — the frame deadlines on a simulated clock and display, and PALUNE_FPS.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "driver/pacing.h"

namespace {

constexpr int64_t ms = 1'000'000, s = 1000 * ms;

// A display and the work around each flip, all in nanoseconds.
struct display {
  const char* name;
  int64_t refresh;   // time between vertical refreshes when flips wait for them; 0: they don't
  int64_t wake = 0;  // how late a sleep comes back
  int64_t draw = 0;  // time to draw a frame
};

// Plays `frames` frames the way the driver does (draw, hold, flip, shown) and returns when each
// was shown. `stall` adds time before the given frame's flip, as a stopped process would.
std::vector<int64_t> play(const display& d, int32_t rate, int frames,
                          std::optional<std::pair<int, int64_t>> stall = {}) {
  pacer p;
  p.rate = rate;
  std::vector<int64_t> shown;
  int64_t now = 123 * s;  // any start
  for (int n = 0; n < frames; n++) {
    now += d.draw;
    const int64_t at = p.hold(now);
    if (at > now) now = at + d.wake;
    if (stall && stall->first == n) now += stall->second;
    if (d.refresh) now = (now / d.refresh + 1) * d.refresh;  // the flip waits for the next refresh
    p.shown(now);
    shown.push_back(now);
  }
  return shown;
}

class Displays : public testing::TestWithParam<display> {};

// Frame n is shown no earlier than n / 60 s after frame 0 (less the slack), and the programme
// lasts a minute within a refresh, whatever the display does.
TEST_P(Displays, ShowSixtyFramesASecond) {
  const display d = GetParam();
  const std::vector<int64_t> t = play(d, 60, 3601);
  constexpr int64_t slack = 4 * ms;
  for (int n = 1; n < 3601; n++)
    ASSERT_GE(t[n] - t[0], n * s / 60 - slack) << "frame " << n << " came early";
  EXPECT_NEAR(static_cast<double>(t[3600] - t[0]), 60.0 * s, d.refresh + d.wake + slack);
}

INSTANTIATE_TEST_SUITE_P(pacing, Displays,
                         testing::Values(display{"Unsynchronised", 0},
                                         display{"SlowSleeper", 0, 3 * ms, 2 * ms},
                                         display{"Refresh144Hz", s / 144, 500'000},
                                         display{"Refresh240Hz", s / 240, 500'000},
                                         display{"Refresh75Hz", s / 75, 500'000},
                                         display{"Refresh60Hz", s / 60, 1 * ms, 1 * ms}),
                         [](const auto& p) { return std::string(p.param.name); });

// Where the refresh paces flips at the rate itself, the timer must never make a frame wait a
// refresh more: every frame goes out at the very next one.
TEST(pacing, RefreshAtTheRateIsNeverMissed) {
  for (int64_t wake : {0 * ms, 1 * ms, 3 * ms}) {
    const std::vector<int64_t> t = play(display{"", s / 60, wake, 200'000}, 60, 600);
    for (size_t n = 1; n < t.size(); n++)
      ASSERT_EQ(t[n] - t[n - 1], s / 60) << "frame " << n << ", sleeps " << wake << " ns late";
  }
}

// Unpaced, nothing is held back: the display alone sets the rate.
TEST(pacing, RateZeroHoldsNothing) {
  const std::vector<int64_t> t = play(display{"", 0, 0, 1 * ms}, 0, 100);
  EXPECT_EQ(t.back() - t.front(), 99 * ms);
}

// Deadlines are absolute: a frame a little late is followed by frames that catch up, and frame
// n is then back at n / 60 s.
TEST(pacing, ALateFrameIsMadeUp) {
  const std::vector<int64_t> on_time = play(display{"", 0}, 60, 200);
  const std::vector<int64_t> t = play(display{"", 0}, 60, 200, {{50, 40 * ms}});
  EXPECT_GT(t[50] - t[49], 40 * ms);
  EXPECT_LT(t[51] - t[50], 1 * ms) << "the next frame goes at once";
  EXPECT_EQ(t[199] - t[0], on_time[199] - on_time[0]);
}

// Far behind, the clock restarts at the late frame: the rest follows at the rate, no burst.
TEST(pacing, AStallReanchorsTheClock) {
  const std::vector<int64_t> t = play(display{"", 0}, 60, 400, {{100, 2 * s}});
  EXPECT_GE(t[100] - t[99], 2 * s);
  for (int n = 101; n < 400; n++) {
    const int64_t due = (n - 100) * s / 60;
    ASSERT_GE(t[n] - t[100], due - 4 * ms) << "frame " << n;
    ASSERT_LE(t[n] - t[100], due + 1) << "frame " << n;
  }
}

// Just inside the limit the frames still catch up; only beyond it does the clock restart.
TEST(pacing, ReanchorsOnlyBeyondTheLimit) {
  pacer p;
  p.shown(0);
  const int64_t late = p.due(1) + late_frames * s / 60;
  p.shown(late);
  EXPECT_EQ(p.anchor, 0);
  EXPECT_EQ(p.hold(late), late) << "behind: no hold";
  p.shown(p.due(2) + late_frames * s / 60 + 1);
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(p.hold(p.anchor), p.anchor + s / 60 - p.slack());
}

TEST(pacing, SlackIsAQuarterFrameUpToFourMilliseconds) {
  for (const auto& [rate, slack] : {std::pair{60, 4 * ms}, {1, 4 * ms}, {1000, 250'000}}) {
    pacer p;
    p.rate = rate;
    EXPECT_EQ(p.slack(), slack) << rate;
  }
}

TEST(pacing, FpsSetting) {
  struct row {
    const char* value;
    int32_t rate;
    bool refused;
  };
  const row rows[] = {{nullptr, 60, false}, {"", 60, false},       {"60", 60, false},
                      {"1", 1, false},      {"1000", 1000, false}, {"0", 0, false},
                      {"0060", 60, false},  {"1001", 60, true},    {"-1", 60, true},
                      {"2.5", 60, true},    {"abc", 60, true},     {"60fps", 60, true},
                      {" 60", 60, true},    {"+60", 60, true},     {"99999999999999", 60, true}};
  for (const row& r : rows) {
    bool refused = !r.refused;
    EXPECT_EQ(fps_from(r.value, refused), r.rate) << (r.value ? r.value : "(unset)");
    EXPECT_EQ(refused, r.refused) << (r.value ? r.value : "(unset)");
  }
}

}  // namespace
