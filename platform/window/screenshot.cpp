// PNG encoding for screenshots, with libpng writing into memory.
#include "platform/window/screenshot.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>

namespace kxl {

// Encodes a picture as a PNG in memory and finds an unused name for a screenshot. The encoder
// narrows each 32-bit pixel to three bytes, row by row, while libpng hands its output to a
// callback that appends to the result; a libpng failure yields an empty vector. The name search is
// separate and only looks at the folder, creating nothing.
std::vector<std::uint8_t> encode_rgb_png(std::span<const std::uint32_t> pixels, int width,
                                         int height, std::size_t pitch) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  // Built before setjmp, so a jump back from libpng does not skip its construction or destruction.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  // libpng reports an error in the calls below by jumping back here with a nonzero value.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto& bytes = *static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes.insert(bytes.end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // pitch counts pixels, not bytes, and may exceed width; the surplus is skipped.
    const std::uint32_t* source = pixels.data() + static_cast<std::size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = source[x];
      // For 0x00123456 the row gets 12, 34, 56 in hexadecimal; the top byte is dropped.
      row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string next_screenshot_stem(const std::string& folder) {
  const std::string place = folder.empty() ? std::string() : folder + "/";
  for (unsigned n = 1;; ++n) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "viewer-%04u", n);
    struct stat info {};
    const std::string name(stem);
    // lstat does not follow links, so even a dangling link makes a name count as taken.
    if (::lstat((place + name + ".png").c_str(), &info) != 0 &&
        ::lstat((place + name + "-window.png").c_str(), &info) != 0) {
      return name;
    }
  }
}

}  // namespace kxl
