// The packer's steps and its run.
#include "packer/packer.h"

#include <algorithm>
#include <string>

#include "common/fixed_point.h"
#include "common/mesh_file.h"
#include "common/object_image.h"
#include "common/tool_error.h"

namespace kxl {

// Turns mesh files into object images inside one extended-memory block, then stores them through a
// temporary file. run_packer drives the steps in a fixed order: reset, reserve, load, expand,
// write, release. Each step leaves in the shared record what the next one needs: the block's
// addresses, then the file boundaries, then the output size. Addresses are kept as linear numbers
// and become pointers through resolve just before use. Errors travel as ToolError up to
// run_packer, which then still frees the block.
PackerState packer_state;

namespace {

PackerState& s = packer_state;

// Ends the run: run_packer reports the message on one line of standard error, exit code 1.
[[noreturn]] void fail(const std::string& message) { throw ToolError(message); }

// Closes and removes the half-written temporary after a failed write.
void discard_temporary() {
  // The close comes first, while file_handle still names the temporary. Both results are dropped
  // because the caller goes on to report the write error.
  static_cast<void>(s.files->close(s.file_handle));
  static_cast<void>(s.files->remove(kObjectImageTempName));
}

}  // namespace

void reset_packer(FileSystem& files, Console& console, ExtendedMemory& memory) {
  // Must precede the three pointers below, which it sets to null. A second run in the same process
  // then sees no offsets or flags of the first.
  packer_state = PackerState{};
  s.files = &files;
  s.console = &console;
  s.memory = &memory;
}

bool reserve_block() {
  const std::optional<std::uint16_t> handle = s.memory->allocate(kPackerBlockKb);
  if (!handle) return false;
  s.xms_handle = *handle;
  s.block_held = true;
  const std::uint32_t linear = s.memory->lock(s.xms_handle);
  s.block_end = linear + kPackerBlockSize;
  // An odd linear address moves base up by one byte while block_end stays put, so the output area
  // then has 2,047,999 bytes instead of 2,048,000.
  s.base = linear + (linear & 1u);
  s.output_start = s.base + kOutputAreaOffset;
  return true;
}

void release_block() {
  if (!s.block_held) return;
  s.memory->unlock(s.xms_handle);
  s.memory->free(s.xms_handle);
  s.block_held = false;
}

bool load_mesh_files() {
  const std::uint32_t input_end = s.base + kOutputAreaOffset;
  std::uint16_t k = 0;
  s.read_position = s.base;
  s.file_ends[0] = s.base;
  do {
    const char* name = s.mesh_file_names.name(k);
    if (s.files->open_read(name, s.file_handle) != 0) return false;  // quietly, exit code 0
    for (;;) {
      std::size_t delivered = 0;
      if (const int error = s.files->read(s.file_handle, s.transfer_buffer, delivered)) {
        static_cast<void>(s.files->close(s.file_handle));
        fail("cannot read " + std::string(name) + ": " + system_error_text(error));
      }
      if (delivered == 0) break;
      // read_position never passes input_end, so the unsigned subtraction cannot wrap. Testing
      // before the copy keeps input out of the output area; a total of exactly 1,024,000 bytes
      // still fits.
      if (delivered > input_end - s.read_position) {
        static_cast<void>(s.files->close(s.file_handle));
        fail(std::string(name) + " does not fit in the " + std::to_string(kOutputAreaOffset) +
             "-byte input area");
      }
      const auto count = static_cast<std::uint32_t>(delivered);
      std::copy_n(s.transfer_buffer.begin(), count, s.memory->resolve(s.read_position, count));
      s.read_position += count;
      s.console->write_text(".");
    }
    ++k;
    // After the increment this entry is both the end of the file just read and the start of the
    // next one: a first file of 70,000 bytes gives file_ends[1] = base + 70,000.
    s.file_ends[k] = s.read_position;
    // A read-only file loses nothing when its close fails.
    static_cast<void>(s.files->close(s.file_handle));
  } while (k != s.mesh_file_names.count);
  return true;
}

void expand_objects() {
  std::uint32_t destination = s.output_start;
  for (std::uint16_t k = 0; k < s.mesh_file_names.count; ++k) {
    const std::string name = s.mesh_file_names.name(k);
    const std::uint32_t file_start = s.file_ends[k];
    const std::uint32_t file_length = s.file_ends[k + 1u] - file_start;
    if (file_length < kMeshObjectHeaderSize) {
      fail(name + " holds " + std::to_string(file_length) +
           " bytes, too few for an object's counts");
    }
    const std::uint8_t* source = s.memory->resolve(file_start, file_length);
    const auto [face_count, vertex_count] = read_mesh_object_header(source);
    const std::uint64_t needed = mesh_object_size(face_count, vertex_count);
    // Checked before the loops, which rely on the counts and advance source without looking for
    // the file's end. Bytes after the first object are accepted and ignored.
    if (needed > file_length) {
      fail(name + ": the first object's counts (" + std::to_string(face_count) + " faces, " +
           std::to_string(vertex_count) + " vertices) need " + std::to_string(needed) +
           " bytes, the file holds " + std::to_string(file_length));
    }
    const std::uint64_t image_size = object_image_size(face_count, vertex_count);
    std::uint8_t* out = nullptr;
    // image_size has 64 bits, so the sum does too and a large image cannot wrap round to a small
    // address. When it does not fit, out stays null and the test below ends the run.
    if (destination + image_size <= s.block_end) {
      out = s.memory->resolve(destination, static_cast<std::uint32_t>(image_size));
    }
    if (out == nullptr) fail("the object images do not fit in the output area");

    write_object_header(out, {face_count, vertex_count});
    source += kMeshObjectHeaderSize;
    out += kObjectHeaderSize;
    for (std::uint32_t i = 0; i < face_count; ++i) {
      // The face normal stays behind: the viewer culls in screen space.
      const MeshFace face = read_mesh_face(source);
      write_face_record(out, {face.a, face.b, face.c, 0});
      source += kMeshFaceSize;
      out += kFaceRecordSize;
    }
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
      const MeshVertex v = read_mesh_vertex(source);
      write_vertex_record(out, make_vertex_record(v));
      source += kMeshVertexSize;
      out += kVertexRecordSize;
    }
    destination += static_cast<std::uint32_t>(image_size);
  }
  s.output_size = destination - s.output_start;
}

