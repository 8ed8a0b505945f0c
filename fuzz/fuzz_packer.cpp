// Fuzz target: the packer's whole run on a byte string taken as "zarvok.dcc", in memory.
// Beyond "no crash", it checks what the run promises: the block is always given back, and a
// "test.kvx" exists only after a successful run and then holds exactly one object image.
#include <cstdint>
#include <cstdlib>

#include "common/byte_order.h"
#include "common/mesh_file.h"
#include "common/object_image.h"
#include "packer/packer.h"
#include "platform/console.h"
#include "platform/extended_memory.h"
#include "platform/fakes/fake_console.h"
#include "platform/files.h"
#include "platform/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kxl;
  FakeConsole console;
  MemoryFileSystem files;
  files.files[kMeshFileName].assign(data, data + size);
  ExtendedMemory memory;
  const int exit_code = packer::run_packer(files, console, memory);

  if (memory.live_blocks() != 0) std::abort();
  if (files.open_count() != 0) std::abort();
  if (files.holds_temporary_of(kObjectImageFileName)) std::abort();
  const auto image = files.files.find(kObjectImageFileName);
  if (exit_code != 0) {
    if (image != files.files.end()) std::abort();  // nothing half-written
    return 0;
  }
  if (image == files.files.end() || size < 4) std::abort();
  const auto [faces, vertices] = read_object_header(data);
  if (image->second.size() != object_image_size(faces, vertices)) std::abort();
  return 0;
}
