// make_tori DIR: writes the converter benchmark's tori as .3ds files, torus_5000.3ds,
// torus_50000.3ds and torus_65000.3ds, for whole-process runs of the converter.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "bench/converter/torus.h"
#include "platform/command_line.h"
#include "tools/three_ds/three_ds_writer.h"

// Builds each torus in turn, turns it into .3ds bytes in memory and writes them to a file named by
// its face count. It stops at the first file that fails, leaving the earlier ones in place.
int main(int argc, char** argv) {
  const char* usage =
      "usage: make_tori DIR\n"
      "Writes the converter benchmark's tori of 5,000, 50,000 and 65,000 faces into DIR as\n"
      "torus_5000.3ds, torus_50000.3ds and torus_65000.3ds.\n";
  if (const auto code = kxl::usage_exit(argc, argv, usage, 1)) return *code;
  for (const int faces : {5000, 50000, 65000}) {
    const kxl::three_ds::Mesh mesh = kxl::converter::torus(faces);
    const std::vector<std::uint8_t> bytes = kxl::three_ds::write_file(std::span(&mesh, 1));
    const std::string path = std::string(argv[1]) + "/torus_" + std::to_string(faces) + ".3ds";
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // One check covers opening, writing and flushing: a stream that failed earlier stays failed,
    // so a missing directory shows up here too.
    if (!file.flush()) {
      std::fprintf(stderr, "make_tori: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
