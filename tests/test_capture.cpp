// test_capture.cpp — palune-capture end to end: raw stream, PNG files, arguments, ffmpeg.
#include <fcntl.h>
#include <grp.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame_hash.h"
#include "proc.h"
#include "render/globals.h"
#include "show/timeline.h"

namespace fs = std::filesystem;
using frames = std::vector<uint32_t>;
using names = std::set<std::string>;

namespace {

constexpr size_t frame_bytes = sizeof(uint32_t) * w * h;
// A hang guard, not a budget: the sanitized capture draws the programme in some seconds.
constexpr double patience = 600;

const std::vector<uint64_t>& lock() {
  static const std::vector<uint64_t> sums = recorded_hashes();
  return sums;
}

std::vector<uint64_t> locked(const frames& which) {
  std::vector<uint64_t> out;
  for (uint32_t f : which) out.push_back(lock().at(f));
  return out;
}

frames span(uint32_t first, uint32_t last, uint32_t step = 1) {
  frames out;
  for (uint32_t f = first; f <= last; f += step) out.push_back(f);
  return out;
}

strings capture(const strings& args) {
  strings argv = {CAPTURE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string joined(const strings& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "'" : " '") + a + "'";
  return s;
}

names listing(const std::string& dir) {
  names out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  if (ec) out.insert("(" + ec.message() + ")");
  return out;
}

names pictures(const frames& which) {
  names out;
  for (uint32_t f : which) {
    char name[32];
    std::snprintf(name, sizeof name, "palune-%04u.png", f);
    out.insert(name);
  }
  return out;
}

// Where the child's streams go: -1 is a pipe back to the test (stdin: /dev/null).
struct wiring {
  int in = -1, out = -1, err = -1;
  std::string cwd = "";
  bool unprivileged = false;  // as root, run as nobody so that permission bits bind it
  off_t file_limit = 0;       // RLIMIT_FSIZE in bytes when not 0: writes past it fail
  rlim_t memory_limit = 0;    // RLIMIT_AS in bytes when not 0: allocations past it fail
  rlim_t process_limit = 0;   // RLIMIT_NPROC when not 0 (and unprivileged): no more threads
  // Runs in the child just before exec, given its pid, which the program keeps. Only
  // async-signal-safe calls there: the test has threads.
  void (*before_exec)(pid_t, const void*) = nullptr;
  const void* context = nullptr;  // handed to before_exec
};

struct child {
  pid_t pid = -1;
  int out = -1, err = -1;  // the test's ends of the pipes
};

child spawn(const strings& argv, const wiring& io) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (io.out < 0 && pipe2(out, O_CLOEXEC) == 0)
    fcntl(out[0], F_SETPIPE_SZ, 1 << 20);  // 64 KiB pipes make 1.7 GB crawl through here
  if (io.err < 0 && pipe2(err, O_CLOEXEC) != 0) err[0] = err[1] = -1;
  // Opened before privileges drop: nobody may not reach the build tree by path.
  const int exe = open(argv[0].c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = io.in >= 0 ? io.in : open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(io.out >= 0 ? io.out : out[1], STDOUT_FILENO);
    dup2(io.err >= 0 ? io.err : err[1], STDERR_FILENO);
    if (!io.cwd.empty() && chdir(io.cwd.c_str()) != 0) _exit(126);
    if (io.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (io.file_limit > 0) {
      const rlimit lim = {static_cast<rlim_t>(io.file_limit), static_cast<rlim_t>(io.file_limit)};
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
    for (const auto& [resource, limit] :
         {std::pair{RLIMIT_AS, io.memory_limit}, {RLIMIT_NPROC, io.process_limit}}) {
      const rlimit lim = {limit, limit};
      if (limit > 0 && setrlimit(resource, &lim) != 0) _exit(126);
    }
    if (io.before_exec) io.before_exec(getpid(), io.context);
    fexecve(exe, args.data(), environ);
    _exit(127);
  }
  if (exe >= 0) close(exe);
  for (int fd : {out[1], err[1]})
    if (fd >= 0) close(fd);
  return {pid, out[0], err[0]};
}

// Reads the child's pipes until they close, stdout into `sink` (false: enough, kill it; none:
// dropped), stderr into `err`. Returns the exit status as finish() does, -1 when it had to be
// killed.
int collect(child& c, const std::function<bool(const char*, size_t)>& sink, std::string& err,
            double seconds = patience) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::duration<double>(seconds);
  std::vector<char> buf(1 << 20);
  bool killed = false;
  while (c.out >= 0 || c.err >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    for (int fd : {c.out, c.err})
      if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
    if (left.count() <= 0 && !killed) kill(c.pid, SIGKILL), killed = true;
    poll(fds, n, static_cast<int>(std::clamp<long long>(left.count(), 10, 1000)));
    for (nfds_t k = 0; k < n; k++) {
      if (!fds[k].revents) continue;
      const ssize_t got = read(fds[k].fd, buf.data(), buf.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fds[k].fd);
        (fds[k].fd == c.out ? c.out : c.err) = -1;
      } else if (fds[k].fd == c.err) {
        err.append(buf.data(), got);
      } else if (!killed && sink && !sink(buf.data(), got)) {
        kill(c.pid, SIGKILL), killed = true;
      }
    }
  }
  const int status = finish(c.pid, seconds);
  return killed ? -1 : status;
}

struct ran_small {
  int status;
  std::string out, err;
};

// For runs expected to print little: a stream that runs away is cut short and killed.
ran_small run_small(const strings& argv, const wiring& io = {}) {
  child c = spawn(argv, io);
  ran_small r{0, "", ""};
  r.status = collect(
      c,
      [&](const char* p, size_t n) {
        r.out.append(p, n);
        return r.out.size() < (1 << 16);
      },
      r.err);
  return r;
}

struct stream {
  int status = -1;
  std::vector<uint64_t> hashes;  // one per whole frame, in order
  size_t tail = 0;               // bytes after the last whole frame
  std::string err;
};

// Streams the child's stdout frame by frame (`bytes` each), hashing the frames as bgr0; `look`
// sees each one as it passes. The whole programme is 1.7 GB: nothing of it is kept.
stream frames_of(child c, size_t bytes = frame_bytes,
                 const std::function<void(size_t, const uint8_t*)>& look = {}) {
  stream s;
  // FNV-1a is one long chain per frame; hashing a few frames at once keeps up with the capture.
  constexpr size_t ring = 8;
  std::vector<std::vector<uint8_t>> frames(ring, std::vector<uint8_t>(bytes));
  std::deque<std::future<uint64_t>> sums;  // of the frames still in the ring, oldest first
  auto oldest = [&] {
    s.hashes.push_back(sums.front().get());
    sums.pop_front();
  };
  size_t fill = 0, count = 0;
  s.status = collect(
      c,
      [&](const char* p, size_t n) {
        while (n > 0) {
          std::vector<uint8_t>& frame = frames[count % ring];
          if (fill == 0 && sums.size() == ring) oldest();  // whose buffer this is
          const size_t k = std::min(n, bytes - fill);
          std::memcpy(frame.data() + fill, p, k);
          fill += k, p += k, n -= k;
          if (fill < bytes) break;
          if (look) look(count, frame.data());
          sums.push_back(std::async(std::launch::async,
                                    [&frame] { return frame_hash(frame.data(), frame.size()); }));
          count++, fill = 0;
        }
        return true;
      },
      s.err);
  while (!sums.empty()) oldest();
  s.tail = fill;
  return s;
}

stream raw(const strings& args, const std::function<void(size_t, const uint8_t*)>& look = {}) {
  return frames_of(spawn(capture(args), {}), frame_bytes, look);
}

// rgb24 as ffmpeg writes it, turned into the raw stream's bgr0 words so the lock applies.
std::vector<uint8_t> bgr0_of_rgb24(const uint8_t* rgb) {
  std::vector<uint8_t> out(frame_bytes);
  for (size_t k = 0; k < size_t{w} * h; k++) {
    out[k * 4] = rgb[k * 3 + 2];
    out[k * 4 + 1] = rgb[k * 3 + 1];
    out[k * 4 + 2] = rgb[k * 3];
  }
  return out;
}

uint32_t be32(const std::string& s, size_t at) {
  uint32_t x = 0;
  for (size_t k = 0; k < 4; k++) x = x << 8 | static_cast<uint8_t>(s[at + k]);
  return x;
}

// A PNG file as 8-bit RGB 400x300, its pixels hashed as the raw stream carries them. `why` says
// what is wrong with it, empty when nothing is.
struct picture {
  std::string why;
  uint64_t hash = 0;
};

picture read_png(const std::string& path) {
  const std::string bytes = slurp(path);
  // IHDR leads every PNG: width, height, bit depth, colour type (2 is RGB, no alpha).
  if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0)
    return {"not a PNG file"};
  if (be32(bytes, 16) != uint32_t{w} || be32(bytes, 20) != uint32_t{h} || bytes[24] != 8 ||
      bytes[25] != 2)
    return {"not 8-bit RGB 400x300: " + std::to_string(be32(bytes, 16)) + "x" +
            std::to_string(be32(bytes, 20)) + ", depth " + std::to_string(bytes[24]) +
            ", colour type " + std::to_string(bytes[25])};
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return {img.message};
  img.format = PNG_FORMAT_BGRA;  // the raw stream's byte order, alpha where its 0 goes
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {img.message};
  if (px.size() != frame_bytes) return {"decoded to " + std::to_string(px.size()) + " bytes"};
  for (size_t k = 3; k < px.size(); k += 4) px[k] = 0;
  return {"", frame_hash(px.data(), px.size())};
}

