// meshinfo [--no-simplify] [--one-sided] MODEL: for a .3ds, the objects the converter takes and
// the scale to give it; for every model, what the one preparation (the demo's, korvander's, the
// page's and mesh_to_3ds's) makes of it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/shown_text.h"
#include "common/tool_error.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program_name.h"
#include "tools/meshinfo/meshinfo.h"
#include "tools/preparation/preparation.h"

int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  kxl::PosixFileSystem files;
  kxl::StandardConsole console;
  if (kxl::asks_for_help(args)) {
    console.write_text(kxl::meshinfo::meshinfo_usage());
    return 0;
  }
  kxl::preparation::Options options;
  std::vector<std::string_view> paths;
  for (const std::string_view arg : args) {
    if (arg == "--no-simplify") {
      options.simplify = false;
    } else if (arg == "--one-sided") {
      options.two_sided = false;
    } else if (arg.starts_with("--")) {
      console.write_error(kxl::meshinfo::meshinfo_usage());
      return 1;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 1) {
    console.write_error(kxl::meshinfo::meshinfo_usage());
    return 1;
  }
  const std::string model(paths[0]);
  // The whole report is made before any of it is printed: a failure in a later part leaves
  // standard output empty and says only what failed.
  try {
    std::string out = kxl::preparation::is_three_ds(model)
                          ? kxl::meshinfo::three_ds_report(files, model)
                          : "file: " + kxl::printable(model) + "\n";
    const kxl::ChildLimits limits = kxl::import_limits(std::getenv(kxl::kImportTimeSetting));
    kxl::preparation::Preparation prepared;
    try {
      prepared = kxl::preparation::prepare(model, options, limits);
    } catch (const kxl::ToolError& error) {
      throw kxl::ToolError(kxl::printable(model) + ": " + error.what(), error.exit_code());
    }
    out += "prepared (as " + kxl::command_name("mesh_to_3ds") + ", " + kxl::demo_command() +
           " and the page prepare it):\n";
    for (const std::string& line :
         kxl::preparation::describe(prepared.account, prepared.face_count, prepared.vertex_count)) {
      out += "  " + line + "\n";
    }
    out += "  scale: " + prepared.scale_text + "\n";
    for (const std::string& warning : prepared.warnings) out += "  warning: " + warning + "\n";
    console.write_text(out);
    return 0;
  } catch (const kxl::ToolError& error) {
    console.write_error(kxl::meshinfo::failure_line(error));
    return error.exit_code();
  }
}
