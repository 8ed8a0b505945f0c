// Damaged and hostile inputs to whole converter runs: a small valid file cut at every chunk
// boundary and inside every record, then one table of the remaining damage and file failures.
// Every run starts with an older "out.dcc" beside the input, so a stop before the write shows
// that the mesh file was never created (creating would have emptied it).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "converter/runtime_error.h"
#include "platform/fakes/fake_console.h"
#include "platform/memory_file_system.h"
#include "support/sparse_files.h"
#include "tests/converter/converter_fixtures.h"

namespace kxl::converter {
namespace {

using namespace fixtures;
using three_ds::ChunkWriter;
using Op = MemoryFileSystem::Operation;

const Bytes kOlderOutput = {0xAA, 0xBB, 0xCC};

// Face and vertex count of one object as the mesh file should hold it.
using Counts = std::pair<std::size_t, std::size_t>;

// What a run on the first `size` bytes must give: a read past the end with `report`, or (report
// empty) a normal end with `objects` written.
struct Cut {
  std::size_t size = 0;
  std::string report;
  std::vector<Counts> objects;
};

// Builds the valid file and, while writing it, the cuts whose outcome each position decides.
class CutFile {
 public:
  // The next `bytes` are read in the same pass as what came before, in pieces of `piece` bytes
  // (the whole field, or byte by byte for a name): a cut at their start or in their middle stops
  // the run at the piece it falls in.
  void read(const char* what, std::size_t bytes, std::size_t piece = 0) {
    if (piece == 0) piece = bytes;
    for (const std::size_t size : {w.size(), w.size() + bytes / 2}) {
      const std::size_t at = size - (size - w.size()) % piece;
      cuts.push_back(
          {size,
           "Runtime error 100: read past the end of the 3DS file \"in.3ds\": " + std::string(what) +
               " at byte " + std::to_string(at) + " needs " + std::to_string(piece) +
               " bytes, the file has " + std::to_string(size) + "\n",
           {}});
    }
  }
  // Here a pass has ended: a file that ends here ends the walk normally.
  void end_of_pass() { cuts.push_back({w.size(), "", held}); }
  // A chunk whose header is read by a pass of its own.
  void chunk(std::uint16_t id) {
    end_of_pass();
    const std::size_t at = w.size();
    cuts.push_back({at + 3,
                    "Runtime error 100: read past the end of the 3DS file \"in.3ds\": a chunk "
                    "header at byte " +
                        std::to_string(at) + " needs 6 bytes, the file has " +
                        std::to_string(at + 3) + "\n",
                    {}});
    w.begin(id);
  }
  // A skipped chunk's payload: the skip carries the walk past a cut inside it, which ends it.
  void skipped_payload(std::size_t bytes) {
    end_of_pass();
    cuts.push_back({w.size() + bytes / 2, "", held});
    w.bytes(Bytes(bytes, 0x11));
  }
  void object(std::string_view name) {
    chunk(three_ds::kObjectBlock);
    read("an object name", name.size() + 1, 1);
    w.cstring(name);
    held.push_back({0, 0});
  }
  void vertex_list(const std::vector<Vertex>& vertices) {
    chunk(three_ds::kVertexList);
    read("a vertex count", 2);
    w.u16(static_cast<std::uint16_t>(vertices.size()));
    for (const Vertex& v : vertices) {
      read("a vertex", 12);
      for (const float c : v) w.f32(c);
    }
    w.end();
    held.back().second = vertices.size();
  }
  // The face list's sub-chunks follow its records inside it.
  void begin_face_list(const std::vector<Face>& faces) {
    chunk(three_ds::kFaceList);
    read("a face count", 2);
    w.u16(static_cast<std::uint16_t>(faces.size()));
    for (const Face& f : faces) {
      read("a face", 8);
      for (const std::uint16_t i : f) w.u16(i);
      w.u16(0);
    }
    held.back().first = faces.size();
  }
  // A light or a camera drops the object its block started as soon as its header is read.
  void dropping_chunk(std::uint16_t id, std::size_t payload) {
    chunk(id);
    held.pop_back();
    skipped_payload(payload);
    w.end();
  }

