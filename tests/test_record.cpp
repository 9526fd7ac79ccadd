// test_record.cpp — frame-sums, which records the lock: the whole programme or nothing.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "proc.h"
#include "render/globals.h"
#include "show/timeline.h"

namespace {

constexpr off_t frame_bytes = sizeof(uint32_t) * w * h;
constexpr off_t programme_bytes = frame_bytes * (last_frame + 1);

struct summed {
  int status;
  std::string out, err;
};

// `sh -c script` with FRAME_SUMS and CAPTURE set, its output kept apart from other runs'.
summed shell(const std::string& script, const std::string& dir) {
  const pid_t pid =
      start({"/bin/sh", "-c", script},
            {std::string("FRAME_SUMS=") + FRAME_SUMS_BIN, std::string("CAPTURE=") + CAPTURE_BIN},
            dir + "/out", dir + "/err");
  return {finish(pid, 300), slurp(dir + "/out"), slurp(dir + "/err")};
}

}  // namespace

TEST(record, TheWholeProgrammeGivesTheLockAndNothingElseIsTaken) {
  // Zeros from sparse files, and a real capture one frame short, beside the real recording;
  // all at once, since each reads up to 1.7 GB.
  const scratch whole("record");
  auto recording =
      std::async(std::launch::async, shell, "\"$CAPTURE\" --raw | \"$FRAME_SUMS\"", whole.path);
  struct input {
    const char* what;
    off_t bytes;  // of zeros; -1: the capture of every frame but the last
  };
  const std::vector<input> cases = {
      {"nothing", 0},
      {"one frame", frame_bytes},
      {"half a frame", frame_bytes / 2},
      {"a byte short", programme_bytes - 1},
      {"a byte more", programme_bytes + 1},
      {"a frame more", programme_bytes + frame_bytes},
      {"the capture of every frame but the last", -1},
  };
  std::vector<std::unique_ptr<scratch>> dirs;
  std::vector<std::future<summed>> runs;
  for (const input& c : cases) {
    dirs.push_back(std::make_unique<scratch>("refuse-" + std::to_string(dirs.size())));
    const std::string dir = dirs.back()->path;
    std::string script =
        "\"$CAPTURE\" --raw --frames 0-" + std::to_string(last_frame - 1) + " | \"$FRAME_SUMS\"";
    if (c.bytes >= 0) {
      const int fd = open((dir + "/zeros").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      EXPECT_EQ(fd >= 0 ? ftruncate(fd, c.bytes) : -1, 0) << c.what;
      if (fd >= 0) close(fd);
      script = "exec \"$FRAME_SUMS\" < '" + dir + "/zeros'";
    }
    runs.push_back(std::async(std::launch::async, shell, script, dir));
  }
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE(cases[k].what);
    const summed r = runs[k].get();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "nothing that could become the lock";
    const std::string length = "the programme is " + std::to_string(last_frame + 1) + "\n";
    EXPECT_TRUE(r.err.starts_with("frame-sums: ") && r.err.ends_with(length)) << r.err;
  }
  const summed r = recording.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == slurp(std::string(TEST_DATA) + "/frames.fnv")) << "differs from the lock";
}
