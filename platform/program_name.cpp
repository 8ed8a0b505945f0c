// The program's name, kept from argv[0].
#include "platform/program_name.h"

namespace kxl {

namespace {

// Keeps one run name, taken from argv[0], and derives from it the command names shown to users.
// The prefix decides between installed and build-tree wording; an empty name counts as not
// installed.
constexpr std::string_view kInstalledPrefix = "korvander-";

std::string& run_name() {
  static std::string name;
  return name;
}

}  // namespace

void set_program_name(const char* argv0) {
  const std::string_view path = argv0 != nullptr ? argv0 : "";
  const std::size_t slash = path.rfind('/');
  // A path ending in a slash leaves the name empty, so program_name() falls back to build_name.
  run_name() = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
}

std::string program_name(std::string_view build_name) {
  return run_name().empty() ? std::string(build_name) : run_name();
}

bool runs_installed() { return run_name().starts_with(kInstalledPrefix); }

std::string command_name(std::string_view build_name) {
  if (!runs_installed()) return std::string(build_name);
  std::string name(kInstalledPrefix);
  for (const char c : build_name) name.push_back(c == '_' ? '-' : c);
  return name;
}

std::string demo_command() { return runs_installed() ? "korvander" : "./demo.sh"; }

}  // namespace kxl
