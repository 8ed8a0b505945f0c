// Centring, face normals and vertex normals; the linear vertex normals against the quadratic
// reference.
#include "converter/mesh_preparation.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "platform/fakes/fake_console.h"
#include "support/quadratic_normals.h"
#include "tests/converter/converter_fixtures.h"

namespace kxl::converter {
namespace {

using namespace fixtures;
using test_support::quadratic_vertex_normals;

TEST(CentreMesh, CentresEachAxisOnItsBoundingBox) {
  struct Case {
    std::int16_t low, high;  // the extremes on the axis, a third vertex between
    std::int16_t low_after, high_after;
  };
  constexpr Case kCases[] = {
      {-3, 10, -6, 7},  // centre 7 / 2 = 3 toward zero
      {-10, 3, -7, 6},  // centre -7 / 2 = -3 toward zero
      {100, 100, 0, 0},
      {-32768, 32767, -32768, 32767},  // centre -1 / 2 = 0
      // The 16-bit sum wraps: 20000 + 30000 -> -15536, centre -7768.
      {20000, 30000, 27768, -27768},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high);
    // The axes are independent: x carries the case, y runs 0..10 (centre 5), z stays at 5.
    std::vector<MeshVertex> vertices = {
        {c.high, 0, 5},
        {static_cast<std::int16_t>(c.low / 2 + c.high / 2), 10, 5},
        {c.low, 4, 5},
    };
    centre_mesh(vertices);
    EXPECT_EQ(vertices[2].x, c.low_after);
    EXPECT_EQ(vertices[0].x, c.high_after);
    EXPECT_EQ(vertices[0].y, -5);
    EXPECT_EQ(vertices[1].y, 5);
    EXPECT_EQ(vertices[2].y, -1);
    EXPECT_EQ(vertices[1].z, 0);
  }
}

TEST(CentreMesh, NoVerticesIsNothingToDo) {
  std::vector<MeshVertex> none;
  centre_mesh(none);
  EXPECT_TRUE(none.empty());
}

TEST(ComputeFaceNormal, UnitNormalTimes256) {
  struct Case {
    MeshVertex a, b, c;
    std::int16_t fnx, fny, fnz;
  };
  constexpr Case kCases[] = {
      {{0, 0, 0}, {256, 0, 0}, {0, 256, 0}, 0, 0, 256},
      {{0, 0, 0}, {0, 256, 0}, {256, 0, 0}, 0, 0, -256},        // B and C exchanged
      {{0, 0, 0}, {256, 0, 0}, {256, 256, 256}, 0, -181, 181},  // 256 / sqrt 2 = 181.02
      {{256, 0, 0}, {0, 256, 0}, {0, 0, 256}, 148, 148, 148},   // 147.8 each, 256.3 long
      {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, 0, 0, 0},               // no area
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0, 0, 0},               // in a line
      // Extremes of the 16-bit range: the products are still exact.
      {{-32768, -32768, 0}, {32767, -32768, 0}, {-32768, 32767, 0}, 0, 0, 256},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.b.x << "," << c.b.y << "," << c.b.z);
    MeshFace face;
    compute_face_normal(c.a, c.b, c.c, face);
    EXPECT_EQ(face.fnx, c.fnx);
    EXPECT_EQ(face.fny, c.fny);
    EXPECT_EQ(face.fnz, c.fnz);
  }
}

