// Fuzz target: the viewer's start-up on a byte string split into "test.kvx" and "my1.scx",
// then a few frames, so that wild vertex data reaches the transform, the set-up and the span
// filler.
//
// Input: byte 0 picks the starting angles, bytes 1..4 (little-endian) the length of the
// "test.kvx" part; the rest after it is "my1.scx".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/byte_order.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/fakes/fake_console.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "platform/keyboard.h"
#include "viewer/display/display_output.h"
#include "viewer/geometry/draw_frame.h"
#include "viewer/geometry/transform.h"
#include "viewer/raster/quotient_tables.h"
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
  files.files["test.kvx"].assign(object, object + object_length);
  files.files["my1.scx"].assign(picture, picture + picture_length);
  // A small capacity: large files are refused as the driver would refuse them.
  ExtendedMemory memory({.installed = true, .capacity_kb = 8 * 1024});
  Processor processor;
  HeadlessDisplay display;
  NoKeyboard keyboard;
  Platform platform{console, files, memory, processor, display, keyboard};

  const auto state = std::make_unique<ViewerState>();
  if (start_up(*state, platform)) return 0;
  build_quotient256_table(*state);
  build_quotient64_table(*state);
  set_display_mode(*state, display);
  state->angle_x = static_cast<std::uint16_t>((angle_seed & 0x0F) * 64);
  state->angle_y = static_cast<std::uint16_t>((angle_seed >> 4) * 64);
  for (int frame = 0; frame < 3; ++frame) {
    draw_frame(*state);
    advance_angles(*state);
    wait_vertical_retrace(display);
    present_frame(*state, display);
  }
  release_flat_memory(*state, platform);
  restore_text_mode(display);
  return 0;
}
