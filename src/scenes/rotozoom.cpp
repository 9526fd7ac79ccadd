// rotozoom.cpp — the rotozoom scene: the logo turned, zoomed and repeated, with trails.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "render/filters.h"
#include "render/globals.h"
#include "render/simd.h"
#include "render/vec.h"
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

namespace {

// The vector paths draw a block of rows side by side, one row a lane, each lane repeating the
// scalar loop's float additions exactly. Coordinates stay within -1000..1000 (tested), so
// 32-bit truncation equals the 64-bit one and the wrap needs no division: in 16 bits,
// negatives move up by 1296 = 96 + 3 * 400 columns and 1396 = 196 + 4 * 300 rows, then
// u * 1311 >> 19 and u * 1748 >> 19 are u / 400 and u / 300 exactly for u < 4798.
// Texels are loaded one at a time: measured, that beat vector gathers. Each path works out
// eight pixels' indices for its block of rows (8 on the 128-bit path, 16 on
// AVX2 and AVX-512), stores them, and reads them back while the next eight are worked out,
// inserting each texel straight into a vector: the index arithmetic and the loads then share the
// cycles. The paths read two rows' indices at a time, which keeps the vector units free of moving
// indices and texels through general registers; AVX-512 works out its 16 rows' indices in
// 512-bit vectors, which spares instructions, and loads texels as AVX2 does. A frame with no
// fade skips the minimum.
constexpr int32_t rows_padded = 304;  // h rounded up to whole blocks of 16 rows

// The fade as a per-byte minimum: its level in the three channel bytes; 255 touches nothing.
constexpr int caps(uint32_t level) {
  return level >= 255 ? -1 : fade_bytes(level);
}

// A column word (low) and a row word (high) in one 32-bit lane.
constexpr int32_t pair(int32_t c, int32_t r) {
  return r << 16 | c;
}

// st: every row's first (s, t), interleaved, from the serial chain down the left edge. Rows
// past h repeat the last, so that their lanes stay in range; they are never drawn.
void row_starts(const roto_map& m, float* st) {
  float s = m.s0, t = m.t0;
  for (int32_t y = 0; y < rows_padded; y++) {
    st[2 * y] = s, st[2 * y + 1] = t;
    if (y < h - 1) s += m.dsy, t += m.dty;
  }
}

VEC_INLINE int texel(uint64_t i) {  // lg at the low 32 bits of i
  assert(static_cast<uint32_t>(i) < static_cast<uint32_t>(w * h));
  return static_cast<int>(lg[static_cast<uint32_t>(i)]);
}

// The lg indices of four rows, in lane order, from their (s, t): rows 0-1 in a, 2-3 in b.
// u holds each pixel's column and row words, q their quotients by 400 and 300.
__m128i wrap4(__m128 a, __m128 b) {
  __m128i u = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
  u = _mm_add_epi16(u, _mm_and_si128(_mm_srai_epi16(u, 15), _mm_set1_epi32(pair(1296, 1396))));
  const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(u, _mm_set1_epi32(pair(1311, 1748))), 3);
  u = _mm_sub_epi16(u, _mm_mullo_epi16(q, _mm_set1_epi32(pair(400, 300))));
  return _mm_madd_epi16(u, _mm_set1_epi32(pair(1, 400)));
}

// avg() per byte: the halves of two even bytes add up to their rounded-up mean.
__m128i avg4(__m128i a, __m128i b) {
  const __m128i even = _mm_set1_epi8(-2);
  return _mm_avg_epu8(_mm_and_si128(a, even), _mm_and_si128(b, even));
}

// Four texels into one vector: each load goes straight into a vector register, so the only
// shuffles are the three that join them.
VEC_INLINE __m128i texels4(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) {
  const __m128i x01 =
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(texel(i0)), _mm_cvtsi32_si128(texel(i1)));
  const __m128i x23 =
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(texel(i2)), _mm_cvtsi32_si128(texel(i3)));
  return _mm_unpacklo_epi64(x01, x23);
}