TEST(ComputeVertexNormals, AveragesTheFacesThatNameAVertex) {
  struct Case {
    const char* name;
    std::array<std::int16_t, 3> first, second;  // the two faces' normals
    std::array<std::int16_t, 3> shared;         // the normal of vertex 0, named by both
  };
  constexpr Case kCases[] = {
      {"not rescaled", {0, 0, 256}, {256, 0, 0}, {128, 0, 128}},
      {"-1 / 2 toward zero", {0, 0, 255}, {0, 0, -256}, {0, 0, 0}},
      {"-5 / 2 toward zero", {-2, 0, 0}, {-3, 0, 0}, {-2, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<MeshFace> faces = {
        {0, 1, 2, c.first[0], c.first[1], c.first[2]},
        {3, 0, 0, c.second[0], c.second[1], c.second[2]},  // names vertex 0 twice: counted once
    };
    std::vector<MeshVertex> vertices(5, MeshVertex{0, 0, 0, 99, 99, 99});
    compute_vertex_normals(faces, vertices);
    EXPECT_EQ(vertices[0].nx, c.shared[0]);
    EXPECT_EQ(vertices[0].ny, c.shared[1]);
    EXPECT_EQ(vertices[0].nz, c.shared[2]);
    EXPECT_EQ(vertices[1].nz, c.first[2]);
    EXPECT_EQ(vertices[3].nx, c.second[0]);
    // Vertex 4 is named by no face.
    EXPECT_EQ(vertices[4].nx, 0);
    EXPECT_EQ(vertices[4].ny, 0);
    EXPECT_EQ(vertices[4].nz, 0);
  }
}

TEST(ComputeVertexNormals, MatchesTheQuadraticReference) {
  // Few vertices and many faces, with normals anywhere in the 16-bit range, so that the sums
  // wrap and the counts pass 127.
  std::mt19937 random(4);
  for (const std::size_t vertex_count :
       {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{60}}) {
    SCOPED_TRACE(vertex_count);
    std::uniform_int_distribution<int> index(0, static_cast<int>(vertex_count) - 1);
    std::uniform_int_distribution<int> component(-32768, 32767);
    std::vector<MeshFace> faces(700);
    for (MeshFace& f : faces) {
      f = {static_cast<std::uint16_t>(index(random)),
           static_cast<std::uint16_t>(index(random)),
           static_cast<std::uint16_t>(index(random)),
           static_cast<std::int16_t>(component(random)),
           static_cast<std::int16_t>(component(random)),
           static_cast<std::int16_t>(component(random))};
    }
    std::vector<MeshVertex> linear(vertex_count), quadratic(vertex_count);
    compute_vertex_normals(faces, linear);
    quadratic_vertex_normals(faces, quadratic);
    for (std::size_t i = 0; i < vertex_count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(linear[i].nx, quadratic[i].nx);
      EXPECT_EQ(linear[i].ny, quadratic[i].ny);
      EXPECT_EQ(linear[i].nz, quadratic[i].nz);
    }
  }
}

TEST(ComputeNormals, ShowsTheLastFacesScreens) {
  // Two faces sharing vertices 0 and 2, with face normals (0, 0, 256) and (256, 0, 0).
  std::vector<MeshVertex> vertices = {{0, 0, 0}, {256, 0, 0}, {0, 256, 0}, {0, 0, 256}};
  std::vector<MeshFace> faces = {{0, 1, 2}, {0, 2, 3}};
  FakeConsole console;
  ProgressConsole progress(console, [] { return std::uint64_t{0}; });
  compute_normals(faces, vertices, progress);
  EXPECT_EQ(faces[1].fnx, 256);
  EXPECT_EQ(vertices[0].nx, 128);
  EXPECT_EQ(vertices[0].nz, 128);
  const std::vector<std::string> expected = {
      "Calculated vertex normals for face:       1",
      "Vertex normal a.x:       128",
      "Vertex normal a.y:         0",
      "Vertex normal a.z:       128",
      "Vertex normal b.x:       128",
      "Vertex normal b.y:         0",
      "Vertex normal b.z:       128",
      "Vertex normal c.x:       256",
      "Vertex normal c.y:         0",
      "Vertex normal c.z:         0",
  };
  EXPECT_EQ(progress.screen().rows(), expected);
  progress.finish();
  // Not a terminal: the surface-normal line once, then the vertex-normal screen once.
  std::string plain = "Calculating surface normals for face:     1\n";
  for (const std::string& line : expected) plain += line + "\n";
  EXPECT_EQ(console.out, plain);
}

// Whole runs on generated meshes: the file's vertex normals are the reference's, byte for byte.
TEST(ComputeNormals, MeshFileMatchesTheQuadraticMethod) {
  struct Case {
    std::uint32_t seed;
    std::size_t vertices, faces;
  };
  constexpr Case kCases[] = {{1, 3, 1}, {2, 10, 40}, {3, 50, 400}, {4, 700, 2000}, {5, 2, 300}};
  std::vector<three_ds::Mesh> meshes;
  for (const Case& c : kCases) meshes.push_back(random_mesh(c.seed, c.vertices, c.faces));
  const ConverterRun run = run_on(three_ds::write_file(meshes), "0.5");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(read_mesh_file(run.output()).objects.size(), std::size(kCases));
  EXPECT_TRUE(run.output() == with_quadratic_vertex_normals(run.output()));
}

}  // namespace
}  // namespace kxl::converter
