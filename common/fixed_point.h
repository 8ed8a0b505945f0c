// The 16-bit integer arithmetic every stage shares: 8.8 products, 16-bit wrapping, arithmetic
// shifts and truncating division, each as a named step so the rounding at every line is visible.
//
//   wrap16(40000)          == -25536   reduce modulo 65,536 into -32768..32767
//   asr(-1, 1)             == -1       shift right, toward minus infinity
//   div_trunc(-256, 3)     == -85      divide, toward zero
//   fixed_mul(-1, 1)       == -1       bits 8..23 of the 32-bit product
//   mul_lo16(300, 300)     == 24464    low 16 bits of the product
#pragma once

#include <cstdint>

namespace kxl {

// Reduces a 32-bit value modulo 65,536 into the signed 16-bit range.
constexpr std::int16_t wrap16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

// Reduces a 32-bit value modulo 65,536 into 0..65535.
constexpr std::uint16_t wrap_u16(std::int32_t value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
}

// 16-bit sum and difference, wrapping.
constexpr std::int16_t add16(std::int32_t a, std::int32_t b) { return wrap16(a + b); }
constexpr std::int16_t sub16(std::int32_t a, std::int32_t b) { return wrap16(a - b); }

// Arithmetic shift right: rounds toward minus infinity (asr(-63, 6) == -1).
constexpr std::int32_t asr(std::int32_t value, int bits) { return value >> bits; }

// Signed division rounding toward zero, as the processor's IDIV does. The divisor is never 0.
constexpr std::int32_t div_trunc(std::int32_t dividend, std::int32_t divisor) {
  return dividend / divisor;
}

// Product of two 8.8 values: bits 8 to 23 of the exact signed 32-bit product, read as signed
// 16-bit, i.e. floor(p * q / 256) reduced modulo 65,536.
constexpr std::int16_t fixed_mul(std::int16_t p, std::int16_t q) {
  return wrap16(asr(std::int32_t{p} * std::int32_t{q}, 8));
}

// Low 16 bits of the signed 16 x 16-bit product.
constexpr std::int16_t mul_lo16(std::int32_t p, std::int32_t q) {
  return wrap16(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(p) * static_cast<std::uint32_t>(q)));
}

// The two bytes of a 16-bit value: in 8.8 the high byte is the integer part modulo 256.
constexpr std::uint8_t high_byte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value >> 8);
}
constexpr std::uint8_t low_byte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value & 0xFFu);
}
constexpr std::uint8_t high_byte(std::int16_t value) {
  return high_byte(static_cast<std::uint16_t>(value));
}
constexpr std::uint8_t low_byte(std::int16_t value) {
  return low_byte(static_cast<std::uint16_t>(value));
}

}  // namespace kxl
