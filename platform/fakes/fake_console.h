// A console that collects everything written, for tests and fuzz targets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace kxl {

class FakeConsole final : public Console {
 public:
  void write_cp437(std::span<const std::uint8_t> bytes) override {
    out.append(bytes.begin(), bytes.end());
  }
  void write_text(std::string_view text) override { out.append(text); }
  void write_error(std::string_view text) override { err.append(text); }
  bool is_terminal() const override { return terminal; }

  std::string out;  // raw bytes, code page 437 texts unconverted
  std::string err;
  bool terminal = false;
};

}  // namespace kxl
