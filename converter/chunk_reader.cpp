// The 3DS chunk reader.
#include "converter/chunk_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "common/parse_number.h"
#include "common/shown_text.h"
#include "common/viewer_contract.h"
#include "converter/runtime_error.h"

namespace kxl::converter {

namespace {

// Nine significant digits are enough to tell any two floats apart, so a coordinate in a message
// identifies the exact value in the file.
std::string real(double value) {
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%.9g", value);
  return text.data();
}

// Four digits with leading zeros, so 0x0002 keeps its full width; with the prefix and the final
// zero that is 7 of the 8 bytes.
std::string hex16(std::uint16_t value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%04X", unsigned{value});
  return text.data();
}

// The bytes of the next `count` bytes of input, or a stop with error 100.
const std::uint8_t* take(ConverterState& state, std::uint64_t count, std::string_view what) {
  // A skipped chunk's length may have put the position past the end, so that is tested first:
  // otherwise the unsigned subtraction would wrap and let the read through. Comparing what is left
  // with `count` also avoids a sum that could overflow.
  const std::uint64_t size = state.input.size();
  if (state.position > size || size - state.position < count) {
    stop(kErrorReadPastEnd, "read past the end of the 3DS file " + quoted(state.input_path) + ": " +
                                std::string(what) + " at byte " + std::to_string(state.position) +
                                " needs " + std::to_string(count) + " bytes, the file has " +
                                std::to_string(size));
  }
  // The pointer leads into state.input and holds only while that vector is unchanged. The position
  // moves only on success, so the message above names the byte where the missing data should have
  // started.
  const std::uint8_t* bytes = state.input.data() + state.position;
  state.position += count;
  return bytes;
}

// This form needs no state, so check_face_indices can use it on a bare list of objects.
std::string object_label(std::uint16_t slot, std::string_view name, std::string_view path) {
  return "object " + std::to_string(slot) + " (" + quoted(name) + ") of " + quoted(path);
}
std::string object_label(const ConverterState& state, std::uint16_t slot) {
  return object_label(slot, state.object_table[slot].name, state.input_path);
}

// The current object, or a stop when no object block has come yet.
MeshObject& current_object(ConverterState& state, std::uint16_t id, std::uint64_t at) {
  // Slots are counted from 1: object_count is both the number of objects kept and the slot of the
  // newest, and 0 means there is none.
  if (state.object_count == 0) {
    stop(kErrorNoCurrentObject, "the 3DS file " + quoted(state.input_path) + " has a chunk " +
                                    hex16(id) + " at byte " + std::to_string(at) +
                                    " before any object block (0x4000)");
  }
  return state.object_table[state.object_count];
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// How many of a list's next `count` entries of `size` bytes the file holds whole. They are
// read from memory at once; when the list is cut short, taking the first missing entry stops
// the run.
std::uint16_t whole_entries(const ConverterState& state, std::uint16_t count, std::size_t size) {
  // With 40 bytes left and 5 vertices of 12 bytes announced, 40 / 12 gives 3. The result never
  // exceeds `count`, so the cast to 16 bits loses nothing.
  const std::uint64_t end = state.input.size();
  const std::uint64_t left = state.position < end ? end - state.position : 0;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(count, left / size));
}

constexpr std::size_t kVertexEntrySize = 12;
constexpr std::size_t kFaceEntrySize = 8;

// Vertex i of the object's list, from its 12 bytes, through the scale, or a stop naming it.
void read_vertex(ConverterState& state, MeshObject& object, std::uint16_t i,
                 const std::uint8_t* bytes) {
  const std::array<float, 3> coordinates = {read_f32_le(bytes), read_f32_le(bytes + 4),
                                            read_f32_le(bytes + 8)};
  // The bounds are of the raw coordinates, before the scale. Vertex 0 sets them outright, so
  // nothing left from an earlier list of the same object can widen them.
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const float value = coordinates[axis];
    if (i == 0 || value < object.raw_min[axis]) object.raw_min[axis] = value;
    if (i == 0 || value > object.raw_max[axis]) object.raw_max[axis] = value;
  }
  // scale_vertex is handed the vertex's place in the list to fill; what it reports besides is the
  // fault with its axis and whether a coordinate wrapped.
  const ScaleOutcome outcome = scale_vertex(coordinates, state.scale, object.vertices[i]);
  if (outcome.error != 0) {
    const char axis = "xyz"[outcome.axis];
    const std::string coordinate =
        std::string(1, axis) + " = " + real(coordinates[static_cast<std::size_t>(outcome.axis)]);
    stop(outcome.error, (outcome.error == kErrorDivisionByZero ? "division by zero: vertex "
                                                               : "invalid coordinate: vertex ") +
                            std::to_string(i) + " of " + object_label(state, state.object_count) +
                            ", " + coordinate + " divided by the scale " + real(state.scale) +
                            (outcome.error == kErrorDivisionByZero
                                 ? ""
                                 : " is not a number or times 256 lies outside the 32-bit range") +
                            (state.scale_note.empty() ? "" : "; " + state.scale_note));
  }
  // Wrapping does not stop the run. One wrapped vertex marks the object for good.
  object.coordinates_wrapped = object.coordinates_wrapped || outcome.wrapped;
}

}  // namespace

