// icon.cpp — palune-icon DIR: PALUNE's icon as the files a desktop and Windows take, written
// into DIR: palune-N.png at each size the hicolor theme has, and palune.ico holding 16 to 256.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "show/icon.h"

constexpr int32_t sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int32_t ico_sizes[] = {16, 24, 32, 48, 256};

// The icon at `size` as a PNG file's bytes, 8-bit RGBA.
static std::vector<char> png_of(int32_t size) {
  std::vector<uint32_t> px = icon(size);  // 0xAARRGGBB: bytes B, G, R, A in memory
  png_image im{};
  im.version = PNG_IMAGE_VERSION;
  im.width = uint32_t(size), im.height = uint32_t(size);
  im.format = PNG_FORMAT_BGRA;
  png_alloc_size_t n = 0;
  if (!png_image_write_to_memory(&im, nullptr, &n, 0, px.data(), 0, nullptr)) return {};
  std::vector<char> out(n);
  if (!png_image_write_to_memory(&im, out.data(), &n, 0, px.data(), 0, nullptr)) return {};
  out.resize(n);
  return out;
}

static bool write(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f.flush());
}

static void put16(std::vector<char>& v, uint32_t x) {
  v.push_back(char(x & 255)), v.push_back(char(x >> 8 & 255));
}
static void put32(std::vector<char>& v, uint32_t x) {
  put16(v, x & 0xFFFF), put16(v, x >> 16);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: palune-icon DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  for (const int32_t s : sizes) {
    const std::vector<char> png = png_of(s);
    if (png.empty() || !write(dir + "/palune-" + std::to_string(s) + ".png", png)) {
      std::fprintf(stderr, "palune-icon: cannot write the %d-pixel icon into %s\n", s, argv[1]);
      return 1;
    }
  }
  // ICO: a header, a directory entry a size, then each image as PNG (Windows Vista and later).
  std::vector<std::vector<char>> images;
  for (const int32_t s : ico_sizes) images.push_back(png_of(s));
  std::vector<char> ico;
  put16(ico, 0), put16(ico, 1), put16(ico, uint32_t(images.size()));
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (size_t k = 0; k < images.size(); k++) {
    const int32_t s = ico_sizes[k];
    ico.push_back(char(s >= 256 ? 0 : s)), ico.push_back(char(s >= 256 ? 0 : s));  // 0: 256
    ico.push_back(0), ico.push_back(0);                                            // no palette
    put16(ico, 1), put16(ico, 32);  // planes, bits a pixel
    put32(ico, uint32_t(images[k].size())), put32(ico, offset);
    offset += uint32_t(images[k].size());
  }
  for (const std::vector<char>& im : images) ico.insert(ico.end(), im.begin(), im.end());
  if (!write(dir + "/palune.ico", ico)) {
    std::fprintf(stderr, "palune-icon: cannot write %s/palune.ico\n", argv[1]);
    return 1;
  }
  return 0;
}
