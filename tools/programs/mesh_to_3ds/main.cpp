// mesh_to_3ds [--no-simplify] [--one-sided] MODEL OUT.3ds: any model -> the .3ds the converter
// takes, through the one preparation, and the scale divisor to give the converter.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/same_file.h"
#include "common/shown_text.h"
#include "common/system_errors.h"
#include "common/tool_error.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/program_name.h"
#include "platform/replaced_file.h"
#include "tools/preparation/preparation.h"

namespace {

// What --help prints, and a wrong command line on standard error, under the name it runs as.
std::string usage() {
  return "usage: " + kxl::program_name("mesh_to_3ds") +
         " [--no-simplify] [--one-sided] MODEL OUT.3ds\n"
         "Reads any model assimp reads (OBJ, PLY, STL, glTF/GLB, FBX, DAE, 3DS, ...), places "
         "every\n"
         "mesh by its node transform, merges them into one welded triangle mesh and writes it as "
         "a\n"
         ".3ds file with one object, which the converter takes; a .3ds of one closed object that\n"
         "fits is copied as it is. A model past the viewer's limits (65,535 faces, 65,535 "
         "vertices,\n"
         "85,333 of both together) is simplified to fit, and a mesh with open edges gets each "
         "face\n"
         "drawn from behind as well. Prints what it did, then \"scale: N\", the scale divisor to\n"
         "give the converter.\n"
         "  --no-simplify  refuse a model past the limits instead of simplifying it\n"
         "  --one-sided    leave an open mesh's faces as they are, seen from their front only\n";
}

// A failure leaves OUT as it was and no temporary beside it.
void write_output(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  kxl::ReplaceFailure failure;
  if (const int error = kxl::replace_file(kxl::host_files(), path, bytes, failure)) {
    throw kxl::ToolError("cannot write " + kxl::printable(path) + ": " +
                         kxl::system_error_text(error));
  }
}

// The output replaces what its name held: over a file the model is made of (a glTF's buffer, an
// OBJ's materials, a picture), it would destroy the model, under whatever name it was given.
void refuse_output_in_model(const std::string& out, const std::string& model,
                            const std::vector<kxl::ModelFile>& files) {
  kxl::FileFacts output;
  if (kxl::host_files().inspect(out, output) != 0) return;
  for (const kxl::ModelFile& file : files) {
    if (output.exists() && output.device == file.device && output.inode == file.inode) {
      throw kxl::ToolError("the output " + kxl::quoted(out) + " is " + kxl::quoted(file.path) +
                           ", a file the model " + kxl::quoted(model) +
                           " is made of; name another file for the output");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (kxl::asks_for_help(arguments)) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  kxl::preparation::Options options;
  std::vector<std::string> paths;
  for (const std::string_view argument : arguments) {
    if (argument == "--no-simplify") {
      options.simplify = false;
    } else if (argument == "--one-sided") {
      options.two_sided = false;
    } else if (argument.starts_with("--")) {
      std::fputs(usage().c_str(), stderr);
      return 1;
    } else {
      paths.emplace_back(argument);
    }
  }
  if (paths.size() != 2) {
    std::fputs(usage().c_str(), stderr);
    return 1;
  }
  const std::string& model = paths[0];
  const std::string& out = paths[1];
  if (!kxl::preparation::is_three_ds(out)) {
    std::fprintf(stderr, "%s: the output %s is not named .3ds; name a .3ds file for the output\n",
                 kxl::program_name("mesh_to_3ds").c_str(), kxl::quoted(out).c_str());
    std::fputs(usage().c_str(), stderr);
    return 1;
  }
  try {
    const kxl::ChildLimits limits = kxl::import_limits(std::getenv(kxl::kImportTimeSetting));
    // The output replaces what its name held: over the model, it would destroy it.
    if (kxl::is_same_file(model, out)) {
      throw kxl::ToolError("the output " + kxl::printable(out) + " is the model " +
                           kxl::printable(model) + " itself; name another file for the output");
    }
    kxl::preparation::Preparation prepared;
    try {
      prepared = kxl::preparation::prepare(model, options, limits);
    } catch (const kxl::ToolError& error) {
      throw kxl::ToolError(kxl::printable(model) + ": " + error.what(), error.exit_code());
    }
    refuse_output_in_model(out, model, prepared.files);
    write_output(out, prepared.three_ds);
    for (const std::string& note : prepared.notes) std::printf("%s\n", note.c_str());
    std::printf("%s: %zu vertices, %zu triangles%s\n", kxl::printable(out).c_str(),
                prepared.vertex_count, prepared.face_count,
                prepared.untouched ? ", the model as it is" : "");
    for (const std::string& warning : prepared.warnings) {
      std::printf("warning: %s\n", warning.c_str());
    }
    std::printf("scale: %s\n", prepared.scale_text.c_str());
    return 0;
  } catch (const kxl::ToolError& error) {
    std::fprintf(stderr, "%s: %s\n", kxl::program_name("mesh_to_3ds").c_str(), error.what());
    return error.exit_code();
  }
}
