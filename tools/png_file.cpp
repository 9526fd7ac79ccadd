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

enum : int { idle, creating, created };    // what pending[s] stands for: nothing yet, or a file
static char pending[png_slots][4096];      // temporary file names, one per writer
static std::atomic<int> state[png_slots];  // of pending[s]
static std::atomic<bool> stopping;         // remove_pending() ran: no new temporaries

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

// libpng reports failure by longjmp; the encoder below keeps no C++ objects alive across it.
static bool encode(FILE* f, const uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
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

std::string write_png(const std::string& path, const uint32_t* pixels, int slot) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int32_t k = 0; k < w * h; k++) {
    rgb[k * 3] = static_cast<uint8_t>(pixels[k] >> 16);
    rgb[k * 3 + 1] = static_cast<uint8_t>(pixels[k] >> 8);
    rgb[k * 3 + 2] = static_cast<uint8_t>(pixels[k]);
  }
  const std::string tmp = path + ".part";
  if (tmp.size() >= sizeof pending[slot]) return path + ": name too long";
  std::memcpy(pending[slot], tmp.c_str(), tmp.size() + 1);
  // remove_pending() waits out this stretch, so no signal may run it on this thread meanwhile.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  state[slot] = creating;
  const bool stop = stopping;
  const int fd = stop ? -1 : open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int open_errno = stop ? EINTR : errno;
  state[slot] = fd >= 0 ? created : idle;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::string err;
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    err = tmp + ": " + std::strerror(fd >= 0 ? errno : open_errno);
    if (fd >= 0) close(fd);
  } else {
    const bool ok = encode(f, rgb.data());
    const int saved = errno;
    if (std::fclose(f) != 0 || !ok)
      err = tmp + ": " + std::strerror(ok ? errno : (saved ? saved : EIO));
    else if (std::rename(tmp.c_str(), path.c_str()) != 0)
      err = path + ": " + std::strerror(errno);
  }
  if (!err.empty() && fd >= 0) unlink(tmp.c_str());
  state[slot] = idle;
  return err;
}
