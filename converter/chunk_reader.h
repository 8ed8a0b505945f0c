// Reading the 3DS file: the scale argument, the flat chunk walk and the two list readers. The
// tools read through read_three_ds (converter/converter.h).
//
// The walk handles one chunk header per pass: the main, editor, object-block and triangle-mesh
// chunks are entered (their next sub-chunk header is read next), the vertex and face lists are
// consumed entry by entry, lights and cameras drop the object their block started, and every
// other chunk is passed over by its length. The walk is flat: it does not track where enclosing
// chunks end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/three_ds_chunks.h"
#include "common/viewer_contract.h"
#include "converter/converter.h"
#include "converter/converter_state.h"
#include "converter/runtime_error.h"

namespace kxl::converter {

struct ChunkHeader {
  std::uint16_t id = 0;
  std::uint32_t length = 0;  // the whole chunk, these 6 bytes included
};
// The chunk ids, shared with the .3ds writer, by their plain names in the reader's code.
using namespace three_ds;

// The number as parse_scale (converter/converter.h) reads it (sign, digits, point, exponent,
// without the leading spaces), or empty when the text is not written as a number at all: a value
// that is written as one but lies outside the range of a double gives a text here and no scale
// above.
std::optional<std::string> scale_number_text(std::string_view text);

// One vertex through the scale, by the rule of common/viewer_contract.h. Gives 0, or the
// run-time error number (200 division by zero, 207 invalid operation or a scaled value outside
// the signed 32-bit range) with the failing axis (0 = x); `vertex` is set only on success.
struct ScaleOutcome {
  int error = 0;
  int axis = 0;
  bool wrapped = false;  // a stored coordinate lay outside the 16-bit range
};
// Inline, because it runs for every vertex: its outcome then stays in registers.
inline ScaleOutcome scale_vertex(const std::array<float, 3>& coordinates, double scale,
                                 MeshVertex& vertex) {
  const ScaledVertex scaled = scale_vertex_coordinates(coordinates, scale);
  if (scaled.fault != ScaleFault::none) {
    return {scaled.fault == ScaleFault::division_by_zero ? kErrorDivisionByZero
                                                         : kErrorInvalidCoordinate,
            scaled.axis};
  }
  vertex.x = scaled.stored[0];
  vertex.y = scaled.stored[1];
  vertex.z = scaled.stored[2];
  return {0, 0, scaled.wrapped};
}

// Reads at the read position; a read past the end of the file stops with error 100.
ChunkHeader read_chunk_header(ConverterState& state);
std::string read_object_name(ConverterState& state);
void read_vertex_list(ConverterState& state, MeshObject& object);
void read_face_list(ConverterState& state, MeshObject& object);

// Walks the chunks behind the main chunk's header until the read position reaches the end,
// recording in walked_blocks every object block taken and every light or camera.
void walk_chunks(ConverterState& state);

}  // namespace kxl::converter
