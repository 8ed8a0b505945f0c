// The frame's cost: draw_frame + present_frame on closed spheres of about 1,000, 5,000 and
// 20,000 faces filling about half the view, and on the object images named by
// FRAME_BENCH_IMAGES (test.kvx files, separated by ':'), each stage alone, the two table
// builders, and the floor of the job as the OSMesa peer's `limit` measures it: one texel gathered
// for every pixel the frame draws, then the two 65,280-byte moves of present_frame. Each frame case
// reports its ratio to that floor, measured in the same run. Case n is the n-th sphere, then the
// n-th named image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/fixed_point.h"
#include "platform/display.h"
#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/display/display_output.h"
#include "viewer/frame/draw_frame.h"
#include "viewer/geometry/depth_order.h"
#include "viewer/geometry/transform.h"
#include "viewer/raster/draw_faces.h"
#include "viewer/raster/quotient_tables.h"
#include "viewer/reference/draw_triangle_reference.h"
#include "viewer/reference/transform_vertex.h"
#include "viewer/reference/triangle_setup.h"

namespace kxl {
namespace {

using Clock = std::chrono::steady_clock;

// Latitude-longitude spheres of radius 740 at depth 2000: about 102 pixels on screen, half the
// view. faces = 2 * segments * (rings - 1).
struct SphereSize {
  int rings, segments;
};
constexpr SphereSize kSizes[] = {{16, 33}, {36, 70}, {71, 142}};

// Angles are stepped through a fixed cycle so every case sees the same frames.
constexpr int kCycle = 64;

// The object images of every case: the spheres, then the named files.
std::vector<std::vector<std::uint8_t>>& case_images() {
  static std::vector<std::vector<std::uint8_t>> images;
  return images;
}

void load_case_images() {
  for (const SphereSize s : kSizes) {
    case_images().push_back(
        test_support::object_image_bytes(test_support::make_sphere(s.rings, s.segments, 740)));
  }
  const char* named = std::getenv("FRAME_BENCH_IMAGES");
  std::string list = named ? named : "";
  while (!list.empty()) {
    const std::size_t end = list.find(':');
    const std::string path = list.substr(0, end);
    list = end == std::string::npos ? "" : list.substr(end + 1);
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    case_images().emplace_back(std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>());
  }
}

test_support::LoadedRenderer make_renderer(std::int64_t index) {
  return test_support::LoadedRenderer(case_images()[static_cast<std::size_t>(index)]);
}

void step(ViewerState& state, int& frame) {
  advance_angles(state);
  if (++frame == kCycle) {
    frame = 0;
    state.angle_x = state.angle_y = state.angle_z = 0;
  }
}

// Pixels a triangle's spans write, by the span filler's clipping rule.
std::int64_t span_pixels(const ViewerState& state, const TriangleSetup& setup) {
  std::int64_t pixels = 0;
  const int lines = std::max(setup.last_line - setup.first_line, 1);
  for (int y = setup.first_line; y < setup.first_line + lines; ++y) {
    const EdgeRow& row = state.edge_table[static_cast<std::size_t>(y)];
    const bool short_right = row.short_edge.x64 > row.long_edge.x64;
    const int xr = asr(short_right ? row.short_edge.x64 : row.long_edge.x64, 6);
    const int xl = asr(short_right ? row.long_edge.x64 : row.short_edge.x64, 6);
    if (xr < 0 || xl > 255) continue;
    pixels += xl >= 0 ? std::min(xr, 255) - xl : std::min(xr, 255) + 1;
  }
  return pixels;
}

// The faces each frame of the cycle draws, in walk order, and their pixels.
struct FrameFaces {
  std::vector<std::vector<std::uint32_t>> faces;
  std::vector<std::vector<FaceCorners>> corners;  // the same faces as draw_faces takes them
  std::int64_t pixels = 0;                        // over the whole cycle
};

FrameFaces collect(ViewerState& state) {
  FrameFaces out;
  int frame = 0;
  for (int n = 0; n < kCycle; ++n) {
    build_rotation(state);
    transform_vertices(state);
    cull_and_bucket_faces(state);
    std::vector<std::uint32_t> faces;
    for (std::uint32_t k = kFarthestBucket; k >= kNearestBucket; --k) {
      for (std::uint32_t f = state.depth_buckets[k]; f != 0;
           f = read_u32_le(state.flat.at(f) + face_field::next)) {
        faces.push_back(f);
        if (const auto setup = set_up_triangle(state, f)) out.pixels += span_pixels(state, *setup);
      }
      state.depth_buckets[k] = 0;
    }
    std::vector<FaceCorners> corners;
    for (const std::uint32_t f : faces) corners.push_back(face_corners(state, f));
    out.faces.push_back(std::move(faces));
    out.corners.push_back(std::move(corners));
    step(state, frame);
  }
  state.angle_x = state.angle_y = state.angle_z = 0;
  return out;
}

// The floor, as the OSMesa peer's `limit` measures it (its "FLOOR present + gather N px
// coherent"): one texel gathered for every drawn pixel, at the offsets of an affine walk over the
// picture turned 30 degrees at scale 1, from a base that moves every frame, then present_frame's
// two 65,280-byte moves, and nothing else.
struct Floor {
  alignas(64) std::array<std::uint8_t, kAreaSize> back{};
  alignas(64) std::array<std::uint8_t, kAreaSize> picture{};
  alignas(64) std::array<std::uint8_t, kAreaSize> screen{};
  std::vector<std::uint16_t> offsets = std::vector<std::uint16_t>(kAreaSize);
  std::uint16_t base = 0;
  Floor() {
    for (std::size_t i = 0; i < kAreaSize; ++i) {
      picture[i] = back[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    // Pixels row by row from a 256-wide window, each mapped to its texel of the turned picture.
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    for (std::size_t i = 0; i < kAreaSize; ++i) {
      const double x = static_cast<double>(i & 255) - 128, y = static_cast<double>(i >> 8) - 128;
      const auto u = static_cast<int>(std::floor(c * x - s * y + 128)) & 255;
      const auto v = static_cast<int>(std::floor(s * x + c * y + 128)) & 255;
      offsets[i] = static_cast<std::uint16_t>(v * 256 + u);
    }
  }
  void run(std::int64_t pixels) {
    // In locals: the byte stores could otherwise alias them and make the loop reload them.
    std::uint8_t* to = back.data();
    const std::uint8_t* from = picture.data();
    const std::uint16_t* offset = offsets.data();
    const std::uint16_t at = base;
    // Unrolled, as limit is built (-O3 -funroll-loops): rolled, this floor measured a seventh
    // above limit's.
#pragma GCC unroll 4
    for (std::int64_t p = 0; p < pixels; ++p) to[p] = from[wrap_u16(at + offset[p])];
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
    std::memcpy(screen.data(), back.data(), 255 * 256);
    std::memcpy(back.data(), picture.data(), 255 * 256);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
    base = wrap_u16(base + 0x0101);  // the object turns: the mapping moves every frame
  }
};

double floor_microseconds(std::int64_t pixels_per_frame) {
  static Floor floor;
  constexpr int kRuns = 2000;
  for (int i = 0; i < 100; ++i) floor.run(pixels_per_frame);
  const auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) floor.run(pixels_per_frame);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRuns;
}

void report(benchmark::State& bench, const ViewerState& state, const FrameFaces& faces,
            double frame_us) {
  const std::int64_t pixels = faces.pixels / kCycle;
  const double floor_us = floor_microseconds(pixels);
  bench.counters["faces"] = state.face_count;
  bench.counters["drawn_px"] = static_cast<double>(pixels);
  bench.counters["floor_us"] = floor_us;
  bench.counters["ratio"] = frame_us / floor_us;
}

// The frame in `form`; DrawFrameAndPresent takes the processor's best.
void draw_and_present(benchmark::State& bench, VectorForm form) {
  auto renderer = make_renderer(bench.range(0));
  ViewerState& state = renderer.state();
  state.vector_form = form;
  bench.SetLabel(vector_form_name(form));
  const FrameFaces faces = collect(state);
  HeadlessDisplay display;
  int frame = 0;
  std::int64_t frames = 0;
  const auto start = Clock::now();
  for (auto _ : bench) {
    draw_frame(state);
    present_frame(state, display);
    step(state, frame);
    ++frames;
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  report(bench, state, faces, us / static_cast<double>(frames));
}

void DrawFrameAndPresent(benchmark::State& bench) { draw_and_present(bench, best_vector_form()); }
void DrawFrameBaseline(benchmark::State& bench) { draw_and_present(bench, VectorForm::baseline); }

void JobFloor(benchmark::State& bench) {
  auto renderer = make_renderer(bench.range(0));
  const FrameFaces faces = collect(renderer.state());
  static Floor floor;
  const std::int64_t pixels = faces.pixels / kCycle;
  for (auto _ : bench) floor.run(pixels);
  bench.counters["drawn_px"] = static_cast<double>(pixels);
}

void Transform(benchmark::State& bench) {
  auto renderer = make_renderer(bench.range(0));
  ViewerState& state = renderer.state();
  int frame = 0;
  for (auto _ : bench) {
    build_rotation(state);
    transform_vertices(state);
    step(state, frame);
  }
  bench.counters["vertices"] = state.vertex_count;
}

// The plain per-vertex form, for comparison with the pass.
void TransformPlain(benchmark::State& bench) {
  auto renderer = make_renderer(bench.range(0));
  ViewerState& state = renderer.state();
  int frame = 0;
  for (auto _ : bench) {
    build_rotation(state);
    for (std::uint32_t v = 0; v < state.vertex_count; ++v) {
      VertexRecord record = renderer.vertex(v);
      transform_vertex(state.rotation, state.object_position, record);
      renderer.write_vertex(v, record);
    }
    step(state, frame);
  }
}

void CullAndBucket(benchmark::State& bench) {
  auto renderer = make_renderer(bench.range(0));
  ViewerState& state = renderer.state();
  build_rotation(state);
  transform_vertices(state);
  for (auto _ : bench) {
    cull_and_bucket_faces(state);
    benchmark::DoNotOptimize(state.depth_buckets.data());
  }
  std::fill(state.depth_buckets.begin(), state.depth_buckets.end(), 0u);
}

// Every cycle frame's drawn faces, as the walk hands them over, through `work`; the frame's
// transform stays outside the timing.
template <typename Work>
void time_drawn_faces(benchmark::State& bench, Work work) {
  auto renderer = make_renderer(bench.range(0));
  ViewerState& state = renderer.state();
  const FrameFaces faces = collect(state);
  int frame = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    build_rotation(state);
    transform_vertices(state);
    bench.ResumeTiming();
    work(state, faces.faces[static_cast<std::size_t>(frame)],
         faces.corners[static_cast<std::size_t>(frame)]);
    benchmark::DoNotOptimize(state.back_buffer.data());
    step(state, frame);
  }
}

void SetUp(benchmark::State& bench) {
  time_drawn_faces(bench, [](ViewerState& state, const std::vector<std::uint32_t>& drawn,
                             const std::vector<FaceCorners>&) {
    for (const std::uint32_t f : drawn) benchmark::DoNotOptimize(set_up_triangle(state, f));
  });
}

// Set-up and spans of every drawn face, handed over as the walk hands them to draw_faces.
void SetUpAndSpans(benchmark::State& bench) {
  time_drawn_faces(bench, [](ViewerState& state, const std::vector<std::uint32_t>&,
                             const std::vector<FaceCorners>& drawn) {
    draw_faces(state, drawn.data(), drawn.size());
  });
}

// The same faces through the plain set-up and span filler, one face after another.
void SetUpAndSpansReference(benchmark::State& bench) {
  time_drawn_faces(bench, [](ViewerState& state, const std::vector<std::uint32_t>& drawn,
                             const std::vector<FaceCorners>&) {
    for (const std::uint32_t f : drawn) draw_triangle_reference(state, f);
  });
}

void BuildQuotientTables(benchmark::State& bench) {
  auto renderer = make_renderer(0);
  for (auto _ : bench) {
    build_quotient256_table(renderer.state());
    build_quotient64_table(renderer.state());
    benchmark::ClobberMemory();
  }
}

void register_all() {
  const auto last = static_cast<std::int64_t>(case_images().size()) - 1;
  const auto each_case = [&](const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->DenseRange(0, last)->Unit(benchmark::kMicrosecond);
  };
  each_case("DrawFrameAndPresent", DrawFrameAndPresent);
  each_case("DrawFrameBaseline", DrawFrameBaseline);
  each_case("JobFloor", JobFloor);
  each_case("Transform", Transform);
  each_case("TransformPlain", TransformPlain);
  each_case("CullAndBucket", CullAndBucket);
  each_case("SetUp", SetUp);
  each_case("SetUpAndSpans", SetUpAndSpans);
  each_case("SetUpAndSpansReference", SetUpAndSpansReference);
  benchmark::RegisterBenchmark("BuildQuotientTables", BuildQuotientTables)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

}  // namespace kxl

int main(int argc, char** argv) {
  kxl::load_case_images();
  kxl::register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
