// plasma.cpp — the two grid plasmas: sines of the vertex column and row plus the phase.
#include <cmath>

#include "render/globals.h"
#include "render/grid.h"
#include "scenes/scenes.h"

// The integer terms are formed in 32 bits and added to the phase in double; the arguments reach
// 204 806 radians, so only the library's fully reduced sin and cos give the right picture.

void plasma() {
  const double ph = phase();
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < grid_cols; i++) {
      const double s = std::cos(j * 512 + ph) + std::sin(i * 4096 + ph);
      vertex& p = g[j * grid_cols + i];
      p.red = static_cast<int32_t>(s * 30 + 80);
      p.green = static_cast<int32_t>(s * 30 + 100);
      p.blue = static_cast<int32_t>(s * 50 + 140);
    }
  rg();
}

void xorplasma() {
  const double ph = phase();
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < grid_cols; i++) {
      vertex& p = g[j * grid_cols + i];
      p.red =
          static_cast<int32_t>((std::cos(((i * 1024) ^ j) + ph) + std::sin(i * 8 + ph)) * 30 + 150);
      p.green =
          static_cast<int32_t>((std::sin(((j * 16) ^ i) + ph) - std::cos(j * 64 + ph)) * 30 + 150);
      p.blue =
          static_cast<int32_t>(std::cos(j * 256 + ph) * std::sin(((j * 32) ^ i) + ph) * 30 + 150);
    }
  rg();
}
