// filters.cpp — the fade.
#include "render/filters.h"

#include <cassert>

#include "render/globals.h"

void fd(uint32_t level) {
  assert(level <= 255);
  const uint32_t lr = level << 16, lgr = level << 8;  // the level in red's and green's bit field
  for (int32_t k = 0; k < w * h; k++) {
    const uint32_t p = v[k];
    uint32_t red = p & 0x00FF0000u, green = p & 0x0000FF00u, blue = p & 0x000000FFu;
    if (red > lr) red = lr;
    if (green > lgr) green = lgr;
    if (blue > level) blue = level;
    v[k] = red | green | blue;
  }
}
