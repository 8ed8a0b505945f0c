// The command-line convention every program and script shares: `--help` or `-h` as the only
// argument asks for the usage, which goes to standard output with exit code 0. Any other
// arguments keep their meaning, so a file named "-h" is still reachable as "./-h".
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace kxl {

inline bool asks_for_help(std::span<const std::string_view> args) {
  return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

// For a program of one usage text and exactly `count` arguments: the exit code to leave with
// (0 after the usage asked for, 2 after it went to standard error for a wrong count), or
// nothing when the arguments are as they should be.
inline std::optional<int> usage_exit(int argc, char** argv, const char* usage, int count) {
  const std::span<char*> given(argv + 1, static_cast<std::size_t>(argc - 1));
  if (given.size() == 1 && asks_for_help(std::array{std::string_view(given[0])})) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (given.size() == static_cast<std::size_t>(count)) return std::nullopt;
  std::fputs(usage, stderr);
  return 2;
}

}  // namespace kxl
