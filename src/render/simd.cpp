// simd.cpp — run-time detection of the CPU's vector instructions.
#include "render/simd.h"

simd cpu_simd() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
    return simd::avx512;
  if (__builtin_cpu_supports("avx2")) return simd::avx2;
  return simd::sse2;
}

simd vec = cpu_simd();
