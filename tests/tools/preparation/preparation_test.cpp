/*
 * Tests how a model is made ready for the 3DS tool chain, from small meshes whose face, vertex and
 * edge counts can be worked out by hand. The first tests give these meshes straight to fit_model,
 * which welds, drops, simplifies and doubles faces in memory, and check the mesh, the notes and
 * the account that come back. Others check how in_plain_words rewords an importer's message from
 * the message, the extension and the first bytes. The fixture's tests write real files to a
 * temporary directory and send them through prepare, so that reading, step reports and refusals
 * are covered too. One of them also runs the built programs and needs KXL_BINARY_DIR in its
 * environment.
 */
#include "tools/preparation/preparation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "common/mesh_file.h"
#include "common/shown_text.h"
#include "common/tool_error.h"
#include "common/viewer_contract.h"
#include "platform/memory_file_system.h"
#include "support/tool_chain.h"
#include "tools/meshinfo/meshinfo.h"
#include "tools/preparation/plain_words.h"
#include "tools/sample_assets/sample_assets.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl::preparation {
namespace {

using Face = std::array<std::uint32_t, 3>;

// A torus of rings x segments quads, each two triangles: closed, radii 2 and 0.5 about z.
ImportedModel torus(std::uint32_t rings, std::uint32_t segments) {
  ImportedModel model;
  model.name = "torus";
  model.parts = 1;
  // Vertices go in ring by ring, so vertex (i, j) has index i * segments + j. The face loop below
  // relies on this order.
  for (std::uint32_t i = 0; i < rings; ++i) {
    for (std::uint32_t j = 0; j < segments; ++j) {
      const double u = 2 * std::numbers::pi * i / rings;
      const double v = 2 * std::numbers::pi * j / segments;
      // The distance from the z axis runs from 1.5 to 2.5, so the box is 5 wide in x and y and 1
      // high in z.
      const double r = 2.0 + 0.5 * std::cos(v);
      model.vertices.push_back({static_cast<float>(r * std::cos(u)),
                                static_cast<float>(r * std::sin(u)),
                                static_cast<float>(0.5 * std::sin(v))});
    }
  }
  for (std::uint32_t i = 0; i < rings; ++i) {
    for (std::uint32_t j = 0; j < segments; ++j) {
      const std::uint32_t a = i * segments + j;
      // The modulo joins the last segment to the first, and the last ring to the first below.
      // Without it the torus would have two open seams and count as an open model.
      const std::uint32_t b = i * segments + (j + 1) % segments;
      // % and * bind equally and from the left, so this is ((i + 1) % rings) * segments + j. With
      // 20 rings of 20, ring 19 gives 20 % 20 = 0 and so names vertices 0 to 19.
      const std::uint32_t c = (i + 1) % rings * segments + j;
      const std::uint32_t d = (i + 1) % rings * segments + (j + 1) % segments;
      // The two triangles run along their shared edge in opposite directions, c to b and then b to
      // c, so both face the same way.
      model.faces.push_back({a, c, b});
      model.faces.push_back({b, c, d});
    }
  }
  return model;
}

// A flat strip of n quads along x: every edge on its rim is used by one face.
ImportedModel strip(std::uint32_t n) {
  ImportedModel model;
  model.name = "strip";
  model.parts = 1;
  // One more column than there are quads: n quads need n + 1 pairs of vertices, the even index at
  // y = 0 and the odd one at y = 1. strip(4) has 10 vertices and 8 faces.
  for (std::uint32_t i = 0; i <= n; ++i) {
    model.vertices.push_back({static_cast<float>(i), 0.0f, 0.0f});
    model.vertices.push_back({static_cast<float>(i), 1.0f, 0.0f});
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    // Neighbouring quads share a pair of vertices, so only the outline stays open: n edges along
    // each side and one at each end, 2n + 2 in all. strip(2) has 6, the number the account test
    // expects.
    const std::uint32_t a = 2 * i;
    model.faces.push_back({a, a + 2, a + 1});
    model.faces.push_back({a + 1, a + 2, a + 3});
  }
  return model;
}

// A closed unit cube of 8 vertices and 12 faces, wound so that every face points outward. Each
// edge belongs to exactly two faces, so nothing in it counts as open until a test adds to it.
ImportedModel cube() {
  ImportedModel model;
  model.name = "cube";
  model.parts = 1;
  for (std::uint32_t k = 0; k < 8; ++k) {
    // The bits of k are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z. Vertex 5 is binary
    // 101 and lies at (1, 0, 1).
    model.vertices.push_back({float(k & 1), float(k >> 1 & 1), float(k >> 2 & 1)});
  }
  // Two triangles a side, in the order z = 0, z = 1, y = 0, y = 1, x = 0, x = 1. Face 1, {1, 2,
  // 3}, is the one that a later test repeats, so a change of order here has to be followed there.
  model.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                 {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  return model;
}

// Bounds along each axis. They start inside out, so the first vertex replaces both ends; for an
// empty list min stays above max.
struct Box {
  std::array<float, 3> min{1e30f, 1e30f, 1e30f}, max{-1e30f, -1e30f, -1e30f};
};
// Takes any range whose elements can be indexed by axis, so one function measures the model's
// vertices and the fitted mesh's alike.
template <typename Vertices>
Box box_of(const Vertices& vertices) {
  Box box;
  for (const auto& v : vertices) {
    for (std::size_t k = 0; k < 3; ++k) {
      box.min[k] = std::min(box.min[k], v[k]);
      box.max[k] = std::max(box.max[k], v[k]);
    }
  }
  return box;
}

// Gets the scale the way meshinfo works it out, by inspecting the bytes as a file held in memory.
// The tests pass the text on to the tool chain or compare it with the scale that prepare reports.
std::string scale_for(const std::vector<std::uint8_t>& three_ds) {
  MemoryFileSystem files;
  files.files["model.3ds"] = three_ds;
  return meshinfo::inspect(files, "model.3ds").scale_text;
}

// The torus has 1,000,000 vertices and twice as many faces, so the simplifier must run. The result
// has to fit, keep its shape, and then pass through the real writer and tools to a non-empty
// image.
TEST(Preparation, SimplifiesATwoMillionFaceTorusToFitTheConverterAndThePacker) {
  const ImportedModel model = torus(1000, 1000);
  ASSERT_EQ(model.faces.size(), 2'000'000u);
  const Box before = box_of(model.vertices);
  const Fitted fitted = fit_model(model, Options{});
  const three_ds::Mesh& mesh = fitted.mesh;
  EXPECT_TRUE(fits_the_chain(mesh.faces.size(), mesh.vertices.size()));
  EXPECT_GT(mesh.faces.size(), 40'000u);  // the most the chain takes, not a crumb of it
  // One note only: the model has a single part, so nothing was merged, and it is closed, so
  // nothing was doubled.
  ASSERT_EQ(fitted.notes.size(), 1u);
  EXPECT_EQ(fitted.notes[0],
            "simplified from 2,000,000 to " + grouped(mesh.faces.size()) + " faces");
  const Box after = box_of(mesh.vertices);
  for (std::size_t k = 0; k < 3; ++k) {
    const float extent = before.max[k] - before.min[k];
    // Simplifying may move the outline, but by no more than 3% of the extent on that axis: 0.15
    // for the 5 units of x, 0.03 for the 1 unit of z.
    EXPECT_NEAR(after.min[k], before.min[k], 0.03f * extent) << "axis " << k;
    EXPECT_NEAR(after.max[k], before.max[k], 0.03f * extent) << "axis " << k;
  }
  const three_ds::Mesh meshes[] = {mesh};
  const std::vector<std::uint8_t> file = three_ds::write_file(meshes);
  const std::vector<std::uint8_t> image =
      test_support::object_image_via_tools(file, scale_for(file));
  EXPECT_FALSE(image.empty());
}

// 300 x 300 quads make 180,000 faces and 90,000 vertices. With simplifying switched off, fit_model
// must throw, and the message must give the model's count, the limit and the option's name.
TEST(Preparation, WithoutSimplifyingRefusesAModelPastTheLimitsNamingThemAndTheOption) {
  try {
    fit_model(torus(300, 300), Options{.simplify = false});
    // Reached only if nothing was thrown. It ends the test here, as there is no message to look
    // into.
    FAIL() << "a model of 180,000 faces was taken";
  } catch (const ToolError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("180,000 faces"), std::string::npos) << message;
    EXPECT_NE(message.find("at most 65,535 faces"), std::string::npos) << message;
    EXPECT_NE(message.find("--no-simplify"), std::string::npos) << message;
  }
}

// A door that shows progress hears each step as it starts, the simplifier's only when it runs.
TEST(Preparation, ReportsTheSimplifyingStepOnlyForAModelPastTheLimits) {
  // The 20 x 20 torus has 800 faces. The 200 x 150 one has 60,000 faces and 30,000 vertices, both
  // under 65,535, and is still expected to be simplified: the chain's limits are tighter than the
  // 16-bit counts alone.
  for (const bool past : {false, true}) {
    SCOPED_TRACE(past ? "past the limits" : "within them");
    std::vector<std::string> steps;
    Options options;
    // The callback gets a C string and stores a copy, so the list does not depend on how long the
    // caller's text lives. It holds steps by reference, so steps must outlive the call to
    // fit_model.
    options.on_step = [&steps](const char* step) { steps.emplace_back(step); };
    fit_model(past ? torus(200, 150) : torus(20, 20), options);
    EXPECT_EQ(steps,
              past ? std::vector<std::string>{kSimplifyingStep} : std::vector<std::string>{});
  }
}

// Pairs each import message with the text the user should see. The messages are matched by their
// wording, so a reader that phrases an error differently needs a new row here and a new rule in
// in_plain_words.
TEST(PlainWords, TheImportersRefusalsInTheUsersWords) {
  const struct {
    const char* import_message;
    const char* plain;
  } kCases[] = {
      {"not a model assimp can read: GLTF: could not open referenced file \"box0.bin\"",
       "the file \"box0.bin\" it refers to is missing: keep it beside the model (in the page, "
       "drop or choose both together)"},
      {"not a model assimp can read: GLTF: error while reading referenced file \"box0.bin\"",
       "the file \"box0.bin\" it refers to is cut short or damaged"},
      {"not a model assimp can read: GLTF: Draco mesh compression not supported.",
       "its meshes are Draco-compressed (glTF's KHR_draco_mesh_compression), which this "
       "importer cannot read: save the model without Draco compression"},
      {"not a model assimp can read: GLTF: Unsupported glTF version: 3.0",
       "it is glTF 3.0, which this importer does not read: save it as glTF 2.0"},
      {"not a model assimp can read: GLTF: Unsupported binary glTF version",
       "it is a binary glTF (.glb) of a version this importer does not read: save it as glTF "
       "2.0"},
      {"not a model assimp can read: No suitable reader found for the file format of file "
       "\"/models/x.abc\".",
       "not a model file of a kind that can be read: neither its name's extension nor its first "
       "bytes match a model format (OBJ, PLY, STL, glTF/GLB, OFF, 3DS, ...)"},
      {"not a model assimp can read: No output meshes: all meshes are orphaned and are not "
       "referenced by any nodes",
       kNoMeshMessage},
      {"not a model assimp can read: OBJ-file is too small.", kNoMeshMessage},
      // A reader's own complaint follows what it means; what is the user's already stays.
      {"not a model assimp can read: PLY: unexpected end of file",
       "it cannot be read as a model (it is damaged, or not a model at all): PLY: unexpected end "
       "of file"},
      {"the importer took more than 30 s on this file",
       "the importer took more than 30 s on this file"},
      // The reader's words may quote the file: they are shown printable.
      {"not a model assimp can read: PLY: unknown token \"\x1B[2J\nbox\"",
       "it cannot be read as a model (it is damaged, or not a model at all): PLY: unknown token "
       "\"\\x1B[2J\\nbox\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.import_message);
    // With the message alone, neither an extension nor any first bytes can help, so these rows
    // show what the wording by itself decides.
    EXPECT_EQ(in_plain_words(c.import_message), c.plain);
  }
  // No reader knows a glTF of another version: its version tells why.
  const std::string unread =
      "not a model assimp can read: No suitable reader found for the file format of file "
      "\"/models/x.gltf\".";
  // The same message now comes with the file's extension and its opening text. The version found
  // there replaces the general refusal, which would wrongly say that the name matches no format.
  EXPECT_EQ(in_plain_words(unread, ".gltf", R"({"asset":{"version":"3.0"}})"),
            "it is glTF 3.0, which this importer does not read: save it as glTF 2.0");
  // Version 2.0 is one the importer reads, so it explains nothing and the answer falls back to the
  // one given for the message alone.
  EXPECT_EQ(in_plain_words(unread, ".gltf", R"({"asset":{"version":"2.0"}})"),
            in_plain_words(unread));
  // The asset's own version, not its profile's; none where the asset says none.
  const struct {
    // The opening text of a file and the version expected from it, empty when none can be told.
    // The third row has "version" as a value inside the asset and as a key outside it, and neither
    // counts. The fifth breaks off before the closing quote, so its unfinished number is not
    // taken.
    const char* head;
    const char* version;
  } kHeads[] = {
      {R"({"asset": {"generator": "x", "version": "2.0"}, "scene": 0})", "2.0"},
      {R"({"asset":{"profile":{"api":"WebGL","version":"1.0.2"},"version":"1.0"}})", "1.0"},
      {R"({"asset": {"generator": "version"}, "version": "9"})", ""},
      {R"({"accessors": [], "asset": {"version" : "2.1"}})", "2.1"},
      {R"({"asset": {"version": "2.0)", ""},
      {"no json at all", ""},
  };
  for (const auto& h : kHeads) EXPECT_EQ(gltf_version_in(h.head), h.version) << h.head;
  // glTF 1.0's reader gives up before it reads when a file the .gltf names is not there.
  EXPECT_EQ(in_plain_words(unread, ".gltf", R"({"asset":{"version":"1.0"}})"),
            "it is glTF 1.0 and its reader could not open it: a file it refers to (its .bin, or "
            "another it names) is most likely missing or damaged: keep them beside the model (in "
            "the page, drop or choose them together)");
  // A known extension names the format in the general refusal, "as PLY" where the table above has
  // "as a model".
  EXPECT_EQ(in_plain_words("not a model assimp can read: Invalid .ply file", ".ply"),
            "it cannot be read as PLY (it is damaged, or not PLY at all): Invalid .ply file");
}

// An archive is said to be one by its first bytes, whatever the reader made of it; a ZIP format
// that assimp reads keeps the refusals that are not its reader's.
TEST(PlainWords, AnArchiveIsCalledAnArchive) {
  // The length is given because the literal holds a zero byte: built from the pointer alone, the
  // string would end before it. The gzip bytes below need the same.
  const std::string zip("PK\x03\x04\x14\0", 6);
  const std::string gzip("\x1f\x8b\x08\0", 4);
  const std::string reader = "not a model assimp can read: Failed to determine STL storage";
  const std::string unpack = ", which this importer does not open: unpack it first";
  // Each row gives message, extension, first bytes and expected text. The .stl and .obj rows show
  // that the bytes outrank the name. The two .3mf rows differ only in the message: a reader's
  // failure is reworded as an archive that could not be opened, while the finding that there is no
  // mesh is kept.
  const struct {
    std::string message;
    const char* extension;
    std::string head;
    std::string plain;
  } kCases[] = {
      {reader, ".zip", zip, "it is a ZIP archive" + unpack},
      {reader, ".stl", zip, "it is a ZIP archive" + unpack},
      {reader, ".stl", gzip, "it is a gzip archive" + unpack},
      {kNoMeshMessage, ".obj", gzip, "it is a gzip archive" + unpack},
      {reader, ".amf", zip, "it is a zip-compressed AMF" + unpack},
      {reader, ".3mf", zip,
       "it is a ZIP archive that this importer could not open as 3MF: unpack it first"},
      {kNoMeshMessage, ".3mf", zip, kNoMeshMessage},
      // Only the first bytes tell: a .zip that is none is what its reader says.
      {reader, ".zip", "solid t\n",
       "it cannot be read as ZIP (it is damaged, or not ZIP at all): Failed to determine STL "
       "storage"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message + " " + c.extension);
    EXPECT_EQ(in_plain_words(c.message, c.extension, c.head), c.plain);
  }
}

// strip(4) has 8 faces on 10 vertices, so doubling gives 16 on 20. The second half of each list
// mirrors the first at a fixed offset, 8 for faces and 10 for vertices, and no vertex is shared
// between the two sides.
TEST(Preparation, AnOpenStripGetsTheReverseOfEachFaceOnVerticesOfItsOwn) {
  const ImportedModel model = strip(4);
  const Fitted fitted = fit_model(model, Options{});
  const auto& mesh = fitted.mesh;
  ASSERT_EQ(mesh.faces.size(), 16u);
  ASSERT_EQ(mesh.vertices.size(), 20u);
  for (std::size_t v = 0; v < 10; ++v) EXPECT_EQ(mesh.vertices[v + 10], mesh.vertices[v]);
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& front = mesh.faces[i];
    const auto& back = mesh.faces[i + 8];
    // The first half must name only original vertices; otherwise the offsets checked next would
    // mean nothing.
    EXPECT_LT(front[0], 10);
    EXPECT_EQ(back[0], front[0] + 10);
    // Swapping the last two corners turns the winding round. The front face {0, 2, 1} comes back
    // as {10, 11, 12}.
    EXPECT_EQ(back[1], front[2] + 10);
    EXPECT_EQ(back[2], front[1] + 10);
  }
  EXPECT_EQ(fitted.notes, std::vector<std::string>{"open edges: each face also drawn from behind"});
  // The option turns off the doubling alone: the strip is just as open but keeps its 8 faces.
  EXPECT_EQ(fit_model(model, Options{.two_sided = false}).mesh.faces.size(), 8u);
}

// The counter-case to the strip: with no open edge and a size well within the limits, no stage has
// anything to do, so the counts stay and no note is made.
TEST(Preparation, AClosedCubeIsLeftAsItIs) {
  const Fitted fitted = fit_model(cube(), Options{});
  EXPECT_EQ(fitted.mesh.faces.size(), 12u);
  EXPECT_EQ(fitted.mesh.vertices.size(), 8u);
  EXPECT_TRUE(fitted.notes.empty());
}

// Starts from the cube's 12 faces and 8 vertices and adds three faces and a vertex that must all
// vanish again: 15 faces less 1 degenerate and 2 repeated leaves 12.
TEST(Preparation, DropsDegenerateAndRepeatedFacesAndWeldsRepeatedPositions) {
  ImportedModel model = cube();
  model.vertices.push_back(model.vertices[3]);  // vertex 8 is vertex 3 again
  model.faces.push_back({2, 3, 1});             // face 1 again, rotated
  model.faces.push_back({0, 0, 5});             // names a vertex twice
  // This one equals face 1 only once vertex 8 has become vertex 3, so welding has to come before
  // the search for repeated faces. In the other order it would survive and repeated_faces would be
  // 1.
  model.faces.push_back({1, 2, 8});             // face 1 through the copy of vertex 3
  const Fitted fitted = fit_model(model, Options{});
  EXPECT_EQ(fitted.mesh.faces.size(), 12u);
  EXPECT_EQ(fitted.mesh.vertices.size(), 8u);
  const Account& account = fitted.account;
  EXPECT_EQ(account.model_faces, 15u);
  EXPECT_EQ(account.model_vertices, 9u);
  EXPECT_EQ(account.welded_vertices, 8u);
  EXPECT_EQ(account.degenerate_faces, 1u);
  EXPECT_EQ(account.repeated_faces, 2u);
  // The added faces lie on edges the cube already has. They must be gone by the time edges are
  // counted, so the cube still counts as closed and is not doubled.
  EXPECT_EQ(account.open_edges, 0u);
  EXPECT_FALSE(account.doubled);
}

TEST(Preparation, RefusesAFaceNamingAVertexTheModelDoesNotHave) {
  ImportedModel model = cube();
  // The cube's vertices are 0 to 7, so 8 is the first index out of range. The face must be
  // refused, not used to read past the end of the vertices.
  model.faces.push_back({0, 1, 8});
  EXPECT_THROW(fit_model(model, Options{}), ToolError);
}

TEST(Preparation, ASimplifiedOpenGridCountsItsReversedFacesAgainstTheLimits) {
  // 300 x 300 quads of a flat sheet: 180,000 faces, drawn from both sides.
  ImportedModel model;
  // Only the count of parts is set and the geometry stays a single sheet; that count is enough to
  // bring out the note about merging.
  model.parts = 3;
  const std::uint32_t n = 300;
  for (std::uint32_t i = 0; i <= n; ++i) {
    for (std::uint32_t j = 0; j <= n; ++j) {
      // The sheet ripples in z with the row, but the ripple joins no edges, so the rim stays open
      // and the faces have to be doubled.
      model.vertices.push_back({float(i), float(j), std::sin(float(i) / 20) * 10});
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      // A row holds n + 1 = 301 vertices, so the vertex below a is a + 301. Using n as the stride
      // would skew every row after the first.
      const std::uint32_t a = i * (n + 1) + j;
      model.faces.push_back({a, a + n + 1, a + 1});
      model.faces.push_back({a + 1, a + n + 1, a + n + 2});
    }
  }
  const Fitted fitted = fit_model(model, Options{});
  const std::size_t faces = fitted.mesh.faces.size();
  EXPECT_TRUE(fits_the_chain(faces, fitted.mesh.vertices.size()));
  // Every face is paired with its reverse, so the total is even. The checks below halve it to get
  // the count the simplifier left.
  ASSERT_EQ(faces % 2, 0u);
  EXPECT_GT(faces, 30'000u);  // the most the chain takes, not a crumb of it
  const three_ds::Mesh meshes[] = {fitted.mesh};
  const std::vector<std::uint8_t> file = three_ds::write_file(meshes);
  EXPECT_FALSE(test_support::object_image_via_tools(file, scale_for(file)).empty());
  ASSERT_EQ(fitted.notes.size(), 3u);
  // The notes follow the order of the work: merging, simplifying, doubling. The simplifier's note
  // counts faces before doubling, hence faces / 2, while the limits apply to the doubled mesh.
  EXPECT_EQ(fitted.notes[0], "3 objects merged into one");
  EXPECT_EQ(fitted.notes[1], "simplified from 180,000 to " + grouped(faces / 2) + " faces");
  EXPECT_EQ(fitted.notes[2], "open edges: each face also drawn from behind");
  // The rim of the sheet: 4 x 300 edges used by one face.
  const std::vector<std::string> lines =
      describe(fitted.account, faces, fitted.mesh.vertices.size());
  // Half of the final faces and half of the final vertices are the added reverse side. The lines
  // are searched for by their full text, so their place in the account is left open here.
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "open edges: 1,200, so each face is also drawn from behind: " + grouped(faces / 2) +
                    " faces and " + grouped(fitted.mesh.vertices.size() / 2) + " vertices added"),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "simplified: from 180,000 to " + grouped(faces / 2) + " faces"),
            lines.end());
}

