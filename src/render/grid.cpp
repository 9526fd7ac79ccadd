// grid.cpp — setting up, lighting and shading the light grid.
#include "render/grid.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

void grid_setup() {
  std::memset(g, 0, sizeof g);
  for (int32_t y = 0; y < grid_rows; y++)
    for (int32_t x = 0; x < grid_cols; x++) {
      g[y * grid_cols + x].x = x * cell;
      g[y * grid_cols + x].y = y * cell;
    }
}

// Adds strength d of one light channel to a vertex channel: the sum is exact in double, and
// dropping its fraction here, per light, is part of the picture.
static void add_light(int32_t& channel, int32_t c, float d) {
  channel = static_cast<int32_t>(channel + c * static_cast<double>(d));
  if (channel > 255) channel = 255;
}

void gf(int32_t cx, int32_t cy, float radius, int32_t cr, int32_t cg, int32_t cb) {
  if (!(radius > 0)) return;
  for (int32_t j = 0; j < cell_rows; j++)
    for (int32_t i = 0; i < cell_cols; i++) {
      vertex& p = g[j * grid_cols + i];
      // Clamping before squaring keeps the sum in 32 bits for a centre anywhere.
      const int32_t dx = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{p.x} - cx), w));
      const int32_t dy = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{p.y} - cy), h));
      const double dist = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      float d = static_cast<float>(1 - dist / radius);  // light strength at this vertex, 0..1
      if (d < 0) d = 0;
      add_light(p.red, cr, d);
      add_light(p.green, cg, d);
      add_light(p.blue, cb, d);
    }
}

void gm(int32_t col, int32_t row) {
  assert(col >= 0 && col < cell_cols && row >= 0 && row < cell_rows);
  const int32_t o = row * grid_cols + col;  // the cell's top-left vertex
  const vertex &tl = g[o], &tr = g[o + 1], &bl = g[o + grid_cols], &br = g[o + grid_cols + 1];
  uint32_t* di = v + tl.x + tl.y * w;  // next pixel to write
  // Left and right edge values per channel in 16.16, and their steps down one pixel row.
  int32_t lr = tl.red << 16, lgr = tl.green << 16, lb = tl.blue << 16;
  int32_t rr = tr.red << 16, rgr = tr.green << 16, rb = tr.blue << 16;
  const int32_t lsr = ((bl.red - tl.red) << 16) >> 3, lsg = ((bl.green - tl.green) << 16) >> 3,
                lsb = ((bl.blue - tl.blue) << 16) >> 3;
  const int32_t rsr = ((br.red - tr.red) << 16) >> 3, rsg = ((br.green - tr.green) << 16) >> 3,
                rsb = ((br.blue - tr.blue) << 16) >> 3;
  for (int32_t j = 0; j < cell; j++) {
    const int32_t sr = (rr - lr) >> 3, sg = (rgr - lgr) >> 3, sb = (rb - lb) >> 3;
    int32_t r = lr, gr = lgr, b = lb;  // running channel values along the pixel row
    for (int32_t i = 0; i < cell; i++) {
      *di++ = (static_cast<uint32_t>(r) & 0xFFFF0000u) | static_cast<uint32_t>((gr >> 16) << 8) |
              static_cast<uint32_t>(b >> 16);
      r += sr, gr += sg, b += sb;
    }
    di += w - cell;
    lr += lsr, lgr += lsg, lb += lsb;
    rr += rsr, rgr += rsg, rb += rsb;
  }
}

void rg() {
  for (int32_t y = 0; y < cell_rows; y++)
    for (int32_t x = 0; x < cell_cols; x++) gm(x, y);
}

void grid_clear() {
  for (vertex& p : g) p.red = p.green = p.blue = 0;
}
