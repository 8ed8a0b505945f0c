// The viewer's console texts, stored as DOS prints them: code page 437 bytes, CR LF, then "$".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kxl {

using StoredText = std::span<const std::uint8_t>;
// What a step of the viewer gives: nothing while it goes on, else the message to stop with.
using Stop = std::optional<StoredText>;

namespace detail {
template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> stored(const char (&text)[N]) {
  std::array<std::uint8_t, N - 1> bytes{};
  for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
  return bytes;
}
}  // namespace detail

// Byte FEh is the small filled square of code page 437.
inline constexpr auto kBanner = detail::stored("\xFE Initializing Korvander-XL\r\n$");
inline constexpr auto kMessage00 = detail::stored("00: XMS-memory failure\r\n$");
inline constexpr auto kMessage01 = detail::stored("01: V86 mode detected\r\n$");
inline constexpr auto kMessage02 = detail::stored("02: File error\r\n$");
inline constexpr auto kMessage03 = detail::stored("03: Terminated by user\r\n$");
inline constexpr auto kMessage04 = detail::stored("04: Auto termination \r\n$");

}  // namespace kxl
