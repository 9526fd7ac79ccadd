// test_renderer.cpp — where the SDL 1.2 layer on SDL2 is told to draw with SDL's software renderer.
#include <gtest/gtest.h>

#include "show/renderer.h"

namespace {

TEST(Renderer, SoftwareWhereX11HasNoGpuAndTheUserSaidNothing) {
  struct row {
    machine m;
    bool software;
  };
  const row rows[] = {
      {{false, true, false, -1}, true},  // no render node: no GPU at all
      {{false, true, true, 0}, true},    // a node, but Mesa draws in software (llvmpipe)
      {{false, true, true, 1}, false},   // a GPU: the vsynced OpenGL path
      {{false, true, true, -1}, false},  // a node and no Mesa to ask (another vendor's GL)
      {{true, true, false, -1}, false},  // the user chose: it stands
      {{true, true, true, 0}, false},
      {{false, false, false, -1}, false},  // another driver (Wayland, dummy): SDL's own choice
      {{false, false, true, 0}, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(software_renderer(r.m), r.software)
        << "user " << r.m.user_chose << ", x11 " << r.m.x11 << ", node " << r.m.render_node
        << ", Mesa " << int(r.m.accelerated);
}

}  // namespace
