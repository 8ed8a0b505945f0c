// The converter's program: `converter IN.3ds OUT.dcc SCALE`. Reads the 3DS file, collects its
// triangle meshes, centres each and gives it normals, writes them all to the mesh file and
// prints the object count. All file access goes through `files` and all output through
// `console`, so a whole run can work on bytes in memory.
#pragma once

#include <span>
#include <string_view>

#include "converter/converter_state.h"
#include "converter/text_screen.h"
#include "platform/console.h"
#include "platform/files.h"

namespace kxl::converter {

// What `converter --help` prints.
inline constexpr std::string_view kConverterUsage =
    "usage: converter IN.3ds OUT.dcc SCALE\n"
    "Reads the triangle meshes of the 3D Studio file IN.3ds, divides every coordinate by SCALE,\n"
    "stores it in 8.8 fixed point (256 = 1.0), centres each object, gives it face and vertex\n"
    "normals, and writes all objects to the mesh file OUT.dcc. The packer reads the mesh file as\n"
    "\"zarvok.dcc\" and takes its first object. `meshinfo IN.3ds` prints the SCALE that makes the\n"
    "first object fill the viewer's view. A failure ends with \"Runtime error N\" and exit code "
    "N.\n";

// `args` are the command-line arguments after the program name; a missing one reads as empty.
// Returns the exit code: 0, or the number of the run-time error that stopped the run, which is
// then reported on the console's standard error.
int run_converter(std::span<const std::string_view> args, FileSystem& files, Console& console);
// The same with the clock that paces terminal redraws given.
int run_converter(std::span<const std::string_view> args, FileSystem& files, Console& console,
                  MillisecondClock clock);

// The steps of a run on a state record, for tests that look at the state afterwards. Stops
// throw ToolError.
void convert(ConverterState& state, std::span<const std::string_view> args);

}  // namespace kxl::converter
