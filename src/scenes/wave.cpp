// wave.cpp — the wave scene: the logo's rows shifted sideways, under a blur.
#include <array>
#include <cmath>

#include "render/filters.h"
#include "render/globals.h"
#include "render/simd.h"
#include "render/vec.h"
#include "scenes/scenes.h"

constexpr int32_t band = band_end - band_top;  // rows in the band

// The factors of a row's offset that do not move with the phase: how far the row may reach,
// sin(k * 3.14 / 180) for row k of the band, and which way it bends, cos(j - 0.87...) for
// screen row j. The row number itself, in radians, makes the edge jagged. They are the same
// calls every frame, so they are made once.
struct row_factors {
  std::array<double, band> reach, bend;
};
static const row_factors& factors() {
  static const row_factors f = [] {
    row_factors r;
    for (int32_t k = 0; k < band; k++) {
      r.reach[k] = std::sin(k * 3.14 / 180);
      r.bend[k] = std::cos(k + band_top - 0.8722222222222222);
    }
    return r;
  }();
  return f;
}

// Row j's shift for a swing of a = sin(phase) * 10. Truncating the positive sum floors the
// offset, so an offset of -0.3 moves the row one pixel left.
static int32_t shift(int32_t j, double a) {
  const int32_t k = j - band_top, src = j * w;
  const double b = factors().reach[k] * a;
  return static_cast<int32_t>(factors().bend[k] * b + src) - src;
}

int32_t wave_shift(int32_t j) {
  return shift(j, std::sin(phase()) * 10);
}

// A row's plain vector copy: the compiler's own for a fixed size, rep movsq, crawls when a shift
// leaves the destination misaligned. Each path moves its widest vectors.
static_assert(w % 16 == 0, "a row is whole 512-bit vectors");

static void copy_v128(uint32_t* dst, const uint32_t* src) {
  for (int32_t i = 0; i < w; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
}

#if PALUNE_X86
VEC_AVX2 static void copy_avx2(uint32_t* dst, const uint32_t* src) {
  for (int32_t i = 0; i < w; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
}

VEC_AVX512 static void copy_avx512(uint32_t* dst, const uint32_t* src) {
  for (int32_t i = 0; i < w; i += 16) _mm512_storeu_si512(dst + i, _mm512_loadu_si512(src + i));
}
#endif

void wave(uint32_t cap) {
  // Rows spill into their neighbours and leave gaps that keep the previous frame's pixels.
  const double a = std::sin(phase()) * 10;
  for (int32_t j = band_top; j < band_end; j++) {
    uint32_t* const dst = v + j * w + shift(j, a);
#if PALUNE_X86
    if (vec == simd::avx512)
      copy_avx512(dst, lg + j * w);
    else if (vec == simd::avx2)
      copy_avx2(dst, lg + j * w);
    else
#endif
      copy_v128(dst, lg + j * w);
  }
  bl(v, w, h, cap);
}
