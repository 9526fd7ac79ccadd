// filters.cpp — the fade.
#include "render/filters.h"

#include <immintrin.h>

#include <cassert>

#include "render/globals.h"
#include "render/simd.h"

// Clamping each channel to the level in its own bit field is a per-byte minimum with the
// level in the three channel bytes and 0 in the top one.
static_assert(w * h % 16 == 0, "the fade works on whole vectors");

static void fd_sse2(uint32_t level) {
  const __m128i l = _mm_set1_epi32(static_cast<int>(level * 0x010101u));
  for (int32_t k = 0; k < w * h; k += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(v + k);
    _mm_storeu_si128(p, _mm_min_epu8(_mm_loadu_si128(p), l));
  }
}

__attribute__((target("avx2"))) static void fd_avx2(uint32_t level) {
  const __m256i l = _mm256_set1_epi32(static_cast<int>(level * 0x010101u));
  for (int32_t k = 0; k < w * h; k += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(v + k);
    _mm256_storeu_si256(p, _mm256_min_epu8(_mm256_loadu_si256(p), l));
  }
}

__attribute__((target("avx512f,avx512bw"))) static void fd_avx512(uint32_t level) {
  const __m512i l = _mm512_set1_epi32(static_cast<int>(level * 0x010101u));
  for (int32_t k = 0; k < w * h; k += 16)
    _mm512_storeu_si512(v + k, _mm512_min_epu8(_mm512_loadu_si512(v + k), l));
}

void fd(uint32_t level) {
  assert(level <= 255);
  if (vec == simd::avx512)
    fd_avx512(level);
  else if (vec == simd::avx2)
    fd_avx2(level);
  else
    fd_sse2(level);
}
