// viewer: shows "test.kvx" turning over "my1.scx". The command line is ignored, but for --help.
#include <cstring>

#include "platform/host/host_platform.h"
#include "viewer/start/viewer_main.h"

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    kxl::StandardConsole().write_text(kxl::kViewerUsage);
    return 0;
  }
  kxl::HostPlatform host;
  if (!host.error().empty()) {
    kxl::StandardConsole console;
    console.write_error("viewer: " + host.error() + "\n");
    return 2;
  }
  kxl::Platform platform = host.view();
  const int code = kxl::viewer_main(platform);
  // A failed recording was reported when it happened; the viewer's own ending stays as it was.
  return host.recording_failed() ? 2 : code;
}
