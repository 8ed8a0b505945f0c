// make_model_library COUNT DIR: a library of COUNT models for the gallery's benchmark
// (library.sh), made in code and the same on every run: a hundred to a folder, shapes of
// several kinds (a torus knot's tube, a rounded box, a bumpy sphere) with face counts spread
// from 500 to 200,000 (a few past the viewer's limits, so some are simplified), as OBJ, binary
// STL, binary PLY and OFF in turn, and one in a hundred damaged (cut short), as a real
// library has a few.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

struct Mesh {
  std::vector<float> vertices;       // x, y, z each
  std::vector<std::uint32_t> faces;  // three indices each
};

// A closed tube of `rings` x `segments` quads around a path given by `centre`, with `radius`
// at each point of it: the one rule behind every shape here.
template <typename Centre, typename Radius>
Mesh tube(int rings, int segments, Centre centre, Radius radius) {
  Mesh m;
  for (int i = 0; i < rings; ++i) {
    const double t = 2 * std::numbers::pi * i / rings;
    const auto [cx, cy, cz] = centre(t);
    const auto [nx, ny, nz] = centre(t + 1e-3);
    double tx = nx - cx, ty = ny - cy, tz = nz - cz;
    const double tl = std::sqrt(tx * tx + ty * ty + tz * tz);
    tx /= tl, ty /= tl, tz /= tl;
    // Any vector off the tangent, made square to it, and the third by the cross product.
    double ux = -ty, uy = tx, uz = 0.3;
    const double dot = ux * tx + uy * ty + uz * tz;
    ux -= dot * tx, uy -= dot * ty, uz -= dot * tz;
    const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
    ux /= ul, uy /= ul, uz /= ul;
    const double vx = ty * uz - tz * uy, vy = tz * ux - tx * uz, vz = tx * uy - ty * ux;
    for (int j = 0; j < segments; ++j) {
      const double a = 2 * std::numbers::pi * j / segments;
      const double r = radius(t, a);
      m.vertices.push_back(static_cast<float>(cx + r * (std::cos(a) * ux + std::sin(a) * vx)));
      m.vertices.push_back(static_cast<float>(cy + r * (std::cos(a) * uy + std::sin(a) * vy)));
      m.vertices.push_back(static_cast<float>(cz + r * (std::cos(a) * uz + std::sin(a) * vz)));
    }
  }
  const auto at = [&](int i, int j) {
    return static_cast<std::uint32_t>((i % rings) * segments + (j % segments));
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      for (const std::uint32_t k :
           {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)}) {
        m.faces.push_back(k);
      }
    }
  }
  return m;
}

Mesh shape(std::mt19937& random, std::size_t faces) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int segments = std::max(6, static_cast<int>(std::sqrt(static_cast<double>(faces) / 8)));
  const int rings = std::max(8, static_cast<int>(static_cast<double>(faces) / (2.0 * segments)));
  const int kind = static_cast<int>(random() % 3);
  const double p = 2 + static_cast<int>(random() % 3), q = 3 + static_cast<int>(random() % 4);
  const double thick = 0.15 + 0.25 * unit(random);
  const double bumps = 3 + static_cast<int>(random() % 9);
  if (kind == 0) {  // a (p, q) torus knot
    return tube(
        rings, segments,
        [&](double t) {
          const double r = 2 + std::cos(q * t);
          return std::array<double, 3>{r * std::cos(p * t), r * std::sin(p * t), -std::sin(q * t)};
        },
        [&](double, double) { return thick * 2; });
  }
  if (kind == 1) {  // a ring, squared off
    return tube(
        rings, segments,
        [](double t) {
          return std::array<double, 3>{2 * std::cos(t), 2 * std::sin(t), 0};
        },
        [&](double, double a) {
          const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
          return (0.6 + thick) / std::pow(std::pow(c, 4) + std::pow(s, 4), 0.25);
        });
  }
  return tube(
      rings, segments,  // a ring with bumps
      [](double t) {
        return std::array<double, 3>{2 * std::cos(t), 2 * std::sin(t), 0};
      },
      [&](double t, double a) { return 0.7 + 0.2 * std::sin(bumps * t) * std::cos(2 * a); });
}

