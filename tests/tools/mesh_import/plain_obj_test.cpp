// The plain OBJ reader against assimp's: every file it takes gives the model assimp's reader
// gives, and every file it leaves is read by assimp's as before.
#include "tools/mesh_import/plain_obj.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/tool_error.h"
#include "tools/mesh_import/mesh_import.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;

// Runs OBJ texts through read_plain_obj and import_model and checks that the choice of reader
// never shows in the result. A table of small texts drives the first test: each is offered to the
// plain reader directly, then written to disk and imported twice, once per ObjReader, and the two
// outcomes are compared. The other tests call read_plain_obj alone, on a few lines with known
// values and on a generated grid large enough to be split. They share no state beyond the constant
// texts.
struct Case {
  const char* what;
  std::string text;
  bool plain;  // whether the plain reader takes it
};

// Four triangles of a tetrahedron, after the positions `positions`.
std::string tetrahedron(const std::string& positions) {
  // Face indices count from 1, so `positions` must supply at least four; lines added after the
  // first four, such as "v 9 9 9", leave the faces unchanged.
  return positions + "f 1 2 3\nf 1 4 2\nf 2 4 3\nf 3 4 1\n";
}

// Must stay above kCases, whose entries copy it while they are initialised: within one source file
// that runs in order of definition.
const std::string kCorners = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";

