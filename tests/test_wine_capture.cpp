// test_wine_capture.cpp — palune-capture.exe and the zip under wine: pictures, Ctrl+C, statuses.
#include "wine.h"  // first: it brings gtest in before X11's macros such as None

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_hash.h"
#include "render/globals.h"
#include "show/timeline.h"

namespace {

// Every 450th frame as PNG files, twice into one folder, the second time over pictures planted
// wrong: each file decodes to its frame of the lock, and no temporary is left.
TEST_F(wine, CapturePicturesMatchTheLockAndReplaceWhatIsThere) {
  const scratch dir("wine-png");
  for (int round = 0; round < 2; round++) {
    if (round == 1)
      std::filesystem::copy_file(dir.path + "/palune-0000.png", dir.path + "/palune-0450.png",
                                 std::filesystem::copy_options::overwrite_existing);
    program p = run_exe("palune-capture.exe", {"--png", dir.path, "--every", "450"});
    EXPECT_EQ(p.end(300), 0) << "round " << round;
  }
  EXPECT_EQ(pictures_of_the_lock(dir.path), 9u) << "frames 0, 450, ... 3600 and nothing else";
}

// Ctrl+C (wine turns SIGINT into the console's event) in the middle of a capture: it ends with
// STATUS_CONTROL_C_EXIT, whose low byte wine 8 passes on (wine 10, Debian 13's, now and then
// gives 0 or 127 for a program it interrupts), and what it leaves is whole pictures.
TEST_F(wine, CaptureInterruptedLeavesOnlyWholePictures) {
  const scratch dir("wine-interrupted");
  program p = run_exe("palune-capture.exe", {"--png", dir.path});
  auto pictures = [&] {  // in place, temporaries left out
    return std::count_if(std::filesystem::directory_iterator(dir.path),
                         std::filesystem::directory_iterator(),
                         [](const auto& e) { return e.path().extension() == ".png"; });
  };
  for (const auto until = steady_clock::now() + patience;
       steady_clock::now() < until && p.alive() && pictures() < 100;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(p.pid, SIGINT);
  const int status = p.end();
  EXPECT_TRUE(status == 0x3A || status == 0 || status == 127) << "status " << status;
  const size_t n = pictures_of_the_lock(dir.path);
  EXPECT_GE(n, 100u);
  EXPECT_LT(n, last_frame + 1) << "the capture was not interrupted";
}

// The capture tool's statuses: 2 for a bad command line, 1 when the folder cannot be had.
TEST_F(wine, CaptureStatuses) {
  const scratch dir("wine-statuses");
  std::fclose(std::fopen((dir.path + "/file").c_str(), "w"));
  struct row {
    strings args;
    int status;
  };
  for (const row& r : {row{{"--png"}, 2}, row{{"--frames", "5-1", "--raw"}, 2},
                       row{{"--raw", "--png", dir.path}, 2}, row{{"--png", dir.path + "/file"}, 1},
                       row{{"--png", dir.path + "/no/such/folder"}, 1}}) {
    program p = run_exe("palune-capture.exe", r.args, dir.path + "/out");
    EXPECT_EQ(p.end(), r.status) << r.args.back();
  }
}

// The zip holds the three programs, the licence and README.txt, and nothing else; unpacked
// into a folder of its own, its capture tool draws the lock's frames.
TEST_F(wine, TheZipHoldsWhatItShould) {
  const scratch dir("wine-zip");
  std::string zip;
  for (const auto& e : std::filesystem::directory_iterator(windows_dir()))
    if (e.path().filename().string().ends_with("-windows-x86_64.zip")) zip = e.path();
  ASSERT_NE(zip, "") << "no zip in " << windows_dir();
  const ran u = run({on_path("unzip"), "-q", zip, "-d", dir.path + "/unpacked"});
  ASSERT_EQ(u.status, 0) << u.err;
  strings names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path + "/unpacked"))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (strings{"LICENSE", "README.txt", "palune-capture.exe", "palune.exe", "palune.scr"}));
  constexpr uint32_t frames = 60;
  program p = run_exe(dir.path + "/unpacked/palune-capture.exe",
                      {"--raw", "--frames", "0-" + std::to_string(frames - 1)}, dir.path + "/raw");
  ASSERT_EQ(p.end(), 0);
  const std::string raw = slurp(dir.path + "/raw");
  ASSERT_EQ(raw.size(), frames * w * h * 4);
  const std::vector<uint64_t> want = recorded_hashes();
  for (uint32_t f = 0; f < frames; f++)
    EXPECT_EQ(hex(frame_hash(raw.data() + f * w * h * 4, w * h * 4)), hex(want.at(f)))
        << "frame " << f;
}

}  // namespace
