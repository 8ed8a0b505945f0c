// mesh_to_3ds IN OUT.3ds: any model assimp reads -> a .3ds file with one triangle mesh.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/mesh_import/mesh_import.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mesh_to_3ds MODEL OUT.3ds\n");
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
