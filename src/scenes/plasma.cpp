// plasma.cpp — the two grid plasmas: sines of the vertex column and row plus the phase.
//
// The integer terms are formed in 32 bits and added to the phase in double; the arguments reach
// 204 806 radians, so only fully reduced sines and cosines give the right picture. A term that
// the grid repeats is worked out once a frame. The xor-plasma still has about 3300 distinct
// arguments n + ph a frame; rather than a library call for each, their sines and cosines are put
// together by the addition theorem from four library calls: n = 1024 a + 32 b + c, with 1024 a,
// 32 b and c stepped up from 1024, 32 and 1, then the phase. Each step adds at most a few units
// of 2^-53, so a sine or cosine lies within 1e-13 of the true one at n + ph. The library takes
// the argument rounded, d = ((n + ph) - n) - ph away, at most 2^-38 below 2^16: a channel,
// through * 30 + 150, lies within 2e-10 of the formula's. Its truncation is therefore the
// formula's wherever it lies farther than `margin` from a whole number; nearer than that, the
// formula itself decides, for the whole row.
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

// The columns go eight at a time on the widest path, four on the others; the columns past the
// grid are worked out (their arguments are as good as any) but never stored.
constexpr int32_t cols = 56;
static_assert(cols >= grid_cols && cols % 8 == 0);

typedef double d4 __attribute__((vector_size(32)));   // four doubles
typedef int32_t i4 __attribute__((vector_size(16)));  // four truncations
typedef double d8 __attribute__((vector_size(64)));   // eight doubles
typedef int32_t i8 __attribute__((vector_size(32)));  // eight truncations

// The helpers are always inlined into each target's kernel, so no vector crosses a real call.
#pragma GCC diagnostic ignored "-Wpsabi"

template <class D> VEC_INLINE D load(const double* p) {
  D x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
// A channel truncated into k; lo and hi gather the lowest and highest fraction so far.
template <class D, class I> VEC_INLINE void truncate(D x, int32_t* k, D& lo, D& hi) {
  const I t = __builtin_convertvector(x, I);
  std::memcpy(k, &t, sizeof t);
  const D f = x - __builtin_convertvector(t, D);
  lo = f < lo ? f : lo;
  hi = f > hi ? f : hi;
}

// One more than the largest (j * m) ^ i over the grid's rows and the columns worked out.
constexpr int32_t xor_span(int32_t m) {
  int32_t top = 0;
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < cols; i++) top = std::max(top, (j * m) ^ i);
  return top + 1;
}
// The xor-plasma's sine terms all take a small whole number plus the phase: one table, in
// rounds of 32.
constexpr int32_t sines = (std::max({xor_span(16), xor_span(32), (cols - 1) * 8 + 1}) + 31) & ~31;

// The xor-plasma: n = 1024 a + 32 b + c, with 1024 a, 32 b and c stepped up from 1024, 32 and 1.
struct xor_frame {
  double ph;                              // the phase
  alignas(64) double bs[cols], bc[cols];  // sin and cos of 1024 a
  alignas(64) double ls[32], lc[32];      // sin and cos of c
  sc mid[32];                             // of 32 b + ph
  alignas(64) double sn[sines];           // sin(n + ph)
  alignas(64) double across[cols];        // sin(8 i + ph) * 30 + 150, red's share of column i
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

// The sines, then the channels of every row, as many columns at a time as D has doubles, the
// * 30 + 150 folded into the row's and the column's shares (a few units of 2^-53 more). A run of
// up to 16 columns from a multiple of its length, xored with 16 j or 32 j, is a run of the
// table.
template <class D, class I> VEC_INLINE void xor_terms(xor_frame& f) {
  constexpr int32_t n = sizeof(D) / sizeof(double);
  static_assert(cols % n == 0 && n <= 16);
  for (int32_t t = 0; t < sines; t += 32) {
    const sc p = f.part(t);
    for (int32_t c = 0; c < 32; c += n) {
      const D s = p.s * load<D>(f.lc + c) + p.c * load<D>(f.ls + c);
      std::memcpy(f.sn + t + c, &s, sizeof s);
    }
  }
  for (int32_t i = 0; i < cols; i++) f.across[i] = f.sn[8 * i] * 30 + 150;
  for (int32_t j = 0; j < grid_rows; j++) {
    const double c64 = f.of(j * 64).c, c256 = f.of(j * 256).c;
    // Rows stay below 1024, so (i * 1024) ^ j = 1024 i + j: the row's share is j + ph.
    const sc row = turn(f.mid[j >> 5], {f.ls[j & 31], f.lc[j & 31]});
    const double rc = row.c * 30, rs = row.s * 30, gk = 150 - c64 * 30, bk = c256 * 30;
    const int32_t gn = j * 16, bn = j * 32;
    D lo = D{} + 1, hi = D{};
    for (int32_t i = 0; i < cols; i += n) {
      const D red = load<D>(f.bc + i) * rc - load<D>(f.bs + i) * rs + load<D>(f.across + i);
      truncate<D, I>(red, f.red[j] + i, lo, hi);
      truncate<D, I>(load<D>(f.sn + (gn ^ i)) * 30 + gk, f.green[j] + i, lo, hi);
      truncate<D, I>(load<D>(f.sn + (bn ^ i)) * bk + 150, f.blue[j] + i, lo, hi);
    }
    bool near = false;
    for (int32_t l = 0; l < n; l++) near |= lo[l] < margin || hi[l] > 1 - margin;
    f.near[j] = near;
  }
}

void xor_v128(xor_frame& f) {
  xor_terms<d4, i4>(f);
}
#if PALUNE_X86
VEC_AVX2 void xor_avx2(xor_frame& f) {
  xor_terms<d4, i4>(f);
}
VEC_AVX512 void xor_avx512(xor_frame& f) {
  xor_terms<d8, i8>(f);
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
  if (vec == simd::avx512)
    xor_avx512(f);
  else if (vec == simd::avx2)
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
