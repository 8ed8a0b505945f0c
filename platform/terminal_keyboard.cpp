// FIXME: placeholder until the terminal keyboard lands.
#include "platform/host_platform.h"

namespace kxl {
std::unique_ptr<Keyboard> open_terminal_keyboard() { return nullptr; }
}  // namespace kxl
