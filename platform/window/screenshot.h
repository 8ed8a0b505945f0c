// Screenshots of the window (F12, Print): the frame as PNG files in the working directory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kxl {

// An 8-bit RGB PNG of `width` x `height` pixels given as 0x00RRGGBB values, `pitch` a row.
std::vector<std::uint8_t> encode_rgb_png(std::span<const std::uint32_t> pixels, int width,
                                         int height, std::size_t pitch);

// The first free number N (1, 2, ...) for which neither "viewer-N.png" nor "viewer-N-window.png"
// exists in the working directory, N written with four digits at least.
std::string next_screenshot_stem();

}  // namespace kxl
