// A ViewerState as the viewer's own start step leaves it on a fake platform: the object image
// loaded into the extended-memory block and its faces relocated, both quotient tables built,
// the picture in Picture and BackBuffer, the display mode set.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/object_image.h"
#include "support/fake_platform.h"
#include "viewer/viewer_state.h"

namespace kxl::test_support {

class LoadedRenderer {
 public:
  // Starts the viewer up on `image` as "test.kvx" and `picture` as "my1.scx"; throws when
  // start-up stops with a message.
  explicit LoadedRenderer(const std::vector<std::uint8_t>& image,
                          const std::vector<std::uint8_t>& picture);
  explicit LoadedRenderer(const std::vector<std::uint8_t>& image);

  ViewerState& state() { return *state_; }
  const ViewerState& state() const { return *state_; }
  FakePlatform& platform() { return *platform_; }

  std::uint32_t face_address(std::uint32_t f) const {
    return state_->object_base + kObjectHeaderSize + f * kFaceRecordSize;
  }
  std::uint32_t vertex_address(std::uint32_t v) const {
    return state_->object_base +
           static_cast<std::uint32_t>(vertex_array_offset(state_->face_count)) +
           v * kVertexRecordSize;
  }
  VertexRecord vertex(std::uint32_t v) const {
    return read_vertex_record(state_->flat.at(vertex_address(v)));
  }
  void write_vertex(std::uint32_t v, const VertexRecord& record) {
    write_vertex_record(state_->flat.at(vertex_address(v)), record);
  }
  // Sets the fields the vertex pass writes, as if it had run.
  void place(std::uint32_t v, std::int16_t sx, std::int16_t sy, std::uint8_t env_u,
             std::uint8_t env_v, std::int16_t depth = 2000);
  FaceRecord face(std::uint32_t f) const {
    return read_face_record(state_->flat.at(face_address(f)));
  }
  // Draws face f alone through draw_faces, its corners read as the walk reads them.
  void draw_face(std::uint32_t f);

 private:
  // The platform owns the block that the state's flat memory points into.
  std::unique_ptr<FakePlatform> platform_;
  std::unique_ptr<ViewerState> state_;
};

}  // namespace kxl::test_support
