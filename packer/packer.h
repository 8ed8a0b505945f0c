// The packer: loads the mesh files of its built-in list byte for byte into the input area of one
// extended-memory block, expands the first object of each into an object image in the output
// area, and writes the images as "test.kvx". It prints one "." per piece of input read.
//
// The block (3000 KB, base made even):
//   base            .. base + 0xFA000   input area: the mesh files back to back
//   base + 0xFA000  .. end of block     output area: the object images back to back
//
// State lives in one record, PackerState, made once by run_packer and handed to every step, as
// the viewer and the converter hand theirs. A failure throws ToolError, which run_packer reports as
// one "packer: ..." line (under the name it runs as) with exit code 1; the one quiet end of the
// run (no block) is a step returning false.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/viewer_contract.h"
#include "platform/console.h"
#include "platform/extended_memory.h"
#include "platform/files.h"

namespace kxl::packer {

inline constexpr std::uint16_t kPackerBlockKb = 3000;  // 0BB8h
inline constexpr std::uint32_t kPackerBlockSize = std::uint32_t{kPackerBlockKb} * 1024;
// The output area follows the input area.
inline constexpr std::uint32_t kOutputAreaOffset = kPackerInputAreaSize;
inline constexpr std::uint32_t kTransferBufferSize = 65000;
inline constexpr std::uint32_t kWritePieceSize = 64000;  // 0FA00h
inline constexpr std::size_t kFileEndsSize = 100;        // room for 99 files

// What `packer --help` prints, naming the program as it runs.
std::string packer_usage();

// The built-in list: a count, then zero-terminated names in slots 8 bytes apart. "zarvok.dcc"
// takes 11 bytes and so runs into the second slot: the list holds exactly that one name.
struct MeshFileNames {
  std::uint16_t count = 1;
  char slots[16] = "zarvok.dcc";
  const char* name(std::uint16_t k) const { return slots + 8 * k; }
};

struct PackerState {
  PackerState(FileSystem& file_system, Console& output, ExtendedMemory& extended_memory)
      : files(file_system), console(output), memory(extended_memory) {}

  FileSystem& files;
  Console& console;
  ExtendedMemory& memory;

  std::uint16_t xms_handle = 0;
  bool block_held = false;
  std::uint32_t block_end = 0;  // one past the block's last byte
  std::uint32_t base = 0;
  MeshFileNames mesh_file_names;
  // Entry 0 = base; entry k = one past the last byte of file k - 1, where file k starts.
  std::array<std::uint32_t, kFileEndsSize> file_ends{};
  std::uint32_t read_position = 0;
  std::uint32_t output_start = 0;
  std::uint32_t output_size = 0;
  FileHandle file_handle = 0;
  bool last_piece = false;
  // Every byte read from or written to a file passes through here.
  std::array<std::uint8_t, kTransferBufferSize> transfer_buffer{};
};

// Allocates and locks the block; sets base (made even) and output start. False when the driver
// refuses the allocation: the run then ends quietly with exit code 0.
bool reserve_block(PackerState& state);
// Unlocks and frees the block if one is held.
void release_block(PackerState& state);

// Reads every listed file into the input area, one "." per piece read. A file that cannot be
// opened (missing, unreadable, not a regular file), a failing read or a file too large for the
// input area throws.
void load_mesh_files(PackerState& state);
// Expands the first object of every loaded file into the output area; sets output size. Counts
// that run past the end of their file throw.
void expand_objects(PackerState& state);
// Writes output size bytes from output start as "test.kvx", in pieces of 64,000 bytes, through
// a temporary of its own (ReplacedFile); a failing create, write, close or rename throws,
// naming the temporary and leaving none.
void write_object_image(PackerState& state);

// The whole program; returns its exit code.
int run_packer(FileSystem& files, Console& console, ExtendedMemory& memory);

}  // namespace kxl::packer
