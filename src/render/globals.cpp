// globals.cpp — storage for the shared drawing state.
#include "render/globals.h"

uint32_t* v;
float an;
vertex g[grid_rows * grid_cols];
alignas(line_bytes) uint32_t lg[w * h];
