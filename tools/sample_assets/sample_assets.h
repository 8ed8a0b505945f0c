// The sample assets: a smooth closed model for the converter and a default environment picture
// for the viewer, both made by rule so that nothing binary needs to be kept.
//
// The model is a trefoil knot: a tube of kRingVertices vertices per ring around a (2, 3) torus
// knot, kRings rings along it, two triangles per quad. Every vertex belongs to six faces, far
// below the 127 at which the converter's 16-bit normal sums would wrap.
//
// The picture "my1.scx" is a chrome environment map: a sky darkening upward, a bright horizon
// and a dark ground, with soft highlights in the sky, laid out as common/picture_file.h says;
// its preamble is the ASCII text "SCX256x256", which the viewer never examines.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/picture_file.h"
#include "common/viewer_contract.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl::sample_assets {

inline constexpr int kRings = 160;
inline constexpr int kRingVertices = 12;

// Stored 8.8 distance from the model's centre that the knot's core may reach. The viewer places
// the object at kObjectDepth and draws only depths kNearestBucket..kFarthestBucket; every face
// that faces the eye lies nearer than the core of its tube, so a core a little within the
// farther limit keeps all visible faces drawable.
inline constexpr double kCoreRadiusLimit = 490.0;
static_assert(kCoreRadiusLimit < kFarthestBucket - kObjectDepth &&
              kCoreRadiusLimit < kObjectDepth - kNearestBucket);

struct SampleModel {
  three_ds::Mesh mesh;
  // The converter's scale divisor for this model (its third argument): the smallest whole
  // number that keeps the core within kCoreRadiusLimit. It comes out as 10, and the model then
  // spans about 133 of the view's 256 pixels face-on (a stored radius R shows as R x 256 / 2000
  // pixels), with every stored coordinate below 600.
  int scale = 0;
};

SampleModel make_sample_model();

inline constexpr std::array<std::uint8_t, kPicturePreambleSize> kPicturePreamble = {
    'S', 'C', 'X', '2', '5', '6', 'x', '2', '5', '6'};

// The whole picture file: preamble, palette, pixels.
std::vector<std::uint8_t> make_picture_file();

}  // namespace kxl::sample_assets
