// renderer.h — whether the SDL 1.2 layer on SDL2 should draw with SDL's software renderer.
//
// software_renderer(f)  true where SDL2 will use its X11 driver and the machine has no GPU: no
//                  render node, or Mesa says its renderer is not accelerated (llvmpipe). There
//                  SDL2's default, OpenGL on Mesa's software rasteriser and its threads, costs
//                  ten times the CPU of its software renderer, for the same pixels. A choice the
//                  user made (either variable set) stands; a GPU keeps the vsynced OpenGL path.
#pragma once

#include <cstdint>

struct machine {
  bool user_chose;     // SDL_RENDER_DRIVER or SDL_FRAMEBUFFER_ACCELERATION is set
  bool x11;            // SDL2 will use its X11 driver
  bool render_node;    // a /dev/dri/renderD* node
  int8_t accelerated;  // Mesa's GLX_RENDERER_ACCELERATED_MESA: 1, 0, or -1 when it cannot say
};

constexpr bool software_renderer(const machine& m) {
  return !m.user_chose && m.x11 && (!m.render_node || m.accelerated == 0);
}
