// letterbox.h — the picture scaled into a window of any size, its 4:3 shape kept.
//
// box_in(width, height)  the largest box of the picture's shape (w : h) inside a width x height
//                  area, centred; an odd pixel left over goes right or below. Sizes below one
//                  picture pixel's worth give an empty box.
// whole_box(width, height)  the largest box of k w x k h pixels, k a whole number, inside the
//                  area, centred likewise: every picture pixel a k x k square. An area smaller
//                  than the picture gets box_in's box instead.
// scale_into(src, dst, pitch, b)  draws the w x h picture src into box b of the surface dst,
//                  whose rows lie `pitch` pixels apart: each box pixel takes the source pixel its
//                  top-left corner falls in (so a whole-number scale gives square blocks).
//                  Nothing outside the box is touched. src is left alone.
// clear_outside(dst, width, height, pitch, b)  paints every pixel of the width x height surface
//                  outside box b black: the bars, which need painting only once per size.
// letterbox(src, dst, width, height, pitch)  the picture into whole_box's box, bars and all.
#pragma once

#include <cstdint>

struct box {
  int32_t left, top, width, height;  // in pixels of the surface
};

box box_in(int32_t width, int32_t height);
box whole_box(int32_t width, int32_t height);
void scale_into(const uint32_t* src, uint32_t* dst, int32_t pitch, const box& b);
void clear_outside(uint32_t* dst, int32_t width, int32_t height, int32_t pitch, const box& b);
void letterbox(const uint32_t* src, uint32_t* dst, int32_t width, int32_t height, int32_t pitch);
