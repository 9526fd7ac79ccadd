// straight.h — the hot routines written the plain way, one pixel at a time: the baseline
// against which the drawing's speed is measured. They draw exactly the same pictures.
#pragma once

#include <cstdint>

namespace straight {
void fd(uint32_t level);
void bl(uint32_t* buf, int32_t width, int32_t height);
void gf(int32_t cx, int32_t cy, float radius, int32_t cr, int32_t cg, int32_t cb);
void rg();
void lights();
void plasma();
void xorplasma();
void rotozoom();
void wave();
void startup();                   // an at 0, grid set-up and the logo build, with the plain blur
void draw_frame(uint32_t frame);  // the next frame: the angle's step, then the frame's scene and
                                  // fade with the plain routines
}  // namespace straight
