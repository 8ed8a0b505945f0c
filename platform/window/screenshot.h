// Screenshots of the window (F12, Print): the frame as PNG files in a folder of the user's
// (VIEWER_SCREENSHOTS), the working directory by default.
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
// exists in `folder` (empty: the working directory), N written with four digits at least; the
// stem alone, without the folder.
std::string next_screenshot_stem(const std::string& folder = {});

}  // namespace kxl
