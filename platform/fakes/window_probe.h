// Reaches the SDL window behind a window display, for tests that place, resize or screenshot it.
#pragma once

#include "platform/display.h"

struct SDL_Window;

namespace kxl {

// The SDL window behind a display from open_window_backend, null for any other display or once
// the window is closed.
SDL_Window* window_of(Display& display);

}  // namespace kxl
