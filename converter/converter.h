// The converter as the other tools use it: its whole run, its reading of a 3DS file at any
// scale with nothing printed (the objects, the lights and cameras it drops, where it would stop),
// the scale argument as it parses it, and the centring it gives each object. It is the
// converter's own code, so a tool that reads through it sees exactly what a conversion would.
// A failure is a ToolError (common/tool_error.h) carrying the converter's message.
//
// The converter's own steps (converter/chunk_reader.h, mesh_preparation.h, run_converter.h)
// build on these declarations; only its tests and benchmarks reach past them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/mesh_file.h"
#include "common/tool_error.h"
#include "platform/console.h"
#include "platform/files.h"

namespace kxl::converter {

// ---- The whole run.

// What `converter --help` prints, naming the program as it runs and meshinfo as it runs there.
std::string converter_usage();

// `args` are the command-line arguments after the program name; a missing one reads as empty.
// Returns the exit code: 0, or the number of the run-time error that stopped the run, which is
// then reported on the console's standard error.
int run_converter(std::span<const std::string_view> args, FileSystem& files, Console& console);

// ---- The scale argument.

// A decimal real: leading spaces, optional sign, digits, optional "." and fraction digits,
// optional exponent (E or e, optional sign, digits), nothing after. Empty when it does not
// parse, also when the value lies outside the range of a double.
std::optional<double> parse_scale(std::string_view text);

// ---- The 3DS file as the converter reads it.

// A MeshObject holds one triangle mesh of the 3DS file: its vertices scaled to 8.8 fixed point
// and its faces as vertex indices, later centred and given normals, and written unchanged to
// the mesh file.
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

// One reading of a 3DS file: the main chunk's header, then the converter's chunk walk at one
// scale, nothing printed.
struct ThreeDsReading {
  std::uint16_t first_chunk_id = 0;
  bool walked = false;  // the first chunk is the main chunk, so the walk ran
  // The objects in use, in the converter's order: the first is the one the packer keeps. After
  // a stop the last is the one the walk stopped in, read as far as it came.
  std::vector<MeshObject> objects;
  std::vector<WalkedBlock> blocks;
  std::optional<ToolError> stop;  // where converting at this scale stops
};
// Reads an open 3DS file into `bytes` as the converter takes it: its first chunk header, and the
// rest only when that is the main chunk's, so a file of another kind (a picture, a disk image
// of zeros) costs six bytes, not its whole size. A plain file larger than kLargestInputBytes is
// EFBIG before anything is read. Returns 0 or the system's error number.
[[nodiscard]] int read_three_ds_file(FileSystem& files, FileHandle handle,
                                     std::vector<std::uint8_t>& bytes);

// `path` names the file in messages; `scale_note`, when not empty, ends the message of a
// coordinate the scale cannot take, as the converter's note on an unparsed scale does.
ThreeDsReading read_three_ds(std::string_view path, std::span<const std::uint8_t> bytes,
                             double scale, std::string_view scale_note = {});

// Stops with error 153 when a face of one of `objects` (the first being object 1 of the file
// `path`) names a vertex its object does not have.
void check_face_indices(std::span<const MeshObject> objects, std::string_view path);

// ---- The mesh preparation the tools share.

// Moves the vertices so that the middle of their bounding box is the origin: per axis the
// centre is the 16-bit sum of minimum and maximum halved toward zero, subtracted with wrapping.
void centre_mesh(std::span<MeshVertex> vertices);
// True when, on some axis, that sum of minimum and maximum lies outside the 16-bit range, so
// the centre wraps and centring moves the object somewhere else. For reports; centre_mesh
// wraps as its rule says.
bool centre_wraps(std::span<const MeshVertex> vertices);

// Calls `visit` with every vertex index the face names, each once: a face counts once for a
// vertex it names twice, in that vertex's normal sum and in the number it is divided by.
template <typename Visit>
constexpr void for_each_distinct_vertex(const MeshFace& face, Visit&& visit) {
  visit(face.a);
  if (face.b != face.a) visit(face.b);
  if (face.c != face.a && face.c != face.b) visit(face.c);
}

}  // namespace kxl::converter
