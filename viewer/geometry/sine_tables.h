// SineTable and CosineTable: 8.8 values for angles in 1/1024 of a turn, entries 0..1024 (1024
// repeats 0; only 0..1023 are read). Entry k is floor(256 * sin(2 pi k / 1024)) + 1, with 257
// kept as 256, so the tables run from -255 to 256 and the sine of angle 0 is 1.
#pragma once

#include <array>
#include <cstdint>

namespace kxl {

inline constexpr std::size_t kAngleTableSize = 1025;
using AngleTable = std::array<std::int16_t, kAngleTableSize>;

extern const AngleTable SineTable;
extern const AngleTable CosineTable;

}  // namespace kxl
