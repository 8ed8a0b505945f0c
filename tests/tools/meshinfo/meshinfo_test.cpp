// meshinfo: the object listing, the error cases, the warnings, and the printed scale carried
// through the converter and the packer into the viewer's transform for all 1000 frames.
#include "tools/meshinfo/meshinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/mesh_file.h"
#include "common/object_image.h"
#include "converter/run_converter.h"
#include "packer/packer.h"
#include "platform/extended_memory.h"
#include "platform/fakes/fake_console.h"
#include "platform/memory_file_system.h"
#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "support/sparse_files.h"
#include "support/tool_chain.h"
#include "tools/three_ds/three_ds_writer.h"
#include "viewer/geometry/transform.h"

namespace kxl {
namespace {

using three_ds::ChunkWriter;

struct ToolRun {
  int exit_code = 0;
  std::string out;
  std::string err;
};

ToolRun run_on(MemoryFileSystem& files, std::string_view path) {
  FakeConsole console;
  const std::array<std::string_view, 1> args = {path};
  const int code = meshinfo::run_meshinfo(args, files, console);
  return {code, console.out, console.err};
}

ToolRun run_on_bytes(const std::vector<std::uint8_t>& bytes) {
  MemoryFileSystem files;
  files.files["model.3ds"] = bytes;
  return run_on(files, "model.3ds");
}

std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) found.push_back(line);
    start = end + 1;
  }
  return found;
}

// A mesh object block: a vertex list and a face list over it.
void mesh_block(ChunkWriter& w, std::string_view name, const three_ds::Mesh& mesh) {
  w.begin(three_ds::kObjectBlock);
  w.cstring(name);
  w.begin(three_ds::kTriangleMesh);
  w.begin(three_ds::kVertexList);
  w.u16(static_cast<std::uint16_t>(mesh.vertices.size()));
  for (const auto& v : mesh.vertices) {
    for (const float c : v) w.f32(c);
  }
  w.end();
  w.begin(three_ds::kFaceList);
  w.u16(static_cast<std::uint16_t>(mesh.faces.size()));
  for (const auto& f : mesh.faces) {
    for (const std::uint16_t i : f) w.u16(i);
    w.u16(0);
  }
  w.end();
  w.end();
  w.end();
}

// An object block holding only a light or a camera (or nothing, for id 0).
void bare_block(ChunkWriter& w, std::string_view name, std::uint16_t id) {
  w.begin(three_ds::kObjectBlock);
  w.cstring(name);
  if (id != 0) {
    w.begin(id);
    w.u32(0);
    w.end();
  }
  w.end();
}

three_ds::Mesh triangle(float x0, float y0, float z0, float size) {
  return {"", {{x0, y0, z0}, {x0 + size, y0, z0}, {x0, y0 + size, z0 + size}}, {{0, 1, 2}}};
}

// Builds a file: each block is a mesh (with its triangle), a light, a camera or a bare block.
struct Block {
  std::string name;
  std::uint16_t id;  // 0x4100 a mesh, 0x4600 a light, 0x4700 a camera, 0 nothing
  three_ds::Mesh mesh;
};

std::vector<std::uint8_t> file_of(const std::vector<Block>& blocks) {
  ChunkWriter w;
  w.begin(three_ds::kMainChunk);
  w.begin(three_ds::kEditorChunk);
  for (const Block& b : blocks) {
    if (b.id == three_ds::kTriangleMesh) {
      mesh_block(w, b.name, b.mesh);
    } else {
      bare_block(w, b.name, b.id);
    }
  }
  w.end();
  w.end();
  return w.take();
}

