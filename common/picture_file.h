// The picture file ("my1.scx"): the viewer's background and environment map. No header beyond a
// preamble, no compression, no size fields:
//
//   offset 0     10 bytes      preamble, never examined (writers may put anything there)
//   offset 10    768 bytes     palette: red, green, blue per colour, 6-bit values 0..63
//   offset 778   65,536 bytes  pixels, 256 rows from the top, each of 256 palette indexes
//
// Bytes after these are ignored. The viewer reads the preamble and palette as its PictureHeader
// and only the first 65,535 pixels: the last one (row 255, column 255) is never read from the
// file.
#pragma once

#include <cstddef>

namespace kxl {

inline constexpr char kPictureFileName[] = "my1.scx";

inline constexpr std::size_t kPicturePreambleSize = 10;
// 256 colours, three 6-bit components each: the palette the display is programmed with.
inline constexpr std::size_t kPaletteSize = 768;
inline constexpr std::size_t kPaletteOffset = kPicturePreambleSize;
// Preamble and palette together: what the viewer keeps as its PictureHeader.
inline constexpr std::size_t kPictureHeaderSize = kPicturePreambleSize + kPaletteSize;

inline constexpr std::size_t kPictureSide = 256;
inline constexpr std::size_t kPicturePixelCount = kPictureSide * kPictureSide;
inline constexpr std::size_t kPicturePixelOffset = kPictureHeaderSize;
inline constexpr std::size_t kPictureFileSize = kPictureHeaderSize + kPicturePixelCount;
// The pixels the viewer reads: all but the last.
inline constexpr std::size_t kPicturePixelsRead = kPicturePixelCount - 1;

static_assert(kPictureHeaderSize == 778 && kPictureFileSize == 66314);

}  // namespace kxl
