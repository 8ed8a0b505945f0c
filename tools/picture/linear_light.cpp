// The sRGB transfer curve (IEC 61966-2-1), both ways.
#include "tools/picture/linear_light.h"

#include <array>
#include <cmath>

namespace kxl {
namespace {

std::array<float, 256> build_srgb_table() {
  std::array<float, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const double v = static_cast<double>(i) / 255.0;
    table[i] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return table;
}

// Filled during static initialisation, because std::pow runs at startup; a static initialiser in
// another source file must not call srgb8_to_linear, as the table may still be zero then.
const std::array<float, 256> kSrgbToLinearTable = build_srgb_table();

}  // namespace

float srgb8_to_linear(std::uint8_t value) { return kSrgbToLinearTable[value]; }

std::uint8_t linear_to_srgb8(float linear) {
  if (!(linear > 0.0f)) return 0;  // also catches NaN
  if (linear >= 1.0f) return 255;
  const double l = linear;
  const double v = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
  // Rounds to nearest so that float error just below a whole value cannot lose a step.
  return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

}  // namespace kxl