TEST(MeshInfoListing, ObjectsInTheConvertersOrderWithLightsAndCamerasSkipped) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::vector<std::string> objects;
    std::vector<std::string> skipped;
  };
  const Case cases[] = {
      {"a light, two meshes, a camera",
       {{"Lamp", three_ds::kLight, {}},
        {"Body", three_ds::kTriangleMesh, triangle(-1, 2, 3, 4)},
        {"Wing", three_ds::kTriangleMesh, triangle(10, -20, 0.5f, 2)},
        {"Eye", three_ds::kCamera, {}}},
       {"object 1 \"Body\": 3 vertices, 1 faces, bounds x -1 .. 3, y 2 .. 6, z 3 .. 7",
        "object 2 \"Wing\": 3 vertices, 1 faces, bounds x 10 .. 12, y -20 .. -18, z 0.5 .. 2.5"},
       {"skipped light (block \"Lamp\")", "skipped camera (block \"Eye\")"}},
      // A block with neither list still takes a slot; its counts stay 0.
      {"a bare block after a mesh",
       {{"Keep", three_ds::kTriangleMesh, triangle(0, 0, 0, 1)}, {"Empty", 0, {}}},
       {"object 1 \"Keep\": 3 vertices, 1 faces, bounds x 0 .. 1, y 0 .. 1, z 0 .. 1",
        "object 2 \"Empty\": 0 vertices, 0 faces, bounds x 0 .. 0, y 0 .. 0, z 0 .. 0"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_on_bytes(file_of(c.blocks));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(lines_starting(run.out, "object "), c.objects);
    EXPECT_EQ(lines_starting(run.out, "skipped "), c.skipped);
    EXPECT_EQ(lines_starting(run.out, "scale: ").size(), 1u);
  }
}

TEST(MeshInfoListing, LightAndCameraInOneBlockDropTwoSlots) {
  // The block's light frees its own slot and its camera the one before: "Mesh" is dropped.
  ChunkWriter w;
  w.begin(three_ds::kMainChunk);
  w.begin(three_ds::kEditorChunk);
  mesh_block(w, "First", triangle(0, 0, 0, 1));
  mesh_block(w, "Mesh", triangle(0, 0, 0, 2));
  w.begin(three_ds::kObjectBlock);
  w.cstring("Rig");
  w.begin(three_ds::kLight);
  w.end();
  w.begin(three_ds::kCamera);
  w.end();
  w.end();
  w.end();
  w.end();
  const ToolRun run = run_on_bytes(w.take());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(lines_starting(run.out, "object "),
            std::vector<std::string>{
                "object 1 \"First\": 3 vertices, 1 faces, bounds x 0 .. 1, y 0 .. 1, z 0 .. 1"});
  EXPECT_EQ(lines_starting(run.out, "skipped "),
            (std::vector<std::string>{"skipped light (block \"Rig\")",
                                      "skipped camera (block \"Mesh\")"}));
}

TEST(MeshInfoErrors, OneLineNamingTheFileExitOneNoScale) {
  const std::vector<std::uint8_t> good =
      file_of({{"Body", three_ds::kTriangleMesh, triangle(0, 0, 0, 1)}});
  std::vector<std::uint8_t> truncated = good;
  truncated.resize(good.size() - 20);  // inside the vertex list
  std::vector<std::uint8_t> not_3ds = good;
  not_3ds[0] = 'P';
  struct Case {
    const char* what;
    bool present;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"missing", false, {}, "cannot open"},
      {"not a 3DS file", true, not_3ds, "is not a 3DS file"},
      {"empty", true, {}, "read past the end"},
      {"no mesh object", true, file_of({{"Lamp", three_ds::kLight, {}}}), "holds no mesh object"},
      // The scale that fits the first object is one the converter refuses on the second: no
      // scale is printed, the converter's reason is.
      {"a later object the converter refuses at the scale", true,
       file_of({{"Body", three_ds::kTriangleMesh, triangle(0, 0, 0, 1)},
                {"Far", three_ds::kTriangleMesh, triangle(0, 0, 0, 1e9f)}}),
       "that fits the first object of \"broken.3ds\" stops the converter on a later object: "
       "invalid coordinate: vertex 1 of object 2 (\"Far\") of \"broken.3ds\""},
      {"truncated", true, truncated, "read past the end"},
      {"coordinate not a number", true,
       file_of({{"Body", three_ds::kTriangleMesh,
                 triangle(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1)}}),
       "x = nan divided by the scale 1e+300 is not a number or times 256 lies outside the 32-bit "
       "range; meshinfo reads at that scale, so only a coordinate that is not a number (NaN or "
       "infinite) stops it: no scale converts this file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    if (c.present) files.files["broken.3ds"] = c.bytes;
    const ToolRun run = run_on(files, "broken.3ds");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("meshinfo: ")) << run.err;
    EXPECT_NE(run.err.find("\"broken.3ds\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// A file of another kind is refused by its first chunk header, not read whole first.
TEST(MeshInfoErrors, AFileOfAnotherKindIsNotReadPastItsFirstChunkHeader) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kxl_meshinfo_head_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path input = dir / "zeros.3ds";
  ASSERT_TRUE(test_support::make_sparse_file(input, (std::uint64_t{2} << 30) - 1));
  test_support::ReadCountingFiles files;
  FakeConsole console;
  const std::string in = input.string();
  const std::array<std::string_view, 1> args = {in};
  EXPECT_EQ(meshinfo::run_meshinfo(args, files, console), 1);
  EXPECT_NE(console.err.find("is not a 3DS file: its first chunk is 0x0000"), std::string::npos)
      << console.err;
  EXPECT_EQ(files.bytes_read, 6u);
  std::filesystem::remove_all(dir);
}

// A fan of `faces` triangles around vertex 0 over a ring of faces + 1 vertices.
three_ds::Mesh fan(int faces) {
  three_ds::Mesh mesh;
  mesh.vertices.push_back({0, 0, 0});
  for (int i = 0; i <= faces; ++i) {
    const double angle = std::numbers::pi * i / faces;
    mesh.vertices.push_back(
        {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0});
  }
  for (int i = 0; i < faces; ++i) {
    mesh.faces.push_back({0, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 2)});
  }
  return mesh;
}

// `vertices` points and `faces` faces over consecutive triples of them, so that no vertex is
// named by more than a few faces.
three_ds::Mesh bulk(int vertices, int faces) {
  three_ds::Mesh mesh;
  for (int i = 0; i < vertices; ++i) {
    mesh.vertices.push_back({static_cast<float>(i % 97), static_cast<float>(i % 89), 1});
  }
  const int triples = vertices / 3;
  for (int i = 0; i < faces; ++i) {
    const auto first = static_cast<std::uint16_t>(3 * (i % triples));
    mesh.faces.push_back(
        {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2)});
  }
  return mesh;
}

TEST(MeshInfoWarnings, ObjectsBeyondTheFirstInputAreaAndFacesPerVertex) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::vector<std::string> fragments;  // one per expected warning line
  };
  const Case cases[] = {
      {"127 faces at a vertex", {{"Fan", three_ds::kTriangleMesh, fan(127)}}, {}},
      {"128 faces at a vertex",
       {{"Fan", three_ds::kTriangleMesh, fan(128)}},
       {"vertex 0 of the first object is named by 128 faces"}},
      // (4 + 12 x 42100) + (4 + 12 x 43232) = 1,023,992 bytes fit; one more vertex does not.
      {"input area full",
       {{"A", three_ds::kTriangleMesh, bulk(42000, 100)},
        {"B", three_ds::kTriangleMesh, bulk(43232, 0)}},
       {"the file holds 2 objects, but the packer and the viewer show only the first, \"A\"; "
        "`mesh_to_3ds model.3ds merged.3ds` merges them into one"}},
      {"input area exceeded",
       {{"A", three_ds::kTriangleMesh, bulk(42000, 100)},
        {"B", three_ds::kTriangleMesh, bulk(43233, 0)}},
       {"the file holds 2 objects",
        "the mesh file would take 1024004 bytes, more than the packer's input area of "
        "1,024,000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_on_bytes(file_of(c.blocks));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> warnings = lines_starting(run.out, "warning: ");
    ASSERT_EQ(warnings.size(), c.fragments.size()) << run.out;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(warnings[i].find(c.fragments[i]), std::string::npos) << warnings[i];
    }
  }
}

