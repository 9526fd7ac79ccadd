// test_letterbox.cpp — the picture scaled into windows of other shapes, bars and all.
#include <gtest/gtest.h>

#include <vector>

#include "render/globals.h"
#include "show/letterbox.h"

namespace {

constexpr uint32_t red = 0xFF0000, blue = 0x0000FF;

// A red "F" on blue: a flip, a transposition or a red-blue swap all show.
std::vector<uint32_t> letter_f() {
  std::vector<uint32_t> p(w * h, blue);
  for (int32_t y = 50; y < 250; y++)
    for (int32_t x = 100; x < 140; x++) p[y * w + x] = red;  // the stem
  for (int32_t y = 50; y < 90; y++)
    for (int32_t x = 140; x < 300; x++) p[y * w + x] = red;  // the top arm
  for (int32_t y = 130; y < 160; y++)
    for (int32_t x = 140; x < 240; x++) p[y * w + x] = red;  // the middle arm
  return p;
}

// Any box: the largest of the picture's shape, centred. Whole-number boxes: the largest k that
// fits, centred; below one picture, the first kind.
TEST(Letterbox, BoxesAreTheLargestThatFitCentred) {
  struct row {
    bool whole;  // whole_box, else box_in
    int32_t width, height;
    box want;
  };
  const row rows[] = {
      {false, 400, 300, {0, 0, 400, 300}},       {false, 1000, 600, {100, 0, 800, 600}},
      {false, 1920, 1080, {240, 0, 1440, 1080}}, {false, 300, 500, {0, 137, 300, 225}},
      {false, 801, 600, {0, 0, 800, 600}},       {false, 1, 1, {0, 0, 1, 0}},
      {true, 1920, 1080, {360, 90, 1200, 900}},  {true, 3840, 2160, {520, 30, 2800, 2100}},
      {true, 400, 300, {0, 0, 400, 300}},        {true, 799, 599, {199, 149, 400, 300}},
      {true, 1280, 720, {240, 60, 800, 600}},    {true, 1600, 1200, {0, 0, 1600, 1200}},
      {true, 300, 500, {0, 137, 300, 225}},      {true, 6400, 4800, {0, 0, 6400, 4800}}};
  for (const row& r : rows) {
    const box b = r.whole ? whole_box(r.width, r.height) : box_in(r.width, r.height);
    const char* kind = r.whole ? "whole " : "";
    EXPECT_EQ(b.left, r.want.left) << kind << r.width << "x" << r.height;
    EXPECT_EQ(b.top, r.want.top) << kind << r.width << "x" << r.height;
    EXPECT_EQ(b.width, r.want.width) << kind << r.width << "x" << r.height;
    EXPECT_EQ(b.height, r.want.height) << kind << r.width << "x" << r.height;
  }
}

// Three times the size in a whole-number box: 3 x 3 blocks, and nothing outside the box is
// touched until the bars are painted.
TEST(Letterbox, ScaleIntoTouchesTheBoxAloneAndBarsComeApart) {
  const std::vector<uint32_t> f = letter_f();
  constexpr int32_t width = 1300, height = 950;
  const box b = whole_box(width, height);
  ASSERT_EQ(b.width, 1200);
  std::vector<uint32_t> s(width * height, 0x123456);
  scale_into(f.data(), s.data(), width, b);
  auto in = [&](int32_t x, int32_t y) {
    return x >= b.left && x < b.left + b.width && y >= b.top && y < b.top + b.height;
  };
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      const uint32_t want = in(x, y) ? f[(y - b.top) / 3 * w + (x - b.left) / 3] : 0x123456u;
      ASSERT_EQ(s[y * width + x], want) << "(" << x << ", " << y << ")";
    }
  clear_outside(s.data(), width, height, width, b);
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++)
      if (!in(x, y)) {
        ASSERT_EQ(s[y * width + x], 0u) << "(" << x << ", " << y << ")";
      }
}

// Twice the size in a wider window: every picture pixel is a 2 x 2 block in the box, and the bars
// are black, over whatever the surface held before; the padding past each row is left alone.
TEST(Letterbox, WholeScaleGivesBlocksAndBlackBars) {
  const std::vector<uint32_t> f = letter_f();
  constexpr int32_t width = 1000, height = 600, pitch = 1008;
  std::vector<uint32_t> s(pitch * height, 0x123456);
  letterbox(f.data(), s.data(), width, height, pitch);
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < pitch; x++) {
      const uint32_t want = x >= width            ? 0x123456u
                            : x < 100 || x >= 900 ? 0u
                                                  : f[(y / 2) * w + (x - 100) / 2];
      ASSERT_EQ(s[y * pitch + x], want) << "(" << x << ", " << y << ")";
    }
}

// Smaller and of another shape: bars above and below, each pixel the source pixel its corner
// falls in.
TEST(Letterbox, AnyScaleSamplesTheNearestPixelUpAndLeft) {
  const std::vector<uint32_t> f = letter_f();
  constexpr int32_t width = 300, height = 500;
  std::vector<uint32_t> s(width * height, 0x123456);
  letterbox(f.data(), s.data(), width, height, width);
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      const bool in = y >= 137 && y < 137 + 225;
      const uint32_t want = in ? f[((y - 137) * h / 225) * w + x * w / 300] : 0u;
      ASSERT_EQ(s[y * width + x], want) << "(" << x << ", " << y << ")";
    }
}

}  // namespace
