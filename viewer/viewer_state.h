// The viewer's one state record: its variables, its tables and its three 64 KB low-memory areas.
// Every field read before it is written has its start value, so a fresh ViewerState (default- or
// value-initialised) is the program as loaded.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "common/picture_file.h"
#include "common/viewer_contract.h"
#include "platform/files.h"
#include "viewer/raster_records.h"
#include "viewer/rotation_matrix.h"
#include "viewer/vector_form.h"

namespace kxl {

inline constexpr std::uint32_t kFrameLimit = 1000;
inline constexpr std::size_t kDepthBucketCount = 16384;
inline constexpr std::size_t kAreaSize = 65536;
// More faces than an object image's 16-bit count can name.
inline constexpr std::size_t kFaceCountLimit = 65536;
inline constexpr std::size_t kWalkedBucketCount = kFarthestBucket - kNearestBucket + 1;

// The extended-memory block as the per-frame code sees it: linear addresses inside
// [linear_start, linear_start + size) are host bytes from `host` on. Resolved once at start-up.
struct FlatMemory {
  std::uint32_t linear_start = 0;
  std::uint32_t size = 0;
  std::uint8_t* host = nullptr;

  // The frame code resolves addresses the load checks have vouched for; a debug build still
  // catches one outside the block.
  std::uint8_t* at(std::uint32_t linear) const {
    assert(linear - linear_start < size);
    return host + (linear - linear_start);
  }
};

struct ViewerState {
  // The start-up's and the stop's (viewer/start/): the frame's stages never read these. They
  // live here because the program keeps its state in this one record, which the start step and
  // the frame step share, and the frame step's stop frees the memory block through xms_handle.
  std::uint16_t xms_handle = 0;
  FileHandle file_handle = 0;  // the file being read, while one is open
  std::uint32_t object_reserve_kb = 0;
  std::uint32_t object_bytes_loaded = 0;  // what load_object_image copied, for the load checks
  // The picture file's header as read; set_display_mode takes the palette from it.
  std::array<std::uint8_t, kPictureHeaderSize> picture_header{};

  // Flat memory.
  std::uint32_t quotient256_base = 0;
  std::uint32_t quotient64_base = 0;
  std::uint32_t object_base = 0;
  FlatMemory flat;

  // The object.
  std::uint16_t face_count = 0;
  std::uint16_t vertex_count = 0;

  // Rotation.
  std::uint16_t angle_x = 0;
  std::uint16_t angle_y = 0;
  std::uint16_t angle_z = 0;
  std::array<std::int16_t, 3> object_position{0, 0, kObjectDepth};
  RotationMatrix rotation;

  std::uint32_t frame_counter = 0;
  // The frame code's vector form: the best this processor has. Tests run each in turn.
  VectorForm vector_form = best_vector_form();

  // The faces the last cull filed into the walked buckets, in filing order: each entry the
  // face's index in the low 16 bits and its bucket above. The walk puts their corners into
  // walk_order, in the order the bucket lists give, without following them; draw_frame then
  // draws walk_order[0..filed_count - 1].
  // Both are written before they are read in every frame, so the program leaves them unset
  // (viewer_main default-initialises the record): zeroing them would touch 1 MB at start-up.
  std::uint32_t filed_count = 0;
  std::array<std::uint32_t, kFaceCountLimit> filed_faces;
  std::array<FaceCorners, kFaceCountLimit> walk_order;

  // Triangle drawing. Both tables outlive a face: rows and entries a face does not rewrite keep
  // what earlier faces (or the start value) left there. EdgeTable is written and read only by
  // the plain set-up and span filler (viewer/reference/); draw_faces keeps its edges in
  // registers. It stays here as one of the viewer's named tables, beside the state the plain
  // forms read, so that a test runs both forms on the same record.
  EdgeTable edge_table{};
  TextureOffsetTable texture_offset_table = [] {
    TextureOffsetTable table{};
    table.fill(kTextureOffsetStart);
    return table;
  }();

  // The low-memory areas: 16,384 bucket heads (linear addresses of FaceRecords, 0 = empty),
  // the frame being drawn, and the picture (background and texture), pixel (x, y) at y * 256 + x.
  alignas(64) std::array<std::uint32_t, kDepthBucketCount> depth_buckets{};
  alignas(64) std::array<std::uint8_t, kAreaSize> back_buffer{};
  alignas(64) std::array<std::uint8_t, kAreaSize> picture{};
};

}  // namespace kxl