// Every file in `dir` named palune-NNNN.png must be whole and show frame NNNN as locked.
void expect_pictures_match_lock(const std::string& dir) {
  for (const std::string& name : listing(dir)) {
    unsigned f = 0;
    if (std::sscanf(name.c_str(), "palune-%4u.png", &f) != 1 || name.size() != 15) continue;
    const picture p = read_png(dir + "/" + name);
    EXPECT_EQ(p.why, "") << name;
    if (p.why.empty()) {
      EXPECT_EQ(hex(p.hash), hex(lock().at(f))) << name << " differs from frame";
    }
  }
}

// A pseudo-terminal for one of the child's streams; the test reads what reaches it.
struct terminal {
  int master = -1, slave = -1;
  terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~terminal() {
    for (int fd : {master, slave})
      if (fd >= 0) close(fd);
  }
  // Reads on a thread of its own, so a chatty child never blocks on a full terminal; the text
  // is complete once the child and the slave here are closed (read then fails with EIO).
  std::future<std::string> listen() {
    return std::async(std::launch::async, [fd = master] {
      std::string text;
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, n);
      }
      return text;
    });
  }
  void hang_up() { close(slave), slave = -1; }
};

// The usage lines that lead the help, which is all a refusal prints after its problem.
const std::string& usage() {
  static const std::string text = [] {
    const std::string help = run_small(capture({"--help"})).out;
    return help.substr(0, help.find("\n\n") + 1);
  }();
  return text;
}

}  // namespace