// Checks the form of a scale and rewrites it for parse_double, which refuses blanks and a leading
// '+'. "  +1.50e+2" becomes "1.50e+2". A point needs digits on both sides, so ".5" and "5." give
// nothing, as does anything after the number, even a blank.
std::optional<std::string> scale_number_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number.push_back('-');
    ++i;
  }
  // Copies a run of digits and tells whether there was at least one, which is required before the
  // point, after it and in the exponent.
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && digit(text[i])) number.push_back(text[i++]);
    return i > start;
  };
  if (!digits()) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    number.push_back(text[i++]);
    if (!digits()) return std::nullopt;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    number.push_back(text[i++]);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
    if (!digits()) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return number;
}

// Nothing comes back for a bad form and also for a value outside the range of double. Zero is a
// number like any other here; dividing by it is only found out in read_vertex.
std::optional<double> parse_scale(std::string_view text) {
  const std::optional<std::string> number = scale_number_text(text);
  return number ? parse_double(*number) : std::nullopt;
}

ChunkHeader read_chunk_header(ConverterState& state) {
  const std::uint8_t* bytes = take(state, kChunkHeaderSize, "a chunk header");
  return {read_u16_le(bytes), read_u32_le(bytes + 2)};
}

// Characters past the limit are dropped but still consumed, so the position ends just after the
// zero byte, where the block's first inner chunk starts. A name without its zero runs into the end
// of the file and stops there.
std::string read_object_name(ConverterState& state) {
  std::string name;
  for (;;) {
    const std::uint8_t byte = *take(state, 1, "an object name");
    if (byte == 0) return name;
    if (name.size() < kObjectNameLimit) name.push_back(static_cast<char>(byte));
  }
}