template <bool fade> void v128(const roto_map& m, const float* st, uint32_t level) {
  // Eight rows a block, two groups of four side by side: measured faster than four alone.
  constexpr int32_t n = 8;
  const __m128i cap = _mm_set1_epi32(caps(level));
  const __m128 d = _mm_setr_ps(m.dsx, m.dtx, m.dsx, m.dtx);
  for (int32_t y0 = 0; y0 < h; y0 += n) {
    __m128 a[n / 4], b[n / 4];
    for (int g = 0; g < n / 4; g++)
      a[g] = _mm_load_ps(st + 2 * (y0 + 4 * g)), b[g] = _mm_load_ps(st + 2 * (y0 + 4 * g) + 4);
    alignas(16) uint32_t ixs[2][8][n];  // pixel x + k of row r in ixs[x / 8 & 1][k][r]
    // One pixel's indices for every row; the next chunk's come 16 / n of them after each pair
    // of rows.
    const auto step = [&](uint32_t* ix) {
#pragma GCC unroll 4
      for (int g = 0; g < n / 4; g++) {
        _mm_store_si128(reinterpret_cast<__m128i*>(ix + 4 * g), wrap4(a[g], b[g]));
        a[g] = _mm_add_ps(a[g], d), b[g] = _mm_add_ps(b[g], d);
      }
    };
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) step(ixs[0][k]);
    const int32_t rows = std::min<int32_t>(n, h - y0);
    for (int32_t x = 0; x < w; x += 8) {
      const uint32_t(*ix)[n] = ixs[x / 8 & 1];
      uint32_t(*next)[n] = ixs[(x / 8 & 1) ^ 1];
      const bool more = x + 8 < w;
#pragma GCC unroll 8
      for (int32_t r = 0; r < n; r += 2) {
        if (r < rows) {
          // Rows r and r + 1 at once: their indices come in one 64-bit load a pixel.
          uint64_t q[8];
#pragma GCC unroll 8
          for (int k = 0; k < 8; k++) std::memcpy(q + k, ix[k] + r, sizeof q[k]);
#pragma GCC unroll 2
          for (int32_t e = 0; e < 2; e++)
#pragma GCC unroll 2
            for (int32_t half = 0; half < 2; half++) {
              const uint64_t* i = q + 4 * half;
              const int sh = 32 * e;
              __m128i* p = reinterpret_cast<__m128i*>(v + (y0 + r + e) * w + x + 4 * half);
              const __m128i tex =
                  texels4(static_cast<uint32_t>(i[0] >> sh), static_cast<uint32_t>(i[1] >> sh),
                          static_cast<uint32_t>(i[2] >> sh), static_cast<uint32_t>(i[3] >> sh));
              __m128i mean = avg4(tex, _mm_loadu_si128(p));
              if (fade) mean = _mm_min_epu8(mean, cap);
              _mm_storeu_si128(p, mean);
            }
        }
        if (more)
#pragma GCC unroll 4
          for (int j = 0; j < 16 / n; j++) step(next[8 * r / n + j]);
      }
    }
  }
}

#if PALUNE_X86

VEC_AVX2 VEC_INLINE __m256i wrap8(__m256 a, __m256 b) {  // wrap4 on eight rows
  __m256i u = _mm256_packs_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b));
  u = _mm256_min_epu16(u, _mm256_add_epi16(u, _mm256_set1_epi32(pair(1296, 1396))));
  const __m256i q =
      _mm256_srli_epi16(_mm256_mulhi_epu16(u, _mm256_set1_epi32(pair(1311, 1748))), 3);
  u = _mm256_sub_epi16(u, _mm256_mullo_epi16(q, _mm256_set1_epi32(pair(400, 300))));
  return _mm256_madd_epi16(u, _mm256_set1_epi32(pair(1, 400)));
}

