// test_paths.cpp — the fast fade, grid shader and lights against the plain per-pixel routines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/filters.h"
#include "render/globals.h"
#include "render/grid.h"
#include "render/simd.h"
#include "scenes/scenes.h"
#include "straight.h"

namespace {

const simd paths[] = {simd::v128, simd::avx2, simd::avx512};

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

TEST_F(Paths, FadeOfPartOfTheScreenLeavesTheRest) {
  noise();
  const std::vector<uint32_t> start = screen;
  straight::fd(77);
  const std::vector<uint32_t> faded = screen;
  struct part {
    int32_t first, end;
  };
  each_path([&](int p) {
    // Each path starts on a 64-byte boundary: parts that end before one, just after one and
    // on a partial vector.
    for (const part r : {part{3, 1001}, part{296 * w, w * h}, part{5, 5}, part{0, 17}, part{1, 4},
                         part{6, 70}, part{w * h - 13, w * h}}) {
      screen = start;
      fd(77, r.first, r.end);
      for (int32_t k = 0; k < w * h; k++)
        ASSERT_EQ(screen[k], k >= r.first && k < r.end ? faded[k] : start[k])
            << "path " << p << " part " << r.first << ".." << r.end << " element " << k;
    }
  });
}

TEST_F(Paths, GridShaderOnRandomAndOutOfRangeColoursWithItsFade) {
  struct row {
    const char* what;
    int32_t lo, hi;
    uint32_t cap;
  };
  // 0..255 takes the vector shader; a single colour outside takes the 16.16 walk everywhere.
  for (const row r : {row{"full range", 0, 255, 255}, row{"faded", 0, 255, 100},
                      row{"extremes", 254, 255, 254}, row{"black", 0, 0, 0},
                      row{"below zero", -40, 255, 255}, row{"above 255, faded", 0, 300, 17}})
    each_path([&](int p) {
      std::uniform_int_distribution<int32_t> c(r.lo, r.hi);
      for (vertex& q : g) q.red = c(rng), q.green = c(rng), q.blue = c(rng);
      noise();
      same([&] { shade(r.cap); },
           [&] {
             straight::rg();
             if (r.cap < 255) straight::fd(r.cap);
           },
           std::string(r.what) + " path " + std::to_string(p));
    });
}

// The screen anywhere in a 64-byte line, as a caller's buffer may be: the shader's stores line
// up with the lines, so each of the 16 places starts and ends its rows differently. Nothing
// before the screen or past row 295 is touched.
TEST_F(Paths, GridShaderAtEveryPlaceInALine) {
  constexpr int32_t guard = 32;  // pixels either side
  std::vector<uint32_t> room(w * h + 2 * guard + 16);
  const auto line = static_cast<int32_t>(reinterpret_cast<uintptr_t>(room.data()) / 4 % 16);
  std::uniform_int_distribution<int32_t> c(0, 255);
  for (vertex& q : g) q.red = c(rng), q.green = c(rng), q.blue = c(rng);
  each_path([&](int p) {
    for (int32_t s = 0; s < 16; s++)
      for (const uint32_t cap : {255u, 100u}) {
        for (uint32_t& x : room) x = rng();
        const std::vector<uint32_t> start = room;
        uint32_t* at = room.data() + guard + (16 - line + s) % 16;
        v = at;
        straight::rg();
        if (cap < 255) fd(cap, 0, 296 * w);  // the whole-screen plain fade would do rows 296..299
        const std::vector<uint32_t> want = room;
        room = start;
        v = at;
        rg(cap);
        for (size_t k = 0; k < room.size(); k++)
          ASSERT_EQ(room[k], want[k]) << "path " << p << " place " << s << " cap " << cap
                                      << " element " << k - (at - room.data());
      }
  });
  v = screen.data();
}

// One colour out of range, in each field of each of the first vertices of a round of four and
// in the last two, which come after the whole rounds: it alone must send the grid the 16.16 way.
TEST_F(Paths, GridShaderFindsALoneColourOutOfRange) {
  std::uniform_int_distribution<int32_t> c(0, 255);
  for (const int32_t k : {0, 1, 2, 3, 4, 1935, 1936, 1937})
    for (int32_t field = 0; field < 3; field++)
      for (const int32_t bad : {256, -1}) {
        for (vertex& q : g) q.red = c(rng), q.green = c(rng), q.blue = c(rng);
        (field == 0 ? g[k].red : field == 1 ? g[k].green : g[k].blue) = bad;
        same([&] { rg(); }, [&] { straight::rg(); },
             "vertex " + std::to_string(k) + " field " + std::to_string(field) + " = " +
                 std::to_string(bad));
      }
}

TEST_F(Paths, GridScenesFoldTheirFade) {
  struct row {
    const char* what;
    void (*fast)(uint32_t);
    void (*slow)();
  };
  for (const row r :
       {row{"lights", lights, straight::lights}, row{"plasma", plasma, straight::plasma},
        row{"xor-plasma", xorplasma, straight::xorplasma}})
    each_path([&](int p) {
      for (uint32_t cap : {0u, 1u, 128u, 254u, 255u}) {
        an = static_cast<float>(cap % 361);
        noise();
        same([&] { r.fast(cap); },
             [&] {
               r.slow();
               if (cap < 255) straight::fd(cap);
             },
             std::string(r.what) + " path " + std::to_string(p) + " cap " + std::to_string(cap));
      }
    });
  an = 0;
}

TEST_F(Paths, LightsAnywhereOnAnyGrid) {
  struct row {
    int32_t cx, cy;
    float radius;
  };
  std::vector<row> lights = {{200, 150, 8},       {203, 156, 8.5f},   {-10000, 9000, 50000},
                             {0, 0, 400},         {400, 296, 0.001f}, {401, 297, 1e30f},
                             {123, 45, 1.0f / 3}, {-7, 303, 12.0f},   {199, 151, 399.99f}};
  // Lights whose reach ends anywhere across the grid, its edges and beyond.
  std::uniform_int_distribution<int32_t> at(-300, 700);
  std::uniform_real_distribution<float> reach(0.5f, 450.0f);
  for (int k = 0; k < 40; k++) lights.push_back({at(rng), at(rng), reach(rng)});
  each_path([&](int p) {
    for (const row& l : lights) {
      // In 0..255, as every grid the lights fall on: a light leaves a vertex it does not reach
      // alone, where the plain version would cap a channel above 255.
      std::uniform_int_distribution<int32_t> c(0, 255);
      for (vertex& q : g) q.red = c(rng), q.green = c(rng), q.blue = c(rng);
      same([&] { gf(l.cx, l.cy, l.radius, 40, 150, 255); },
           [&] { straight::gf(l.cx, l.cy, l.radius, 40, 150, 255); },
           "path " + std::to_string(p) + " light at " + std::to_string(l.cx) + "," +
               std::to_string(l.cy) + " radius " + std::to_string(l.radius));
    }
  });
}

// A light reaches a vertex whose distance is a hair inside its radius and no further. So strong
// a light turns the faintest strength into a visible colour, so a vertex dropped or one too many
// shows. Radii exactly at a vertex distance (a whole one, a root, the clamped 400 and 500) and
// one step of a float either side.
TEST_F(Paths, LightsReachExactlyToTheirRadius) {
  struct row {
    int32_t cx, cy;
    float radius;  // a distance from (cx, cy) to some vertex
  };
  const row rows[] = {{200, 146, 10},  // (208, 152): 8 across, 6 down
                      {203, 149, std::sqrt(18.0f)},
                      {5, 3, std::sqrt(34.0f)},
                      {123, 40, 3},
                      {-3, 0, 3},
                      {-388, 152, 388},  // column 0 only
                      {800, 152, 400},   // every column 400 away, clamped
                      {900, 1000, 500},  // both clamped: every vertex 500 away
                      {393, 289, std::sqrt(2.0f)}};
  constexpr int32_t strong = 1 << 30;  // still in range plus 255, at full strength
  each_path([&](int p) {
    for (const row& l : rows)
      for (const float r :
           {std::nextafter(l.radius, 0.0f), l.radius, std::nextafter(l.radius, INFINITY)}) {
        for (vertex& q : g) q.red = q.green = q.blue = 0;
        same([&] { gf(l.cx, l.cy, r, strong, 1, strong / 3); },
             [&] { straight::gf(l.cx, l.cy, r, strong, 1, strong / 3); },
             "path " + std::to_string(p) + " light at " + std::to_string(l.cx) + "," +
                 std::to_string(l.cy) + " radius " + std::to_string(r));
      }
  });
}

}  // namespace
