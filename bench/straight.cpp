// straight.cpp — the baseline: each hot routine as a direct loop over its pixels or vertices.
#include "straight.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "render/filters.h"
#include "render/globals.h"
#include "render/grid.h"
#include "render/logo.h"
#include "scenes/scenes.h"
#include "show/timeline.h"

namespace straight {

void fd(uint32_t level) {
  for (int32_t k = 0; k < w * h; k++) v[k] = fade(v[k], level);
}

void bl(uint32_t* buf, int32_t width, int32_t height) {
  // Works in place and in ascending order, so the left neighbour is already blurred while the
  // right one and the row below still hold old values; another order gives another picture. The
  // bounds keep the last read, k + width + 1, on the buffer's final pixel. Edge columns are not
  // skipped, so their neighbours wrap into the adjacent row.
  for (int32_t k = width + 1; k <= (height - 1) * width - 2; k++)
    buf[k] = avg(avg(buf[k - 1], buf[k + 1]), avg(buf[k + width - 1], buf[k + width + 1]));
}

void gf(int32_t cx, int32_t cy, float radius, int32_t cr, int32_t cg, int32_t cb) {
  for (int32_t j = 0; j < cell_rows; j++)
    for (int32_t i = 0; i < cell_cols; i++) {
      vertex& p = g[j * grid_cols + i];
      int32_t dx = std::abs(p.x - cx), dy = std::abs(p.y - cy);
      // Capped at 400 and 300, the squares sum to at most 250000, well inside int32_t.
      if (dx > w) dx = w;
      if (dy > h) dy = h;
      const double dist = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      // Falls linearly from 1 at the centre to 0 at the radius: at distance 50 of 100, a cr of 200
      // adds 100 to red.
      float d = static_cast<float>(1 - dist / radius);
      if (d < 0) d = 0;
      p.red = static_cast<int32_t>(p.red + cr * static_cast<double>(d));
      p.green = static_cast<int32_t>(p.green + cg * static_cast<double>(d));
      p.blue = static_cast<int32_t>(p.blue + cb * static_cast<double>(d));
      if (p.red > 255) p.red = 255;
      if (p.green > 255) p.green = 255;
      if (p.blue > 255) p.blue = 255;
    }
}

// The cell shader's own gm is the plain 16.16 walk.
void rg() {
  for (int32_t y = 0; y < cell_rows; y++)
    for (int32_t x = 0; x < cell_cols; x++) ::gm(x, y);
}

void lights() {
  for (const light& l : lights_at()) gf(l.cx, l.cy, l.radius, l.cr, l.cg, l.cb);
  rg();
  // gf() adds to what the vertices hold, so without this the next frame's lights would pile onto
  // these.
  grid_clear();
}

void plasma() {
  const double ph = phase();
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < grid_cols; i++) {
      vertex& p = g[j * grid_cols + i];
      // s stays within -2..2, so red spans 20..140, green 40..160 and blue 40..240, and no clamp
      // is needed.
      const double s = std::cos(j * 512 + ph) + std::sin(i * 4096 + ph);
      p.red = static_cast<int32_t>(s * 30 + 80);
      p.green = static_cast<int32_t>(s * 30 + 100);
      p.blue = static_cast<int32_t>(s * 50 + 140);
    }
  rg();
}

void xorplasma() {
  const double ph = phase();
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < grid_cols; i++) {
      vertex& p = g[j * grid_cols + i];
      p.red =
          static_cast<int32_t>((std::cos(((i * 1024) ^ j) + ph) + std::sin(i * 8 + ph)) * 30 + 150);
      p.green =
          static_cast<int32_t>((std::sin(((j * 16) ^ i) + ph) - std::cos(j * 64 + ph)) * 30 + 150);
      p.blue =
          static_cast<int32_t>(std::cos(j * 256 + ph) * std::sin(((j * 32) ^ i) + ph) * 30 + 150);
    }
  rg();
}

void rotozoom() {
  const roto_map m = rotozoom_map();
  float rs = m.s0, rt = m.t0;
  uint32_t* di = v;
  for (int32_t y = 0; y < h; y++) {
    float s = rs, t = rt;
    for (int32_t x = 0; x < w; x++) {
      // Going through int64_t keeps a negative coordinate defined; it then wraps modulo 2^32, so
      // -1 lands on column 95, not 399.
      const uint32_t col = static_cast<uint32_t>(static_cast<int64_t>(s)) % 400u;
      const uint32_t row = static_cast<uint32_t>(static_cast<int64_t>(t)) % 300u;
      *di = avg(lg[row * 400 + col], *di);
      di++;
      s += m.dsx;
      t += m.dtx;
    }
    rs += m.dsy;
    rt += m.dty;
  }
}

void wave() {
  const double ph = phase();
  int32_t k = 0;
  for (int32_t j = 50; j < h - 80; j++) {
    int32_t src = j * w;
    const double a = std::sin(ph) * 10;
    // k counts rows as degrees, so the sway starts at nothing on row 50 and peaks near row 140, at
    // most 10 pixels either way.
    const double b = std::sin(k * 3.14 / 180) * a;
    k++;
    int32_t dst = static_cast<int32_t>(std::cos(j - 0.8722222222222222) * b + src);
    for (int32_t i = 0; i < w; i++) v[dst++] = lg[src++];
  }
  bl(v, w, h);
}

void startup() {
  an = 0;
  grid_setup();
  logo_fill();
  for (int pass = 0; pass < 3; pass++) bl(lg, 400, 300);
}

// The plain version of each scene of the programme; one without draws as the demo does.
static const struct {
  void (*scene)(uint32_t cap);
  void (*plain)();
} plain_scenes[] = {{::lights, lights},
                    {::plasma, plasma},
                    {::rotozoom, rotozoom},
                    {::xorplasma, xorplasma},
                    {::wave, wave}};

void draw_frame(uint32_t frame) {
  // Stepped before the scene draws: the first frame after startup() sees 1, and 360 is reached
  // before returning to 0.
  an = an < 360.0f ? an + 1.0f : 0.0f;
  const scene& s = scene_at(frame);
  const auto p = std::find_if(std::begin(plain_scenes), std::end(plain_scenes),
                              [&](const auto& r) { return r.scene == s.draw; });
  if (p != std::end(plain_scenes))
    p->plain();
  else
    s.draw(255);
  if (const int32_t level = fade_at(frame); level != no_fade) fd(static_cast<uint32_t>(level));
}

}  // namespace straight
