// capture.cpp — palune-capture: the demo's frames as a raw video stream or as PNG files.
#include <pthread.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include "png_file.h"
#include "render/globals.h"
#include "show/number.h"
#include "show/timeline.h"
#include "show/version.h"
#ifdef _WIN32
#include "win32_file.h"
#endif

static const char usage[] = "Usage: palune-capture --raw [--frames=A-B] [--every=N] > frames.bgr0\n"
                            "  or:  palune-capture --png=DIR [--frames=A-B] [--every=N]\n";
static std::string options_help() {
  const std::string last = std::to_string(last_frame);
  return "\n"
         "Write PALUNE's frames, drawn as the demo draws them, as video or pictures.\n"
         "\n"
         "      --raw          write the frames to standard output as raw bgr0 video,\n"
         "                       480000 bytes each\n"
         "      --png=DIR      write them as DIR/palune-NNNN.png, 8-bit RGB; DIR is made\n"
         "                       if missing\n"
         "      --frames=A-B   only frames A to B of 0-" +
         last +
         " (default: all); a single\n"
         "                       number, one frame\n"
         "      --every=N      only every Nth frame of the range, from its first\n"
         "                       (default 1)\n"
         "  -h, --help         display this help and exit\n"
         "      --version      output version information and exit\n"
         "\n"
         "Numbers are decimal, or hexadecimal after 0x; digits alone, leading zeros\n"
         "allowed.\n"
         "Exit status: 0 done; 1 a file or folder could not be written; 2 bad arguments.\n";
}

struct options {
  bool raw = false, png = false;
  std::string dir;                        // where the PNG files go
  uint32_t first = 0, last = last_frame;  // frames written, inclusive
  uint32_t every = 1;                     // write every Nth frame of the range
};

static int bad(const std::string& why) {
  std::fprintf(stderr, "palune-capture: %s\n%s", why.c_str(), usage);
  return 2;
}

// A frame's number, or a count of frames: up to last_frame.
static bool number(const char* s, size_t n, uint32_t& out) {
  uint64_t got = 0;
  if (!read_number(std::string_view(s, n), last_frame, got)) return false;
  out = static_cast<uint32_t>(got);
  return true;
}

// Returns 0 when the options are usable, else the exit status to stop with.
static int parse(int argc, char** argv, options& o) {
  bool frames = false, every = false;
  for (int k = 1; k < argc; k++) {
    std::string a = argv[k];
    // --png=DIR, --frames=A-B, --every=N, as GNU programs take a long option's value.
    const size_t eq = a.starts_with("--") ? a.find('=') : std::string::npos;
    const char* joined = nullptr;
    if (eq != std::string::npos) {
      const std::string name = a.substr(0, eq);
      if (name == "--png" || name == "--frames" || name == "--every") joined = argv[k] + eq + 1;
      if (joined) a = name;
    }
    auto value = [&](const char* what) -> const char* {
      if (joined) return joined;
      return k + 1 < argc ? argv[++k] : (bad(a + " needs " + what), nullptr);
    };
    if (a == "--help" || a == "-h" || a == "--version") {
      // Flushed here, so that a help that cannot be written (a full disk, a closed stdout) says so.
      const std::string text =
          a == "--version" ? version("palune-capture") : usage + options_help();
      if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return -1;
      std::fprintf(stderr, "palune-capture: cannot write to standard output: %s\n",
                   std::strerror(errno));
      return 1;
    } else if (a == "--raw" && !o.raw) {
      o.raw = true;
    } else if (a == "--png" && !o.png) {
      const char* d = value("a directory");
      if (!d) return 2;
      if (!*d) return bad("--png needs a directory");
      o.png = true, o.dir = d;
    } else if (a == "--frames" && !frames) {
      const char* r = value("a range A-B");
      if (!r) return 2;
      const char* dash = std::strchr(r, '-');
      const size_t n = std::strlen(r);
      frames = dash ? number(r, dash - r, o.first) && number(dash + 1, n - (dash - r) - 1, o.last)
                    : number(r, n, o.first) && number(r, n, o.last);
      if (!frames)
        return bad(std::string("bad frame range '") + r + "': frames are 0-" +
                   std::to_string(last_frame));
      if (o.first > o.last) return bad(std::string("frame range '") + r + "' runs backwards");
    } else if (a == "--every" && !every) {
      const char* n = value("a number");
      if (!n) return 2;
      every = number(n, std::strlen(n), o.every) && o.every > 0;
      if (!every)
        return bad(std::string("bad --every '") + n + "': a number from 1 to " +
                   std::to_string(last_frame));
    } else if (a == "--raw" || a == "--png" || a == "--frames" || a == "--every") {
      return bad(a + " given twice");
    } else {
      return bad("unknown option '" + a + "'");
    }
  }
  if (o.raw && o.png) return bad("choose one of --raw and --png");
  if (!o.raw && !o.png) return bad("say --raw or --png");
  if (o.raw && isatty(STDOUT_FILENO)) return bad("--raw writes binary frames; redirect stdout");
  return 0;
}