void write_obj(const std::filesystem::path& path, const Mesh& m) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (std::size_t i = 0; i < m.vertices.size(); i += 3) {
    std::fprintf(f, "v %.6g %.6g %.6g\n", m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]);
  }
  for (std::size_t i = 0; i < m.faces.size(); i += 3) {
    std::fprintf(f, "f %u %u %u\n", m.faces[i] + 1, m.faces[i + 1] + 1, m.faces[i + 2] + 1);
  }
  std::fclose(f);
}
void write_stl(const std::filesystem::path& path, const Mesh& m) {
  std::ofstream out(path, std::ios::binary);
  const char header[80] = "binary STL made by make_model_library";
  out.write(header, 80);
  const std::uint32_t count = static_cast<std::uint32_t>(m.faces.size() / 3);
  out.write(reinterpret_cast<const char*>(&count), 4);
  for (std::size_t i = 0; i < m.faces.size(); i += 3) {
    const float normal[3] = {0, 0, 0};
    out.write(reinterpret_cast<const char*>(normal), 12);
    for (std::size_t k = 0; k < 3; ++k) {
      out.write(reinterpret_cast<const char*>(&m.vertices[3 * std::size_t{m.faces[i + k]}]), 12);
    }
    const std::uint16_t attributes = 0;
    out.write(reinterpret_cast<const char*>(&attributes), 2);
  }
}
void write_ply(const std::filesystem::path& path, const Mesh& m) {
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << m.vertices.size() / 3
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face "
      << m.faces.size() / 3 << "\nproperty list uchar uint vertex_indices\nend_header\n";
  out.write(reinterpret_cast<const char*>(m.vertices.data()),
            static_cast<std::streamsize>(m.vertices.size() * 4));
  for (std::size_t i = 0; i < m.faces.size(); i += 3) {
    const std::uint8_t three = 3;
    out.write(reinterpret_cast<const char*>(&three), 1);
    out.write(reinterpret_cast<const char*>(&m.faces[i]), 12);
  }
}
void write_off(const std::filesystem::path& path, const Mesh& m) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fprintf(f, "OFF\n%zu %zu 0\n", m.vertices.size() / 3, m.faces.size() / 3);
  for (std::size_t i = 0; i < m.vertices.size(); i += 3) {
    std::fprintf(f, "%.6g %.6g %.6g\n", m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]);
  }
  for (std::size_t i = 0; i < m.faces.size(); i += 3) {
    std::fprintf(f, "3 %u %u %u\n", m.faces[i], m.faces[i + 1], m.faces[i + 2]);
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: make_model_library COUNT DIR\n"
      "Writes COUNT models (1 to 100000) made in code into DIR, a hundred to a folder, the same\n"
      "on every run, for the gallery's benchmark (bench/collection/library.sh).\n";
  if (const auto code = kxl::usage_exit(argc, argv, usage, 2)) return *code;
  const long count = std::strtol(argv[1], nullptr, 10);
  if (count < 1 || count > 100000) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  std::mt19937 random(20270103);
  std::uniform_real_distribution<double> spread(std::log(500.0), std::log(200000.0));
  std::uint64_t faces_in_all = 0;
  for (long n = 0; n < count; ++n) {
    const std::filesystem::path folder = dir / ("shelf-" + std::to_string(n / 100));
    std::filesystem::create_directories(folder);
    const Mesh m = shape(random, static_cast<std::size_t>(std::exp(spread(random))));
    faces_in_all += m.faces.size() / 3;
    const std::string stem = (folder / ("model-" + std::to_string(n))).string();
    switch (n % 4) {
      case 0:
        write_obj(stem + ".obj", m);
        break;
      case 1:
        write_stl(stem + ".stl", m);
        break;
      case 2:
        write_ply(stem + ".ply", m);
        break;
      default:
        write_off(stem + ".off", m);
        break;
    }
    if (n % 100 == 99) {  // damaged: cut to half its length
      const std::string name = stem + (n % 4 == 0   ? ".obj"
                                       : n % 4 == 1 ? ".stl"
                                       : n % 4 == 2 ? ".ply"
                                                    : ".off");
      std::filesystem::resize_file(name, std::filesystem::file_size(name) / 2);
    }
  }
  std::printf("%ld models, %llu faces in all, in %s\n", count,
              static_cast<unsigned long long>(faces_in_all), dir.c_str());
  return 0;
}
