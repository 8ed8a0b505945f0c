/*
 * Finds a display's SDL window through a run-time type check, giving null otherwise.
 */
#include "platform/fakes/window_probe.h"

#include "platform/window/sdl_window_display.h"

namespace kxl {

SDL_Window* window_of(Display& display) {
  const auto* window = dynamic_cast<WindowDisplay*>(&display);
  return window == nullptr ? nullptr : window->window();
}

}  // namespace kxl
