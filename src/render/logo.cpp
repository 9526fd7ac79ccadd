// logo.cpp — drawing the logo texture.
#include "render/logo.h"

#include <cassert>

#include "render/filters.h"
#include "render/globals.h"
#include "render/noise.h"

static noise draws = noise_start();  // the fills' random numbers, running on stroke to stroke

void re(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  assert(0 <= left && left < right && right <= w && 0 <= top && top < bottom && bottom <= h);
  for (int32_t y = top; y < bottom; y++)
    for (int32_t x = left; x < right; x++) {
      // Separate statements: the order of the draws inside one expression is unspecified.
      const uint32_t red = static_cast<uint32_t>(noise_next(draws) % 255);
      const uint32_t green = static_cast<uint32_t>(noise_next(draws) % 255);
      const uint32_t blue = static_cast<uint32_t>(noise_next(draws) % 255);
      lg[y * w + x] = red << 16 | green << 8 | blue;
    }
  lg[(bottom - 1) * w + right - 1] = 0;
  lg[(bottom - 1) * w + left] = 0;
  lg[top * w + right - 1] = 0;
  lg[top * w + left] = 0;
}

void logo_fill() {
  draws = noise_start();
  re(30, 50, 80, 200);     // first letter: tall bar
  re(30, 50, 130, 80);     //   its top bar
  re(30, 100, 130, 130);   //   its middle bar
  re(150, 50, 200, 200);   // second letter: tall bar
  re(150, 170, 240, 200);  //   its foot
  re(260, 50, 310, 200);   // third letter: tall bar
  re(330, 50, 365, 110);   //   the short bar hanging from its top bar
  re(260, 50, 365, 80);    //   its top bar
}

void logo_build() {
  logo_fill();
  for (int pass = 0; pass < 3; pass++) bl(lg, 400, 300);
}
