// packer: turns "zarvok.dcc" into "test.kvx" in the current directory. It takes no arguments;
// `--help` alone prints what it does, any other arguments are ignored.
#include <string_view>
#include <vector>

#include "packer/packer.h"
#include "platform/command_line.h"
#include "platform/program_name.h"

int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  kxl::StandardConsole console;
  if (kxl::asks_for_help(args)) {
    console.write_text(kxl::packer::packer_usage());
    return 0;
  }
  kxl::PosixFileSystem files;
  kxl::ExtendedMemory memory;
  return kxl::packer::run_packer(files, console, memory);
}
