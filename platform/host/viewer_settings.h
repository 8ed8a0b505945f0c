// The viewer's settings (VIEWER_* in the environment), read into one record by one table before
// the host opens or creates anything: a run and `viewer --check-settings` read them alike, and a
// setting refused leaves nothing behind. The same table is what `viewer --help` prints.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/recording_formats.h"
#include "platform/turning.h"

namespace kxl {

enum class DisplayChoice { automatic, window, headless };

struct ViewerSettings {
  DisplayChoice display = DisplayChoice::automatic;
  bool pace = false;  // a headless run paced as the window is
  RunMode run_mode;
  std::uint32_t record_scale = 0;                        // 0: the format's default
  std::string dump;                                      // empty: no frame dump
  std::string record;                                    // empty: no recording
  RecordingFormat record_format = RecordingFormat::gif;  // of `record`
  std::optional<std::uint32_t> esc_after;
  std::string title = "viewer";
  std::string modules;      // an absolute folder; empty: beside the program (module_loader.h)
  std::string screenshots;  // empty: the working directory
};

// One VIEWER_* setting: a row of the table. Its value is read by `read`; a whole number's row
// gives its limits and where the number goes. A refusal is worded from a pattern, said after
// the name, in which {value} stands for the value as given (quoted), {least} and {most} for the
// limits: `refusal` for a value of the wrong form, `too_large` (when the row has one) for a
// number past `most`. What a value is refused for besides its form (a file that is not a
// directory, a setting it needs) its reader says itself.
struct ViewerSetting {
  const char* name;
  const char* syntax;  // what follows the '=' where the setting is shown: "auto|window|headless"
  const char* help;    // its lines in `viewer --help`, '\n' between them
  std::optional<std::string> (*read)(const ViewerSetting& row, const std::string& text,
                                     ViewerSettings& into);
  // Where settings are read from first to last: one that needs another comes after it, and of
  // two refused the earlier is said.
  std::uint8_t read_step;
  std::uint64_t least = 0;
  std::uint64_t most = 0;
  const char* refusal = nullptr;
  const char* too_large = nullptr;
  void (*store)(ViewerSettings& into, std::uint64_t value) = nullptr;
};

// The table, in the order `viewer --help`, the man page and docs/viewer.md show the settings.
std::span<const ViewerSetting> viewer_settings();

// The settings as `viewer --help` lists them: each `NAME=SYNTAX` and its help lines beside it.
std::string viewer_settings_help();

// Every VIEWER_* setting read from the environment into `settings`, checked against the files it
// names but creating none. The reason the first refused one is refused (said after the program's
// name, with exit code 2), or nothing.
std::optional<std::string> read_viewer_settings(ViewerSettings& settings);

}  // namespace kxl
