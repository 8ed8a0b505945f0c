// Run-time error stops and their report.
#include "converter/runtime_error.h"

#include <system_error>
#include <utility>

namespace kxl::converter {

void stop(int number, std::string explanation) {
  throw RuntimeError{number, std::move(explanation)};
}

std::string runtime_error_report(const RuntimeError& error) {
  return "Runtime error " + std::to_string(error.number) + ": " + error.explanation + "\n";
}

std::string system_error_text(int error) { return std::generic_category().message(error); }

}  // namespace kxl::converter
