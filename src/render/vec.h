// vec.h — the vector instructions, for every machine: x86's own, or SIMDe's versions of them.
//
// The 128-bit paths are written once, in SSE2 intrinsics. On x86 they compile to themselves; on
// any other machine SIMDe implements each one with that machine's own vectors (NEON on aarch64,
// WebAssembly's SIMD in a browser) or plain code, with the same result bit for bit. Building
// with SIMDE_NO_NATIVE takes SIMDe's plain code on x86 too.
// PALUNE_X86   1 where the intrinsics are x86's own: only there do the wider paths (AVX2 and
//              AVX-512, chosen at run time) exist, each function marked with its target.
// VEC_AVX2, VEC_AVX512  that mark: the instruction set a wider path's function is compiled for
//              (AVX-512 with BW and VBMI, as simd.h asks of the CPU).
// VEC_INLINE   a helper always inlined, so that it is compiled into each path that calls it with
//              that path's instructions.
#pragma once

#define VEC_INLINE __attribute__((always_inline)) inline

#if defined(__SSE2__) && !defined(SIMDE_NO_NATIVE)
#define PALUNE_X86 1
#include <immintrin.h>
#define VEC_AVX2 __attribute__((target("avx2")))
#define VEC_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#else
#define PALUNE_X86 0
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>
#endif

#if defined(__wasm_simd128__) && !defined(SIMDE_NO_NATIVE)
// SIMDe before 0.8 (Debian 12's) has no WebAssembly version of these four, and its plain loops
// go lane by lane through memory: the frame code's hottest multiplies would run eight times
// over. Each one here is the same operation on WebAssembly's own vectors, bit for bit.
#include <wasm_simd128.h>

#undef _mm_mullo_epi16
#undef _mm_mulhi_epu16
#undef _mm_madd_epi16
#undef _mm_movemask_epi8
#define _mm_mullo_epi16 wasm_mullo_epi16
#define _mm_mulhi_epu16 wasm_mulhi_epu16
#define _mm_madd_epi16 wasm_madd_epi16
#define _mm_movemask_epi8 wasm_movemask_epi8

// The low 16 bits of each product of eight 16-bit lanes.
static inline v128_t wasm_mullo_epi16(v128_t a, v128_t b) {
  return wasm_i16x8_mul(a, b);
}
// The high 16 bits of each unsigned product: the odd halves of eight 32-bit products.
static inline v128_t wasm_mulhi_epu16(v128_t a, v128_t b) {
  const v128_t low = wasm_u32x4_extmul_low_u16x8(a, b);
  const v128_t high = wasm_u32x4_extmul_high_u16x8(a, b);
  return wasm_i16x8_shuffle(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
}
// Signed 16-bit products, each neighbouring pair summed into 32 bits: the same wrap at 2^31.
static inline v128_t wasm_madd_epi16(v128_t a, v128_t b) {
  return wasm_i32x4_dot_i16x8(a, b);
}
// The top bit of each of the 16 bytes, byte 0 in bit 0.
static inline int wasm_movemask_epi8(v128_t a) {
  return static_cast<int>(wasm_i8x16_bitmask(a));
}
#endif
