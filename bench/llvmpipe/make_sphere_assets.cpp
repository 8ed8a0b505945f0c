// make_sphere_assets DIR: writes the sphere's object image and the sample picture into DIR, for
// a headless viewer run over the same scene the GL program draws.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/llvmpipe/sphere_scene.h"
#include "common/object_image.h"
#include "common/picture_file.h"
#include "platform/command_line.h"
#include "tools/sample_assets/sample_assets.h"

namespace {

// Builds the sphere's object image and the picture in memory and writes each through one helper,
// which reports failure as false, into a directory that must already exist. The exit status is 0
// on success or for help, 2 for a wrong argument count and 1 when either write fails.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: make_sphere_assets DIR\n"
      "writes the 5,000-face sphere's test.kvx and the sample my1.scx into DIR\n";
  if (const auto code = kxl::usage_exit(argc, argv, usage, 1)) return *code;
  const std::string dir = argv[1];
  const auto image =
      kxl::test_support::object_image_bytes(kxl::llvmpipe_bench::make_scene_sphere());
  if (!write_file(dir + "/" + kxl::kObjectImageFileName, image) ||
      !write_file(dir + "/" + kxl::kPictureFileName, kxl::sample_assets::make_picture_file())) {
    std::fprintf(stderr, "make_sphere_assets: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
