// Meshes made in code for the benchmarks, written as the formats a user's library holds: OBJ,
// binary PLY, binary STL and OFF. Each writer gives false when the file cannot be written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kxl::bench {

struct Grid {
  std::vector<float> vertices;       // x, y, z each
  std::vector<std::uint32_t> faces;  // three indices each
};

inline bool write_obj(const Grid& grid, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  for (std::size_t v = 0; v < grid.vertices.size(); v += 3) {
    std::fprintf(file, "v %.6f %.6f %.6f\n", grid.vertices[v], grid.vertices[v + 1],
                 grid.vertices[v + 2]);
  }
  for (std::size_t f = 0; f < grid.faces.size(); f += 3) {  // OBJ counts from 1
    std::fprintf(file, "f %u %u %u\n", grid.faces[f] + 1, grid.faces[f + 1] + 1,
                 grid.faces[f + 2] + 1);
  }
  return std::fclose(file) == 0;
}

inline bool write_ply(const Grid& grid, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file,
               "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\n"
               "property float y\nproperty float z\nelement face %zu\n"
               "property list uchar int vertex_indices\nend_header\n",
               grid.vertices.size() / 3, grid.faces.size() / 3);
  std::fwrite(grid.vertices.data(), sizeof(float), grid.vertices.size(), file);
  for (std::size_t f = 0; f < grid.faces.size(); f += 3) {
    unsigned char record[13] = {3};
    std::memcpy(record + 1, &grid.faces[f], 12);
    std::fwrite(record, 1, sizeof record, file);
  }
  return std::fclose(file) == 0;
}

// Binary STL: each face its three corners, with a zero normal (readers make their own).
inline bool write_stl(const Grid& grid, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  char header[80] = "binary STL made in code for the benchmarks";
  std::fwrite(header, 1, sizeof header, file);
  const auto count = static_cast<std::uint32_t>(grid.faces.size() / 3);
  std::fwrite(&count, sizeof count, 1, file);
  for (std::size_t f = 0; f < grid.faces.size(); f += 3) {
    unsigned char record[50] = {};
    for (std::size_t k = 0; k < 3; ++k) {
      std::memcpy(record + 12 + 12 * k, &grid.vertices[3 * std::size_t{grid.faces[f + k]}], 12);
    }
    std::fwrite(record, 1, sizeof record, file);
  }
  return std::fclose(file) == 0;
}

inline bool write_off(const Grid& grid, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "OFF\n%zu %zu 0\n", grid.vertices.size() / 3, grid.faces.size() / 3);
  for (std::size_t v = 0; v < grid.vertices.size(); v += 3) {
    std::fprintf(file, "%.6f %.6f %.6f\n", grid.vertices[v], grid.vertices[v + 1],
                 grid.vertices[v + 2]);
  }
  for (std::size_t f = 0; f < grid.faces.size(); f += 3) {
    std::fprintf(file, "3 %u %u %u\n", grid.faces[f], grid.faces[f + 1], grid.faces[f + 2]);
  }
  return std::fclose(file) == 0;
}

}  // namespace kxl::bench
