// Quotient256Table and Quotient64Table, filled once before the first frame.
#include "viewer/raster/quotient_tables.h"

#include <array>

#include "common/fixed_point.h"

namespace kxl {
namespace {

// Fills one table with the low 16 bits of trunc(j * scale / i): the floor of the magnitudes,
// |j| * scale / |i|, with the sign put back. The floor comes from a multiply by a 32-bit
// reciprocal instead of a division per entry: with m * scale below 2^17 and |i| at most 256,
// floor(x / d) = (x * (floor(2^32 / d) + 1)) >> 32 exactly, since the product's excess stays
// below x / 2^32 < 1 / d. No entry depends on another, so the rows fill as vector stores.
void build_quotient_table(std::uint8_t* table, std::int32_t scale) {
  std::array<std::uint32_t, 257> magnitude{};
  for (std::int32_t i = -256; i <= 255; ++i) {
    std::uint8_t* row = table + static_cast<std::uint32_t>(i + kQuotientBias) * kQuotientRowBytes;
    if (i == 0) {
      for (std::uint32_t column = 0; column < 512; ++column) write_u16_le(row + 2 * column, 0);
      continue;
    }
    const auto divisor = static_cast<std::uint64_t>(i < 0 ? -i : i);
    const std::uint64_t reciprocal = (std::uint64_t{1} << 32) / divisor + 1;
    for (std::uint32_t m = 0; m <= 256; ++m) {
      magnitude[m] = static_cast<std::uint32_t>(
          (std::uint64_t{m} * static_cast<std::uint64_t>(scale) * reciprocal) >> 32);
    }
    // Column c holds j = c - 256: the columns of negative j read the magnitudes backwards.
    const std::int32_t sign = i < 0 ? -1 : 1;
    for (std::uint32_t column = 0; column < 256; ++column) {
      write_u16_le(row + 2 * column,
                   wrap_u16(-sign * static_cast<std::int32_t>(magnitude[256 - column])));
    }
    for (std::uint32_t column = 256; column < 512; ++column) {
      write_u16_le(row + 2 * column,
                   wrap_u16(sign * static_cast<std::int32_t>(magnitude[column - 256])));
    }
  }
}

}  // namespace

void build_quotient256_table(ViewerState& state) {
  build_quotient_table(state.flat.at(state.quotient256_base), 1 << kQuotient256ScaleBits);
}

void build_quotient64_table(ViewerState& state) {
  build_quotient_table(state.flat.at(state.quotient64_base), 1 << kQuotient64ScaleBits);
}

}  // namespace kxl
