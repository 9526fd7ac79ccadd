// test_lights.cpp — the lights scene: light paths, the colours they leave, and what is drawn.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render/globals.h"
#include "render/grid.h"
#include "scenes/scenes.h"
#include "show/timeline.h"

namespace {

class Lights : public ::testing::Test {
protected:
  std::vector<uint32_t> screen = std::vector<uint32_t>(w * h);
  void SetUp() override {
    v = screen.data();
    grid_setup();
  }
  void TearDown() override { an = 0; }
  uint32_t px(int32_t x, int32_t y) const { return screen[y * w + x]; }
  // The grid as the scene leaves it just before it shades and clears.
  static void light_grid() {
    for (const light& l : lights_at()) gf(l.cx, l.cy, l.radius, l.cr, l.cg, l.cb);
  }
  static void expect_colour(int32_t c, int32_t r, int32_t red, int32_t green, int32_t blue) {
    const vertex& p = g[r * grid_cols + c];
    EXPECT_EQ((std::array{p.red, p.green, p.blue}), (std::array{red, green, blue}))
        << "vertex (" << c << ", " << r << ")";
  }
};

TEST_F(Lights, PathsAtFourAngles) {
  struct row {
    float an;
    int32_t x[3], y[3];
  };
  const row rows[] = {
      {1, {202, 279, 319}, {249, 156, 160}},
      {270, {50, 200, 80}, {149, 150, 23}},
      {0, {200, 280, 320}, {250, 150, 150}},
  };
  for (const row& r : rows) {
    an = r.an;
    const auto ls = lights_at();
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(ls[k].cx, r.x[k]) << "an " << r.an << " light " << k + 1;
      EXPECT_EQ(ls[k].cy, r.y[k]) << "an " << r.an << " light " << k + 1;
    }
  }
  an = 1;  // radii rounded to float
  EXPECT_EQ(lights_at()[0].radius, 122.44173f);
  EXPECT_EQ(lights_at()[1].radius, 171.74409f);
  EXPECT_EQ(lights_at()[2].radius, 122.79054f);
  an = 0;
  EXPECT_EQ(lights_at()[0].radius, 120.0f);
  EXPECT_EQ(lights_at()[1].radius, 170.0f);
  EXPECT_EQ(lights_at()[2].radius, 120.0f);
  an = 180;
  EXPECT_EQ(lights_at()[0].cx, 200);
  EXPECT_EQ(lights_at()[0].cy, 50);
  EXPECT_EQ(lights_at()[2].cy, -29);  // -29.997 truncated toward zero
}

TEST_F(Lights, ColoursAtAngle270) {
  an = 270;
  light_grid();
  expect_colour(0, 0, 12, 58, 30);  // all from light 3
  grid_clear();
  lights();
  EXPECT_EQ(px(0, 0), 0x000C3A1Eu);
}

TEST_F(Lights, ColoursAtAngle0AndTheFadeOfFrame360) {
  an = 0;
  light_grid();
  expect_colour(25, 31, 85, 152, 255);  // blue capped
  expect_colour(49, 18, 76, 81, 79);
  grid_clear();
  lights();
  EXPECT_EQ(px(200, 248), 0x005598FFu);
  EXPECT_EQ(px(399, 144), 0x00090A09u);  // an eighth of (49, 18): (50, 18) is never lit
  an = angle_of(359);
  draw_frame(360);  // the same scene at frame 360's angle, 0, then the fade at level 240
  EXPECT_EQ(px(200, 248), 0x005598F0u);
}

TEST_F(Lights, SceneLeavesTheGridBlackAndRepeatsEvery361Frames) {
  an = angle_of(361);  // frame 0's angle again: the cycle is 361 frames long
  lights();
  const std::vector<uint32_t> later = screen;
  for (const vertex& p : g) ASSERT_TRUE(p.red == 0 && p.green == 0 && p.blue == 0);
  std::fill(screen.begin(), screen.end(), 0x00123456u);  // no trace of the screen either
  an = 1;
  lights();
  for (int32_t y = 0; y < 296; y++)
    for (int32_t x = 0; x < w; x++) ASSERT_EQ(px(x, y), later[y * w + x]) << x << "," << y;
  EXPECT_EQ(px(0, 296), 0x00123456u);
}

}  // namespace