// Gives each test a directory on disk, since prepare takes a path and the importer reads real
// files. The directory is made before a test and removed with everything in it afterwards.
class PreparationOfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("kxl_preparation_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Returns the full path, ready for prepare. Writing a name again replaces the earlier contents,
  // which the strip test relies on.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, destroyed at the end of this statement. The bytes are therefore
    // flushed and the file closed before the path is returned and read.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path dir_;
};

// A file that needs no change must not be read and written anew, as even an equivalent file could
// differ in its bytes. The scale must still be worked out, and from those same bytes.
TEST_F(PreparationOfFiles, AClosedThreeDsOfOneObjectGoesToTheConverterByteForByte) {
  const sample_assets::SampleModel sample = sample_assets::make_sample_model();
  const three_ds::Mesh meshes[] = {sample.mesh};
  const std::vector<std::uint8_t> bytes = three_ds::write_file(meshes);
  const Preparation prepared = prepare(write("knot.3ds", bytes), Options{});
  EXPECT_TRUE(prepared.untouched);
  EXPECT_EQ(prepared.three_ds, bytes);
  EXPECT_TRUE(prepared.notes.empty());
  EXPECT_EQ(prepared.scale_text, scale_for(bytes));
}

TEST_F(PreparationOfFiles, AnOpenThreeDsOfOneObjectIsDrawnFromBothSides) {
  const ImportedModel model = strip(3);
  three_ds::Mesh mesh;
  mesh.name = "strip";
  mesh.vertices = model.vertices;
  for (const Face& f : model.faces) {
    // A 3DS face holds 16-bit vertex indices, so the 32-bit ones are narrowed. The strip's highest
    // index is 7, and nothing is lost.
    mesh.faces.push_back({std::uint16_t(f[0]), std::uint16_t(f[1]), std::uint16_t(f[2])});
  }
  const three_ds::Mesh meshes[] = {mesh};
  const Preparation prepared = prepare(write("strip.3ds", three_ds::write_file(meshes)), Options{});
  EXPECT_FALSE(prepared.untouched);
  EXPECT_EQ(prepared.face_count, 12u);
  EXPECT_EQ(prepared.notes,
            std::vector<std::string>{"open edges: each face also drawn from behind"});
  // The same open file with doubling off needs no change, so it passes through untouched with its
  // 6 faces. Being open does not by itself cause a rewrite.
  const Preparation one_sided =
      prepare(write("strip.3ds", three_ds::write_file(meshes)), Options{.two_sided = false});
  EXPECT_TRUE(one_sided.untouched);
  EXPECT_EQ(one_sided.face_count, 6u);
}

