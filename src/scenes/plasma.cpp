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

// The columns go up to sixteen at a time; the columns past the grid are worked out (their
// arguments are as good as any) but never stored.
constexpr int32_t cols = 56;
static_assert(cols >= grid_cols && cols % 8 == 0);

typedef double d4 __attribute__((vector_size(32)));  // four doubles
typedef double d8 __attribute__((vector_size(64)));  // eight doubles

// The helpers are always inlined into each target's kernel, so no vector crosses a real call.
#pragma GCC diagnostic ignored "-Wpsabi"

template <class D> VEC_INLINE D load(const double* p) {
  D x;
  std::memcpy(&x, p, sizeof x);
  return x;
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
  sc by32[32];                            // of 32 b
  sc mid[32];                             // of 32 b + ph
  bool ready;                             // all but the phase's terms worked out
  alignas(64) double sn[sines];           // sin(n + ph)
  alignas(64) double across[cols];        // sin(8 i + ph) * 30 + base, red's share of column i

  // All but the terms of the phase are the same every frame: worked out on the first.
  void set_up() {
    if (!ready) {
      const sc step_big = lib(1024), step_mid = lib(32), step_low = lib(1);
      sc b = {0, 1}, m = b, l = b;
      for (int32_t k = 0; k < cols; k++) bs[k] = b.s, bc[k] = b.c, b = turn(b, step_big);
      for (int32_t k = 0; k < 32; k++) {
        ls[k] = l.s, lc[k] = l.c, by32[k] = m;
        l = turn(l, step_low), m = turn(m, step_mid);
      }
      ready = true;
    }
    ph = phase();
    const sc p = lib(ph);
    for (int32_t k = 0; k < 32; k++) mid[k] = turn(by32[k], p);
  }
  sc part(int32_t n) const {  // of n - n % 32 + ph
    return turn({bs[n >> 10], bc[n >> 10]}, mid[n >> 5 & 31]);
  }
};

// Vertex (i, j) by the formula.
void xor_exact(int32_t i, int32_t j, double ph, vertex& q) {
  q.red = static_cast<int32_t>((std::cos(((i * 1024) ^ j) + ph) + std::sin(i * 8 + ph)) * 30 + 150);
  q.green =
      static_cast<int32_t>((std::sin(((j * 16) ^ i) + ph) - std::cos(j * 64 + ph)) * 30 + 150);
  q.blue = static_cast<int32_t>(std::cos(j * 256 + ph) * std::sin(((j * 32) ^ i) + ph) * 30 + 150);
}

// A row's shares of its channels, the * 30 + 150 folded in (a few units of 2^-53 more): red is
// bc * rc - bs * rs + across, green sin(gn ^ i) * 30 + gk, blue sin(bn ^ i) * bk + 150.
struct xor_row {
  double rc, rs, gk, bk;
  int32_t gn, bn;
};
VEC_INLINE xor_row row_of(const xor_frame& f, int32_t j) {
  const double c64 = f.part(j * 64).c, c256 = f.part(j * 256).c;  // multiples of 32
  // Rows stay below 1024, so (i * 1024) ^ j = 1024 i + j: the row's share is j + ph.
  const sc row = turn(f.mid[j >> 5], {f.ls[j & 31], f.lc[j & 31]});
  return {row.c * 30, row.s * 30, 150 - c64 * 30, c256 * 30, j * 16, j * 32};
}

// The sine table and the columns' shares of red, as many sines at a time as D has doubles.
template <class D> VEC_INLINE void xor_sines(xor_frame& f, double base = 150) {
  constexpr int32_t n = sizeof(D) / sizeof(double);
  for (int32_t t = 0; t < sines; t += 32) {
    const sc p = f.part(t);
    for (int32_t c = 0; c < 32; c += n) {
      const D s = p.s * load<D>(f.lc + c) + p.c * load<D>(f.ls + c);
      std::memcpy(f.sn + t + c, &s, sizeof s);
    }
  }
  for (int32_t i = 0; i < cols; i++) f.across[i] = f.sn[8 * i] * 30 + base;
}

// Row j of g by the formula, where a channel lies within the margin of a whole number (rare: a
// handful of rows in the whole programme).
void exact_row(const xor_frame& f, int32_t j) {
  for (int32_t i = 0; i < grid_cols; i++) xor_exact(i, j, f.ph, g[j * grid_cols + i]);
}

