// timeline.cpp — the frame code shared by the demo, the capture tool, tests and benchmarks.
#include "show/timeline.h"

#include <algorithm>
#include <cassert>

#include "render/globals.h"
#include "render/grid.h"
#include "render/logo.h"

// The rows must tile the programme, so that every frame has its one scene.
static_assert([] {
  uint32_t next = 0;
  for (const scene& s : programme) {
    if (s.first != next || s.last < s.first) return false;
    next = s.last + 1;
  }
  return true;
}());

const scene& scene_at(uint32_t frame) {
  assert(frame <= last_frame);
  const scene* s = programme;
  while (frame > s->last) s++;
  return *s;
}

int32_t fade_at(uint32_t frame) {
  const scene& s = scene_at(frame);
  const uint32_t from = s.first == 0 ? 0 : s.first - 1;  // the black frame it fades in from
  if (frame - from <= (s.first == 0 ? 255u : 254u)) return static_cast<int32_t>(frame - from);
  if (s.last - frame < 255) return static_cast<int32_t>(s.last - frame);
  return no_fade;
}

void startup() {
  an = 0;
  std::fill(std::begin(lg), std::end(lg), 0u);  // the logo build blurs what lies around its bars
  grid_setup();
  logo_build();
}

void draw_frame(uint32_t frame) {
  an = an < 360.0f ? an + 1.0f : 0.0f;
  const int32_t level = fade_at(frame);
  // Every scene folds the fade into its own pass over the screen; 255 changes nothing.
  scene_at(frame).draw(level == no_fade ? 255 : static_cast<uint32_t>(level));
}
