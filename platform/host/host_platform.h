// The host: the platform the native viewer runs on, chosen once at start-up from the
// environment. The one library that reaches the window and the recorders (each through one
// factory call here; the window and the video recorder are modules it loads only for a run that
// needs them), and reads the terminal:
//
//   VIEWER_DISPLAY=auto|window|headless  auto (default) opens a window when SDL can open a video
//                                         display, else runs headless
//   VIEWER_RECORD=FILE                   records every presented frame: .gif, .mp4, .webm, .mkv
//   VIEWER_RECORD_SCALE=N                each pixel recorded as N x N (1 to 8)
//   VIEWER_DUMP=DIR                      writes every presented frame as DIR/frame_NNNN.raw
//   VIEWER_ESC_AFTER=N                   Esc goes down after N presented frames
//   VIEWER_PACE=0|1                      1 paces a headless run as the window is paced
//   VIEWER_EXPLORE=0|1                   1 turns the model by hand in the window (a drag,
//                                         arrow keys; Space pauses the turning)
//   VIEWER_LOOP=0|1                      1 goes on past frame 1000
//   VIEWER_ANGLES=X,Y,Z                  explore mode's first angles (0 to 1023 each)
//   VIEWER_TITLE=TEXT                    the window's title (default "viewer")
//   VIEWER_SCREENSHOTS=DIR               where F12 saves (default: the working directory)
//   VIEWER_MODULES=DIR                   the folder of the window and video modules, absolute
//                                         (default: the program's folder, then
//                                         ../lib/korvander-xl)
//
// These configure only the platform layer, never the pipeline; viewer_settings.h reads them all
// before anything is opened. viewer_usage() says the same to the user (viewer --help).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/files.h"
#include "platform/host/recording_progress.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/turning.h"

namespace kxl {

// Esc read from a terminal on standard input (raw, non-blocking) while the viewer runs
// headless; null when standard input is not a terminal.
std::unique_ptr<Keyboard> open_terminal_keyboard();

// The viewer's usage and settings, as `viewer --help` prints them, under the name it runs as.
std::string viewer_usage();
// All of it after the lines naming programs.
extern const char kViewerUsageRest[];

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
