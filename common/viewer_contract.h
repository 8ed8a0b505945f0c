// What the chain promises the viewer, in one place: how the converter stores a coordinate, how
// much input the converter and the packer take, where the object stands, how points are
// projected, which depths are drawn and which screen positions the triangle set-up takes. The
// viewer draws by these numbers; the converter, the packer, meshinfo and the sample size and
// store a model by them, so a change here reaches every program that reads them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "common/fixed_point.h"

namespace kxl {

// The largest 3DS file the converter (and meshinfo, which reads as it does) takes. 1000 objects
// of 65,535 vertices and faces take about 1.3 GB; a file beyond this is not a model but a device
// that never ends, which would otherwise fill the memory before the walk could see its end. (A
// file that does not start with the main chunk is read no further than its first chunk header.)
inline constexpr std::uint64_t kLargestInputBytes = std::uint64_t{1} << 31;

// The packer loads the mesh files back to back into an input area of this many bytes
// (1,024,000); mesh files that take more are refused.
inline constexpr std::uint32_t kPackerInputAreaSize = 0xFA000;

// One vertex as the converter stores it: each coordinate divided by `scale`, the quotient kept
// in single precision, times 256, nearest integer (ties to even), low 16 bits. A failure names
// its axis (0 = x) and leaves `stored` zero: a division by zero, or an invalid operation (a
// quotient that is not a number, or a scaled value outside the signed 32-bit range).
enum class ScaleFault : std::uint8_t { none, division_by_zero, invalid };
struct ScaledVertex {
  std::array<std::int16_t, 3> stored{};
  ScaleFault fault = ScaleFault::none;
  int axis = 0;
  bool wrapped = false;  // a scaled coordinate lay outside the 16-bit range and wrapped
};
// Inline, because it runs for every vertex: its outcome then stays in registers.
inline ScaledVertex scale_vertex_coordinates(const std::array<float, 3>& coordinates,
                                             double scale) {
  // All three divisions come before any conversion, so a division fault on z wins over an
  // out-of-range x.
  std::array<double, 3> quotients{};
  for (int axis = 0; axis < 3; ++axis) {
    const float value = coordinates[static_cast<std::size_t>(axis)];
    if (scale == 0.0) {
      // x / 0 is a division by zero; 0 / 0 and NaN / 0 are invalid; infinity / 0 stays
      // infinite and fails in the conversion.
      if (std::isinf(value)) {
        quotients[static_cast<std::size_t>(axis)] = value;
      } else if (value == 0.0f || std::isnan(value)) {
        return {{}, ScaleFault::invalid, axis};
      } else {
        return {{}, ScaleFault::division_by_zero, axis};
      }
    } else {
      quotients[static_cast<std::size_t>(axis)] = static_cast<double>(value) / scale;
    }
  }
  ScaledVertex result;
  for (int axis = 0; axis < 3; ++axis) {
    const double quotient = quotients[static_cast<std::size_t>(axis)];
    // Beyond 2^24 the value times 256 is far outside 32 bits; the test also keeps the narrowing
    // to float inside its range.
    if (!std::isfinite(quotient) || std::fabs(quotient) >= 0x1p24) {
      return {{}, ScaleFault::invalid, axis};
    }
    const float single = static_cast<float>(quotient);
    const double scaled = std::nearbyint(static_cast<double>(single) * 256.0);
    if (scaled < -2147483648.0 || scaled > 2147483647.0) return {{}, ScaleFault::invalid, axis};
    const auto whole = static_cast<std::int32_t>(scaled);
    result.stored[static_cast<std::size_t>(axis)] = wrap16(whole);
    result.wrapped = result.wrapped || whole != result.stored[static_cast<std::size_t>(axis)];
  }
  return result;
}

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
// A face taller than this many rows (bottom y - top y) is skipped: the quotient tables' rows
// reach only -256.
inline constexpr std::int16_t kTallestFaceRows = 256;
constexpr bool x_in_range(std::int32_t x) { return x >= kLowestSetUpX && x <= kHighestSetUpX; }
constexpr bool difference_in_range(std::int32_t d) {
  return d >= kLowestEdgeDx && d <= kHighestEdgeDx;
}

}  // namespace kxl
