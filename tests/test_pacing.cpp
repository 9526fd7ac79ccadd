// test_pacing.cpp — the frame deadlines on a simulated clock and display, and PALUNE_FPS.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "show/pacing.h"

namespace {

constexpr int64_t ms = 1'000'000, s = 1000 * ms;

// A display and the work around each flip, all in nanoseconds.
struct display {
  const char* name;
  int64_t refresh;      // time between vertical refreshes when flips wait for them; 0: they don't
  int64_t wake = 0;     // how late a sleep comes back
  int64_t draw = 0;     // time to draw a frame
  int64_t present = 0;  // time a flip takes on top of its wait for the refresh
};

constexpr int64_t not_shown = -1;

// Plays `frames` frames the way the driver does (draw; pass it when late, else hold, flip and
// shown) and returns when each was shown, or not_shown. `stall` adds time before the given
// frame's flip, as a stopped process would.
std::vector<int64_t> play(const display& d, int32_t rate, int frames,
                          std::optional<std::pair<int, int64_t>> stall = {}) {
  pacer p;
  p.rate = rate;
  std::vector<int64_t> shown;
  int64_t now = 123 * s;  // any start
  for (int n = 0; n < frames; n++) {
    now += d.draw;
    if (p.late(now) && n + 1 < frames) {
      p.passed();
      shown.push_back(not_shown);
      continue;
    }
    const int64_t at = p.hold(now);
    if (at > now) now = at + d.wake;
    if (stall && stall->first == n) now += stall->second;
    if (d.refresh) now = (now / d.refresh + 1) * d.refresh;  // the flip waits for the next refresh
    now += d.present;
    p.shown(now);
    shown.push_back(now);
  }
  return shown;
}

class Displays : public testing::TestWithParam<display> {};

// Frame n is shown no earlier than n / 60 s after frame 0 (less the slack), the picture at time t
// is frame 60 t give or take what the display itself holds back, and the programme lasts a minute
// within a refresh, whatever the display does: frames it cannot show are drawn and passed over.
TEST_P(Displays, ShowSixtyFramesASecond) {
  const display d = GetParam();
  const std::vector<int64_t> t = play(d, 60, 3601);
  constexpr int64_t slack = 4 * ms;
  const int64_t behind = d.refresh + d.wake + d.draw + d.present + s / 60;  // at most
  int shown = 0;
  for (int n = 1; n < 3601; n++) {
    if (t[n] == not_shown) continue;
    shown++;
    ASSERT_GE(t[n] - t[0], n * s / 60 - slack) << "frame " << n << " came early";
    ASSERT_LE(t[n] - t[0], n * s / 60 + behind) << "frame " << n << " came late";
  }
  EXPECT_NE(t[3600], not_shown) << "the last frame is shown";
  EXPECT_NEAR(static_cast<double>(t[3600] - t[0]), 60.0 * s, behind);
  if (d.refresh > s / 60 && d.present == 0) {
    EXPECT_NEAR(shown, 60.0 * s / d.refresh, 60) << "every refresh shows a frame";
  }
}

INSTANTIATE_TEST_SUITE_P(pacing, Displays,
                         testing::Values(display{"Unsynchronised", 0},
                                         display{"SlowSleeper", 0, 3 * ms, 2 * ms},
                                         display{"Refresh144Hz", s / 144, 500'000},
                                         display{"Refresh240Hz", s / 240, 500'000},
                                         display{"Refresh75Hz", s / 75, 500'000},
                                         display{"Refresh60Hz", s / 60, 1 * ms, 1 * ms},
                                         display{"Refresh50Hz", s / 50, 1 * ms, 1 * ms},
                                         display{"Refresh30Hz", s / 30, 1 * ms, 1 * ms},
                                         display{"SlowPresent", 0, 0, 2 * ms, 48 * ms},
                                         display{"SlowPresentAt60Hz", s / 60, 0, 2 * ms, 45 * ms}),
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

// Unpaced, nothing is held back or passed over: the display alone sets the rate.
TEST(pacing, RateZeroHoldsNothing) {
  const std::vector<int64_t> t = play(display{"", 0, 0, 1 * ms, 30 * ms}, 0, 100);
  EXPECT_EQ(t.back() - t.front(), 99 * 31 * ms);
}

// Deadlines are absolute: after a frame a little late, the frames already due are passed over,
// and the next one shown is back on time.
TEST(pacing, ALateFrameIsMadeUp) {
  const std::vector<int64_t> on_time = play(display{"", 0}, 60, 200);
  const std::vector<int64_t> t = play(display{"", 0}, 60, 200, {{50, 40 * ms}});
  EXPECT_GT(t[50] - t[49], 40 * ms);
  EXPECT_EQ(t[51], not_shown) << "due before frame 50 was up: passed over";
  ASSERT_NE(t[52], not_shown) << "the next one due is shown";
  EXPECT_LT(t[52] - t[50], 1 * ms) << "the next one due goes at once";
  for (int n = 53; n < 200; n++) ASSERT_EQ(t[n] - t[0], on_time[n] - on_time[0]) << n;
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

// Just inside the limit the frames still catch up, passed over; only beyond it does the clock
// restart, and a stall's frame is shown, not passed.
TEST(pacing, ReanchorsOnlyBeyondTheLimit) {
  pacer p;
  p.shown(0);
  const int64_t late = p.due(1) + stall_frames * s / 60;
  p.shown(late);
  EXPECT_EQ(p.anchor, 0);
  EXPECT_EQ(p.hold(late), late) << "behind: no hold";
  EXPECT_TRUE(p.late(late)) << "within the limit: passed over";
  EXPECT_FALSE(p.late(p.due(2) + stall_frames * s / 60 + 1)) << "a stall: shown";
  p.shown(p.due(2) + stall_frames * s / 60 + 1);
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
