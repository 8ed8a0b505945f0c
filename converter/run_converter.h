// The converter's program: `converter IN.3ds OUT.dcc SCALE`. Reads the 3DS file, collects its
// triangle meshes, centres each and gives it normals, writes them all to the mesh file and
// prints the object count. All file access goes through `files` and all output through
// `console`, so a whole run can work on bytes in memory.
#pragma once

#include <span>
#include <string_view>

#include "converter/converter.h"
#include "converter/converter_state.h"
#include "converter/text_screen.h"
#include "platform/console.h"
#include "platform/files.h"

namespace kxl::converter {

// run_converter (converter/converter.h) with the clock that paces terminal redraws given.
int run_converter(std::span<const std::string_view> args, FileSystem& files, Console& console,
                  MillisecondClock clock);

// The steps of a run on a state record, for tests that look at the state afterwards. Stops
// throw ToolError.
void convert(ConverterState& state, std::span<const std::string_view> args);

}  // namespace kxl::converter
