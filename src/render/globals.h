// globals.h — the state every drawing routine shares: screen, angle, light grid, logo.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

// Every pixel depends on each float and double operation being rounded to its own type. A
// compiler that keeps excess precision, as with x87 arithmetic, draws other pictures.
static_assert(FLT_EVAL_METHOD == 0,
              "PALUNE needs float and double arithmetic rounded at every operation "
              "(FLT_EVAL_METHOD 0); on 32-bit x86 build with -msse2 -mfpmath=sse");

constexpr int32_t w = 400;  // screen width in pixels; also the logo's row length
constexpr int32_t h = 300;  // screen height in pixels
// Screens and textures start on a cache line, so that no 512-bit access splits two: one that
// does costs half as much again (fd 12.2 us on a screen 16 bytes in, 7.8 on a line).
constexpr size_t line_bytes = 64;

// One light-grid vertex: where it stands on the screen and the colour it carries.
struct vertex {
  int32_t x;      // pixel column, 0..400
  int32_t y;      // pixel row, 0..296
  int32_t red;    // 0..255 when the grid is drawn
  int32_t green;  // 0..255 when the grid is drawn
  int32_t blue;   // 0..255 when the grid is drawn
};

constexpr int32_t grid_cols = 51;  // vertex columns; cells are one fewer
constexpr int32_t grid_rows = 38;  // vertex rows; cells are one fewer

extern uint32_t* v;                      // screen buffer, w*h pixels 0x00RRGGBB, never cleared
extern float an;                         // angle counter in degrees, 0..360, one step a frame
extern vertex g[grid_rows * grid_cols];  // light grid, row-major, vertex (c, r) at r*51 + c
alignas(line_bytes) extern uint32_t lg[w * h];  // logo texture, same layout as the screen

// The scenes' angle in radians. 3.14 rather than pi is part of the look: a turn is 6.28.
inline double phase() {
  return an * 3.14 / 180;
}
