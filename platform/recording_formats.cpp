// Recording formats by extension.
#include "platform/recording_formats.h"

#include <cctype>
#include <string>

namespace kxl {

// Maps a path to a format by the text after its last dot, and a format to its default scale. A dot
// before the last slash belongs to a directory, so "clips.v2/run" gives nothing.
std::optional<RecordingFormat> recording_format_of(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::nullopt;
  std::string extension(path.substr(dot + 1));
  // tolower is undefined for negative values, which a char outside ASCII may hold, hence unsigned
  // char first.
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (extension == "gif") return RecordingFormat::gif;
  if (extension == "mp4") return RecordingFormat::mp4;
  if (extension == "webm") return RecordingFormat::webm;
  if (extension == "mkv") return RecordingFormat::mkv;
  return std::nullopt;
}

std::uint32_t default_recording_scale(RecordingFormat format) {
  switch (format) {
    case RecordingFormat::mp4:
    case RecordingFormat::webm:
      return 2;
    case RecordingFormat::gif:
    case RecordingFormat::mkv:
      return 1;
  }
  return 1;
}

}  // namespace kxl