TEST(capture, RawWholeProgrammeMatchesTheLock) {
  ASSERT_EQ(lock().size(), last_frame + 1);
  const stream s = raw({"--raw"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err, "") << "stderr is no terminal here: the capture must stay silent";
  EXPECT_EQ(s.tail, 0u) << "the stream ends inside a frame";
  ASSERT_EQ(s.hashes.size(), lock().size());
  size_t wrong = 0;
  for (size_t f = 0; f < s.hashes.size(); f++)
    if (s.hashes[f] != lock()[f] && ++wrong <= 5)
      ADD_FAILURE() << "frame " << f << ": " << hex(s.hashes[f]) << ", locked " << hex(lock()[f]);
  EXPECT_EQ(wrong, 0u);
}

TEST(capture, RawFirstAndLastFramesAreBlack) {
  std::vector<size_t> lit;  // bytes not zero, per frame written
  const stream s = raw({"--raw", "--every", "3600"}, [&](size_t, const uint8_t* f) {
    lit.push_back(frame_bytes - std::count(f, f + frame_bytes, 0));
  });
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.tail, 0u);
  EXPECT_EQ(lit, (std::vector<size_t>{0, 0})) << "frames 0 and 3600";
}

TEST(capture, RawFramesAndEverySelectFromTheWholeStream) {
  ASSERT_EQ(lock().size(), last_frame + 1);
  struct selection {
    strings args;
    frames want;
  };
  const std::vector<selection> cases = {
      {{"--raw", "--frames", "0-9"}, span(0, 9)},
      // Mid-programme frames depend on every frame before them being drawn.
      {{"--raw", "--frames", "1800"}, {1800}},
      {{"--frames", "1799-1801", "--raw"}, span(1799, 1801)},
      {{"--raw", "--frames", "100-130", "--every", "7"}, span(100, 130, 7)},
      {{"--every", "2", "--raw", "--frames", "11-11"}, {11}},
      {{"--raw", "--frames", "0010-0x0c"}, span(10, 12)},  // numbers as every option reads them
      {{"--raw", "--every", "900"}, span(0, 3600, 900)},
      {{"--raw", "--frames", "3590-3600", "--every", "5"}, span(3590, 3600, 5)},
  };
  std::vector<std::future<stream>> runs;
  for (const selection& c : cases)
    runs.push_back(std::async(std::launch::async, raw, c.args, nullptr));
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE(joined(cases[k].args));
    const stream s = runs[k].get();
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.tail, 0u);
    EXPECT_EQ(s.hashes, locked(cases[k].want));
  }
}

TEST(capture, RawWriteFailureIsReported) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  const ran_small r = run_small(capture({"--raw", "--frames", "0-2"}), {.out = full});
  close(full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "palune-capture: standard output: No space left on device\n");
}

