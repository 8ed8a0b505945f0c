// The window: the viewer's display and keyboard in an SDL2 window, the only library here that
// links SDL2 (and libpng, for its screenshots). The host reaches it through open_window_backend
// alone, in the module korvander-window.so (window_module.cpp), loaded only when a window is to
// open. The square-pixel letterbox is kept apart from SDL so tests can reach it without a
// window.
#pragma once

#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/recording_output.h"
#include "platform/turning.h"

namespace kxl {

// A window display, its keyboard and its hands for explore mode (a drag with the left button,
// the arrow keys, Space) (SDL2). Null when no video display can be opened; `why` then says what
// SDL reported. Screenshots are written through `files` into the folder `screenshots` (empty:
// the working directory).
struct WindowBackend {
  std::unique_ptr<Display> display;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<TurnSource> turns;
};
WindowBackend open_window_backend(const std::string& title, std::string& why,
                                  RecordingFiles& files = host_recording_files(),
                                  const std::string& screenshots = {});

// Where the 256 x 256 frame goes in an output of `width` x `height` pixels: the largest square
// that fits, centred, so pixels stay square; the rest is black.
struct Letterbox {
  int x = 0;
  int y = 0;
  int side = 0;
};
Letterbox letterbox(int width, int height);

// A drag of `moved` window pixels, with the `carried` remainder of earlier ones, over a frame
// shown `side` pixels wide: the whole frame pixels it makes, the rest left in `carried`.
std::int32_t dragged_frame_pixels(std::int32_t moved, std::int32_t side, std::int32_t& carried);

}  // namespace kxl
