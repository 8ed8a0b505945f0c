// Text from a file (object names, paths, a reader's complaint) as the tools show it on the
// console, in one printable form, so that a name in a file cannot steer the terminal nor break a
// one-line message:
//
//   - a printable ASCII byte (20h..7Eh) stands for itself, except the backslash, which is
//     doubled ("\\"), so that every escape below reads one way only;
//   - a tab, a line feed and a carriage return are "\t", "\n" and "\r"; every other byte below
//     20h, and 7Fh, is "\x" and two upper-case hex digits ("\x1B");
//   - a byte from 80h up stays when it belongs to a well-formed UTF-8 character that is not a
//     C1 control (U+0080..U+009F), so UTF-8 names read as they are; any other such byte (a
//     C1 control's, a lone or cut-short sequence's, an overlong form's) is "\xHH".
//
// The form holds no byte below 20h nor 7Fh. On a code page 437 screen (the converter's), every
// byte from 80h up is one of that code page's letters or signs, all of them graphic, which the
// console shows as such (a DOS-era name's "\x82" is its "e" with an acute): there they stay.
// A name in a message stands between double quotes (`quoted`, which shows it in the form), so
// an empty or space-padded one is still seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kxl {

// What becomes of the bytes from 80h up.
enum class HighBytes {
  utf8,  // well-formed UTF-8 characters stay (a terminal's messages)
  cp437  // every one stays, a code page 437 character (the converter's screen)
};

namespace shown_text_detail {

// The length of the well-formed UTF-8 character that starts `text` at `at` and is not a C1
// control, or 0.
inline std::size_t utf8_character_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // C2 80..C2 9F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // ED A0.. are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

inline void append_hex_escape(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xF]);
}

}  // namespace shown_text_detail

// The text in the printable form above.
inline std::string printable(std::string_view text, HighBytes high = HighBytes::utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      if (byte == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    if (byte >= 0x80 && high == HighBytes::cp437) {
      out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    if (byte >= 0x80 && high == HighBytes::utf8) {
      if (const std::size_t length = shown_text_detail::utf8_character_length(text, at)) {
        out.append(text.substr(at, length));
        at += length;
        continue;
      }
    }
    if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else {
      shown_text_detail::append_hex_escape(out, byte);
    }
    ++at;
  }
  return out;
}

// The text between double quotes, in the printable form: the one way a file's or an object's
// name is shown in a message.
inline std::string quoted(std::string_view text) { return '"' + printable(text) + '"'; }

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
