// test_timeline.cpp — which scene draws each frame, its fade, and the angle sequence.
#include <gtest/gtest.h>

#include "show/timeline.h"
#include "render/globals.h"

TEST(Timeline, SceneAndFadeWhereTheyChange) {
  struct row {
    uint32_t frame;
    scene s;
    int32_t fade;
  };
  const row rows[] = {
      {0, scene::lights, 0},
      {254, scene::lights, 254},
      {255, scene::lights, 255},
      {256, scene::lights, no_fade},
      {345, scene::lights, no_fade},
      {346, scene::lights, 254},
      {600, scene::lights, 0},
      {601, scene::plasma, 1},
      {854, scene::plasma, 254},
      {855, scene::plasma, no_fade},
      {1245, scene::plasma, no_fade},
      {1246, scene::plasma, 254},
      {1500, scene::plasma, 0},
      {1501, scene::rotozoom, 1},
      {1754, scene::rotozoom, 254},
      {1755, scene::rotozoom, no_fade},
      {1845, scene::rotozoom, no_fade},
      {1846, scene::rotozoom, 254},
      {2100, scene::rotozoom, 0},
      {2101, scene::xorplasma, 1},
      {2354, scene::xorplasma, 254},
      {2355, scene::xorplasma, no_fade},
      {2645, scene::xorplasma, no_fade},
      {2646, scene::xorplasma, 254},
      {2900, scene::xorplasma, 0},
      {2901, scene::wave, 1},
      {3154, scene::wave, 254},
      {3155, scene::wave, no_fade},
      {3345, scene::wave, no_fade},
      {3346, scene::wave, 254},
      {3600, scene::wave, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(slot_at(r.frame).s, r.s) << "frame " << r.frame;
    EXPECT_EQ(fade_at(r.frame), r.fade) << "frame " << r.frame;
  }
}

TEST(Timeline, AngleCyclesThrough361Values) {
  an = 0;
  float seen[last_frame + 1];
  for (uint32_t f = 0; f <= last_frame; f++) step_angle(), seen[f] = an;
  EXPECT_EQ(seen[0], 1.0f);
  EXPECT_EQ(seen[359], 360.0f);
  EXPECT_EQ(seen[360], 0.0f);
  EXPECT_EQ(seen[361], 1.0f);
  EXPECT_EQ(seen[3600], 352.0f);
  an = 0;
}
