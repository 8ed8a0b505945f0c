// Console: standard output and standard error of the three programs.
//
// The viewer's stored texts are code page 437 bytes ending in "$"; print_stored_text writes them
// up to the "$". When the locale's character set is UTF-8 the real console writes each byte as its
// UTF-8 character (the banner's FEh becomes U+25A0), otherwise the raw bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kxl {

class Console {
 public:
  virtual ~Console() = default;
  // Writes code page 437 bytes to standard output. Called for the viewer's stored texts.
  virtual void write_cp437(std::span<const std::uint8_t> bytes) = 0;
  // Writes text that is already in the terminal's character set (ASCII) to standard output.
  virtual void write_text(std::string_view text) = 0;
  // Writes text to standard error: run-time error reports and tool diagnostics.
  virtual void write_error(std::string_view text) = 0;
  // True when standard output is a terminal, so screens may be redrawn in place.
  virtual bool is_terminal() const = 0;
};

// Writes a "$"-terminated stored text up to (not including) its "$", as DOS function 09h does.
void print_stored_text(Console& console, std::span<const std::uint8_t> stored);

// The UTF-8 form of code page 437 bytes (the console does this on UTF-8 terminals).
std::string cp437_to_utf8(std::span<const std::uint8_t> bytes);

// The process's standard output and standard error. Code page 437 bytes reach a UTF-8 terminal
// as their characters, any other as they are but for 80h..9Fh, which come out as '?'.
class StandardConsole final : public Console {
 public:
  StandardConsole();
  void write_cp437(std::span<const std::uint8_t> bytes) override;
  void write_text(std::string_view text) override;
  void write_error(std::string_view text) override;
  bool is_terminal() const override { return terminal_; }

 private:
  bool utf8_ = false;
  bool terminal_ = false;
};

}  // namespace kxl