void read_vertex_list(ConverterState& state, MeshObject& object) {
  const std::uint16_t count = read_u16_le(take(state, 2, "a vertex count"));
  // The list gets its full length at once and replaces any earlier one of this object. After a
  // stop, the entries not reached keep their default values.
  object.vertices.assign(count, MeshVertex{});
  state.progress.clear_screen();
  // The vertices' screens show them as read, before any centring: once the list is read, or,
  // when a vertex stops the run, the screens of the vertices before it.
  const auto show_screens = [&](std::size_t shown) {
    static constexpr std::array<ProgressField, 4> kFields = {
        {{"vertices:"},
         {"vertex x:", 0, Shown16::as_signed},
         {"vertex y:", 0, Shown16::as_signed},
         {"vertex z:", 0, Shown16::as_signed}}};
    // The callback looks the values up in object.vertices by index, so the screens can be produced
    // after the reading is over.
    state.progress.show_screens(ScreenKind::vertex_list, kFields, shown, [&](std::size_t i) {
      const MeshVertex& vertex = object.vertices[i];
      return std::array<ProgressConsole::Number, 4>{count, vertex.x, vertex.y, vertex.z};
    });
  };
  std::uint16_t i = 0;
  // Any stop passes through the handler below, which first shows the `i` vertices completed and
  // then lets the same exception go on.
  try {
    const std::uint16_t whole = whole_entries(state, count, kVertexEntrySize);
    for (; i < whole; ++i) {
      const std::uint8_t* bytes = state.input.data() + state.position;
      state.position += kVertexEntrySize;
      read_vertex(state, object, i, bytes);
    }
    // Fewer than 12 bytes are left here, so this call does not return. If 3 of 5 vertices were
    // whole, the position stands at the fourth, and that is the byte the message names.
    if (whole < count) take(state, kVertexEntrySize, "a vertex");
  } catch (...) {
    show_screens(i);
    throw;
  }
  show_screens(count);
}

void read_face_list(ConverterState& state, MeshObject& object) {
  // The indices are stored unchecked, because the object's vertex list may come after its face
  // list; check_face_indices compares them separately.
  const std::uint16_t count = read_u16_le(take(state, 2, "a face count"));
  object.faces.assign(count, MeshFace{});
  state.progress.clear_screen();
  // As for the vertices: the screens of the faces read, before a stop is reported.
  const auto show_screens = [&](std::size_t shown) {
    static constexpr std::array<ProgressField, 4> kFields = {
        {{"faces:", 8}, {"face a:", 8}, {"face b:", 8}, {"face c:", 8}}};
    state.progress.show_screens(ScreenKind::face_list, kFields, shown, [&](std::size_t i) {
      const MeshFace& face = object.faces[i];
      return std::array<ProgressConsole::Number, 4>{count, face.a, face.b, face.c};
    });
  };
  std::uint16_t i = 0;
  try {
    const std::uint16_t whole = whole_entries(state, count, kFaceEntrySize);
    const std::uint8_t* bytes = state.input.data() + state.position;
    for (; i < whole; ++i, bytes += kFaceEntrySize) {
      // An entry is three indices and two more bytes that are not read. Indices 1, 2, 3 in the
      // file become a = 3, b = 2, c = 1.
      MeshFace& face = object.faces[i];
      // Reversed: the viewer's back-face test takes the faces with the opposite winding.
      face.a = read_u16_le(bytes + 4);
      face.b = read_u16_le(bytes + 2);
      face.c = read_u16_le(bytes);
    }
    // Nothing in the loop can stop, so the position moves once for all whole entries. It must do
    // so before the next call, which reports the first missing face from it.
    state.position += std::uint64_t{whole} * kFaceEntrySize;
    if (whole < count) take(state, kFaceEntrySize, "a face");
  } catch (...) {
    show_screens(i);
    throw;
  }
  show_screens(count);
}

