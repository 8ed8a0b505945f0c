// make_sample_assets DIR: writes the sample model DIR/sample.3ds and the default picture
// DIR/my1.scx, and prints the converter's scale divisor for the model as "scale: N".
#include <string>
#include <string_view>
#include <vector>

#include "common/shown_text.h"
#include "common/tool_error.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program_name.h"
#include "platform/replaced_file.h"
#include "tools/sample_assets/sample_assets.h"

namespace {

// What --help prints, and a wrong command line on standard error, under the name it runs as.
std::string usage() {
  return "usage: " + kxl::program_name("make_sample_assets") +
         " DIR\n"
         "Writes the sample model DIR/sample.3ds and the sample picture DIR/my1.scx (both made in\n"
         "code) and prints the converter's scale divisor for the model as \"scale: N\".\n";
}

// Puts bytes in place as path (ReplacedFile); a failure throws ToolError.
void write_whole_file(kxl::FileSystem& files, const std::string& path,
                      std::span<const std::uint8_t> bytes) {
  // replace_file returns zero on success; otherwise it returns the system error number, and
  // failure tells which step went wrong and on what name.
  kxl::ReplaceFailure failure;
  if (const int error = kxl::replace_file(files, path, bytes, failure)) {
    // Create, close and write are tested by name; whatever other step is left is reported as
    // "rename".
    const char* step = failure.step == kxl::ReplacedFile::Step::create  ? "create"
                       : failure.step == kxl::ReplacedFile::Step::close ? "close"
                       : failure.step == kxl::ReplacedFile::Step::write ? "write"
                                                                        : "rename";
    throw kxl::ToolError(std::string("cannot ") + step + " " + kxl::printable(failure.name) + ": " +
                         kxl::system_error_text(error));
  }
}

}  // namespace

// Exits with 0 after help or when both files are written, 2 for a wrong argument count, and with
// the ToolError's own code when a write fails.
int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  kxl::StandardConsole console;
  // Asked before the count is checked, since a lone --help also makes argc 2 and would be taken
  // for DIR.
  if (kxl::asks_for_help(std::vector<std::string_view>(argv + 1, argv + argc))) {
    console.write_text(usage());
    return 0;
  }
  if (argc != 2) {
    console.write_error(usage());
    return 2;
  }
  const std::string directory = argv[1];
  kxl::PosixFileSystem files;

  const kxl::sample_assets::SampleModel model = kxl::sample_assets::make_sample_model();
  const kxl::three_ds::Mesh meshes[] = {model.mesh};
  // The braced list is built in full before the loop starts, so the bytes of both files exist
  // before the first is written. The model goes first: if the picture then fails, the new
  // sample.3ds stays in DIR.
  for (const auto& [name, bytes] :
       {std::pair{std::string("sample.3ds"), kxl::three_ds::write_file(meshes)},
        std::pair{std::string(kxl::kPictureFileName), kxl::sample_assets::make_picture_file()}}) {
    try {
      write_whole_file(files, directory + "/" + name, bytes);
    } catch (const kxl::ToolError& error) {
      console.write_error(kxl::program_name("make_sample_assets") + ": " + error.what() + "\n");
      return error.exit_code();
    }
  }
  // Reached only once both files are in place, so a failed run prints no counts and no scale.
  console.write_text("sample.3ds: " + std::to_string(model.mesh.faces.size()) + " faces, " +
                     std::to_string(model.mesh.vertices.size()) + " vertices\n");
  // This size is fixed text, not read from the picture's bytes, so it must be changed along with
  // make_picture_file.
  console.write_text("my1.scx: 256 x 256 environment picture\n");
  console.write_text("scale: " + std::to_string(model.scale) + "\n");
  return 0;
}