// ---- The printed scale through the converter, the packer and the viewer's transform.

three_ds::Mesh uv_sphere(float radius, int rings, int segments) {
  three_ds::Mesh mesh;
  mesh.vertices.push_back({0, -radius, 0});
  for (int r = 1; r < rings; ++r) {
    const double phi = std::numbers::pi * r / rings;
    for (int s = 0; s < segments; ++s) {
      const double theta = 2 * std::numbers::pi * s / segments;
      mesh.vertices.push_back({static_cast<float>(radius * std::sin(phi) * std::cos(theta)),
                               static_cast<float>(-radius * std::cos(phi)),
                               static_cast<float>(radius * std::sin(phi) * std::sin(theta))});
    }
  }
  mesh.vertices.push_back({0, radius, 0});
  const auto ring = [&](int r, int s) {
    return static_cast<std::uint16_t>(1 + (r - 1) * segments + s % segments);
  };
  const auto last = static_cast<std::uint16_t>(mesh.vertices.size() - 1);
  for (int s = 0; s < segments; ++s) {
    mesh.faces.push_back({0, ring(1, s + 1), ring(1, s)});
    for (int r = 1; r + 1 < rings; ++r) {
      mesh.faces.push_back({ring(r, s), ring(r + 1, s + 1), ring(r + 1, s)});
      mesh.faces.push_back({ring(r, s), ring(r, s + 1), ring(r + 1, s + 1)});
    }
    mesh.faces.push_back({ring(rings - 1, s), ring(rings - 1, s + 1), last});
  }
  return mesh;
}

