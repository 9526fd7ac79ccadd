// test_rotozoom_lanes.cpp — the rotozoom's vector paths against the plain loop, at every angle.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/globals.h"
#include "render/simd.h"
#include "scenes/scenes.h"
#include "straight.h"

namespace {

// Every texel differs from every other in the bits that survive the halving, and the screen is
// neither black nor symmetric, in all four bytes: a wrong texel, a swapped row or column, a blend
// with the wrong screen pixel or a carry between bytes all show. The band below the screen
// catches rows drawn past its end.
class RotozoomLanes : public ::testing::Test {
protected:
  std::vector<uint32_t> fast = std::vector<uint32_t>(w * h + 16 * w), slow = fast;
  const simd was = vec;
  uint32_t* const was_v = v;
  void SetUp() override {
    for (uint32_t i = 0; i < w * h; i++) {
      const uint32_t u = i * 0x9E3779B1u & 0x1FFFFF;  // odd factor: distinct below 2^21
      lg[i] = (u >> 14) << 17 | (u >> 7 & 0x7F) << 9 | (u & 0x7F) << 1 | (i & 0x010101);
    }
  }
  void TearDown() override {
    vec = was, v = was_v, an = 0;
    std::fill(std::begin(lg), std::end(lg), 0u);
  }
  static void fill(std::vector<uint32_t>& s) {
    for (uint32_t i = 0; i < s.size(); i++) s[i] = i * 0x85EBCA6Bu ^ i >> 5;
  }
};

// The vector paths truncate to 32 bits and wrap without dividing, which is exact only for
// coordinates within -1000..1000: every coordinate the scene's float chain reaches, at every
// angle, must lie there.
TEST_F(RotozoomLanes, CoordinatesStayWithin1000AtEveryAngle) {
  for (int a = 0; a <= 360; a++) {
    an = static_cast<float>(a);
    const roto_map m = rotozoom_map();
    float lo = 0, hi = 0, rs = m.s0, rt = m.t0;
    for (int32_t y = 0; y < h; y++, rs += m.dsy, rt += m.dty) {
      float s = rs, t = rt;
      for (int32_t x = 0; x < w; x++, s += m.dsx, t += m.dtx)
        lo = std::min({lo, s, t}), hi = std::max({hi, s, t});
    }
    ASSERT_GE(lo, -1000.0f) << "an " << a;
    ASSERT_LE(hi, 1000.0f) << "an " << a;
  }
}

// With the frame's fade folded in, at levels that vary with the angle.
TEST_F(RotozoomLanes, EveryPathMatchesStraightAtEveryAngle) {
  const char* const name[] = {"v128", "avx2", "avx512"};
  for (int a = 0; a <= 360; a++) {
    an = static_cast<float>(a);
    const uint32_t cap = a % 3 ? 255 : a * 7 % 256;
    fill(slow);
    v = slow.data();
    straight::rotozoom();
    if (cap < 255) straight::fd(cap);
    for (const simd p : {simd::v128, simd::avx2, simd::avx512}) {
      if (p > cpu_simd()) continue;
      fill(fast);
      vec = p, v = fast.data();
      rotozoom(cap);
      const auto d = std::mismatch(fast.begin(), fast.end(), slow.begin());
      const auto at = d.first - fast.begin();
      ASSERT_TRUE(d.first == fast.end())
          << name[static_cast<int>(p)] << ", an " << a << ", cap " << cap << ": pixel (" << at % w
          << ", " << at / w << ") is " << std::hex << *d.first << ", not " << *d.second;
    }
  }
}

}  // namespace
