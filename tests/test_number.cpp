// test_number.cpp — the one rule every option, setting and argument reads its numbers by.
#include <gtest/gtest.h>

#include <cstdint>

#include "show/number.h"

namespace {

TEST(Number, OneRuleForEveryNumber) {
  struct row {
    const char* text;
    uint64_t max;
    bool read;
    uint64_t value;
  };
  const row rows[] = {
      {"0", 9, true, 0},
      {"7", 9, true, 7},
      {"0060", 1000, true, 60},  // leading zeros are fine
      {"0x1f", 100, true, 0x1f},
      {"0XAbC", 4096, true, 0xabc},
      {"0x0010", 100, true, 16},
      {"1000", 1000, true, 1000},  // the range's ends are in it
      {"1001", 1000, false, 0},
      {"0x3e9", 1000, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"0xffffffffffffffff", UINT64_MAX, true, UINT64_MAX},
      {"0x10000000000000000", UINT64_MAX, false, 0},
      {"99999999999999999999999", 1000, false, 0},
      {"", 9, false, 0},
      {"0x", 9, false, 0},
      {"x1", 9, false, 0},
      {"1f", 100, false, 0},  // hexadecimal digits only after 0x
      {"-1", 9, false, 0},
      {"+1", 9, false, 0},
      {" 1", 9, false, 0},
      {"1 ", 9, false, 0},
      {"2.5", 9, false, 0},
      {"1e3", 10000, false, 0},
      {"١", 9, false, 0},  // a digit of another script
  };
  for (const row& r : rows) {
    uint64_t got = 12345;
    EXPECT_EQ(read_number(r.text, r.max, got), r.read) << "'" << r.text << "' up to " << r.max;
    EXPECT_EQ(got, r.read ? r.value : 12345u) << "'" << r.text << "': untouched when refused";
  }
}

}  // namespace
