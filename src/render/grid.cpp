// grid.cpp — setting up, lighting and shading the light grid.
#include "render/grid.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "render/filters.h"
#include "render/simd.h"
#include "render/vec.h"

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

// The light's strength at vertices first..last of a row whose distance from the centre's row
// is dy: 1 - distance / radius rounded to float, 0 at and beyond the radius. Every step is an
// exact or correctly rounded IEEE operation, as in scalar code, two or four vertices at a time
// (so up to three past `last` get written too). Distances are clamped to the screen size
// before squaring, so any centre is harmless.
static void strengths_v128(int32_t first, int32_t last, double dy, int32_t cx, float radius,
                           float* d) {
  const __m128d dy2 = _mm_set1_pd(dy * dy), r = _mm_set1_pd(radius), one = _mm_set1_pd(1);
  const __m128d c = _mm_set1_pd(cx), lim = _mm_set1_pd(w), sign = _mm_set1_pd(-0.0);
  for (int32_t i = first & ~1; i <= last; i += 2) {
    const __m128d px = _mm_setr_pd(i * cell, (i + 1) * cell);
    const __m128d dx = _mm_min_pd(_mm_andnot_pd(sign, _mm_sub_pd(px, c)), lim);
    const __m128d dist = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), dy2));
    const __m128 f = _mm_cvtpd_ps(_mm_sub_pd(one, _mm_div_pd(dist, r)));
    _mm_storel_pi(reinterpret_cast<__m64*>(d + i), _mm_max_ps(f, _mm_setzero_ps()));
  }
}

#if PALUNE_X86
VEC_AVX2 static void strengths_avx2(int32_t first, int32_t last, double dy, int32_t cx,
                                    float radius, float* d) {
  const __m256d dy2 = _mm256_set1_pd(dy * dy), r = _mm256_set1_pd(radius), one = _mm256_set1_pd(1);
  const __m256d c = _mm256_set1_pd(cx), lim = _mm256_set1_pd(w), sign = _mm256_set1_pd(-0.0);
  const __m256d step = _mm256_setr_pd(0, cell, 2 * cell, 3 * cell);
  for (int32_t i = first & ~3; i <= last; i += 4) {
    const __m256d px = _mm256_add_pd(_mm256_set1_pd(i * cell), step);
    const __m256d dx = _mm256_min_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(px, c)), lim);
    const __m256d dist = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
    const __m128 f = _mm256_cvtpd_ps(_mm256_sub_pd(one, _mm256_div_pd(dist, r)));
    _mm_storeu_ps(d + i, _mm_max_ps(f, _mm_setzero_ps()));
  }
}
#endif

// The vertices of a row that a light reaches, first..last (none when first > last). A vertex dx
// from the centre along the row (clamped to w, as the distance is) and dy across gets a strength
// above 0 only where its distance, the rounded root of dx^2 + dy^2, over the radius rounds below
// 1. Rounding never reverses an order and the radius is exact in double, so that needs
// dx^2 + dy^2 < radius^2, a comparison without rounding: radius^2 of a float is exact in double,
// and so is every dx^2 + dy^2 here. The row's reach is then |8i - cx| <= e, e the largest whole
// number up to w with e^2 + dy^2 < radius^2; e = w reaches the whole row. Every vertex left out
// would add exactly 0.
struct span {
  int32_t first, last;
};
static span reach(double dy, int32_t cx, double r2) {
  const double dy2 = dy * dy;
  if (!(dy2 < r2)) return {0, -1};
  auto in = [&](int32_t e) { return static_cast<double>(e) * e + dy2 < r2; };
  const double room = r2 - dy2;  // only a first guess at e^2: its rounding is mended below
  int32_t e = room >= static_cast<double>(w) * w ? w : static_cast<int32_t>(std::sqrt(room));
  while (e < w && in(e + 1)) e++;
  while (!in(e)) e--;  // stops at 0 at the latest, as dy^2 < radius^2
  if (e == w) return {0, cell_cols - 1};
  // Columns i with cx - e <= 8i <= cx + e, in 64 bits as the centre may lie anywhere.
  const int64_t lo = (static_cast<int64_t>(cx) - e + cell - 1) >> 3,
                hi = (static_cast<int64_t>(cx) + e) >> 3;
  static_assert(cell == 8);
  return {static_cast<int32_t>(std::max<int64_t>(lo, 0)),
          static_cast<int32_t>(std::min<int64_t>(hi, cell_cols - 1))};
}

