// A keyboard that answers from a script, for tests and fuzz targets.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace kxl {

// Esc is down from poll `escape_from_poll` on (counting from 1); 0: never.
class ScriptedKeyboard final : public Keyboard {
 public:
  bool poll_escape() override {
    ++polls;
    return escape_from_poll != 0 && polls >= escape_from_poll;
  }
  std::uint32_t escape_from_poll = 0;
  std::uint32_t polls = 0;
};

}  // namespace kxl
