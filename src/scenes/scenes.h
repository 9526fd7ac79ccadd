// scenes.h — the effects. Each draws one frame into v from the angle counter an.
// Each takes the frame's fade level `cap` and folds the fade into its own pass
// over the screen: afterwards no channel of the screen exceeds it. 255, the default, is no fade
// and leaves the pixels as drawn.
//
// lights(cap)   three coloured point lights over the light grid; leaves the grid colours at 0.
// plasma(cap)   a sine plasma written into every vertex, then shaded with rg().
// xorplasma(cap) the same with exclusive-or patterns in the sine arguments.
// rotozoom(cap) lg turned, zoomed and wrapped over the whole screen, each pixel averaged with
//               what the screen held, so motion leaves trails.
// wave(cap)     rows 50..219 of lg copied with sideways shifts, then the whole screen blurred.
//
// The pieces below are the frame's own geometry, exposed so that it can be checked.
#pragma once

#include <array>
#include <cstdint>

#include "render/globals.h"

void lights(uint32_t cap = 255);
void plasma(uint32_t cap = 255);
void xorplasma(uint32_t cap = 255);
void rotozoom(uint32_t cap = 255);
void wave(uint32_t cap = 255);

struct light {
  int32_t cx, cy;      // centre in screen pixels; may lie off the screen
  float radius;        // pixels at which the light has faded to nothing
  int32_t cr, cg, cb;  // colour at full strength
};
std::array<light, 3> lights_at();  // the three lights for the current an, in drawing order

struct roto_map {
  float zoom;            // scale, 192..320
  float zsin, zcos;      // zoom times sin and cos of the phase
  float s0, t0, s1, t1;  // texel coordinates at the top-left pixel and h rows further down
  float dsx, dtx;        // texel step along a screen row
  float dsy, dty;        // texel step down the left edge
};
roto_map rotozoom_map();                // the current an's map
uint32_t roto_texel(float s, float t);  // lg index sampled at (s, t), wrapped like the scene

constexpr int32_t band_top = 50;      // first screen and logo row the wave copies
constexpr int32_t band_end = h - 80;  // one past the last
int32_t wave_shift(int32_t j);        // pixels row j (band_top..band_end-1) moves right now
