// test_grid.cpp — grid set-up, point lights and the cell shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/globals.h"
#include "render/grid.h"

namespace {

// Follows light from the vertex grid g to the screen: grid_setup places the vertices, gf adds a
// coloured light to those within its radius, and gm blends one cell's corners into pixels, as rg
// does across the grid. Both g and v are global, so the fixture sets them up again before each
// test. Vertices are stored row by row, and tests read them by column and row, either directly or
// through colour().
const vertex& at(int32_t c, int32_t r) {
  return g[r * grid_cols + c];
}

// Channels stay signed and wide so that values outside 0 to 255, such as 300 and -5, can be
// compared unchanged.
struct rgb {
  int32_t r, g, b;
};
bool operator==(rgb a, rgb b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}
std::ostream& operator<<(std::ostream& o, rgb c) {
  return o << c.r << "," << c.g << "," << c.b;
}
rgb colour(int32_t c, int32_t r) {
  return {at(c, r).red, at(c, r).green, at(c, r).blue};
}

// Counts vertices whose colour is not black.
int lit() {
  return static_cast<int>(std::count_if(
      std::begin(g), std::end(g), [](const vertex& p) { return p.red || p.green || p.blue; }));
}

class Grid : public ::testing::Test {
protected:
  // The filler is neither black nor a plain colour, so a pixel left unwritten can be told from one
  // shaded black.
  std::vector<uint32_t> screen = std::vector<uint32_t>(w * h, 0xDEADBEEF);
  void SetUp() override {
    v = screen.data();
    grid_setup();
  }
  uint32_t px(int32_t x, int32_t y) const { return screen[y * w + x]; }
};

TEST_F(Grid, SetUpPlacesVerticesEightPixelsApartAndBlack) {
  EXPECT_EQ(at(0, 0).x, 0);
  EXPECT_EQ(at(0, 0).y, 0);
  EXPECT_EQ(at(50, 37).x, 400);
  EXPECT_EQ(at(50, 37).y, 296);
  EXPECT_EQ(at(17, 3).x, 136);
  EXPECT_EQ(at(17, 3).y, 24);
  EXPECT_EQ(lit(), 0);
}

TEST_F(Grid, ShadingABlackGridBlackensRowsAboveTheBottomFour) {
  rg();
  // The 37 rows of cells, 8 pixels each, end at 296; the last four screen rows keep the filler.
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      ASSERT_EQ(px(x, y), y < 296 ? 0u : 0xDEADBEEFu) << "pixel (" << x << ", " << y << ")";
}

TEST_F(Grid, LightOnAVertexAndTheCellsAroundIt) {
  gf(200, 152, 8.0f, 255, 0, 0);
  EXPECT_EQ(colour(25, 19), (rgb{255, 0, 0}));
  EXPECT_EQ(lit(), 1);  // the four neighbours are exactly the radius away
  rg();
  struct row {
    int32_t x, y;
    uint32_t want;
  };
  // Brightness falls linearly to the next vertices: one pixel away gives 255 * 7 / 8 = 223 (0xDF),
  // the cell's middle 255 / 4 = 63 (0x3F), and the far corner pixel 255 / 64 = 3.
  for (const row r :
       {row{200, 152, 0x00FF0000}, row{201, 152, 0x00DF0000}, row{199, 152, 0x00DF0000},
        row{200, 153, 0x00DF0000}, row{204, 156, 0x003F0000}, row{196, 148, 0x003F0000},
        row{207, 159, 0x00030000}, row{208, 152, 0}})
    EXPECT_EQ(px(r.x, r.y), r.want) << "pixel (" << r.x << ", " << r.y << ")";
}

TEST_F(Grid, LightBetweenVerticesTruncatesEachContribution) {
  gf(203, 156, 8.0f, 255, 0, 0);
  // Vertex (25, 19) is 3 across and 4 up from the light, so 5 away: 1 - 5 / 8 = 0.375.
  EXPECT_EQ(colour(25, 19).r, 95);  // 255 * 0.375 = 95.625
  EXPECT_EQ(colour(25, 20).r, 95);
  EXPECT_EQ(colour(26, 19).r, 50);  // distance sqrt(41)
  EXPECT_EQ(colour(26, 20).r, 50);
  EXPECT_EQ(lit(), 4);
}

TEST_F(Grid, LightsAddAndCapAt255) {
  gf(200, 152, 8.0f, 200, 0, 0);
  gf(200, 152, 8.0f, 200, 0, 0);
  EXPECT_EQ(colour(25, 19), (rgb{255, 0, 0}));
}

TEST_F(Grid, LightLeavesVerticesOutOfItsReachAlone) {
  auto set = [](int32_t c, int32_t r, int32_t k) {
    vertex& p = g[r * grid_cols + c];
    p.red = p.green = p.blue = k;
  };
  set(25, 19, 300), set(26, 19, 300), set(10, 3, 999), set(25, 21, -5);
  // A black light adds nothing but still caps what it reaches, so 300 becomes 255 at (25, 19)
  // alone.
  gf(200, 152, 8.0f, 0, 0, 0);  // reaches (25, 19) alone: (26, 19) is 8 away
  EXPECT_EQ(colour(25, 19), (rgb{255, 255, 255}));
  EXPECT_EQ(colour(26, 19), (rgb{300, 300, 300}));
  EXPECT_EQ(colour(10, 3), (rgb{999, 999, 999}));
  EXPECT_EQ(colour(25, 21), (rgb{-5, -5, -5}));
}

TEST_F(Grid, LastRowAndColumnAreNeverLit) {
  gf(400, 296, 100.0f, 255, 255, 255);
  EXPECT_EQ(colour(50, 37), (rgb{0, 0, 0}));
  // 255 * (1 - 11.31 / 100) = 226.15, cut to 226.
  EXPECT_EQ(colour(49, 36), (rgb{226, 226, 226}));  // distance sqrt(128)
  for (int32_t c = 0; c < grid_cols; c++) EXPECT_EQ(colour(c, 37), (rgb{0, 0, 0})) << c;
  for (int32_t r = 0; r < grid_rows; r++) EXPECT_EQ(colour(50, r), (rgb{0, 0, 0})) << r;
}

TEST_F(Grid, FarAwayAndDegenerateLightsChangeNothing) {
  gf(-10000, -10000, 50.0f, 255, 255, 255);  // clamped to 400 and 300: 500 away
  // The radius is just short of the clamped distance of 500, and offsets this large would overflow
  // 32 bits if squared unclamped.
  gf(2000000000, -2000000000, 499.0f, 255, 255, 255);
  gf(200, 152, 0.0f, 255, 255, 255);
  gf(200, 152, -8.0f, 255, 255, 255);
  gf(200, 152, NAN, 255, 255, 255);
  EXPECT_EQ(lit(), 0);
}

TEST_F(Grid, ColourClearKeepsPositions) {
  gf(200, 150, 300.0f, 255, 255, 255);
  // Guards against an empty check: without lit vertices, the clear below would pass by doing
  // nothing.
  ASSERT_GT(lit(), 1000);
  grid_clear();
  EXPECT_EQ(lit(), 0);
  EXPECT_EQ(at(50, 37).x, 400);
  EXPECT_EQ(at(50, 37).y, 296);
}

TEST_F(Grid, CellIsTheFlooredBilinearBlendOfItsCorners) {
  // An asymmetric cell: each channel ramps a different way, so a swapped axis or channel shows.
  auto set = [](int32_t c, int32_t r, rgb k) {
    vertex& p = g[r * grid_cols + c];
    p.red = k.r, p.green = k.g, p.blue = k.b;
  };
  const rgb tl{255, 0, 17}, tr{0, 255, 200}, bl{13, 100, 255}, br{250, 3, 0};
  set(7, 5, tl), set(8, 5, tr), set(7, 6, bl), set(8, 6, br);
  gm(7, 5);
  for (int32_t k = 0; k < 8; k++)
    for (int32_t i = 0; i < 8; i++) {
      auto blend = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
        // The blend scaled by 64 to stay in integers; the shift then floors it. Red at i = 4, k =
        // 0 is 16320 - 8160 = 8160, and 8160 >> 6 = 127.
        const int32_t n = 64 * a + 8 * (b - a) * i + 8 * (c - a) * k + (d - c - b + a) * i * k;
        return static_cast<uint32_t>(n >> 6);
      };
      const uint32_t want = blend(tl.r, tr.r, bl.r, br.r) << 16 |
                            blend(tl.g, tr.g, bl.g, br.g) << 8 | blend(tl.b, tr.b, bl.b, br.b);
      ASSERT_EQ(px(56 + i, 40 + k), want) << "cell pixel (" << i << ", " << k << ")";
    }
  EXPECT_EQ(px(64, 40), 0xDEADBEEFu);  // the neighbouring cells are not touched
  EXPECT_EQ(px(56, 48), 0xDEADBEEFu);
}

}  // namespace