TEST(capture, HelpPrintsUsageAndSucceeds) {
  for (const strings& args : {strings{"--help"}, strings{"--png", "out", "--help"}}) {
    SCOPED_TRACE(joined(args));
    const scratch s("help");
    const ran_small r = run_small(capture(args), {.cwd = s.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: palune-capture")) << r.out;
    // Every option on a line of its own, as the usage lines name them.
    for (const char* option : {"\n      --raw  ", "\n      --png=DIR  ", "\n      --frames=A-B  ",
                               "\n      --every=N  ", "\n  -h, --help  ", "\n      --version  "})
      EXPECT_NE(r.out.find(option), std::string::npos) << option << " in\n" << r.out;
    EXPECT_NE(r.out.find("\nExit status: 0 done; 1 "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing(s.path), names{}) << "help does no work";
  }
}

TEST(capture, BadArgumentsAreRefusedBeforeAnyWork) {
  ASSERT_TRUE(usage().starts_with("Usage: ")) << usage();
  struct refusal {
    strings args;
    std::string named;  // what the problem line must mention
  };
  const std::string past = std::to_string(last_frame + 1);  // the frame after the last
  // Run inside a scratch directory holding a regular file "file" and a read-only "locked".
  const std::vector<refusal> cases = {
      {{"--bogus"}, "--bogus"},
      {{"--raw", "-x"}, "-x"},
      {{"--raw", "--png", "out"}, "--png"},
      {{"--png", "out", "--raw"}, "--raw"},
      {{}, "--raw"},
      {{"--frames", "0-10"}, "--raw"},
      {{"--raw", "--raw"}, "--raw"},
      {{"--png", "out", "--png", "out"}, "--png"},
      {{"--raw", "--frames", "1-2", "--frames", "1-2"}, "--frames"},
      {{"--raw", "--every", "2", "--every", "2"}, "--every"},
      {{"--raw", "--frames", "0-" + past}, "0-" + past},
      {{"--raw", "--frames", past}, past},
      {{"--raw", "--frames", "10-5"}, "10-5"},
      {{"--raw", "--frames", "-5"}, "-5"},
      {{"--raw", "--frames", "5-"}, "5-"},
      {{"--raw", "--frames", "1-2-3"}, "1-2-3"},
      {{"--raw", "--frames", "+5"}, "+5"},
      {{"--raw", "--frames", " 5"}, " 5"},
      {{"--raw", "--frames", "a-b"}, "a-b"},
      {{"--raw", "--frames", "99999999999999999999999"}, "99999999999999999999999"},
      {{"--raw", "--every", "0"}, "--every"},
      {{"--raw", "--every", "-1"}, "-1"},
      {{"--raw", "--every", "two"}, "two"},
      {{"--raw", "--frames"}, "--frames"},
      {{"--raw", "--every"}, "--every"},
      {{"--png"}, "--png"},
      {{"--png", ""}, "--png"},
      {{"--png", "out", "--frames", past + "0"}, past + "0"},
      {{"--png", "out", "--every", "0"}, "--every"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const scratch s("args");
    std::ofstream(s.path + "/file") << "not a directory\n";
    fs::create_directory(s.path + "/locked");
    chmod((s.path + "/locked").c_str(), 0555);
    const ran_small r = run_small(capture(c.args), {.cwd = s.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.size(), 0u);
    const size_t nl = r.err.find('\n');
    const std::string problem = r.err.substr(0, nl);
    EXPECT_TRUE(problem.starts_with("palune-capture: ")) << r.err;
    EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    EXPECT_EQ(nl == std::string::npos ? "" : r.err.substr(nl + 1), usage());
    EXPECT_EQ(listing(s.path), (names{"file", "locked"}));
    EXPECT_TRUE(fs::is_empty(s.path + "/locked"));
  }
}

TEST(capture, RawRefusesATerminalForStdout) {
  terminal tty;
  ASSERT_GE(tty.slave, 0) << "no pseudo-terminal";
  auto seen = tty.listen();
  const ran_small r = run_small(capture({"--raw", "--frames", "0-1"}), {.out = tty.slave});
  tty.hang_up();
  EXPECT_EQ(r.status, 2);
  const size_t nl = r.err.find('\n');
  EXPECT_TRUE(r.err.starts_with("palune-capture: ")) << r.err;
  EXPECT_EQ(nl == std::string::npos ? "" : r.err.substr(nl + 1), usage());
  EXPECT_EQ(seen.get(), "") << "nothing may reach the terminal";
}

TEST(capture, ProgressGoesToAStderrTerminal) {
  // The count is of what the selection writes, however many frames are drawn before it.
  const scratch s("progress");
  struct counted {
    strings args;
    std::string last;  // the progress line as it stands at the end
  };
  const std::vector<counted> cases = {
      {{"--raw", "--frames", "0-64"}, "palune-capture: 65 of 65 frames"},
      {{"--raw", "--frames", "100-200", "--every", "50"}, "palune-capture: 3 of 3 frames"},
      {{"--png", s.path, "--frames", "100-200", "--every", "50"},
       "palune-capture: 3 of 3 pictures"},
  };
  for (const counted& c : cases) {
    SCOPED_TRACE(joined(c.args));
    terminal tty;
    ASSERT_GE(tty.slave, 0) << "no pseudo-terminal";
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto seen = tty.listen();
    const ran_small r = run_small(capture(c.args), {.out = null, .err = tty.slave});
    tty.hang_up();
    close(null);
    EXPECT_EQ(r.status, 0);
    const std::string text = seen.get();
    ASSERT_TRUE(text.ends_with("\r\n")) << text;  // the terminal turns the last \n into \r\n
    const size_t line = text.rfind('\r', text.size() - 3);
    EXPECT_EQ(text.substr(line + 1, text.size() - line - 3), c.last) << text;
  }
  EXPECT_EQ(listing(s.path), pictures({100, 150, 200}));
}

TEST(capture, PngWritesTheSelectedFramesAsRgbPictures) {
  ASSERT_EQ(lock().size(), last_frame + 1);
  struct selection {
    strings args;
    frames want;
    bool existing = false;  // DIR is there already, holding other files and a stale picture
  };
  const std::vector<selection> cases = {
      // Colourful frames: blurred lights, then the rotozoomed logo.
      {{"--frames", "300-1800", "--every", "1500"}, {300, 1800}},
      {{"--frames", "7"}, {7}},
      {{"--every", "5", "--frames", "10-20"}, span(10, 20, 5), true},
      {{"--every", "1200"}, span(0, 3600, 1200)},
  };
  std::vector<std::unique_ptr<scratch>> dirs;
  std::vector<std::future<ran_small>> runs;
  for (const selection& c : cases) {
    dirs.push_back(std::make_unique<scratch>("png-" + std::to_string(dirs.size())));
    const std::string dir = dirs.back()->path + "/frames";  // missing: the capture makes it
    if (c.existing) {
      fs::create_directory(dir);
      std::ofstream(dir + "/notes.txt") << "kept\n";
      std::ofstream(dir + "/" + *pictures({c.want[0]}).begin()) << "stale\n";
    }
    strings args = {"--png", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runs.push_back(std::async(std::launch::async, run_small, capture(args), wiring{}));
  }
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE(joined(cases[k].args));
    const ran_small r = runs[k].get();
    const std::string dir = dirs[k]->path + "/frames";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    names want = pictures(cases[k].want);
    if (cases[k].existing) want.insert("notes.txt");
    EXPECT_EQ(listing(dir), want) << "no other picture, no .part left";
    expect_pictures_match_lock(dir);
  }
}

TEST(capture, PngWriteFailureIsReported) {
  const scratch s("png-fail");
  fs::create_directory(s.path + "/palune-0005.png");  // the rename onto it must fail
  const ran_small r = run_small(capture({"--png", s.path, "--frames", "0-9"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("palune-capture: ")) << r.err;
  EXPECT_NE(r.err.find("palune-0005.png"), std::string::npos) << r.err;
  for (const std::string& name : listing(s.path)) EXPECT_FALSE(name.ends_with(".part")) << name;
  EXPECT_TRUE(fs::is_directory(s.path + "/palune-0005.png"));
  fs::remove(s.path + "/palune-0005.png");
  expect_pictures_match_lock(s.path);
}

// Every signal that would end the capture ends it by that signal, its temporaries gone first;
// SIGKILL leaves no chance to clean up: temporaries may stay, a truncated picture never.
TEST(capture, PngInterruptLeavesOnlyWholePictures) {
  const rlimit no_core = {0, 0};  // the signals that dump core need not leave one here
  setrlimit(RLIMIT_CORE, &no_core);
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                        SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    const scratch s("png-signal");
    const pid_t pid = start(capture({"--png", s.path}), {}, "", "");
    // Interrupt while every encoder is busy: with many pictures done, more are in flight.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (listing(s.path).size() < 40 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, sig);
    EXPECT_EQ(finish(pid, patience), 128 + sig);
    const names left = listing(s.path);
    if (sig != SIGKILL) {
      for (const std::string& name : left) EXPECT_FALSE(name.ends_with(".part")) << name;
    }
    expect_pictures_match_lock(s.path);
  }
}

// Short of resources, the capture goes on with what it has: threads that cannot be made, fewer
// encoders, down to none beside the drawing; memory that cannot be had, status 1 and one line.
// Either way every picture in place is whole and no temporary is left.
TEST(capture, PngShortOfThreadsOrMemoryEndsCleanly) {
  struct limit {
    const char* what;
    wiring io;
    bool must_finish;  // every picture written
  };
  const limit cases[] = {
      {"one process", {.unprivileged = true, .process_limit = 1}, true},
      {"60 MB", {.memory_limit = 60 << 20}, true},
      {"40 MB", {.memory_limit = 40 << 20}, false},
      {"30 MB", {.memory_limit = 30 << 20}, false},
  };
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers reserve terabytes of address space and make threads of their own at exit:
  // neither limit leaves them room.
  GTEST_SKIP() << "under the sanitizers";
#endif
  for (const limit& c : cases) {
    SCOPED_TRACE(c.what);
    const scratch s("png-limits");
    chmod(s.path.c_str(), 0777);  // nobody writes there too
    const ran_small r = run_small(capture({"--png", s.path, "--frames", "0-200"}), c.io);
    if (c.must_finish || r.status == 0) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(listing(s.path), pictures(span(0, 200)));
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(r.err.starts_with("palune-capture: ") && r.err.find('\n') == r.err.size() - 1)
          << r.err;
    }
    for (const std::string& name : listing(s.path)) EXPECT_FALSE(name.ends_with(".part")) << name;
    expect_pictures_match_lock(s.path);
  }
}

TEST(capture, FfmpegTakesTheRawStream) {
  const std::string ffmpeg = on_path("ffmpeg"), ffprobe = on_path("ffprobe");
  if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  ASSERT_EQ(lock().size(), last_frame + 1);
  const scratch s("video");
  const uint32_t first = 270, last = 329;  // 60 frames of lights: smooth saturated colours
  // The recipe's input side, after `palune-capture --raw |`.
  const strings input =
      split("-f rawvideo -pixel_format bgr0 -video_size 400x300 -framerate 60 -i -", ' ');
  const strings quiet = {ffmpeg, "-hide_banner", "-loglevel", "error"};
  // palune-capture --raw --frames first-last | ffmpeg input... output...
  auto encode = [&](const strings& output) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return std::string("no pipe");
    fcntl(p[0], F_SETPIPE_SZ, 1 << 20);
    const std::string range = std::to_string(first) + "-" + std::to_string(last);
    child cap = spawn(capture({"--raw", "--frames", range}), {.out = p[1]});
    strings argv = quiet;
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), output.begin(), output.end());
    child enc = spawn(argv, {.in = p[0]});
    close(p[0]), close(p[1]);
    std::string cap_err, enc_err;
    const int enc_status = collect(enc, nullptr, enc_err);
    const int cap_status = collect(cap, nullptr, cap_err);
    if (cap_status != 0 || enc_status != 0)
      return "capture " + std::to_string(cap_status) + ": " + cap_err + "; ffmpeg " +
             std::to_string(enc_status) + ": " + enc_err;
    return std::string();
  };
  auto decode = [&](const std::string& file,
                    const std::function<void(size_t, const uint8_t*)>& look) {
    strings argv = quiet;
    argv.insert(argv.end(), {"-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    return frames_of(spawn(argv, {}), size_t{w} * h * 3, look);
  };
  const std::string lossless = s.path + "/palune.mkv", lossy = s.path + "/palune.mp4";
  auto ffv1 = std::async(std::launch::async, encode, strings{"-c:v", "ffv1", lossless});
  auto mp4 = std::async(std::launch::async, encode,
                        strings{"-c:v", "libx264", "-pix_fmt", "yuv420p", lossy});

  // Lossless, every frame comes back exactly as locked.
  ASSERT_EQ(ffv1.get(), "");
  std::vector<uint64_t> back;
  const stream d = decode(lossless, [&](size_t, const uint8_t* rgb) {
    const std::vector<uint8_t> f = bgr0_of_rgb24(rgb);
    back.push_back(frame_hash(f.data(), f.size()));
  });
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.tail, 0u);
  EXPECT_EQ(back, locked(span(first, last)));

  // The recipe's yuv420p H.264: 60 frames at 60 per second; colours survive within rounding.
  ASSERT_EQ(mp4.get(), "");
  const ran_small probe =
      run_small({ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=width,height,pix_fmt,r_frame_rate,nb_read_frames", "-of",
                 "default=noprint_wrappers=1", lossy});
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, "width=400\nheight=300\npix_fmt=yuv420p\nr_frame_rate=60/1\n"
                       "nb_read_frames=60\n");
  // A 20x20 patch in the blue light of frame 300, its mean colour per channel (R, G, B).
  const uint32_t frame = 300, x0 = 60, y0 = 190, side = 20;
  auto patch = [&](const uint8_t* px, int step, const int rgb[3]) {
    std::vector<double> mean(3);
    for (uint32_t y = y0; y < y0 + side; y++)
      for (uint32_t x = x0; x < x0 + side; x++)
        for (int c = 0; c < 3; c++) mean[c] += px[(y * w + x) * step + rgb[c]];
    for (double& m : mean) m /= side * side;
    return mean;
  };
  std::vector<double> want, got;
  const int bgr0_order[3] = {2, 1, 0}, rgb24_order[3] = {0, 1, 2};
  raw({"--raw", "--frames", std::to_string(frame)},
      [&](size_t, const uint8_t* f) { want = patch(f, 4, bgr0_order); });
  const stream m = decode(lossy, [&](size_t k, const uint8_t* rgb) {
    if (k == frame - first) got = patch(rgb, 3, rgb24_order);
  });
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.hashes.size(), last - first + 1);
  ASSERT_EQ(want.size(), 3u);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_GT(want[2], want[0] + 100) << "the patch must be strongly blue to tell channels apart";
  const char* channel[3] = {"red", "green", "blue"};
  for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], want[c], 6) << channel[c];
}

