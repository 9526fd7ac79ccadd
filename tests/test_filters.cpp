// test_filters.cpp — the halving average, the fade and the blur on packed pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/filters.h"
#include "render/globals.h"

// Pins the exact integer results of three filters on packed pixels: avg, fd and bl. fd takes no
// buffer and is checked through the global v, so the fixture points v at a fresh buffer before
// each test; bl is handed its buffer and size. Rounding loss is part of what is expected.
TEST(Avg, RoundsEachHalfDownPerChannel) {
  struct row {
    uint32_t a, b, want;
  };
  for (const row r :
       {row{0x00010101, 0x00010101, 0x00000000}, row{0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE},
        row{0x00FF0000, 0x000000FF, 0x007F007F}, row{0x00030303, 0x00010101, 0x00010101}})
    EXPECT_EQ(avg(r.a, r.b), r.want) << std::hex << r.a << " " << r.b;
}

class Screen : public ::testing::Test {
protected:
  std::vector<uint32_t> buf = std::vector<uint32_t>(w * h);
  void SetUp() override { v = buf.data(); }
};

TEST_F(Screen, FadeClampsEachChannelAndClearsTheTopByte) {
  struct row {
    uint32_t level, pixel, want;
  };
  // Each channel becomes the smaller of itself and the level: at 64, 0xFF and 0x80 both drop to
  // 0x40, while 0x40 stays.
  for (const row r : {row{0, 0x00FFFFFF, 0}, row{0, 0x00010203, 0},
                      row{255, 0xFF123456, 0x00123456}, row{128, 0x00FF8040, 0x00808040},
                      row{64, 0x00FF8040, 0x00404040}, row{1, 0x00000100, 0x00000100}}) {
    std::fill(buf.begin(), buf.end(), r.pixel);
    fd(r.level);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [&](uint32_t p) { return p == r.want; }))
        << "level " << r.level << " pixel " << std::hex << r.pixel << " gives " << buf[0];
  }
}

TEST_F(Screen, BlurOfWhiteDarkensAllButTheUnwrittenEdges) {
  std::fill(buf.begin(), buf.end(), 0x00FFFFFFu);
  bl(buf.data(), w, h);
  int darkened = 0;
  for (int32_t k = 0; k < w * h; k++) {
    // Rows 0 and h - 1 keep their white, as do the first pixel of row 1 and the last of row h - 2:
    // 298 * 400 - 2 = 119198 change.
    const bool kept = k < w || k >= (h - 1) * w || k == w || k == (h - 1) * w - 1;
    EXPECT_EQ(buf[k], kept ? 0x00FFFFFFu : 0x00FEFEFEu) << "element " << k;
    darkened += buf[k] == 0x00FEFEFEu;
  }
  EXPECT_EQ(darkened, 119198);
}

TEST_F(Screen, BlurSpreadsAPointUpAndRightOnly) {
  buf[150 * w + 200] = 0x00FFFFFF;
  bl(buf.data(), w, h);
  // A quarter of 0xFF, halved twice, is 0x3F. Results feed the next column, so 0x3F leaves 0x0F,
  // then 0x03; column 201 gets 0x3F + 0x03 = 0x42.
  const uint32_t grey[] = {0x3F, 0x0F, 0x42, 0x10, 0x04, 0x01};  // row 149, columns 199..204
  const uint32_t own[] = {0x3F, 0x0F, 0x03};                     // row 150, columns 199..201
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      uint32_t want = 0;
      if (y == 149 && x >= 199 && x <= 204) want = grey[x - 199] * 0x010101;
      if (y == 150 && x >= 199 && x <= 201) want = own[x - 199] * 0x010101;
      ASSERT_EQ(buf[y * w + x], want) << "pixel (" << x << ", " << y << ")";
    }
}

TEST(Blur, TwoRowsAreLeftAlone) {
  uint32_t two[2 * 5] = {1, 2, 3, 4, 5, 0x00FFFFFF, 7, 8, 9, 10};
  const std::vector<uint32_t> before(two, two + 10);
  bl(two, 5, 2);
  EXPECT_EQ(std::vector<uint32_t>(two, two + 10), before);
}