// The channels of a row's columns, truncated, into g; the formula decides the row where one lies
// within the margin of a whole number.
void put_row(const xor_frame& f, int32_t j, const int32_t* red, const int32_t* green,
             const int32_t* blue, bool near) {
  vertex* q = g + j * grid_cols;
  for (int32_t i = 0; i < grid_cols; i++)
    q[i].red = red[i], q[i].green = green[i], q[i].blue = blue[i];
  if (near) exact_row(f, j);
}

// A channel is worked out less a half, 149.5 in place of 150 (a few units of 2^-53 more): adding
// 1.5 * 2^52 rounds it to the nearest whole number, which is the channel's truncation unless the
// channel lies within the margin of a whole number, and which the sum holds in its low 32 bits.
// What the rounding took away, in -0.5..0.5, shows how near. Additions only: WebAssembly's
// conversions between doubles and integers go a lane at a time.
constexpr double whole = 0x1.8p52;

// The rows, four columns at a time in two halves. A run of up to 16 columns from a multiple of
// its length, xored with 16 j or 32 j, is a run of the table. One lowest and one highest
// rounding serve the row's three channels: sixteen registers hold no more.
VEC_INLINE __m128i rounded4(__m128d x0, __m128d x1, __m128d& lo, __m128d& hi) {
  const __m128d m = _mm_set1_pd(whole);
  const __m128d y0 = _mm_add_pd(x0, m), y1 = _mm_add_pd(x1, m);
  const __m128d o0 = _mm_sub_pd(x0, _mm_sub_pd(y0, m)), o1 = _mm_sub_pd(x1, _mm_sub_pd(y1, m));
  lo = _mm_min_pd(lo, _mm_min_pd(o0, o1)), hi = _mm_max_pd(hi, _mm_max_pd(o0, o1));
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castpd_ps(y0), _mm_castpd_ps(y1), _MM_SHUFFLE(2, 0, 2, 0)));
}
VEC_INLINE __m128d red2(const xor_frame& f, int32_t i, __m128d rc, __m128d rs) {
  return _mm_add_pd(
      _mm_sub_pd(_mm_mul_pd(_mm_load_pd(f.bc + i), rc), _mm_mul_pd(_mm_load_pd(f.bs + i), rs)),
      _mm_load_pd(f.across + i));
}
VEC_INLINE __m128d term2(const double* s, __m128d k, __m128d add) {
  return _mm_add_pd(_mm_mul_pd(_mm_load_pd(s), k), add);
}

void xor_v128(xor_frame& f) {
  xor_sines<d4>(f, 149.5);
  for (int32_t j = 0; j < grid_rows; j++) {
    const xor_row r = row_of(f, j);
    const __m128d rc = _mm_set1_pd(r.rc), rs = _mm_set1_pd(r.rs), gk = _mm_set1_pd(r.gk - 0.5),
                  bk = _mm_set1_pd(r.bk), thirty = _mm_set1_pd(30), base = _mm_set1_pd(149.5);
    alignas(16) int32_t red[cols], green[cols], blue[cols];
    __m128d lo = _mm_setzero_pd(), hi = lo;
    for (int32_t i = 0; i < cols; i += 4) {
      const double *gs = f.sn + (r.gn ^ i), *bs = f.sn + (r.bn ^ i);
      _mm_store_si128(reinterpret_cast<__m128i*>(red + i),
                      rounded4(red2(f, i, rc, rs), red2(f, i + 2, rc, rs), lo, hi));
      _mm_store_si128(reinterpret_cast<__m128i*>(green + i),
                      rounded4(term2(gs, thirty, gk), term2(gs + 2, thirty, gk), lo, hi));
      _mm_store_si128(reinterpret_cast<__m128i*>(blue + i),
                      rounded4(term2(bs, bk, base), term2(bs + 2, bk, base), lo, hi));
    }
    const int near = _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(lo, _mm_set1_pd(margin - 0.5)),
                                               _mm_cmpgt_pd(hi, _mm_set1_pd(0.5 - margin))));
    put_row(f, j, red, green, blue, near != 0);
  }
}

#if PALUNE_X86
// The same eight columns at a time. The low halves of the two sums come out in the order of
// columns 0, 1, 4, 5, 2, 3, 6, 7: put8 reads them so.
constexpr int32_t at[8] = {0, 1, 4, 5, 2, 3, 6, 7};  // where column k lies