const Case kCases[] = {
    {"a tetrahedron", tetrahedron(kCorners), true},
    {"no line end after the last face", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", true},
    {"comments and empty lines", "# made in code\n\n" + tetrahedron(kCorners) + "\n# end\n", true},
    {"faces before the positions they name", "f 1 2 3\nf 1 3 4\n" + kCorners, true},
    {"numbers of every form assimp converts",
     tetrahedron("v -0.0 +1 1e-3\nv -.5 2.5E+2 0.1234567890123456789\nv 3 -0 7e0\nv 1.5 -2 1e1\n"),
     true},
    {"a position twice, one within the join's distance, a degenerate face",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 0 0\nv 0.000001 1 0\n"
     "f 1 2 3\nf 1 5 6\nf 2 5 4\nf 1 4 2\n",
     true},
    {"every face degenerate", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 1 1 2\n", true},
    {"a position not named by a face", tetrahedron(kCorners + "v 9 9 9\n"), true},
    {"an index past the positions", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", false},
    {"texture coordinates and normals", "vt 0 0\nvn 0 0 1\n" + kCorners + "f 1/1/1 2/1/1 3/1/1\n",
     false},
    {"a quad", kCorners + "f 1 2 3 4\n", false},
    {"relative indices", kCorners + "f -1 -2 -3\n", false},
    {"a fourth coordinate", "v 0 0 0 1\nv 1 0 0 1\nv 0 1 0 1\nf 1 2 3\n", false},
    {"a number after a point alone, not counted by assimp's reader",
     "v .5 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 2 3 4\n", false},
    {"a decimal comma", "v 0,5 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false},
    {"lines ended by \\r\\n", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", false},
    {"two spaces", "v 0  0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false},
    {"an object's name", "o thing\n" + tetrahedron(kCorners), false},
    {"a comment carried on to the next line", "# a \\\nv 5 5 5\n" + tetrahedron(kCorners), false},
    {"a number too big for a float", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false},
    {"no faces", kCorners, false},
};

// The model, or the message it is refused with.
struct Outcome {
  ImportedModel model;
  // Empty when the import succeeded.
  std::string refusal;
};

// Only a ToolError becomes a refusal; another exception ends the test. After a refusal the model
// keeps its default value, so two refusals compare equal in every field and the messages decide.
Outcome import(const std::string& path, ObjReader reader) {
  Outcome outcome;
  try {
    outcome.model = import_model(path, reader);
  } catch (const ToolError& error) {
    outcome.refusal = error.what();
  }
  return outcome;
}

TEST(PlainObj, GivesTheModelAssimpsReaderGives) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("kxl_plain_obj_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Checked apart from the import, whose result alone would not tell which reader produced it.
    EXPECT_EQ(read_plain_obj(c.text).has_value(), c.plain);
    const std::string path = (dir / "model.obj").string();
    // Binary mode keeps "\r\n" and "\n" as the case spells them. The unnamed stream closes at the
    // end of this statement, so the text is on disk before either import opens it.
    std::ofstream(path, std::ios::binary) << c.text;
    const Outcome plain = import(path, ObjReader::plain_where_it_can);
    const Outcome assimp = import(path, ObjReader::assimp);
    EXPECT_EQ(plain.refusal, assimp.refusal);
    EXPECT_EQ(plain.model.vertices, assimp.model.vertices);
    EXPECT_EQ(plain.model.faces, assimp.model.faces);
    EXPECT_EQ(plain.model.parts, assimp.model.parts);
    EXPECT_EQ(plain.model.files.size(), assimp.model.files.size());
  }
  fs::remove_all(dir);
}

TEST(PlainObj, ReadsPositionsAndTrianglesInTheFilesOrder) {
  const auto obj = read_plain_obj("v 1 2 3\n# x\nv 4 5 6\nv -7 8.5 9\nf 3 1 2\nf 1 2 3\n");
  ASSERT_TRUE(obj.has_value());
  EXPECT_EQ(obj->positions, (std::vector<std::array<float, 3>>{
                                {1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}, {-7.f, 8.5f, 9.f}}));
  // The file's indices from 1 come out from 0: "f 3 1 2" gives {2, 0, 1}.
  EXPECT_EQ(obj->triangles, (std::vector<std::array<std::uint32_t, 3>>{{2, 0, 1}, {0, 1, 2}}));
}

// A file big enough to be shared out over the cores is read as one: every line once, whichever
// share it starts in.
TEST(PlainObj, ABigFileSharedOutIsReadWhole) {
  std::string text;
  // Gives 301 x 301 = 90,601 positions and 300 x 300 = 90,000 faces.
  const int rows = 300;
  for (int i = 0; i <= rows; ++i) {
    for (int j = 0; j <= rows; ++j)
      text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < rows; ++j) {
      // Index, from 1, of grid point (i, j): for i = 1, j = 0 it is 302, and the face is 302 303
      // 603.
      const int a = i * (rows + 1) + j + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
              std::to_string(a + rows + 1) + "\n";
    }
  }
  const auto obj = read_plain_obj(text);
  ASSERT_TRUE(obj.has_value());
  // Fatal on a mismatch, since back() below needs at least one triangle.
  ASSERT_EQ(obj->positions.size(), std::size_t{(rows + 1) * (rows + 1)});
  ASSERT_EQ(obj->triangles.size(), std::size_t{rows * rows});
  for (std::size_t k = 0; k < obj->positions.size(); ++k) {
    // The division is between integers, before the cast: k = 302 gives row 1 and column 1, so a
    // lost, repeated or misplaced line shows at its index.
    ASSERT_EQ(obj->positions[k][0], static_cast<float>(k / (rows + 1)));
    ASSERT_EQ(obj->positions[k][1], static_cast<float>(k % (rows + 1)));
  }
  // The last face, i = j = 299, has a = 90,299, so from 0 it is {90298, 90299, 90599}.
  EXPECT_EQ(obj->triangles.back(), (std::array<std::uint32_t, 3>{(rows - 1) * (rows + 1) + rows - 1,
                                                                 (rows - 1) * (rows + 1) + rows,
                                                                 rows * (rows + 1) + rows - 1}));
  // One line of another kind anywhere leaves the whole file to assimp's reader.
  text.insert(text.size() / 2 + text.substr(text.size() / 2).find('\n') + 1, "g part\n");
  // The insertion point is just past the first line end in the second half, so "g part" stands as
  // a whole line and splits no other.
  EXPECT_FALSE(read_plain_obj(text).has_value());
}

}  // namespace
}  // namespace kxl