// A box from `low` to `high`, 12 faces.
three_ds::Mesh box(std::array<float, 3> low, std::array<float, 3> high) {
  three_ds::Mesh mesh;
  for (int i = 0; i < 8; ++i) {
    mesh.vertices.push_back(
        {(i & 1) ? high[0] : low[0], (i & 2) ? high[1] : low[1], (i & 4) ? high[2] : low[2]});
  }
  const std::array<std::array<std::uint16_t, 4>, 6> quads{
      {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}}};
  for (const auto& q : quads) {
    mesh.faces.push_back({q[0], q[1], q[2]});
    mesh.faces.push_back({q[0], q[2], q[3]});
  }
  return mesh;
}

std::string printed_scale(const std::string& out) {
  const std::vector<std::string> lines = lines_starting(out, "scale: ");
  return lines.size() == 1 ? lines[0].substr(7) : std::string();
}

struct FrameSurvey {
  int frames_outside = 0;     // frames with any vertex or face beyond the limits
  double largest_extent = 0;  // the widest screen extent of the object, in pixels
};

// Every frame's transform, with the limits the depth walk and the triangle set-up rely on
// checked on every vertex and every face.
FrameSurvey survey_frames(const std::vector<std::uint8_t>& image) {
  test_support::LoadedRenderer renderer(image);
  ViewerState& state = renderer.state();
  FrameSurvey survey;
  std::vector<VertexRecord> vertices(state.vertex_count);
  for (int frame = 0; frame < 1000; ++frame) {
    build_rotation(state);
    transform_vertices(state);
    bool outside = false;
    std::int32_t min_x = 32767, max_x = -32768, min_y = 32767, max_y = -32768;
    for (std::uint32_t v = 0; v < state.vertex_count; ++v) {
      const VertexRecord r = renderer.vertex(v);
      vertices[v] = r;
      outside = outside || r.sx == kUnprojectable || r.depth < 601 || r.depth > 2500 ||
                r.sx < -512 || r.sx > 511 || r.sy < -512 || r.sy > 511;
      min_x = std::min<std::int32_t>(min_x, r.sx);
      max_x = std::max<std::int32_t>(max_x, r.sx);
      min_y = std::min<std::int32_t>(min_y, r.sy);
      max_y = std::max<std::int32_t>(max_y, r.sy);
    }
    const std::uint32_t vertex_start =
        state.object_base + static_cast<std::uint32_t>(vertex_array_offset(state.face_count));
    for (std::uint32_t f = 0; f < state.face_count; ++f) {
      const FaceRecord face = renderer.face(f);
      const std::array<const VertexRecord*, 3> corners = {
          &vertices[(face.a - vertex_start) / kVertexRecordSize],
          &vertices[(face.b - vertex_start) / kVertexRecordSize],
          &vertices[(face.c - vertex_start) / kVertexRecordSize]};
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
          // Each edge within 256 rows and x differences within -256..255 either way round;
          // the width on any line lies within the x differences.
          outside = outside || std::abs(corners[i]->sy - corners[j]->sy) > 256 ||
                    std::abs(corners[i]->sx - corners[j]->sx) > 255;
        }
      }
    }
    if (outside) ++survey.frames_outside;
    survey.largest_extent =
        std::max<double>({survey.largest_extent, double(max_x - min_x), double(max_y - min_y)});
    advance_angles(state);
  }
  return survey;
}