// Walks nested chunks without recursion. A container is entered by leaving the position just after
// its header or name, so its first inner chunk is the next one read; other chunks are jumped over.
// The first header is read without a test for the end, so a file that ends after its main header
// stops with a read past the end.
void walk_chunks(ConverterState& state) {
  do {
    std::uint64_t at = state.position;
    ChunkHeader header = read_chunk_header(state);
    // Skipping is the default; the cases that enter a chunk or consume its list clear the flag.
    state.skip_rest = true;
    // The editor chunk is entered by reading the next header in the same pass. A second editor
    // chunk directly inside it matches no case below and is skipped whole.
    if (header.id == kEditorChunk) {
      at = state.position;
      header = read_chunk_header(state);
    }
    switch (header.id) {
      case kObjectBlock: {
        state.object_name = read_object_name(state);
        state.progress.message("Obj name:" + state.object_name);
        // Lights and cameras give their slot back, so only blocks kept at this point count towards
        // the limit. The name has already been read and shown when the stop comes.
        if (state.object_count == kObjectTableSlots) {
          stop(kErrorTooManyObjects, "the 3DS file " + quoted(state.input_path) +
                                         " has more than " + std::to_string(kObjectTableSlots) +
                                         " object blocks (the next at byte " + std::to_string(at) +
                                         ")");
        }
        ++state.object_count;
        state.object_table[state.object_count] = MeshObject{};
        state.object_table[state.object_count].name = state.object_name;
        // The block is recorded as an object before its kind is known. If it proves to be a light,
        // a second entry with the same name follows this one.
        state.walked_blocks.push_back({BlockKind::object, state.object_name});
        state.skip_rest = false;
        break;
      }
      case kLight:
      case kCamera: {
        // A light or camera sits inside an object block, which has already taken a slot. That slot
        // is emptied and the count lowered, so the next block takes it again; the name is moved
        // out first, because the reset would lose it.
        MeshObject& dropped = current_object(state, header.id, at);
        const bool light = header.id == kLight;
        state.progress.message(light ? "A light skipped...." : "A camera skipped....");
        state.walked_blocks.push_back(
            {light ? BlockKind::light : BlockKind::camera, std::move(dropped.name)});
        dropped = MeshObject{};
        --state.object_count;
        break;
      }
      case kTriangleMesh:
        state.progress.message("A true object loading mesh...");
        state.skip_rest = false;
        break;
      case kVertexList:
        read_vertex_list(state, current_object(state, header.id, at));
        state.skip_rest = false;
        break;
      case kFaceList:
        read_face_list(state, current_object(state, header.id, at));
        state.skip_rest = false;
        break;
      default:
        break;
    }
    // Only a skipped chunk has its length examined. For one at byte 100 with length 50, the header
    // leaves the position at 106, and adding 50 - 6 = 44 gives 150, the start of the next chunk.
    if (state.skip_rest) {
      // A length below the header's own 6 bytes would keep the walk in place or send it back.
      if (header.length < kChunkHeaderSize) {
        stop(kErrorChunkTooShort, "the 3DS file " + quoted(state.input_path) + " has a chunk " +
                                      hex16(header.id) + " at byte " + std::to_string(at) +
                                      " with length " + std::to_string(header.length) +
                                      ", less than its 6-byte header");
      }
      // 64-bit, so a length that reaches past 4 GB ends the walk instead of wrapping back.
      state.position += header.length - kChunkHeaderSize;
    }
  } while (state.position < state.input.size());
}

// Stops at the first index without a vertex, so on return every face of these objects names
// existing vertices. An object with faces but no vertices fails on its first face.
void check_face_indices(std::span<const MeshObject> objects, std::string_view path) {
  for (std::size_t k = 0; k < objects.size(); ++k) {
    const MeshObject& object = objects[k];
    const auto slot = static_cast<std::uint16_t>(k + 1);
    for (std::size_t j = 0; j < object.faces.size(); ++j) {
      const MeshFace& face = object.faces[j];
      // Reading reversed the corners, so c, b, a is the order of the file, and the index reported
      // is the first bad one there.
      for (const std::uint16_t index : {face.c, face.b, face.a}) {
        if (index >= object.vertex_count()) {
          stop(kErrorFaceIndexOutOfRange,
               "face " + std::to_string(j) + " of " + object_label(slot, object.name, path) +
                   " names vertex " + std::to_string(index) + ", but the object has " +
                   std::to_string(object.vertex_count()) + " vertices");
        }
      }
    }
  }
}