// meshinfo's account of a .3ds made in code, line by line: what the doors do with it.
TEST_F(PreparationOfFiles, TheAccountCountsWhatWasMergedWeldedDroppedAndDoubled) {
  // Turns a test model into a named 3DS object moved along x. The shift of 5 puts the strip at x =
  // 5 to 7, clear of the cube at 0 to 1, so that no vertex of one is welded to the other.
  const auto as_object = [](const ImportedModel& model, const char* name, float shift) {
    three_ds::Mesh mesh;
    mesh.name = name;
    for (const auto& v : model.vertices) mesh.vertices.push_back({v[0] + shift, v[1], v[2]});
    for (const Face& f : model.faces) {
      mesh.faces.push_back({std::uint16_t(f[0]), std::uint16_t(f[1]), std::uint16_t(f[2])});
    }
    return mesh;
  };
  // A cube, the same cube again (every face of it repeated once merged) and a strip of two
  // quads beside them, whose rim is 6 edges used by one face. assimp itself puts the objects of
  // one material together and joins their vertices, the two cubes' too.
  const three_ds::Mesh cubes_and_strip[] = {as_object(cube(), "cube", 0.0f),
                                            as_object(cube(), "again", 0.0f),
                                            as_object(strip(2), "strip", 5.0f)};
  const three_ds::Mesh one_cube[] = {as_object(cube(), "cube", 0.0f)};
  const std::string merged = write("merged.3ds", three_ds::write_file(cubes_and_strip));
  const std::string closed = write("closed.3ds", three_ds::write_file(one_cube));
  // Both merged rows share this line, as the import does not depend on the options: 12 + 12 + 4
  // faces are 28, and the two cubes joined into 8 vertices plus the strip's 6 are 14.
  const std::string imported =
      "imported: 28 faces, 14 vertices (assimp triangulated them, joined repeated vertices and "
      "removed degenerate faces)";
  struct Case {
    std::string path;
    Options options;
    std::vector<std::string> lines;
  };
  // In the merged rows 28 faces less the second cube's 12 leave 16, which doubling turns into 32
  // faces on 28 vertices. The whole mesh is doubled, the closed cube with it, because of the
  // strip's 6 open edges. The closed row never goes through assimp, so its account starts from the
  // converter's own reading.
  const Case cases[] = {
      {merged,
       {},
       {"objects: 3 merged into one", imported, "welded by position: 14 vertices named by a face",
        "dropped: 0 faces naming a vertex twice, 12 faces given again",
        "open edges: 6, so each face is also drawn from behind: 16 faces and 14 vertices added",
        "simplified: no, it fits", "written: one object of 32 faces, 28 vertices"}},
      {merged,
       {.two_sided = false},
       {"objects: 3 merged into one", imported, "welded by position: 14 vertices named by a face",
        "dropped: 0 faces naming a vertex twice, 12 faces given again",
        "open edges: 6, drawn from the front only (--one-sided)", "simplified: no, it fits",
        "written: one object of 16 faces, 14 vertices"}},
      {closed,
       {},
       {"objects: 1", "read by the converter's walk: 12 faces, 8 vertices",
        "taken as it is: the file goes to the converter byte for byte", "open edges: 0",
        "simplified: no, it fits", "written: one object of 12 faces, 8 vertices"}},
  };
  for (const Case& c : cases) {
    const Preparation prepared = prepare(c.path, c.options);
    EXPECT_EQ(describe(prepared.account, prepared.face_count, prepared.vertex_count), c.lines)
        << c.path << (c.options.two_sided ? "" : " --one-sided");
    // The doors' notes come from the same account.
    EXPECT_EQ(prepared.notes, notes_of(prepared.account));
  }
}

