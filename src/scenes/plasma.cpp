// plasma.cpp — the two grid plasmas: sines of the vertex column and row plus the phase.
//
// The integer terms are formed in 32 bits and added to the phase in double; the arguments reach
// 204 806 radians, so only fully reduced sines and cosines give the right picture. A term that
// the grid repeats is worked out once a frame. The xor-plasma still has about 3300 distinct
// arguments n + ph a frame; rather than a library call for each, their sines and cosines are put
// together by the addition theorem from four library calls: n = 1024 a + 32 b + c, with 1024 a,
// 32 b and c stepped up from 1024, 32 and 1, then the phase, then the argument's own rounding,
// d = ((n + ph) - n) - ph, which both subtractions leave exact. Each step adds at most a few
// units of 2^-53, so a sine or cosine lies within 1e-13 of the library's, and a channel, through
// * 30 + 150, within 1e-11 of the formula's. Its truncation is therefore the formula's wherever
// it lies farther than `margin` from a whole number; nearer than that, the formula itself
// decides, for the whole row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/globals.h"
#include "render/grid.h"
#include "render/simd.h"
#include "render/vec.h"
#include "scenes/scenes.h"

namespace {

constexpr double margin = 1e-8;

struct sc {
  double s, c;  // sine and cosine of one angle
};
sc turn(sc p, sc q) {  // the angle of p plus that of q
  return {p.s * q.c + p.c * q.s, p.c * q.c - p.s * q.s};
}
sc lib(double x) {
  return {std::sin(x), std::cos(x)};
}

// The columns go four at a time, so there is one more than the grid has; it is never stored.
constexpr int32_t cols = grid_cols + 1;
static_assert(cols % 4 == 0);

typedef double d4 __attribute__((vector_size(32)));   // four doubles
typedef int32_t i4 __attribute__((vector_size(16)));  // four truncations
typedef int64_t m4 __attribute__((vector_size(32)));  // four comparisons, -1 where true

// The helpers are always inlined into each target's kernel, so no vector crosses a real call.
#pragma GCC diagnostic ignored "-Wpsabi"

VEC_INLINE d4 load(const double* p) {
  d4 x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
VEC_INLINE d4 rounding(d4 n, double ph) {  // d for four arguments n + ph
  return ((n + ph) - n) - ph;
}
// Four channels truncated into k; -1 in the lanes that lie within the margin of a whole number.
VEC_INLINE m4 truncate(d4 x, int32_t* k) {
  const i4 t = __builtin_convertvector(x, i4);
  std::memcpy(k, &t, sizeof t);
  const d4 f = x - __builtin_convertvector(t, d4);
  return (f < margin) | (f > 1 - margin);
}
VEC_INLINE bool any(m4 near) {
  return (near[0] | near[1] | near[2] | near[3]) != 0;
}

// One more than the largest (j * m) ^ i over the grid.
constexpr int32_t xor_span(int32_t m) {
  int32_t top = 0;
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < grid_cols; i++) top = std::max(top, (j * m) ^ i);
  return top + 1;
}
// The xor-plasma's sine terms all take a small whole number plus the phase: one table, in
// rounds of 32.
constexpr int32_t sines = std::max({xor_span(16), xor_span(32), (grid_cols - 1) * 8 + 1});
static_assert(sines % 32 == 0);

// The xor-plasma: n = 1024 a + 32 b + c, with 1024 a, 32 b and c stepped up from 1024, 32 and 1.
struct xor_frame {
  double ph;                              // the phase
  alignas(32) double bs[cols], bc[cols];  // sin and cos of 1024 a
  alignas(32) double ls[32], lc[32];      // sin and cos of c
  sc mid[32];                             // of 32 b + ph
  alignas(32) double sn[sines];           // sin(n + ph)
  // The channels, truncated, by rows; near: a channel of the row lies within the margin.
  int32_t red[grid_rows][cols], green[grid_rows][cols], blue[grid_rows][cols];
  bool near[grid_rows];

