// wave.cpp — the wave scene: the logo's rows shifted sideways, under a blur.
#include <cmath>

#include "render/filters.h"
#include "render/globals.h"
#include "scenes/scenes.h"

int32_t wave_shift(int32_t j) {
  const int32_t k = j - band_top;  // row within the band
  const int32_t src = j * w;
  const double a = std::sin(phase()) * 10;
  const double b = std::sin(k * 3.14 / 180) * a;
  // The row number itself, in radians, drives the cosine: that is what makes the jagged edge.
  // Truncating the positive sum floors the offset, so -0.3 moves a row one pixel left.
  return static_cast<int32_t>(std::cos(j - 0.8722222222222222) * b + src) - src;
}

void wave() {
  // Rows spill into their neighbours and leave gaps that keep the previous frame's pixels.
  for (int32_t j = band_top; j < band_end; j++) {
    const int32_t src = j * w;
    uint32_t* dst = v + src + wave_shift(j);
    for (int32_t i = 0; i < w; i++) dst[i] = lg[src + i];
  }
  bl(v, w, h);
}