VEC_AVX2 VEC_INLINE __m256i rounded8(__m256d x0, __m256d x1, __m256d& lo, __m256d& hi) {
  const __m256d m = _mm256_set1_pd(whole);
  const __m256d y0 = _mm256_add_pd(x0, m), y1 = _mm256_add_pd(x1, m);
  const __m256d o0 = _mm256_sub_pd(x0, _mm256_sub_pd(y0, m)),
                o1 = _mm256_sub_pd(x1, _mm256_sub_pd(y1, m));
  lo = _mm256_min_pd(lo, _mm256_min_pd(o0, o1)), hi = _mm256_max_pd(hi, _mm256_max_pd(o0, o1));
  return _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castpd_ps(y0), _mm256_castpd_ps(y1), _MM_SHUFFLE(2, 0, 2, 0)));
}
VEC_AVX2 VEC_INLINE __m256d red4(const xor_frame& f, int32_t i, __m256d rc, __m256d rs) {
  return _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(f.bc + i), rc),
                                     _mm256_mul_pd(_mm256_load_pd(f.bs + i), rs)),
                       _mm256_load_pd(f.across + i));
}
VEC_AVX2 VEC_INLINE __m256d term4(const double* s, __m256d k, __m256d add) {
  return _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(s), k), add);
}

// Eight vertices of g are five vectors of 32-bit fields: lane t of vector q is field p % 5 of
// vertex p / 5, p = 8 q + t. Each channel is spread by vertex and blended into its own fields.
template <int q>
VEC_AVX2 VEC_INLINE void put8(int32_t* out, __m256i red, __m256i green, __m256i blue) {
  constexpr auto in = [](int field) {
    int m = 0;
    for (int t = 0; t < 8; t++) m |= ((8 * q + t) % 5 == field) << t;
    return m;
  };
  const __m256i by = _mm256_setr_epi32(
      at[(8 * q) / 5], at[(8 * q + 1) / 5], at[(8 * q + 2) / 5], at[(8 * q + 3) / 5],
      at[(8 * q + 4) / 5], at[(8 * q + 5) / 5], at[(8 * q + 6) / 5], at[(8 * q + 7) / 5]);
  __m256i* p = reinterpret_cast<__m256i*>(out + 8 * q);
  __m256i x = _mm256_loadu_si256(p);
  constexpr int reds = in(2), greens = in(3), blues = in(4);  // immediates, even unoptimised
  x = _mm256_blend_epi32(x, _mm256_permutevar8x32_epi32(red, by), reds);
  x = _mm256_blend_epi32(x, _mm256_permutevar8x32_epi32(green, by), greens);
  x = _mm256_blend_epi32(x, _mm256_permutevar8x32_epi32(blue, by), blues);
  _mm256_storeu_si256(p, x);
}

// The channels of columns i..i+7 of row j, in put8's lane order, into g; past the grid's last
// vertex (48..50 are the last eight's first three) only the vertices it has.
VEC_AVX2 VEC_INLINE void put_row8(int32_t j, int32_t i, __m256i red, __m256i green, __m256i blue) {
  if (i + 8 <= grid_cols) {
    int32_t* o = &g[j * grid_cols + i].x;
    put8<0>(o, red, green, blue), put8<1>(o, red, green, blue);
    put8<2>(o, red, green, blue), put8<3>(o, red, green, blue);
    put8<4>(o, red, green, blue);
    return;
  }
  alignas(32) int32_t c[3][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(c[0]), red);
  _mm256_store_si256(reinterpret_cast<__m256i*>(c[1]), green);
  _mm256_store_si256(reinterpret_cast<__m256i*>(c[2]), blue);
  vertex* q = g + j * grid_cols + i;
  for (int32_t k = 0; i + k < grid_cols; k++)
    q[k].red = c[0][at[k]], q[k].green = c[1][at[k]], q[k].blue = c[2][at[k]];
}

