// frame_hash.h — a 64-bit FNV-1a checksum of a frame's bytes, and the recorded checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

uint64_t frame_hash(const void* bytes, size_t n);
std::vector<uint64_t> recorded_hashes();  // one per frame 0..3600, from the data file
std::string hex(uint64_t x);