namespace {

// Mounts made here stay in this test's own mount namespace and go when it exits. False where
// the system allows none (not root): the tests that need one then say so and skip that case.
bool private_mounts() {
  static const bool ok =
      unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

// A tmpfs at `path` for as long as this lives; `mounted` says whether it worked.
struct small_fs {
  const std::string path;
  bool mounted;
  small_fs(const std::string& at, const char* options, unsigned long flags = 0)
      : path(at), mounted(fs::create_directory(at) && private_mounts() &&
                          mount("tmpfs", at.c_str(), "tmpfs", flags, options) == 0) {}
  ~small_fs() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

// stderr as exactly one line starting "palune-capture: "; "" when it is anything else.
std::string one_line(const std::string& err) {
  const bool one = err.starts_with("palune-capture: ") && err.find('\n') == err.size() - 1;
  return one ? err.substr(16, err.size() - 17) : "";
}

}  // namespace

TEST(capture, PngFolderThatCannotBeWrittenIsAnIoFailure) {
  struct failure {
    std::string dir;    // inside a scratch directory with "file", read-only "locked" and "ro"
    std::string cause;  // the end of the message
    bool unprivileged = false;
  };
  const std::vector<failure> cases = {
      {"file", "file is not a directory"},
      {"file/sub", "cannot create file/sub: Not a directory"},
      {"missing/deeper", "cannot create missing/deeper: No such file or directory"},
      {"locked", "cannot write to locked: Permission denied", true},
      {"locked/new", "cannot create locked/new: Permission denied", true},
      {"ro", "cannot write to ro: Read-only file system"},
      {"ro/new", "cannot create ro/new: Read-only file system"},
  };
  const scratch s("io");
  std::ofstream(s.path + "/file") << "not a directory\n";
  fs::create_directory(s.path + "/locked");
  chmod((s.path + "/locked").c_str(), 0555);
  const small_fs ro(s.path + "/ro", "size=64k", MS_RDONLY);
  for (const failure& c : cases) {
    SCOPED_TRACE(c.dir);
    if (c.dir.starts_with("ro") && !ro.mounted) {
      std::printf("no read-only tmpfs here (not root?): %s not tried\n", c.dir.c_str());
      continue;
    }
    const ran_small r = run_small(capture({"--png", c.dir, "--frames", "0-3"}),
                                  {.cwd = s.path, .unprivileged = c.unprivileged});
    EXPECT_EQ(r.status, 1) << "the file system refused: no fault of the arguments";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(one_line(r.err), c.cause) << "one line, no usage: " << r.err;
  }
  EXPECT_EQ(listing(s.path), (names{"file", "locked", "ro"}));
  EXPECT_TRUE(fs::is_empty(s.path + "/locked"));
  EXPECT_TRUE(fs::is_empty(s.path + "/ro"));
}

TEST(capture, PngFullDiskKeepsOnlyWholePicturesAndNamesTheFirstLost) {
  ASSERT_EQ(lock().size(), last_frame + 1);
  // A 2 MB file system holds some 60 rotozoom pictures; a file size limit stops each picture
  // past 40 kB, which the lights reach as they fade in.
  struct full {
    const char* what;
    uint32_t first, last;
    off_t file_limit;
    std::string cause;
  };
  const std::vector<full> cases = {
      {"2 MB tmpfs", 1501, 1800, 0, "No space left on device"},
      {"40 kB file size limit", 0, 120, 40 << 10, "File too large"},
  };
  for (const full& c : cases) {
    SCOPED_TRACE(c.what);
    const scratch s("full");
    const std::string dir = s.path + "/shots";
    const small_fs tmpfs(dir, "size=2m");
    if (c.file_limit == 0 && !tmpfs.mounted) {
      std::printf("no tmpfs here (not root?): %s not tried\n", c.what);
      continue;
    }
    const std::string range = std::to_string(c.first) + "-" + std::to_string(c.last);
    const ran_small r =
        run_small(capture({"--png", dir, "--frames", range}), {.file_limit = c.file_limit});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // One line: the first picture lost and why, with no libpng chatter before it.
    const std::string line = one_line(r.err);
    unsigned lost = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), (dir + "/palune-%4u.png: ").c_str(), &lost), 1) << r.err;
    EXPECT_EQ(line, dir + "/" + *pictures({lost}).begin() + ": " + c.cause);
    ASSERT_GT(lost, c.first) << "some pictures fit";
    ASSERT_LT(lost, c.last) << "the capture has to run out of room";
    // Everything before the first lost picture is there; nothing else than pictures is.
    const names left = listing(dir);
    for (const std::string& p : pictures(span(c.first, lost - 1))) EXPECT_TRUE(left.count(p)) << p;
    EXPECT_FALSE(left.count(*pictures({lost}).begin()));
    for (const std::string& name : left)
      EXPECT_TRUE(name.starts_with("palune-") && name.size() == 15) << "left behind: " << name;
    expect_pictures_match_lock(dir);
  }
}