// The programs as a user runs them on an open model of two objects: meshinfo prints the
// library's account, indented under its heading, and mesh_to_3ds the same notes.
TEST_F(PreparationOfFiles, MeshinfoAndMeshTo3dsReportTheSameAccountAsTheLibrary) {
  const char* binary_dir = std::getenv("KXL_BINARY_DIR");
  // Stops the test when the variable is not set, before the null pointer could be made into a
  // string below.
  ASSERT_NE(binary_dir, nullptr);
  const ImportedModel open = strip(3);
  three_ds::Mesh a;
  a.name = "a";
  a.vertices = open.vertices;
  for (const Face& f : open.faces) {
    a.faces.push_back({std::uint16_t(f[0]), std::uint16_t(f[1]), std::uint16_t(f[2])});
  }
  three_ds::Mesh b = a;
  b.name = "b";
  // Lifts the copy to z = 2. Left at z = 0, its vertices would weld with those of the first object
  // and its faces would be dropped as repeated.
  for (auto& v : b.vertices) v[2] = 2.0f;
  const three_ds::Mesh meshes[] = {a, b};
  const std::string model = write("two.3ds", three_ds::write_file(meshes));
  // Runs a command through the shell and returns all it printed, with errors joined to normal
  // output in one file. Each call overwrites that file, so the text is read back before the next
  // one runs.
  const auto output_of = [&](const std::string& command) {
    const std::string out = (dir_ / "out.txt").string();
    EXPECT_EQ(std::system((command + " >" + out + " 2>&1").c_str()), 0) << command;
    std::ifstream in(out);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const std::string bin = std::string(binary_dir) + "/bin/";
  const Preparation prepared = prepare(model, Options{});
  // Rebuilds what meshinfo should print from the library's own result: the heading, then every
  // line of the account and the scale indented by two spaces. A change to the heading or the
  // indent in meshinfo has to be made here too.
  std::string account = "prepared (as mesh_to_3ds, ./demo.sh and the page prepare it):\n";
  for (const std::string& line :
       describe(prepared.account, prepared.face_count, prepared.vertex_count)) {
    account += "  " + line + "\n";
  }
  account += "  scale: " + prepared.scale_text + "\n";
  const std::string info = output_of(bin + "meshinfo " + model);
  // The leading newline makes sure that the heading starts a line of its own.
  EXPECT_NE(info.find("\n" + account), std::string::npos) << info;
  EXPECT_NE(info.find("  objects: 2 merged into one\n"), std::string::npos) << info;
  const std::string said =
      output_of(bin + "mesh_to_3ds " + model + " " + (dir_ / "m.3ds").string());
  // mesh_to_3ds prints its notes first and then a line that begins with the output path, so the
  // text before that line is the notes alone. If the path is missing, the whole output is compared
  // and the check fails with it on show.
  EXPECT_EQ(said.substr(0, said.find("\n" + (dir_ / "m.3ds").string())),
            "2 objects merged into one\nopen edges: each face also drawn from behind")
      << said;
}

// Files that hold nothing to draw, or refer to what is not there, are refused through the real
// import (in its child process) in the user's words, and the steps are reported on the way.
TEST_F(PreparationOfFiles, RefusesInTheUsersWords) {
  const auto text = [](const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  // The buffer would hold 6 positions of 3 four-byte floats, 72 bytes, but box0.bin is never
  // written. The JSON itself is well formed, so the missing file is the only thing to refuse.
  const std::string gltf =
      R"({"asset":{"version":"2.0"},"buffers":[{"uri":"box0.bin","byteLength":72}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":72}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3",)"
      R"("min":[0,0,0],"max":[1,1,0]}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
  const struct {
    std::string name;
    std::string bytes;
    std::string message;
  } kCases[] = {
      {"box.gltf", gltf,
       "the file \"box0.bin\" it refers to is missing: keep it beside the model (in the page, "
       "drop or choose both together)"},
      {"old.gltf", R"({"asset":{"version":"3.0"},"scene":0})",
       "it is glTF 3.0, which this importer does not read: save it as glTF 2.0"},
      {"points.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n",
       "it holds only points, no faces: the viewer draws faces only"},
      {"lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n",
       "it holds only lines, no faces: the viewer draws faces only"},
      {"notes.xyz", "These are notes, not a model.\n",
       "not a model file of a kind that can be read: neither its name's extension nor its first "
       "bytes match a model format (OBJ, PLY, STL, glTF/GLB, OFF, 3DS, ...)"},
      {"tiny.obj", "# nothing\n", kNoMeshMessage},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> steps;
    Options options;
    // A fresh list for each case, so that steps from one file are not counted for the next.
    options.on_step = [&steps](const char* step) { steps.emplace_back(step); };
    try {
      prepare(write(c.name, text(c.bytes)), options);
      // Records the failure without leaving the loop, so the remaining files are still tried.
      ADD_FAILURE() << "prepared";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.exit_code(), 1);
    }
    // Each of these files is refused while it is being read, so no later step may have been
    // announced.
    EXPECT_EQ(steps, std::vector<std::string>{kReadingStep});
  }
}

