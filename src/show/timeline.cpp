// timeline.cpp — the frame code shared by the demo, the capture tool, tests and benchmarks.
#include "show/timeline.h"

#include <algorithm>
#include <iterator>

#include "render/filters.h"
#include "render/globals.h"
#include "render/grid.h"
#include "render/logo.h"
#include "scenes/scenes.h"

slot slot_at(uint32_t frame) {
  if (frame > 2900) return {scene::wave, 2900, 3154, 3345, 3600};
  if (frame > 2100) return {scene::xorplasma, 2100, 2354, 2645, 2900};
  if (frame > 1500) return {scene::rotozoom, 1500, 1754, 1845, 2100};
  if (frame > 600) return {scene::plasma, 600, 854, 1245, 1500};
  return {scene::lights, 0, 255, 345, 600};
}

int32_t fade_at(uint32_t frame) {
  const slot t = slot_at(frame);
  if (frame <= t.in_last) return static_cast<int32_t>(frame - t.base);
  if (frame > t.out_after) return static_cast<int32_t>(t.end - frame);
  return no_fade;
}

void startup() {
  an = 0;
  std::fill(std::begin(lg), std::end(lg), 0u);  // the logo build blurs what lies around its bars
  grid_setup();
  logo_build();
}

void step_angle() {
  an = an < 360.0f ? an + 1.0f : 0.0f;
}

void draw_frame(uint32_t frame) {
  const int32_t level = fade_at(frame);
  // Every scene folds the fade into its own pass over the screen; 255 changes nothing.
  const uint32_t cap = level == no_fade ? 255 : static_cast<uint32_t>(level);
  switch (slot_at(frame).s) {
  case scene::lights: lights(cap); return;
  case scene::plasma: plasma(cap); return;
  case scene::xorplasma: xorplasma(cap); return;
  case scene::rotozoom: rotozoom(cap); return;
  case scene::wave: wave(cap); return;
  }
}
