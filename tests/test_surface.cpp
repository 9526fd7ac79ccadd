// test_surface.cpp — which display surfaces the demo draws into directly.
#include <gtest/gtest.h>

#include "show/surface.h"

// Starts from one accepted surface shape, departs from it one way at a time and expects
// takes_direct to refuse each result, so a single mismatch is enough to rule out direct drawing.
TEST(Surface, OnlyTheExactScreenLayoutIsDrawnIntoDirectly) {
  static uint32_t px[1];
  const surface_shape ok{400, 300, 32, 1600, 0x00FF0000, 0x0000FF00, 0x000000FF, px};
  EXPECT_TRUE(takes_direct(ok));
  surface_shape s = ok;
  struct row {
    const char* what;
    void (*change)(surface_shape&);
  };
  // The 16-bit case also sets the pitch to 400 * 2 = 800, so its rows stay unpadded.
  const row rows[] = {
      {"wider", [](surface_shape& s) { s.width = 640; }},
      {"taller", [](surface_shape& s) { s.height = 480; }},
      {"16 bits", [](surface_shape& s) { s.bits = 16, s.pitch = 800; }},
      {"padded rows", [](surface_shape& s) { s.pitch = 1664; }},
      {"red and blue swapped", [](surface_shape& s) { s.rmask = 0xFF, s.bmask = 0x00FF0000; }},
      {"green elsewhere", [](surface_shape& s) { s.gmask = 0xFF000000; }},
      {"no pixel memory yet", [](surface_shape& s) { s.pixels = nullptr; }},
  };
  for (const row& r : rows) {
    // Without this reset, an earlier row's change could cause the refusal.
    s = ok;
    r.change(s);
    EXPECT_FALSE(takes_direct(s)) << r.what;
  }
}
