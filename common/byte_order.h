// Little-endian field access: the one place where the byte order of the files and of the emulated
// flat memory is spelled out. Every record is read and written through these, field by field.
#pragma once

#include <cstdint>

#include "common/bit_cast.h"

namespace kxl {

constexpr std::uint16_t read_u16_le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::int16_t read_i16_le(const std::uint8_t* p) {
  return static_cast<std::int16_t>(read_u16_le(p));
}

constexpr std::uint32_t read_u32_le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// A 4-byte IEEE 754 single, as the 3DS format stores it.
constexpr float read_f32_le(const std::uint8_t* p) { return kxl::bit_cast<float>(read_u32_le(p)); }

constexpr void write_u16_le(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void write_i16_le(std::uint8_t* p, std::int16_t value) {
  write_u16_le(p, static_cast<std::uint16_t>(value));
}

constexpr void write_u32_le(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

constexpr void write_f32_le(std::uint8_t* p, float value) {
  write_u32_le(p, kxl::bit_cast<std::uint32_t>(value));
}

}  // namespace kxl
