// The converter's one state record. Its model (MeshObject, WalkedBlock) is in
// converter/converter.h, where the tools read it.
//
// object_table has slots 1 to 1000 (slot 0 unused); the current object, the one lists are read
// into, is in slot object_count.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/mesh_file.h"
#include "converter/converter.h"
#include "converter/text_screen.h"
#include "platform/console.h"
#include "platform/files.h"

namespace kxl::converter {

inline constexpr std::uint16_t kObjectTableSlots = 1000;
inline constexpr std::size_t kObjectNameLimit = 255;

struct ConverterState {
  ConverterState(FileSystem& file_system, Console& console, MillisecondClock clock)
      : files(file_system), progress(console, std::move(clock)) {}

  FileSystem& files;
  ProgressConsole progress;

  double scale = 0.0;
  // Why the scale is 0 when the third argument did not parse; empty when it did.
  std::string scale_note;
  // Said on standard error after a run that ends normally; empty for none.
  std::string scale_warning;
  std::vector<MeshObject> object_table = std::vector<MeshObject>(kObjectTableSlots + 1);
  std::uint16_t object_count = 0;
  bool skip_rest = true;
  std::string object_name;
  std::vector<WalkedBlock> walked_blocks;

  // The 3DS file, read whole when it is opened; `position` is the read position in it. The
  // walk's skips may carry the position past the end, which ends the walk.
  std::string input_path;
  std::vector<std::uint8_t> input;
  std::uint64_t position = 0;
};

}  // namespace kxl::converter
