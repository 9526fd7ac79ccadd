// test_saver.cpp — the screensaver's command line as Windows writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/saver.h"

namespace {

// Switches take a slash or a dash and either case, and the preview's window follows a colon or
// comes as the next argument. The number may be hexadecimal (0x10 is 16); 0, a negative or a
// missing one is refused, and 2^64 is refused rather than wrapped to 0. The number after /C: is
// accepted but not reported as a window.
TEST(Saver, CommandLines) {
  struct row {
    std::vector<std::string> given;
    saver_mode m;
    uint64_t window;
  };
  const row rows[] = {
      {{}, saver_mode::settings, 0},
      {{"/c"}, saver_mode::settings, 0},
      {{"/C:1234"}, saver_mode::settings, 0},
      {{"-c"}, saver_mode::settings, 0},
      {{"/s"}, saver_mode::show, 0},
      {{"/S"}, saver_mode::show, 0},
      {{"/p", "655"}, saver_mode::preview, 655},
      {{"/P", "655"}, saver_mode::preview, 655},
      {{"/p:655"}, saver_mode::preview, 655},
      {{"-p", "18446744073709551615"}, saver_mode::preview, UINT64_MAX},
      {{"/p"}, saver_mode::refused, 0},
      {{"/p", "0"}, saver_mode::refused, 0},
      {{"/p", "0x10"}, saver_mode::preview, 16},
      {{"/p", "-5"}, saver_mode::refused, 0},
      {{"/p:"}, saver_mode::refused, 0},
      {{"/p", "18446744073709551616"}, saver_mode::refused, 0},
      {{"/sx"}, saver_mode::refused, 0},
      {{"/a"}, saver_mode::refused, 0},
      {{"s"}, saver_mode::refused, 0},
  };
  for (const row& r : rows) {
    std::string line;
    for (const std::string& a : r.given) line += a + " ";
    const saver_command s = saver_args(r.given);
    EXPECT_EQ(s.m, r.m) << line;
    EXPECT_EQ(s.window, r.window) << line;
    // The refusal text must be there exactly when the mode is refused, and empty otherwise.
    EXPECT_EQ(s.refused.empty(), r.m != saver_mode::refused) << line << s.refused;
  }
}

}  // namespace
