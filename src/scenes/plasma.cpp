// plasma.cpp — the two grid plasmas: sines of the vertex column and row plus the phase.
#include <algorithm>
#include <cmath>

#include "render/globals.h"
#include "render/grid.h"
#include "scenes/scenes.h"

// The integer terms are formed in 32 bits and added to the phase in double; the arguments reach
// 204 806 radians, so only the library's fully reduced sin and cos give the right picture.
// A term that the grid repeats (one per row, one per column, or an exclusive-or pattern that
// recurs) is the same call with the same argument, so each is made once a frame.

void plasma(uint32_t cap) {
  const double ph = phase();
  double across[grid_cols];  // sin(i * 4096 + ph) of each column i
  for (int32_t i = 0; i < grid_cols; i++) across[i] = std::sin(i * 4096 + ph);
  for (int32_t j = 0; j < grid_rows; j++) {
    const double down = std::cos(j * 512 + ph);
    for (int32_t i = 0; i < grid_cols; i++) {
      const double s = down + across[i];
      vertex& p = g[j * grid_cols + i];
      p.red = static_cast<int32_t>(s * 30 + 80);
      p.green = static_cast<int32_t>(s * 30 + 100);
      p.blue = static_cast<int32_t>(s * 50 + 140);
    }
  }
  shade(cap);
}

// One more than the largest (j * m) ^ i over the grid.
constexpr int32_t xor_span(int32_t m) {
  int32_t top = 0;
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < grid_cols; i++) top = std::max(top, (j * m) ^ i);
  return top + 1;
}
// The sine terms of the xor-plasma all take a small whole number plus the phase: one table.
constexpr int32_t sines = std::max({xor_span(16), xor_span(32), (grid_cols - 1) * 8 + 1});

void xorplasma(uint32_t cap) {
  const double ph = phase();
  static double sn[sines];  // sin(n + ph)
  for (int32_t n = 0; n < sines; n++) sn[n] = std::sin(n + ph);
  for (int32_t j = 0; j < grid_rows; j++) {
    const double c64 = std::cos(j * 64 + ph), c256 = std::cos(j * 256 + ph);
    for (int32_t i = 0; i < grid_cols; i++) {
      vertex& p = g[j * grid_cols + i];
      p.red = static_cast<int32_t>((std::cos(((i * 1024) ^ j) + ph) + sn[i * 8]) * 30 + 150);
      p.green = static_cast<int32_t>((sn[(j * 16) ^ i] - c64) * 30 + 150);
      p.blue = static_cast<int32_t>(c256 * sn[(j * 32) ^ i] * 30 + 150);
    }
  }
  shade(cap);
}
