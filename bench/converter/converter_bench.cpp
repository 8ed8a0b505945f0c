// Converter speed: whole runs in memory on closed meshes of 5,000, 50,000 and 65,000 faces,
// with plain-line output and with a terminal, and the vertex normals alone, linear against the
// quadratic reference.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>
#include <vector>

#include "bench/converter/torus.h"
#include "converter/converter.h"
#include "converter/mesh_preparation.h"
#include "platform/console.h"
#include "platform/fakes/fake_console.h"
#include "platform/files.h"
#include "platform/memory_file_system.h"
#include "support/quadratic_normals.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl::converter {
namespace {

// Times whole conversions and, apart from them, the vertex normals alone. The whole runs share one
// body, which writes a torus as .3ds bytes once and then converts those bytes in memory on every
// iteration, so no disk access is timed. The normals benchmarks share a prepared mesh builder and
// differ only in the function they call, so their times compare directly at equal face counts.
void run_whole(benchmark::State& state, bool terminal) {
  const three_ds::Mesh mesh = torus(static_cast<int>(state.range(0)));
  const std::vector<std::uint8_t> input = three_ds::write_file(std::span(&mesh, 1));
  const std::array<std::string_view, 3> args = {"in.3ds", "out.dcc", "1"};
  for (auto _ : state) {
    // A fresh file system and console for each iteration keep one run's output from reaching the
    // next; setting them up, with the copy of the input, falls inside the timed loop.
    MemoryFileSystem files;
    files.files["in.3ds"] = input;
    FakeConsole console;
    console.terminal = terminal;
    if (run_converter(args, files, console) != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(files.files["out.dcc"].data());
  }
  // These are the mesh's real sizes: for 5,000 faces the torus has 50 x 50 = 2,500 vertices.
  state.counters["faces"] = static_cast<double>(mesh.faces.size());
  state.counters["vertices"] = static_cast<double>(mesh.vertices.size());
}

void BM_ConverterPlainOutput(benchmark::State& state) { run_whole(state, false); }
void BM_ConverterTerminal(benchmark::State& state) { run_whole(state, true); }
BENCHMARK(BM_ConverterPlainOutput)
    ->Arg(5000)
    ->Arg(50000)
    ->Arg(65000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterTerminal)->Arg(5000)->Arg(50000)->Arg(65000)->Unit(benchmark::kMillisecond);

// The vertex normals of the torus with its face normals set.
struct Prepared {
  std::vector<MeshFace> faces;
  std::vector<MeshVertex> vertices;
};
Prepared prepared(int face_count) {
  const three_ds::Mesh mesh = torus(face_count);
  Prepared p;
  for (const auto& v : mesh.vertices) {
    // Scaled by 256 and truncated toward zero. The torus reaches at most 60 + 30 = 90 from its
    // axis, so the largest value is 23,040, within 16 bits; a torus beyond about 127 would not
    // fit.
    p.vertices.push_back({static_cast<std::int16_t>(v[0] * 256),
                          static_cast<std::int16_t>(v[1] * 256),
                          static_cast<std::int16_t>(v[2] * 256)});
  }
  for (const auto& f : mesh.faces) {
    // The corners go in reverse order, which turns the winding and so the side the normal points
    // to.
    MeshFace face{f[2], f[1], f[0]};
    compute_face_normal(p.vertices[face.a], p.vertices[face.b], p.vertices[face.c], face);
    p.faces.push_back(face);
  }
  return p;
}

void BM_VertexNormalsLinear(benchmark::State& state) {
  Prepared p = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    compute_vertex_normals(p.faces, p.vertices);
    benchmark::DoNotOptimize(p.vertices.data());
  }
}
void BM_VertexNormalsQuadratic(benchmark::State& state) {
  Prepared p = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    test_support::quadratic_vertex_normals(p.faces, p.vertices);
    benchmark::DoNotOptimize(p.vertices.data());
  }
}
BENCHMARK(BM_VertexNormalsLinear)->Arg(5000)->Arg(50000)->Arg(65000)->Unit(benchmark::kMillisecond);
// Ten times the faces cost about a hundred times the work here, so it runs a single iteration and
// leaves out 65,000.
BENCHMARK(BM_VertexNormalsQuadratic)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace kxl::converter

BENCHMARK_MAIN();
