// filters.h — whole-buffer pixel filters on packed 0x00RRGGBB words.
//
// avg(a, b)   per-channel mean of two pixels, each half rounded down (1,1 -> 0; 255,255 -> 254).
//             No channel carries into the next; inputs with bits 24-31 clear give them clear.
// fd(level)   clamps every channel of every screen pixel (v, w*h) to at most `level` (0..255) and
//             clears bits 24-31. A clamp, not a scaling: darker channels keep their value.
// fd(level, first, end)  the same for screen elements first..end-1 only.
// fade(p, level)  one pixel's fade: each channel compared in its own bit field, none unpacked.
// fade_bytes(level) the level in a pixel's three channel bytes and 0 in the top one: the fade
//             as a per-byte minimum, for the vector paths.
// bl(buf, width, height, level)
//             in-place blur of a width*height buffer taken as one line: elements width+1 up to
//             (height-1)*width-2 become the mean of (new left, old right) and (old below-left,
//             old below-right). Row 0, row height-1, element width and element
//             (height-1)*width-1 are left alone; height <= 2 changes nothing. A `level` below
//             255 then fades the whole buffer as fd does, in the same pass; 255, the default,
//             leaves every byte as blurred, the top one included.
#pragma once

#include <cstdint>

#include "render/globals.h"

inline uint32_t avg(uint32_t a, uint32_t b) {
  return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu);
}

inline uint32_t fade(uint32_t p, uint32_t level) {
  uint32_t red = p & 0x00FF0000u, green = p & 0x0000FF00u, blue = p & 0x000000FFu;
  if (red > level << 16) red = level << 16;
  if (green > level << 8) green = level << 8;
  if (blue > level) blue = level;
  return red | green | blue;
}

constexpr int fade_bytes(uint32_t level) {
  return static_cast<int>(level * 0x010101u);
}

void fd(uint32_t level, int32_t first = 0, int32_t end = w * h);
void bl(uint32_t* buf, int32_t width, int32_t height, uint32_t level = 255);
