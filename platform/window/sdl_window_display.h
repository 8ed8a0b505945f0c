// The SDL2 window display that open_window_backend hands out. Declared here, rather than inside
// its source file, so a test probe can tell it apart from other displays and reach its window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/recording_output.h"
#include "platform/refresh.h"
#include "platform/window/window_display.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kxl {

// Key and close state shared by the display and its keyboard.
struct WindowEvents;

class WindowDisplay final : public Display {
 public:
  WindowDisplay(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture,
                std::shared_ptr<WindowEvents> events, RecordingFiles& files,
                std::string screenshots);
  ~WindowDisplay() override;

  void set_mode(const Palette& palette) override;
  void wait_vertical_retrace() override;
  DisplayMemory& memory() override { return memory_; }
  void present() override;
  void restore_text_mode() override { close(); }

  // Null once the window is closed.
  SDL_Window* window() const { return window_; }

 private:
  void close();
  // Clears the window and draws the frame's texture letterboxed; gives where it went.
  Letterbox draw();
  // Fullscreen toggles and screenshots asked for since the last retrace.
  void act_on_window_keys();
  // Writes viewer-N.png (256 x 256) and viewer-N-window.png (as shown) and says so on stderr.
  void save_screenshot();

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  std::shared_ptr<WindowEvents> events_;
  RecordingFiles& files_;                     // how screenshots are written
  std::string screenshots_;                   // and where: empty, the working directory
  std::array<std::uint32_t, 256> colours_{};  // ARGB8888 of each palette index
  DisplayMemory memory_{};
  RetraceTick last_retrace_;
  // Fullscreen without a window manager to give it: the window itself moved over the display
  // and made as large, borderless.
  void cover_display();
  void uncover_display();

  // The window's place and size before it went fullscreen, to return to.
  int windowed_x_ = 0;
  int windowed_y_ = 0;
  int windowed_width_ = 0;
  int windowed_height_ = 0;
  bool covering_ = false;  // fullscreen made by cover_display
};

}  // namespace kxl
