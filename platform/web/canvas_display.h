// The display in a web page: the 256 x 256 indexed frame and its RGBA picture for a canvas.
//
//   set_mode  expands the palette to 256 RGBA colours (one 32-bit word each), once per mode set;
//   present   only counts the frame: the page draws one frame each time its pacing wakes,
//             however many frame steps that wake-up took (a late timer, a busy page), so
//             expanding each frame would be wasted on the ones it never draws;
//   rgba      expands display memory through those colours, once per presented frame, when the
//             page asks for the frame to draw it, and only the pixels whose index changed since
//             the last expansion (the background around the object stays): changed() gives the
//             rectangle that holds them, for the page to put just that on the canvas;
//   wait_vertical_retrace returns at once: the page itself paces the frame steps at the mode's
//             refresh (a timer with a time accumulator).
#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"

namespace kxl {

class CanvasDisplay final : public Display {
 public:
  void set_mode(const Palette& palette) override;
  void wait_vertical_retrace() override {}
  DisplayMemory& memory() override { return memory_; }
  void present() override {
    ++presents;
    expanded_ = false;
  }
  void restore_text_mode() override { text_mode = true; }

  // The last presented frame as red, green, blue, alpha per pixel, pixel (x, y) at
  // (y * 256 + x) * 4; it stays at the same address for the display's life.
  const std::array<std::uint32_t, kDisplayMemorySize>& rgba();
  // The rectangle of pixels the last rgba() expansion changed; width 0 when none. The first
  // expansion after set_mode changes every pixel: the colours are new.
  struct Rectangle {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
  };
  const Rectangle& changed() const { return changed_; }
  int presents = 0;
  bool text_mode = false;

 private:
  DisplayMemory memory_{};
  std::array<std::uint32_t, 256> colours_{};  // as the bytes R, G, B, A in memory order
  std::array<std::uint32_t, kDisplayMemorySize> rgba_{};
  bool expanded_ = false;            // rgba_ shows the last presented frame
  bool new_colours_ = true;          // rgba_ was expanded with other colours, or not yet
  DisplayMemory expanded_memory_{};  // the indexes rgba_ shows
  Rectangle changed_;
};

}  // namespace kxl
