// Decimal text to numbers, independent of the locale: the whole of `text` must be the number;
// nothing else (blanks, a '+', hexadecimal) is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kxl {

// The nearest double to `text`, or nothing when the text is not a number in the form above or
// its value lies outside the range of double.
std::optional<double> parse_double(std::string_view text);

// A whole number read against the largest value its reader takes: one rule for every count and
// setting, so a number too large for it is told apart from text that is no number at all.
struct WholeNumber {
  enum class Reading { number, not_a_number, too_large };
  Reading reading = Reading::not_a_number;
  std::uint64_t value = 0;  // when `number`: at most the largest asked for
};

// `text` as decimal digits alone (leading zeros taken, however many); a number of any length
// past `largest` is too large.
WholeNumber parse_whole_number(std::string_view text, std::uint64_t largest);

}  // namespace kxl
