// Run-time error stops and their report.
#include "converter/runtime_error.h"

namespace kxl::converter {

void stop(int number, const std::string& explanation) { throw ToolError(explanation, number); }

std::string runtime_error_report(const ToolError& error) {
  return "Runtime error " + std::to_string(error.exit_code()) + ": " + error.what() + "\n";
}

}  // namespace kxl::converter