TEST(capture, PngCapturesShareAFolder) {
  // Both write every name, each through temporaries of its own. With one shared temporary name
  // a capture renames the other's away: most runs of a few hundred frames showed it.
  const scratch s("share");
  const strings args = capture({"--png", s.path, "--frames", "0-600"});
  auto one = std::async(std::launch::async, run_small, args, wiring{});
  const ran_small two = run_small(args);
  const ran_small first = one.get();
  for (const ran_small* r : {&first, &two}) {
    EXPECT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(r->err, "");
  }
  EXPECT_EQ(listing(s.path), pictures(span(0, 600)));
  expect_pictures_match_lock(s.path);
}

namespace {

// Where planted links point and which of the capture's names get one.
struct planting {
  const char* dir;      // the capture's folder
  const char* victim;   // a file elsewhere that must stay as it is
  const char* nowhere;  // a folder elsewhere where nothing must appear
  uint32_t first, last;
  int serials;  // the capture's own temporaries, numbered from 0, planted this far
};

// In the child, knowing its pid: a link at each temporary name the capture will try first.
void plant_temporaries(pid_t pid, const void* context) {
  const planting& p = *static_cast<const planting*>(context);
  char name[4096], target[4096];
  for (uint32_t f = p.first; f <= p.last; f++)
    for (int k = 0; k < p.serials; k++) {
      std::snprintf(name, sizeof name, "%s/palune-%04u.png.%d-%d.part", p.dir, f, pid, k);
      std::snprintf(target, sizeof target, "%s/%u-%d", p.nowhere, f, k);
      symlink(k % 2 ? p.victim : target, name);
    }
}

}  // namespace

