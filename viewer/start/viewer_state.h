// The viewer's one state record: its variables, its tables and its three 64 KB low-memory areas.
// Value-initialised to the start values, so a fresh ViewerState is the program as loaded.
#pragma once

#include <array>
#include <cstdint>

#include "common/picture_file.h"

namespace kxl {

inline constexpr std::uint32_t kFrameLimit = 1000;
inline constexpr std::size_t kDepthBucketCount = 16384;
inline constexpr std::size_t kAreaSize = 65536;
inline constexpr std::uint16_t kTextureOffsetStart = 0x03E8;

// The frame's rotation in 8.8: nine coefficients and, per row, the product of the two
// coefficients that the two-multiplication form must take away again.
struct RotationMatrix {
  std::int16_t m_xx = 0, m_xy = 0, m_xz = 0;
  std::int16_t m_yx = 0, m_yy = 0, m_yz = 0;
  std::int16_t m_zx = 0, m_zy = 0, m_zz = 0;
  std::int16_t correction_x = 0, correction_y = 0, correction_z = 0;
};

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

// What the triangle set-up hands to the span filler.
struct TriangleSetup {
  std::uint8_t first_line = 0;
  std::uint8_t last_line = 0;
  std::uint8_t middle_line = 0;
  std::uint16_t width = 0;   // 1..255 whole pixels on middle_line
  std::int16_t du_dx = 0;    // 8.8 texture column step per pixel
  std::int16_t dv_dx = 0;    // 8.8 texture row step per pixel
};

// The extended-memory block as the per-frame code sees it: linear addresses inside
// [linear_start, linear_start + size) are host bytes from `host` on. Resolved once at start-up.
struct FlatMemory {
  std::uint32_t linear_start = 0;
  std::uint32_t size = 0;
  std::uint8_t* host = nullptr;

  std::uint8_t* at(std::uint32_t linear) const { return host + (linear - linear_start); }
};

struct ViewerState {
  // Flat memory.
  std::uint32_t quotient256_base = 0;
  std::uint32_t quotient64_base = 0;
  std::uint32_t object_base = 0;
  std::uint32_t xms_entry = 0;  // the driver's far entry: segment in the high half
  std::uint16_t xms_handle = 0;
  std::uint16_t file_handle = 0;
  std::uint32_t object_reserve_kb = 0;
  FlatMemory flat;
  std::uint32_t object_bytes_loaded = 0;  // what load_object_image copied, for the load checks

  // The object.
  std::uint16_t face_count = 0;
  std::uint16_t vertex_count = 0;

  // Rotation.
  std::uint16_t angle_x = 0;
  std::uint16_t angle_y = 0;
  std::uint16_t angle_z = 0;
  std::array<std::int16_t, 3> object_position{0, 0, 2000};
  RotationMatrix rotation;

  std::uint32_t frame_counter = 0;

  // Triangle drawing. Both tables outlive a face: rows and entries a face does not rewrite keep
  // what earlier faces (or the start value) left there.
  std::array<EdgeRow, 256> edge_table{};
  std::array<std::uint16_t, 256> texture_offsets = [] {
    std::array<std::uint16_t, 256> table{};
    table.fill(kTextureOffsetStart);
    return table;
  }();

  std::array<std::uint8_t, kPictureHeaderSize> picture_header{};

  // The low-memory areas: 16,384 bucket heads (linear addresses of FaceRecords, 0 = empty),
  // the frame being drawn, and the picture (background and texture), pixel (x, y) at y * 256 + x.
  alignas(64) std::array<std::uint32_t, kDepthBucketCount> depth_buckets{};
  alignas(64) std::array<std::uint8_t, kAreaSize> back_buffer{};
  alignas(64) std::array<std::uint8_t, kAreaSize> picture{};
};

}  // namespace kxl