VEC_AVX2 void xor_avx2(xor_frame& f) {
  xor_sines<d4>(f, 149.5);
  static_assert(cols == 56 && grid_cols == 51);
  for (int32_t j = 0; j < grid_rows; j++) {
    const xor_row r = row_of(f, j);
    const __m256d rc = _mm256_set1_pd(r.rc), rs = _mm256_set1_pd(r.rs),
                  gk = _mm256_set1_pd(r.gk - 0.5), bk = _mm256_set1_pd(r.bk),
                  thirty = _mm256_set1_pd(30), base = _mm256_set1_pd(149.5);
    __m256d lo = _mm256_setzero_pd(), hi = lo;
    for (int32_t i = 0; i < cols; i += 8) {
      const double *gs = f.sn + (r.gn ^ i), *bs = f.sn + (r.bn ^ i);
      const __m256i red = rounded8(red4(f, i, rc, rs), red4(f, i + 4, rc, rs), lo, hi);
      const __m256i green = rounded8(term4(gs, thirty, gk), term4(gs + 4, thirty, gk), lo, hi);
      const __m256i blue = rounded8(term4(bs, bk, base), term4(bs + 4, bk, base), lo, hi);
      put_row8(j, i, red, green, blue);
    }
    const int near = _mm256_movemask_pd(
        _mm256_or_pd(_mm256_cmp_pd(lo, _mm256_set1_pd(margin - 0.5), _CMP_LT_OQ),
                     _mm256_cmp_pd(hi, _mm256_set1_pd(0.5 - margin), _CMP_GT_OQ)));
    if (near) exact_row(f, j);
  }
}

// Sixteen vertices of g are five vectors of 32-bit fields, each field the same one every time:
// where each vector's lanes take red and green (lane v of red, or 16 + v of green) and blue,
// which of them are colours (the positions are kept) and which blue.
struct xor_lanes {
  int32_t rg[5][16], b[5][16];
  uint16_t colours[5], blues[5];
};
constexpr xor_lanes lanes = [] {
  xor_lanes l{};
  static_assert(sizeof(vertex) == 5 * sizeof(int32_t));
  for (int32_t q = 0; q < 5; q++)
    for (int32_t t = 0; t < 16; t++) {
      const int32_t p = q * 16 + t, vx = p / 5, field = p % 5;
      l.rg[q][t] = field == 3 ? 16 + vx : vx, l.b[q][t] = vx;
      if (field >= 2) l.colours[q] = static_cast<uint16_t>(l.colours[q] | 1 << t);
      if (field == 4) l.blues[q] = static_cast<uint16_t>(l.blues[q] | 1 << t);
    }
  return l;
}();

// A channel of eight columns rounded, what the rounding took away gathered in lo and hi. The
// zero-masked forms with every lane kept are the plain instructions; GCC 12 warns of the unused
// source the plain intrinsics leave undefined.
VEC_AVX512 VEC_INLINE __m512d rounded(__m512d x, __m512d& lo, __m512d& hi) {
  const __m512d y = _mm512_add_pd(x, _mm512_set1_pd(whole));
  const __m512d off = _mm512_sub_pd(x, _mm512_sub_pd(y, _mm512_set1_pd(whole)));
  lo = _mm512_maskz_min_pd(0xFF, lo, off), hi = _mm512_maskz_max_pd(0xFF, hi, off);
  return y;
}

// A row's three channels, each with its own lowest and highest rounding.
struct xor_acc {
  __m512d lo[3], hi[3];
};

// The three channels of eight columns from i, each rounded in its own sum.
struct xor_eight {
  __m512d red, green, blue;
};
VEC_AVX512 VEC_INLINE xor_eight eight(const xor_frame& f, const xor_row& r, int32_t i, xor_acc& a) {
  const __m512d red =
      _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(_mm512_load_pd(f.bc + i), _mm512_set1_pd(r.rc)),
                                  _mm512_mul_pd(_mm512_load_pd(f.bs + i), _mm512_set1_pd(r.rs))),
                    _mm512_load_pd(f.across + i));
  const __m512d green =
      _mm512_add_pd(_mm512_mul_pd(_mm512_load_pd(f.sn + (r.gn ^ i)), _mm512_set1_pd(30)),
                    _mm512_set1_pd(r.gk - 0.5));
  const __m512d blue =
      _mm512_add_pd(_mm512_mul_pd(_mm512_load_pd(f.sn + (r.bn ^ i)), _mm512_set1_pd(r.bk)),
                    _mm512_set1_pd(149.5));
  return {rounded(red, a.lo[0], a.hi[0]), rounded(green, a.lo[1], a.hi[1]),
          rounded(blue, a.lo[2], a.hi[2])};
}

