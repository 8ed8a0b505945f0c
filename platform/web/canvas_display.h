// The display in a web page: the 256 x 256 indexed frame and its RGBA picture for a canvas.
//
//   set_mode  expands the palette to 256 RGBA colours, once per mode set;
//   present   expands display memory through those colours into rgba(), once per frame; the
//             page copies rgba() into the canvas after every frame step that presented;
//   wait_vertical_retrace returns at once: the page itself paces the frame steps at the mode's
//             refresh (requestAnimationFrame with a time accumulator).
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
  void present() override;
  void restore_text_mode() override { text_mode = true; }

  // Red, green, blue, alpha per pixel, pixel (x, y) at (y * 256 + x) * 4.
  const std::array<std::uint8_t, kDisplayMemorySize * 4>& rgba() const { return rgba_; }
  int presents = 0;
  bool text_mode = false;

 private:
  DisplayMemory memory_{};
  std::array<std::uint32_t, 256> colours_{};  // as the bytes R, G, B, A in memory order
  std::array<std::uint8_t, kDisplayMemorySize * 4> rgba_{};
};

}  // namespace kxl
