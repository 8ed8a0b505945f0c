// meshinfo FILE.3ds: lists the objects the converter takes and prints the scale to give it.
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "tools/meshinfo/meshinfo.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  kxl::PosixFileSystem files;
  kxl::StandardConsole console;
  return kxl::meshinfo::run_meshinfo(args, files, console);
}
