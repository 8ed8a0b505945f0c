// Chooses the viewer's display, recorders and keyboard from the environment.
#include "platform/host/host_platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/modules/module_loader.h"
#include "platform/recorders/recorders.h"
#include "platform/recorders/recording_formats.h"
#include "platform/refresh.h"

namespace kxl {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool parse_count(const std::string& text, std::uint32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  std::uint32_t v = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(ch - '0');
  }
  value = v;
  return true;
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

// "X,Y,Z", each a whole number from 0 to 1023.
bool parse_angles(const std::string& text, Angles& angles) {
  std::uint16_t* const fields[] = {&angles.x, &angles.y, &angles.z};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? text.find(',', at) : text.size();
    if (end == std::string::npos) return false;
    std::uint32_t value = 0;
    if (!parse_count(text.substr(at, end - at), value) || value > 1023) return false;
    *fields[i] = static_cast<std::uint16_t>(value);
    at = end + 1;
  }
  return true;
}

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
    last_retrace_ = {std::chrono::steady_clock::now(), 0};
  }
  void wait_vertical_retrace() override {
    inner_.wait_vertical_retrace();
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

}  // namespace

const char kViewerUsage[] =
    "usage: viewer [--help]\n"
    "Shows \"test.kvx\" (made by packer) turning over the picture \"my1.scx\", both in the "
    "current\n"
    "directory, for 1000 frames; Esc stops it. Other arguments are ignored.\n"
    "\n"
    "Settings, from the environment:\n"
    "  VIEWER_DISPLAY=auto|window|headless  auto (default) opens a window when a display answers,\n"
    "                                       else runs headless\n"
    "  VIEWER_RECORD=FILE                   records every presented frame, by FILE's extension:\n"
    "                                       .gif (animated GIF), .mp4 (H.264), .webm (VP9) or\n"
    "                                       .mkv (FFV1, lossless), at 50.35 frames a second\n"
    "  VIEWER_RECORD_SCALE=N                each pixel recorded as N x N (1 to 8; default 2 for\n"
    "                                       .mp4 and .webm, 1 for .gif and .mkv)\n"
    "  VIEWER_DUMP=DIR                      writes every presented frame's rows 0 to 254 as\n"
    "                                       DIR/frame_0001.raw, ... (65,280 bytes each); DIR\n"
    "                                       must hold no frame files of an earlier run\n"
    "  VIEWER_ESC_AFTER=N                   Esc goes down after N presented frames (0: at once)\n"
    "  VIEWER_PACE=0|1                      1 paces a headless run at the mode's 50.35 Hz, as the\n"
    "                                       window always is (default 0: as fast as it goes)\n"
    "  VIEWER_EXPLORE=0|1                   1: explore mode, the model turned by hand in the\n"
    "                                       window (drag it, or the arrow keys); Space pauses\n"
    "                                       and resumes its turning (default 0: the run above)\n"
    "  VIEWER_LOOP=0|1                      1 goes on turning past frame 1000, in either mode\n"
    "  VIEWER_ANGLES=X,Y,Z                  the angles explore mode starts at, in 1/1024 turn\n"
    "                                       (0 to 1023 each; default 0,0,0)\n"
    "  VIEWER_TITLE=TEXT                    the window's title\n"
    "  VIEWER_MODULES=DIR                   where the window and video modules are (default: the\n"
    "                                       program's folder, then ../lib/korvander-xl from it)\n"
    "\n"
    "Messages: \"02: File error\" (test.kvx missing, unreadable or damaged; my1.scx missing or\n"
    "unreadable), \"00: XMS-memory failure\" (object image over 64 MB), \"03: Terminated by\n"
    "user\", \"04: Auto termination\". Exit code 0; 2 when a setting is refused or a recording\n"
    "failed (said on standard error).\n";

