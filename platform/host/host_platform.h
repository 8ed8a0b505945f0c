// The host: the platform the native viewer runs on, chosen once at start-up from the
// environment. The one library that reaches the window and the recorders (each through one
// factory call here; the window and the video recorder are modules it loads only for a run that
// needs them), and reads the terminal. The VIEWER_* settings that choose them are one table,
// viewer_settings.h's, read before anything is opened; they configure only the platform layer,
// never the pipeline. viewer_usage() shows them to the user (viewer --help).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/files.h"
#include "platform/host/recording_progress.h"
#include "platform/host/viewer_settings.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/turning.h"

namespace kxl {

// Esc read from a terminal on standard input (raw, non-blocking) while the viewer runs
// headless; null when standard input is not a terminal.
std::unique_ptr<Keyboard> open_terminal_keyboard();

// The viewer's usage and settings, as `viewer --help` prints them, under the name it runs as.
std::string viewer_usage();

class HostPlatform {
 public:
  // Reads the settings (read_viewer_settings), then opens what they ask for. On a setting it
  // cannot honour, `error` says why and the platform is not usable. `run_frames` is how many frames
  // a whole run presents, for a recording's progress on a terminal.
  explicit HostPlatform(std::uint32_t run_frames);
  ~HostPlatform();
  const std::string& error() const { return error_; }
  Platform view();
  // How the frame loop runs, and the hands that turn the model in explore mode.
  const RunMode& run_mode() const { return run_mode_; }
  TurnSource& turns() { return *turns_; }
  // True when a recording failed during the run (it was said on standard error then): the
  // program ends with exit code 2 after the viewer's own message.
  bool recording_failed() const;

 private:
  StandardConsole console_;
  PosixFileSystem files_;
  ExtendedMemory memory_;
  Processor processor_;
  // The steps of start-up, in order, each after the one before it succeeded; false (with
  // `error_` saying why) when the settings ask for what cannot be had.
  bool open_display(const ViewerSettings& settings);  // the window or headless, paced or not
  bool add_frame_dump(const std::string& dir);        // VIEWER_DUMP
  bool add_recording(const ViewerSettings& settings, std::uint32_t run_frames);  // VIEWER_RECORD
  void take_keyboard(std::optional<std::uint32_t> esc_after);  // with VIEWER_ESC_AFTER's Esc
  void add_recorder(std::unique_ptr<RecordingDisplay> recorder);

  std::unique_ptr<Display> base_display_;
  std::unique_ptr<Display> paced_display_;
  std::vector<std::unique_ptr<RecordingDisplay>> recorders_;
  std::unique_ptr<ProgressDisplay> progress_;  // over a video's recorder
  Display* display_ = nullptr;
  std::unique_ptr<Keyboard> base_keyboard_;
  std::unique_ptr<Keyboard> keyboard_;
  RunMode run_mode_;
  std::unique_ptr<TurnSource> turns_;
  std::string error_;
};

}  // namespace kxl
