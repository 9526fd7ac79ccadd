// test_plasma.cpp — the two grid plasmas: vertex colours and coverage of the whole grid.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/globals.h"
#include "render/grid.h"
#include "render/simd.h"
#include "scenes/scenes.h"

namespace {

class Plasma : public ::testing::Test {
protected:
  std::vector<uint32_t> screen = std::vector<uint32_t>(w * h, 0x00ABCDEF);
  void SetUp() override {
    v = screen.data();
    grid_setup();
  }
  void TearDown() override {
    an = 0;
    vec = cpu_simd();
  }
};

struct expect {
  float an;
  int32_t c, r, red, green, blue;
};

void check(const expect& e) {
  const vertex& p = g[e.r * grid_cols + e.c];
  EXPECT_EQ(p.red, e.red) << "an " << e.an << " vertex (" << e.c << ", " << e.r << ")";
  EXPECT_EQ(p.green, e.green) << "an " << e.an << " vertex (" << e.c << ", " << e.r << ")";
  EXPECT_EQ(p.blue, e.blue) << "an " << e.an << " vertex (" << e.c << ", " << e.r << ")";
}

// At xor-plasma vertex (16, 1), (1*16)^16 = 0: a sum would give green 154.
TEST_F(Plasma, VertexColours) {
  struct row {
    void (*scene)(uint32_t);
    expect e;
  };
  for (const row& r :
       {row{plasma, {0, 0, 0, 110, 130, 190}}, row{plasma, {0, 1, 1, 32, 52, 60}},
        row{plasma, {360, 0, 0, 109, 129, 189}}, row{xorplasma, {0, 0, 0, 180, 120, 150}},
        row{xorplasma, {0, 1, 1, 199, 109, 148}}, row{xorplasma, {0, 16, 1, 172, 138, 150}},
        row{xorplasma, {360, 0, 0, 179, 119, 149}}}) {
    an = r.e.an;
    r.scene(255);
    SCOPED_TRACE(r.scene == plasma ? "plasma" : "xor-plasma");
    check(r.e);
  }
}

// The fast terms must truncate exactly as the formulas do at every angle the programme reaches,
// phase 0 among them, where some channels land exactly on whole numbers, and between them, on
// every vector path: each has kernels of its own. At 0x1.52f85ep+5 degrees the plasma's vertex
// (46, 13) has a channel so near a whole number that terms turned up from a few library calls,
// rather than the library's own, would truncate it one higher.
struct rgb {
  int32_t red, green, blue;
};
rgb plasma_formula(int32_t i, int32_t j, double ph) {
  const double s = std::cos(j * 512 + ph) + std::sin(i * 4096 + ph);
  return {static_cast<int32_t>(s * 30 + 80), static_cast<int32_t>(s * 30 + 100),
          static_cast<int32_t>(s * 50 + 140)};
}
rgb xor_formula(int32_t i, int32_t j, double ph) {
  return {static_cast<int32_t>((std::cos(((i * 1024) ^ j) + ph) + std::sin(i * 8 + ph)) * 30 + 150),
          static_cast<int32_t>((std::sin(((j * 16) ^ i) + ph) - std::cos(j * 64 + ph)) * 30 + 150),
          static_cast<int32_t>(std::cos(j * 256 + ph) * std::sin(((j * 32) ^ i) + ph) * 30 + 150)};
}

TEST_F(Plasma, BothMatchTheFormulasAtEveryAngle) {
  struct row {
    const char* what;
    void (*scene)(uint32_t);
    rgb (*formula)(int32_t, int32_t, double);
  };
  std::vector<float> angles = {0.5f, 1e-3f, 123.456f, 359.99f, 360.25f, 0x1.52f85ep+5f};
  for (int32_t a = 0; a <= 360; a++) angles.push_back(static_cast<float>(a));
  for (const simd path : {simd::v128, simd::avx2, simd::avx512})
    for (const row r :
         {row{"plasma", plasma, plasma_formula}, row{"xor-plasma", xorplasma, xor_formula}})
      for (float a : angles) {
        if (path > cpu_simd()) continue;
        vec = path;
        an = a;
        r.scene(255);
        const double ph = an * 3.14 / 180;
        for (int32_t j = 0; j < grid_rows; j++)
          for (int32_t i = 0; i < grid_cols; i++) {
            const vertex& p = g[j * grid_cols + i];
            const rgb want = r.formula(i, j, ph);
            ASSERT_TRUE(p.red == want.red && p.green == want.green && p.blue == want.blue)
                << r.what << " an " << a << " vertex (" << i << ", " << j << "): " << p.red << " "
                << p.green << " " << p.blue << " want " << want.red << " " << want.green << " "
                << want.blue << " on path " << static_cast<int>(path);
          }
      }
}

TEST_F(Plasma, BothWriteEveryVertexWithinRangeAndLeaveTheBottomRows) {
  struct range {
    int32_t lo, hi;
  };
  struct row {
    void (*scene)(uint32_t);
    range red, green, blue;
  };
  for (const row& r : {row{plasma, {20, 140}, {40, 160}, {40, 240}},
                       row{xorplasma, {90, 210}, {90, 210}, {120, 180}}})
    for (float a : {0.0f, 45.0f, 181.0f, 360.0f}) {
      for (vertex& p : g) p.red = p.green = p.blue = -1;
      an = a;
      r.scene(255);
      for (const vertex& p : g) {
        ASSERT_TRUE(p.red >= r.red.lo && p.red <= r.red.hi) << p.x << "," << p.y << " " << p.red;
        ASSERT_TRUE(p.green >= r.green.lo && p.green <= r.green.hi) << p.x << "," << p.y;
        ASSERT_TRUE(p.blue >= r.blue.lo && p.blue <= r.blue.hi) << p.x << "," << p.y;
      }
      EXPECT_EQ(g[grid_rows * grid_cols - 1].x, 400);  // positions untouched
      for (int32_t k = 296 * w; k < w * h; k++) ASSERT_EQ(screen[k], 0x00ABCDEFu) << k;
    }
}

}  // namespace
