// test_logo.cpp — the logo texture: its strokes of noise, their corners, and the blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "render/globals.h"
#include "render/logo.h"
#include "render/noise.h"

namespace {

struct rect {
  int32_t left, top, right, bottom;
};
const rect strokes[] = {{30, 50, 80, 200},   {30, 50, 130, 80},    {30, 100, 130, 130},
                        {150, 50, 200, 200}, {150, 170, 240, 200}, {260, 50, 310, 200},
                        {330, 50, 365, 110}, {260, 50, 365, 80}};

uint32_t texel(int32_t x, int32_t y) {
  return lg[y * w + x];
}

// Declared first: in a process of its own, or first of the whole binary, lg is untouched.
TEST(Logo, BlackBeforeTheBuild) {
  EXPECT_TRUE(std::all_of(std::begin(lg), std::end(lg), [](uint32_t p) { return p == 0; }));
}

// The sequence of an unseeded glibc rand(), which the logo has always been drawn from.
TEST(Noise, StartsAsAnUnseededGlibcRand) {
  noise n = noise_start();
  for (const int32_t want : {1804289383, 846930886, 1681692777, 1714636915, 1957747793})
    EXPECT_EQ(noise_next(n), want);
}

// Far past the seeding, over many turns of the 31-word feedback: where the C library is glibc,
// its own rand() is the reference. srand(1) is the state of a rand() never seeded.
TEST(Noise, RunsAsTheCLibrarysRandWhereThatIsGlibc) {
#ifndef __GLIBC__
  GTEST_SKIP() << "the C library is not glibc";
#endif
  noise n = noise_start();
  std::srand(1);
  for (int32_t k = 0; k < 3000000; k++) {
    const int32_t want = std::rand();
    ASSERT_EQ(noise_next(n), want) << "value " << k;
  }
}

class Build : public ::testing::Test {
protected:
  void SetUp() override { std::fill(std::begin(lg), std::end(lg), 0u); }
};

TEST_F(Build, FillsDrawNoiseStrokeByStrokeRowByRowRedFirst) {
  logo_fill();
  // The same picture built here from a fresh generator.
  noise n = noise_start();
  std::vector<uint32_t> want(w * h);
  int draws = 0;
  for (const rect& s : strokes) {
    for (int32_t y = s.top; y < s.bottom; y++)
      for (int32_t x = s.left; x < s.right; x++) {
        uint32_t c[3];
        for (uint32_t& k : c) k = static_cast<uint32_t>(noise_next(n) % 255), draws++;
        want[y * w + x] = c[0] << 16 | c[1] << 8 | c[2];
      }
    for (auto [x, y] : {std::array{s.right - 1, s.bottom - 1}, std::array{s.left, s.bottom - 1},
                        std::array{s.right - 1, s.top}, std::array{s.left, s.top}})
      want[y * w + x] = 0;
  }
  EXPECT_EQ(draws, 109350);
  for (int32_t k = 0; k < w * h; k++)
    ASSERT_EQ(lg[k], want[k]) << "texel (" << k % w << ", " << k / w << ")";

  int covered = 0;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const bool in = std::any_of(std::begin(strokes), std::end(strokes), [&](const rect& s) {
        return x >= s.left && x < s.right && y >= s.top && y < s.bottom;
      });
      covered += in;
      const uint32_t p = texel(x, y);
      if (!in) {
        ASSERT_EQ(p, 0u) << "(" << x << ", " << y << ") outside the strokes";
      }
      ASSERT_TRUE((p >> 24) == 0 && (p >> 16 & 0xFF) != 255 && (p >> 8 & 0xFF) != 255 &&
                  (p & 0xFF) != 255)
          << std::hex << p;
    }
  EXPECT_EQ(covered, 29400);
  const int32_t black[][2] = {{30, 50},   {129, 50},  {150, 50},  {199, 50},  {260, 50},
                              {364, 50},  {30, 79},   {129, 79},  {260, 79},  {364, 79},
                              {30, 100},  {129, 100}, {330, 109}, {364, 109}, {30, 129},
                              {129, 129}, {150, 170}, {239, 170}, {30, 199},  {79, 199},
                              {150, 199}, {239, 199}, {260, 199}, {309, 199}};
  for (auto [x, y] : black) EXPECT_EQ(texel(x, y), 0u) << "corner (" << x << ", " << y << ")";
  for (auto [x, y] : {std::array{79, 50}, {199, 199}, {309, 50}, {330, 50}})
    EXPECT_NE(texel(x, y), 0u) << "refilled corner (" << x << ", " << y << ")";
}

TEST_F(Build, BlurMovesColourAtMostThreeRowsUpAndColumnsLeft) {
  logo_build();
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const uint32_t p = texel(x, y);
      if (y <= 46 || y >= 200 || x <= 26) {
        ASSERT_EQ(p, 0u) << "(" << x << ", " << y << ")";
      }
      ASSERT_TRUE((p >> 24) == 0 && (p >> 16 & 0xFF) < 255 && (p >> 8 & 0xFF) < 255 &&
                  (p & 0xFF) < 255)
          << std::hex << p;
    }
  EXPECT_NE(texel(30, 47), 0u);  // reached exactly three rows up
}

// A second build on a black lg starts the noise afresh and draws the same logo; a fill after
// the build draws on from exactly where the eight strokes stopped: the middle pixel of a 3 x 3
// fill, its fifth, takes values 109,350 + 12 to 14.
TEST_F(Build, EveryBuildDrawsTheSameNoiseAndFillsDrawOnAfterIt) {
  logo_build();
  const std::vector<uint32_t> first(std::begin(lg), std::end(lg));
  std::fill(std::begin(lg), std::end(lg), 0u);
  logo_build();
  EXPECT_TRUE(std::equal(first.begin(), first.end(), std::begin(lg)));
  re(0, 0, 3, 3);
  noise n = noise_start();
  for (int32_t k = 0; k < 109350 + 12; k++) noise_next(n);
  uint32_t c[3];
  for (uint32_t& k : c) k = static_cast<uint32_t>(noise_next(n) % 255);
  EXPECT_EQ(texel(1, 1), c[0] << 16 | c[1] << 8 | c[2]);
}

}  // namespace
