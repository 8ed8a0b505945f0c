// The converter's in-memory model and its one state record.
//
// A MeshObject holds one triangle mesh of the 3DS file: its vertices scaled to 8.8 fixed point
// and its faces as vertex indices, later centred and given normals, and written unchanged to
// the mesh file. object_table has slots 1 to 1000 (slot 0 unused); the current object, the one
// lists are read into, is in slot object_count.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/mesh_file.h"
#include "converter/text_screen.h"
#include "platform/console.h"
#include "platform/files.h"

namespace kxl::converter {

struct MeshObject {
  // Filled when the object's face list and vertex list are read; an object without a list
  // keeps no records.
  std::vector<MeshFace> faces;
  std::vector<MeshVertex> vertices;
  // The lists count in 16 bits, so their sizes always fit.
  std::uint16_t face_count() const { return static_cast<std::uint16_t>(faces.size()); }
  std::uint16_t vertex_count() const { return static_cast<std::uint16_t>(vertices.size()); }
  std::string name;  // for reports only; the mesh file carries no names
  // The vertex list's own float coordinates per axis, before the scale; for inspection tools.
  std::array<float, 3> raw_min{}, raw_max{};
  // Some scaled coordinate lay outside the 16-bit range and wrapped when stored; for reports.
  bool coordinates_wrapped = false;
};

// A block the walk acted on, in file order: every object block it took, and every light or
// camera with the object block that it dropped. For inspection tools; the mesh file carries
// none of it.
enum class BlockKind { object, light, camera };
struct WalkedBlock {
  BlockKind kind = BlockKind::object;
  std::string name;  // the object block's own name, or the name of the block dropped
};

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
