// png_file.h — one screen buffer as an 8-bit RGB PNG file, never left half-written.
//
// write_png(path, pixels, slot) encodes w*h pixels 0x00RRGGBB into `path` through a temporary
//   file beside it, renamed into place once complete. `slot` (0..png_slots-1) names the caller's
//   temporary so that remove_pending() can find it; one slot per concurrent writer. Returns an
//   empty string on success, else what went wrong.
// remove_pending() deletes every temporary still being written. Async-signal-safe.
#pragma once

#include <cstdint>
#include <string>

constexpr int png_slots = 16;

std::string write_png(const std::string& path, const uint32_t* pixels, int slot);
void remove_pending();
