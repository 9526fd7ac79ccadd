// grid.h — the light grid: coloured vertices 8 pixels apart, shaded into 8x8 cells.
//
// grid_setup()  zeroes all of g, then puts vertex (c, r) at pixel (8c, 8r). Run once.
// gf(cx, cy, radius, cr, cg, cb)
//               adds a point light centred on pixel (cx, cy), which may lie off the screen, to
//               vertex rows 0..36 and columns 0..49 (the last row and column are never lit).
//               Strength falls linearly from 1 at the centre to 0 at `radius`; each channel is
//               truncated per light and capped at 255. A radius of 0 or below adds nothing.
//               Vertices the light does not reach, at or beyond the radius, are not touched at
//               all: a channel above 255 there stays.
// gm(col, row)  shades cell (col 0..49, row 0..36) from its four corner vertices into v,
//               bilinearly in 16.16 fixed point; corner channels must lie in 0..255.
// rg(cap)       shades all 50 x 37 cells: screen rows 0..295; rows 296..299 are never written.
//               Every channel written is clamped to `cap`, the frame's fade folded into the
//               same pass; 255 leaves the colours alone.
// shade(cap)    rg(cap), then the same fade over rows 296..299, which no cell covers.
// grid_clear()  sets every vertex colour to 0 and leaves the positions alone.
#pragma once

#include <cstdint>

#include "render/globals.h"

constexpr int32_t cell = 8;                   // cell size in pixels
constexpr int32_t cell_cols = grid_cols - 1;  // 50 cells across
constexpr int32_t cell_rows = grid_rows - 1;  // 37 cells down

void grid_setup();
void gf(int32_t cx, int32_t cy, float radius, int32_t cr, int32_t cg, int32_t cb);
void gm(int32_t col, int32_t row);
void rg(uint32_t cap = 255);
void shade(uint32_t cap);
void grid_clear();
