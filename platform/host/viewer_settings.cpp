// The settings table: a row a setting, with everything said about it (its form, its help, its
// limits, its refusals) beside the code that reads it, so that the help and the reading cannot
// part.
#include "platform/host/viewer_settings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/parse_number.h"
#include "common/shown_text.h"
#include "platform/recorders/recorders.h"

namespace kxl {

namespace {

using Refusal = std::optional<std::string>;

// `pattern` (ViewerSetting's refusals) said of `text`, after the setting's name.
std::string refused(const ViewerSetting& row, std::string_view pattern, const std::string& text) {
  // Text up to each '{' is copied, the key between the braces is replaced, and the pattern is cut
  // after the '}' until no '{' is left. For VIEWER_PACE=2, " must be 0 or 1, not {value}" becomes
  // "VIEWER_PACE must be 0 or 1, not " and the quoted 2.
  std::string said = row.name;
  for (;;) {
    const std::size_t open = pattern.find('{');
    said += pattern.substr(0, open);
    if (open == std::string_view::npos) return said;
    const std::size_t close = pattern.find('}', open);
    const std::string_view key = pattern.substr(open + 1, close - open - 1);
    // A key that is neither value nor least is taken as most; pattern_known makes sure at compile
    // time that no other key gets here.
    said += key == "value" ? quoted(text) : std::to_string(key == "least" ? row.least : row.most);
    pattern.remove_prefix(close + 1);
  }
}

Refusal read_whole(const ViewerSetting& row, const std::string& text, ViewerSettings& into) {
  const WholeNumber number = parse_whole_number(text, row.most);
  // A row may word this case separately, as VIEWER_ESC_AFTER does. For a row without too_large,
  // such as VIEWER_PACE given 7, the reading is not `number` and the general refusal below is
  // used.
  if (number.reading == WholeNumber::Reading::too_large && row.too_large != nullptr) {
    return refused(row, row.too_large, text);
  }
  if (number.reading != WholeNumber::Reading::number || number.value < row.least) {
    return refused(row, row.refusal, text);
  }
  // Each row read by read_whole must have a store, which is called unchecked. The value is within
  // the row's limits by now, so the narrowing casts in the stores lose nothing: VIEWER_ESC_AFTER's
  // most is the largest 32-bit number.
  row.store(into, number.value);
  return std::nullopt;
}

Refusal read_display(const ViewerSetting& row, const std::string& text, ViewerSettings& into) {
  // The match is exact, so "Window" or a trailing space is refused.
  if (text == "auto") {
    into.display = DisplayChoice::automatic;
  } else if (text == "window") {
    into.display = DisplayChoice::window;
  } else if (text == "headless") {
    into.display = DisplayChoice::headless;
  } else {
    return refused(row, row.refusal, text);
  }
  return std::nullopt;
}

// "X,Y,Z", each a whole number up to `most`.
bool parse_angles(const std::string& text, std::uint64_t most, Angles& angles) {
  std::uint16_t* const fields[] = {&angles.x, &angles.y, &angles.z};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // The first two angles end at a comma and the third at the end of the text. "10,20,30" is cut
    // at 0 to 2, 3 to 5 and 6 to 8; "10,20" fails at the second angle for want of a comma;
    // "1,2,3,4" leaves "3,4" as the third piece. `at` is at most the text's size, so substr cannot
    // throw.
    const std::size_t end = i < 2 ? text.find(',', at) : text.size();
    if (end == std::string::npos) return false;
    const WholeNumber number =
        parse_whole_number(std::string_view(text).substr(at, end - at), most);
    // Angles parsed before a bad one have already been stored, so after false the caller must give
    // up the whole setting.
    if (number.reading != WholeNumber::Reading::number) return false;
    *fields[i] = static_cast<std::uint16_t>(number.value);
    at = end + 1;
  }
  return true;
}

Refusal read_angles(const ViewerSetting& row, const std::string& text, ViewerSettings& into) {
  // row.most is 1023, which fits the 16-bit fields that parse_angles casts to.
  if (!parse_angles(text, row.most, into.run_mode.start)) return refused(row, row.refusal, text);
  // The specified run starts at 0,0,0: other angles would be another run.
  if (!into.run_mode.explore) {
    // Here run_mode.explore must already hold its final value, so VIEWER_EXPLORE has a lower
    // read_step; the static_assert on the two steps keeps it that way.
    return std::string(row.name) + " is explore mode's: set VIEWER_EXPLORE=1 with it";
  }
  return std::nullopt;
}

std::string not_a_directory(const ViewerSetting& row, const std::string& path) {
  return std::string(row.name) + ": " + quoted(path) + " is not a directory";
}

// The first frame file of an earlier dump in `directory`, or empty.
std::string older_frame_in(const std::string& directory) {
  DIR* listing = ::opendir(directory.c_str());
  // A directory that cannot be listed gives the same empty answer as one without frames.
  if (listing == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_frame_dump_name(entry->d_name)) {
      // The name is copied because the entry belongs to the listing, which is closed before the
      // return. The frame found is the first that readdir gives, not necessarily the lowest
      // number.
      found = entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

// A directory missing now is created by the run, once every setting is taken.
Refusal read_dump(const ViewerSetting& row, const std::string& text, ViewerSettings& into) {
  struct stat info {};
  // A failing stat is no refusal: the path is stored, and HostPlatform::add_frame_dump creates the
  // directory or reports why it cannot. Reading the settings therefore makes nothing on disk.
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

Refusal read_record(const ViewerSetting& row, const std::string& text, ViewerSettings& into) {
  const std::optional<RecordingFormat> format = recording_format_of(text);
  // The row's pattern stops at "must end in " and the list of extensions is added here, so that
  // list is kept in one place.
  if (!format) return refused(row, row.refusal, text) + std::string(kRecordingExtensions);
  into.record = text;
  // The format is stored with the path, so HostPlatform::add_recording need not work it out from
  // the name again.
  into.record_format = *format;
  return std::nullopt;
}

Refusal read_title(const ViewerSetting&, const std::string& text, ViewerSettings& into) {
  into.title = text;
  return std::nullopt;
}

// Whatever the folder holds is run as the program's own code the moment it is loaded, before
// the module's entry can be checked: a folder named from wherever the viewer happens to run
// would do that with files the user never chose.
Refusal read_modules(const ViewerSetting& row, const std::string& text, ViewerSettings& into) {
  // front() needs a text that is not empty, which holds because read_viewer_settings skips empty
  // values before it calls a reader.
  if (text.front() != '/') return refused(row, row.refusal, text);
  into.modules = text;
  return std::nullopt;
}

Refusal read_screenshots(const ViewerSetting& row, const std::string& text, ViewerSettings& into) {
  struct stat info {};
  // Unlike VIEWER_DUMP's, this directory must exist already: a missing one is refused here with
  // the system's reason.
  if (::stat(text.c_str(), &info) != 0) {
    return std::string(row.name) + ": " + quoted(text) + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return not_a_directory(row, text);
  into.screenshots = text;
  return std::nullopt;
}

constexpr const char* kZeroOrOne = " must be 0 or 1, not {value}";

// Rows stand in the order the help prints them; read_step gives the separate order in which they
// are read. A new row needs a step of its own, and the steps must still run from 0 without a gap.
// To insert a setting between two others, raise the read_step of the later ones.
constexpr ViewerSetting kSettings[] = {
    {.name = "VIEWER_DISPLAY",
     .syntax = "auto|window|headless",
     .help = "auto (default) opens a window when a display answers,\n"
             "else runs headless",
     .read = read_display,
     .read_step = 0,
     .refusal = " must be auto, window or headless, not {value}"},
    {.name = "VIEWER_RECORD",
     .syntax = "FILE",
     .help = "records every presented frame, by FILE's extension:\n"
             ".gif (animated GIF), .mp4 (H.264), .webm (VP9) or\n"
             ".mkv (FFV1, lossless), at 50.35 frames a second",
     .read = read_record,
     .read_step = 7,
     .refusal = ": {value} must end in "},  // the extensions follow (recording_formats.h)
    // Read with or without VIEWER_RECORD, so a mistyped scale is never silently dropped.
    {.name = "VIEWER_RECORD_SCALE",
     .syntax = "N",
     .help = "each pixel recorded as N x N (1 to 8; default 2 for\n"
             ".mp4 and .webm, 1 for .gif and .mkv)",
     .read = read_whole,
     .read_step = 5,
     .least = kMinRecordingScale,
     .most = kMaxRecordingScale,
     .refusal = " must be a whole number from {least} to {most}, not {value}",
     .store = [](ViewerSettings& into,
                 std::uint64_t value) { into.record_scale = static_cast<std::uint32_t>(value); }},
    {.name = "VIEWER_DUMP",
     .syntax = "DIR",
     .help = "writes every presented frame's rows 0 to 254 as\n"
             "DIR/frame_0001.raw, ... (65,280 bytes each); DIR\n"
             "must hold no frame files of an earlier run",
     .read = read_dump,
     .read_step = 6},
    {.name = "VIEWER_ESC_AFTER",
     .syntax = "N",
     .help = "Esc goes down after N presented frames (0: at once)",
     .read = read_whole,
     .read_step = 8,
     .most = std::numeric_limits<std::uint32_t>::max(),
     .refusal = " must be a whole number of frames, not {value}",
     .too_large = " is too large: at most {most} frames, not {value}",
     .store = [](ViewerSettings& into,
                 std::uint64_t value) { into.esc_after = static_cast<std::uint32_t>(value); }},
    {.name = "VIEWER_PACE",
     .syntax = "0|1",
     .help = "1 paces a headless run at the mode's 50.35 Hz, as the\n"
             "window always is (default 0: as fast as it goes)",
     .read = read_whole,
     .read_step = 1,
     .most = 1,
     .refusal = kZeroOrOne,
     .store = [](ViewerSettings& into, std::uint64_t value) { into.pace = value == 1; }},
    {.name = "VIEWER_EXPLORE",
     .syntax = "0|1",
     .help = "1: explore mode, the model turned by hand in the\n"
             "window (drag it, or the arrow keys); Space pauses\n"
             "and resumes its turning (default 0: the run above)",
     .read = read_whole,
     .read_step = 2,
     .most = 1,
     .refusal = kZeroOrOne,
     .store = [](ViewerSettings& into,
                 std::uint64_t value) { into.run_mode.explore = value == 1; }},
    {.name = "VIEWER_LOOP",
     .syntax = "0|1",
     .help = "1 goes on turning past frame 1000, in either mode",
     .read = read_whole,
     .read_step = 3,
     .most = 1,
     .refusal = kZeroOrOne,
     .store = [](ViewerSettings& into, std::uint64_t value) { into.run_mode.loop = value == 1; }},
    {.name = "VIEWER_ANGLES",
     .syntax = "X,Y,Z",
     .help = "the angles explore mode starts at, in 1/1024 turn\n"
             "(0 to 1023 each; default 0,0,0)",
     .read = read_angles,
     .read_step = 4,
     .most = 1023,
     .refusal = " must be three whole numbers from {least} to {most} as X,Y,Z, not {value}"},
    {.name = "VIEWER_TITLE",
     .syntax = "TEXT",
     .help = "the window's title",
     .read = read_title,
     .read_step = 9},
    {.name = "VIEWER_SCREENSHOTS",
     .syntax = "DIR",
     .help = "where F12 saves the window's frame (an existing\n"
             "directory; default: the current directory)",
     .read = read_screenshots,
     .read_step = 11},
    {.name = "VIEWER_MODULES",
     .syntax = "DIR",
     .help = "where the window and video modules are, an absolute\n"
             "path (default: the program's folder, then\n"
             "../lib/korvander-xl from it); their code is run as\n"
             "LD_PRELOAD would run it: name only a folder you trust",
     .read = read_modules,
     .read_step = 10,
     .refusal = " must be an absolute path, not {value}: the modules in it are loaded as the "
                "program's own code"},
};
constexpr std::size_t kCount = std::size(kSettings);

// An unknown name gives kCount, which is past the step of every row. If VIEWER_EXPLORE were
// renamed in the table alone, the comparison below would be 12 < 4 and the build would stop.
constexpr std::uint8_t step_of(std::string_view name) {
  for (const ViewerSetting& row : kSettings) {
    if (row.name == name) return row.read_step;
  }
  return kCount;
}

// The rows in the order they are read; a step given twice or missing leaves a row out.
constexpr std::array<const ViewerSetting*, kCount> reading_order() {
  std::array<const ViewerSetting*, kCount> order{};
  for (const ViewerSetting& row : kSettings) {
    // The first row to claim a step keeps it. There are as many slots as rows, so a repeated or
    // too large step leaves some slot null: with two rows at 4 and none at 5, the second is
    // dropped and order[5] stays null.
    if (row.read_step < kCount && order[row.read_step] == nullptr) order[row.read_step] = &row;
  }
  return order;
}
constexpr std::array<const ViewerSetting*, kCount> kReadingOrder = reading_order();
// read_viewer_settings dereferences each entry without a test and relies on this check.
static_assert(std::none_of(kReadingOrder.begin(), kReadingOrder.end(),
                           [](const ViewerSetting* row) { return row == nullptr; }),
              "each row's read_step is its own, from 0 to the number of rows less 1");
static_assert(step_of("VIEWER_EXPLORE") < step_of("VIEWER_ANGLES"),
              "VIEWER_ANGLES is refused without VIEWER_EXPLORE=1, so it is read after it");

// A pattern names nothing but {value}, {least} and {most}.
constexpr bool pattern_known(const char* pattern) {
  // A null pattern passes because too_large is optional; whether refusal may be null is decided in
  // refusal_as_read.
  if (pattern == nullptr) return true;
  for (std::string_view rest = pattern; !rest.empty();) {
    const std::size_t open = rest.find('{');
    // With no '{' left, a stray '}' makes the pattern wrong. Together with the next test this lets
    // refused() count on a '}' after each '{'.
    if (open == std::string_view::npos) return rest.find('}') == std::string_view::npos;
    const std::size_t close = rest.find('}', open);
    if (close == std::string_view::npos) return false;
    const std::string_view key = rest.substr(open + 1, close - open - 1);
    if (key != "value" && key != "least" && key != "most") return false;
    rest.remove_prefix(close + 1);
  }
  return true;
}
// The readers that word a refusal of their own alone have no pattern.
constexpr bool refusal_as_read(const ViewerSetting& row) {
  // The comparison works both ways: these three readers must have no refusal pattern, and a row
  // with another reader must have one, since that reader hands it to refused(), which cannot take
  // null. A new reader that words its own refusals has to be added here.
  const bool has_own =
      row.read == read_dump || row.read == read_title || row.read == read_screenshots;
  return (row.refusal == nullptr) == has_own && pattern_known(row.refusal) &&
         pattern_known(row.too_large);
}
static_assert(std::all_of(std::begin(kSettings), std::end(kSettings), refusal_as_read),
              "a row's reader has the refusal pattern it says, naming only {value}, {least} "
              "and {most}");

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const ViewerSetting> viewer_settings() { return kSettings; }

std::string viewer_settings_help() {
  // The first pass finds the longest "NAME=SYNTAX" so that all help texts start in one column. At
  // present that is VIEWER_DISPLAY=auto|window|headless with 35 characters, which makes the indent
  // 2 + 35 + 2 = 39.
  std::size_t widest = 0;
  for (const ViewerSetting& row : kSettings) {
    widest = std::max(widest, std::strlen(row.name) + 1 + std::strlen(row.syntax));
  }
  // Two spaces before each setting, two at least between it and its help.
  const std::string indent(2 + widest + 2, ' ');
  std::string help;
  for (const ViewerSetting& row : kSettings) {
    std::string line = std::string("  ") + row.name + "=" + row.syntax;
    // This only ever pads: a line is at most 2 + widest long, two short of the indent.
    line.resize(indent.size(), ' ');
    for (std::string_view rest = row.help; !rest.empty();) {
      // The last line of a help text has no newline, so find gives npos and min turns that into
      // the end of the text.
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      help += line;
      help += rest.substr(0, end);
      help += '\n';
      // Skips the newline too, but not past the end: remove_prefix with more than the size is
      // undefined.
      rest.remove_prefix(std::min(end + 1, rest.size()));
      // Only the first line of a help text carries the setting; the ones after it begin with
      // spaces alone.
      line = indent;
    }
  }
  return help;
}

std::optional<std::string> read_viewer_settings(ViewerSettings& settings) {
  // Reading stops at the first refusal, so of two bad settings the one with the lower read_step is
  // reported. Rows read before it have already been stored, which leaves `settings` partly filled:
  // a caller that gets a refusal should not use it, and HostPlatform's constructor returns at
  // once.
  for (const ViewerSetting* row : kReadingOrder) {
    const char* text = std::getenv(row->name);
    if (text == nullptr || *text == '\0') continue;  // unset and empty alike: the default
    // The row is passed to its own reader because readers are shared: read_whole finds its limits,
    // texts and store there.
    if (Refusal refusal = row->read(*row, text, settings)) return refusal;
  }
  return std::nullopt;
}

}  // namespace kxl
