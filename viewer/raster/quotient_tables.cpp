// Quotient256Table and Quotient64Table, filled once before the first frame.
#include "viewer/raster/quotient_tables.h"

#include <array>

#include "common/fixed_point.h"

namespace kxl {
namespace {

// Fills one table with the low 16 bits of trunc(j * scale / i). For a row the quotients of
// |j| = 0..256 are floor(m * scale / |i|), stepped by a whole part and a remainder found with
// one division per row, so the 262,144 entries cost no division each. A quotient rounded
// toward zero is the floor of the magnitudes with the sign put back.
void build_quotient_table(std::uint8_t* table, std::int32_t scale) {
  std::array<std::int32_t, 257> magnitude{};
  for (std::int32_t i = -256; i <= 255; ++i) {
    std::uint8_t* row = table + static_cast<std::uint32_t>(i + kQuotientBias) * kQuotientRowBytes;
    if (i == 0) {
      for (std::uint32_t column = 0; column < 512; ++column) write_u16_le(row + 2 * column, 0);
      continue;
    }
    const std::int32_t divisor = i < 0 ? -i : i;
    const std::int32_t whole_step = div_trunc(scale, divisor);
    const std::int32_t remainder_step = scale - whole_step * divisor;
    std::int32_t whole = 0, remainder = 0;
    for (std::int32_t m = 0; m <= 256; ++m) {
      magnitude[static_cast<std::size_t>(m)] = whole;
      whole += whole_step;
      remainder += remainder_step;
      if (remainder >= divisor) {
        remainder -= divisor;
        ++whole;
      }
    }
    for (std::int32_t j = -256; j <= 255; ++j) {
      const std::int32_t q = magnitude[static_cast<std::size_t>(j < 0 ? -j : j)];
      const bool negative = (i < 0) != (j < 0);
      write_u16_le(row + static_cast<std::uint32_t>(j + kQuotientBias) * 2u,
                   wrap_u16(negative ? -q : q));
    }
  }
}

}  // namespace

void build_quotient256_table(ViewerState& state) {
  build_quotient_table(state.flat.at(state.quotient256_base), 256);
}

void build_quotient64_table(ViewerState& state) {
  build_quotient_table(state.flat.at(state.quotient64_base), 64);
}

}  // namespace kxl
