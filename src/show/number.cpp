// number.cpp — reading a whole number, decimal or hexadecimal, with nothing around it.
#include "show/number.h"

// Folds the digits left to right into n and touches out only after the last one passes. A bare
// "0x" is too short for the hex branch, so it fails at the x.
bool read_number(std::string_view text, uint64_t max, uint64_t& out) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty()) return false;
  const uint64_t base = hex ? 16 : 10;
  uint64_t n = 0;
  for (const char c : text) {
    const uint64_t digit = c >= '0' && c <= '9'          ? uint64_t(c - '0')
                           : hex && c >= 'a' && c <= 'f' ? uint64_t(c - 'a' + 10)
                           : hex && c >= 'A' && c <= 'F' ? uint64_t(c - 'A' + 10)
                                                         : base;
    // Tested before the multiplication, so n never wraps or passes max: with max 16, "17" reaches
    // n = 1, digit 7, and 1 > (16 - 7) / 10 = 0 refuses it.
    if (digit == base || digit > max || n > (max - digit) / base) return false;  // or past max
    n = n * base + digit;
  }
  out = n;
  return true;
}