TEST(MeshInfoScale, PrintedScaleKeepsEveryFrameInsideTheLimitsAndFillsHalfTheView) {
  struct Case {
    const char* what;
    three_ds::Mesh mesh;
  };
  const Case cases[] = {
      {"sphere of radius 1", uv_sphere(1.0f, 12, 24)},
      {"thin box 10 x 1 x 1", box({-5, -0.5f, -0.5f}, {5, 0.5f, 0.5f})},
      {"cube of side 1000 off the origin", box({100, 200, 300}, {1100, 1200, 1300})},
      {"cube of side 0.001", box({0, 0, 0}, {0.001f, 0.001f, 0.001f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    three_ds::Mesh mesh = c.mesh;
    mesh.name = "Model";
    const std::vector<std::uint8_t> model = three_ds::write_file({&mesh, 1});
    const ToolRun run = run_on_bytes(model);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string scale = printed_scale(run.out);
    ASSERT_FALSE(scale.empty()) << run.out;
    EXPECT_NE(run.out.find("decided by the depth limit"), std::string::npos) << run.out;
    const std::vector<std::string> fill_line = lines_starting(run.out, "first object: ");
    ASSERT_EQ(fill_line.size(), 1u) << run.out;
    EXPECT_TRUE(
        fill_line[0].ends_with("% of the view face-on at depth 2000, where the depth "
                               "limit allows at most 50%"))
        << fill_line[0];

    const FrameSurvey survey = survey_frames(test_support::object_image_via_tools(model, scale));
    const double fill = survey.largest_extent / 256.0;
    std::printf("[ meshinfo ] %s: scale %s, largest screen extent %.0f pixels, fill %.1f%%\n",
                c.what, scale.c_str(), survey.largest_extent, 100.0 * fill);
    EXPECT_EQ(survey.frames_outside, 0);
    // The depth walk caps a freely turning object's radius near 500 stored units, about half
    // the view face-on: a fill of 60% or more would lose faces as the object turns.
    EXPECT_GE(fill, 0.45);
    EXPECT_LE(fill, 0.80);
  }
}

TEST(MeshInfoScale, ADivisorTenPercentSmallerLeavesTheLimits) {
  // The rule takes the largest object the depth walk allows: a divisor 10% smaller makes the
  // sphere 10% larger and pushes vertices past depth 2500 in some frame; 10% larger stays in.
  three_ds::Mesh mesh = uv_sphere(1.0f, 12, 24);
  const std::vector<std::uint8_t> model = three_ds::write_file({&mesh, 1});
  const ToolRun run = run_on_bytes(model);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const double scale = std::stod(printed_scale(run.out));
  struct Case {
    double factor;
    bool inside;
  };
  for (const Case c : {Case{1.1, true}, Case{0.9, false}}) {
    SCOPED_TRACE(c.factor);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.6g", scale * c.factor);
    const FrameSurvey survey =
        survey_frames(test_support::object_image_via_tools(model, text.data()));
    EXPECT_EQ(survey.frames_outside == 0, c.inside);
  }
}

// ---- The scale search: the smallest printed divisor that keeps the first object in the limits.

// What the converter makes of the first object at a printed scale, judged apart from meshinfo:
// the mesh file's centred vertices against the tightest radius bound, and each centred
// coordinate against the file's own coordinate about its box centre (a coordinate that wrapped
// in 16 bits lies far from it).
enum class Fit { inside, too_large, wrapped, stopped };

Fit fit_at(const three_ds::Mesh& mesh, const std::vector<std::uint8_t>& model,
           const std::string& scale_text) {
  MemoryFileSystem files;
  files.files["model.3ds"] = model;
  FakeConsole console;
  const std::array<std::string_view, 3> args = {"model.3ds", "zarvok.dcc", scale_text};
  if (converter::run_converter(args, files, console) != 0) return Fit::stopped;
  const std::vector<std::uint8_t>& bytes = files.files["zarvok.dcc"];
  const auto [face_count, vertex_count] = read_mesh_object_header(bytes.data());
  EXPECT_EQ(vertex_count, mesh.vertices.size());
  const double scale = std::stod(scale_text);
  std::array<double, 3> low{}, high{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    low[axis] = high[axis] = mesh.vertices[0][axis];
    for (const auto& v : mesh.vertices) {
      low[axis] = std::min<double>(low[axis], v[axis]);
      high[axis] = std::max<double>(high[axis], v[axis]);
    }
  }
  double largest = 0;
  bool wrapped = false;
  const std::uint8_t* record =
      bytes.data() + kMeshObjectHeaderSize + std::size_t{kMeshFaceSize} * face_count;
  for (std::uint16_t i = 0; i < vertex_count; ++i, record += kMeshVertexSize) {
    const MeshVertex v = read_mesh_vertex(record);
    const std::array<double, 3> stored = {double(v.x), double(v.y), double(v.z)};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const double expected =
          (mesh.vertices[i][axis] - (low[axis] + high[axis]) / 2) * 256.0 / scale;
      wrapped = wrapped || std::fabs(stored[axis] - expected) > 2.0;
    }
    largest = std::max(largest, std::hypot(stored[0], stored[1], stored[2]));
  }
  if (wrapped) return Fit::wrapped;
  const auto bounds = meshinfo::radius_bounds();
  double limit = bounds[0].radius;
  for (const auto& bound : bounds) limit = std::min(limit, bound.radius);
  return largest <= limit ? Fit::inside : Fit::too_large;
}

// The printed scale one unit lower in its sixth significant digit.
std::string printed_scale_below(const std::string& text) {
  const double scale = std::stod(text);
  const double decade = std::pow(10.0, std::floor(std::log10(scale)));
  double step = decade / 1e5;
  if (scale - step < decade * (1 - 1e-12)) step /= 10;
  std::array<char, 32> below{};
  std::snprintf(below.data(), below.size(), "%.6g", scale - step);
  return below.data();
}

// meshinfo's scale fits, and the printed scale just below it does not: no larger object keeps
// the limits at six significant digits. Returns the fill line's percentage for the record.
void expect_smallest_fitting_scale(const three_ds::Mesh& mesh) {
  const std::vector<std::uint8_t> model = three_ds::write_file({&mesh, 1});
  const ToolRun run = run_on_bytes(model);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string scale = printed_scale(run.out);
  ASSERT_FALSE(scale.empty()) << run.out;
  EXPECT_EQ(fit_at(mesh, model, scale), Fit::inside) << "scale " << scale;
  const std::string below = printed_scale_below(scale);
  EXPECT_NE(fit_at(mesh, model, below), Fit::inside) << "scale " << scale << ", below " << below;
}

TEST(MeshInfoScale, SmallestFittingDivisorOnRandomBoxesAndShapes) {
  std::mt19937 random(20261222);
  const auto log_uniform = [&random](double low, double high) {
    return std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random));
  };
  const auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  for (int trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    std::array<float, 3> low{}, high{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const double side = log_uniform(1e-3, 1e4);
      const double centre = uniform(-3, 3) * log_uniform(1e-3, 1e4);
      low[axis] = static_cast<float>(centre - side / 2);
      high[axis] = static_cast<float>(centre + side / 2);
    }
    three_ds::Mesh mesh = box(low, high);
    mesh.name = "Box";
    expect_smallest_fitting_scale(mesh);
    if (HasFailure()) return;
  }
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    // A cloud of points in a randomly stretched and moved ellipsoid, joined by random faces.
    three_ds::Mesh mesh;
    mesh.name = "Cloud";
    const double size = log_uniform(1e-2, 1e3);
    const std::array<double, 3> stretch = {log_uniform(0.05, 1), log_uniform(0.05, 1),
                                           log_uniform(0.05, 1)};
    const std::array<double, 3> offset = {uniform(-2, 2) * size, uniform(-2, 2) * size,
                                          uniform(-2, 2) * size};
    const int points = std::uniform_int_distribution<int>(3, 60)(random);
    std::normal_distribution<double> normal;
    for (int i = 0; i < points; ++i) {
      std::array<double, 3> d = {normal(random), normal(random), normal(random)};
      const double length = std::hypot(d[0], d[1], d[2]) / std::cbrt(uniform(0, 1));
      std::array<float, 3> vertex{};
      for (std::size_t axis = 0; axis < 3; ++axis) {
        vertex[axis] = static_cast<float>(offset[axis] + size * stretch[axis] * d[axis] / length);
      }
      mesh.vertices.push_back(vertex);
    }
    std::uniform_int_distribution<int> index(0, points - 1);
    for (int f = 0; f < points; ++f) {
      mesh.faces.push_back({static_cast<std::uint16_t>(index(random)),
                            static_cast<std::uint16_t>(index(random)),
                            static_cast<std::uint16_t>(index(random))});
    }
    expect_smallest_fitting_scale(mesh);
    if (HasFailure()) return;
  }
}

