// rotozoom.cpp — the rotozoom scene: the logo turned, zoomed and repeated, with trails.
#include <cassert>
#include <cmath>

#include "render/filters.h"
#include "render/globals.h"
#include "scenes/scenes.h"

roto_map rotozoom_map() {
  // Every quantity is rounded to float where it is stored; later formulas use the rounded value.
  const double ph = phase(), sp = std::sin(ph), cp = std::cos(ph);
  roto_map m;
  m.zoom = static_cast<float>(std::sin((an + an) * 3.14 / 180) * 64 + 256);
  m.zsin = static_cast<float>(sp * m.zoom);
  m.zcos = static_cast<float>(cp * m.zoom);
  m.s0 = static_cast<float>(sp * (m.zcos / 2.0) + ((64.0 - m.zsin) + m.zcos / 2.0));
  m.t0 = static_cast<float>(cp * (m.zsin / 2.0) + ((64.0 - m.zcos) - m.zsin / 2.0));
  m.s1 = static_cast<float>(sp * (m.zcos / 2.0) + ((m.zsin + 64.0) + m.zcos / 2.0));
  m.t1 = static_cast<float>(cp * (m.zsin / 2.0) + ((m.zcos + 64.0) - m.zsin / 2.0));
  m.dsx = static_cast<float>((static_cast<double>(m.t1) - m.t0) / w);
  // The extra sin(phase) shears the rows; it is not a rotation, and the look depends on it.
  m.dtx = static_cast<float>((sp * (static_cast<double>(m.s0) - m.s1)) / w);
  m.dsy = static_cast<float>((static_cast<double>(m.s1) - m.s0) / h);
  m.dty = static_cast<float>((static_cast<double>(m.t1) - m.t0) / h);
  return m;
}

uint32_t roto_texel(float s, float t) {
  // Truncate, keep the low 32 bits, reduce unsigned: left of and above 0 the copies are
  // displaced by 2^32 mod 400 = 96 columns and 2^32 mod 300 = 196 rows.
  const uint32_t col = static_cast<uint32_t>(static_cast<int64_t>(s)) % 400u;
  const uint32_t row = static_cast<uint32_t>(static_cast<int64_t>(t)) % 300u;
  return row * 400u + col;
}

void rotozoom() {
  const roto_map m = rotozoom_map();
  float rs = m.s0, rt = m.t0;  // texel coordinates of the current row's first pixel
  uint32_t* di = v;            // next screen pixel; the rows follow each other without gaps
  for (int32_t y = 0; y < h; y++) {
    float s = rs, t = rt;  // texel coordinates of the current pixel
    for (int32_t x = 0; x < w; x++) {
      *di = avg(lg[roto_texel(s, t)], *di);
      di++;
      s += m.dsx;
      t += m.dtx;
    }
    rs += m.dsy;
    rt += m.dty;
  }
}
