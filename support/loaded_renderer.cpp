/*
 * Starts the viewer in-process on an object image and a picture held in memory, then lets a caller
 * overwrite vertex records in the loaded block and draw single faces from it.
 */
#include "support/loaded_renderer.h"

#include <stdexcept>
#include <string>

#include "common/picture_file.h"
#include "support/pictures.h"
#include "viewer/geometry/depth_order.h"
#include "viewer/raster/draw_faces.h"
#include "viewer/start/viewer_main.h"

namespace kxl::test_support {

LoadedRenderer::LoadedRenderer(const std::vector<std::uint8_t>& image,
                               const std::vector<std::uint8_t>& picture)
    : platform_(std::make_unique<FakePlatform>()), state_(std::make_unique<ViewerState>()) {
  // Both files must be in place before the start step runs on this platform.
  platform_->files.files[kObjectImageFileName] = image;
  platform_->files.files[kPictureFileName] = picture;
  Platform view = platform_->view();
  if (const Stop stop = viewer_start_step(*state_, view)) {
    throw std::runtime_error("start-up stopped: " + platform_->console.out);
  }
}

LoadedRenderer::LoadedRenderer(const std::vector<std::uint8_t>& image)
    : LoadedRenderer(image, picture_file()) {}

void LoadedRenderer::place(std::uint32_t v, std::int16_t sx, std::int16_t sy, std::uint8_t env_u,
                           std::uint8_t env_v, std::int16_t depth) {
  // Reading the whole record first keeps the fields not set here, so writing it back changes only
  // these five.
  VertexRecord r = vertex(v);
  r.sx = sx;
  r.sy = sy;
  r.env_u = env_u;
  r.env_v = env_v;
  r.depth = depth;
  write_vertex(v, r);
}

void LoadedRenderer::draw_face(std::uint32_t f) {
  const FaceCorners corners = face_corners(*state_, face_address(f));
  draw_faces(*state_, &corners, 1);
}

}  // namespace kxl::test_support