// The light's strength at vertices s.first..s.last of a row dy from the centre (and at up to
// three more either side, which are not used).
static void strengths(span s, double dy, int32_t cx, float radius, float* d) {
#if PALUNE_X86
  if (vec >= simd::avx2)
    strengths_avx2(s.first, s.last, dy, cx, radius, d);
  else
#endif
    strengths_v128(s.first, s.last, dy, cx, radius, d);
}

// A vertex's (y, red, green, blue) words as a vector. Loading from y rather than red keeps the
// 16 bytes inside the vertex, so the last one never reads past the grid.
static __m128i words(const vertex& p) {
  static_assert(sizeof(vertex) == 20 && offsetof(vertex, blue) == 16);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p.y));
}

#if PALUNE_X86
// add_light() for the three channels at once: the same double products, sums and truncations;
// y goes through unchanged.
VEC_AVX2 static void light_row_avx2(vertex* row, span s, const float* d, int32_t cr, int32_t cg,
                                    int32_t cb) {
  const __m256d c = _mm256_setr_pd(0, cr, cg, cb);
  const __m128i cap = _mm_setr_epi32(INT32_MAX, 255, 255, 255);
  for (int32_t i = s.first; i <= s.last; i++) {
    const __m256d sum =
        _mm256_add_pd(_mm256_cvtepi32_pd(words(row[i])), _mm256_mul_pd(c, _mm256_set1_pd(d[i])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&row[i].y),
                     _mm_min_epi32(_mm256_cvttpd_epi32(sum), cap));
  }
}
#endif

void gf(int32_t cx, int32_t cy, float radius, int32_t cr, int32_t cg, int32_t cb) {
  if (!(radius > 0)) return;
  const double r2 = static_cast<double>(radius) * radius;
  float d[cell_cols + 3];  // the light's strength at each vertex of a row, 0..1, and spare room
  for (int32_t j = 0; j < cell_rows; j++) {
    const double dy =
        std::min(std::abs(static_cast<double>(j * cell) - cy), static_cast<double>(h));
    const span s = reach(dy, cx, r2);
    if (s.first > s.last) continue;
    strengths(s, dy, cx, radius, d);
    vertex* row = g + j * grid_cols;
#if PALUNE_X86
    if (vec >= simd::avx2) {
      light_row_avx2(row, s, d, cr, cg, cb);
      continue;
    }
#endif
    for (int32_t i = s.first; i <= s.last; i++) {
      add_light(row[i].red, cr, d[i]);
      add_light(row[i].green, cg, d[i]);
      add_light(row[i].blue, cb, d[i]);
    }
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

// The vector shader. One channel of a cell's pixel row lives in 8 lanes of 16 bits as 64 times
// its value: row k holds 64 * left_k + 8 * (right_k - left_k) * i, the exact bilinear blend
// times 64, so a shift by 6 gives what the 16.16 walk gives. With corners in 0..255 every lane
// stays below 2^14. A corner is loaded as its (y, red, green, blue) words.

// 64 * tl, 8 * (tr - tl), 8 * (bl - tl) and tl - tr - bl + br per channel, packed to 16 bits:
// {top-left, step along the row} and {step down the left edge, change of the row step}.
struct terms {
  __m128i top, down;
};

static terms cell_terms(int32_t o) {
  const __m128i tl = words(g[o]), tr = words(g[o + 1]), bl = words(g[o + grid_cols]),
                br = words(g[o + grid_cols + 1]);
  const __m128i a = _mm_slli_epi32(tl, 6), b = _mm_slli_epi32(_mm_sub_epi32(tr, tl), 3);
  const __m128i d = _mm_slli_epi32(_mm_sub_epi32(bl, tl), 3);
  const __m128i e = _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(br, bl), tr), tl);
  return {_mm_packs_epi32(a, b), _mm_packs_epi32(d, e)};
}

