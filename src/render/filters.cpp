// filters.cpp — the fade.
#include "render/filters.h"

#include <cassert>
#include <cstdint>

#include "render/simd.h"
#include "render/vec.h"

// Clamping each channel to the level in its own bit field is a per-byte minimum with
// fade_bytes(level). Each path starts on a 64-byte boundary, so that no vector straddles two cache
// lines, and returns where it stopped.

static int32_t fd_v128(uint32_t level, int32_t k, int32_t end) {
  const __m128i l = _mm_set1_epi32(fade_bytes(level));
  for (; k + 4 <= end; k += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(v + k);
    _mm_storeu_si128(p, _mm_min_epu8(_mm_loadu_si128(p), l));
  }
  return k;
}

#if PALUNE_X86
VEC_AVX2 static int32_t fd_avx2(uint32_t level, int32_t k, int32_t end) {
  const __m256i l = _mm256_set1_epi32(fade_bytes(level));
  for (; k + 8 <= end; k += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(v + k);
    _mm256_storeu_si256(p, _mm256_min_epu8(_mm256_loadu_si256(p), l));
  }
  return k;
}

VEC_AVX512 static int32_t fd_avx512(uint32_t level, int32_t k, int32_t end) {
  const __m512i l = _mm512_set1_epi32(fade_bytes(level));
  for (; k + 16 <= end; k += 16)
    _mm512_storeu_si512(v + k, _mm512_min_epu8(_mm512_loadu_si512(v + k), l));
  return k;
}
#endif

void fd(uint32_t level, int32_t first, int32_t end) {
  assert(level <= 255 && 0 <= first && first <= end && end <= w * h);
  int32_t k = first;
  for (; k < end && reinterpret_cast<uintptr_t>(v + k) % 64 != 0; k++) v[k] = fade(v[k], level);
#if PALUNE_X86
  k = vec == simd::avx512 ? fd_avx512(level, k, end)
      : vec == simd::avx2 ? fd_avx2(level, k, end)
                          : fd_v128(level, k, end);
#else
  k = fd_v128(level, k, end);
#endif
  for (; k < end; k++) v[k] = fade(v[k], level);
}