// Sixteen whole numbers from the low halves of two sums' eight lanes each.
VEC_AVX512 VEC_INLINE __m512i join(__m512d a, __m512d b) {
  const __m512i low = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  return _mm512_permutex2var_epi32(_mm512_castpd_si512(a), low, _mm512_castpd_si512(b));
}

// Vertex fields of sixteen columns from three channels, vector q of five.
VEC_AVX512 VEC_INLINE __m512i fields(int32_t q, __m512i red, __m512i green, __m512i blue) {
  const __m512i x = _mm512_permutex2var_epi32(red, _mm512_loadu_si512(lanes.rg[q]), green);
  return _mm512_mask_permutexvar_epi32(x, lanes.blues[q], _mm512_loadu_si512(lanes.b[q]), blue);
}

// The rows sixteen columns at a time (the last run eight), put straight into g's fields.
VEC_AVX512 void xor_avx512(xor_frame& f) {
  xor_sines<d8>(f, 149.5);
  static_assert(cols == 56 && grid_cols == 51);
  for (int32_t j = 0; j < grid_rows; j++) {
    const xor_row r = row_of(f, j);
    int32_t* out = &g[j * grid_cols].x;
    xor_acc a;
    for (int32_t k = 0; k < 3; k++) a.lo[k] = a.hi[k] = _mm512_setzero_pd();
    for (int32_t i = 0; i < 48; i += 16) {
      const xor_eight e = eight(f, r, i, a), e2 = eight(f, r, i + 8, a);
      const __m512i red = join(e.red, e2.red), green = join(e.green, e2.green),
                    blue = join(e.blue, e2.blue);
      // A whole vector, its positions as they were, stores faster than a masked one.
#pragma GCC unroll 5
      for (int32_t q = 0; q < 5; q++) {
        int32_t* p = out + i * 5 + q * 16;
        _mm512_storeu_si512(p, _mm512_mask_blend_epi32(lanes.colours[q], _mm512_loadu_si512(p),
                                                       fields(q, red, green, blue)));
      }
    }
    // Vertices 48..50 are fifteen fields of one vector, the last of the grid for the last row.
    const xor_eight e = eight(f, r, 48, a);
    _mm512_mask_storeu_epi32(
        out + 240, lanes.colours[0] & 0x7FFF,
        fields(0, join(e.red, e.red), join(e.green, e.green), join(e.blue, e.blue)));
    __mmask8 near = 0;
    for (int32_t k = 0; k < 3; k++)
      near |= _mm512_cmp_pd_mask(a.lo[k], _mm512_set1_pd(margin - 0.5), _CMP_LT_OQ) |
              _mm512_cmp_pd_mask(a.hi[k], _mm512_set1_pd(0.5 - margin), _CMP_GT_OQ);
    if (near) exact_row(f, j);
  }
}
#endif

// The plasma's 89 distinct terms a frame are few enough for the library itself, though AVX-512
// and AVX2 first turn them up from three calls (below). The channels take the sum
// s = cos(512 j + ph) + sin(4096 i + ph) through s * 30 + 80, s * 30 + 100 and s * 50 + 140, each
// truncated: from the library's terms, all the rest is exact in vectors.
struct plasma_frame {
  alignas(64) double across[cols];  // sin(4096 i + ph) of column i, 0 past the grid
  double down[grid_rows];           // cos(512 j + ph) of row j
};
void plasma_terms(plasma_frame& f) {
  const double ph = phase();
  for (int32_t i = 0; i < grid_cols; i++) f.across[i] = std::sin(i * 4096 + ph);
  for (int32_t i = grid_cols; i < cols; i++) f.across[i] = 0;
  for (int32_t j = 0; j < grid_rows; j++) f.down[j] = std::cos(j * 512 + ph);
}

#if PALUNE_X86
// On the wider paths the terms come first from three library calls, turned up from ph by 4096 and
// by 512: each step adds a few units of 2^-53, and the library takes its argument rounded, at most
// 2^-36 away, so a channel lies within 2e-9 of the formula's and its truncation is the formula's
// wherever it lies farther than `margin` from a whole number. Where one in the frame lies nearer,
// the frame is drawn again from the library's own terms (the frames at phase 0 among them, whose
// corner lands exactly on whole numbers).
void plasma_turned(plasma_frame& f) {
  const double ph = phase();
  const sc big = lib(4096), small = lib(512);
  sc a = lib(ph), d = a;
  for (int32_t i = 0; i < grid_cols; i++) f.across[i] = a.s, a = turn(a, big);
  for (int32_t i = grid_cols; i < cols; i++) f.across[i] = 0;
  for (int32_t j = 0; j < grid_rows; j++) f.down[j] = d.c, d = turn(d, small);
}
#endif

