// The two division tables in FlatMemory: 512 x 512 16-bit entries each, entry (i, j) (divisor
// i, dividend j, both -256..255) at byte (i + 256) * 1024 + (j + 256) * 2 of its table.
#pragma once

#include <cstdint>

#include "common/byte_order.h"
#include "viewer/viewer_state.h"

namespace kxl {

inline constexpr std::int32_t kQuotientBias = 256;
inline constexpr std::uint32_t kQuotientRowBytes = 1024;
// The scales of the two tables, 256 and 64, as powers of two.
inline constexpr int kQuotient256ScaleBits = 8, kQuotient64ScaleBits = 6;

// Fills Quotient256Table at quotient256_base: low 16 bits of trunc(j * 256 / i), 0 for i = 0.
void build_quotient256_table(ViewerState& state);
// Fills Quotient64Table at quotient64_base: trunc(j * 64 / i), 0 for i = 0.
void build_quotient64_table(ViewerState& state);

// Entry (i, j) of a table whose first byte is `table`; i and j in -256..255. The bias is
// applied here and nowhere else.
inline std::int16_t quotient(const std::uint8_t* table, std::int32_t i, std::int32_t j) {
  return read_i16_le(table + static_cast<std::uint32_t>(i + kQuotientBias) * kQuotientRowBytes +
                     static_cast<std::uint32_t>(j + kQuotientBias) * 2u);
}

}  // namespace kxl
