// The SDL2 window: display memory stays our own 8-bit array; each present expands it through
// the 256-entry palette into a 32-bit streaming texture, which the renderer scales into the
// window with "nearest" filtering and black bars, so the 256 x 256 pixels stay square.
#include "platform/window/window_display.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "common/shown_text.h"
#include "platform/program_name.h"
#include "platform/recording_output.h"
#include "platform/refresh.h"
#include "platform/window/screenshot.h"
#include "platform/window/sdl_window_display.h"
#include "platform/window/window_manager.h"

namespace kxl {

namespace {

constexpr int kDefaultScale = 2;

// One line of the window's on standard error, under the name the program runs as.
void tell(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program_name("viewer").c_str(), line.c_str());
}

}  // namespace

// The display and its keyboard both pump SDL's queue, so the key and close state they read
// lives in one place.
struct WindowEvents {
  bool open = true;  // false once the window is gone: SDL may no longer be pumped
  bool escape_down = false;
  bool closed = false;
  // The window's own keys, pressed since the display last acted on them.
  int screenshots = 0;
  int fullscreen_toggles = 0;
  // Explore mode's hands since the frame loop last took them, and the fractions of a frame
  // pixel a drag has moved beyond them.
  HandTurns turns;
  std::int32_t carried_x = 0;
  std::int32_t carried_y = 0;

  void pump() {
    if (!open) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          if (window_key(event.key)) break;
          if (event.type == SDL_KEYDOWN) hand_key(event.key);
          // Only the last key event counts: an Esc release or any other key hides an Esc press.
          escape_down =
              event.type == SDL_KEYDOWN && (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE ||
                                            event.key.keysym.sym == SDLK_ESCAPE);
          break;
        case SDL_MOUSEMOTION:
          if ((event.motion.state & SDL_BUTTON_LMASK) != 0) drag(event.motion);
          break;
        case SDL_QUIT:
          closed = true;
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed = true;
          break;
        default:
          break;
      }
    }
  }

  // Arrow keys (auto-repeat included) and Space for explore mode. They stay key events like any
  // other for Esc: pressed after it, they hide it.
  void hand_key(const SDL_KeyboardEvent& key) {
    switch (key.keysym.scancode) {
      case SDL_SCANCODE_LEFT:
        --turns.arrows_x;
        break;
      case SDL_SCANCODE_RIGHT:
        ++turns.arrows_x;
        break;
      case SDL_SCANCODE_UP:
        --turns.arrows_y;
        break;
      case SDL_SCANCODE_DOWN:
        ++turns.arrows_y;
        break;
      case SDL_SCANCODE_SPACE:
        if (key.repeat == 0) ++turns.pauses;
        break;
      default:
        break;
    }
  }

  // A move with the left button held, in frame pixels: the window shows the frame letterboxed,
  // so a window pixel is 256 / side of one.
  void drag(const SDL_MouseMotionEvent& motion) {
    int width = 0;
    int height = 0;
    if (SDL_Window* window = SDL_GetWindowFromID(motion.windowID)) {
      SDL_GetWindowSize(window, &width, &height);
    }
    const int side = letterbox(width, height).side;
    if (side <= 0) return;
    turns.drag_x += dragged_frame_pixels(motion.xrel, side, carried_x);
    turns.drag_y += dragged_frame_pixels(motion.yrel, side, carried_y);
  }

  // F12 or Print (a screenshot), F11 or Alt+Enter (fullscreen): the window's keys, taken here
  // and never seen by the viewer's keyboard sampling, going down or up.
  bool window_key(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    const bool screenshot = code == SDL_SCANCODE_F12 || code == SDL_SCANCODE_PRINTSCREEN;
    const bool fullscreen = code == SDL_SCANCODE_F11 || (enter && (key.keysym.mod & KMOD_ALT) != 0);
    if (!screenshot && !fullscreen) return false;
    if (key.type == SDL_KEYDOWN && key.repeat == 0) {
      if (screenshot) ++screenshots;
      if (fullscreen) ++fullscreen_toggles;
    }
    return true;
  }
};

namespace {

// Quits the video subsystem; when it was the last of SDL in use, SDL_Quit also ends what SDL
// started on the side (its D-Bus connection among others), which SDL_QuitSubSystem leaves.
void quit_video() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace

WindowDisplay::WindowDisplay(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture,
                             std::shared_ptr<WindowEvents> events, RecordingFiles& files,
                             std::string screenshots)
    : window_(window),
      renderer_(renderer),
      texture_(texture),
      events_(std::move(events)),
      files_(files),
      screenshots_(std::move(screenshots)) {
  last_retrace_.anchor = std::chrono::steady_clock::now();
}

WindowDisplay::~WindowDisplay() { close(); }

void WindowDisplay::set_mode(const Palette& palette) {
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    colours_[i] = 0xFF000000u | std::uint32_t{expand_6bit(palette[3 * i])} << 16 |
                  std::uint32_t{expand_6bit(palette[3 * i + 1])} << 8 |
                  std::uint32_t{expand_6bit(palette[3 * i + 2])};
  }
  memory_.fill(0);
  last_retrace_ = {std::chrono::steady_clock::now(), 0};
}

