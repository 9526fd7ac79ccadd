// blur.cpp — the in-place blur.
#include <cassert>

#include "render/filters.h"

void bl(uint32_t* buf, int32_t width, int32_t height) {
  assert(width >= 1 && height >= 2);
  // The new left neighbour feeds each pixel, so the pass must run forward and in place.
  for (int32_t k = width + 1; k <= (height - 1) * width - 2; k++)
    buf[k] = avg(avg(buf[k - 1], buf[k + 1]), avg(buf[k + width - 1], buf[k + width + 1]));
}
