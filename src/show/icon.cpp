// icon.cpp — the icon's three lights, sampled 8 x 8 times a pixel.
#include "show/icon.h"

#include <algorithm>
#include <cmath>

namespace {

// Where the lights stand in the unit square, how large, and their colours: those the opening
// scene gives them.
struct disc {
  double x, y, r;
  int32_t red, green, blue;
};
constexpr disc lights[] = {
    {0.38, 0.40, 0.25, 40, 150, 255},
    {0.62, 0.40, 0.25, 180, 20, 120},
    {0.50, 0.62, 0.25, 40, 190, 100},
};
constexpr int32_t back[] = {16, 16, 24};  // the square's colour
constexpr double corner = 0.18;           // its corners' radius
constexpr int samples = 8;                // a side, per pixel

// Inside the rounded square?
bool in_square(double x, double y) {
  const double cx = std::clamp(x, corner, 1 - corner), cy = std::clamp(y, corner, 1 - corner);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= corner * corner;
}

}  // namespace

std::vector<uint32_t> icon(int32_t size) {
  std::vector<uint32_t> px(size_t(size) * size);
  for (int32_t row = 0; row < size; row++)
    for (int32_t col = 0; col < size; col++) {
      double sum[3] = {0, 0, 0}, cover = 0;
      for (int sy = 0; sy < samples; sy++)
        for (int sx = 0; sx < samples; sx++) {
          const double x = (col + (sx + 0.5) / samples) / size;
          const double y = (row + (sy + 0.5) / samples) / size;
          if (!in_square(x, y)) continue;
          int32_t c[3] = {back[0], back[1], back[2]};
          for (const disc& d : lights)
            if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.r * d.r) {
              c[0] = std::min(255, c[0] + d.red), c[1] = std::min(255, c[1] + d.green);
              c[2] = std::min(255, c[2] + d.blue);
            }
          for (int k = 0; k < 3; k++) sum[k] += c[k];
          cover++;
        }
      if (cover == 0) continue;  // transparent
      const auto channel = [&](int k) { return uint32_t(std::lround(sum[k] / cover)); };
      const uint32_t alpha = uint32_t(std::lround(255 * cover / (samples * samples)));
      px[size_t(row) * size + col] = alpha << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
    }
  return px;
}