void WindowDisplay::wait_vertical_retrace() {
  events_->pump();
  act_on_window_keys();
  last_retrace_ = next_retrace(last_retrace_, std::chrono::steady_clock::now());
  std::this_thread::sleep_until(retrace_time(last_retrace_));
}

void WindowDisplay::present() {
  if (window_ == nullptr) return;
  void* locked = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &locked, &pitch) == 0) {
    auto* rows = static_cast<std::uint8_t*>(locked);
    for (std::size_t y = 0; y < kScreenSide; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(rows + y * static_cast<std::size_t>(pitch));
      const std::uint8_t* source = memory_.data() + y * kScreenSide;
      for (std::size_t x = 0; x < kScreenSide; ++x) row[x] = colours_[source[x]];
    }
    SDL_UnlockTexture(texture_);
  }
  draw();
  SDL_RenderPresent(renderer_);
}

Letterbox WindowDisplay::draw() {
  // The output size is read at every present, so a resized window is letterboxed at once.
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const Letterbox box = letterbox(width, height);
  const SDL_Rect target{box.x, box.y, box.side, box.side};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  return box;
}

void WindowDisplay::act_on_window_keys() {
  if (window_ == nullptr) return;
  if (events_->fullscreen_toggles % 2 != 0) {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (covering_) {
      uncover_display();
    } else if (!full && !window_manager_takes_fullscreen(window_)) {
      cover_display();
    } else {
      if (!full) SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
      if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        tell(std::string("cannot switch fullscreen ") + (full ? "off" : "on") + ": " +
             SDL_GetError());
      }
    }
  }
  events_->fullscreen_toggles = 0;
  if (events_->screenshots > 0) save_screenshot();
  events_->screenshots = 0;
}

void WindowDisplay::cover_display() {
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &bounds) != 0) {
    tell(std::string("cannot switch fullscreen on: ") + SDL_GetError());
    return;
  }
  SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
  SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
  SDL_RaiseWindow(window_);
  covering_ = true;
}

void WindowDisplay::uncover_display() {
  SDL_SetWindowBordered(window_, SDL_TRUE);
  SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
  SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
  covering_ = false;
}

void WindowDisplay::save_screenshot() {
  // The frame shown now, as display memory holds it between presents.
  std::vector<std::uint32_t> frame(kDisplayMemorySize);
  for (std::size_t i = 0; i < kDisplayMemorySize; ++i) frame[i] = colours_[memory_[i]] & 0xFFFFFFu;
  // And as the window shows it: drawn again and read back before it is shown.
  const Letterbox box = draw();
  const SDL_Rect target{box.x, box.y, box.side, box.side};
  std::vector<std::uint32_t> shown(static_cast<std::size_t>(target.w) *
                                   static_cast<std::size_t>(target.h));
  const bool read =
      target.w > 0 && SDL_RenderReadPixels(renderer_, &target, SDL_PIXELFORMAT_ARGB8888,
                                           shown.data(), target.w * 4) == 0;
  SDL_RenderPresent(renderer_);
  for (auto& pixel : shown) pixel &= 0xFFFFFFu;

  const std::string stem = next_screenshot_stem(screenshots_);
  // The folder they go to, said with them in full: a program started from a menu or a script
  // has a working directory its user may not know.
  std::error_code no_folder;
  const std::string folder = screenshots_.empty()
                                 ? std::filesystem::current_path(no_folder).string()
                                 : std::filesystem::canonical(screenshots_, no_folder).string();
  const std::string in = no_folder ? std::string() : " in " + kxl::quoted(folder);
  const std::string place = screenshots_.empty() ? std::string() : screenshots_ + "/";
  const auto save = [this, &in, &place](const std::string& name,
                                        const std::vector<std::uint8_t>& png) {
    int error = 0;
    std::unique_ptr<RecordingOutput> output = files_.create(place + name, error);
    if (output && !png.empty()) error = output->write(png);
    if (output && error == 0) error = output->commit();
    if (png.empty()) error = ENOMEM;
    if (error != 0) tell("cannot save " + name + in + ": " + std::strerror(error));
    return error == 0;
  };
  const int side = static_cast<int>(kScreenSide);
  const std::string frame_saved = "saved the frame as " + stem + ".png (" + std::to_string(side) +
                                  " x " + std::to_string(side) + ")";
  if (!save(stem + ".png", encode_rgb_png(frame, side, side, kScreenSide))) return;
  if (!read) {
    tell(frame_saved + in + "; the window cannot be read back: " + SDL_GetError());
    return;
  }
  if (!save(stem + "-window.png",
            encode_rgb_png(shown, target.w, target.h, static_cast<std::size_t>(target.w)))) {
    return;
  }
  tell(frame_saved + " and " + stem + "-window.png (" + std::to_string(target.w) + " x " +
       std::to_string(target.h) + ")" + in);
}

