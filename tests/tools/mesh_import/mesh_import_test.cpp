#include "tools/mesh_import/mesh_import.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace kxl {
namespace {

namespace fs = std::filesystem;

class MeshImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per test: CTest runs the tests of this file in parallel.
    dir_ = fs::temp_directory_path() /
           ("kxl_mesh_import_" + std::to_string(::getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // mesh_to_3ds run with `arguments`: its exit code and what it wrote on standard error.
  std::pair<int, std::string> run_program(const std::string& arguments,
                                          const std::string& settings = "") {
    const char* binary_dir = std::getenv("KXL_BINARY_DIR");
    if (binary_dir == nullptr) return {-1, "KXL_BINARY_DIR is not set"};
    const std::string err = (dir_ / "err").string();
    const int status = std::system((settings + std::string(binary_dir) + "/bin/mesh_to_3ds " +
                                    arguments + " >/dev/null 2>" + err)
                                       .c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(err)};
  }
  fs::path dir_;
};

// An outward-wound tetrahedron as STL stores it: every triangle with its own three vertices.
constexpr char kTetrahedronStl[] = R"(solid t
facet normal 0 0 0
outer loop
vertex 0 0 0
vertex 0 1 0
vertex 1 0 0
endloop
endfacet
facet normal 0 0 0
outer loop
vertex 0 0 0
vertex 1 0 0
vertex 0 0 1
endloop
endfacet
facet normal 0 0 0
outer loop
vertex 0 0 0
vertex 0 0 1
vertex 0 1 0
endloop
endfacet
facet normal 0 0 0
outer loop
vertex 1 0 0
vertex 0 1 0
vertex 0 0 1
endloop
endfacet
endsolid t
)";

using Vec = std::array<float, 3>;
Vec sub(Vec a, Vec b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// Right-handed: for a triangle p0, p1, p2 the product of p1 - p0 and p2 - p0 points to the side
// from which the corners run anticlockwise.
Vec cross(Vec a, Vec b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST_F(MeshImportTest, WeldsByPositionTurnsHalfAboutXAndKeepsOutwardWinding) {
  const three_ds::Mesh mesh = import_mesh(write("t.stl", kTetrahedronStl));
  EXPECT_EQ(mesh.vertices.size(), 4u) << "shared corners are welded";
  ASSERT_EQ(mesh.faces.size(), 4u);
  bool found_turned_corner = false;
  for (const Vec& v : mesh.vertices) {
    // Float equality counts -0 as 0, so the signs that negation leaves on zeros do not matter.
    if (v == Vec{0, -1, 0}) found_turned_corner = true;  // (0, 1, 0) turned about x
    EXPECT_LE(v[1], 0.0f);
    EXPECT_LE(v[2], 0.0f);
  }
  EXPECT_TRUE(found_turned_corner);
  Vec centre{0, 0, 0};
  for (const Vec& v : mesh.vertices) {
    for (std::size_t i = 0; i < 3; ++i) centre[i] += v[i] / 4;
  }
  for (const auto& f : mesh.faces) {
    const Vec p0 = mesh.vertices[f[0]], p1 = mesh.vertices[f[1]], p2 = mesh.vertices[f[2]];
    // The normal must point away from the centre. For the first facet, turned to (0,0,0),
    // (0,-1,0), (1,0,0), the normal is (0,0,1), p0 - centre is (-0.25,0.25,0.25) and the dot
    // product is 0.25. A mirror instead of a turn would make it negative.
    EXPECT_GT(dot(cross(sub(p1, p0), sub(p2, p0)), sub(p0, centre)), 0.0f)
        << "every face still winds outward";
  }
  EXPECT_EQ(mesh.name, "t");
}

TEST_F(MeshImportTest, ThreeDsObjectsMergeInTheirOwnAxesAndWinding) {
  // Two tetrahedra as separate objects of one .3ds file, each wound outward as 3DS winds it.
  const std::vector<Vec> corners = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 5}};
  const std::vector<std::array<std::uint16_t, 3>> faces = {
      {0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  three_ds::Mesh near{"near", corners, faces};
  three_ds::Mesh far{"far", {}, faces};
  for (const Vec& c : corners) far.vertices.push_back({c[0] + 10, c[1] + 20, c[2] + 30});
  const std::array meshes = {near, far};
  const std::vector<std::uint8_t> bytes = three_ds::write_file(meshes);
  const std::string path = (dir_ / "two.3ds").string();
  // Binary mode keeps bytes equal to a newline from being translated on platforms that do so.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  const three_ds::Mesh mesh = import_mesh(path);
  ASSERT_EQ(mesh.vertices.size(), 8u);
  ASSERT_EQ(mesh.faces.size(), 8u);
  // Every corner of both objects where the file put it: the converter's axes, not turned.
  for (const three_ds::Mesh* object : {&near, &far}) {
    for (const Vec& v : object->vertices) {
      // Exact comparison works because the coordinates are small whole numbers, which floats hold
      // exactly. A half turn would move (0,3,0) to (0,-3,0), and the search would fail.
      EXPECT_NE(std::find(mesh.vertices.begin(), mesh.vertices.end(), v), mesh.vertices.end())
          << v[0] << " " << v[1] << " " << v[2];
    }
  }
  // Each face still winds outward from the centre of its own tetrahedron.
  for (const auto& f : mesh.faces) {
    const Vec p0 = mesh.vertices[f[0]], p1 = mesh.vertices[f[1]], p2 = mesh.vertices[f[2]];
    // x runs 0 to 2 in one object and 10 to 12 in the other, so one corner tells them apart. The
    // centre is the mean of the four corners, for example 2 / 4 = 0.5 in x.
    const Vec centre = p0[0] >= 10 ? Vec{10.5f, 20.75f, 31.25f} : Vec{0.5f, 0.75f, 1.25f};
    EXPECT_GT(dot(cross(sub(p1, p0), sub(p2, p0)), sub(p0, centre)), 0.0f);
  }
}

TEST_F(MeshImportTest, QuadsAreTriangulated) {
  const three_ds::Mesh mesh =
      import_mesh(write("q.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"));
  EXPECT_EQ(mesh.faces.size(), 2u);
  // The two triangles share the ends of the diagonal, so four vertices remain rather than six.
  EXPECT_EQ(mesh.vertices.size(), 4u);
}

TEST_F(MeshImportTest, RefusesWhatHoldsNoMesh) {
  fs::create_directories(dir_ / "a_directory.obj");
  const struct {
    std::string path;
    const char* error_start;
  } kCases[] = {
      {(dir_ / "missing.obj").string(), "no such file"},
      {(dir_ / "a_directory.obj").string(), "not a regular file"},
      {write("points.obj", "v 0 0 0\nv 1 0 0\np 1 2\n"), "it holds only points, no faces"},
      {write("text.obj", "this is not a model\n"), "no triangle mesh"},  // OBJ reads leniently
      {write("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n"), "it holds only lines, no faces"},
      {write("picture.obj", "\x89PNG\r\n\x1a\n"), "not a model"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    try {
      import_mesh(c.path);
      ADD_FAILURE() << "imported";
    } catch (const ToolError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(c.error_start, 0), 0u) << message;
      EXPECT_EQ(error.exit_code(), 1);
    }
  }
}

// A damaged file's faces that name vertices past their mesh's (two bytes of Debian's binary PLY
// cube changed, which assimp's steps turned into a face naming vertex 6,939 of 8) are refused
// as the reader gives them, before any step follows them.
TEST_F(MeshImportTest, RefusesFacesPastTheirMeshsVertices) {
  const fs::path cube = "/usr/share/assimp/models/PLY/cube_binary.ply";
  if (!fs::exists(cube)) GTEST_SKIP() << "assimp-testmodels is not installed";
  std::ifstream in(cube, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 378u);
  bytes[248] = '\x04';
  bytes[378] = '\x86';
  const std::string path = write("damaged.ply", bytes);
  try {
    const three_ds::Mesh mesh = import_mesh(path);
    ADD_FAILURE() << "imported " << mesh.vertices.size() << " vertices";
  } catch (const ToolError& error) {
    EXPECT_STREQ(error.what(), "face 6 of mesh 0 names vertex 134, but the mesh has 8 vertices");
    EXPECT_EQ(error.exit_code(), 1);
  }
}

// A header that claims more vertices or faces than the file has bytes is refused at once,
// before the importer allocates for the claim.
TEST_F(MeshImportTest, RefusesCountsTheFileCannotHold) {
  const struct {
    std::string path;
    const char* message;
  } kCases[] = {
      {write("claim.off", "OFF\n200000000 1 0\n0 0 0\n0 0 0\n0 0 0\n3 0 1 2\n"),
       "its header claims 200,000,000 vertices, more than its 44 bytes could hold"},
      {write("comment.off", "OFF\n# made by hand\n3 90000 0\n0 0 0\n0 0 0\n0 0 0\n3 0 1 2\n"),
       "its header claims 90,000 faces, more than its 55 bytes could hold"},
      {write("claim.ply",
             "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
             "property float z\nelement face 7000000\nproperty list uchar int vertex_indices\n"
             "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"),
       "its header claims 7,000,000 faces, more than its 186 bytes could hold"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    try {
      import_mesh(c.path);
      ADD_FAILURE() << "imported";
    } catch (const ToolError& error) {
      EXPECT_STREQ(error.what(), c.message);
      EXPECT_EQ(error.exit_code(), 1);
    }
  }
  // A claim the file can hold goes to the importer as before.
  const std::string fits = write("fits.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  EXPECT_EQ(import_mesh(fits).faces.size(), 1u);
}

TEST(ImportLimits, TheTimeLimitIsASettingRefusedWithItsReasonWhenMalformed) {
  EXPECT_EQ(import_limits(nullptr).time, std::chrono::seconds(30));
  EXPECT_EQ(import_limits(nullptr).memory_bytes, kImportLimits.memory_bytes);
  EXPECT_EQ(import_limits("5").time, std::chrono::seconds(5));
  EXPECT_EQ(import_limits("86400").time, std::chrono::seconds(86400));
  for (const char* bad : {"", "0", "-1", "1.5", "abc", "86401", "999999", " 5", "5s"}) {
    SCOPED_TRACE(bad);
    try {
      import_limits(bad);
      ADD_FAILURE() << "taken";
    } catch (const ToolError& error) {
      EXPECT_EQ(std::string(error.what()),
                "KXL_IMPORT_TIME_LIMIT: \"" + std::string(bad) +
                    "\" must be a whole number of seconds from 1 to 86,400");
      EXPECT_EQ(error.exit_code(), 2);
    }
  }
}

// mesh_to_3ds as a program: an output that is the model itself (by any name) is refused and the
// model kept; a malformed time limit is refused with exit code 2.
TEST_F(MeshImportTest, ProgramRefusesAnOutputThatIsTheModelAndAMalformedTimeLimit) {
  const std::string obj = write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  fs::create_symlink(obj, dir_ / "link.3ds");
  for (const fs::path& output : {dir_ / "link.3ds", dir_ / "." / "link.3ds"}) {
    SCOPED_TRACE(output);
    const auto [code, message] = run_program(obj + " " + output.string());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(message, "mesh_to_3ds: the output " + output.string() + " is the model " + obj +
                           " itself; name another file for the output\n");
    EXPECT_EQ(read(obj), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  }
  const auto [code, message] =
      run_program(obj + " " + (dir_ / "out.3ds").string(), "KXL_IMPORT_TIME_LIMIT=soon ");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(message,
            "mesh_to_3ds: KXL_IMPORT_TIME_LIMIT: \"soon\" must be a whole number of seconds from 1 "
            "to 86,400\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.3ds"));
}

// Every file the model is made of, not only the model, is refused as the output, by any name: a
// glTF's buffer, the picture its material names, an OBJ's materials and their picture. Each is
// left as it was.
TEST_F(MeshImportTest, ProgramRefusesAnOutputThatIsAFileOfTheModel) {
  const std::string obj = write("m.obj",
                                "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl skin\n"
                                "f 1 2 3\n");
  write("m.mtl", "newmtl skin\nKd 1 1 1\nmap_Kd skin.png\n");
  write("skin.png", "\x89PNG\r\n\x1a\n");
  fs::create_hard_link(dir_ / "m.mtl", dir_ / "materials.3ds");
  fs::create_symlink(dir_ / "skin.png", dir_ / "skin_link.3ds");
  struct Case {
    std::string model;
    std::string output;
    std::string file;  // the file of the model that the output is, as the message names it
  };
  std::vector<Case> cases = {
      {obj, (dir_ / "materials.3ds").string(), (dir_ / "m.mtl").string()},
      {obj, (dir_ / "skin_link.3ds").string(), (dir_ / "skin.png").string()},
  };
  // Debian's textured box, copied, with its buffer named as an output would be.
  const fs::path box = "/usr/share/assimp/models/glTF2/BoxTextured-glTF";
  if (fs::exists(box)) {
    std::string gltf = read(box / "BoxTextured.gltf");
    const std::size_t at = gltf.find("BoxTextured0.bin");
    ASSERT_NE(at, std::string::npos);
    gltf.replace(at, std::string_view("BoxTextured0.bin").size(), "buffer.3ds");
    const std::string model = write("box.gltf", gltf);
    fs::copy_file(box / "BoxTextured0.bin", dir_ / "buffer.3ds");
    fs::copy_file(box / "CesiumLogoFlat.png", dir_ / "CesiumLogoFlat.png");
    fs::create_symlink("CesiumLogoFlat.png", dir_ / "logo.3ds");
    cases.push_back({model, (dir_ / "buffer.3ds").string(), (dir_ / "buffer.3ds").string()});
    cases.push_back({model, (dir_ / "logo.3ds").string(), (dir_ / "CesiumLogoFlat.png").string()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string before = read(c.file);
    const auto [code, message] = run_program(c.model + " " + c.output);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(message, "mesh_to_3ds: the output \"" + c.output + "\" is \"" + c.file +
                           "\", a file the model \"" + c.model +
                           "\" is made of; name another file for the output\n");
    EXPECT_EQ(read(c.file), before);
  }
  // A name of no file of the model is written, in any case of its .3ds.
  const auto [code, message] = run_program(obj + " " + (dir_ / "Out.3DS").string());
  EXPECT_EQ(code, 0) << message;
  EXPECT_TRUE(fs::exists(dir_ / "Out.3DS"));
}

// The output must be named .3ds, which is refused before the model is even looked at.
TEST_F(MeshImportTest, ProgramAsksForAnOutputNamedThreeDs) {
  const std::string buffer = write("box.bin", "the model's own bytes");
  for (const std::string& output : {buffer, (dir_ / "out.3ds.bin").string()}) {
    SCOPED_TRACE(output);
    const auto [code, message] = run_program((dir_ / "missing.gltf").string() + " " + output);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(message.rfind("mesh_to_3ds: the output \"" + output +
                                "\" is not named .3ds; name a .3ds file for the output\nusage: ",
                            0),
              0u)
        << message;
  }
  EXPECT_EQ(read(buffer), "the model's own bytes");
  EXPECT_FALSE(fs::exists(dir_ / "out.3ds.bin"));
}

}  // namespace
}  // namespace kxl
