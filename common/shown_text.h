// Text from a file (object names, paths) as the tools show it on the console: control bytes
// become '?', so a name in a file cannot steer the terminal, and a name in a message stands
// between double quotes, so an empty or space-padded one is still seen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kxl {

constexpr char printable_char(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code < 0x20 || code == 0x7F ? '?' : byte;
}

inline std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = printable_char(c);
  return out;
}

// The text between double quotes, as it is.
inline std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

// Digits in groups of three, as the tools print sizes: 1024000 as "1,024,000".
inline std::string grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace kxl