// Two vectors of a row's sums gain little over these, with each channel stored on its own.
void plasma_v128(const plasma_frame& f) {
  for (int32_t j = 0; j < grid_rows; j++) {
    vertex* q = g + j * grid_cols;
    for (int32_t i = 0; i < grid_cols; i++) {
      const double s = f.down[j] + f.across[i];
      q[i].red = static_cast<int32_t>(s * 30 + 80);
      q[i].green = static_cast<int32_t>(s * 30 + 100);
      q[i].blue = static_cast<int32_t>(s * 50 + 140);
    }
  }
}

#if PALUNE_X86
// A channel of eight columns, truncated, in the order of at: a truncated channel plus 1.5 * 2^52
// is exact and holds it in its low 32 bits. With `track`, what the truncation took away is
// gathered in lo and hi, as on AVX-512.
template <bool track> VEC_AVX2 VEC_INLINE __m256d cut4(__m256d x, __m256d& lo, __m256d& hi) {
  const __m256d t = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  if constexpr (track) {
    const __m256d off = _mm256_sub_pd(x, t);
    lo = _mm256_min_pd(lo, off), hi = _mm256_max_pd(hi, off);
  }
  return _mm256_add_pd(t, _mm256_set1_pd(whole));
}
template <bool track>
VEC_AVX2 VEC_INLINE __m256i trunc8(__m256d x0, __m256d x1, __m256d& lo, __m256d& hi) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(cut4<track>(x0, lo, hi)),
                                               _mm256_castpd_ps(cut4<track>(x1, lo, hi)),
                                               _MM_SHUFFLE(2, 0, 2, 0)));
}

// With `track`, whether a channel lies within the margin of a whole number, as on AVX-512.
template <bool track> VEC_AVX2 bool plasma_avx2(const plasma_frame& f) {
  static_assert(cols == 56 && grid_cols == 51);
  __m256d lo = _mm256_set1_pd(1), hi = _mm256_setzero_pd();
  const __m256d thirty = _mm256_set1_pd(30), fifty = _mm256_set1_pd(50), r0 = _mm256_set1_pd(80),
                g0 = _mm256_set1_pd(100), b0 = _mm256_set1_pd(140);
  for (int32_t j = 0; j < grid_rows; j++) {
    const __m256d down = _mm256_set1_pd(f.down[j]);
    for (int32_t i = 0; i < cols; i += 8) {
      const __m256d s0 = _mm256_add_pd(down, _mm256_load_pd(f.across + i)),
                    s1 = _mm256_add_pd(down, _mm256_load_pd(f.across + i + 4));
      const __m256d t0 = _mm256_mul_pd(s0, thirty), t1 = _mm256_mul_pd(s1, thirty);
      const __m256i red = trunc8<track>(_mm256_add_pd(t0, r0), _mm256_add_pd(t1, r0), lo, hi);
      const __m256i green = trunc8<false>(_mm256_add_pd(t0, g0), _mm256_add_pd(t1, g0), lo, hi);
      const __m256i blue = trunc8<track>(_mm256_add_pd(_mm256_mul_pd(s0, fifty), b0),
                                         _mm256_add_pd(_mm256_mul_pd(s1, fifty), b0), lo, hi);
      put_row8(j, i, red, green, blue);
    }
  }
  return _mm256_movemask_pd(
             _mm256_or_pd(_mm256_cmp_pd(lo, _mm256_set1_pd(margin), _CMP_LT_OQ),
                          _mm256_cmp_pd(hi, _mm256_set1_pd(1 - margin), _CMP_GT_OQ))) != 0;
}

