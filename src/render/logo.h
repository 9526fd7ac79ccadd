// logo.h — the logo texture lg: eight bars of random-coloured noise, blurred.
//
// re(left, top, right, bottom)
//               fills columns left..right-1 of rows top..bottom-1 of lg with noise (three draws
//               a pixel from noise_next, red first, each % 255, so no channel is 255), then
//               blackens the four corners. Needs 0 <= left < right <= w, 0 <= top < bottom <= h.
// logo_fill()   the eight fills of the logo, in order, drawing on from a fresh noise_start():
//               every build draws the same logo, on every platform.
// logo_build()  logo_fill(), then three blur passes over lg. Run once.
#pragma once

#include <cstdint>

void re(int32_t left, int32_t top, int32_t right, int32_t bottom);
void logo_fill();
void logo_build();
