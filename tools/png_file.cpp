// png_file.cpp — PNG encoding through libpng, with atomic replacement of the target file.
#include "png_file.h"

#include <png.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "render/globals.h"
#ifdef _WIN32
#include "win32_file.h"
#else
// POSIX's own: a creation that refuses any name already there and follows no link, and a
// rename that replaces.
static int create_new(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
static int replace_file(const char* from, const char* to) {
  return std::rename(from, to);
}
#endif

enum : int { idle, creating, created };    // what pending[s] stands for: nothing yet, or a file
static char pending[png_slots][4096];      // temporary file names, one per writer
static std::atomic<int> state[png_slots];  // of pending[s]
static std::atomic<bool> stopping;         // remove_pending() ran: no new temporaries
static std::atomic<unsigned> serial;       // numbers this process's temporaries apart
constexpr int name_tries = 100;            // names already taken before giving up

// Other writers run on while a signal handler is in here: each either sees `stopping` and
// creates nothing, or is waited for until its file exists, which then goes.
void remove_pending() {
  stopping = true;
  for (int s = 0; s < png_slots; s++) {
    int st = state[s].load();
    while (st == creating) st = state[s].load();
    if (st == created) unlink(pending[s]);
  }
}

// What libpng's callbacks share with the encoder: where the bytes go and why it stopped.
struct sink {
  FILE* f;
  const char* path;  // the picture, for messages
  int err;           // errno of the failed write, 0 when libpng itself gave up
  char why[128];     // libpng's message
};

// libpng's own handlers would print "libpng error: ..." for each failure; the caller reports.
static void on_error(png_structp png, png_const_charp msg) {
  sink* s = static_cast<sink*>(png_get_error_ptr(png));
  std::snprintf(s->why, sizeof s->why, "%s", msg);
  png_longjmp(png, 1);
}

// A warning (libpng's, short of memory, before it gives up) is kept for the one line a failure
// gets, not printed beside it.
static void on_warning(png_structp png, png_const_charp msg) {
  sink* s = static_cast<sink*>(png_get_error_ptr(png));
  if (!s->why[0]) std::snprintf(s->why, sizeof s->why, "%s", msg);
}

static void on_write(png_structp png, png_bytep data, size_t n) {
  sink* s = static_cast<sink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, n, s->f) != n) {
    s->err = errno ? errno : EIO;
    png_error(png, "write failed");
  }
}

static void on_flush(png_structp png) {
  sink* s = static_cast<sink*>(png_get_io_ptr(png));
  if (std::fflush(s->f) != 0) {
    s->err = errno ? errno : EIO;
    png_error(png, "write failed");
  }
}

// libpng reports failure by longjmp; the encoder below keeps no C++ objects alive across it.
static bool encode(sink& s, const uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
  if (!png) return std::snprintf(s.why, sizeof s.why, "out of memory"), false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info && !s.why[0]) std::snprintf(s.why, sizeof s.why, "out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &s, on_write, on_flush);
  // Frames are many: fast compression and the one cheap row filter keep the encoder from
  // dominating a capture, for files hardly larger (measured: a third faster, 2 % larger).
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < h; y++) png_write_row(png, rgb + y * w * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Creates pending[slot] afresh: create_new() refuses any name already there, a symlink
// included, so a name in use elsewhere only costs another try. Returns the descriptor or -errno.
// Windows runs remove_pending() on a thread of its own, so the writers there need no signal
// mask.
static int create_temporary(const std::string& path, int slot) {
  for (int tries = 0; tries < name_tries; tries++) {
    const std::string tmp =
        path + "." + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".part";
    if (tmp.size() >= sizeof pending[slot]) return -ENAMETOOLONG;
#ifndef _WIN32
    // remove_pending() waits out this stretch, so no signal may run it on this thread meanwhile.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
#endif
    std::memcpy(pending[slot], tmp.c_str(), tmp.size() + 1);
    state[slot] = creating;
    const bool stop = stopping;
    const int fd = stop ? -1 : create_new(pending[slot]);
    const int open_errno = stop ? EINTR : errno;
    state[slot] = fd >= 0 ? created : idle;
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
    if (fd >= 0) return fd;
    if (open_errno != EEXIST) return -open_errno;
  }
  return -EEXIST;
}

std::string write_png(const std::string& dir, const std::string& name, const uint32_t* pixels,
                      int slot) {
  const std::string path = dir + "/" + name;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int32_t k = 0; k < w * h; k++) {
    rgb[k * 3] = static_cast<uint8_t>(pixels[k] >> 16);
    rgb[k * 3 + 1] = static_cast<uint8_t>(pixels[k] >> 8);
    rgb[k * 3 + 2] = static_cast<uint8_t>(pixels[k]);
  }
  const int fd = create_temporary(path, slot);
  if (fd < 0) return path + ": " + std::strerror(-fd);
  sink s{fdopen(fd, "wb"), path.c_str(), 0, ""};
  std::string err;
  if (!s.f) {
    err = path + ": " + std::strerror(errno);
    close(fd);
  } else {
    const bool ok = encode(s, rgb.data());
    if (std::fclose(s.f) != 0 && ok) s.err = errno ? errno : EIO;
    if (!ok || s.err)
      err = path + ": " + (s.err ? std::strerror(s.err) : s.why);
    else if (replace_file(pending[slot], path.c_str()) != 0)
      err = path + ": " + std::strerror(errno);
  }
  if (!err.empty()) unlink(pending[slot]);
  state[slot] = idle;
  return err;
}
