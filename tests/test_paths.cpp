// test_paths.cpp — the fast fade, grid shader and lights against the plain per-pixel routines.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/filters.h"
#include "render/globals.h"
#include "render/grid.h"
#include "render/simd.h"
#include "straight.h"

namespace {

const simd paths[] = {simd::sse2, simd::avx2, simd::avx512};

// Runs body once per vector path this CPU has, restoring the CPU's own choice after.
template <class F> void each_path(F body) {
  for (simd p : paths) {
    if (p > cpu_simd()) continue;
    vec = p;
    body(static_cast<int>(p));
  }
  vec = cpu_simd();
}

class Paths : public ::testing::Test {
protected:
  std::vector<uint32_t> screen = std::vector<uint32_t>(w * h);
  std::mt19937 rng{20261220};
  void SetUp() override {
    v = screen.data();
    grid_setup();
  }
  void noise() {
    for (uint32_t& p : screen) p = rng();
  }
  // Draws with both versions from the same start; the screens must agree.
  template <class A, class B> void same(A fast, B slow, const std::string& what) {
    const std::vector<uint32_t> start = screen;
    const std::vector<vertex> grid(std::begin(g), std::end(g));
    slow();
    const std::vector<uint32_t> want = screen;
    const std::vector<vertex> want_grid(std::begin(g), std::end(g));
    screen = start;
    std::copy(grid.begin(), grid.end(), g);
    fast();
    for (int32_t k = 0; k < w * h; k++)
      ASSERT_EQ(screen[k], want[k]) << what << ": pixel (" << k % w << ", " << k / w << ")";
    for (size_t k = 0; k < want_grid.size(); k++)
      ASSERT_TRUE(g[k].red == want_grid[k].red && g[k].green == want_grid[k].green &&
                  g[k].blue == want_grid[k].blue)
          << what << ": vertex " << k;
  }
};

TEST_F(Paths, FadeAtEveryLevel) {
  noise();
  const std::vector<uint32_t> start = screen;
  each_path([&](int p) {
    for (uint32_t level = 0; level <= 255; level++) {
      screen = start;
      same([&] { fd(level); }, [&] { straight::fd(level); },
           "path " + std::to_string(p) + " level " + std::to_string(level));
    }
  });
}

TEST_F(Paths, GridShaderOnRandomAndOutOfRangeColours) {
  struct row {
    const char* what;
    int32_t lo, hi;
  };
  // 0..255 takes the vector shader; a single colour outside takes the 16.16 walk everywhere.
  for (const row r : {row{"full range", 0, 255}, row{"extremes", 254, 255}, row{"black", 0, 0},
                      row{"below zero", -40, 255}, row{"above 255", 0, 300}})
    each_path([&](int p) {
      std::uniform_int_distribution<int32_t> c(r.lo, r.hi);
      for (vertex& q : g) q.red = c(rng), q.green = c(rng), q.blue = c(rng);
      noise();
      same(rg, straight::rg, std::string(r.what) + " path " + std::to_string(p));
    });
}

TEST_F(Paths, LightsAnywhereOnAnyGrid) {
  struct row {
    int32_t cx, cy;
    float radius;
  };
  const row lights[] = {
      {200, 150, 8},      {203, 156, 8.5f},  {-10000, 9000, 50000},          {0, 0, 400},
      {400, 296, 0.001f}, {401, 297, 1e30f}, {-2147483647, 2147483647, 600}, {123, 45, 1.0f / 3}};
  each_path([&](int p) {
    for (const row& l : lights) {
      std::uniform_int_distribution<int32_t> c(0, 255), k(0, 300);
      for (vertex& q : g) q.red = c(rng), q.green = k(rng), q.blue = c(rng);
      same([&] { gf(l.cx, l.cy, l.radius, 40, 150, 255); },
           [&] { straight::gf(l.cx, l.cy, l.radius, 40, 150, 255); },
           "path " + std::to_string(p) + " light at " + std::to_string(l.cx) + "," +
               std::to_string(l.cy) + " radius " + std::to_string(l.radius));
    }
  });
}

}  // namespace
