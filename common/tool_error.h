// How the tools (converter, packer, picture, meshinfo, the mesh import) stop on a failure: the
// code that finds it throws one ToolError with the message and the exit code, and the tool's run
// function catches it in one place, prints it in the tool's own form and returns the code. The
// rule for the whole codebase is in CONTRIBUTING.md.
#pragma once

#include <stdexcept>
#include <string>

#include "common/system_errors.h"

namespace kxl {

// A tool's exit code for a failure its own table gives no number to.
inline constexpr int kExitFailure = 1;

class ToolError : public std::runtime_error {
 public:
  // `message` says what went wrong and with which file, without the tool's prefix.
  explicit ToolError(const std::string& message, int exit_code = kExitFailure)
      : std::runtime_error(message), exit_code_(exit_code) {}

  int exit_code() const noexcept { return exit_code_; }

 private:
  int exit_code_;
};

}  // namespace kxl
