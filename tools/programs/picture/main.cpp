// picture: converts between PNG or JPEG images and the viewer's .scx pictures.
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/program_name.h"
#include "tools/picture/picture_tool.h"

int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (kxl::asks_for_help(arguments)) {
    std::cout << kxl::picture_usage();
    return 0;
  }
  return kxl::run_picture(arguments, std::cerr);
}
