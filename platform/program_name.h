// The name a program runs as, for its messages and usage text, and the names of the other
// commands it suggests where it runs. The build tree keeps the short names (meshinfo,
// mesh_to_3ds, ...) beside ./demo.sh in the source tree; installed, every program is
// "korvander-" and its short name with '-' for '_' (korvander-mesh-to-3ds), as
// install/CMakeLists.txt renames them, and `korvander` is the command that prepares and shows a
// model. A program run under an installed name suggests the installed names only.
#pragma once

#include <string>
#include <string_view>

namespace kxl {

// Set once by main from argv[0], before any message is made.
void set_program_name(const char* argv0);

// The last component of argv[0]; `build_name` before main set it (a test running a program's
// code in-process) or when argv[0] names nothing.
std::string program_name(std::string_view build_name);

// Whether the program runs under an installed name (korvander-...).
bool runs_installed();

// The program built as `build_name` as the user runs it where this one runs: its installed
// name when this one runs installed, else `build_name` itself.
std::string command_name(std::string_view build_name);

// The command that prepares a model and shows it: "korvander" installed, "./demo.sh" in the
// source tree.
std::string demo_command();

}  // namespace kxl
