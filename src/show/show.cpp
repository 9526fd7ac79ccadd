// show.cpp — the show loop: poll, hold back, draw (passing over what is late), present.
#include "show/show.h"

#include <algorithm>

#include "render/globals.h"
#include "show/pacing.h"
#include "show/timeline.h"

void show(const port& p, int32_t rate, bool rounds) {
  pacer pace;
  pace.rate = rate;
  startup();
  for (uint32_t frame = 0;;) {
    if (p.ended()) return;
    if (frame > last_frame) {
      p.begin();  // as for a frame, though there is none to draw
      if (rounds) {
        startup();  // the next round from the same start, so that it shows the same frames
        std::fill(v, v + w * h, 0u);
        frame = 0;
      }
      p.end(false);
      if (!rounds) return;
    }
    if (!p.wait(pace.hold(p.now()))) return;
    p.begin();
    draw_frame(frame);
    // Each frame is drawn from the one before, but a display steadily behind the rate is shown
    // only the latest due; the last frame is always shown.
    for (; frame < last_frame && pace.late(p.now()); pace.passed()) draw_frame(++frame);
    p.end(true);
    if (!p.present(frame)) return;
    pace.shown(p.now());
    frame++;
  }
}
