// Conversions between 8-bit sRGB and linear light, for averaging and compositing.
#pragma once

#include <cstdint>

namespace kxl {

// Linear intensity 0..1 of an 8-bit sRGB value (from a table).
float srgb8_to_linear(std::uint8_t value);

// The nearest 8-bit sRGB value to a linear intensity; values outside 0..1 are clamped.
// linear_to_srgb8(srgb8_to_linear(v)) == v for every v.
std::uint8_t linear_to_srgb8(float linear);

}  // namespace kxl
