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

const std::array<std::uint32_t, kDisplayMemorySize>& CanvasDisplay::rgba() {
  if (!expanded_) {
    for (std::size_t pixel = 0; pixel < memory_.size(); ++pixel) {
      rgba_[pixel] = colours_[memory_[pixel]];
    }
    expanded_ = true;
  }
  return rgba_;
}

}  // namespace kxl
