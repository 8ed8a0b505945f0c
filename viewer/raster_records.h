// The raster stage's records, part of the state (viewer_state.h) and so beside it: the edge samples
// that the plain set-up writes into EdgeTable and its span filler reads, the TextureOffsetTable's
// start value, the corners drawing reads, and what the plain set-up hands on.
#pragma once

#include <array>
#include <cstdint>

namespace kxl {

inline constexpr std::size_t kScreenLines = 256;
inline constexpr std::uint16_t kTextureOffsetStart = 0x03E8;

// One edge on one screen line: integer texture coordinates and x in 10.6.
struct EdgeSample {
  std::uint8_t v = 0;
  std::uint8_t u = 0;
  std::int16_t x64 = 0;
};

struct EdgeRow {
  EdgeSample long_edge;
  EdgeSample short_edge;
};

using EdgeTable = std::array<EdgeRow, kScreenLines>;
// Picture offsets of the pixels of a span from its left end, one entry per pixel.
using TextureOffsetTable = std::array<std::uint16_t, 256>;

// A face as drawing reads it: the linear addresses of its VertexRecords a, b and c. No default
// values, so that ViewerState's 65,536 of them need no writing before the walk fills them.
struct FaceCorners {
  std::uint32_t a, b, c;
};

// What the triangle set-up hands to the span filler.
struct TriangleSetup {
  std::uint8_t first_line = 0;
  std::uint8_t last_line = 0;
  std::uint8_t middle_line = 0;
  std::uint16_t width = 0;  // 1..255 whole pixels on middle_line
  std::int16_t du_dx = 0;   // 8.8 texture column step per pixel
  std::int16_t dv_dx = 0;   // 8.8 texture row step per pixel
};

}  // namespace kxl
