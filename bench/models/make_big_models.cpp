// make_big_models DIR: writes the models of the big-model benchmark (big_model.sh) into DIR: a
// latitude-longitude sphere of 1000 x 1000 quads (2,000,000 faces) as sphere_2m.obj and as a
// binary PLY, sphere_2m.ply, and one of 1000 x 500 quads (1,000,000 faces) as sphere_1m.obj.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "bench/models/model_files.h"
#include "platform/command_line.h"

using kxl::bench::Grid;
using kxl::bench::write_obj;
using kxl::bench::write_ply;

namespace {

// rings x segments quads, two faces each; the first and last rows of vertices sit at the poles,
// so a pole is one position named by many vertices, as a modeller's sphere grid has it.
Grid sphere(int rings, int segments) {
  Grid grid;
  for (int i = 0; i <= rings; ++i) {
    const double theta = std::numbers::pi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double phi = 2 * std::numbers::pi * j / segments;
      grid.vertices.push_back(static_cast<float>(std::sin(theta) * std::cos(phi)));
      grid.vertices.push_back(static_cast<float>(std::cos(theta)));
      grid.vertices.push_back(static_cast<float>(std::sin(theta) * std::sin(phi)));
    }
  }
  const auto at = [&](int i, int j) {
    return static_cast<std::uint32_t>(i * segments + (j % segments));
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      for (const std::uint32_t k :
           {at(i, j), at(i + 1, j + 1), at(i + 1, j), at(i, j), at(i, j + 1), at(i + 1, j + 1)}) {
        grid.faces.push_back(k);
      }
    }
  }
  return grid;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: make_big_models DIR\n"
      "Writes a sphere grid of 2,000,000 faces into DIR as sphere_2m.obj and sphere_2m.ply\n"
      "(binary) and one of 1,000,000 faces as sphere_1m.obj.\n";
  if (const auto code = kxl::usage_exit(argc, argv, usage, 1)) return *code;
  const std::string dir = argv[1];
  const Grid big = sphere(1000, 1000);
  const Grid half = sphere(500, 1000);
  if (!write_obj(big, dir + "/sphere_2m.obj") || !write_ply(big, dir + "/sphere_2m.ply") ||
      !write_obj(half, dir + "/sphere_1m.obj")) {
    std::fprintf(stderr, "make_big_models: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
