// mesh_to_3ds IN OUT.3ds: any model assimp reads -> a .3ds file with one triangle mesh.
#include <cstdio>
#include <fstream>
#include <string>

#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "tools/mesh_import/mesh_import.h"

namespace {

constexpr char kUsage[] =
    "usage: mesh_to_3ds MODEL OUT.3ds\n"
    "Reads any model assimp reads (OBJ, PLY, STL, glTF/GLB, FBX, DAE, 3DS, ...), places every\n"
    "mesh by its node transform, merges them into one welded triangle mesh and writes it as a\n"
    ".3ds file with one object, which the converter takes.\n";

}  // namespace

int main(int argc, char** argv) {
  if (kxl::asks_for_help(std::vector<std::string_view>(argv + 1, argv + argc))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const kxl::MeshImport imported = kxl::import_mesh(argv[1]);
  if (!imported.ok) {
    std::fprintf(stderr, "mesh_to_3ds: %s: %s\n", argv[1], imported.error.c_str());
    return 1;
  }
  const std::vector<std::uint8_t> bytes = kxl::three_ds::write_file({&imported.mesh, 1});
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "mesh_to_3ds: cannot write %s\n", argv[2]);
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "mesh_to_3ds: cannot write %s\n", argv[2]);
    std::remove(temporary.c_str());
    return 1;
  }
  std::printf("%s: %zu vertices, %zu triangles\n", argv[2], imported.mesh.vertices.size(),
              imported.mesh.faces.size());
  return 0;
}
