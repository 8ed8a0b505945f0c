// The keyboard in a web page, fed by the page's keydown and keyup events. As on the native
// backends, poll_escape is true exactly when the most recent key event is Esc going down.
#pragma once

#include "platform/keyboard.h"

namespace kxl {

class PageKeyboard final : public Keyboard {
 public:
  // One key event from the page: `escape` for the Esc key, `down` for keydown.
  void key_event(bool escape, bool down) { escape_down_ = escape && down; }
  bool poll_escape() override { return escape_down_; }

 private:
  bool escape_down_ = false;
};

}  // namespace kxl
