// simd.cpp — run-time detection of the CPU's vector instructions.
#include "render/simd.h"

#include "render/vec.h"

// Picks the widest vector path by testing from the widest down, once at static initialisation.
simd cpu_simd() {
#if PALUNE_X86
  __builtin_cpu_init();
  // A CPU with AVX-512F but no VBMI falls through to the AVX2 test.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
    return simd::avx512;
  if (__builtin_cpu_supports("avx2")) return simd::avx2;
#endif
  return simd::v128;
}

simd vec = cpu_simd();
