// frame_sums.cpp — reads raw frames on stdin, prints "frame checksum" per frame.
// `palune-capture --raw | frame-sums > tests/data/frames.fnv` records the regression lock.
#include <cstdio>
#include <vector>

#include "frame_hash.h"
#include "render/globals.h"

int main() {
  std::vector<unsigned char> frame(sizeof(uint32_t) * w * h);
  for (unsigned n = 0; std::fread(frame.data(), frame.size(), 1, stdin) == 1; n++)
    std::printf("%u %s\n", n, hex(frame_hash(frame.data(), frame.size())).c_str());
  return 0;
}
