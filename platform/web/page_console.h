// The console in a web page: what the programs write, kept as UTF-8 text for the page to show.
// Code page 437 texts become their UTF-8 characters, as on a UTF-8 terminal.
#pragma once

#include <string>

#include "platform/console.h"

namespace kxl {

class PageConsole final : public Console {
 public:
  void write_cp437(std::span<const std::uint8_t> bytes) override { out += cp437_to_utf8(bytes); }
  void write_text(std::string_view text) override { out += text; }
  void write_error(std::string_view text) override { err += text; }
  bool is_terminal() const override { return false; }

  std::string out;  // standard output
  std::string err;  // standard error
};

}  // namespace kxl
