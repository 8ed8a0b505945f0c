// Chooses the viewer's display, recorders and keyboard from the environment.
#include "platform/host_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "platform/recorders.h"

namespace kxl {

namespace {

// Builds the run's display and keyboard from environment variables and lends them out by reference
// through view(). The constructor picks a base display, wraps it in the requested recorders, then
// settles the keyboard; each step builds on the one before, so their order matters. A refused
// setting puts its reason in error_ and returns at once, leaving the later steps undone.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Nine digits at most keep v from wrapping, since 999999999 fits in 32 bits. Signs, spaces and
// empty text are refused, and value is written only on success.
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

}  // namespace

HostPlatform::HostPlatform() {
  const std::string mode = environment("VIEWER_DISPLAY");
  if (!mode.empty() && mode != "auto" && mode != "window" && mode != "headless") {
    error_ = "VIEWER_DISPLAY must be auto, window or headless, not \"" + mode + "\"";
    return;
  }

  // Unset and "auto" try a window and fall through to headless when none opens; only an explicit
  // "window" turns that into an error.
  if (mode != "headless") {
    std::string why;
    const std::string title = environment("VIEWER_TITLE");
    WindowBackend window = open_window_backend(title.empty() ? "viewer" : title, why);
    if (window.display) {
      base_display_ = std::move(window.display);
      base_keyboard_ = std::move(window.keyboard);
    } else if (mode == "window") {
      error_ = "VIEWER_DISPLAY=window, but no window can be opened: " + why;
      return;
    }
  }
  if (!base_display_) {
    base_display_ = std::make_unique<HeadlessDisplay>();
    base_keyboard_ = open_terminal_keyboard();
    if (!base_keyboard_) base_keyboard_ = std::make_unique<NoKeyboard>();
  }
  display_ = base_display_.get();

  if (const std::string dir = environment("VIEWER_DUMP"); !dir.empty()) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 && ::mkdir(dir.c_str(), 0777) != 0) {
      error_ = "VIEWER_DUMP: cannot create directory \"" + dir + "\": " + std::strerror(errno);
      return;
    }
    // The recorder wraps the current display_, which then moves outward: with both outputs set,
    // frames enter the GIF recorder, then the dump, then the base display.
    recorders_.push_back(std::make_unique<FrameDumpRecorder>(*display_, dir));
    display_ = recorders_.back().get();
  }
  if (const std::string gif = environment("VIEWER_RECORD"); !gif.empty()) {
    auto recorder = std::make_unique<GifRecorder>(*display_, gif);
    if (recorder->failed()) {
      error_ = "VIEWER_RECORD: cannot write " + gif + ": " + recorder->reason();
      return;
    }
    recorders_.push_back(std::move(recorder));
    display_ = recorders_.back().get();
  }

  keyboard_ = std::move(base_keyboard_);
  if (const std::string after = environment("VIEWER_ESC_AFTER"); !after.empty()) {
    std::uint32_t frames = 0;
    if (!parse_count(after, frames)) {
      error_ = "VIEWER_ESC_AFTER must be a whole number of frames, not \"" + after + "\"";
      return;
    }
    // The wrapper keeps only a reference to the real keyboard, so ownership goes back to
    // base_keyboard_ to keep it alive.
    base_keyboard_ = std::move(keyboard_);
    keyboard_ = std::make_unique<EscAfterKeyboard>(frames, *base_keyboard_);
  }
}

HostPlatform::~HostPlatform() = default;

Platform HostPlatform::view() {
  return {console_, files_, memory_, processor_, *display_, *keyboard_};
}

}  // namespace kxl