  ChunkWriter w;
  std::vector<Cut> cuts;
  std::vector<Counts> held;
};

// Two objects, a light, a camera, an unknown chunk and a face list with a sub-chunk.
CutFile small_scene() {
  CutFile f;
  f.read("a chunk header", 6);  // the main chunk's
  f.w.begin(three_ds::kMainChunk);
  f.read("a chunk header", 6);  // the walk always reads one header
  f.w.begin(three_ds::kEditorChunk);
  f.read("a chunk header", 6);  // the editor's first sub-chunk, read in the same pass
  f.w.begin(0x3D3E);            // unknown to the walk: passed over
  f.skipped_payload(4);
  f.w.end();

  f.object("one");
  f.chunk(three_ds::kTriangleMesh);
  f.vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  f.begin_face_list({{0, 1, 2}, {2, 1, 0}});
  f.chunk(0x4150);  // smoothing groups, one word per face
  f.skipped_payload(8);
  f.w.end();
  f.w.end();  // face list
  f.w.end();  // triangle mesh
  f.w.end();  // object block

  f.object("lamp");
  f.dropping_chunk(three_ds::kLight, 12);
  f.w.end();
  f.object("cam");
  f.dropping_chunk(three_ds::kCamera, 32);
  f.w.end();

  f.object("two");
  f.chunk(three_ds::kTriangleMesh);
  f.vertex_list({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}});
  f.begin_face_list({{0, 1, 2}, {0, 2, 3}});
  f.w.end();
  f.w.end();
  f.w.end();
  f.w.end();  // editor
  f.w.end();  // main
  f.end_of_pass();
  return f;
}

TEST(ConverterDamagedFiles, CutAtEveryChunkBoundaryAndInsideEveryRecord) {
  CutFile scene = small_scene();
  const Bytes whole = scene.w.take();
  ASSERT_EQ(scene.cuts.back().size, whole.size());
  ASSERT_EQ(scene.cuts.back().objects, (std::vector<Counts>{{2, 3}, {2, 4}}));
  for (const Cut& cut : scene.cuts) {
    SCOPED_TRACE("first " + std::to_string(cut.size) + " bytes");
    const ConverterRun run =
        run_on(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.size)), "1",
               [](MemoryFileSystem& files) { files.files[kOutput] = kOlderOutput; });
    EXPECT_EQ(run.files.open_count(), 0);
    if (!cut.report.empty()) {
      EXPECT_EQ(run.exit_code, kErrorReadPastEnd);
      EXPECT_EQ(run.err, cut.report);
      EXPECT_EQ(run.output(), kOlderOutput);
      continue;
    }
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    if (cut.objects.empty()) {
      EXPECT_TRUE(run.out.ends_with("No objects ....\n")) << run.out;
      EXPECT_EQ(run.output(), kOlderOutput);
      continue;
    }
    // An object block cut off before its lists is written with counts 0, as any object without
    // lists is.
    EXPECT_TRUE(run.out.ends_with("\n" + std::to_string(cut.objects.size()) + "\n")) << run.out;
    const ReadMeshFile written = read_mesh_file(run.output());
    EXPECT_TRUE(written.complete);
    std::vector<Counts> counts;
    for (const ReadObject& o : written.objects) {
      counts.push_back({o.faces.size(), o.vertices.size()});
    }
    EXPECT_EQ(counts, cut.objects);
  }
}

enum class Output {
  untouched,  // the older "out.dcc" as it was: no mesh file was created
  written,    // a complete mesh file of whole objects
};

struct Case {
  std::string name;
  Bytes input;
  std::vector<std::string_view> args;
  std::function<void(MemoryFileSystem&)> prepare;
  int exit_code;
  std::string report;  // the start of standard error; empty for a run that ends normally
  std::string line;    // a line standard output must hold; empty for none
  Output output;
};

const std::vector<std::string_view> kArgs = {kInput, kOutput, "1"};
const std::vector<Vertex> kTriangle = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
const std::vector<Face> kOneFace = {{0, 1, 2}};

Bytes one_vertex_file(const Vertex& vertex) {
  return three_ds_file([&](ChunkWriter& w) { write_object(w, "v", {vertex}, {}); });
}

