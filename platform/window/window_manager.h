// Whether someone gives a window fullscreen when it asks for it. SDL asks the window manager
// (_NET_WM_STATE_FULLSCREEN); on an X server without one that honours the request, nobody moves
// or resizes the window, though SDL believes it now covers the screen.
#pragma once

struct SDL_Window;

namespace kxl {

// True unless `window` is on an X server with no EWMH window manager running (none that sets
// _NET_SUPPORTING_WM_CHECK on the root window). Any other video driver: true.
bool window_manager_takes_fullscreen(SDL_Window* window);

}  // namespace kxl
