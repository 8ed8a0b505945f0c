// The canvas display's palette expansion and frames.
#include "platform/web/canvas_display.h"

#include <cstring>

namespace kxl {

void CanvasDisplay::set_mode(const Palette& palette) {
  for (std::size_t colour = 0; colour < colours_.size(); ++colour) {
    const std::uint8_t rgba[4] = {expand_6bit(palette[colour * 3]),
                                  expand_6bit(palette[colour * 3 + 1]),
                                  expand_6bit(palette[colour * 3 + 2]), 255};
    std::memcpy(&colours_[colour], rgba, sizeof rgba);
  }
  memory_.fill(0);
  text_mode = false;
  present();  // the mode switch shows display memory as it is: colour 0 everywhere
  presents = 0;
}

void CanvasDisplay::present() {
  std::uint8_t* out = rgba_.data();
  for (const std::uint8_t index : memory_) {
    std::memcpy(out, &colours_[index], 4);
    out += 4;
  }
  ++presents;
}

}  // namespace kxl
