// simd.h — which vector instructions the drawing may use, chosen once from the CPU.
//
// The portable path needs only SSE2, which every x86-64 has. Wider paths run only where the
// CPU reports them, and each draws exactly the same pixels as the portable one.
// cpu_simd()   the widest set this CPU runs.
// vec          the set the drawing uses: cpu_simd() at start-up; tests lower it to compare.
#pragma once

#include <cstdint>

enum class simd : uint8_t { sse2, avx2, avx512 };  // avx512: with BW, VL and VBMI

simd cpu_simd();
extern simd vec;