// The CRC-32 of ZIP and gzip.
std::uint32_t crc32_of(std::string_view bytes) {
  // Starts from all ones and inverts at the end, as ZIP and gzip require. Empty input therefore
  // gives 0, and the usual check text "123456789" gives 0xCBF43926.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    // The cast keeps bytes from 0x80 up from being sign-extended, which would disturb the upper 24
    // bits where char is signed.
    crc ^= static_cast<std::uint8_t>(byte);
    // Works through the byte from its lowest bit, using the polynomial in reflected form: whenever
    // a 1 is shifted out, the polynomial is mixed in.
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320u : 0);
  }
  return ~crc;
}

// Appends the low bytes of value, lowest first, the order ZIP and gzip both use. 0x04034B50 in 4
// bytes becomes 50 4B 03 04, which starts with "PK". At most 4 bytes may be asked for, as a 32-bit
// value cannot be shifted by 32.
void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A ZIP archive of one file, stored without compression.
std::string zip_of(const std::string& name, const std::string& bytes) {
  const std::uint32_t crc = crc32_of(bytes);
  const auto size = static_cast<std::uint32_t>(bytes.size());
  const auto name_size = static_cast<std::uint32_t>(name.size());
  std::string out;
  put(out, 0x04034B50, 4);  // the local header
  // Version needed, flags, method 0 for stored, time and date. A date packs the year since 1980,
  // the month and the day, so 0x21 is month 1, day 1 of 1980; a plain 0 would name no valid day.
  for (const std::uint32_t field : {20u, 0u, 0u, 0u, 0x21u}) put(out, field, 2);
  // The size is written twice, as compressed and as uncompressed, and the two agree because the
  // data is stored as it is.
  for (const std::uint32_t field : {crc, size, size}) put(out, field, 4);
  put(out, name_size, 2);
  put(out, 0, 2);
  out += name + bytes;
  // The directory starts right after the data. Its offset is noted now because the end record has
  // to point back to it.
  const auto directory = static_cast<std::uint32_t>(out.size());
  put(out, 0x02014B50, 4);  // the central directory's one entry
  // The entry repeats the local header's fields with one more in front, the version that made the
  // archive.
  for (const std::uint32_t field : {20u, 20u, 0u, 0u, 0u, 0x21u}) put(out, field, 2);
  for (const std::uint32_t field : {crc, size, size}) put(out, field, 4);
  for (const std::uint32_t field : {name_size, 0u, 0u, 0u, 0u}) put(out, field, 2);
  put(out, 0, 4);  // external attributes
  put(out, 0, 4);  // the local header's offset
  out += name;
  // Measured before the end record is added, as that record is not part of the directory.
  const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory;
  put(out, 0x06054B50, 4);  // the end of the central directory
  // This disk, the disk where the directory starts, the entries on this disk and the entries in
  // all: one file on one disk.
  for (const std::uint32_t field : {0u, 0u, 1u, 1u}) put(out, field, 2);
  put(out, directory_size, 4);
  put(out, directory, 4);
  put(out, 0, 2);
  return out;
}

