// FIXME: placeholder until the SDL2 window lands; never opens a window.
#include "platform/host_platform.h"

namespace kxl {
WindowBackend open_window_backend(const std::string&, std::string& why) {
  why = "no window backend";
  return {};
}
}  // namespace kxl
