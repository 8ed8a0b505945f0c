// The packer's steps and its run.
#include "packer/packer.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/fixed_point.h"
#include "common/mesh_file.h"
#include "common/object_image.h"
#include "common/tool_error.h"
#include "platform/program_name.h"
#include "platform/replaced_file.h"

namespace kxl::packer {

namespace {

// Ends the run: run_packer reports the message on one line of standard error, exit code 1.
[[noreturn]] void fail(const std::string& message) { throw ToolError(message); }

}  // namespace

// Returns false before block_held is set, so a refused allocation leaves nothing for release_block
// to undo. The later steps all work from the base, output_start and block_end set here.
bool reserve_block(PackerState& state) {
  const std::optional<std::uint16_t> handle = state.memory.allocate(kPackerBlockKb);
  if (!handle) return false;
  state.xms_handle = *handle;
  state.block_held = true;
  const std::uint32_t linear = state.memory.lock(state.xms_handle);
  // The end is counted from the unrounded address, so rounding an odd address up costs the output
  // area one byte and cannot push it past the block. With linear = 1001, base becomes 1002 and
  // block_end stays at 1001 + 3,072,000 = 3,073,001.
  state.block_end = linear + kPackerBlockSize;
  state.base = linear + (linear & 1u);
  state.output_start = state.base + kOutputAreaOffset;
  return true;
}

// block_held makes a call without a block, or a second call, do nothing. The unlock comes first
// because an XMS driver refuses to free a locked block.
void release_block(PackerState& state) {
  if (!state.block_held) return;
  state.memory.unlock(state.xms_handle);
  state.memory.free(state.xms_handle);
  state.block_held = false;
}

// Lays the files end to end from base and records each boundary in file_ends, which expand_objects
// uses to find them again. If every read fills the buffer, a file of 150,000 bytes arrives as
// 65,000 + 65,000 + 20,000, prints three dots and sets file_ends[1] to base + 150,000.
void load_mesh_files(PackerState& state) {
  const std::uint32_t input_end = state.base + kPackerInputAreaSize;
  std::uint16_t k = 0;
  state.read_position = state.base;
  state.file_ends[0] = state.base;
  // The body runs before the count is tested, so the list must hold at least one name.
  do {
    const char* name = state.mesh_file_names.name(k);
    // Said, not passed over: a chain would go on to show an older "test.kvx".
    if (const int error = state.files.open_read(name, state.file_handle)) {
      fail("cannot open " + std::string(name) + ": " + system_error_text(error));
    }
    for (;;) {
      std::size_t delivered = 0;
      if (const int error = state.files.read(state.file_handle, state.transfer_buffer, delivered)) {
        // fail throws, so the handle has to be closed before it is called.
        static_cast<void>(state.files.close(state.file_handle));
        fail("cannot read " + std::string(name) + ": " + system_error_text(error));
      }
      // Zero bytes without an error mean the end of the file. An empty file therefore loads
      // without complaint, gets two equal entries in file_ends and is refused by expand_objects as
      // too short.
      if (delivered == 0) break;
      // Tested before the copy, so nothing is written past the input area. The subtraction cannot
      // wrap, because read_position never passes input_end. A file that fills the area exactly is
      // accepted.
      if (delivered > input_end - state.read_position) {
        static_cast<void>(state.files.close(state.file_handle));
        fail(std::string(name) + " does not fit in the " + std::to_string(kPackerInputAreaSize) +
             "-byte input area");
      }
      const auto count = static_cast<std::uint32_t>(delivered);
      std::copy_n(state.transfer_buffer.begin(), count,
                  state.memory.resolve(state.read_position, count));
      state.read_position += count;
      state.console.write_text(".");
    }
    ++k;
    state.file_ends[k] = state.read_position;
    // A read-only file loses nothing when its close fails.
    static_cast<void>(state.files.close(state.file_handle));
  } while (k != state.mesh_file_names.count);
}

// Needs file_ends as load_mesh_files leaves it: a file's length is the difference of two
// neighbouring entries. The images are packed without gaps, so destination ends one past the last
// of them.
void expand_objects(PackerState& state) {
  std::uint32_t destination = state.output_start;
  for (std::uint16_t k = 0; k < state.mesh_file_names.count; ++k) {
    const std::string name = state.mesh_file_names.name(k);
    const std::uint32_t file_start = state.file_ends[k];
    const std::uint32_t file_length = state.file_ends[k + 1u] - file_start;
    if (file_length < kMeshObjectHeaderSize) {
      fail(name + " holds " + std::to_string(file_length) +
           " bytes, too few for an object's counts");
    }
    const std::uint8_t* source = state.memory.resolve(file_start, file_length);
    const auto [face_count, vertex_count] = read_mesh_object_header(source);
    const std::uint64_t needed = mesh_object_size(face_count, vertex_count);
    // This keeps both loops below inside the file. Only a shortage is refused: bytes left over
    // after the first object are ignored.
    if (needed > file_length) {
      fail(name + ": the first object's counts (" + std::to_string(face_count) + " faces, " +
           std::to_string(vertex_count) + " vertices) need " + std::to_string(needed) +
           " bytes, the file holds " + std::to_string(file_length));
    }
    const std::uint64_t image_size = object_image_size(face_count, vertex_count);
    std::uint8_t* out = nullptr;
    // The sum is taken in 64 bits, so huge counts cannot wrap it to a small address. Once it
    // passes, image_size is below the block's size and the narrowing casts lose nothing.
    if (destination + image_size <= state.block_end) {
      out = state.memory.resolve(destination, static_cast<std::uint32_t>(image_size));
    }
    if (out == nullptr) fail("the object images do not fit in the output area");

    write_object_header(out, {face_count, vertex_count});
    source += kMeshObjectHeaderSize;
    out += kObjectHeaderSize;
    // Faces come before vertices in both layouts, so the two loops must keep this order: when this
    // one ends, source stands at the first vertex and out at the first vertex record.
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
  state.output_size = destination - state.output_start;
}

// Copies the images piece by piece through transfer_buffer. An output_size of 150,000 goes out as
// 64,000 + 64,000 + 22,000 bytes.
void write_object_image(PackerState& state) {
  // A failure on the way leaves "test.kvx" as it was and no temporary (ReplacedFile).
  ReplacedFile file(state.files, kObjectImageFileName);
  // Never returns, since fail throws; the code after each call relies on that.
  const auto failed = [&](const char* step, const std::string& reason) {
    fail(std::string("cannot ") + step + " " + file.written_name() + ": " + reason);
  };
  if (const int error = file.open()) failed("create", system_error_text(error));
  std::uint32_t offset = 0;
  state.last_piece = false;
  do {
    const std::uint32_t remaining = state.output_size - offset;
    std::uint32_t piece = kWritePieceSize;
    // A remainder of exactly 64,000 counts as the last piece, so 128,000 bytes take two writes and
    // no empty third one. Zero is left only when output_size itself is 0.
    if (remaining <= kWritePieceSize) {
      piece = remaining;
      if (piece == 0) break;
      state.last_piece = true;
    }
    std::copy_n(state.memory.resolve(state.output_start + offset, piece), piece,
                state.transfer_buffer.begin());
    std::size_t stored = 0;
    const int error = file.write(std::span(state.transfer_buffer).first(piece), stored);
    // A write can store fewer bytes than asked without giving an error code; that is reported as a
    // full disk.
    if (error != 0 || stored != piece) {
      failed("write", error != 0 ? system_error_text(error)
                                 : "disk full (stored " + std::to_string(stored) + " of " +
                                       std::to_string(piece) + " bytes)");
    }
    // After a short last piece this runs past output_size, which does no harm because last_piece
    // ends the loop before offset is used again.
    offset += kWritePieceSize;
  } while (!state.last_piece);

  // Taken before commit, so the rename message does not depend on what commit leaves in the
  // object.
  const std::string written = file.written_name();
  if (const int error = file.commit()) {
    if (file.failed_step() == ReplacedFile::Step::close) failed("close", system_error_text(error));
    fail("cannot rename " + written + " to " + kObjectImageFileName + ": " +
         system_error_text(error));
  }
}

// The figure 65,000 is spelled out in the text and has to be changed by hand along with
// kTransferBufferSize.
std::string packer_usage() {
  return "usage: " + program_name("packer") +
         "\n"
         "Takes no arguments. Reads the mesh file \"zarvok.dcc\" in the current directory (the\n"
         "converter's output under that name), expands its first object into the viewer's object\n"
         "image and writes it as \"test.kvx\", printing one \".\" per 65,000 bytes read. Without "
         "a\n"
         "readable \"zarvok.dcc\" it says so, leaves an older \"test.kvx\" as it was and exits "
         "1.\n";
}

int run_packer(FileSystem& files, Console& console, ExtendedMemory& memory) {
  // On the heap: its transfer buffer alone is 65,000 bytes.
  const auto owned = std::make_unique<PackerState>(files, console, memory);
  PackerState& state = *owned;
  // No block is held at this point, so returning without release_block leaks nothing.
  if (!reserve_block(state)) return 0;
  int exit_code = 0;
  try {
    load_mesh_files(state);
    expand_objects(state);
    write_object_image(state);
  } catch (const ToolError& error) {
    // The dots end without a line break; on a terminal the message starts on a line of its
    // own. Standard output keeps its bytes: the break goes to standard error.
    const bool dots_shown = state.read_position > state.base;
    const std::string line_break = dots_shown && state.console.is_terminal() ? "\n" : "";
    state.console.write_error(line_break + program_name("packer") + ": " + error.what() + "\n");
    exit_code = error.exit_code();
  }
  // Reached after success and after a ToolError alike, so both paths give the block back.
  release_block(state);
  return exit_code;
}

}  // namespace kxl::packer