// A gzip stream of `bytes` (under 64 KB) in one stored deflate block.
std::string gzip_of(const std::string& bytes) {
  // The fixed gzip header: two magic bytes, method 8 for deflate, no flags, no time, no extra
  // flags, and 255 for an unknown system. The length of 10 is needed because of the zero bytes.
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  out += '\x01';  // the last block, stored
  put(out, static_cast<std::uint32_t>(bytes.size()), 2);
  // A stored block gives its length and then the same 16 bits inverted, so a reader can check it.
  // For 5 bytes that is 05 00 FA FF.
  put(out, static_cast<std::uint32_t>(~bytes.size() & 0xFFFF), 2);
  out += bytes;
  // The trailer covers the unpacked bytes: their CRC and then their length.
  put(out, crc32_of(bytes), 4);
  put(out, static_cast<std::uint32_t>(bytes.size()), 4);
  return out;
}

// A model packed into an archive is said to be one, to be unpacked, whatever its name says; a
// 3MF, a ZIP that assimp reads, gets those words only when its reader fails.
TEST_F(PreparationOfFiles, AnArchiveIsRefusedAsOneToBeUnpacked) {
  const std::string stl =
      "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
      "endloop\nendfacet\nendsolid t\n";
  const std::string amf =
      R"(<?xml version="1.0" encoding="UTF-8"?><amf unit="millimeter"><object id="0"><mesh>)"
      R"(<vertices><vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>)"
      R"(<vertex><coordinates><x>1</x><y>0</y><z>0</z></coordinates></vertex>)"
      R"(<vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex></vertices>)"
      R"(<volume><triangle><v1>0</v1><v2>1</v2><v3>2</v3></triangle></volume></mesh></object>)"
      R"(</amf>)";
  const std::string unpack = ", which this importer does not open: unpack it first";
  // The ZIP of an STL appears under three names, among them .3ds, which otherwise goes to the
  // converter's own reader, so the check on the first bytes has to cover that path too. The .3mf
  // row is a valid ZIP with no model inside, so its reader fails first.
  const struct {
    std::string name;
    std::string bytes;
    std::string message;
  } kCases[] = {
      {"model.zip", zip_of("model.stl", stl), "it is a ZIP archive" + unpack},
      {"model.stl", zip_of("model.stl", stl), "it is a ZIP archive" + unpack},
      {"model.3ds", zip_of("model.stl", stl), "it is a ZIP archive" + unpack},
      {"model.stl.gz", gzip_of(stl), "it is a gzip archive" + unpack},
      {"model.obj", gzip_of("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
       "it is a gzip archive" + unpack},
      {"packed.amf", zip_of("packed.amf", amf), "it is a zip-compressed AMF" + unpack},
      {"notes.3mf", zip_of("notes.txt", "no model here\n"),
       "it is a ZIP archive that this importer could not open as 3MF: unpack it first"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      prepare(write(c.name, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())), {});
      ADD_FAILURE() << "prepared";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.exit_code(), 1);
    }
  }
  // Unpacked, the same models are read.
  EXPECT_EQ(prepare(write("unpacked.stl", std::vector<std::uint8_t>(stl.begin(), stl.end())), {})
                .face_count,
            2u);
  // The file holds one triangle, and all three of its edges are open, so its reverse is added: 2
  // faces, as for the STL above.
  EXPECT_EQ(prepare(write("unpacked.amf", std::vector<std::uint8_t>(amf.begin(), amf.end())), {})
                .face_count,
            2u);
  const std::filesystem::path box = "/usr/share/assimp/models/3MF/box.3mf";
  // Runs only where this sample model is installed. It shows that a real 3MF, itself a ZIP, is
  // still read and not turned away as an archive.
  if (std::filesystem::exists(box)) {
    EXPECT_GT(prepare(box.string(), {}).face_count, 0u);
  }
}