// The folder the pictures go to, made when missing. Returns what is wrong with it, else "".
// A folder that cannot be had is the file system's answer, not a fault of the arguments.
static std::string prepare(const std::string& dir) {
#ifdef _WIN32
  if (mkdir(dir.c_str()) != 0 && errno != EEXIST)
#else
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
#endif
    return "cannot create " + dir + ": " + std::strerror(errno);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
#ifdef _WIN32
  if (access(dir.c_str(), W_OK) != 0)  // a folder's X_OK means nothing there
#else
  if (access(dir.c_str(), W_OK | X_OK) != 0)
#endif
    return "cannot write to " + dir + ": " + std::strerror(errno);
  return "";
}

// PNG encoding runs on worker threads beside the drawing, which stays on this one.
struct job {
  uint32_t frame;
  std::vector<uint32_t> pixels;
};
static std::mutex mu;                  // guards the queue, `closing` and the failure
static std::condition_variable cv;     // the queue or `closing` changed
static std::deque<job> queue;          // frames waiting for an encoder
static bool closing;                   // no more frames will come
static std::string failure;            // the error of the lowest frame that failed, "" for none
static uint32_t failed_frame;          // that frame
static std::atomic<uint32_t> written;  // frames sent out, or pictures complete in place

// Writes job j as its picture in dir; a failure is kept for the lowest frame it struck.
static void encode(const std::string& dir, const job& j, int slot) {
  std::string err;
  try {
    char name[32];
    std::snprintf(name, sizeof name, "palune-%04u.png", j.frame);
    err = write_png(dir, name, j.pixels.data(), slot);
  } catch (const std::bad_alloc&) {
    err = "frame " + std::to_string(j.frame) + ": no memory to encode it";
  }
  if (err.empty()) {
    written++;
    return;
  }
  std::lock_guard lock(mu);
  if (failure.empty() || j.frame < failed_frame) failure = err, failed_frame = j.frame;
}

static void encoder(const std::string& dir, int slot) {
  for (;;) {
    job j;
    bool drop;  // a failure came first
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [] { return closing || !queue.empty(); });
      if (queue.empty()) return;
      j = std::move(queue.front());
      queue.pop_front();
      // After a failure the rest is dropped. Frames leave the queue in order, so every frame
      // dropped comes after every frame tried, and the lowest failure is the first one lost.
      drop = !failure.empty();
    }
    cv.notify_all();  // the drawing may be waiting for room in the queue
    if (!drop) encode(dir, j, slot);
    cv.notify_all();  // the drawing waits for room in the queue or for a failure
  }
}

#ifndef _WIN32
// Every signal whose default would end the capture: its temporaries go first, then it ends by
// that signal all the same. Only SIGKILL can't be caught.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

static void on_signal(int sig) {
  remove_pending();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}
#endif

constexpr size_t encoder_stack = 1 << 20;  // bytes of stack for each encoding thread

