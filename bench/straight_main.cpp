// straight_main.cpp — palune-straight: the whole programme drawn with the baseline routines,
// frames on stdout as palune-capture --raw writes them; for timing the two side by side.
#include <cstdio>

#include "render/globals.h"
#include "show/timeline.h"
#include "straight.h"

int main() {
  alignas(line_bytes) static uint32_t screen[w * h];
  v = screen;
  straight::startup();
  for (uint32_t frame = 0; frame <= last_frame; frame++) {
    straight::draw_frame(frame);
    if (std::fwrite(screen, sizeof screen, 1, stdout) != 1) return 1;
  }
  return 0;
}
