// frame_sums.cpp — reads raw frames on stdin, prints "frame checksum" per frame.
// `palune-capture --raw | frame-sums > tests/data/frames.fnv` records the regression lock, so
// anything but the whole programme, exactly 3601 whole frames, is refused with nothing printed:
// a capture that died midway must never become the lock.
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

#include "frame_hash.h"
#include "render/globals.h"
#include "show/timeline.h"

int main() {
#ifdef _WIN32
  // Text mode would end the frames at a byte 0x1A and write the lines with CR LF.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<unsigned char> frame(sizeof(uint32_t) * w * h);
  std::string out;
  size_t n = 0, got = 0;  // whole frames read; bytes of the one being read
  for (;;) {
    got = std::fread(frame.data(), 1, frame.size(), stdin);
    if (got < frame.size()) break;
    out += std::to_string(n++) + " " + hex(frame_hash(frame.data(), frame.size())) + "\n";
  }
  if (std::ferror(stdin) || got != 0 || n != last_frame + 1) {
    std::fprintf(stderr, "frame-sums: %s %zu whole frames%s; the programme is %u\n",
                 std::ferror(stdin) ? "read error after" : "read", n,
                 got ? " and a partial one" : "", last_frame + 1);
    return 1;
  }
  std::fputs(out.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
