// mesh_to_3ds IN OUT.3ds: any model assimp reads -> a .3ds file with one triangle mesh.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/same_file.h"
#include "common/system_errors.h"
#include "common/tool_error.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/replaced_file.h"
#include "tools/mesh_import/mesh_import.h"

namespace {

constexpr char kUsage[] =
    "usage: mesh_to_3ds MODEL OUT.3ds\n"
    "Reads any model assimp reads (OBJ, PLY, STL, glTF/GLB, FBX, DAE, 3DS, ...), places every\n"
    "mesh by its node transform, merges them into one welded triangle mesh and writes it as a\n"
    ".3ds file with one object, which the converter takes.\n";

// A failure leaves OUT as it was and no temporary beside it.
void write_output(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  kxl::ReplaceFailure failure;
  // Zero means the file was replaced; any other value is a system error number, which becomes the
  // text of the message.
  if (const int error = kxl::replace_file(kxl::host_files(), path, bytes, failure)) {
    throw kxl::ToolError("cannot write " + path + ": " + kxl::system_error_text(error));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Asked before the arguments are counted, so a lone help request ends with 0 and not with the
  // usage error's 1.
  if (kxl::asks_for_help(std::vector<std::string_view>(argv + 1, argv + argc))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    // Inside the try, so that a ToolError over the setting's value is reported below with its own
    // exit code.
    const kxl::ChildLimits limits = kxl::import_limits(std::getenv(kxl::kImportTimeSetting));
    // The output replaces what its name held: over the model, it would destroy it.
    if (kxl::is_same_file(argv[1], argv[2])) {
      throw kxl::ToolError("the output " + std::string(argv[2]) + " is the model " +
                           std::string(argv[1]) + " itself; name another file for the output");
    }
    kxl::three_ds::Mesh mesh;
    try {
      // The importer runs in a child process, so its crash, memory limit or timeout arrives here
      // as a ToolError; so does a mesh of over 65,535 vertices or triangles.
      mesh = kxl::import_mesh_in_child(argv[1], limits);
    } catch (const kxl::ToolError& error) {
      // Messages such as "no such file" do not name the model, so its path goes in front; the exit
      // code is carried over.
      throw kxl::ToolError(std::string(argv[1]) + ": " + error.what(), error.exit_code());
    }
    // The whole file is built in memory before the output is touched.
    write_output(argv[2], kxl::three_ds::write_file({&mesh, 1}));
    std::printf("%s: %zu vertices, %zu triangles\n", argv[2], mesh.vertices.size(),
                mesh.faces.size());
    return 0;
  } catch (const kxl::ToolError& error) {
    std::fprintf(stderr, "mesh_to_3ds: %s\n", error.what());
    return error.exit_code();
  }
}