// Blends the texels of rows r and r + 1 of a block of n rows, pixels x..x+7, into the screen:
// ix[k] holds pixel x + k's indices, one row a lane; both rows' come in one 64-bit load.
template <int n, bool fade>
VEC_AVX2 VEC_INLINE void blend2(const uint32_t (*ix)[n], int32_t r, uint32_t* p, __m256i cap) {
  uint64_t q[8];  // the indices of rows r and r + 1 at pixel x + k, low and high
#pragma GCC unroll 8
  for (int k = 0; k < 8; k++) std::memcpy(q + k, ix[k] + r, sizeof q[k]);
  __m128i t[2][2];  // the texels of row r + e, pixels x..x+3 and x+4..x+7
#pragma GCC unroll 2
  for (int e = 0; e < 2; e++)
#pragma GCC unroll 2
    for (int half = 0; half < 2; half++) {
      const uint64_t* i = q + 4 * half;
      const int sh = 32 * e;
      __m128i x4 = _mm_cvtsi32_si128(texel(i[0] >> sh));
      x4 = _mm_insert_epi32(x4, texel(i[1] >> sh), 1);
      x4 = _mm_insert_epi32(x4, texel(i[2] >> sh), 2);
      t[e][half] = _mm_insert_epi32(x4, texel(i[3] >> sh), 3);
    }
  const __m256i even = _mm256_set1_epi8(-2);
#pragma GCC unroll 2
  for (int e = 0; e < 2; e++) {
    __m256i* d = reinterpret_cast<__m256i*>(p + e * w);
    const __m256i tex = _mm256_setr_m128i(t[e][0], t[e][1]);
    __m256i mean =
        _mm256_avg_epu8(_mm256_and_si256(tex, even), _mm256_and_si256(_mm256_loadu_si256(d), even));
    if (fade) mean = _mm256_min_epu8(mean, cap);
    _mm256_storeu_si256(d, mean);
  }
}

template <bool fade> VEC_AVX2 void avx2(const roto_map& m, const float* st, uint32_t level) {
  const __m256i cap = _mm256_set1_epi32(caps(level));
  const __m256 d = _mm256_setr_ps(m.dsx, m.dtx, m.dsx, m.dtx, m.dsx, m.dtx, m.dsx, m.dtx);
  for (int32_t y0 = 0; y0 < h; y0 += 16) {
    // Two groups of eight rows: 16 rows a block measured faster than 8. Packing works within
    // 128-bit halves, so a[g] takes rows 0, 1, 4, 5 of group g and b[g] rows 2, 3, 6, 7.
    __m256 a[2], b[2];
#pragma GCC unroll 2
    for (int g = 0; g < 2; g++) {
      const __m256 lo = _mm256_load_ps(st + 2 * (y0 + 8 * g)),
                   hi = _mm256_load_ps(st + 2 * (y0 + 8 * g) + 8);
      a[g] = _mm256_permute2f128_ps(lo, hi, 0x20), b[g] = _mm256_permute2f128_ps(lo, hi, 0x31);
    }
    alignas(32) uint32_t ixs[2][8][16];  // pixel x + k of row r in ixs[x / 8 & 1][k][r]
    // The next chunk's indices are worked out a pixel at a time after each pair of rows.
    const auto step = [&](uint32_t* ix) VEC_AVX2 {
#pragma GCC unroll 2
      for (int g = 0; g < 2; g++) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix + 8 * g), wrap8(a[g], b[g]));
        a[g] = _mm256_add_ps(a[g], d), b[g] = _mm256_add_ps(b[g], d);
      }
    };
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) step(ixs[0][k]);
    const int32_t rows = std::min<int32_t>(16, h - y0);
    for (int32_t x = 0; x < w; x += 8) {
      const uint32_t(*ix)[16] = ixs[x / 8 & 1];
      uint32_t(*next)[16] = ixs[(x / 8 & 1) ^ 1];
      const bool more = x + 8 < w;
#pragma GCC unroll 8
      for (int32_t r = 0; r < 16; r += 2) {
        if (r < rows) blend2<16, fade>(ix, r, v + (y0 + r) * w + x, cap);
        if (more) step(next[r / 2]);
      }
    }
  }
}

