// test_wave.cpp — the wave's row shifts: their size, their sign and where copies can land.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/globals.h"
#include "scenes/scenes.h"

namespace {

TEST(Wave, ShiftsAtThreeAngles) {
  an = 0;
  for (int32_t j = band_top; j < band_end; j++) EXPECT_EQ(wave_shift(j), 0) << "row " << j;
  an = 180;  // offsets below 0.016, yet every negative one floors to a step left
  int left = 0, still = 0;
  for (int32_t j = band_top; j < band_end; j++) {
    const int32_t s = wave_shift(j);
    left += s == -1, still += s == 0;
  }
  EXPECT_EQ(left, 85);
  EXPECT_EQ(still, 85);
  EXPECT_EQ(wave_shift(band_top), 0);
  an = 90;
  int32_t lo = 0, hi = 0;
  for (int32_t j = band_top; j < band_end; j++)
    lo = std::min(lo, wave_shift(j)), hi = std::max(hi, wave_shift(j));
  EXPECT_EQ(lo, -10);
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(wave_shift(140), 6);
  an = 0;
}

TEST(Wave, CopiesStayInsideTheBandAtEveryAngle) {
  for (int a = 0; a <= 360; a++) {
    an = static_cast<float>(a);
    EXPECT_EQ(wave_shift(band_top), 0) << "an " << a;  // so nothing spills into row 49
    const int32_t last = wave_shift(band_end - 1);
    EXPECT_TRUE(last == 0 || last == -1) << "an " << a;  // nor into row 220
    for (int32_t j = band_top; j < band_end; j++)
      ASSERT_TRUE(wave_shift(j) >= -10 && wave_shift(j) <= 9) << "an " << a << " row " << j;
  }
  an = 0;
}

}  // namespace
