// The services one program run uses, gathered for the viewer's start-up and frame steps. Each
// points at a real backend (platform/host/) or at the page's (platform/web/) or a test's.
#pragma once

#include "platform/console.h"
#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace kxl {

struct Platform {
  Console& console;
  FileSystem& files;
  ExtendedMemory& memory;
  const Processor& processor;
  Display& display;
  Keyboard& keyboard;
};

}  // namespace kxl
