// vec.h — the vector instructions, for every machine: x86's own, or SIMDe's versions of them.
//
// The 128-bit paths are written once, in SSE2 intrinsics. On x86 they compile to themselves; on
// any other machine SIMDe implements each one with that machine's own vectors (NEON on aarch64)
// or plain code, with the same result bit for bit. Building with SIMDE_NO_NATIVE takes SIMDe's
// plain code on x86 too.
// PALUNE_X86   1 where the intrinsics are x86's own: only there do the wider paths (AVX2 and
//              AVX-512, chosen at run time) exist, each function marked with its target.
#pragma once

#if defined(__SSE2__) && !defined(SIMDE_NO_NATIVE)
#define PALUNE_X86 1
#include <immintrin.h>
#else
#define PALUNE_X86 0
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>
#endif
