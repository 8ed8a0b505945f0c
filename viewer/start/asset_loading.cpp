// Loading "test.kvx" and "my1.scx".
#include "viewer/start/asset_loading.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/object_image.h"
#include "common/picture_file.h"

namespace kxl {

// BackBuffer serves as the transfer area, so this has to run before load_picture puts the
// background there. The background's 65,280 bytes then cover the 65,000 that a read can leave
// behind.
Stop load_object_image(ViewerState& state, Platform& platform) {
  if (Stop stop = open_viewer_file(platform, kObjectImageFileName, state.file_handle)) return stop;
  // The file may not outgrow the area measured for it (it could change between the two opens).
  const std::uint32_t reserved = state.object_reserve_kb * 1024;
  std::uint8_t* destination = state.flat.at(state.object_base);
  std::uint32_t loaded = 0;
  for (;;) {
    std::size_t delivered = 0;
    const std::span<std::uint8_t> transfer(state.back_buffer.data(), kObjectReadPiece);
    // The size test comes before the copy, so nothing is written past the reserve, and loaded
    // never exceeds reserved, so the subtraction cannot wrap. With 65,536 bytes reserved and
    // 65,000 loaded, a further piece may hold at most 536.
    if (platform.files.read(state.file_handle, transfer, delivered) != 0 ||
        delivered > reserved - loaded) {
      (void)platform.files.close(state.file_handle);
      return kMessage02;
    }
    // Only a read of 0 bytes ends the file; a short piece is stored and reading goes on. A file
    // that fills the reserve exactly ends here too, as 0 is not above the 0 bytes left.
    if (delivered == 0) break;
    std::memcpy(destination + loaded, transfer.data(), delivered);
    loaded += static_cast<std::uint32_t>(delivered);
  }
  state.object_bytes_loaded = loaded;
  (void)platform.files.close(state.file_handle);
  return std::nullopt;
}

Stop load_picture(ViewerState& state, Platform& platform) {
  if (Stop stop = open_viewer_file(platform, kPictureFileName, state.file_handle)) return stop;
  // A short file leaves the rest of each area as it was: zero since load.
  std::size_t delivered = 0;
  const int header_error = platform.files.read(state.file_handle, state.picture_header, delivered);
  const std::span<std::uint8_t> pixels(state.picture.data(), kPicturePixelsRead);
  // A failed header read skips the pixel read and passes its error on, so the file is closed in
  // one place for both outcomes.
  const int pixel_error =
      header_error != 0 ? header_error : platform.files.read(state.file_handle, pixels, delivered);
  (void)platform.files.close(state.file_handle);
  if (pixel_error != 0) return kMessage02;
  std::copy_n(state.picture.begin(), kBackgroundBytes, state.back_buffer.begin());
  return std::nullopt;
}

void clear_depth_buckets(ViewerState& state) { state.depth_buckets.fill(0); }

// Runs once per loaded image, after load_object_image: a second run would take the addresses it
// stored for indices.
Stop relocate_faces(ViewerState& state) {
  std::uint8_t* image = state.flat.at(state.object_base);
  if (state.object_bytes_loaded < kObjectHeaderSize) {
    // An empty or 1-3 byte file holds no object: nothing to draw.
    state.face_count = 0;
    state.vertex_count = 0;
    // Only the empty file lets the viewer go on, with no faces; a partial header stops it.
    return state.object_bytes_loaded == 0 ? Stop{} : Stop{kMessage02};
  }
  const ObjectImageHeader header = read_object_header(image);
  // This must precede the loops below, which read face records on the strength of
  // header.face_count alone.
  if (object_image_size(header.face_count, header.vertex_count) > state.object_bytes_loaded) {
    return kMessage02;
  }
  // An object without vertices draws nothing; faces naming vertices it lacks are refused below.
  const std::uint32_t vertex_start =
      state.object_base + static_cast<std::uint32_t>(vertex_array_offset(header.face_count));
  // All indices are checked before any is replaced, so a refused image keeps its records and the
  // state keeps its counts.
  for (std::uint32_t f = 0; f < header.face_count; ++f) {
    const std::uint8_t* record = image + kObjectHeaderSize + f * kFaceRecordSize;
    for (const std::uint32_t field : {face_field::a, face_field::b, face_field::c}) {
      if (read_u32_le(record + field) >= header.vertex_count) return kMessage02;
    }
  }
  state.face_count = header.face_count;
  state.vertex_count = header.vertex_count;
  for (std::uint32_t f = 0; f < header.face_count; ++f) {
    std::uint8_t* record = image + kObjectHeaderSize + f * kFaceRecordSize;
    for (const std::uint32_t field : {face_field::a, face_field::b, face_field::c}) {
      // Index 3 becomes vertex_start + 72. As each index is below vertex_count, the address falls
      // inside the loaded image.
      write_u32_le(record + field, vertex_start + read_u32_le(record + field) * kVertexRecordSize);
    }
  }
  return std::nullopt;
}

}  // namespace kxl
