// What the chain promises the viewer, in one place: where the object stands, how points are
// projected, which depths are drawn and which screen positions the triangle set-up takes. The
// viewer draws by these numbers; the converter, meshinfo and the sample size a model by them, so a
// change here reaches every program that reads them.
#pragma once

#include <cstdint>

namespace kxl {

// The object's centre, straight ahead of the eye, in stored 8.8 units of the object's space.
inline constexpr std::int16_t kObjectDepth = 2000;
// A point (X, Y, Z) after rotation and the move to kObjectDepth is shown at
// kViewCentre + kFocalFactor * X / Z, kViewCentre + kFocalFactor * Y / Z.
inline constexpr std::int32_t kFocalFactor = 256;
inline constexpr std::int32_t kViewCentre = 128;
// Faces whose depth lies in kNearestBucket..kFarthestBucket are filed and drawn; the others are
// dropped.
inline constexpr std::uint32_t kNearestBucket = 601;
inline constexpr std::uint32_t kFarthestBucket = 2500;

// The triangle set-up's limits. Beyond them the quotient tables would be read outside rows and
// columns -256..255, or x * 64 would not fit in 16 bits, so the face is skipped; inside them
// nothing changes. An unprojectable vertex's sx lies outside the x range.
inline constexpr std::int16_t kLowestSetUpX = -512, kHighestSetUpX = 511;
inline constexpr std::int16_t kLowestEdgeDx = -256, kHighestEdgeDx = 255;
constexpr bool x_in_range(std::int32_t x) { return x >= kLowestSetUpX && x <= kHighestSetUpX; }
constexpr bool difference_in_range(std::int32_t d) {
  return d >= kLowestEdgeDx && d <= kHighestEdgeDx;
}

}  // namespace kxl
