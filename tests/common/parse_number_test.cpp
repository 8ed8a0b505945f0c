/*
 * Checks parse_whole_number against a table of texts and limits. The limit itself is still
 * accepted, leading zeros do not matter, and both kinds of refusal leave the value at 0.
 */
#include "common/parse_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kxl {
namespace {

// A number past the reader's largest is too large however long it is, and only digits make a
// number: the settings tell the two apart in their refusals.
TEST(ParseWholeNumber, NumbersTooLargeAndNotNumbers) {
  using Reading = WholeNumber::Reading;
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* text;
    std::uint64_t largest;
    Reading reading;
    std::uint64_t value;
  };
  // Wrapping 64-bit arithmetic would read 18446744073709551616 as 0 and ten times kAll as 2^64 -
  // 10, both within the limit, so overflow has to be caught in the multiplication as well as in
  // the addition. The last row is already too large before its x, yet must be refused as not a
  // number: reading cannot stop at the first overflow.
  constexpr Case kCases[] = {
      {"0", 1, Reading::number, 0},
      {"1", 1, Reading::number, 1},
      {"2", 1, Reading::too_large, 0},
      {"5", 0, Reading::too_large, 0},
      {"0007", 8, Reading::number, 7},
      {"4294967295", 4294967295u, Reading::number, 4294967295u},
      {"4294967296", 4294967295u, Reading::too_large, 0},
      {"99999999999999999999", 4294967295u, Reading::too_large, 0},
      {"18446744073709551615", kAll, Reading::number, kAll},
      {"18446744073709551616", kAll, Reading::too_large, 0},
      {"184467440737095516150", kAll, Reading::too_large, 0},
      {"", 9, Reading::not_a_number, 0},
      {"-1", 9, Reading::not_a_number, 0},
      {"+1", 9, Reading::not_a_number, 0},
      {" 1", 9, Reading::not_a_number, 0},
      {"1 ", 9, Reading::not_a_number, 0},
      {"0x10", 99, Reading::not_a_number, 0},
      {"1.0", 9, Reading::not_a_number, 0},
      {"99999999999999999999x", 9, Reading::not_a_number, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" up to " + std::to_string(c.largest));
    const WholeNumber number = parse_whole_number(c.text, c.largest);
    EXPECT_EQ(number.reading, c.reading);
    EXPECT_EQ(number.value, c.value);
  }
}

}  // namespace
}  // namespace kxl
