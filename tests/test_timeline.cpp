// test_timeline.cpp — which scene draws each frame, and its fade.
#include <gtest/gtest.h>

#include "render/globals.h"
#include "show/timeline.h"

// Checks scene_at and fade_at against a table of frames picked at the scene changes and fade
// edges, where an off-by-one would show, and names the frame that fails.
TEST(Timeline, SceneAndFadeWhereTheyChange) {
  struct row {
    uint32_t frame;
    const char* scene;
    int32_t fade;
  };
  // A fade out counts down to the scene's last frame: 600 - 346 = 254. The next fade in counts up
  // from that frame: 854 - 600 = 254, and 855 is already no_fade. Only the opening scene has a row
  // with fade 255.
  const row rows[] = {
      {0, "lights", 0},
      {254, "lights", 254},
      {255, "lights", 255},
      {256, "lights", no_fade},
      {345, "lights", no_fade},
      {346, "lights", 254},
      {600, "lights", 0},
      {601, "plasma", 1},
      {854, "plasma", 254},
      {855, "plasma", no_fade},
      {1245, "plasma", no_fade},
      {1246, "plasma", 254},
      {1500, "plasma", 0},
      {1501, "rotozoom", 1},
      {1754, "rotozoom", 254},
      {1755, "rotozoom", no_fade},
      {1845, "rotozoom", no_fade},
      {1846, "rotozoom", 254},
      {2100, "rotozoom", 0},
      {2101, "xorplasma", 1},
      {2354, "xorplasma", 254},
      {2355, "xorplasma", no_fade},
      {2645, "xorplasma", no_fade},
      {2646, "xorplasma", 254},
      {2900, "xorplasma", 0},
      {2901, "wave", 1},
      {3154, "wave", 254},
      {3155, "wave", no_fade},
      {3345, "wave", no_fade},
      {3346, "wave", 254},
      {3600, "wave", 0},
  };
  for (const row& r : rows) {
    EXPECT_STREQ(scene_at(r.frame).name, r.scene) << "frame " << r.frame;
    EXPECT_EQ(fade_at(r.frame), r.fade) << "frame " << r.frame;
  }
}