// An object whose vertex list or face list claims 65,535 entries and holds one. The file ends
// behind that entry: at byte 48 for the vertices, at byte 88 for the faces.
Bytes list_short_of_its_count(bool faces) {
  return three_ds_file([faces](ChunkWriter& w) {
    w.begin(three_ds::kObjectBlock);
    w.cstring("big");
    w.begin(three_ds::kTriangleMesh);
    w.begin(three_ds::kVertexList);
    w.u16(faces ? std::uint16_t{3} : std::uint16_t{65535});
    for (int i = 0; i < (faces ? 9 : 3); ++i) w.f32(static_cast<float>(i));
    w.end();
    if (faces) {
      w.begin(three_ds::kFaceList);
      w.u16(65535);
      w.u16(0);
      w.u16(1);
      w.u16(2);
      w.u16(0);
      w.end();
    }
    w.end();
    w.end();
  });
}

std::vector<Case> damaged_cases() {
  std::vector<Case> cases;
  const auto none = [](MemoryFileSystem&) {};
  // Length 5 is among the walk's own stops.
  for (std::uint32_t length = 0; length < 5; ++length) {
    std::size_t at = 0;
    const Bytes input = three_ds_file([&](ChunkWriter& w) {
      write_object(w, "one", kTriangle, kOneFace);
      at = w.size();
      w.header(0x3D3E, length);
      w.u32(3);
    });
    cases.push_back({"skipped chunk of length " + std::to_string(length), input, kArgs, none, 150,
                     "Runtime error 150: the 3DS file \"in.3ds\" has a chunk 0x3D3E at byte " +
                         std::to_string(at) + " with length " + std::to_string(length) +
                         ", less than its 6-byte header\n",
                     "", Output::untouched});
  }
  cases.push_back({"65,535 vertices, one present", list_short_of_its_count(false), kArgs, none, 100,
                   "Runtime error 100: read past the end of the 3DS file \"in.3ds\": a vertex at "
                   "byte 48 needs 12 bytes, the file has 48\n",
                   "", Output::untouched});
  cases.push_back({"65,535 faces, one present", list_short_of_its_count(true), kArgs, none, 100,
                   "Runtime error 100: read past the end of the 3DS file \"in.3ds\": a face at "
                   "byte 88 needs 8 bytes, the file has 88\n",
                   "", Output::untouched});
  cases.push_back({"face index 65,535 in the second object", three_ds_file([](ChunkWriter& w) {
                     write_object(w, "one", kTriangle, kOneFace);
                     write_object(w, "two", kTriangle, {{0, 1, 2}, {65535, 1, 2}});
                   }),
                   kArgs, none, 153,
                   "Runtime error 153: face 1 of object 2 (\"two\") of \"in.3ds\" names vertex "
                   "65535, but the object has 3 vertices\n",
                   "", Output::untouched});
  cases.push_back({"infinite coordinate",
                   one_vertex_file({0, 0, -std::numeric_limits<float>::infinity()}), kArgs, none,
                   207,
                   "Runtime error 207: invalid coordinate: vertex 0 of object 1 (\"v\") of "
                   "\"in.3ds\", z = -inf divided by the scale 1 is not a number",
                   "", Output::untouched});
  // 1e6 x 256 = 256,000,000 = 3906 x 65,536 + 16,384.
  // The output stays as the converter's rules make it; one warning line says the object wraps.
  cases.push_back({"coordinate far outside 16 bits", one_vertex_file({1e6f, 0, 0}), kArgs, none, 0,
                   "converter: warning: at scale 1 the first object is too large: some of its "
                   "coordinates pass the 16-bit range and wrap; `meshinfo in.3ds` prints the "
                   "scale that fits the view\n",
                   "vertex x:16384", Output::written});
  cases.push_back({"negative scale",
                   one_vertex_file({1, 0, 0}),
                   {kInput, kOutput, "-2"},
                   none,
                   0,
                   "",
                   "vertex x:-128",
                   Output::written});
  // Without arguments the input's name is empty, and no such file exists.
  cases.push_back({"no arguments",
                   one_vertex_file({1, 0, 0}),
                   {},
                   none,
                   2,
                   "Runtime error 2: cannot open the 3DS file \"\": No such file or directory"
                   " (no 3DS file named: converter IN.3ds OUT.dcc SCALE)\n",
                   "error",
                   Output::untouched});
  cases.push_back(
      {"input only",
       three_ds_file([](ChunkWriter& w) { write_object(w, "tri", kTriangle, kOneFace); }),
       {kInput},
       none,
       200,
       "Runtime error 200: division by zero: vertex 0 of object 1 (\"tri\") of "
       "\"in.3ds\"",
       "error",
       Output::untouched});
  cases.push_back({"input is a directory",
                   {},
                   kArgs,
                   [](MemoryFileSystem& files) {
                     files.files.erase(kInput);
                     files.directories.push_back(kInput);
                   },
                   21,
                   "Runtime error 21: cannot open the 3DS file \"in.3ds\": Is a directory\n",
                   "",
                   Output::untouched});
  // A refused create leaves the older file alone: it fails before truncating anything.
  cases.push_back({"mesh file not permitted", one_vertex_file({1, 0, 0}), kArgs,
                   [](MemoryFileSystem& files) { files.fail(Op::create_temporary, EACCES); }, 13,
                   "Runtime error 13: cannot create the mesh file \"out.dcc\": Permission denied\n",
                   "", Output::untouched});
  // The writer sends 65,536-byte pieces; the second fails. The first went to the temporary
  // beside the mesh file, which is removed: the older mesh file stays whole.
  const three_ds::Mesh big = random_mesh(6, 6000, 0);
  cases.push_back({"write fails after the first piece", three_ds::write_file(std::span(&big, 1)),
                   kArgs, [](MemoryFileSystem& files) { files.fail(Op::write, ENOSPC, 2); }, 28,
                   "Runtime error 28: cannot write the mesh file \"out.dcc\": No space left on "
                   "device\n",
                   "", Output::untouched});
  return cases;
}