// Channel c's 8 lanes from packed terms {- x1 x2 x3 - y1 y2 y3}: x_c + y_c * i.
template <int c> static __m128i lanes(__m128i xy) {
  const __m128i i = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(xy, c * 0x55), c * 0x55);
  return _mm_add_epi16(_mm_unpacklo_epi64(t, t), _mm_mullo_epi16(_mm_unpackhi_epi64(t, t), i));
}

template <bool fade> static void cell_v128(int32_t o, uint32_t level) {
  const __m128i cap = _mm_set1_epi32(fade_bytes(level));
  const terms t = cell_terms(o);
  __m128i r = lanes<1>(t.top), gr = lanes<2>(t.top), b = lanes<3>(t.top);  // current pixel row
  const __m128i dr = lanes<1>(t.down), dg = lanes<2>(t.down), db = lanes<3>(t.down);  // row steps
  uint32_t* di = v + g[o].x + g[o].y * w;
  for (int32_t k = 0; k < cell; k++, di += w) {
    const __m128i gb = _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(gr, 6), 8), _mm_srli_epi16(b, 6));
    const __m128i red = _mm_srli_epi16(r, 6);
    __m128i lo = _mm_unpacklo_epi16(gb, red), hi = _mm_unpackhi_epi16(gb, red);
    if (fade) lo = _mm_min_epu8(lo, cap), hi = _mm_min_epu8(hi, cap);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(di), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(di + 4), hi);
    r = _mm_add_epi16(r, dr), gr = _mm_add_epi16(gr, dg), b = _mm_add_epi16(b, db);
  }
}

#if PALUNE_X86
// The same for two neighbouring cells at once, one in each 128-bit half.
VEC_AVX2 static __m256i corners2(int32_t o) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(words(g[o])), words(g[o + 1]), 1);
}

template <int c> VEC_AVX2 static __m256i lanes2(__m256i xy) {
  const __m256i i = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i t = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(xy, c * 0x55), c * 0x55);
  return _mm256_add_epi16(_mm256_unpacklo_epi64(t, t),
                          _mm256_mullo_epi16(_mm256_unpackhi_epi64(t, t), i));
}

template <bool fade> VEC_AVX2 static void cells_avx2(int32_t o, uint32_t level) {
  const __m256i cap = _mm256_set1_epi32(fade_bytes(level));
  const __m256i tl = corners2(o), tr = corners2(o + 1), bl = corners2(o + grid_cols),
                br = corners2(o + grid_cols + 1);
  const __m256i a = _mm256_slli_epi32(tl, 6), b = _mm256_slli_epi32(_mm256_sub_epi32(tr, tl), 3);
  const __m256i d = _mm256_slli_epi32(_mm256_sub_epi32(bl, tl), 3);
  const __m256i e = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(br, bl), tr), tl);
  const __m256i top = _mm256_packs_epi32(a, b), down = _mm256_packs_epi32(d, e);
  __m256i r = lanes2<1>(top), gr = lanes2<2>(top), bu = lanes2<3>(top);  // current pixel row
  const __m256i dr = lanes2<1>(down), dg = lanes2<2>(down), db = lanes2<3>(down);  // row steps
  uint32_t* di = v + g[o].x + g[o].y * w;
  for (int32_t k = 0; k < cell; k++, di += w) {
    const __m256i gb =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(gr, 6), 8), _mm256_srli_epi16(bu, 6));
    const __m256i red = _mm256_srli_epi16(r, 6);
    const __m256i lo = _mm256_unpacklo_epi16(gb, red), hi = _mm256_unpackhi_epi16(gb, red);
    __m256i a = _mm256_permute2x128_si256(lo, hi, 0x20),
            z = _mm256_permute2x128_si256(lo, hi, 0x31);
    if (fade) a = _mm256_min_epu8(a, cap), z = _mm256_min_epu8(z, cap);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(di), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(di + cell), z);
    r = _mm256_add_epi16(r, dr), gr = _mm256_add_epi16(gr, dg), bu = _mm256_add_epi16(bu, db);
  }
}