  void set_up() {
    ph = phase();
    const sc p = lib(ph), step_big = lib(1024), step_mid = lib(32), step_low = lib(1);
    sc b = {0, 1}, m = b, l = b;
    for (int32_t k = 0; k < cols; k++) bs[k] = b.s, bc[k] = b.c, b = turn(b, step_big);
    for (int32_t k = 0; k < 32; k++) {
      ls[k] = l.s, lc[k] = l.c, mid[k] = turn(m, p);
      l = turn(l, step_low), m = turn(m, step_mid);
    }
  }
  sc part(int32_t n) const {  // of n - n % 32 + ph
    return turn({bs[n >> 10], bc[n >> 10]}, mid[n >> 5 & 31]);
  }
  sc of(int32_t n) const {  // of the rounded argument n + ph
    const sc r = turn(part(n), {ls[n & 31], lc[n & 31]});
    const double d = ((n + ph) - n) - ph;
    return {r.s + r.c * d, r.c - r.s * d};
  }
};

// Vertex (i, j) by the formula.
void xor_exact(int32_t i, int32_t j, double ph, vertex& q) {
  q.red = static_cast<int32_t>((std::cos(((i * 1024) ^ j) + ph) + std::sin(i * 8 + ph)) * 30 + 150);
  q.green =
      static_cast<int32_t>((std::sin(((j * 16) ^ i) + ph) - std::cos(j * 64 + ph)) * 30 + 150);
  q.blue = static_cast<int32_t>(std::cos(j * 256 + ph) * std::sin(((j * 32) ^ i) + ph) * 30 + 150);
}

// The sines, then the channels of every row, four columns at a time.
VEC_INLINE void xor_terms(xor_frame& f) {
  for (int32_t n = 0; n < sines; n += 32) {
    const sc p = f.part(n);
    for (int32_t c = 0; c < 32; c += 4) {
      const d4 ls = load(f.ls + c), lc = load(f.lc + c), k = d4{0, 1, 2, 3} + (n + c);
      const d4 s = (p.s * lc + p.c * ls) + (p.c * lc - p.s * ls) * rounding(k, f.ph);
      std::memcpy(f.sn + n + c, &s, sizeof s);
    }
  }
  for (int32_t j = 0; j < grid_rows; j++) {
    const double c64 = f.of(j * 64).c, c256 = f.of(j * 256).c;
    // Rows stay below 1024, so (i * 1024) ^ j = 1024 i + j: the row's share is j + ph.
    const sc row = turn(f.mid[j >> 5], {f.ls[j & 31], f.lc[j & 31]});
    const int32_t gn = j * 16, bn = j * 32;
    m4 near = {};
    for (int32_t i = 0; i < cols; i += 4) {
      const d4 bs = load(f.bs + i), bc = load(f.bc + i),
               n = d4{0, 1024, 2048, 3072} + (i * 1024 + j);
      const d4 rs = bs * row.c + bc * row.s, rc = bc * row.c - bs * row.s;
      const d4 s8 = {f.sn[8 * i], f.sn[8 * i + 8], f.sn[8 * i + 16], f.sn[8 * i + 24]};
      const d4 red = ((rc - rs * rounding(n, f.ph)) + s8) * 30 + 150;
      const d4 sg = {f.sn[gn ^ i], f.sn[gn ^ (i + 1)], f.sn[gn ^ (i + 2)], f.sn[gn ^ (i + 3)]};
      const d4 sb = {f.sn[bn ^ i], f.sn[bn ^ (i + 1)], f.sn[bn ^ (i + 2)], f.sn[bn ^ (i + 3)]};
      near |= truncate(red, f.red[j] + i);
      near |= truncate((sg - c64) * 30 + 150, f.green[j] + i);
      near |= truncate(c256 * sb * 30 + 150, f.blue[j] + i);
    }
    f.near[j] = any(near);
  }
}

void xor_v128(xor_frame& f) {
  xor_terms(f);
}
#if PALUNE_X86
VEC_AVX2 void xor_avx2(xor_frame& f) {
  xor_terms(f);
}
#endif

}  // namespace

// The plasma's 89 distinct terms a frame are few enough for the library itself.
void plasma(uint32_t cap) {
  const double ph = phase();
  double across[grid_cols];  // sin(i * 4096 + ph) of each column i
  for (int32_t i = 0; i < grid_cols; i++) across[i] = std::sin(i * 4096 + ph);
  for (int32_t j = 0; j < grid_rows; j++) {
    const double down = std::cos(j * 512 + ph);
    for (int32_t i = 0; i < grid_cols; i++) {
      const double s = down + across[i];
      vertex& p = g[j * grid_cols + i];
      p.red = static_cast<int32_t>(s * 30 + 80);
      p.green = static_cast<int32_t>(s * 30 + 100);
      p.blue = static_cast<int32_t>(s * 50 + 140);
    }
  }
  shade(cap);
}

void xorplasma(uint32_t cap) {
  static xor_frame f;
  f.set_up();
#if PALUNE_X86
  if (vec != simd::v128)
    xor_avx2(f);
  else
#endif
    xor_v128(f);
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < grid_cols; i++) {
      vertex& q = g[j * grid_cols + i];
      if (f.near[j])  // rare: a handful of rows in the whole programme
        xor_exact(i, j, f.ph, q);
      else
        q.red = f.red[j][i], q.green = f.green[j][i], q.blue = f.blue[j][i];
    }
  shade(cap);
}