HostPlatform::HostPlatform(std::uint32_t run_frames) {
  const std::string mode = environment("VIEWER_DISPLAY");
  if (!mode.empty() && mode != "auto" && mode != "window" && mode != "headless") {
    error_ = "VIEWER_DISPLAY must be auto, window or headless, not \"" + mode + "\"";
    return;
  }

  std::uint32_t pace = 0;
  if (const std::string text = environment("VIEWER_PACE");
      !text.empty() && (!parse_count(text, pace) || pace > 1)) {
    error_ = "VIEWER_PACE must be 0 or 1, not \"" + text + "\"";
    return;
  }

  for (const auto& [name, flag] : {std::pair{"VIEWER_EXPLORE", &run_mode_.explore},
                                   std::pair{"VIEWER_LOOP", &run_mode_.loop}}) {
    std::uint32_t value = 0;
    if (const std::string text = environment(name);
        !text.empty() && (!parse_count(text, value) || value > 1)) {
      error_ = std::string(name) + " must be 0 or 1, not \"" + text + "\"";
      return;
    }
    *flag = value == 1;
  }
  if (const std::string text = environment("VIEWER_ANGLES"); !text.empty()) {
    if (!parse_angles(text, run_mode_.start)) {
      error_ =
          "VIEWER_ANGLES must be three whole numbers from 0 to 1023 as X,Y,Z, not \"" + text + "\"";
      return;
    }
    // The specified run starts at 0,0,0: other angles would be another run.
    if (!run_mode_.explore) {
      error_ = "VIEWER_ANGLES is explore mode's: set VIEWER_EXPLORE=1 with it";
      return;
    }
  }

  // Checked with or without VIEWER_RECORD, so a mistyped scale is never silently dropped.
  std::uint32_t record_scale = 0;  // 0: the format's default
  if (const std::string text = environment("VIEWER_RECORD_SCALE");
      !text.empty() && (!parse_count(text, record_scale) || record_scale < kMinRecordingScale ||
                        record_scale > kMaxRecordingScale)) {
    error_ = "VIEWER_RECORD_SCALE must be a whole number from " +
             std::to_string(kMinRecordingScale) + " to " + std::to_string(kMaxRecordingScale) +
             ", not \"" + text + "\"";
    return;
  }

  // Without a display server SDL has nothing to open, and trying prints its own complaints
  // ("XDG_RUNTIME_DIR is invalid"); only a driver named in SDL_VIDEODRIVER is still tried.
  const bool window_possible = mode == "window" || is_set("DISPLAY") || is_set("WAYLAND_DISPLAY") ||
                               is_set("SDL_VIDEODRIVER");
  if (mode != "headless" && window_possible) {
    std::string why;
    const std::string title = environment("VIEWER_TITLE");
    if (const WindowModule* window = load_window_module(why)) {
      window->open(title.empty() ? "viewer" : title, host_recording_files(), base_display_,
                   base_keyboard_, turns_, why);
    } else if (mode != "window") {
      // A display answered but the window's libraries are missing: worth saying, not stopping.
      console_.write_error("viewer: " + why + "; running headless\n");
    }
    if (!base_display_ && mode == "window") {
      error_ = "VIEWER_DISPLAY=window, but no window can be opened: " + why;
      return;
    }
  }
  if (!base_display_) {
    base_display_ = std::make_unique<HeadlessDisplay>();
    base_keyboard_ = open_terminal_keyboard();
    if (!base_keyboard_) base_keyboard_ = std::make_unique<NoKeyboard>();
    if (pace == 1) paced_display_ = std::make_unique<PacedDisplay>(*base_display_);
  }
  if (!turns_) turns_ = std::make_unique<GatheredTurns>();  // headless: no hands
  display_ = paced_display_ ? paced_display_.get() : base_display_.get();

  if (const std::string dir = environment("VIEWER_DUMP"); !dir.empty()) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        error_ = "VIEWER_DUMP: \"" + dir + "\" is not a directory";
        return;
      }
    } else if (::mkdir(dir.c_str(), 0777) != 0) {
      error_ = "VIEWER_DUMP: cannot create directory \"" + dir + "\": " + std::strerror(errno);
      return;
    }
    // Never mixed with this run's frames, nor removed: the user says which to keep.
    if (const std::string older = older_frame_in(dir); !older.empty()) {
      error_ = "VIEWER_DUMP: \"" + dir + "\" already holds frames of another run (" + older +
               "); name an empty directory or remove them";
      return;
    }
    add_recorder(std::make_unique<FrameDumpRecorder>(*display_, dir));
  }
  if (const std::string path = environment("VIEWER_RECORD"); !path.empty()) {
    const std::optional<RecordingFormat> format = recording_format_of(path);
    if (!format) {
      error_ = "VIEWER_RECORD: \"" + path + "\" must end in " + std::string(kRecordingExtensions);
      return;
    }
    const std::uint32_t scale = record_scale != 0 ? record_scale : default_recording_scale(*format);
    std::unique_ptr<RecordingDisplay> recorder;
    if (*format == RecordingFormat::gif) {
      recorder = std::make_unique<GifRecorder>(*display_, path, host_recording_files(), scale);
    } else {
      std::string why;
      const VideoModule* video = load_video_module(why);
      if (video == nullptr) {
        error_ = "VIEWER_RECORD: cannot record " + path + ": " + why;
        return;
      }
      recorder = video->open(*display_, path, *format, scale, host_recording_files());
    }
    if (recorder->failed()) {
      error_ = "VIEWER_RECORD: cannot write " + path + ": " + recorder->reason();
      return;
    }
    add_recorder(std::move(recorder));
    // A video's encoder takes seconds over a run: a terminal is shown that it moves.
    if (*format != RecordingFormat::gif) {
      progress_ = std::make_unique<ProgressDisplay>(
          *display_, path, run_mode_.loop ? 0 : run_frames, ::isatty(STDERR_FILENO) == 1,
          [this](std::string_view text) { console_.write_error(text); });
      display_ = progress_.get();
    }
  }

  keyboard_ = std::move(base_keyboard_);
  if (const std::string after = environment("VIEWER_ESC_AFTER"); !after.empty()) {
    std::uint32_t frames = 0;
    if (!parse_count(after, frames)) {
      error_ = "VIEWER_ESC_AFTER must be a whole number of frames, not \"" + after + "\"";
      return;
    }
    base_keyboard_ = std::move(keyboard_);
    keyboard_ = std::make_unique<EscAfterKeyboard>(frames, *base_keyboard_);
  }
}

HostPlatform::~HostPlatform() = default;

void HostPlatform::add_recorder(std::unique_ptr<RecordingDisplay> recorder) {
  recorder->on_failure([this](const std::string& failure) {
    if (progress_) progress_->stop();
    console_.write_error("viewer: " + failure + "\n");
  });
  display_ = recorder.get();
  recorders_.push_back(std::move(recorder));
}

bool HostPlatform::recording_failed() const {
  for (const auto& recorder : recorders_) {
    if (recorder->failed()) return true;
  }
  return false;
}

Platform HostPlatform::view() {
  return {console_, files_, memory_, processor_, *display_, *keyboard_};
}

}  // namespace kxl
