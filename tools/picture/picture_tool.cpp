// Command line, file reading and writing of the `picture` program.
#include "tools/picture/picture_tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/same_file.h"
#include "common/shown_text.h"
#include "platform/files.h"
#include "platform/program_name.h"
#include "platform/replaced_file.h"
#include "tools/picture/image_codecs.h"
#include "tools/picture/quantize.h"
#include "tools/picture/resample.h"
#include "tools/picture/scx_picture.h"

namespace kxl {
namespace {

// A step on one named file: its failure is reported as "picture: FILE: what".
template <typename Step>
auto on_file(const std::string& path, Step step) {
  try {
    // The deduced return type passes on whatever the step yields, and also lets a step that
    // returns nothing, such as the final write, go through here.
    return step();
  } catch (const ToolError& error) {
    // The new error keeps the exit code of the one caught, since run_picture returns that code.
    throw ToolError(printable(path) + ": " + error.what(), error.exit_code());
  } catch (const std::bad_alloc&) {
    // run_picture catches only ToolError, so an allocation failure has to become one here to end
    // in a line naming the file.
    throw ToolError(printable(path) + ": out of memory");
  }
}

}  // namespace

std::vector<std::uint8_t> scx_from_image(std::span<const std::uint8_t> file) {
  // Runs from the inside out: cropping and scaling come before the quantizer, which needs exactly
  // 256 x 256 pixels.
  return write_scx(quantize_to_picture(fit_to_screen(decode_image(file))));
}

namespace {

// Writing the output would replace the input before a byte of it is read again.
void refuse_output_over_input(const std::string& input, const std::string& output) {
  if (is_same_file(input, output)) {
    throw ToolError(printable(output) + ": the output is the input file " + printable(input) +
                    " itself; name another file for the output");
  }
}

}  // namespace

std::string picture_usage() {
  // The second line's seven spaces match the width of "usage: ", so both forms line up.
  const std::string self = program_name("picture");
  return "usage: " + self + " to-scx IN.png|IN.jpg OUT.scx\n" + "       " + self +
         " to-png IN.scx OUT.png\n";
}

int run_picture(std::span<const std::string_view> arguments, std::ostream& errors) {
  // The count is tested first, so arguments[0] is only read when it exists.
  if (arguments.size() != 3 || (arguments[0] != "to-scx" && arguments[0] != "to-png")) {
    errors << picture_usage();
    return 2;
  }
  const std::string input(arguments[1]);
  const std::string output(arguments[2]);
  try {
    // Not wrapped in on_file, because the message already names both files.
    refuse_output_over_input(input, output);
    std::vector<std::uint8_t> result;
    if (arguments[0] == "to-scx") {
      const std::vector<std::uint8_t> file = on_file(input, [&] { return read_image_file(input); });
      result = on_file(input, [&] { return scx_from_image(file); });
    } else {
      result = on_file(input, [&] { return encode_png(read_scx(read_scx_file(input))); });
    }
    // By now the whole result is in memory, so an input that fails to read or convert never
    // touches the output.
    on_file(output, [&] { write_file_atomically(output, result); });
  } catch (const ToolError& error) {
    errors << program_name("picture") << ": " << error.what() << '\n';
    return error.exit_code();
  }
  return 0;
}

}  // namespace kxl