// The three channels of eight columns from i and eight from i2, truncated, in column order: a
// truncated channel plus 1.5 * 2^52 is exact and holds it in its low 32 bits, which join takes.
// With `track`, what the truncation took away is gathered in lo and hi for red and blue; green's
// is red's within a few units of 2^-45, far inside the margin. The zero-masked forms with every
// lane kept are the plain instructions, as in rounded.
template <bool track> VEC_AVX512 VEC_INLINE __m512d cut(__m512d x, __m512d& lo, __m512d& hi) {
  const __m512d t = _mm512_maskz_roundscale_pd(0xFF, x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  if constexpr (track) {
    const __m512d off = _mm512_sub_pd(x, t);
    lo = _mm512_maskz_min_pd(0xFF, lo, off), hi = _mm512_maskz_max_pd(0xFF, hi, off);
  }
  return _mm512_add_pd(t, _mm512_set1_pd(whole));
}
template <bool track>
VEC_AVX512 VEC_INLINE __m512i trunc16(__m512d x0, __m512d x1, __m512d& lo, __m512d& hi) {
  return join(cut<track>(x0, lo, hi), cut<track>(x1, lo, hi));
}
struct plasma_sixteen {
  __m512i red, green, blue;
};
template <bool track>
VEC_AVX512 VEC_INLINE plasma_sixteen sixteen(const plasma_frame& f, __m512d down, int32_t i,
                                             int32_t i2, __m512d& lo, __m512d& hi) {
  const __m512d thirty = _mm512_set1_pd(30), fifty = _mm512_set1_pd(50), r0 = _mm512_set1_pd(80),
                g0 = _mm512_set1_pd(100), b0 = _mm512_set1_pd(140);
  const __m512d s0 = _mm512_add_pd(down, _mm512_load_pd(f.across + i)),
                s1 = _mm512_add_pd(down, _mm512_load_pd(f.across + i2));
  const __m512d t0 = _mm512_mul_pd(s0, thirty), t1 = _mm512_mul_pd(s1, thirty);
  return {trunc16<track>(_mm512_add_pd(t0, r0), _mm512_add_pd(t1, r0), lo, hi),
          trunc16<false>(_mm512_add_pd(t0, g0), _mm512_add_pd(t1, g0), lo, hi),
          trunc16<track>(_mm512_add_pd(_mm512_mul_pd(s0, fifty), b0),
                         _mm512_add_pd(_mm512_mul_pd(s1, fifty), b0), lo, hi)};
}

// The rows sixteen columns at a time (the last run eight), put straight into g's fields. With
// `track`, whether a channel lies within the margin of a whole number (the columns past the grid
// among them: a needless check costs only time).
template <bool track> VEC_AVX512 bool plasma_avx512(const plasma_frame& f) {
  static_assert(cols == 56 && grid_cols == 51);
  __m512d lo = _mm512_set1_pd(1), hi = _mm512_setzero_pd();
  for (int32_t j = 0; j < grid_rows; j++) {
    const __m512d down = _mm512_set1_pd(f.down[j]);
    int32_t* out = &g[j * grid_cols].x;
    for (int32_t i = 0; i < 48; i += 16) {
      const plasma_sixteen e = sixteen<track>(f, down, i, i + 8, lo, hi);
#pragma GCC unroll 5
      for (int32_t q = 0; q < 5; q++) {
        int32_t* p = out + i * 5 + q * 16;
        _mm512_storeu_si512(p, _mm512_mask_blend_epi32(lanes.colours[q], _mm512_loadu_si512(p),
                                                       fields(q, e.red, e.green, e.blue)));
      }
    }
    // Vertices 48..50 are fifteen fields of one vector, the last of the grid for the last row.
    const plasma_sixteen e = sixteen<track>(f, down, 48, 48, lo, hi);
    _mm512_mask_storeu_epi32(out + 240, lanes.colours[0] & 0x7FFF,
                             fields(0, e.red, e.green, e.blue));
  }
  return (_mm512_cmp_pd_mask(lo, _mm512_set1_pd(margin), _CMP_LT_OQ) |
          _mm512_cmp_pd_mask(hi, _mm512_set1_pd(1 - margin), _CMP_GT_OQ)) != 0;
}
#endif

}  // namespace

void plasma(uint32_t cap) {
  static plasma_frame f;
#if PALUNE_X86
  if (vec == simd::avx512) {
    plasma_turned(f);
    if (plasma_avx512<true>(f)) plasma_terms(f), plasma_avx512<false>(f);
  } else if (vec == simd::avx2) {
    plasma_turned(f);
    if (plasma_avx2<true>(f)) plasma_terms(f), plasma_avx2<false>(f);
  } else {
    plasma_terms(f);
    plasma_v128(f);
  }
#else
  plasma_terms(f);
  plasma_v128(f);
#endif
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
  shade(cap);
}
