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

// The xor-plasma's three channels of vertex (i, j) by the formula, before truncation.
double xor_red(int32_t i, int32_t j, double ph) {
  return (std::cos(((i * 1024) ^ j) + ph) + std::sin(i * 8 + ph)) * 30 + 150;
}
double xor_green(int32_t i, int32_t j, double ph) {
  return (std::sin(((j * 16) ^ i) + ph) - std::cos(j * 64 + ph)) * 30 + 150;
}
double xor_blue(int32_t i, int32_t j, double ph) {
  return std::cos(j * 256 + ph) * std::sin(((j * 32) ^ i) + ph) * 30 + 150;
}

namespace {

// The xor-plasma takes about 3300 distinct arguments n + ph a frame, n a whole number below
// 2^16. Their sines and cosines are put together by the addition theorem instead, from four
// library calls: n = 1024 a + 32 b + c, with the angles 1024 a, 32 b and c stepped up from
// 1024, 32 and 1; then the phase; then the argument's own rounding, d = ((n + ph) - n) - ph,
// which both subtractions leave exact. Each step adds at most a few units of 2^-53, so a sine
// or cosine lies within 1e-13 of the library's, and a channel, through * 30 + 150, within
// 1e-11 of the formula's. Its truncation is therefore the formula's wherever it lies farther
// than `margin` from a whole number; nearer than that, the formula itself decides.
constexpr double margin = 1e-8;

struct sc {
  double s, c;  // sine and cosine of one angle
};
sc turn(sc p, sc q) {  // the angle of p plus that of q
  return {p.s * q.c + p.c * q.s, p.c * q.c - p.s * q.s};
}
sc lib(double x) {
  return {std::sin(x), std::cos(x)};
}

// Angles a frame needs: sc of n + ph for any whole n below 51 * 1024.
struct angles {
  double ph;          // the phase
  sc big[grid_cols];  // of 1024 a
  sc mid[32];         // of 32 b + ph
  sc low[32];         // of c
  angles() : ph(phase()) {
    const sc p = lib(ph), step_big = lib(1024), step_mid = lib(32), step_low = lib(1);
    sc m = {0, 1};
    big[0] = low[0] = m, mid[0] = p;
    for (int32_t k = 1; k < grid_cols; k++) big[k] = turn(big[k - 1], step_big);
    for (int32_t k = 1; k < 32; k++)
      low[k] = turn(low[k - 1], step_low), m = turn(m, step_mid), mid[k] = turn(m, p);
  }
  sc part(int32_t n) const {  // of n - n % 32 + ph
    return turn(big[n >> 10], mid[n >> 5 & 31]);
  }
  sc rounded(sc r, int32_t n) const {  // r: of n + ph as a real sum
    const double d = ((n + ph) - n) - ph;
    return {r.s + r.c * d, r.c - r.s * d};
  }
  sc of(sc part, int32_t n) const { return rounded(turn(part, low[n & 31]), n); }
  sc of(int32_t n) const { return of(part(n), n); }
};

int32_t channel(double x, double (*exact)(int32_t, int32_t, double), int32_t i, int32_t j,
                double ph) {  // x > 0 from the fast terms
  const int32_t k = static_cast<int32_t>(x);
  return x - k < margin || x - k > 1 - margin ? static_cast<int32_t>(exact(i, j, ph)) : k;
}

// One more than the largest (j * m) ^ i over the grid.
constexpr int32_t xor_span(int32_t m) {
  int32_t top = 0;
  for (int32_t j = 0; j < grid_rows; j++)
    for (int32_t i = 0; i < grid_cols; i++) top = std::max(top, (j * m) ^ i);
  return top + 1;
}
// The sine terms all take a small whole number plus the phase: one table.
constexpr int32_t sines = std::max({xor_span(16), xor_span(32), (grid_cols - 1) * 8 + 1});

}  // namespace

void xorplasma(uint32_t cap) {
  const angles a;
  double sn[sines];  // sin(n + ph)
  for (int32_t n = 0; n < sines; n += 32) {
    const sc part = a.part(n);
    for (int32_t k = n; k < std::min(sines, n + 32); k++) sn[k] = a.of(part, k).s;
  }
  for (int32_t j = 0; j < grid_rows; j++) {
    const double c64 = a.of(j * 64).c, c256 = a.of(j * 256).c;
    // Rows stay below 1024, so (i * 1024) ^ j = 1024 i + j: the row's share is j + ph.
    const sc row = turn(a.mid[j >> 5], a.low[j & 31]);
    for (int32_t i = 0; i < grid_cols; i++) {
      vertex& q = g[j * grid_cols + i];
      const double red = (a.rounded(turn(a.big[i], row), i * 1024 + j).c + sn[i * 8]) * 30 + 150;
      const double green = (sn[(j * 16) ^ i] - c64) * 30 + 150;
      const double blue = c256 * sn[(j * 32) ^ i] * 30 + 150;
      q.red = channel(red, xor_red, i, j, a.ph);
      q.green = channel(green, xor_green, i, j, a.ph);
      q.blue = channel(blue, xor_blue, i, j, a.ph);
    }
  }
  shade(cap);
}
