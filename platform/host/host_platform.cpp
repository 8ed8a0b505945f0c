// Chooses the viewer's display, recorders and keyboard from the environment.
#include "platform/host/host_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "common/shown_text.h"
#include "platform/host/viewer_settings.h"
#include "platform/modules/module_loader.h"
#include "platform/program_name.h"
#include "platform/recorders/recorders.h"
#include "platform/recording_formats.h"
#include "platform/refresh.h"

namespace kxl {

namespace {

// A variable set to an empty string counts as unset, as it does in read_viewer_settings.
bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A headless display that waits for each retrace on the window's schedule.
class PacedDisplay final : public Display {
 public:
  explicit PacedDisplay(Display& inner) : inner_(inner) {}
  void set_mode(const Palette& palette) override {
    inner_.set_mode(palette);
    // The schedule starts again at tick 0 when the mode is set, so time spent since construction
    // is not counted as missed retraces.
    last_retrace_ = {std::chrono::steady_clock::now(), 0};
  }
  void wait_vertical_retrace() override {
    inner_.wait_vertical_retrace();
    // The next tick is worked out from the last one and the present time, then slept until as a
    // point in time. Drawing time is thus part of the interval and not added to it, and a tick
    // already past returns at once.
    last_retrace_ = next_retrace(last_retrace_, std::chrono::steady_clock::now());
    std::this_thread::sleep_until(retrace_time(last_retrace_));
  }
  DisplayMemory& memory() override { return inner_.memory(); }
  void present() override { inner_.present(); }
  void restore_text_mode() override { inner_.restore_text_mode(); }

