// The real .3ds files of Debian's assimp-testmodels and glmark2-data, where installed: every one
// converts or is refused with a clear report, and what converts matches the quadratic normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/quadratic_normals.h"
#include "tests/converter/converter_fixtures.h"

namespace kxl::converter {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// The quadratic reference is run on objects up to this size; beyond it one object would take
// minutes in a sanitizer build.
constexpr std::size_t kQuadraticFaceLimit = 16000;

std::vector<fs::path> real_3ds_files() {
  std::vector<fs::path> found;
  for (const char* root : {"/usr/share/assimp", "/usr/share/glmark2"}) {
    std::error_code error;
    if (!fs::is_directory(root, error)) continue;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      std::string extension = it->path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (extension == ".3ds" && it->is_regular_file()) found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

Bytes read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RealFiles, EachConvertsOrIsRefusedClearly) {
  const std::vector<fs::path> files = real_3ds_files();
  if (files.empty()) GTEST_SKIP() << "assimp-testmodels and glmark2-data are not installed";
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    const ConverterRun run = run_on(read_whole(path), "1");
    EXPECT_EQ(run.files.open_count(), 0);
    if (run.exit_code != 0) {
      EXPECT_TRUE(run.err.starts_with("Runtime error " + std::to_string(run.exit_code) + ": "))
          << run.err;
      EXPECT_NE(run.err.find("\"in.3ds\""), std::string::npos) << run.err;
      EXPECT_FALSE(run.wrote_output());
      std::cout << path.string() << ": " << run.err;
      continue;
    }
    // At scale 1 a large model wraps; that is said in one warning line and changes nothing else.
    if (!run.err.empty()) {
      EXPECT_TRUE(run.err.starts_with("converter: warning: at scale 1 the first object is too "))
          << run.err;
      EXPECT_NE(run.err.find("`meshinfo in.3ds`"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    if (!run.wrote_output()) {
      EXPECT_TRUE(run.out.ends_with("not a 3DS file....\n") ||
                  run.out.ends_with("No objects ....\n"))
          << run.out;
      std::cout << path.string() << ": no mesh file, "
                << run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
      continue;
    }
    const ReadMeshFile mesh = read_mesh_file(run.output());
    ASSERT_TRUE(mesh.complete);
    EXPECT_TRUE(run.out.ends_with("\n" + std::to_string(mesh.objects.size()) + "\n"));
    std::size_t faces = 0, vertices = 0;
    bool quadratic_checked = true;
    for (const ReadObject& object : mesh.objects) {
      faces += object.faces.size();
      vertices += object.vertices.size();
      quadratic_checked = quadratic_checked && object.faces.size() <= kQuadraticFaceLimit;
      for (const MeshFace& f : object.faces) {
        ASSERT_LT(std::max({f.a, f.b, f.c}), object.vertices.size());
        const int squared = f.fnx * f.fnx + f.fny * f.fny + f.fnz * f.fnz;
        // Unit length times 256 up to the rounding of each component, or no area at all.
        EXPECT_TRUE(squared == 0 || (squared > 254 * 254 && squared < 258 * 258)) << squared;
      }
    }
    if (quadratic_checked) {
      EXPECT_TRUE(run.output() == with_quadratic_vertex_normals(run.output()));
    }
    std::cout << path.string() << ": " << mesh.objects.size() << " object(s), " << faces
              << " faces, " << vertices << " vertices"
              << (quadratic_checked ? ", vertex normals equal to the quadratic method\n" : "\n");
  }
}

}  // namespace
}  // namespace kxl::converter