// GCC 12 warns of the unset vector that the unmasked forms of a few AVX-512 intrinsics pass on;
// their zero-masked forms with every lane kept are the same instructions without it.
constexpr __mmask16 all = 0xFFFF;

VEC_AVX512 VEC_INLINE __m512i wrap16(__m512 a, __m512 b) {  // wrap4 on sixteen rows
  __m512i u =
      _mm512_packs_epi32(_mm512_maskz_cvttps_epi32(all, a), _mm512_maskz_cvttps_epi32(all, b));
  u = _mm512_min_epu16(u, _mm512_add_epi16(u, _mm512_set1_epi32(pair(1296, 1396))));
  const __m512i q =
      _mm512_srli_epi16(_mm512_mulhi_epu16(u, _mm512_set1_epi32(pair(1311, 1748))), 3);
  u = _mm512_sub_epi16(u, _mm512_mullo_epi16(q, _mm512_set1_epi32(pair(400, 300))));
  return _mm512_madd_epi16(u, _mm512_set1_epi32(pair(1, 400)));
}

template <bool fade> VEC_AVX512 void avx512(const roto_map& m, const float* st, uint32_t level) {
  const __m256i cap = _mm256_set1_epi32(caps(level));
  const __m512 d = _mm512_setr4_ps(m.dsx, m.dtx, m.dsx, m.dtx);
  for (int32_t y0 = 0; y0 < h; y0 += 16) {
    // Packing works within 128-bit lanes: a takes rows 0, 1, 4, 5, 8, 9, 12, 13, b the others.
    const __m512 lo = _mm512_load_ps(st + 2 * y0), hi = _mm512_load_ps(st + 2 * y0 + 16);
    __m512 a = _mm512_maskz_shuffle_f32x4(all, lo, hi, 0x88),
           b = _mm512_maskz_shuffle_f32x4(all, lo, hi, 0xDD);
    alignas(64) uint32_t ixs[2][8][16];  // pixel x + k of row r in ixs[x / 8 & 1][k][r]
    const auto chunk = [&](uint32_t(*ix)[16]) VEC_AVX512 {
#pragma GCC unroll 8
      for (int k = 0; k < 8; k++, a = _mm512_add_ps(a, d), b = _mm512_add_ps(b, d))
        _mm512_store_si512(ix[k], wrap16(a, b));
    };
    chunk(ixs[0]);
    const int32_t rows = std::min<int32_t>(16, h - y0);
    for (int32_t x = 0; x < w; x += 8) {
      const uint32_t(*ix)[16] = ixs[x / 8 & 1];
      uint32_t(*next)[16] = ixs[(x / 8 & 1) ^ 1];
      const bool more = x + 8 < w;
#pragma GCC unroll 8
      for (int32_t r = 0; r < 16; r += 2) {
        if (r < rows) blend2<16, fade>(ix, r, v + (y0 + r) * w + x, cap);
        if (more) {
          _mm512_store_si512(next[r / 2], wrap16(a, b));
          a = _mm512_add_ps(a, d), b = _mm512_add_ps(b, d);
        }
      }
    }
  }
}
#endif

}  // namespace

void rotozoom(uint32_t cap) {
  assert(cap <= 255);
  const roto_map m = rotozoom_map();
  alignas(64) float st[2 * rows_padded];
  row_starts(m, st);
#if PALUNE_X86
  if (vec == simd::avx512)
    cap < 255 ? avx512<true>(m, st, cap) : avx512<false>(m, st, cap);
  else if (vec == simd::avx2)
    cap < 255 ? avx2<true>(m, st, cap) : avx2<false>(m, st, cap);
  else
#endif
    cap < 255 ? v128<true>(m, st, cap) : v128<false>(m, st, cap);
}
