// test_programme.cpp — the whole programme: every frame against its recorded checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "frame_hash.h"
#include "render/globals.h"
#include "render/simd.h"
#include "scenes/scenes.h"
#include "show/timeline.h"

namespace {

bool black_rows(const std::vector<uint32_t>& s, int32_t from, int32_t to) {
  return std::all_of(s.begin() + from * w, s.begin() + to * w, [](uint32_t p) { return p == 0; });
}

// Any change to the drawing, performance work above all, must keep every pixel of every frame,
// on every vector path this CPU runs. When a change of picture is intended, re-record with
// `make record-frames`.
class Programme : public ::testing::TestWithParam<simd> {};

TEST_P(Programme, EveryFrameMatchesItsRecordedChecksum) {
  if (GetParam() > cpu_simd()) GTEST_SKIP() << "this CPU lacks the instructions";
  vec = GetParam();
  const std::vector<uint64_t> want = recorded_hashes();
  ASSERT_EQ(want.size(), last_frame + 1) << "tests/data/frames.fnv is missing or damaged";
  std::vector<uint32_t> screen(w * h);
  v = screen.data();
  startup();
  int wrong = 0;
  for (uint32_t f = 0; f <= last_frame; f++) {
    draw_frame(f);
    // The angle runs 1, 2, ..., 360, 0, 1, ...: 361 values a cycle, through every scene.
    ASSERT_EQ(an, angle_of(f)) << "frame " << f;
    const uint64_t got = frame_hash(screen.data(), screen.size() * 4);
    if (got != want[f] && wrong++ < 5)
      ADD_FAILURE() << "frame " << f << " is " << hex(got) << ", was " << hex(want[f]);
    const std::string_view s = scene_at(f).name;
    if (f == scene_at(f).last) {
      ASSERT_TRUE(black_rows(screen, 0, h)) << "frame " << f;
    }
    if (s == "lights" || s == "plasma" || s == "xorplasma") {
      ASSERT_TRUE(black_rows(screen, 296, h)) << "frame " << f;
    }
    if (s == "wave") {
      const int32_t n = static_cast<int32_t>(f - scene_at(f).first + 1);  // its frames so far
      ASSERT_TRUE(black_rows(screen, 0, std::max(1, band_top - n))) << "frame " << f;
      ASSERT_TRUE(black_rows(screen, 200, h)) << "frame " << f;
    }
  }
  EXPECT_EQ(wrong, 0) << "frames differ from the recording";
}

std::string path_name(const ::testing::TestParamInfo<simd>& p) {
  return p.param == simd::v128 ? "v128" : p.param == simd::avx2 ? "avx2" : "avx512";
}
INSTANTIATE_TEST_SUITE_P(Paths, Programme, ::testing::Values(simd::v128, simd::avx2, simd::avx512),
                         path_name);

}  // namespace
