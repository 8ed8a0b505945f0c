// Fuzz target: the viewer's start step on a byte string split into "test.kvx" and "my1.scx",
// then frame steps until Esc after the third frame, so that wild vertex data reaches the
// transform, the set-up and the span filler, and the stop releases what start-up took.
//
// Input: byte 0 picks the starting angles, bytes 1..4 (little-endian) the length of the
// "test.kvx" part; the rest after it is "my1.scx".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/byte_order.h"
#include "common/object_image.h"
#include "common/picture_file.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/fakes/fake_console.h"
#include "platform/fakes/scripted_keyboard.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory_file_system.h"
#include "platform/platform.h"
#include "viewer/start/viewer_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kxl;
  if (size < 5) return 0;
  const std::uint8_t angle_seed = data[0];
  const std::size_t object_length = std::min<std::size_t>(read_u32_le(data + 1), size - 5);
  const std::uint8_t* object = data + 5;
  const std::uint8_t* picture = object + object_length;
  const std::size_t picture_length = size - 5 - object_length;

  FakeConsole console;
  MemoryFileSystem files;
  files.files[kObjectImageFileName].assign(object, object + object_length);
  files.files[kPictureFileName].assign(picture, picture + picture_length);
  // A small capacity: large files are refused as the driver would refuse them.
  ExtendedMemory memory({.installed = true, .capacity_kb = 8 * 1024});
  Processor processor;
  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
  keyboard.escape_from_poll = 3;
  Platform platform{console, files, memory, processor, display, keyboard};

  const auto state = std::make_unique<ViewerState>();
  if (viewer_start_step(*state, platform)) return 0;
  state->angle_x = static_cast<std::uint16_t>((angle_seed & 0x0F) * 64);
  state->angle_y = static_cast<std::uint16_t>((angle_seed >> 4) * 64);
  // Esc at the third poll: that frame step releases the block and restores text mode.
  for (Stop stop; !stop;) stop = viewer_frame_step(*state, platform);
  return 0;
}