TEST(capture, PngNeverWritesThroughAPlantedName) {
  const scratch s("plant");
  const std::string dir = s.path + "/shots", victim = s.path + "/victim",
                    nowhere = s.path + "/nowhere";
  fs::create_directories(dir);
  fs::create_directories(nowhere);
  std::ofstream(victim) << "someone else's\n";
  const uint32_t first = 10, last = 19;
  // Links and a hard link at the final names; every older or guessable temporary name too.
  names planted;
  for (uint32_t f = first; f <= last; f++) {
    const std::string pic = *pictures({f}).begin();
    if (f == last)
      fs::create_hard_link(victim, dir + "/" + pic);
    else
      fs::create_symlink(f % 2 ? victim : nowhere + "/" + pic, dir + "/" + pic);
    for (const char* extra : {".part", ".tmp", "~"}) {
      fs::create_symlink(victim, dir + "/" + pic + extra);
      planted.insert(pic + extra);
    }
  }
  const planting p{dir.c_str(), victim.c_str(), nowhere.c_str(), first, last, 40};
  const ran_small r = run_small(
      capture({"--png", dir, "--frames", std::to_string(first) + "-" + std::to_string(last)}),
      {.before_exec = plant_temporaries, .context = &p});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(slurp(victim), "someone else's\n");
  EXPECT_EQ(listing(nowhere), names{});
  // The pictures replaced the names; every planted link is still a link, and nothing else is.
  size_t links = 0;
  for (const std::string& name : listing(dir)) {
    const fs::path at = dir + "/" + name;
    if (name.size() == 15) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << name;
    } else {
      EXPECT_TRUE(fs::is_symlink(at)) << name;
      links++;
    }
  }
  EXPECT_EQ(links, planted.size() + (last - first + 1) * 40);
  EXPECT_EQ(fs::hard_link_count(victim), 1u);
  expect_pictures_match_lock(dir);
}
