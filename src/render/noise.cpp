// noise.cpp — glibc's TYPE_3 additive feedback generator, r[i] = r[i-3] + r[i-31] mod 2^32.
#include "render/noise.h"

constexpr int32_t degree = 31;     // words of feedback
constexpr int32_t separation = 3;  // the nearer tap is r[i-3]
constexpr int32_t warm_up = 310;   // values the seeding draws and drops: ten per word

noise noise_start() {
  // The 34 seed words: 16807^i mod 2^31 - 1, then the first three again.
  uint32_t seed[degree + separation];
  seed[0] = 1;
  for (int32_t i = 1; i < degree; i++)
    seed[i] = static_cast<uint32_t>(16807u * static_cast<uint64_t>(seed[i - 1]) % 2147483647u);
  for (int32_t i = degree; i < degree + separation; i++) seed[i] = seed[i - degree];
  noise n;
  for (int32_t i = 0; i < degree; i++) n.r[i] = seed[i + separation];
  n.k = 0;
  for (int32_t i = 0; i < warm_up; i++) noise_next(n);
  return n;
}

int32_t noise_next(noise& n) {
  // Slot k holds r[i-31]; r[i-3] lies 28 slots on.
  const uint32_t x = n.r[n.k] + n.r[(n.k + degree - separation) % degree];
  n.r[n.k] = x;
  n.k = (n.k + 1) % degree;
  return static_cast<int32_t>(x >> 1);
}
