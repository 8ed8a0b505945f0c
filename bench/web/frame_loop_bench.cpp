// frame_loop_bench: the cost of the viewer's frame loop on one host, for comparing the native
// build with the web build under node and in the page.
//
//   frame_loop_bench [--baseline] [--runs N] DIR
//                             runs the viewer's start step, then 1000 unpaced frame steps, on
//                             DIR/test.kvx and DIR/my1.scx, and prints the mean time per frame;
//                             --baseline in the baseline vector form (SSE2: the same 128-bit
//                             lanes as the web build's), where the processor would take a wider
//                             one; --runs N does it N times over (1 without), a line each: on the
//                             web the engine compiles the hot code again, optimised, while the
//                             first runs go on, so their times are not yet the frame's own
//   frame_loop_bench --sphere FILE.3ds
//                             writes the 20,000-face sphere the comparison uses
//
// The frames go to a headless display with no keyboard: the time is the viewer's own (draw,
// advance, present), as the page's frame step spends it, without the canvas.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/object_image.h"
#include "common/picture_file.h"
#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/fakes/fake_console.h"
#include "platform/keyboard.h"
#include "platform/memory_file_system.h"
#include "tools/three_ds/three_ds_writer.h"
#include "viewer/start/viewer_main.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A latitude-longitude sphere of 2 * segments * (rings - 1) = 20,000 faces; its poles are named
// by 100 faces each, below the 127 at which the converter's 16-bit normal sums would wrap.
kxl::three_ds::Mesh make_sphere() {
  constexpr int kRings = 101, kSegments = 100;
  constexpr double kPi = 3.14159265358979323846;
  kxl::three_ds::Mesh mesh{"sphere", {}, {}};
  mesh.vertices.push_back({0.0f, 0.0f, 1.0f});
  for (int ring = 1; ring < kRings; ++ring) {
    const double theta = kPi * ring / kRings;
    for (int segment = 0; segment < kSegments; ++segment) {
      const double phi = 2.0 * kPi * segment / kSegments;
      mesh.vertices.push_back({static_cast<float>(std::sin(theta) * std::cos(phi)),
                               static_cast<float>(std::sin(theta) * std::sin(phi)),
                               static_cast<float>(std::cos(theta))});
    }
  }
  mesh.vertices.push_back({0.0f, 0.0f, -1.0f});
  const auto at = [](int ring, int segment) {  // ring 1..kRings-1
    return static_cast<std::uint16_t>(1 + (ring - 1) * kSegments + segment % kSegments);
  };
  const auto bottom = static_cast<std::uint16_t>(mesh.vertices.size() - 1);
  for (int segment = 0; segment < kSegments; ++segment) {
    mesh.faces.push_back({0, at(1, segment), at(1, segment + 1)});
    for (int ring = 1; ring + 1 < kRings; ++ring) {
      mesh.faces.push_back({at(ring, segment), at(ring + 1, segment), at(ring + 1, segment + 1)});
      mesh.faces.push_back({at(ring, segment), at(ring + 1, segment + 1), at(ring, segment + 1)});
    }
    mesh.faces.push_back({at(kRings - 1, segment), bottom, at(kRings - 1, segment + 1)});
  }
  return mesh;
}

bool read_file(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--sphere") {
    const kxl::three_ds::Mesh meshes[] = {make_sphere()};
    const Bytes bytes = kxl::three_ds::write_file(meshes);
    std::ofstream out(args[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu faces\n", args[1].c_str(), meshes[0].faces.size());
    return out ? 0 : 1;
  }
  bool baseline = false;
  long runs = 1;
  std::size_t at = 0;
  for (; at + 1 < args.size(); ++at) {
    if (args[at] == "--baseline") {
      baseline = true;
    } else if (args[at] == "--runs" && at + 2 < args.size()) {
      runs = std::strtol(args[++at].c_str(), nullptr, 10);
    } else {
      break;
    }
  }
  if (at + 1 != args.size() || runs < 1 || runs > 100) {
    std::fprintf(stderr,
                 "usage: frame_loop_bench [--baseline] [--runs N] DIR (N from 1 to 100) | "
                 "frame_loop_bench --sphere FILE.3ds\n");
    return 2;
  }
  const std::string& dir = args.back();
  kxl::MemoryFileSystem files;
  for (const char* name : {kxl::kObjectImageFileName, kxl::kPictureFileName}) {
    if (!read_file(dir + "/" + name, files.files[name])) {
      std::fprintf(stderr, "frame_loop_bench: cannot read %s/%s\n", dir.c_str(), name);
      return 1;
    }
  }
  kxl::FakeConsole console;
  kxl::ExtendedMemory memory;
  kxl::Processor processor;
  kxl::HeadlessDisplay display;
  kxl::NoKeyboard keyboard;
  kxl::Platform platform{console, files, memory, processor, display, keyboard};
  for (long run = 0; run < runs; ++run) {
    const auto state = std::make_unique<kxl::ViewerState>();
    if (baseline) state->vector_form = kxl::VectorForm::baseline;
    if (kxl::viewer_start_step(*state, platform)) {
      std::fprintf(stderr, "frame_loop_bench: the viewer did not start\n");
      return 1;
    }
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (kxl::Stop stop; !stop; ++frames) stop = kxl::viewer_frame_step(*state, platform);
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    std::printf("%d frames, %.4f ms a frame\n", frames, spent.count() / frames);
  }
  return 0;
}
