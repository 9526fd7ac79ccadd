// letterbox.cpp — nearest-pixel scaling of the picture into a box with black bars.
#include "show/letterbox.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "render/globals.h"

box box_in(int32_t width, int32_t height) {
  // 64 bits: the products of two window sizes need not fit 32.
  const bool wide = int64_t{width} * h >= int64_t{height} * w;  // bars left and right
  const int32_t bw = wide ? static_cast<int32_t>(int64_t{height} * w / h) : width;
  const int32_t bh = wide ? height : static_cast<int32_t>(int64_t{width} * h / w);
  return {(width - bw) / 2, (height - bh) / 2, bw, bh};
}

box whole_box(int32_t width, int32_t height) {
  const int32_t k = std::min(width / w, height / h);  // picture pixels to a box pixel, each way
  if (k < 1) return box_in(width, height);
  return {(width - k * w) / 2, (height - k * h) / 2, k * w, k * h};
}

void scale_into(const uint32_t* src, uint32_t* dst, int32_t pitch, const box& b) {
  assert(b.left >= 0 && b.top >= 0 && b.width <= pitch - b.left);
  for (int32_t y = 0; y < b.height; y++) {
    uint32_t* row = dst + int64_t{b.top + y} * pitch + b.left;
    const int32_t sy = static_cast<int32_t>(int64_t{y} * h / b.height);
    if (y > 0 && sy == static_cast<int32_t>(int64_t{y - 1} * h / b.height)) {
      std::memcpy(row, row - pitch, sizeof(uint32_t) * b.width);  // the same source row again
      continue;
    }
    // Source column floor(x * w / b.width), stepped without a division per pixel.
    const uint32_t* from = src + sy * w;
    for (int32_t x = 0, sx = 0, acc = 0; x < b.width; x++) {
      row[x] = from[sx];
      for (acc += w; acc >= b.width; acc -= b.width) sx++;
    }
  }
}

void clear_outside(uint32_t* dst, int32_t width, int32_t height, int32_t pitch, const box& b) {
  assert(width >= 0 && height >= 0 && pitch >= width);
  for (int32_t y = 0; y < height; y++) {
    uint32_t* row = dst + int64_t{y} * pitch;
    if (y < b.top || y >= b.top + b.height) {
      std::fill_n(row, width, 0u);
      continue;
    }
    std::fill_n(row, b.left, 0u);
    std::fill(row + b.left + b.width, row + width, 0u);
  }
}

void letterbox(const uint32_t* src, uint32_t* dst, int32_t width, int32_t height, int32_t pitch) {
  const box b = whole_box(width, height);
  clear_outside(dst, width, height, pitch, b);
  scale_into(src, dst, pitch, b);
}
