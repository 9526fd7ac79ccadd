// frame_hash.cpp — FNV-1a over frame bytes, and reading the recorded frame checksums.
#include "frame_hash.h"

#include <cstdio>
#include <fstream>

uint64_t frame_hash(const void* bytes, size_t n) {
  uint64_t x = 0xcbf29ce484222325ull;
  for (size_t k = 0; k < n; k++) x = (x ^ static_cast<const uint8_t*>(bytes)[k]) * 0x100000001b3ull;
  return x;
}

std::vector<uint64_t> recorded_hashes() {
  std::ifstream f(TEST_DATA "/frames.fnv");
  std::vector<uint64_t> out;
  unsigned frame;
  std::string x;
  while (f >> frame >> x) {
    // A gap, repeat or reordering empties the whole result, so no checksum can end up under
    // another frame's index.
    if (frame != out.size()) return {};
    out.push_back(std::stoull(x, nullptr, 16));
  }
  return out;
}

std::string hex(uint64_t x) {
  // Sixteen digits and the closing null; padding makes 0x1f print as 000000000000001f.
  char s[17];
  std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(x));
  return s;
}