namespace {

// The reading's state record reads only the bytes it is given and prints nothing.
class NoFiles final : public FileSystem {
 public:
  // Each call fails with EBADF, so an attempt to use a file during such a reading would show up as
  // an error.
  int open_read(std::string_view, FileHandle&) override { return EBADF; }
  int create(std::string_view, FileHandle&) override { return EBADF; }
  int create_temporary(std::string_view, std::string&, FileHandle&) override { return EBADF; }
  int size(FileHandle, std::uint64_t&) override { return EBADF; }
  int read(FileHandle, std::span<std::uint8_t>, std::size_t&) override { return EBADF; }
  int write(FileHandle, std::span<const std::uint8_t>, std::size_t&) override { return EBADF; }
  int seek(FileHandle, std::uint64_t) override { return EBADF; }
  int close(FileHandle) override { return EBADF; }
  int rename(std::string_view, std::string_view) override { return EBADF; }
  int remove(std::string_view) override { return EBADF; }
  int inspect(std::string_view, FileFacts&) override { return EBADF; }
};
// The walk reports its progress here as in a normal run; the output is simply dropped.
class SilentConsole final : public Console {
 public:
  void write_cp437(std::span<const std::uint8_t>) override {}
  void write_text(std::string_view) override {}
  void write_error(std::string_view) override {}
  bool is_terminal() const override { return false; }
};

}  // namespace

int read_three_ds_file(FileSystem& files, FileHandle handle, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::uint64_t size = 0;
  // A size that cannot be told is no failure: the reading goes on, and the limit is then applied
  // while the bytes come in.
  if (files.size(handle, size) == 0 && size > kLargestInputBytes) return EFBIG;
  bytes.resize(kChunkHeaderSize);
  std::size_t have = 0;
  // One read may deliver less than was asked for, so it is repeated until the six header bytes are
  // there. At an early end the bytes received are kept and 0 is returned; a short file is not an
  // error at this level.
  while (have < bytes.size()) {
    std::size_t delivered = 0;
    const int error = files.read(handle, std::span(bytes).subspan(have), delivered);
    if (error != 0 || delivered == 0) {
      bytes.resize(have);
      return error;
    }
    have += delivered;
  }
  // For any other first chunk the six bytes are the whole result, enough for the caller to see the
  // id.
  if (read_u16_le(bytes.data()) != kMainChunk) return 0;
  // read_to_end weighs a plain file's whole size against what is left of the limit.
  return read_to_end(files, handle, bytes, kLargestInputBytes + kChunkHeaderSize);
}

ThreeDsReading read_three_ds(std::string_view path, std::span<const std::uint8_t> bytes,
                             double scale, std::string_view scale_note) {
  NoFiles files;
  SilentConsole console;
  // The walk needs a full ConverterState, so it gets one with a file system that refuses, a silent
  // console and a function that returns 0 each time.
  ConverterState state(files, console, [] { return std::uint64_t{0}; });
  state.scale = scale;
  state.scale_note = scale_note;
  state.input_path = path;
  // The bytes are copied, so the caller's buffer is not touched by the walk.
  state.input.assign(bytes.begin(), bytes.end());
  state.position = 0;
  ThreeDsReading reading;
  try {
    const ChunkHeader header = read_chunk_header(state);
    // Set before the test, so a file of another kind can be recognised by its id even though
    // `walked` stays false and no stop is recorded.
    reading.first_chunk_id = header.id;
    if (header.id == kMainChunk) {
      state.object_count = 0;
      walk_chunks(state);
      reading.walked = true;
    }
  } catch (const ToolError& error) {
    // A ToolError becomes part of the result instead of leaving the function. `walked` is then
    // still false, and the objects read so far are handed over below, the last perhaps incomplete.
    reading.stop = error;
  }
  state.progress.finish();
  // Slot 0 is not used, so the objects are slots 1 to object_count; the object in slot k becomes
  // element k - 1, which check_face_indices turns back into k for its message.
  const auto first = state.object_table.begin() + 1;
  reading.objects.assign(std::make_move_iterator(first),
                         std::make_move_iterator(first + state.object_count));
  reading.blocks = std::move(state.walked_blocks);
  return reading;
}

}  // namespace kxl::converter
