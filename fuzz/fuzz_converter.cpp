// Fuzz target: the converter's whole run on a byte string taken as the .3ds file: reading,
// centring, normals and writing the mesh file, all in memory. Byte 0 picks the scale argument.
// Beyond "no crash", it checks what a run promises: no file left open, a mesh file only after a
// successful run with objects, and a mesh file whose objects exactly fill it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/mesh_file.h"
#include "converter/run_converter.h"
#include "platform/console.h"
#include "platform/fakes/fake_console.h"
#include "platform/files.h"
#include "platform/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kxl;
  if (size < 1) return 0;
  constexpr std::string_view kScales[] = {"1", "0.001", "256", "1e-30", "-3.5", "0", "abc", ""};
  const std::string_view scale = kScales[data[0] % std::size(kScales)];
  FakeConsole console;
  MemoryFileSystem files;
  files.files["in.3ds"].assign(data + 1, data + size);
  const std::string_view args[] = {"in.3ds", "out.dcc", scale};
  const int exit_code = converter::run_converter(args, files, console, [] { return 0; });

  if (files.open_count() != 0) std::abort();
  const auto mesh = files.files.find("out.dcc");
  if (mesh == files.files.end()) return 0;
  if (exit_code != 0) std::abort();  // the mesh file is created only once everything is read
  // The objects lie back to back and fill the file exactly.
  const std::vector<std::uint8_t>& bytes = mesh->second;
  std::uint64_t offset = 0;
  while (offset < bytes.size()) {
    if (bytes.size() - offset < kMeshObjectHeaderSize) std::abort();
    const MeshObjectHeader header = read_mesh_object_header(bytes.data() + offset);
    offset += mesh_object_size(header.face_count, header.vertex_count);
  }
  if (offset != bytes.size()) std::abort();
  return 0;
}
