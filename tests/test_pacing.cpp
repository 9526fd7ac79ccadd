// test_pacing.cpp — the pacer's deadlines, its limit for a stall, its slack, and PALUNE_FPS. How
// the show loop keeps time with them on every kind of display is test_show.cpp's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "show/pacing.h"

namespace {

constexpr int64_t ms = 1'000'000, s = 1000 * ms;

// Just inside the limit the frames still catch up, passed over; only beyond it does the clock
// restart, and a stall's frame is shown, not passed.
TEST(pacing, ReanchorsOnlyBeyondTheLimit) {
  pacer p;
  p.shown(0);
  const int64_t late = p.due(1) + stall_ns;
  p.shown(late);
  EXPECT_EQ(p.anchor, 0);
  EXPECT_EQ(p.hold(late), late) << "behind: no hold";
  EXPECT_TRUE(p.late(late)) << "within the limit: passed over";
  EXPECT_FALSE(p.late(p.due(2) + stall_ns + 1)) << "a stall: shown";
  p.shown(p.due(2) + stall_ns + 1);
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
