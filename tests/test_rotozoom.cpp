// test_rotozoom.cpp — the rotozoom's map, its wrap-around and its blend with the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/globals.h"
#include "scenes/scenes.h"

namespace {

// With zsin 0 the cross steps dtx and dsy vanish: 400 pixels cover 512 in s, 1.28 each, and 300
// rows carry t from -192 to 320.
TEST(Rotozoom, MapAtAngle0) {
  an = 0;
  const roto_map m = rotozoom_map();
  EXPECT_EQ(m.zoom, 256.0f);
  EXPECT_EQ(m.zsin, 0.0f);
  EXPECT_EQ(m.zcos, 256.0f);
  EXPECT_EQ(m.s0, 192.0f);
  EXPECT_EQ(m.t0, -192.0f);
  EXPECT_EQ(m.s1, 192.0f);
  EXPECT_EQ(m.t1, 320.0f);
  EXPECT_EQ(m.dsx, 1.28f);
  EXPECT_EQ(m.dtx, 0.0f);
  EXPECT_EQ(m.dsy, 0.0f);
  EXPECT_EQ(m.dty, static_cast<float>(512.0 / 300));
  EXPECT_EQ(roto_texel(m.s0, m.t0), 4u * 400 + 192);  // -192 + 196 = 4
}

TEST(Rotozoom, TruncatesTowardZeroThenWrapsUnsigned) {
  struct row {
    float s, t;
    uint32_t col, row;
  };
  // The fraction goes first, so -0.5 and 0.99 both give 0. A negative then wraps modulo 2^32
  // before the remainder is taken, which adds 96 to a column (2^32 mod 400) and 196 to a row (2^32
  // mod 300): -1.5 becomes -1, column 95, row 195.
  for (const row r : {row{-1.5f, -1.5f, 95, 195}, row{-0.5f, -0.5f, 0, 0}, row{0.99f, 0.99f, 0, 0},
                      row{399.9f, 299.9f, 399, 299}, row{400, 300, 0, 0}, row{-96, -196, 0, 0},
                      row{-999.5f, -999.5f, 297, 97}, row{999.5f, 999.5f, 199, 99}})
    EXPECT_EQ(roto_texel(r.s, r.t), r.row * 400 + r.col) << r.s << ", " << r.t;
}

TEST(Rotozoom, StepsShearTheRowsAtAQuarterTurn) {
  struct row {
    float an, dsx, dtx, dsy, dty;
  };
  for (const row r :
       {row{90, 0.001f, -1.281f, 1.707f, 0.001f}, row{270, -0.003f, -1.282f, -1.709f, -0.004f}}) {
    an = r.an;
    const roto_map m = rotozoom_map();
    EXPECT_NEAR(m.dsx, r.dsx, 0.001) << "an " << r.an;
    EXPECT_NEAR(m.dtx, r.dtx, 0.001) << "an " << r.an;
    EXPECT_NEAR(m.dsy, r.dsy, 0.001) << "an " << r.an;
    EXPECT_NEAR(m.dty, r.dty, 0.001) << "an " << r.an;
  }
  // Between 90 and 270 dsy changes sign but dtx does not, as it would in a plain rotation; the
  // sweep checks this at every whole degree.
  for (int a = 0; a <= 360; a++) {
    an = static_cast<float>(a);
    EXPECT_LE(rotozoom_map().dtx, 0.0f) << "an " << a;
  }
  an = 0;
}

// Each test gets a new, zeroed screen for v to point at; lg and an are globals, so they are
// cleared afterwards.
class Blend : public ::testing::Test {
protected:
  std::vector<uint32_t> screen = std::vector<uint32_t>(w * h);
  void SetUp() override { v = screen.data(); }
  void TearDown() override {
    std::fill(std::begin(lg), std::end(lg), 0u);
    an = 0;
  }
};

TEST_F(Blend, FirstFrameOnBlackShowsTexelsHalved) {
  // Each texel spells its own column and row in its high bits, which survive the halving.
  for (uint32_t r = 0; r < 300; r++)
    for (uint32_t c = 0; c < 400; c++)
      lg[r * 400 + c] =
          (c & 0x7F) << 17 | (r & 0x7F) << 9 | ((c >> 7) | (r >> 7) << 2) << 1 | 0x010101;
  auto sampled = [&](int32_t x, int32_t y) {
    const uint32_t p = screen[y * w + x];
    // After the halving, red holds the column's low seven bits and blue's lowest two bits its top
    // two: column 302 is 46 in red and 2 in blue.
    const uint32_t c = (p >> 16 & 0x7F) | (p & 3) << 7, r = (p >> 8 & 0x7F) | (p >> 2 & 1) << 7;
    EXPECT_EQ(p & 0x808080, 0u) << "pixel (" << x << ", " << y << ") not halved";
    return std::array{c, r};
  };
  an = 0;
  rotozoom();
  EXPECT_EQ(sampled(0, 0), (std::array{192u, 4u}));
  EXPECT_EQ(sampled(399, 0), (std::array{302u, 4u}));    // s near 702.7
  EXPECT_EQ(sampled(0, 111), (std::array{192u, 194u}));  // t near -2.56
  EXPECT_EQ(sampled(0, 112), (std::array{192u, 0u}));    // t near -0.85: the seam
  EXPECT_EQ(sampled(0, 113), (std::array{192u, 0u}));    // t near 0.85
  EXPECT_EQ(sampled(0, 114), (std::array{192u, 2u}));
  EXPECT_EQ(sampled(0, 299), (std::array{192u, 18u}));  // t near 318.3
}

// Both sides are halved before they are added, 127 + 127 = 254, so no channel carries into its
// neighbour. With all texels equal, the angle does not matter.
TEST_F(Blend, NoChannelExceeds254) {
  std::fill(std::begin(lg), std::end(lg), 0x00FFFFFFu);
  std::fill(screen.begin(), screen.end(), 0x00FFFFFFu);
  an = 123;
  rotozoom();
  EXPECT_TRUE(
      std::all_of(screen.begin(), screen.end(), [](uint32_t p) { return p == 0x00FEFEFE; }));
}

}  // namespace
