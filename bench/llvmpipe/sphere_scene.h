// The scene both sides of the llvmpipe comparison draw: the frame benchmark's 5,000-face sphere
// (4,900 faces, radius 740, at kObjectDepth) over the sample picture.
#pragma once

#include "support/meshes.h"

namespace kxl::llvmpipe_bench {

inline constexpr int kSphereRings = 36;
inline constexpr int kSphereSegments = 70;
inline constexpr double kSphereRadius = 740;
inline constexpr int kFrames = 1000;

inline test_support::Mesh make_scene_sphere() {
  return test_support::make_sphere(kSphereRings, kSphereSegments, kSphereRadius);
}

}  // namespace kxl::llvmpipe_bench