// The AVX-512 shader goes along each cell row 32 pixels at a time, in spans that begin on the
// screen's 64-byte lines: v may lie s pixels into one, and a store across two lines costs
// nearly as much as two. Each pixel row is 25 whole lines, so every row starts s pixels into
// one too; a row's first and last part lines are stored under a mask. Span q of a row covers
// pixels 32q - s .. 32q + 31 - s, parts of five cells at most, the first of them cell 4q - d.
//
// With corners in 0..255 a channel's blend of tl and tr at pixel i of a cell is
// (8 - i) * tl + i * tr; times 4 that is one byte multiply-add of the pair (tl, tr) with
// (4 * (8 - i), 4 * i). The step down a pixel row is the blend of the cell's lower vertex row
// less that of its upper one, so each vertex row's blends serve the cell row above and the one
// below. The running lanes hold 256 times a channel, wrapping modulo 2^16 on the way, so that
// each lane's high byte is the channel itself; a cell's last pixel row steps them to 8 times the
// next row's blends.
struct blends4 {
  __m512i r, g, b;  // 4 * ((8 - i) * left + i * right) for each pixel of a span
};

// Where each pixel of a span sits: word k of 128-bit lane l is pixel 4l + k, or 16 + 4l + k - 4
// from k = 4 on, so that unpacking each lane's low and high words gives the two lines. For each
// word, per s: which word of the span's pairs holds its cell's (tl, tr) for channel c, and its
// weights. The pairs are three dwords a cell, red, green and blue, tl | tr << 8 in each low word.
struct span_words {
  uint16_t at[3][32], wt[32];
};
constexpr int32_t lead(int32_t s) {  // d: how many cells the span starts before cell 4q
  return (s + cell - 1) / cell;
}
static constexpr std::array<span_words, 16> spans = [] {
  std::array<span_words, 16> t{};
  for (int s = 0; s < 16; s++)
    for (int l = 0; l < 4; l++)
      for (int k = 0; k < 8; k++) {
        const int p = (k < 4 ? 4 * l + k : 12 + 4 * l + k) - s + cell * lead(s);  // from cell 0
        const int n = p / cell, i = p % cell, word = 8 * l + k;
        for (int c = 0; c < 3; c++) t[s].at[c][word] = static_cast<uint16_t>(2 * (3 * n + c));
        t[s].wt[word] = static_cast<uint16_t>(4 * (cell - i) | 4 * i << 8);
      }
  return t;
}();

// The blends along span q of vertex row o for the span words t. m masks the 32 fields from the
// red of vertex 4q - d on to those in the row. Every colour loaded is ORed into `seen`.
VEC_AVX512 VEC_INLINE blends4 span_blends(int32_t o, int32_t q, int32_t d, __mmask32 m,
                                          const span_words& t, __m512i& seen) {
  // The field address, as an address even where it lies before the grid.
  const auto* f = reinterpret_cast<const int32_t*>(reinterpret_cast<uintptr_t>(&g[o].red) +
                                                   (4 * q - d) * sizeof(vertex));
  const __m512i a = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(m), f);
  const __m512i b = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(m >> 16), f + 16);
  // Cell n's colours: red, green and blue of its left vertex, then of its right one.
  const __m512i at = _mm512_setr_epi32(0, 1, 2, 5, 6, 7, 10, 11, 12, 15, 16, 17, 20, 21, 22, 22);
  const __m512i tl = _mm512_permutex2var_epi32(a, at, b);
  const __m512i tr = _mm512_permutex2var_epi32(a, _mm512_add_epi32(at, _mm512_set1_epi32(5)), b);
  seen = _mm512_ternarylogic_epi32(seen, tl, tr, 0xFE);                // the three ORed
  const __m512i pair = _mm512_or_si512(tl, _mm512_slli_epi16(tr, 8));  // in each low word
  const __m512i wt = _mm512_loadu_si512(t.wt);
  return {_mm512_maddubs_epi16(_mm512_permutexvar_epi16(_mm512_loadu_si512(t.at[0]), pair), wt),
          _mm512_maddubs_epi16(_mm512_permutexvar_epi16(_mm512_loadu_si512(t.at[1]), pair), wt),
          _mm512_maddubs_epi16(_mm512_permutexvar_epi16(_mm512_loadu_si512(t.at[2]), pair), wt)};
}

