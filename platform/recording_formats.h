// The kinds of recording VIEWER_RECORD can make, chosen by the file's extension, and the
// whole-number scale (VIEWER_RECORD_SCALE) each is written at.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kxl {

enum class RecordingFormat {
  gif,   // animated GIF, the palette's own colours
  mp4,   // H.264, yuv420p: every player and site takes it
  webm,  // VP9, yuv420p
  mkv,   // FFV1 in Matroska, lossless: the picture in RGB and the palette indexes beside it
};

// The extensions accepted, for messages: ".gif, .mp4, .webm or .mkv".
inline constexpr std::string_view kRecordingExtensions = ".gif, .mp4, .webm or .mkv";

inline constexpr std::uint32_t kMinRecordingScale = 1;
inline constexpr std::uint32_t kMaxRecordingScale = 8;

// The format a path's extension names (case does not matter); nothing for any other.
std::optional<RecordingFormat> recording_format_of(std::string_view path);

// The scale a recording is written at unless VIEWER_RECORD_SCALE says otherwise. 4:2:0 video
// halves the colour resolution, so the lossy videos are scaled by 2, where the colour planes
// keep the frame's 256 x 256, one sample a pixel; GIF and the lossless video keep every pixel
// at 1.
std::uint32_t default_recording_scale(RecordingFormat format);

}  // namespace kxl
