// viewer: shows "test.kvx" turning over "my1.scx". The command line is ignored.
#include "platform/host_platform.h"
#include "viewer/start/viewer_main.h"

int main() {
  kxl::HostPlatform host;
  if (!host.error().empty()) {
    kxl::StandardConsole console;
    console.write_error("viewer: " + host.error() + "\n");
    return 2;
  }
  kxl::Platform platform = host.view();
  return kxl::viewer_main(platform);
}
