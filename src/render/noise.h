// noise.h — the logo's random numbers: the sequence glibc's rand() gives when never seeded.
//
// The logo's look is this one sequence, so it is the project's own rather than the C library's,
// whose rand() differs from one library to the next (musl, emscripten).
// noise_start()   the generator as an unseeded rand() leaves it: seeded with 1, the first 310
//                 values already drawn and thrown away.
// noise_next(n)   the next value, 0..2^31-1, as rand() would return it; advances n.
#pragma once

#include <cstdint>

struct noise {
  uint32_t r[31];  // the last 31 words of the additive feedback, r[i-31] at slot k
  int32_t k;       // 0..30: the slot that the next word replaces
};

noise noise_start();
int32_t noise_next(noise& n);
