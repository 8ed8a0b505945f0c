// The canvas display's palette expansion and frames.
#include "platform/web/canvas_display.h"

#include <algorithm>
#include <cstring>

namespace kxl {

// Turns the indexed frame into RGBA words for the page. set_mode packs the palette into one word
// per colour and clears display memory. present marks the picture stale, and the next rgba()
// compares memory with the indexes it last expanded, rewrites the groups that differ and records
// their bounding rectangle.
void CanvasDisplay::set_mode(const Palette& palette) {
  for (std::size_t colour = 0; colour < colours_.size(); ++colour) {
    const std::uint8_t rgba[4] = {expand_6bit(palette[colour * 3]),
                                  expand_6bit(palette[colour * 3 + 1]),
                                  expand_6bit(palette[colour * 3 + 2]), 255};
    std::memcpy(&colours_[colour], rgba, sizeof rgba);
  }
  memory_.fill(0);
  new_colours_ = true;
  text_mode = false;
  present();  // the mode switch shows display memory as it is: colour 0 everywhere
  // Cleared after present(), so the blank frame of the mode switch is not counted.
  presents = 0;
}

namespace {

constexpr std::size_t kGroup = 8;  // pixels compared at once, as one 64-bit word
constexpr std::size_t kGroupsPerRow = kScreenSide / kGroup;

}  // namespace

const std::array<std::uint32_t, kDisplayMemorySize>& CanvasDisplay::rgba() {
  if (expanded_) return rgba_;
  std::size_t left = kGroupsPerRow, right = 0, top = kScreenSide, bottom = 0;
  for (std::size_t y = 0; y < kScreenSide; ++y) {
    for (std::size_t group = 0; group < kGroupsPerRow; ++group) {
      const std::size_t first = y * kScreenSide + group * kGroup;
      std::uint64_t now, was;
      std::memcpy(&now, memory_.data() + first, kGroup);
      std::memcpy(&was, expanded_memory_.data() + first, kGroup);
      // A new palette alters pixels whose indexes did not change, so after set_mode no group may
      // be skipped.
      if (now == was && !new_colours_) continue;
      std::memcpy(expanded_memory_.data() + first, &now, kGroup);
      for (std::size_t pixel = first; pixel < first + kGroup; ++pixel) {
        rgba_[pixel] = colours_[memory_[pixel]];
      }
      left = std::min(left, group);
      right = std::max(right, group);
      top = std::min(top, y);
      bottom = y;
    }
  }
  // Columns are counted in groups: one changed pixel at (20, 5) lies in group 2, giving left 16,
  // top 5, width 8, height 1. top still at kScreenSide means that no group differed.
  changed_ = top == kScreenSide ? Rectangle{}
                                : Rectangle{static_cast<std::uint32_t>(left * kGroup),
                                            static_cast<std::uint32_t>(top),
                                            static_cast<std::uint32_t>((right - left + 1) * kGroup),
                                            static_cast<std::uint32_t>(bottom - top + 1)};
  new_colours_ = false;
  expanded_ = true;
  return rgba_;
}

}  // namespace kxl
