// The keyboard in a web page, fed by the page's keydown and keyup events. As on the native
// backends, poll_escape is true while the most recent key event is Esc going down; unlike a
// keyboard controller's last scan code, an Esc press is also kept until the viewer has read it
// once: the viewer reads once a frame, and a press shorter than a frame (a quick tap, a stop
// button's press) came and went between two reads.
#pragma once

#include "platform/keyboard.h"

namespace kxl {

class PageKeyboard final : public Keyboard {
 public:
  // One key event from the page: `escape` for the Esc key, `down` for keydown.
  void key_event(bool escape, bool down) {
    escape_down_ = escape && down;
    if (escape_down_) press_unread_ = true;
  }
  bool poll_escape() override {
    const bool seen = escape_down_ || press_unread_;
    press_unread_ = false;
    return seen;
  }

 private:
  bool escape_down_ = false;
  bool press_unread_ = false;
};

}  // namespace kxl
