// converter IN.3ds OUT.dcc SCALE: turns the triangle meshes of a 3DS file into a mesh file.
#include <string_view>
#include <vector>

#include "converter/run_converter.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program_name.h"

int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  kxl::PosixFileSystem files;
  kxl::StandardConsole console;
  return kxl::converter::run_converter(args, files, console);
}