void write_object_image() {
  if (const int error = s.files->create(kObjectImageTempName, s.file_handle)) {
    fail("cannot create " + std::string(kObjectImageTempName) + ": " + system_error_text(error));
  }
  std::uint32_t offset = 0;
  s.last_piece = false;
  do {
    const std::uint32_t remaining = s.output_size - offset;
    std::uint32_t piece = kWritePieceSize;
    // An exact multiple ends on a full piece: 128,000 bytes go out as 64,000 and 64,000, while
    // 150,000 go out as 64,000, 64,000 and 22,000.
    if (remaining <= kWritePieceSize) {
      piece = remaining;
      if (piece == 0) break;
      s.last_piece = true;
    }
    std::copy_n(s.memory->resolve(s.output_start + offset, piece), piece,
                s.transfer_buffer.begin());
    std::size_t stored = 0;
    const int error =
        s.files->write(s.file_handle, std::span(s.transfer_buffer).first(piece), stored);
    if (error != 0 || stored != piece) {
      discard_temporary();
      const std::string reason = error != 0 ? system_error_text(error)
                                            : "disk full (stored " + std::to_string(stored) +
                                                  " of " + std::to_string(piece) + " bytes)";
      fail("cannot write " + std::string(kObjectImageTempName) + ": " + reason);
    }
    // Adds the full piece size even after a shorter last piece; last_piece then ends the loop, so
    // the overshot offset is not used.
    offset += kWritePieceSize;
  } while (!s.last_piece);

  // Closing comes before the rename because a close can still report a failure, and the older
  // image must stay in place until the new one is complete.
  if (const int error = s.files->close(s.file_handle)) {
    static_cast<void>(s.files->remove(kObjectImageTempName));
    fail("cannot close " + std::string(kObjectImageTempName) + ": " + system_error_text(error));
  }
  if (const int error = s.files->rename(kObjectImageTempName, kObjectImageFileName)) {
    static_cast<void>(s.files->remove(kObjectImageTempName));
    fail("cannot rename " + std::string(kObjectImageTempName) + " to " + kObjectImageFileName +
         ": " + system_error_text(error));
  }
}

int run_packer(FileSystem& files, Console& console, ExtendedMemory& memory) {
  reset_packer(files, console, memory);
  if (!reserve_block()) return 0;
  int exit_code = 0;
  try {
    if (load_mesh_files()) {
      expand_objects();
      write_object_image();
    }
  } catch (const ToolError& error) {
    // The dots end without a line break; on a terminal the message starts on a line of its
    // own. Standard output keeps its bytes: the break goes to standard error.
    const bool dots_shown = s.read_position > s.base;
    const std::string line_break = dots_shown && s.console->is_terminal() ? "\n" : "";
    s.console->write_error(line_break + "packer: " + std::string(error.what()) + "\n");
    exit_code = error.exit_code();
  }
  // Reached after success, after a mesh file that would not open and after a ToolError alike.
  release_block();
  return exit_code;
}

}  // namespace kxl
