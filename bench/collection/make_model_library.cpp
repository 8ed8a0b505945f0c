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
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/models/model_files.h"
#include "platform/command_line.h"

namespace {

using kxl::bench::Grid;

// A closed tube of `rings` x `segments` quads around a path given by `centre`, with `radius`
// at each point of it: the one rule behind every shape here.
template <typename Centre, typename Radius>
Grid tube(int rings, int segments, Centre centre, Radius radius) {
  Grid m;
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

Grid shape(std::mt19937& random, std::size_t faces) {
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
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const Grid m = shape(random, static_cast<std::size_t>(std::exp(spread(random))));
    faces_in_all += m.faces.size() / 3;
    // The four formats in turn.
    struct Format {
      const char* suffix;
      bool (*write)(const Grid&, const std::string&);
    };
    static constexpr Format kFormats[] = {{".obj", kxl::bench::write_obj},
                                          {".stl", kxl::bench::write_stl},
                                          {".ply", kxl::bench::write_ply},
                                          {".off", kxl::bench::write_off}};
    const Format& format = kFormats[n % 4];
    const std::string name = (folder / ("model-" + std::to_string(n))).string() + format.suffix;
    if (!format.write(m, name)) {
      std::fprintf(stderr, "make_model_library: cannot write %s\n", name.c_str());
      return 1;
    }
    if (n % 100 == 99) {  // damaged: cut to half its length
      std::filesystem::resize_file(name, std::filesystem::file_size(name, error) / 2, error);
    }
  }
  std::printf("%ld models, %llu faces in all, in %s\n", count,
              static_cast<unsigned long long>(faces_in_all), dir.c_str());
  return 0;
}
