// Keyboard: the viewer samples it once per presented frame. poll_escape is true exactly when the
// most recent key event is the Esc key going down; it waits for nothing and consumes nothing.
#pragma once

#include <cstdint>

namespace kxl {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool poll_escape() = 0;
};

// No keyboard: Esc never goes down.
class NoKeyboard final : public Keyboard {
 public:
  bool poll_escape() override { return false; }
};

// Esc goes down after `frames` presented frames (0: held from the start). The viewer polls once
// after each present, so the poll after frame n sees Esc when n >= frames.
class EscAfterKeyboard final : public Keyboard {
 public:
  explicit EscAfterKeyboard(std::uint32_t frames, Keyboard& also) : frames_(frames), also_(also) {}
  bool poll_escape() override {
    ++polls_;
    const bool other = also_.poll_escape();
    return polls_ >= frames_ || other;
  }

 private:
  std::uint32_t frames_;
  std::uint32_t polls_ = 0;
  Keyboard& also_;
};

}  // namespace kxl
