// lights.cpp — the lights scene: three point lights wander over the light grid.
#include <cmath>

#include "render/globals.h"
#include "render/grid.h"
#include "scenes/scenes.h"

std::array<light, 3> lights_at() {
  // The angle k times the phase, evaluated in this order so the picture comes out the same.
  auto a = [](double k) { return an * k * 3.14 / 180; };
  const double s2 = std::sin(a(2));
  auto at = [](double px, double py) {
    return std::array{static_cast<int32_t>(px + w / 2), static_cast<int32_t>(py + h / 2)};
  };
  const auto c1 = at(std::sin(a(1)) * 150, std::cos(a(1)) * 100);
  const auto c2 = at(std::cos(a(3)) * 80, s2 * 200);
  const auto c3 = at(std::cos(a(2)) * 120, std::sin(a(3.5)) * 180);
  return {{
      {c1[0], c1[1], static_cast<float>(s2 * 70 + 120), 40, 150, 255},
      {c2[0], c2[1], static_cast<float>(s2 * 50 + 170), 180, 20, 120},
      {c3[0], c3[1], static_cast<float>(s2 * 80 + 120), 40, 190, 100},
  }};
}

void lights(uint32_t cap) {
  for (const light& l : lights_at()) gf(l.cx, l.cy, l.radius, l.cr, l.cg, l.cb);
  shade(cap);
  grid_clear();
}