 private:
  Display& inner_;
  RetraceTick last_retrace_{std::chrono::steady_clock::now(), 0};
};

// The usage's lines before the settings' and after them.
const char kUsageOptions[] =
    "both in the current directory, for 1000 frames; Esc stops it. Other arguments are ignored.\n"
    "  --check-settings  reads the settings below as a run would and runs nothing: a refused\n"
    "                    one is said as a run says it, with exit code 2; else exit code 0\n"
    "\n"
    "Settings, from the environment:\n";
const char kUsageMessages[] =
    "\n"
    "Messages: \"02: File error\" (test.kvx missing, unreadable or damaged; my1.scx missing or\n"
    "unreadable), \"00: XMS-memory failure\" (object image over 64 MB), \"03: Terminated by\n"
    "user\", \"04: Auto termination\". Exit code 0; 2 when a setting is refused or a recording\n"
    "failed (said on standard error).\n";

}  // namespace

std::string viewer_usage() {
  return "usage: " + program_name("viewer") +
         " [--help | --check-settings]\nShows \"test.kvx\" (made by " + command_name("packer") +
         ") turning over the picture \"my1.scx\",\n" + kUsageOptions + viewer_settings_help() +
         kUsageMessages;
}

// Settings are read before anything is opened, and each later step runs only if the one before it
// succeeded. The keyboard comes last, so a start-up that stopped early leaves keyboard_ null and a
// text in error_.
HostPlatform::HostPlatform(std::uint32_t run_frames) {
  ViewerSettings settings;
  if (std::optional<std::string> refusal = read_viewer_settings(settings)) {
    error_ = std::move(*refusal);
    return;
  }
  run_mode_ = settings.run_mode;
  // The order here sets the order of the layers: each step wraps whatever display_ points to and
  // then becomes display_ itself. With everything asked for, a call passes through progress line,
  // video recorder and frame dump before it reaches the paced or base display.
  if (!open_display(settings) || !add_frame_dump(settings.dump) ||
      !add_recording(settings, run_frames)) {
    return;
  }
  take_keyboard(settings.esc_after);
}

bool HostPlatform::open_display(const ViewerSettings& settings) {
  // Without a display server SDL has nothing to open, and trying prints its own complaints
  // ("XDG_RUNTIME_DIR is invalid"); only a driver named in SDL_VIDEODRIVER is still tried.
  const bool window_asked = settings.display == DisplayChoice::window;
  const bool window_possible =
      window_asked || is_set("DISPLAY") || is_set("WAYLAND_DISPLAY") || is_set("SDL_VIDEODRIVER");
  if (settings.display != DisplayChoice::headless && window_possible) {
    std::string why;
    if (const WindowModule* window = load_window_module(settings.modules, why)) {
      window->open(program_name("viewer"), settings.title, settings.screenshots,
                   host_recording_files(), base_display_, base_keyboard_, turns_, why);
    } else if (!window_asked) {
      // A display answered but the window's libraries are missing: worth saying, not stopping.
      console_.write_error(program_name("viewer") + ": " + why + "; running headless\n");
    }
    // A null base_display_ means that the module did not load or the window did not open. That is
    // an error only when a window was asked for by name; with auto, control goes on to the
    // headless branch below.
    if (!base_display_ && window_asked) {
      error_ = "VIEWER_DISPLAY=window, but no window can be opened: " + why;
      return false;
    }
  }
  if (!base_display_) {
    base_display_ = std::make_unique<HeadlessDisplay>();
    base_keyboard_ = open_terminal_keyboard();
    if (!base_keyboard_) base_keyboard_ = std::make_unique<NoKeyboard>();
    // VIEWER_PACE has an effect only in this branch; a window is never wrapped in PacedDisplay.
    if (settings.pace) paced_display_ = std::make_unique<PacedDisplay>(*base_display_);
  }
  if (!turns_) turns_ = std::make_unique<GatheredTurns>();  // headless: no hands
  display_ = paced_display_ ? paced_display_.get() : base_display_.get();
  return true;
}

bool HostPlatform::add_frame_dump(const std::string& dir) {
  if (dir.empty()) return true;
  // Checked with the settings when it exists; a missing one is made now.
  struct stat info {};
  // mkdir is tried only when stat fails, and it makes one level: for "a/b" with no "a" it fails
  // and the run is refused.
  if (::stat(dir.c_str(), &info) != 0 && ::mkdir(dir.c_str(), 0777) != 0) {
    error_ = "VIEWER_DUMP: cannot create directory " + quoted(dir) + ": " + std::strerror(errno);
    return false;
  }
  add_recorder(std::make_unique<FrameDumpRecorder>(*display_, dir));
  return true;
}

bool HostPlatform::add_recording(const ViewerSettings& settings, std::uint32_t run_frames) {
  const std::string& path = settings.record;
  if (path.empty()) return true;
  const RecordingFormat format = settings.record_format;
  // Zero stands for a scale that was not given, and the format's own default takes its place.
  const std::uint32_t scale =
      settings.record_scale != 0 ? settings.record_scale : default_recording_scale(format);
  std::unique_ptr<RecordingDisplay> recorder;
  if (format == RecordingFormat::gif) {
    recorder = std::make_unique<GifRecorder>(*display_, path, host_recording_files(), scale);
  } else {
    std::string why;
    const VideoModule* video = load_video_module(settings.modules, why);
    if (video == nullptr) {
      error_ = "VIEWER_RECORD: cannot record " + path + ": " + why;
      return false;
    }
    recorder = video->open(*display_, path, format, scale, host_recording_files());
  }
  // Asked straight after opening, so a file that cannot be written stops start-up instead of
  // showing up during the run. The recorder has no failure handler yet, so error_ carries the
  // reason.
  if (recorder->failed()) {
    error_ = "VIEWER_RECORD: cannot write " + path + ": " + recorder->reason();
    return false;
  }
  add_recorder(std::move(recorder));
  // A video's encoder takes seconds over a run: a terminal is shown that it moves.
  if (format != RecordingFormat::gif) {
    // A looping run has no last frame, so it passes 0 as the total and the line reads "N frames"
    // without "of". This must follow add_recorder, because *display_ has to be the recorder by now
    // for the progress line to lie over it.
    progress_ = std::make_unique<ProgressDisplay>(
        *display_, path, run_mode_.loop ? 0 : run_frames, ::isatty(STDERR_FILENO) == 1,
        [this](std::string_view text) { console_.write_error(text); });
    display_ = progress_.get();
  }
  return true;
}

void HostPlatform::take_keyboard(std::optional<std::uint32_t> esc_after) {
  keyboard_ = std::move(base_keyboard_);
  // The wrapper is given a reference to *base_keyboard_, so the real keyboard is moved back there
  // to stay alive beneath it. Without VIEWER_ESC_AFTER, keyboard_ owns the real one directly and
  // base_keyboard_ ends up empty.
  if (esc_after) {
    base_keyboard_ = std::move(keyboard_);
    keyboard_ = std::make_unique<EscAfterKeyboard>(*esc_after, *base_keyboard_);
  }
}

// Members are destroyed in reverse order of declaration: keyboard_ before the base_keyboard_ it
// may wrap, and progress_ before the recorders and displays below it. Reordering them in the class
// would break that.
HostPlatform::~HostPlatform() = default;

void HostPlatform::add_recorder(std::unique_ptr<RecordingDisplay> recorder) {
  recorder->on_failure([this](const std::string& failure) {
    // progress_ is looked at when a failure happens, not when the handler is set, because it is
    // created only after the recorders. Its line is erased first so that the message starts on a
    // clean one.
    if (progress_) progress_->stop();
    console_.write_error(program_name("viewer") + ": " + failure + "\n");
  });
  // The pointer is taken before the move empties `recorder`. It stays valid while the vector
  // grows, since only the owning pointers move.
  display_ = recorder.get();
  recorders_.push_back(std::move(recorder));
}

bool HostPlatform::recording_failed() const {
  for (const auto& recorder : recorders_) {
    if (recorder->failed()) return true;
  }
  return false;
}

// Call this only when error() is empty: after a refused start-up keyboard_, and perhaps display_,
// is null and would be dereferenced here.
Platform HostPlatform::view() {
  return {console_, files_, memory_, processor_, *display_, *keyboard_};
}

}  // namespace kxl