// Draws and writes what the options select; the error to end with, or "". PNG pictures are
// encoded on as many threads as the machine has processors and lets be made, or on this one.
static std::string capture(const options& o) {
  alignas(
      line_bytes) static uint32_t screen[w * h];  // the screen buffer; the demo's starts black too
  v = screen;
  const unsigned want =
      o.png ? std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(png_slots))
            : 0;
#ifdef __GLIBC__
  // An encoder needs little stack, and a few allocations a picture: the default 8 MB of stack
  // and 64 MB malloc arena each would take a limited address space (ulimit -v) from the
  // pictures themselves.
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t small;
  if (pthread_attr_init(&small) == 0) {
    pthread_attr_setstacksize(&small, encoder_stack);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
  }
#endif
  std::vector<std::thread> pool;
  pool.reserve(want);
  for (unsigned s = 0; s < want; s++) {
    try {
      pool.emplace_back(encoder, std::cref(o.dir), s);
    } catch (const std::system_error&) {
      break;  // no more threads to be had (a process limit, no memory for a stack): fewer do
    }
  }
  const size_t workers = pool.size();

  // Whole frames go straight to the output: stdio's buffer would only add a copy of each.
  if (o.raw) std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef _WIN32
  if (o.raw) binary_stdout();
#endif
  const bool progress = isatty(STDERR_FILENO);
  const uint32_t wanted = (o.last - o.first) / o.every + 1;  // frames the selection writes
  auto show = [&] {
    std::fprintf(stderr, "\rpalune-capture: %u of %u %s", written.load(), wanted,
                 o.png ? "pictures" : "frames");
  };
  std::string err;
  startup();
  for (uint32_t frame = 0; frame <= o.last && err.empty(); frame++) {
    draw_frame(frame);  // frames before the range still draw: the screen carries over
    if (progress && frame % 32 == 0) show();
    if (frame < o.first || (frame - o.first) % o.every != 0) continue;
    if (o.raw) {
      static_assert(std::endian::native == std::endian::little, "the raw stream is little-endian");
      if (std::fwrite(screen, sizeof screen, 1, stdout) != 1)
        err = std::string("standard output: ") + std::strerror(errno);
      else
        written++;
      continue;
    }
    try {
      job j{frame, std::vector<uint32_t>(screen, screen + w * h)};
      if (workers == 0) {
        encode(o.dir, j, 0);
        err = failure;
        continue;
      }
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return queue.size() < 2 * workers || !failure.empty(); });
      if (!(err = failure).empty()) break;
      queue.push_back(std::move(j));
    } catch (const std::bad_alloc&) {
      err = "frame " + std::to_string(frame) + ": no memory to keep it";
      break;
    }
    cv.notify_all();
  }
  {
    std::lock_guard lock(mu);
    closing = true;
  }
  cv.notify_all();
  for (std::thread& t : pool) t.join();
  if (progress) show(), std::fputc('\n', stderr);
  // The lowest frame lost, known only once every encoder is done; else what stopped the drawing.
  if (o.png && !failure.empty()) err = failure;
  if (err.empty() && o.raw && std::fflush(stdout) != 0)
    err = std::string("standard output: ") + std::strerror(errno);
  return err;
}

int main(int argc, char** argv) {
  options o;
  if (const int status = parse(argc, argv, o)) return status < 0 ? 0 : status;
  if (o.png) {
    if (const std::string why = prepare(o.dir); !why.empty()) {
      std::fprintf(stderr, "palune-capture: %s\n", why.c_str());
      return 1;
    }
  }
#ifdef _WIN32
  on_interrupt(remove_pending);
#else
  // A signal ignored from the start stays so (nohup, a file size limit a caller ignores).
  for (const int sig : ending_signals)
    if (std::signal(sig, on_signal) == SIG_IGN) std::signal(sig, SIG_IGN);
#endif
  std::string err;
  try {
    err = capture(o);
  } catch (const std::bad_alloc&) {
    err = "no memory to go on";
  }
  if (err.empty()) return 0;
  remove_pending();
  std::fprintf(stderr, "palune-capture: %s\n", err.c_str());
  return 1;
}
