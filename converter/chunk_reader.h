// Reading the 3DS file: the scale argument, the flat chunk walk and the two list readers.
//
// The walk handles one chunk header per pass: the main, editor, object-block and triangle-mesh
// chunks are entered (their next sub-chunk header is read next), the vertex and face lists are
// consumed entry by entry, lights and cameras drop the object their block started, and every
// other chunk is passed over by its length. The walk is flat: it does not track where enclosing
// chunks end.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/fixed_point.h"
#include "common/three_ds_chunks.h"
#include "converter/converter_state.h"
#include "converter/runtime_error.h"

namespace kxl::converter {

struct ChunkHeader {
  std::uint16_t id = 0;
  std::uint32_t length = 0;  // the whole chunk, these 6 bytes included
};
// The chunk ids, shared with the .3ds writer, by their plain names in the reader's code.
using namespace three_ds;

// A decimal real: leading spaces, optional sign, digits, optional "." and fraction digits,
// optional exponent (E or e, optional sign, digits), nothing after. Empty when it does not
// parse, also when the value lies outside the range of a double.
std::optional<double> parse_scale(std::string_view text);
// The number as parse_scale reads it (sign, digits, point, exponent, without the leading
// spaces), or empty when the text is not written as a number at all: a value that is written as
// one but lies outside the range of a double gives a text here and no scale above.
std::optional<std::string> scale_number_text(std::string_view text);

// One vertex through the scale: each coordinate divided by `scale` (double), the quotients kept
// in single precision, times 256, nearest integer (ties to even), low 16 bits. Gives 0, or the
// run-time error number (200 division by zero, 207 invalid operation or a scaled value outside
// the signed 32-bit range) with the failing axis (0 = x).
struct ScaleOutcome {
  int error = 0;
  int axis = 0;
  bool wrapped = false;  // a stored coordinate lay outside the 16-bit range
};
// Inline, because it runs for every vertex: its outcome then stays in registers.
inline ScaleOutcome scale_vertex(const std::array<float, 3>& coordinates, double scale,
                                 MeshVertex& vertex) {
  // All three divisions come before any conversion, so a division fault on z wins over an
  // out-of-range x.
  std::array<double, 3> quotients{};
  for (int axis = 0; axis < 3; ++axis) {
    const float value = coordinates[static_cast<std::size_t>(axis)];
    if (scale == 0.0) {
      // x / 0 is a division by zero; 0 / 0 and NaN / 0 are invalid; infinity / 0 stays
      // infinite and fails in the conversion.
      if (std::isinf(value)) {
        quotients[static_cast<std::size_t>(axis)] = value;
      } else if (value == 0.0f || std::isnan(value)) {
        return {kErrorInvalidCoordinate, axis};
      } else {
        return {kErrorDivisionByZero, axis};
      }
    } else {
      quotients[static_cast<std::size_t>(axis)] = static_cast<double>(value) / scale;
    }
  }
  std::array<std::int16_t, 3> stored{};
  bool wrapped = false;
  for (int axis = 0; axis < 3; ++axis) {
    const double quotient = quotients[static_cast<std::size_t>(axis)];
    // Beyond 2^24 the value times 256 is far outside 32 bits; the test also keeps the narrowing
    // to float inside its range.
    if (!std::isfinite(quotient) || std::fabs(quotient) >= 0x1p24) {
      return {kErrorInvalidCoordinate, axis};
    }
    const float single = static_cast<float>(quotient);
    const double scaled = std::nearbyint(static_cast<double>(single) * 256.0);
    if (scaled < -2147483648.0 || scaled > 2147483647.0) return {kErrorInvalidCoordinate, axis};
    const auto whole = static_cast<std::int32_t>(scaled);
    stored[static_cast<std::size_t>(axis)] = wrap16(whole);
    wrapped = wrapped || whole != stored[static_cast<std::size_t>(axis)];
  }
  vertex.x = stored[0];
  vertex.y = stored[1];
  vertex.z = stored[2];
  return {0, 0, wrapped};
}

// Reads at the read position; a read past the end of the file stops with error 100.
ChunkHeader read_chunk_header(ConverterState& state);
std::string read_object_name(ConverterState& state);
void read_vertex_list(ConverterState& state, MeshObject& object);
void read_face_list(ConverterState& state, MeshObject& object);

// Walks the chunks behind the main chunk's header until the read position reaches the end,
// recording in walked_blocks every object block taken and every light or camera.
void walk_chunks(ConverterState& state);

// Stops with error 153 when a face of an object in use names a vertex the object does not have.
void check_face_indices(const ConverterState& state);

}  // namespace kxl::converter
