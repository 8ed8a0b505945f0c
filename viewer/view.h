// The view the viewer draws: where the object stands, how points are projected and which depths
// are drawn. The tools that size a model for the viewer take these from here too.
#pragma once

#include <cstdint>

namespace kxl {

// The object's centre, straight ahead of the eye, in stored 8.8 units of the object's space.
inline constexpr std::int16_t kObjectDepth = 2000;
// A point (X, Y, Z) after rotation and the move to kObjectDepth is shown at
// 128 + kFocalFactor * X / Z, 128 + kFocalFactor * Y / Z.
inline constexpr std::int32_t kFocalFactor = 256;
// Faces whose depth lies in kNearestBucket..kFarthestBucket are filed and drawn; the others are
// dropped.
inline constexpr std::uint32_t kNearestBucket = 601;
inline constexpr std::uint32_t kFarthestBucket = 2500;

}  // namespace kxl
