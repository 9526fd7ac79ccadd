// test_show.cpp — the show loop every driver runs, on a simulated clock and display: the frames
// it shows and when, what it passes over, the stall, the rounds, the end.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "frame_hash.h"
#include "render/globals.h"
#include "show/pacing.h"
#include "show/show.h"
#include "show/timeline.h"

namespace {

constexpr int64_t ms = 1'000'000, s = 1000 * ms;
constexpr int64_t length = last_frame * s / 60;  // the show's, from frame 0 to the last

// The display the port's functions stand for, all in simulated nanoseconds.
struct display {
  const char* name = "";
  int64_t refresh = 0;  // a present waits for the next multiple of this; 0: it does not
  int64_t wake = 0;     // how late a wait comes back
  int64_t draw = 0;     // what drawing the frames between begin() and end() takes
  int64_t present = 0;  // what a present takes besides
  int64_t stall = 0;    // time lost just before presenting frame `stall_at`, once
  uint32_t stall_at = 0;
  size_t stop_after = SIZE_MAX;  // the show is ended once this many frames were presented
  int64_t stop_at = INT64_MAX;   // or once this long has passed since the first
  std::set<uint32_t> look;       // frames whose picture is kept, by checksum

  int64_t t = 123 * s;  // now
  bool open = false;    // between begin() and end()
  int begins = 0;
  std::vector<std::pair<int64_t, uint32_t>> shown;  // when each present returned, and the frame
  std::vector<std::pair<uint32_t, uint64_t>> seen;  // the checksums of the frames looked at
};
display d;
std::vector<uint32_t> screen(w* h);

const port sim = {
    [] {
      return d.shown.size() >= d.stop_after ||
             (!d.shown.empty() && d.t - d.shown[0].first >= d.stop_at);
    },
    [](int64_t until) {
      if (until > d.t) d.t = until + d.wake;
      return true;
    },
    [] {
      EXPECT_FALSE(d.open) << "begin() twice";
      d.open = true, d.begins++;
    },
    [](bool) {
      EXPECT_TRUE(d.open) << "end() without begin()";
      d.open = false, d.t += d.draw;
    },
    [](uint32_t frame) {
      EXPECT_FALSE(d.open) << "present() before end()";
      if (d.stall && frame == d.stall_at) d.t += std::exchange(d.stall, 0);
      if (d.refresh) d.t = (d.t / d.refresh + 1) * d.refresh;
      d.t += d.present;
      d.shown.push_back({d.t, frame});
      if (d.look.contains(frame)) d.seen.push_back({frame, frame_hash(v, w * h * 4)});
      return true;
    },
    [] { return d.t; },
};

// Plays the show on the display `with` at `rate` and returns what it did.
display play(display with, int32_t rate = 60, bool rounds = false) {
  d = with;
  v = screen.data();
  std::fill(screen.begin(), screen.end(), 0u);
  show(sim, rate, rounds);
  EXPECT_FALSE(d.open) << "a begin() left without its end()";
  return d;
}

// Frame n at n / 60 s after frame 0 at the earliest (a quarter frame's slack), at the latest
// `behind` later; the last frame shown, perhaps a present later still (the one before it may have
// taken the present it would have had), and the show a minute long.
void keeps_time(const display& r, int64_t behind, int64_t one_present = 0) {
  ASSERT_FALSE(r.shown.empty());
  const int64_t t0 = r.shown[0].first;
  EXPECT_EQ(r.shown[0].second, 0u);
  for (size_t k = 1; k < r.shown.size(); k++) {
    const auto [t, n] = r.shown[k];
    const int64_t latest = n * s / 60 + behind + (n == last_frame ? one_present : 0);
    ASSERT_GT(n, r.shown[k - 1].second) << "frames in order";
    ASSERT_GE(t - t0, n * s / 60 - 4 * ms) << "frame " << n << " came early";
    ASSERT_LE(t - t0, latest) << "frame " << n << " came late";
  }
  EXPECT_EQ(r.shown.back().second, last_frame) << "the last frame is shown";
  EXPECT_GE(r.shown.back().first - t0, length - 4 * ms) << "the show's length";
}

// A display that keeps up is shown every frame, each at its time; the pictures are the
// programme's, from its start-up on.
TEST(Show, EveryFrameAtItsTimeOnADisplayThatKeepsUp) {
  display at60;
  at60.refresh = s / 60, at60.draw = 1 * ms, at60.look = {0, 420, 1800, 3000, last_frame};
  const display r = play(at60);
  EXPECT_EQ(r.shown.size(), last_frame + 1u) << "every frame shown";
  keeps_time(r, s / 60 + 1 * ms);
  const std::vector<uint64_t> lock = recorded_hashes();
  ASSERT_EQ(lock.size(), last_frame + 1u);
  ASSERT_EQ(r.seen.size(), at60.look.size());
  for (const auto& [frame, sum] : r.seen) EXPECT_EQ(hex(sum), hex(lock[frame])) << frame;
}

void PrintTo(const display& p, std::ostream* os) {
  *os << p.name;
}

class Displays : public testing::TestWithParam<display> {};

// Whatever the display does, frame n is shown no earlier than n / 60 s after frame 0 (less the
// slack), the picture at time t is frame 60 t give or take what the display itself holds back,
// the last frame is shown and the show keeps its minute: frames a display behind the rate has
// no time for are drawn and passed over, and every refresh of a slow one shows a frame.
TEST_P(Displays, ShowSixtyFramesASecond) {
  const display p = GetParam();
  const display r = play(p);
  keeps_time(r, p.refresh + p.wake + p.draw + p.present + s / 60, p.refresh + p.present);
  if (p.refresh > s / 60 && p.present == 0) {
    EXPECT_NEAR(double(r.shown.size()), double(length / p.refresh), 60) << "a frame every refresh";
  }
}

display on(const char* name, int64_t refresh, int64_t wake = 0, int64_t draw = 0,
           int64_t present = 0) {
  display p;
  p.name = name, p.refresh = refresh, p.wake = wake, p.draw = draw, p.present = present;
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Show, Displays,
    testing::Values(on("Unsynchronised", 0), on("SlowSleeper", 0, 3 * ms, 2 * ms),
                    on("Refresh144Hz", s / 144, 500'000), on("Refresh240Hz", s / 240, 500'000),
                    on("Refresh75Hz", s / 75, 500'000), on("Refresh60Hz", s / 60, 1 * ms, 1 * ms),
                    on("Refresh50Hz", s / 50, 1 * ms, 1 * ms),
                    on("Refresh30Hz", s / 30, 1 * ms, 1 * ms),
                    on("SlowPresent", 0, 0, 2 * ms, 48 * ms),
                    on("SlowPresentAt60Hz", s / 60, 0, 2 * ms, 45 * ms)),
    [](const auto& p) { return std::string(p.param.name); });

// Where the refresh paces the presents at the rate itself, the timer must never make a frame
// wait a refresh more: every frame goes out at the very next one.
TEST(Show, RefreshAtTheRateIsNeverMissed) {
  for (const int64_t wake : {0 * ms, 1 * ms, 3 * ms}) {
    display at60 = on("", s / 60, wake, 200'000);
    at60.stop_after = 600;
    const display r = play(at60);
    for (size_t n = 1; n < r.shown.size(); n++)
      ASSERT_EQ(r.shown[n].first - r.shown[n - 1].first, s / 60)
          << "frame " << n << ", waits " << wake << " ns late";
  }
}

// Deadlines are absolute: after a frame a little late, the frames already due are passed over,
// and the next one shown is back on time.
TEST(Show, ALateFrameIsMadeUp) {
  display on_time;
  on_time.stop_after = 200;
  display late = on_time;
  late.stall = 40 * ms, late.stall_at = 50;
  const display a = play(on_time), b = play(late);
  ASSERT_EQ(b.shown[50].second, 50u);
  EXPECT_GT(b.shown[50].first - b.shown[49].first, 40 * ms);
  EXPECT_EQ(b.shown[51].second, 52u) << "51, due before frame 50 was up, is passed over";
  EXPECT_LT(b.shown[51].first - b.shown[50].first, 1 * ms) << "and 52 goes at once";
  for (size_t k = 52; k + 1 < a.shown.size(); k++) {
    ASSERT_EQ(b.shown[k].second, k + 1) << k;
    ASSERT_EQ(b.shown[k].first - b.shown[0].first, a.shown[k + 1].first - a.shown[0].first) << k;
  }
}

// After a stall (the process stopped, a window dragged) the show goes on at the rate from where
// it is, rather than racing through the frames it missed.
TEST(Show, AStallIsFollowedByTheRateNotARush) {
  display stalled;
  stalled.stall = 2 * s, stalled.stall_at = 100, stalled.stop_after = 300;
  const display r = play(stalled);
  ASSERT_EQ(r.shown.size(), 300u);
  EXPECT_EQ(r.shown[100].second, 100u);
  EXPECT_GE(r.shown[100].first - r.shown[99].first, 2 * s);
  for (size_t k = 101; k < r.shown.size(); k++) {
    EXPECT_EQ(r.shown[k].second, k) << "no frame passed over after the stall";
    EXPECT_GE(r.shown[k].first - r.shown[100].first, int64_t(k - 100) * s / 60 - 4 * ms);
  }
}

// Every rate keeps its time behind flips that wait for a 30, 50, 60 or 144 Hz refresh, however
// many frames a refresh the rate asks for: frame n is on screen by n / rate plus what the
// display holds back, never before.
TEST(Show, EveryRateKeepsItsTimeBehindEveryRefresh) {
  for (const int32_t rate : {1, 24, 60, 144, 500, max_fps})
    for (const int64_t hz : {30, 50, 60, 144}) {
      display flips = on("", s / hz, 500'000);
      flips.stop_at = 3 * s;
      const display r = play(flips, rate);
      const int64_t t0 = r.shown[0].first, behind = 2 * s / hz + s / rate + 1 * ms;
      for (const auto& [t, n] : r.shown) {
        ASSERT_GE(t - t0, n * s / rate - std::min(4 * ms, s / rate / 4)) << rate << " at " << hz;
        ASSERT_LE(t - t0, n * s / rate + behind) << rate << " a second at " << hz << " Hz";
      }
      EXPECT_GE(r.shown.back().second, (3 * s - behind) * rate / s - 1) << rate << " at " << hz;
    }
}

// Unpaced, every frame goes to the display as soon as it is drawn.
TEST(Show, RateZeroShowsEveryFrameAtOnce) {
  display fast;
  fast.present = 1 * ms;
  const display r = play(fast, 0);
  ASSERT_EQ(r.shown.size(), last_frame + 1u);
  EXPECT_EQ(r.shown.back().first - r.shown.front().first, int64_t(last_frame) * 1 * ms);
}

// Round after round, each from frame 0, a fresh start-up and a black screen: the second round's
// pictures are the programme's again, the lights' fade-in (the angle begun afresh) and the
// rotozoom's (the logo made afresh) among them.
TEST(Show, RoundsPlayTheSameFramesAgain) {
  display twice;
  twice.look = {200, 1600};
  twice.stop_after = last_frame + 1 + 1601;
  const display r = play(twice, 0, true);
  ASSERT_EQ(r.shown.size(), twice.stop_after);
  EXPECT_EQ(r.shown[last_frame].second, last_frame);
  EXPECT_EQ(r.shown[last_frame + 1].second, 0u) << "the next round begins at frame 0";
  const std::vector<uint64_t> lock = recorded_hashes();
  ASSERT_EQ(r.seen.size(), 4u);
  for (const auto& [frame, sum] : r.seen) EXPECT_EQ(hex(sum), hex(lock[frame])) << frame;
}

// Once a show is ended, nothing more is drawn or shown; without rounds it ends after the last
// frame, having looked at the events once more, as before every frame.
TEST(Show, EndsWhenEndedAndAfterTheLastFrame) {
  display ten;
  ten.stop_after = 10;
  const display r = play(ten, 0);
  EXPECT_EQ(r.shown.size(), 10u);
  EXPECT_EQ(r.begins, 10);
  const display all = play(display{}, 0);
  EXPECT_EQ(all.shown.size(), last_frame + 1u);
  EXPECT_EQ(all.begins, int(last_frame) + 2) << "the frames, and the look after the last";
}

}  // namespace
