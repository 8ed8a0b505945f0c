// Asks the X server whether an EWMH window manager runs. Apart from the window's own source, as
// Xlib's macros (None, Bool, Status) would clash with names there.
#include "platform/window/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kxl {

bool window_manager_takes_fullscreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return true;  // Wayland's compositor, or another system's, always answers
  }
  ::Display* x = info.info.x11.display;
  // Only an EWMH window manager handles the request SDL sends; it names itself here.
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool named = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return named;
}

}  // namespace kxl
