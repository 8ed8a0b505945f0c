// The command-line convention every program and script shares: `--help` or `-h` as the only
// argument asks for the usage, which goes to standard output with exit code 0. Any other
// arguments keep their meaning, so a file named "-h" is still reachable as "./-h".
#pragma once

#include <span>
#include <string_view>

namespace kxl {

inline bool asks_for_help(std::span<const std::string_view> args) {
  return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

}  // namespace kxl
