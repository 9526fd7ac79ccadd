// web_frames.cpp — every frame of the browser build's frame code against its recorded checksum.
// Run under node: the same wasm the page runs, without the page. Names the first wrong frames;
// the exit status is the verdict.
#include <cstdio>
#include <vector>

#include "frame_hash.h"
#include "render/globals.h"
#include "show/timeline.h"

alignas(line_bytes) static uint32_t screen[w * h];

int main() {
  const std::vector<uint64_t> want = recorded_hashes();
  if (want.size() != last_frame + 1) {
    std::fprintf(stderr, "web-frames: tests/data/frames.fnv is missing or damaged\n");
    return 1;
  }
  v = screen;
  startup();
  int wrong = 0;
  for (uint32_t f = 0; f <= last_frame; f++) {
    draw_frame(f);
    const uint64_t got = frame_hash(screen, sizeof screen);
    if (got != want[f] && wrong++ < 5)
      std::fprintf(stderr, "frame %u is %s, was %s\n", f, hex(got).c_str(), hex(want[f]).c_str());
  }
  std::printf("%u frames, %d differ from the recording\n", last_frame + 1, wrong);
  return wrong ? 1 : 0;
}
