// test_blur.cpp — the lane-parallel blur against the plain one, on every vector path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "render/filters.h"
#include "render/globals.h"
#include "render/logo.h"
#include "render/simd.h"
#include "scenes/scenes.h"
#include "show/timeline.h"
#include "straight.h"

namespace {

std::string hex(uint32_t x) {
  char s[9];
  std::snprintf(s, sizeof s, "%08x", x);
  return s;
}

struct image {
  std::string name;
  int32_t width, height;
  std::vector<uint32_t> px;
};

// Where bl first differs from straight::bl on im, or "" if nowhere; below 255, with every pixel
// faded afterwards. Buffers are exactly the image's size, so the sanitizer build catches any step
// past either end.
std::string diff(const image& im, uint32_t level = 255) {
  std::vector<uint32_t> fast = im.px, slow = im.px;
  bl(fast.data(), im.width, im.height, level);
  straight::bl(slow.data(), im.width, im.height);
  if (level < 255)
    for (uint32_t& p : slow) p = fade(p, level);
  const auto d = std::mismatch(fast.begin(), fast.end(), slow.begin());
  if (d.first == fast.end()) return "";
  return im.name + " " + std::to_string(im.width) + "x" + std::to_string(im.height) + " level " +
         std::to_string(level) + ": element " + std::to_string(d.first - fast.begin()) + " is " +
         hex(*d.first) + ", not " + hex(*d.second);
}

image noise(std::string name, int32_t width, int32_t height, uint32_t mask) {
  std::mt19937 rng(static_cast<uint32_t>(width * 1000 + height));
  image im{std::move(name), width, height, std::vector<uint32_t>(width * height)};
  for (uint32_t& p : im.px) p = rng() & mask;
  return im;
}

image flat(uint32_t value) {
  return {"flat " + hex(value), w, h, std::vector<uint32_t>(w * h, value)};
}

// bl's inputs in the programme: lg before each of its three passes, and the wave scene's screen
// after the rows are copied, at its first frame, in its fade-in, at full level and in its
// fade-out. Drawn with the plain routines, so they are the same whichever path is under test.
std::vector<image> draw_programme_inputs() {
  uint32_t* const was_v = v;
  const float was_an = an;
  std::vector<image> out;
  logo_fill();
  for (int pass = 0; pass < 3; pass++) {
    out.push_back({"logo pass " + std::to_string(pass), w, h, {lg, lg + w * h}});
    straight::bl(lg, w, h);
  }
  std::vector<uint32_t> screen(w * h);  // black, as the scene before leaves it
  v = screen.data();
  const uint32_t first = std::find_if(std::begin(programme), std::end(programme), [](auto& s) {
                           return std::string_view(s.name) == "wave";
                         })->first;
  an = angle_of(first - 1);  // as the scene before leaves it
  for (uint32_t f = first; f <= first + 599; f++) {
    if (f == first || f == first + 99 || f == first + 349 || f == first + 599) {
      an = angle_of(f);  // the frame's own shifts
      image im{"wave frame " + std::to_string(f), w, h, screen};
      for (int32_t j = band_top; j < band_end; j++)
        std::copy_n(lg + j * w, w, im.px.begin() + j * w + wave_shift(j));
      out.push_back(std::move(im));
      an = angle_of(f - 1);
    }
    straight::draw_frame(f);
  }
  v = was_v;
  an = was_an;
  std::fill(std::begin(lg), std::end(lg), 0u);
  return out;
}

// Drawn once for all the tests that use them.
const std::vector<image>& programme_inputs() {
  static const std::vector<image> ims = draw_programme_inputs();
  return ims;
}

class Lanes : public ::testing::TestWithParam<simd> {
protected:
  const simd was = vec;
  void SetUp() override {
    if (GetParam() > cpu_simd()) GTEST_SKIP() << "this CPU lacks the instructions";
    vec = GetParam();
  }
  void TearDown() override { vec = was; }
};

// Random pixels, top byte included since every byte is a channel to the blur. Then buffers where
// the darkest and brightest chains never meet, so one lane must run on over all the cuts: any
// flat channel of 2 or more has two fixed points (3 gives 1 and 2, 255 gives 253 and 254), unlike
// black. A flat band over the middle rows defeats two cuts and lets one meet only past it; sparse
// light on a flat dark ground meets hundreds of elements late, leaving lanes of unequal length.
TEST_P(Lanes, MatchesPlainWhereChainsMeetAndWhereTheyNever) {
  std::vector<image> ims = {noise("random", w, h, ~0u),
                            noise("random rgb", w, h, 0x00FFFFFF),
                            noise("dark", w, h, 0x00030303),
                            flat(0x00030303),
                            flat(0x00000002),
                            flat(0x00FFFFFF),
                            flat(0x7F000000),
                            flat(0)};
  image band = noise("band of 030303 over rows 100-199", w, h, 0x00FFFFFF);
  std::fill(band.px.begin() + 100 * w, band.px.begin() + 200 * w, 0x00030303u);
  ims.push_back(band);
  image sparse = flat(0x00020202);
  sparse.name = "sparse light on 020202";
  for (size_t k = 0; k < sparse.px.size(); k += 997) sparse.px[k] = 0x00FFFFFF;
  ims.push_back(sparse);
  for (const image& im : ims) EXPECT_EQ(diff(im), "");
}

// Black rows above and below the colour are skipped: single bright pixels at the places where a
// skipped step would still see them (the first element of a row is read by the last element of
// the row two above; the chain runs on into the black rows below), and bands of noise with
// black above and below, on sizes for the lanes and for the plain loop.
TEST_P(Lanes, MatchesPlainAroundBlackRows) {
  std::vector<image> ims;
  for (const int32_t width : {w, 7})
    for (const int32_t row : {0, 1, 2, 3, 4, 150, 297, 298, 299})
      for (const int32_t col : {0, 1, width - 2, width - 1}) {
        image im{"lit at " + std::to_string(col) + "," + std::to_string(row), width, h,
                 std::vector<uint32_t>(width * h)};
        im.px[row * width + col] = 0x00FFFFFF;
        ims.push_back(std::move(im));
      }
  for (const int32_t top : {0, 1, 2, 3, 60})
    for (const int32_t end : {300, 299, 298, 200}) {
      image im = noise("noise in rows " + std::to_string(top) + ".." + std::to_string(end - 1), w,
                       h, 0x00FFFFFF);
      std::fill(im.px.begin(), im.px.begin() + top * w, 0u);
      std::fill(im.px.begin() + end * w, im.px.end(), 0u);
      ims.push_back(std::move(im));
    }
  for (const image& im : ims) EXPECT_EQ(diff(im), "");
}

TEST_P(Lanes, MatchesPlainOnTheProgrammesOwnInputs) {
  for (const image& im : programme_inputs()) EXPECT_EQ(diff(im), "");
}

// The smallest sizes take the plain loop; the rest sit at and beside the size where the lanes
// start (400x19, 1x196), or have widths that are not whole rounds of four, which puts the ring's
// reads across its end.
TEST_P(Lanes, MatchesPlainAtSmallAndOddSizes) {
  for (int32_t width = 1; width <= 9; width++)
    for (int32_t height = 2; height <= 5; height++)
      EXPECT_EQ(diff(noise("random", width, height, 0x00FFFFFF)), "");
  struct size {
    int32_t width, height;
  };
  for (const size s : {size{400, 18}, size{400, 19}, size{1, 195}, size{1, 196}, size{2, 300},
                       size{3, 997}, size{7, 300}, size{97, 211}, size{401, 97}, size{400, 300}})
    EXPECT_EQ(diff(noise("random", s.width, s.height, 0x00FFFFFF)), "");
}

// The fade folded into the blur: on the lanes and the plain loop, with colour reaching into every
// lane's tail, around black rows, and at the programme's own inputs, the top byte set included.
TEST_P(Lanes, FadesAsItBlurs) {
  const std::vector<image>& own = programme_inputs();
  std::vector<image> ims = {noise("random", w, h, ~0u), noise("random", 7, 5, ~0u),
                            noise("random", 401, 97, 0x00FFFFFF), flat(0x00FFFFFF)};
  image band = noise("noise in rows 3..199", w, h, ~0u);
  std::fill(band.px.begin(), band.px.begin() + 3 * w, 0u);
  std::fill(band.px.begin() + 200 * w, band.px.end(), 0u);
  ims.push_back(band);
  ims.insert(ims.end(), own.begin(), own.end());
  for (const uint32_t level : {0u, 1u, 128u, 254u})
    for (const image& im : ims) EXPECT_EQ(diff(im, level), "");
}

std::string path_name(const ::testing::TestParamInfo<simd>& p) {
  return p.param == simd::v128 ? "v128" : p.param == simd::avx2 ? "avx2" : "avx512";
}
INSTANTIATE_TEST_SUITE_P(Blur, Lanes, ::testing::Values(simd::v128, simd::avx2, simd::avx512),
                         path_name);

}  // namespace