TEST_F(PreparationOfFiles, AGltfWithItsBufferBesideItIsPreparedReportingEachStep) {
  // Two triangles of a unit square, open, so it is also drawn from behind.
  std::vector<std::uint8_t> buffer;
  // Six corners of three floats, 72 bytes, as the JSON states. The two corners on the diagonal are
  // given twice, once for each triangle. The floats are copied as they lie in memory, which
  // matches glTF's little-endian layout on a little-endian machine.
  for (const float v :
       {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f}) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v);
    buffer.insert(buffer.end(), bytes, bytes + sizeof v);
  }
  // The name must match the uri in the JSON, and the file must exist before prepare runs, as the
  // reader looks for it beside the model.
  write("square0.bin", buffer);
  const std::string gltf =
      R"({"asset":{"version":"2.0"},"buffers":[{"uri":"square0.bin","byteLength":72}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":72}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3",)"
      R"("min":[0,0,0],"max":[1,1,0]}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
  std::vector<std::string> steps;
  Options options;
  options.on_step = [&steps](const char* step) { steps.emplace_back(step); };
  const Preparation prepared =
      prepare(write("square.gltf", std::vector<std::uint8_t>(gltf.begin(), gltf.end())), options);
  EXPECT_EQ(prepared.face_count, 4u);
  // All three steps in order, without the simplifying one, since 2 faces are far within the
  // limits.
  EXPECT_EQ(steps, (std::vector<std::string>{kReadingStep, kPreparingStep, kScalingStep}));
  // The model and the buffer it was read from are what it is made of, each once.
  std::vector<std::string> files;
  // The order counts as well: the model first, then the buffer it refers to.
  for (const ModelFile& file : prepared.files) files.push_back(file.path);
  EXPECT_EQ(files, (std::vector<std::string>{(dir_ / "square.gltf").string(),
                                             (dir_ / "square0.bin").string()}));
}

}  // namespace
}  // namespace kxl::preparation
