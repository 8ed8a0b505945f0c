// Decimal text to a double, independent of the locale: the whole of `text` must be the number
// (an optional '-', digits, an optional fraction and exponent); nothing else is accepted.
#pragma once

#include <optional>
#include <string_view>

namespace kxl {

// The nearest double to `text`, or nothing when the text is not a number in the form above or
// its value lies outside the range of double.
std::optional<double> parse_double(std::string_view text);

}  // namespace kxl
