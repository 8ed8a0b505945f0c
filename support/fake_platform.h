// A fake platform for running the viewer in-process (tests and benchmarks): files in memory, a
// console that keeps what is printed, a headless display, a scripted keyboard and extended memory
// that logs its requests.
#pragma once

#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/fakes/fake_console.h"
#include "platform/fakes/recording_memory.h"
#include "platform/fakes/scripted_keyboard.h"
#include "platform/memory_file_system.h"
#include "platform/platform.h"

namespace kxl::test_support {

struct FakePlatform {
  explicit FakePlatform(ExtendedMemorySettings settings = {}) : memory(settings) {}
  Platform view() { return view(display); }
  // The same platform showing on `shown` instead (a recorder over `display`, say).
  Platform view(Display& shown) { return {console, files, memory, processor, shown, keyboard}; }

  FakeConsole console;
  MemoryFileSystem files;
  RecordingExtendedMemory memory;
  Processor processor;
  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
};

}  // namespace kxl::test_support
