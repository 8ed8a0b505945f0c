// viewer: shows "test.kvx" turning over "my1.scx". The command line is ignored, but for --help
// or -h alone.
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/host/host_platform.h"
#include "viewer/start/viewer_main.h"

int main(int argc, char** argv) {
  if (kxl::asks_for_help(std::vector<std::string_view>(argv + 1, argv + argc))) {
    kxl::StandardConsole().write_text(kxl::kViewerUsage);
    return 0;
  }
  kxl::HostPlatform host(kxl::kFrameLimit);
  if (!host.error().empty()) {
    kxl::StandardConsole console;
    console.write_error("viewer: " + host.error() + "\n");
    return 2;
  }
  kxl::Platform platform = host.view();
  const int code = kxl::viewer_main(platform, host.run_mode(), host.turns());
  // A failed recording was reported when it happened; the viewer's own ending stays as it was.
  return host.recording_failed() ? 2 : code;
}
