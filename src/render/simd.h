// simd.h — which vector instructions the drawing may use, chosen once from the CPU.
//
// Every machine has the 128-bit path: SSE2 on x86, NEON on aarch64, plain code elsewhere. The
// wider paths exist only on x86 and run only where the CPU reports them; each draws exactly the
// same pixels as the 128-bit one.
// cpu_simd()   the widest set this CPU runs; v128 on any machine but x86.
// vec          the set the drawing uses: cpu_simd() at start-up; tests lower it to compare.
#pragma once

#include <cstdint>

enum class simd : uint8_t { v128, avx2, avx512 };  // avx512: with BW, VL and VBMI

simd cpu_simd();
extern simd vec;
