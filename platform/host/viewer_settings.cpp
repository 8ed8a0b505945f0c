// The settings table: a row a setting, read in the table's order, so that a setting that needs
// another (VIEWER_ANGLES needs VIEWER_EXPLORE) comes after it.
#include "platform/host/viewer_settings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/parse_number.h"
#include "common/shown_text.h"
#include "platform/recorders/recorders.h"

namespace kxl {

namespace {

using Refusal = std::optional<std::string>;

// One VIEWER_* setting. A whole number's row gives its limits, what a refused value is told to
// be ("0 or 1"; without it, the limits) and where the number goes; every other row reads its
// text itself.
struct Setting {
  const char* name;
  Refusal (*read)(const Setting& row, const std::string& text, ViewerSettings& into);
  std::uint64_t least = 0;
  std::uint64_t most = 0;
  const char* wanted = nullptr;
  const char* unit = nullptr;  // said with the limit when `wanted` does not give it
  void (*store)(ViewerSettings& into, std::uint64_t value) = nullptr;
};

std::string not_this(const std::string& text) { return ", not " + quoted(text); }

Refusal read_whole(const Setting& row, const std::string& text, ViewerSettings& into) {
  const WholeNumber number = parse_whole_number(text, row.most);
  if (number.reading == WholeNumber::Reading::too_large && row.unit != nullptr) {
    return std::string(row.name) + " is too large: at most " + std::to_string(row.most) + " " +
           row.unit + not_this(text);
  }
  if (number.reading != WholeNumber::Reading::number || number.value < row.least) {
    const std::string wanted = row.wanted != nullptr
                                   ? std::string(row.wanted)
                                   : "a whole number from " + std::to_string(row.least) + " to " +
                                         std::to_string(row.most);
    return std::string(row.name) + " must be " + wanted + not_this(text);
  }
  row.store(into, number.value);
  return std::nullopt;
}

Refusal read_display(const Setting& row, const std::string& text, ViewerSettings& into) {
  if (text == "auto") {
    into.display = DisplayChoice::automatic;
  } else if (text == "window") {
    into.display = DisplayChoice::window;
  } else if (text == "headless") {
    into.display = DisplayChoice::headless;
  } else {
    return std::string(row.name) + " must be auto, window or headless" + not_this(text);
  }
  return std::nullopt;
}

// "X,Y,Z", each a whole number from 0 to 1023.
bool parse_angles(const std::string& text, Angles& angles) {
  std::uint16_t* const fields[] = {&angles.x, &angles.y, &angles.z};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? text.find(',', at) : text.size();
    if (end == std::string::npos) return false;
    const WholeNumber number =
        parse_whole_number(std::string_view(text).substr(at, end - at), 1023);
    if (number.reading != WholeNumber::Reading::number) return false;
    *fields[i] = static_cast<std::uint16_t>(number.value);
    at = end + 1;
  }
  return true;
}

Refusal read_angles(const Setting& row, const std::string& text, ViewerSettings& into) {
  if (!parse_angles(text, into.run_mode.start)) {
    return std::string(row.name) + " must be three whole numbers from 0 to 1023 as X,Y,Z" +
           not_this(text);
  }
  // The specified run starts at 0,0,0: other angles would be another run.
  if (!into.run_mode.explore) {
    return std::string(row.name) + " is explore mode's: set VIEWER_EXPLORE=1 with it";
  }
  return std::nullopt;
}

std::string not_a_directory(const Setting& row, const std::string& path) {
  return std::string(row.name) + ": " + quoted(path) + " is not a directory";
}

// The first frame file of an earlier dump in `directory`, or empty.
std::string older_frame_in(const std::string& directory) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_frame_dump_name(entry->d_name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

// A directory missing now is created by the run, once every setting is taken.
Refusal read_dump(const Setting& row, const std::string& text, ViewerSettings& into) {
  struct stat info {};
  if (::stat(text.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return not_a_directory(row, text);
    // Never mixed with this run's frames, nor removed: the user says which to keep.
    if (const std::string older = older_frame_in(text); !older.empty()) {
      return std::string(row.name) + ": " + quoted(text) +
             " already holds frames of another run (" + older +
             "); name an empty directory or remove them";
    }
  }
  into.dump = text;
  return std::nullopt;
}

Refusal read_record(const Setting& row, const std::string& text, ViewerSettings& into) {
  const std::optional<RecordingFormat> format = recording_format_of(text);
  if (!format) {
    return std::string(row.name) + ": " + quoted(text) + " must end in " +
           std::string(kRecordingExtensions);
  }
  into.record = text;
  into.record_format = *format;
  return std::nullopt;
}

Refusal read_title(const Setting&, const std::string& text, ViewerSettings& into) {
  into.title = text;
  return std::nullopt;
}

// Whatever the folder holds is run as the program's own code the moment it is loaded, before
// the module's entry can be checked: a folder named from wherever the viewer happens to run
// would do that with files the user never chose.
Refusal read_modules(const Setting& row, const std::string& text, ViewerSettings& into) {
  if (text.front() != '/') {
    return std::string(row.name) + " must be an absolute path" + not_this(text) +
           ": the modules in it are loaded as the program's own code";
  }
  into.modules = text;
  return std::nullopt;
}

Refusal read_screenshots(const Setting& row, const std::string& text, ViewerSettings& into) {
  struct stat info {};
  if (::stat(text.c_str(), &info) != 0) {
    return std::string(row.name) + ": " + quoted(text) + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return not_a_directory(row, text);
  into.screenshots = text;
  return std::nullopt;
}

const Setting kSettings[] = {
    {.name = "VIEWER_DISPLAY", .read = read_display},
    {.name = "VIEWER_PACE",
     .read = read_whole,
     .most = 1,
     .wanted = "0 or 1",
     .store = [](ViewerSettings& into, std::uint64_t value) { into.pace = value == 1; }},
    {.name = "VIEWER_EXPLORE",
     .read = read_whole,
     .most = 1,
     .wanted = "0 or 1",
     .store = [](ViewerSettings& into,
                 std::uint64_t value) { into.run_mode.explore = value == 1; }},
    {.name = "VIEWER_LOOP",
     .read = read_whole,
     .most = 1,
     .wanted = "0 or 1",
     .store = [](ViewerSettings& into, std::uint64_t value) { into.run_mode.loop = value == 1; }},
    {.name = "VIEWER_ANGLES", .read = read_angles},
    // Read with or without VIEWER_RECORD, so a mistyped scale is never silently dropped.
    {.name = "VIEWER_RECORD_SCALE",
     .read = read_whole,
     .least = kMinRecordingScale,
     .most = kMaxRecordingScale,
     .store = [](ViewerSettings& into,
                 std::uint64_t value) { into.record_scale = static_cast<std::uint32_t>(value); }},
    {.name = "VIEWER_DUMP", .read = read_dump},
    {.name = "VIEWER_RECORD", .read = read_record},
    {.name = "VIEWER_ESC_AFTER",
     .read = read_whole,
     .most = std::numeric_limits<std::uint32_t>::max(),
     .wanted = "a whole number of frames",
     .unit = "frames",
     .store = [](ViewerSettings& into,
                 std::uint64_t value) { into.esc_after = static_cast<std::uint32_t>(value); }},
    {.name = "VIEWER_TITLE", .read = read_title},
    {.name = "VIEWER_MODULES", .read = read_modules},
    {.name = "VIEWER_SCREENSHOTS", .read = read_screenshots},
};

}  // namespace

std::optional<std::string> read_viewer_settings(ViewerSettings& settings) {
  for (const Setting& row : kSettings) {
    const char* text = std::getenv(row.name);
    if (text == nullptr || *text == '\0') continue;  // unset and empty alike: the default
    if (Refusal refusal = row.read(row, text, settings)) return refusal;
  }
  return std::nullopt;
}

}  // namespace kxl