TEST(ConverterDamagedFiles, EachDamageEndsAsItShould) {
  for (const Case& c : damaged_cases()) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.files[kInput] = c.input;
    files.files[kOutput] = kOlderOutput;
    c.prepare(files);
    const std::size_t file_count = files.files.size();
    FakeConsole console;
    EXPECT_EQ(run_converter(c.args, files, console), c.exit_code);
    if (c.report.empty()) {
      EXPECT_EQ(console.err, "");
    } else {
      EXPECT_TRUE(console.err.starts_with(c.report)) << console.err;
      EXPECT_TRUE(console.err.ends_with("\n"));
      EXPECT_EQ(console.err.find('\n'), console.err.size() - 1) << "one line";
    }
    if (!c.line.empty()) {
      EXPECT_NE(("\n" + console.out).find("\n" + c.line + "\n"), std::string::npos) << console.out;
    }
    EXPECT_EQ(files.files.size(), file_count) << "no file beside the mesh file";
    EXPECT_EQ(files.open_count(), 0);
    const Bytes& output = files.files.at(kOutput);
    switch (c.output) {
      case Output::untouched:
        EXPECT_EQ(output, kOlderOutput);
        break;
      case Output::written: {
        const ReadMeshFile written = read_mesh_file(output);
        EXPECT_TRUE(written.complete);
        EXPECT_EQ(written.objects.size(), 1u);
        break;
      }
    }
  }
}

