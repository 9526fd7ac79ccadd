// test_options.cpp — the command line: modes in any order, scales, window ids, refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/options.h"
#include "show/version.h"

namespace {

using args = std::vector<std::string>;

// Each row is one command line, parsed from scratch, and every field of the result is checked even
// when the line is refused. A refusal does not reset what was read: "--scale 2 --scale 4" is
// refused yet leaves scale 4, and "--root -f" is refused with the later mode, fullscreen, in
// place. A value that cannot be read leaves the default, so "--scale 17" keeps scale 1.
TEST(Options, CommandLines) {
  struct row {
    args given;
    mode m;
    int32_t scale;
    uint32_t id;
    // Only a piece is matched, so the rest of the message can be reworded without touching the
    // table.
    const char* refused;  // a piece of the refusal, or "" for none
    // Arguments the parser does not know, in the order given. They are reported apart from
    // refusals: "x --fullscreen" still selects fullscreen and refuses nothing.
    args unknown;
  };
  // With help or version asked for, a line that would otherwise be refused is not: "-h --scale 0"
  // gives help with scale 1 and an empty refusal.
  const row rows[] = {
      {{}, mode::window, 1, 0, "", {}},
      {{"-f"}, mode::fullscreen, 1, 0, "", {}},
      {{"--fullscreen", "-f"}, mode::fullscreen, 1, 0, "", {}},
      {{"x", "--fullscreen"}, mode::fullscreen, 1, 0, "", {"x"}},
      {{"-F", "--FULLSCREEN", "", "-fx"},
       mode::window,
       1,
       0,
       "",
       {"-F", "--FULLSCREEN", "", "-fx"}},
      {{"--scale", "3"}, mode::window, 3, 0, "", {}},
      {{"--scale", "1"}, mode::window, 1, 0, "", {}},
      {{"--scale", "16"}, mode::window, 16, 0, "", {}},
      {{"--scale", "2", "--scale", "4"}, mode::window, 4, 0, "--scale is given twice", {}},
      {{"--scale", "0"}, mode::window, 1, 0, "--scale '0'", {}},
      {{"--scale", "17"}, mode::window, 1, 0, "--scale '17'", {}},
      {{"--scale", "02"}, mode::window, 2, 0, "", {}},
      {{"--scale", "002"}, mode::window, 2, 0, "", {}},
      {{"--scale=3"}, mode::window, 3, 0, "", {}},
      {{"--scale="}, mode::window, 1, 0, "--scale ''", {}},
      {{"--window-id=0x10"}, mode::window_id, 1, 16, "", {}},
      {{"--root=1"}, mode::window, 1, 0, "", {"--root=1"}},
      {{"-h", "--scale", "0"}, mode::help, 1, 0, "", {}},
      {{"--scale", "0x10"}, mode::window, 16, 0, "", {}},
      {{"--scale", "-2"}, mode::window, 1, 0, "--scale '-2'", {}},
      {{"--scale", "2.5"}, mode::window, 1, 0, "--scale '2.5'", {}},
      {{"--scale", " 2"}, mode::window, 1, 0, "--scale ' 2'", {}},
      {{"--scale", ""}, mode::window, 1, 0, "--scale ''", {}},
      {{"--scale"}, mode::window, 1, 0, "--scale needs", {}},
      {{"-f", "--scale", "2"}, mode::fullscreen, 2, 0, "--fullscreen has no --scale", {}},
      {{"--scale", "2", "-f"}, mode::fullscreen, 2, 0, "--fullscreen has no --scale", {}},
      {{"--window-id", "0x2a00007"}, mode::window_id, 1, 0x2a00007, "", {}},
      {{"--window-id", "42"}, mode::window_id, 1, 42, "", {}},
      {{"--window-id"}, mode::window, 1, 0, "--window-id needs", {}},
      {{"--window-id", "abc"}, mode::window_id, 1, 0, "--window-id 'abc'", {}},
      {{"--root"}, mode::root, 1, 0, "", {}},
      {{"--root", "-f"}, mode::fullscreen, 1, 0, "--root and --fullscreen", {}},
      {{"--root", "--scale", "2"}, mode::root, 2, 0, "--root has no --scale", {}},
      {{"--root", "--window-id", "5"}, mode::window_id, 1, 5, "--root and --window-id", {}},
      {{"--window-id", "5", "--window-id", "6"},
       mode::window_id,
       1,
       6,
       "--window-id is given twice",
       {}},
      {{"-f", "--fullscreen"}, mode::fullscreen, 1, 0, "", {}},  // a mode said twice is one
      {{"--help", "--scale", "0"}, mode::help, 1, 0, "", {}},
      {{"-f", "--scale", "2", "--version"}, mode::version, 2, 0, "", {}},
      {{"--version", "--help"}, mode::version, 1, 0, "", {}},
  };
  for (const row& r : rows) {
    std::string line;
    // The quotes keep empty and space-led arguments visible in a failure: "--scale" with an empty
    // value prints as '--scale' ''.
    for (const std::string& a : r.given) line += "'" + a + "' ";
    const options o = parse_options(r.given);
    EXPECT_EQ(o.m, r.m) << line;
    EXPECT_EQ(o.scale, r.scale) << line;
    EXPECT_EQ(o.id, r.id) << line;
    // The empty string is found in any text, so a row that expects no refusal has to compare for
    // equality instead of searching.
    if (*r.refused)
      EXPECT_NE(o.refused.find(r.refused), std::string::npos) << line << ": " << o.refused;
    else
      EXPECT_EQ(o.refused, "") << line;
    EXPECT_EQ(o.unknown, r.unknown) << line;
  }
}

// Ids run from 1 to 4294967295, decimal or 0x hexadecimal. Zero is refused, and so is 4294967296,
// one past 32 bits, which would become 0 if it were cut down to fit.
TEST(Options, WindowIds) {
  struct row {
    const char* text;
    bool ok;
    uint32_t id;
  };
  const row rows[] = {{"1", true, 1},
                      {"0x1f", true, 0x1f},
                      {"0XAbC", true, 0xabc},
                      {"4294967295", true, ~0u},
                      {"0xffffffff", true, ~0u},
                      {"0", false, 0},
                      {"0x0", false, 0},
                      {"0x", false, 0},
                      {"", false, 0},
                      {"-1", false, 0},
                      {"+1", false, 0},
                      {" 1", false, 0},
                      {"1 ", false, 0},
                      {"12abc", false, 0},
                      {"4294967296", false, 0},
                      {"0x100000000", false, 0},
                      {"1f", false, 0}};
  for (const row& r : rows) {
    // No row expects 7, so finding it afterwards shows that a refused text left the caller's id
    // alone.
    uint32_t id = 7;
    EXPECT_EQ(window_id(r.text, id), r.ok) << "'" << r.text << "'";
    EXPECT_EQ(id, r.ok ? r.id : 7u) << "'" << r.text << "'";
  }
}

TEST(Options, UsageNamesEveryOptionAndTheVersionItsNumber) {
  const std::string u = usage();
  // PALUNE_FPS and the exit status are not options, but the usage text must mention them too.
  for (const char* o : {"-f", "--fullscreen", "--scale", "--window-id", "--root", "--help",
                        "--version", "PALUNE_FPS", "Exit status"})
    EXPECT_NE(u.find(o), std::string::npos) << o;
  EXPECT_TRUE(u.ends_with("\n"));
  // Only the name and major number are fixed here, so a minor release passes and a move to 2 needs
  // this line changed.
  EXPECT_TRUE(version("palune").starts_with("palune 1.")) << version("palune");
}

}  // namespace
