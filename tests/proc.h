// proc.h — running the demo's programs from tests: environment, output files, exit status.
//
// start(argv, env, out, err)  spawns argv[0] (PATH not searched) with the extra environment
//                             entries "NAME=value" (or "NAME" alone to unset NAME), stdout and
//                             stderr sent to files `out` and `err` ("" means /dev/null).
// finish(pid, seconds)        waits at most `seconds` for it; returns the exit status, 128 + the
//                             signal if one ended it, or -1 after killing it on time-out.
// run(argv, env, seconds)     start + finish with stdout and stderr read back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

using strings = std::vector<std::string>;

struct ran {
  int status;
  std::string out, err;
};

pid_t start(const strings& argv, const strings& env, const std::string& out,
            const std::string& err);
int finish(pid_t pid, double seconds);
ran run(const strings& argv, const strings& env = {}, double seconds = 120);
std::string slurp(const std::string& path);
std::string scratch_dir(const std::string& name);  // a fresh empty directory for one test
std::string on_path(const std::string& name);      // the program's path on PATH, else ""

// A scratch directory that goes away with the test, failed or not.
struct scratch {
  const std::string path;
  explicit scratch(const std::string& name) : path(scratch_dir(name)) {}
  ~scratch();
};
strings split(const std::string& text, char sep);  // pieces between seps; a last sep ends one
// argv run as the user `uid` (root's to give), with the environment `env` alone.
strings as_user(uid_t uid, const strings& env, const strings& argv);
// The user `name`, made with its home on first use (root's to do), or null. Tests that ask at
// once wait for the one making it, so none sees the user before its home is whole.
struct passwd;
const passwd* user_made(const char* name);
