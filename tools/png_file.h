// png_file.h — one screen buffer as an 8-bit RGB PNG file, never left half-written.
//
// write_png(dir, name, pixels, slot) encodes w*h pixels 0x00RRGGBB into dir/name. The bytes go
//   to a temporary beside it that this call alone creates (exclusively, under a name of this
//   process, a symlink or any other existing file there refused), renamed over dir/name once
//   complete; no existing path is ever opened for writing. `slot` (0..png_slots-1) names the
//   caller's temporary so that remove_pending() can find it; one slot per concurrent writer.
//   Returns an empty string on success, else one line: the path and what went wrong. No
//   temporary is left behind either way.
// remove_pending() deletes every temporary still being written. Async-signal-safe.
#pragma once

#include <cstdint>
#include <string>

constexpr int png_slots = 16;

std::string write_png(const std::string& dir, const std::string& name, const uint32_t* pixels,
                      int slot);
void remove_pending();