// Stores 16 pixels, under mask m when `part`, clamped to the level when `fade`.
template <bool fade, bool part>
VEC_AVX512 VEC_INLINE void put_line(uint32_t* at, __m512i x, __m512i cap, __mmask16 m) {
  if (fade) x = _mm512_min_epu8(x, cap);
  if (part)
    _mm512_mask_storeu_epi32(at, m, x);
  else
    _mm512_storeu_si512(at, x);
}

// Span q of cell row y from its top and bottom blends, pixel row by pixel row; the first line
// under mask m0 when `part0`, the second under m1 when `part1`.
template <bool fade, bool part0, bool part1>
VEC_AVX512 VEC_INLINE void span_avx512(int32_t y, int32_t q, int32_t s, const blends4& top,
                                       const blends4& bottom, __m512i cap, __mmask16 m0,
                                       __mmask16 m1) {
  const __m512i high = _mm512_set1_epi16(static_cast<int16_t>(0xFF00));
  __m512i r = _mm512_slli_epi16(top.r, 3), gr = _mm512_slli_epi16(top.g, 3),
          b = _mm512_slli_epi16(top.b, 3);  // the current pixel row
  const __m512i dr = _mm512_sub_epi16(bottom.r, top.r), dg = _mm512_sub_epi16(bottom.g, top.g),
                db = _mm512_sub_epi16(bottom.b, top.b);
  // The span's first line, as an address even where it lies before the screen.
  auto* di = reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(v + y * cell * w + 32 * q) -
                                         static_cast<uintptr_t>(s) * sizeof *v);
#pragma GCC unroll 8
  for (int32_t k = 0; k < cell; k++, di += w) {
    // The words (green & 0xFF00) | blue >> 8 beside red >> 8 are the pixels.
    const __m512i gb = _mm512_ternarylogic_epi32(gr, high, _mm512_srli_epi16(b, 8), 0xEA);
    const __m512i red = _mm512_srli_epi16(r, 8);
    put_line<fade, part0>(di, _mm512_unpacklo_epi16(gb, red), cap, m0);
    put_line<fade, part1>(di + 16, _mm512_unpackhi_epi16(gb, red), cap, m1);
    r = _mm512_add_epi16(r, dr), gr = _mm512_add_epi16(gr, dg), b = _mm512_add_epi16(b, db);
  }
}

// All cells, cell row by cell row, each vertex row's blends kept for the cell row below; false
// if some colour lies outside 0..255 (and then what was drawn is not the picture).
template <bool fade> VEC_AVX512 static bool shade_avx512(uint32_t level) {
  static_assert(cell == 8 && w % 16 == 0 && cell_cols * cell == 12 * 32 + 16);
  constexpr int32_t last = 12;  // the last span, 16 + s pixels, its second line s of them
  const __m512i cap = _mm512_set1_epi32(fade_bytes(level));
  const auto s = static_cast<int32_t>(reinterpret_cast<uintptr_t>(v) / sizeof *v % 16);
  const int32_t d = lead(s);
  const span_words& t = spans[s];
  const auto m0 = static_cast<__mmask16>(0xFFFF << s), m1 = static_cast<__mmask16>(~m0);
  __mmask32 fields[last + 1];  // each span's fields that lie in its row: vertices 0..50
  for (int32_t q = 0; q <= last; q++) {
    const int32_t lo = std::max(0, 5 * (d - 4 * q)), hi = std::min(31, 5 * (50 - 4 * q + d) + 2);
    fields[q] = static_cast<__mmask32>((0xFFFFFFFFu >> (31 - hi)) & (0xFFFFFFFFu << lo));
  }
  __m512i seen = _mm512_setzero_si512();
  blends4 top[last + 1];
  for (int32_t q = 0; q <= last; q++) top[q] = span_blends(0, q, d, fields[q], t, seen);
  for (int32_t y = 0; y < cell_rows; y++) {
    const int32_t o = (y + 1) * grid_cols;  // the vertex row below
    assert(g[o].x == 0 && g[o].y == (y + 1) * cell && g[o + cell_cols].x == w);
    blends4 bottom = span_blends(o, 0, d, fields[0], t, seen);
    span_avx512<fade, true, false>(y, 0, s, top[0], bottom, cap, m0, 0);
    top[0] = bottom;
    for (int32_t q = 1; q < last; q++) {
      bottom = span_blends(o, q, d, fields[q], t, seen);
      span_avx512<fade, false, false>(y, q, s, top[q], bottom, cap, 0, 0);
      top[q] = bottom;
    }
    bottom = span_blends(o, last, d, fields[last], t, seen);
    span_avx512<fade, false, true>(y, last, s, top[last], bottom, cap, 0, m1);
    top[last] = bottom;
  }
  return !_mm512_test_epi32_mask(seen, _mm512_set1_epi32(~0xFF));
}
#endif

