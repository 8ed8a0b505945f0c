// Standard console and the code page 437 to UTF-8 conversion.
#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace kxl {

namespace {

// Unicode code points of code page 437 bytes 80h..FFh.
constexpr std::array<char32_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Appends one to three bytes. Three are enough because every code point in the table above lies
// below 0x10000. For example, 0x00C7 becomes C3 87 and 0x2591 becomes E2 96 91.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// write may take only part of the bytes, so the loop drops what was accepted and offers the rest
// again.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;  // nowhere left to report a console failure
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// The text ends before the first '$', which is not printed; without one the whole span is written.
void print_stored_text(Console& console, std::span<const std::uint8_t> stored) {
  std::size_t length = 0;
  while (length < stored.size() && stored[length] != '$') ++length;
  console.write_cp437(stored.first(length));
}

std::string cp437_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Only a starting size: a byte from 80h up grows to two or three bytes, and the string then
  // enlarges itself.
  out.reserve(bytes.size() + 8);
  for (const std::uint8_t b : bytes) {
    // Bytes below 80h, control codes included, keep their value. The rest index the table from
    // 80h, so FFh reads entry 127, its last.
    append_utf8(out, b < 0x80 ? char32_t{b} : kCp437High[b - 0x80u]);
  }
  return out;
}

StandardConsole::StandardConsole() {
  // Has to come before nl_langinfo: a C program starts in the "C" locale, and the codeset would
  // otherwise not reflect the user's environment. Only the character type category is changed.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr &&
          (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  terminal_ = ::isatty(STDOUT_FILENO) == 1;
}

void StandardConsole::write_cp437(std::span<const std::uint8_t> bytes) {
  // write_all bypasses stdio's buffer, so text still waiting there must go out first or it would
  // appear after these bytes.
  std::fflush(stdout);
  if (utf8_) {
    write_all(STDOUT_FILENO, cp437_to_utf8(bytes));
    return;
  }
  // A terminal of another character set may take 80h..9Fh for C1 controls (9Bh starts a
  // command on many): those letters of code page 437 become '?', the rest go as they are.
  std::string out(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (char& c : out) {
    // char may be signed, in which case 9Bh would be negative and miss the range test without this
    // cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte <= 0x9F) c = '?';
  }
  write_all(STDOUT_FILENO, out);
}

// The bytes go out unchanged, without the code page conversion of write_cp437.
void StandardConsole::write_text(std::string_view text) {
  std::fflush(stdout);
  write_all(STDOUT_FILENO, text);
}

void StandardConsole::write_error(std::string_view text) {
  std::fflush(stderr);
  write_all(STDERR_FILENO, text);
}

}  // namespace kxl
