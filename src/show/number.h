// number.h — the one way every option, setting and argument reads a number.
//
// read_number(text, max, out)  a whole number in decimal, or in hexadecimal after 0x or 0X: its
//                  digits and nothing else (no sign, space, point or other mark), leading zeros
//                  allowed, from 0 to max. Anything else is false, out untouched. Each caller then
//                  holds the number to its own range.
#pragma once

#include <cstdint>
#include <string_view>

bool read_number(std::string_view text, uint64_t max, uint64_t& out);