// The first object's largest stored radius in the mesh file the converter writes at `scale`.
double first_object_radius(const std::vector<std::uint8_t>& model, const std::string& scale) {
  MemoryFileSystem files;
  files.files["model.3ds"] = model;
  FakeConsole console;
  const std::array<std::string_view, 3> args = {"model.3ds", "zarvok.dcc", scale};
  EXPECT_EQ(converter::run_converter(args, files, console), 0) << console.err;
  const std::vector<std::uint8_t>& bytes = files.files["zarvok.dcc"];
  if (bytes.size() < kMeshObjectHeaderSize) return 0;
  const auto [face_count, vertex_count] = read_mesh_object_header(bytes.data());
  double largest = 0;
  const std::uint8_t* record =
      bytes.data() + kMeshObjectHeaderSize + std::size_t{kMeshFaceSize} * face_count;
  for (std::uint16_t i = 0; i < vertex_count; ++i, record += kMeshVertexSize) {
    const MeshVertex v = read_mesh_vertex(record);
    largest = std::max(largest, std::hypot(double(v.x), double(v.y), double(v.z)));
  }
  return largest;
}

// Real .3ds files nobody here wrote (Debian's assimp-testmodels and glmark2-data): meshinfo finds
// a scale for each that holds a mesh, every one of the 1000 frames keeps the limits at it, and
// where the depth limit decided, the printed scale just below it passes the limit.
TEST(MeshInfoScale, RealFilesGetTheSmallestScaleThatKeepsTheLimits) {
  std::vector<std::filesystem::path> found;
  for (const char* root : {"/usr/share/assimp/models/3DS", "/usr/share/glmark2/models"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
      std::string extension = entry.path().extension().string();
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (extension == ".3ds") found.push_back(entry.path());
    }
  }
  if (found.empty()) GTEST_SKIP() << "assimp-testmodels and glmark2-data are not installed";
  std::sort(found.begin(), found.end());
  double limit = meshinfo::radius_bounds()[0].radius;
  for (const auto& bound : meshinfo::radius_bounds()) limit = std::min(limit, bound.radius);
  for (const auto& path : found) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> model{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const ToolRun run = run_on_bytes(model);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string scale = printed_scale(run.out);
    ASSERT_FALSE(scale.empty()) << run.out;
    EXPECT_LE(first_object_radius(model, scale), limit);
    const std::vector<std::uint8_t> image = test_support::object_image_via_tools(model, scale);
    // 1000 frames of the largest files take minutes in a sanitizer build.
    if (image.size() < 200000) {
      EXPECT_EQ(survey_frames(image).frames_outside, 0);
    }
    if (run.out.find("decided by the depth limit") != std::string::npos) {
      EXPECT_GT(first_object_radius(model, printed_scale_below(scale)), limit);
    }
    std::printf("[ meshinfo ] %s: scale %s\n", path.filename().c_str(), scale.c_str());
  }
}

