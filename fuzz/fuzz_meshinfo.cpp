// Fuzz target: meshinfo's whole run on a byte string taken as the .3ds file, in memory: the
// converter's walk for the listing, then the search for the scale. Beyond "no crash", it checks
// what a run promises: no file left open; either the report with one "scale: " line and nothing
// on standard error, or one line on standard error and exit code 1; and a printed scale the
// converter takes on the same bytes (a file it would refuse there is a failure, not a report).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/converter.h"
#include "platform/fakes/fake_console.h"
#include "platform/memory_file_system.h"
#include "tools/meshinfo/meshinfo.h"

namespace {

// How many lines of `text` begin with `start`.
int lines_starting(std::string_view text, std::string_view start) {
  int count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (text.substr(at).starts_with(start)) ++count;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kxl;
  FakeConsole console;
  MemoryFileSystem files;
  files.files["in.3ds"].assign(data, data + size);
  const std::string_view args[] = {"in.3ds"};
  const int exit_code = meshinfo::run_meshinfo(args, files, console);

  if (files.open_count() != 0) std::abort();
  if (files.files.size() != 1) std::abort();  // meshinfo only reads
  if (exit_code != 0) {
    if (exit_code != 1 || !console.out.empty()) std::abort();
    if (!console.err.starts_with("meshinfo: ") || lines_starting(console.err, "") != 1)
      std::abort();
    if (!console.err.ends_with('\n')) std::abort();
    return 0;
  }
  if (!console.err.empty() || lines_starting(console.out, "scale: ") != 1) std::abort();

  const std::size_t at = console.out.find("\nscale: ") + 8;
  const std::string scale = console.out.substr(at, console.out.find('\n', at) - at);
  FakeConsole converter_console;
  const std::string_view converter_args[] = {"in.3ds", "out.dcc", scale};
  if (converter::run_converter(converter_args, files, converter_console) != 0) std::abort();
  return 0;
}
