// The two angle tables, computed once when the program loads.
#include "viewer/geometry/sine_tables.h"

#include <cmath>
#include <numbers>

namespace kxl {
namespace {

// `quarter_turns_offset` 0 gives the sine, 256 the cosine. The angle is reduced to one turn
// before it goes to std::sin, and the points where the exact value is 0 are given as 0: a value
// a hair below zero from floating point would floor to -1 and store 0 instead of 1.
AngleTable make_angle_table(int offset) {
  AngleTable table{};
  for (int k = 0; k < static_cast<int>(kAngleTableSize); ++k) {
    const int turn = (k + offset) % 1024;
    int entry = 1;
    if (turn % 512 != 0) {
      const double theta = 2.0 * std::numbers::pi * turn / 1024.0;
      entry = static_cast<int>(std::floor(256.0 * std::sin(theta))) + 1;
      if (entry == 257) entry = 256;
    }
    table[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(entry);
  }
  return table;
}

}  // namespace

const AngleTable SineTable = make_angle_table(0);
const AngleTable CosineTable = make_angle_table(256);

}  // namespace kxl
