// picture: converts between PNG or JPEG images and the viewer's .scx pictures.
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "tools/picture/picture_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (kxl::asks_for_help(arguments)) {
    std::cout << kxl::kPictureUsage;
    return 0;
  }
  return kxl::run_picture(arguments, std::cerr);
}
