// The viewer's settings (VIEWER_* in the environment), read into one record by one table before
// the host opens or creates anything: a run and `viewer --check-settings` read them alike, and a
// setting refused leaves nothing behind.
#pragma once

#include <cstdint>
#include <optional>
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

// Every VIEWER_* setting read from the environment into `settings`, checked against the files it
// names but creating none. The reason the first refused one is refused (said after the program's
// name, with exit code 2), or nothing.
std::optional<std::string> read_viewer_settings(ViewerSettings& settings);

}  // namespace kxl