TEST(MeshInfoScale, RadiusBoundsTheDepthLimitIsTheSmallest) {
  // Worked from the limits: the 70% target wants 700 stored units; depth 2000 + 500 caps
  // 1.02 r + 2 at 500 (r <= 488.2); the set-up's 255 pixels allow 649.9; sx 1173.2.
  const auto bounds = meshinfo::radius_bounds();
  const std::array<double, 4> expected = {700.0, 488.235, 649.93, 1173.28};
  // A radius of 500 is 128 pixels across face-on at depth 2000: half the view.
  EXPECT_DOUBLE_EQ(meshinfo::largest_fill(), 0.5);
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    EXPECT_NEAR(bounds[i].radius, expected[i], 0.01) << meshinfo::describe(bounds[i].bound);
  }
}

TEST(MeshInfoScale, EachBoundIsDescribedWithItsLimits) {
  EXPECT_EQ(meshinfo::describe(meshinfo::Bound::depth),
            "the depth limit: turned any way, every vertex must keep a depth within 601..2500, "
            "which caps the radius at 500 stored units");
  EXPECT_EQ(meshinfo::describe(meshinfo::Bound::set_up),
            "the triangle set-up's limits: x differences within 255 pixels, edges of at most 256 "
            "rows");
  EXPECT_EQ(meshinfo::describe(meshinfo::Bound::projection),
            "the projection's limit: sx within -512..511");
}

}  // namespace
}  // namespace kxl
