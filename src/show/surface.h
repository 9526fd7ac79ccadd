// surface.h — whether frames can be drawn straight into the display surface's pixels.
//
// takes_words(shape)  true for 32-bit pixels with red/green/blue masks 0x00FF0000/0x0000FF00/
//                     0x000000FF: the screen buffer's words, of any size and pitch.
// takes_direct(shape) true only for exactly the screen buffer's own layout: such words, w x h,
//                     pitch 4*w, and pixel memory present. Any other surface gets the frames
//                     through SDL's own conversion from a buffer of ours.
#pragma once

#include <cstdint>

#include "render/globals.h"

struct surface_shape {
  int32_t width, height, bits, pitch;
  uint32_t rmask, gmask, bmask;
  const void* pixels;
};

constexpr bool takes_words(const surface_shape& s) {
  return s.bits == 32 && s.rmask == 0x00FF0000u && s.gmask == 0x0000FF00u && s.bmask == 0x000000FFu;
}

constexpr bool takes_direct(const surface_shape& s) {
  return takes_words(s) && s.width == w && s.height == h && s.pitch == 4 * w && s.pixels != nullptr;
}
