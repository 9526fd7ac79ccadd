// letterbox.h — the picture scaled into a window of any size, its 4:3 shape kept.
//
// box_in(width, height)  the largest box of the picture's shape (w : h) inside a width x height
//                  area, centred; an odd pixel left over goes right or below. Sizes below one
//                  picture pixel's worth give an empty box.
// letterbox(src, dst, width, height, pitch)
//                  draws the w x h picture src into the box of the width x height surface dst,
//                  whose rows lie `pitch` pixels apart: each box pixel takes the source pixel its
//                  top-left corner falls in (so a whole-number scale gives square blocks), and
//                  every pixel outside the box becomes black. src is left alone.
#pragma once

#include <cstdint>

struct box {
  int32_t left, top, width, height;  // in pixels of the surface
};

box box_in(int32_t width, int32_t height);
void letterbox(const uint32_t* src, uint32_t* dst, int32_t width, int32_t height, int32_t pitch);
