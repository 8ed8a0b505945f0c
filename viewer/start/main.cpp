// viewer: shows "test.kvx" turning over "my1.scx". The command line is ignored, but for --help
// or -h alone, and --check-settings alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/host/host_platform.h"
#include "platform/host/viewer_settings.h"
#include "platform/program_name.h"
#include "viewer/start/viewer_main.h"

namespace {

constexpr int kSettingRefused = 2;

int refuse(const std::string& reason) {
  kxl::StandardConsole().write_error(kxl::program_name("viewer") + ": " + reason + "\n");
  return kSettingRefused;
}

}  // namespace

int main(int argc, char** argv) {
  kxl::set_program_name(argv[0]);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (kxl::asks_for_help(args)) {
    kxl::StandardConsole().write_text(kxl::viewer_usage());
    return 0;
  }
  // For a script that prepares a run: the settings' verdict before its work, not after.
  if (args.size() == 1 && args[0] == "--check-settings") {
    kxl::ViewerSettings settings;
    const std::optional<std::string> refusal = kxl::read_viewer_settings(settings);
    return refusal ? refuse(*refusal) : 0;
  }
  kxl::HostPlatform host(kxl::kFrameLimit);
  if (!host.error().empty()) return refuse(host.error());
  kxl::Platform platform = host.view();
  const int code = kxl::viewer_main(platform, host.run_mode(), host.turns());
  // A failed recording was reported when it happened; the viewer's own ending stays as it was.
  return host.recording_failed() ? 2 : code;
}
