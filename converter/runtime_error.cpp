// Run-time error stops and their report.
#include "converter/runtime_error.h"

#include "common/system_errors.h"

namespace kxl::converter {

// Turns file errors into stop numbers, carries a number as the exit code of a thrown ToolError,
// and reads it back when the report is built.
int file_error_stop(int error) {
  switch (error) {
    case kErrorNotRegularFile:
      return kErrorInputNotRegular;
    case kErrorNotWritableKind:
      return kErrorOutputNotWritable;
    default:
      return linux_error_number(error);
  }
}

// ToolError takes the explanation first and the number second, the reverse of the order here.
void stop(int number, const std::string& explanation) { throw ToolError(explanation, number); }

std::string runtime_error_report(const ToolError& error) {
  return "Runtime error " + std::to_string(error.exit_code()) + ": " + error.what() + "\n";
}

}  // namespace kxl::converter