// A scale that does not parse keeps the "error" line and the stop it leads to, and the report
// says why the scale is 0; a scale that leaves the first object wrapped or all zero keeps its
// output and adds one warning line that names meshinfo.
TEST(ConverterScaleMessages, ReportsSayWhatTheScaleDid) {
  const Bytes one_vertex = three_ds_file([](ChunkWriter& w) {
    write_object(w, "v", {{1, 0, 0}}, {});
  });
  const Bytes origin = three_ds_file([](ChunkWriter& w) { write_object(w, "o", {{0, 0, 0}}, {}); });
  // The first object small at scale 1, the second 100,000 stored units wide.
  const Bytes second_wraps = three_ds_file([](ChunkWriter& w) {
    write_object(w, "fits", kTriangle, kOneFace);
    write_object(w, "wide", {{0, 0, 0}, {400, 0, 0}, {0, 1, 0}}, kOneFace);
  });
  const std::string advice = "; `meshinfo in.3ds` prints the scale that fits the view\n";
  struct Case {
    const char* name;
    Bytes input;
    std::vector<std::string_view> args;
    int exit_code;
    std::string err;
    bool error_line;  // "error" on standard output
  };
  const Case cases[] = {
      {"no scale",
       one_vertex,
       {kInput, kOutput},
       200,
       "Runtime error 200: division by zero: vertex 0 of object 1 (\"v\") of \"in.3ds\", x = 1 "
       "divided by the scale 0; no scale was given (converter IN.3ds OUT.dcc SCALE), so it is "
       "taken as 0\n",
       true},
      {"scale not a number",
       one_vertex,
       {kInput, kOutput, "abc"},
       200,
       "Runtime error 200: division by zero: vertex 0 of object 1 (\"v\") of \"in.3ds\", x = 1 "
       "divided by the scale 0; the scale \"abc\" is not a number, so it is taken as 0\n",
       true},
      {"scale not a number, first coordinate 0",
       origin,
       {kInput, kOutput, "1,5"},
       207,
       "Runtime error 207: invalid coordinate: vertex 0 of object 1 (\"o\") of \"in.3ds\", x = 0 "
       "divided by the scale 0 is not a number or times 256 lies outside the 32-bit range; the "
       "scale \"1,5\" is not a number, so it is taken as 0\n",
       true},
      {"scale beyond the range of a double",
       one_vertex,
       {kInput, kOutput, "1e400"},
       200,
       "Runtime error 200: division by zero: vertex 0 of object 1 (\"v\") of \"in.3ds\", x = 1 "
       "divided by the scale 0; the scale \"1e400\" lies beyond the range of a number, so it is "
       "taken as 0\n",
       true},
      {"scale far too small",
       one_vertex,
       {kInput, kOutput, "0.001"},
       0,
       "converter: warning: at scale 0.001 the first object is too large: some of its "
       "coordinates pass the 16-bit range and wrap" +
           advice,
       false},
      // 25,600 and 30,720 fit in 16 bits, their sum does not.
      {"box centre out of range",
       three_ds_file([](ChunkWriter& w) {
         write_object(w, "far", {{100, 0, 0}, {120, 0, 0}}, {});
       }),
       {kInput, kOutput, "1"},
       0,
       "converter: warning: at scale 1 the first object is too large: the centre of its box "
       "passes the 16-bit range and wraps" +
           advice,
       false},
      {"scale far too large",
       one_vertex,
       {kInput, kOutput, "1e9"},
       0,
       "converter: warning: at scale 1e9 the first object is too small: every coordinate is "
       "stored as 0" +
           advice,
       false},
      {"scale that fits", one_vertex, {kInput, kOutput, "1"}, 0, "", false},
      {"only a later object wraps", second_wraps, {kInput, kOutput, "1"}, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.files[kInput] = c.input;
    FakeConsole console;
    EXPECT_EQ(run_converter(c.args, files, console), c.exit_code);
    EXPECT_EQ(console.err, c.err);
    EXPECT_EQ(console.out.starts_with("error\n"), c.error_line) << console.out;
    // A warning changes nothing else: the count line ends the output, the file is written.
    if (c.exit_code == 0) {
      EXPECT_TRUE(console.out.ends_with(second_wraps == c.input ? "\n2\n" : "\n1\n"))
          << console.out;
      EXPECT_TRUE(files.files.contains(kOutput));
    }
  }
}

// A file that does not start with the main chunk is refused by its first chunk header, without
// reading the rest: a 2 GB disk image of zeros costs six bytes, not 2 GB of memory.
TEST(ConverterDamagedFiles, AFileOfAnotherKindIsNotReadPastItsFirstChunkHeader) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kxl_converter_head_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path input = dir / "zeros.3ds";
  const std::filesystem::path output = dir / "out.dcc";
  ASSERT_TRUE(test_support::make_sparse_file(input, (std::uint64_t{2} << 30) - 1));
  test_support::ReadCountingFiles files;
  FakeConsole console;
  const std::string in = input.string(), out = output.string();
  const std::array<std::string_view, 3> args = {in, out, "1"};
  EXPECT_EQ(run_converter(args, files, console), 0);
  EXPECT_NE(console.out.find("not a 3DS file...."), std::string::npos) << console.out;
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(files.bytes_read, 6u);
  EXPECT_FALSE(std::filesystem::exists(output));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kxl::converter
