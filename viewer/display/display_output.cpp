// The display operations of the viewer.
#include "viewer/display/display_output.h"

#include <algorithm>
#include <cstring>

namespace kxl {

void set_display_mode(const ViewerState& state, Display& display) {
  Palette palette{};
  std::copy_n(state.picture_header.begin() + kPaletteOffset, kPaletteSize, palette.begin());
  display.set_mode(palette);
}

void wait_vertical_retrace(Display& display) { display.wait_vertical_retrace(); }

void present_frame(ViewerState& state, Display& display) {
  // One pass, row by row: each BackBuffer row goes to the screen and is refilled with the
  // background while it is still in cache. Row 255 is neither shown nor refilled.
  std::uint8_t* screen = display.memory().data();
  std::uint8_t* back = state.back_buffer.data();
  const std::uint8_t* picture = state.picture.data();
  for (std::size_t row = 0; row < 255; ++row) {
    const std::size_t o = row * kScreenSide;
    std::memcpy(screen + o, back + o, kScreenSide);
    std::memcpy(back + o, picture + o, kScreenSide);
  }
  display.present();
}

void restore_text_mode(Display& display) { display.restore_text_mode(); }

}  // namespace kxl
