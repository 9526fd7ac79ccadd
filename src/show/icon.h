// icon.h — PALUNE's icon, drawn at any size: the three lights of the opening scene, overlapping
// on a dark rounded square.
//
// icon(size)  size x size pixels 0xAARRGGBB, row by row from the top: each light a disc of its
//             colour, where they overlap the colours add (each channel at most 255), the square
//             behind them near black, its rounded corners transparent; edges antialiased. Made
//             to read at 16 pixels as at 256: three bright shapes, strong contrast.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint32_t> icon(int32_t size);