void WindowDisplay::close() {
  if (window_ == nullptr) return;
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  events_->open = false;
  quit_video();
}

namespace {

class WindowKeyboard final : public Keyboard {
 public:
  explicit WindowKeyboard(std::shared_ptr<WindowEvents> events) : events_(std::move(events)) {}
  // A closed window stays closed: it reads as Esc held down from then on.
  bool poll_escape() override {
    events_->pump();
    return events_->closed || events_->escape_down;
  }

 private:
  std::shared_ptr<WindowEvents> events_;
};

class WindowTurns final : public TurnSource {
 public:
  explicit WindowTurns(std::shared_ptr<WindowEvents> events) : events_(std::move(events)) {}
  HandTurns take_turns() override {
    events_->pump();
    const HandTurns taken = events_->turns;
    events_->turns = {};
    return taken;
  }

 private:
  std::shared_ptr<WindowEvents> events_;
};

bool has_display_server() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// SDL drivers that open windows nobody can see.
bool shows_nothing(const char* driver) {
  if (driver == nullptr) return true;
  for (const char* hidden : {"offscreen", "dummy", "evdev"}) {
    if (SDL_strcasecmp(driver, hidden) == 0) return true;
  }
  return false;
}

// SDL tries every driver it has; one whose server is not named in the environment only adds
// its complaint to the output (Wayland's "XDG_RUNTIME_DIR is invalid"). A driver the user names
// in SDL_VIDEODRIVER is left to SDL.
void choose_video_driver() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && *chosen != '\0') return;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 != nullptr && *x11 != '\0';
  const bool has_wayland = wayland != nullptr && *wayland != '\0';
  if (has_x11 != has_wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, has_x11 ? "x11" : "wayland");
}

}  // namespace

std::int32_t dragged_frame_pixels(std::int32_t moved, std::int32_t side, std::int32_t& carried) {
  // Counted in 1/side of a frame pixel, so nothing is lost to rounding however slow the drag.
  const std::int32_t total = carried + moved * static_cast<std::int32_t>(kScreenSide);
  const std::int32_t whole = total / side;  // toward zero: the rest keeps its sign
  carried = total - whole * side;
  return whole;
}

Letterbox letterbox(int width, int height) {
  const int side = std::max(0, std::min(width, height));
  return {(width - side) / 2, (height - side) / 2, side};
}

WindowBackend open_window_backend(const std::string& title, std::string& why, RecordingFiles& files,
                                  const std::string& screenshots) {
  choose_video_driver();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = SDL_GetError();
    if (const char* x11 = std::getenv("DISPLAY"); x11 != nullptr && *x11 != '\0') {
      why += std::string(" (no X server answered at DISPLAY=") + x11 + ")";
    }
    return {};
  }
  // SDL falls back on these by itself when no display answers, also when DISPLAY names a
  // server that is not there; a window nobody sees must not stop auto from running headless.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (shows_nothing(driver)) {
    why = std::string("SDL has only its \"") + (driver == nullptr ? "" : driver) +
          "\" video driver, which shows nothing" +
          (has_display_server() ? " (no display answered at DISPLAY or WAYLAND_DISPLAY)"
                                : " (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    quit_video();
    return {};
  }

  const int side = static_cast<int>(kScreenSide) * kDefaultScale;
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, side, side,
                       SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  // No vsync: the monitor's rate is not the mode's 50.35 Hz, so the retrace wait paces instead.
  SDL_Renderer* renderer = window == nullptr ? nullptr : SDL_CreateRenderer(window, -1, 0);
  SDL_Texture* texture =
      renderer == nullptr
          ? nullptr
          : SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              static_cast<int>(kScreenSide), static_cast<int>(kScreenSide));
  if (texture == nullptr || SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest) != 0) {
    why = SDL_GetError();
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    quit_video();
    return {};
  }
  // Black until the first frame, rather than whatever the window held.
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);

  auto events = std::make_shared<WindowEvents>();
  WindowBackend backend;
  backend.display =
      std::make_unique<WindowDisplay>(window, renderer, texture, events, files, screenshots);
  backend.keyboard = std::make_unique<WindowKeyboard>(events);
  backend.turns = std::make_unique<WindowTurns>(events);
  return backend;
}

}  // namespace kxl