// Whether every colour channel of g lies in 0..255. Four vertices are five vectors of 32-bit
// fields, the same five every time; a mask keeps the colours of each and drops the positions.
static bool in_range() {
  static_assert(sizeof(vertex) == 5 * sizeof(int32_t));
  constexpr int32_t per = 4;  // vertices a round
  const auto* f = reinterpret_cast<const int32_t*>(g);
  const __m128i m[5] = {_mm_setr_epi32(0, 0, -1, -1), _mm_setr_epi32(-1, 0, 0, -1),
                        _mm_setr_epi32(-1, -1, 0, 0), _mm_setr_epi32(-1, -1, -1, 0),
                        _mm_setr_epi32(0, -1, -1, -1)};
  __m128i any = _mm_setzero_si128();  // every colour ORed together
  int32_t k = 0;
  for (; k + per <= grid_rows * grid_cols; k += per)
#pragma GCC unroll 5
    for (int32_t q = 0; q < 5; q++)
      any = _mm_or_si128(any, _mm_and_si128(m[q], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                      f + 5 * k + 4 * q))));
  int32_t rest = 0;
  for (; k < grid_rows * grid_cols; k++) rest |= g[k].red | g[k].green | g[k].blue;
  any = _mm_or_si128(any, _mm_cvtsi32_si128(rest));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_andnot_si128(_mm_set1_epi32(0xFF), any),
                                           _mm_setzero_si128())) == 0xFFFF;
}

// The 128-bit and AVX2 shaders over every cell; `fade` clamps each channel to the level.
template <bool fade> static void shade_cells(uint32_t cap) {
  static_assert(cell_cols % 2 == 0, "cells are shaded in pairs at least");
  for (int32_t y = 0; y < cell_rows; y++)
    for (int32_t x = 0; x < cell_cols; x += 2) {
      const int32_t o = y * grid_cols + x;
#if PALUNE_X86
      if (vec >= simd::avx2) {
        cells_avx2<fade>(o, cap);
        continue;
      }
#endif
      cell_v128<fade>(o, cap), cell_v128<fade>(o + 1, cap);
    }
}

// Shades every cell with the vectors; false if some colour lies outside 0..255. Such a colour is
// never drawn, but would overflow the 16-bit lanes; the AVX-512 shader looks for one as it goes,
// and then what it drew is not the picture.
static bool shaded(uint32_t cap) {
#if PALUNE_X86
  if (vec == simd::avx512) return cap < 255 ? shade_avx512<true>(cap) : shade_avx512<false>(cap);
#endif
  if (!in_range()) return false;
  cap < 255 ? shade_cells<true>(cap) : shade_cells<false>(cap);
  return true;
}

void rg(uint32_t cap) {
  assert(cap <= 255);
  assert(reinterpret_cast<uintptr_t>(v) % sizeof *v == 0);
  if (shaded(cap)) return;
  // Out of range: the 16.16 walk over every cell, and the fade a pass of its own.
  for (int32_t y = 0; y < cell_rows; y++)
    for (int32_t x = 0; x < cell_cols; x++) gm(x, y);
  if (cap < 255) fd(cap, 0, cell_rows * cell * w);
}

void shade(uint32_t cap) {
  rg(cap);
  if (cap < 255) fd(cap, cell_rows * cell * w, w * h);
}

void grid_clear() {
  for (vertex& p : g) p.red = p.green = p.blue = 0;
}
