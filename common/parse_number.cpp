// std::from_chars where the standard library has it for floating point; the web toolchain's
// libc++ 13 has it only for integers, and there strtod, which rounds the same way, stands in.
#include "common/parse_number.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace kxl {

std::optional<double> parse_double(std::string_view text) {
  double value = 0.0;
#if defined(__cpp_lib_to_chars)
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
#else
  // strtod also takes leading blanks, hexadecimal and "inf": refuse what from_chars would.
  for (const char c : text) {
    const bool allowed =
        (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    if (!allowed) return std::nullopt;
  }
  if (text.empty() || text[0] == '+') return std::nullopt;
  // The programs never change LC_NUMERIC, so the decimal point is '.'.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  value = std::strtod(copy.c_str(), &end);
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
#endif
  return value;
}

WholeNumber parse_whole_number(std::string_view text, std::uint64_t largest) {
  if (text.empty()) return {};
  std::uint64_t value = 0;
  bool too_large = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Once past `largest` it stays past: the rest is only read for a character not a digit.
    if (too_large || digit > largest || value > (largest - digit) / 10) {
      too_large = true;
    } else {
      value = value * 10 + digit;
    }
  }
  if (too_large) return {WholeNumber::Reading::too_large, 0};
  return {WholeNumber::Reading::number, value};
}

}  // namespace kxl
