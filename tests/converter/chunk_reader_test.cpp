// The scale argument, the vertex conversion, and the chunk walk through whole runs in memory.
#include "converter/chunk_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "converter/runtime_error.h"
#include "platform/fakes/fake_console.h"
#include "platform/memory_file_system.h"
#include "tests/converter/converter_fixtures.h"

namespace kxl::converter {
namespace {

using namespace fixtures;
using three_ds::ChunkWriter;

// A cube corner's triangle: one object, three vertices, one face.
const std::vector<Vertex> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
// Uses indices 0 to 2, so it fits any object of three or more vertices.
const std::vector<Face> kOneFace = {{0, 1, 2}};

// The same triangle moved off the origin, so the first coordinate is not 0.
const std::vector<Vertex> kMovedTriangle = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}};

// The tests below that cut or patch this file rely on its order: the main chunk's header comes
// first and the face comes last.
Bytes one_object_file() {
  return three_ds_file([](ChunkWriter& w) { write_object(w, "tri", kTriangle, kOneFace); });
}

// Leading spaces are accepted, but a tab or a trailing space is not. A point needs digits on both
// sides and an exponent needs at least one digit. 1e999 is well formed and still refused, because
// it is beyond the range of a double.
TEST(ParseScale, AcceptsDecimalRealsOnly) {
  struct Case {
    const char* text;
    bool parses;
    double value;
  };
  constexpr Case kCases[] = {
      {"2", true, 2.0},      {"  2.5", true, 2.5},    {"-0.25", true, -0.25}, {"+4", true, 4.0},
      {"1e3", true, 1000.0}, {"1.5E-2", true, 0.015}, {"7e+1", true, 70.0},   {"0", true, 0.0},
      {"", false, 0},        {"abc", false, 0},       {"2x", false, 0},       {"2 ", false, 0},
      {".5", false, 0},      {"5.", false, 0},        {"1e", false, 0},       {"--1", false, 0},
      {"1e999", false, 0},   {"\t2", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> scale = parse_scale(c.text);
    // This has to be an assertion: the dereference below is valid only once has_value() agrees
    // with the table.
    ASSERT_EQ(scale.has_value(), c.parses);
    if (c.parses) {
      EXPECT_EQ(*scale, c.value);
    }
  }
}

// A coordinate is divided by the scale, multiplied by 256 and rounded, and the low 16 bits of the
// result are kept. So 1 / 2 * 256 = 128, and 200 * 256 = 51200, which reads as 51200 - 65536 =
// -14336 in 16 signed bits.
TEST(ScaleVertex, DividesRoundsTiesToEvenAndKeepsLow16Bits) {
  struct Case {
    float x, y, z;
    double scale;
    std::int16_t sx, sy, sz;
  };
  // The table also holds the lower end of the 32-bit range: -8388608 * 256 is exactly -2^31, which
  // still converts, and its low 16 bits are 0.
  constexpr Case kCases[] = {
      {1.0f, -1.0f, 0.5f, 2.0, 128, -128, 64},
      {0.009765625f, 0.013671875f, -0.009765625f, 1.0, 2, 4, -2},  // 2.5, 3.5, -2.5
      {200.0f, 0.0f, -200.0f, 1.0, -14336, 0, 14336},              // 51200 keeps its low bits
      // The largest single below 2^23 times 256 still fits 32 bits: 0x7FFFFF80.
      {8388607.5f, -8388608.0f, 0.0f, 1.0, -128, 0, 0},
      // Quotients a hair off a tie: the double times 256 is 3.5 - 3.5e-9 (would give 3) and
      // 4.5 + 4.5e-9 (would give 5); kept in single precision they are the ties 3.5 and 4.5.
      {1.0f, 0.0f, -1.0f, 256.0 / 3.5 * (1 + 1e-9), 4, 0, -4},
      {1.0f, 0.0f, -1.0f, 256.0 / 4.5 * (1 - 1e-9), 4, 0, -4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.x) + " / " + ::testing::PrintToString(c.scale));
    MeshVertex v;
    const ScaleOutcome outcome = scale_vertex({c.x, c.y, c.z}, c.scale, v);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(v.x, c.sx);
    EXPECT_EQ(v.y, c.sy);
    EXPECT_EQ(v.z, c.sz);
  }
}

// The axis is 0, 1 or 2 for x, y or z. A nonzero finite value over 0 gives 200, while 0 / 0 and a
// quotient that does not fit 32 bits once multiplied by 256 give 207. The vertex itself is not
// checked after a failure.
TEST(ScaleVertex, FailuresGiveTheirNumberAndAxis) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y, z;
    double scale;
    int error, axis;
  };
  // The rows with an infinite x and scale 0 fix the order of work. Infinity / 0 raises nothing, so
  // the failure reported is the one of y, axis 1. Converting x before dividing y would report 207
  // on axis 0 instead.
  constexpr Case kCases[] = {
      {1.0f, 0.0f, 0.0f, 0.0, 200, 0},  // x / 0
      {0.0f, 1.0f, 0.0f, 0.0, 207, 0},  // 0 / 0 comes first
      {kInf, 1.0f, 0.0f, 0.0, 200, 1},  // inf / 0 stays infinite; y / 0 divides by zero
      {kInf, 0.0f, 0.0f, 0.0, 207, 1},
      {0.0f, kNan, 0.0f, 1.0, 207, 1},
      {0.0f, 0.0f, -kInf, 1.0, 207, 2},
      {8388608.0f, 0.0f, 0.0f, 1.0, 207, 0},   // times 256 is 2^31
      {-8388609.0f, 0.0f, 0.0f, 1.0, 207, 0},  // below -2^31
      {3e38f, 0.0f, 0.0f, 1e-300, 207, 0},     // overflows the double
      {2e9f, 1.0f, 0.0f, 0.0, 200, 0},
      {2e9f, 0.0f, 1.0f, 1.0, 207, 0},  // every division is done, then x fails
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.x) + ", " + ::testing::PrintToString(c.y) + ", " +
                 ::testing::PrintToString(c.z) + " / " + ::testing::PrintToString(c.scale));
    MeshVertex v;
    const ScaleOutcome outcome = scale_vertex({c.x, c.y, c.z}, c.scale, v);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.axis, c.axis);
  }
}

// Follows one triangle through the whole run: the report on the console, then the faces and
// centred vertices read back from the mesh file.
TEST(Converter, OneObjectIsReadWrittenAndCounted) {
  const ConverterRun run = run_on(one_object_file(), "2");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("Obj name:tri\nA true object loading mesh...\nvertices:3\n"))
      << run.out;
  // The report ends with the number of objects kept, on a line of its own.
  EXPECT_TRUE(run.out.ends_with("\n1\n")) << run.out;
  const ReadMeshFile file = read_mesh_file(run.output());
  ASSERT_TRUE(file.complete);
  ASSERT_EQ(file.objects.size(), 1u);
  const ReadObject& object = file.objects[0];
  ASSERT_EQ(object.faces.size(), 1u);
  // 3DS face (0, 1, 2) is stored reversed.
  EXPECT_EQ(object.faces[0].a, 2);
  EXPECT_EQ(object.faces[0].b, 1);
  EXPECT_EQ(object.faces[0].c, 0);
  // Scale 2: x and y run 0..128, centred on 64.
  ASSERT_EQ(object.vertices.size(), 3u);
  // Vertex 1 is (1, 0, 0): its x is 1 / 2 * 256 = 128, less the centre 64 gives 64, and its y of 0
  // becomes -64.
  EXPECT_EQ(object.vertices[1].x, 64);
  EXPECT_EQ(object.vertices[1].y, -64);
  EXPECT_EQ(object.vertices[2].x, -64);
  EXPECT_EQ(object.vertices[2].y, 64);
}

// An input without a usable object is not a runtime error: the message goes to the normal output,
// the exit code is 0 and the error text stays empty. Still, no mesh file may appear and no handle
// may stay open.
TEST(Converter, MessagesWithoutAMeshFile) {
  struct Case {
    const char* name;
    Bytes input;
    const char* out;
  };
  Bytes not_3ds = one_object_file();
  // Ids are little-endian, so byte 1 is the high byte of the main chunk's id: 4D4Dh turns into
  // 4C4Dh.
  not_3ds[1] = 0x4C;
  const Case cases[] = {
      {"not a 3DS file", not_3ds, "not a 3DS file....\n"},
      {"no objects", three_ds_file([](ChunkWriter& w) {
         w.begin(0xB000);  // keyframer, skipped
         w.u32(0);
         w.end();
       }),
       "No objects ....\n"},
      {"only a light", three_ds_file([](ChunkWriter& w) {
         // The block is taken as an object, and its name printed, before the light inside drops
         // it; that leaves none, hence the last line of the expected text.
         w.begin(three_ds::kObjectBlock);
         w.cstring("Lamp");
         w.begin(three_ds::kLight);
         w.f32(1);
         w.f32(2);
         w.f32(3);
         w.end();
         w.end();
       }),
       "Obj name:Lamp\nA light skipped....\nNo objects ....\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConverterRun run = run_on(c.input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.wrote_output());
    EXPECT_EQ(run.files.open_count(), 0);
  }
}

// A dropped block still prints its name but counts neither in the final number nor in the mesh
// file. The objects before and after it must come through unharmed.
TEST(Converter, LightsAndCamerasDropTheirObject) {
  for (const std::uint16_t id : {three_ds::kLight, three_ds::kCamera}) {
    SCOPED_TRACE(id);
    const Bytes input = three_ds_file([id](ChunkWriter& w) {
      write_object(w, "first", kTriangle, kOneFace);
      w.begin(three_ds::kObjectBlock);
      w.cstring("dropped");
      w.begin(id);
      w.f32(0);
      w.end();
      w.end();
      // Four vertices and two faces tell this object from the first, so the checks below would
      // notice if the wrong one had been dropped.
      write_object(w, "second", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1, 1}},
                   {{0, 1, 2}, {1, 2, 3}});
    });
    const ConverterRun run = run_on(input);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The three lines must be adjacent: nothing about a mesh is printed between the dropped name
    // and the next object's.
    const std::string dropped =
        std::string("Obj name:dropped\n") +
        (id == three_ds::kLight ? "A light skipped....\n" : "A camera skipped....\n") +
        "Obj name:second\n";
    EXPECT_NE(run.out.find(dropped), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("\n2\n"));
    const ReadMeshFile file = read_mesh_file(run.output());
    ASSERT_EQ(file.objects.size(), 2u);
    EXPECT_EQ(file.objects[0].vertices.size(), 3u);
    EXPECT_EQ(file.objects[1].vertices.size(), 4u);
    EXPECT_EQ(file.objects[1].faces.size(), 2u);
  }
}

// Each light or camera drops the object block taken last that is still held, so two in a row
// drop two blocks, the later one first.
TEST(Converter, WalkRecordsObjectBlocksAndTheBlockEachLightOrCameraDropped) {
  const Bytes input = three_ds_file([](ChunkWriter& w) {
    write_object(w, "first", kTriangle, kOneFace);
    // In spite of their names the two blocks are siblings, each closed before the next begins, and
    // the light and camera stand outside both. What gets dropped therefore depends on the order in
    // which blocks were taken, not on nesting.
    for (const char* name : {"outer", "inner"}) {
      w.begin(three_ds::kObjectBlock);
      w.cstring(name);
      w.end();
    }
    w.begin(three_ds::kLight);
    w.end();
    w.begin(three_ds::kCamera);
    w.end();
    write_object(w, "second", kTriangle, kOneFace);
  });
  MemoryFileSystem files;
  files.files[kInput] = input;
  FakeConsole console;
  ConverterState state(files, console, [] { return std::uint64_t{0}; });
  const std::array<std::string_view, 3> args = {kInput, kOutput, "1"};
  // Called directly rather than through run_converter, so that the state can be inspected after
  // the walk.
  convert(state, args);
  // A light or camera entry carries the name of the block it dropped. With first, outer and inner
  // held, the light removes inner and the camera then removes outer. The entries of dropped blocks
  // stay in the record.
  const std::vector<std::pair<BlockKind, std::string>> expected = {
      {BlockKind::object, "first"}, {BlockKind::object, "outer"}, {BlockKind::object, "inner"},
      {BlockKind::light, "inner"},  {BlockKind::camera, "outer"}, {BlockKind::object, "second"}};
  ASSERT_EQ(state.walked_blocks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(state.walked_blocks[i].kind, expected[i].first);
    EXPECT_EQ(state.walked_blocks[i].name, expected[i].second);
  }
  ASSERT_EQ(state.object_count, 2);
  // The table is indexed from 1. Only "first" is still held after the two drops, so "second" takes
  // slot 2.
  EXPECT_EQ(state.object_table[2].name, "second");
}

TEST(Converter, UnknownChunkIsPassedOverByItsLength) {
  // The payload starts like a vertex-list header: read from P + 6 it would be a list before
  // any object and stop the run; read from P + 10 the object block follows.
  const Bytes input = three_ds_file([](ChunkWriter& w) {
    // The length of 10 includes the 6-byte header, which leaves the 4 payload bytes below. Their
    // first two, 10h and 41h, read as the little-endian id 4110h, the vertex list.
    w.header(0x1234, 10);
    w.bytes(std::array<std::uint8_t, 4>{0x10, 0x41, 0xFF, 0xFF});
    write_object(w, "after", kTriangle, kOneFace);
  });
  const ConverterRun run = run_on(input);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The report starts with the object's name, so the unknown chunk printed nothing.
  EXPECT_TRUE(run.out.starts_with("Obj name:after\n")) << run.out;
  EXPECT_TRUE(run.out.ends_with("\n1\n"));
}

// The file is written out chunk by chunk because the material group has to lie inside the face
// list, behind its faces. The walk must take it neither for another face nor for a fault.
TEST(Converter, FaceListSubChunksAreSkipped) {
  const Bytes input = three_ds_file([](ChunkWriter& w) {
    w.begin(three_ds::kObjectBlock);
    w.cstring("box");
    w.begin(three_ds::kTriangleMesh);
    w.begin(three_ds::kVertexList);
    w.u16(3);
    for (const Vertex& v : kTriangle) {
      for (const float c : v) w.f32(c);
    }
    w.end();
    w.begin(three_ds::kFaceList);
    w.u16(1);
    // A face is four 16-bit words in a 3DS file: three vertex indices and a word of flags, 0 here.
    for (const int i : {0, 1, 2, 0}) w.u16(static_cast<std::uint16_t>(i));
    w.begin(0x4130);  // material group: a name and face numbers
    w.cstring("mat");
    w.u16(1);
    w.u16(0);
    w.end();
    w.end();
    w.end();
    w.end();
  });
  const ConverterRun run = run_on(input);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_mesh_file(run.output()).objects.size(), 1u);
}

// Objects that lack a list, or whose lists are empty, are kept and written with a count of 0, so
// all three blocks count in the report.
TEST(Converter, EmptyListsAndMissingListsGiveZeroCounts) {
  const Bytes input = three_ds_file([](ChunkWriter& w) {
    w.begin(three_ds::kObjectBlock);  // no mesh at all
    w.cstring("bare");
    w.end();
    write_object(w, "empty", {}, {});
    w.begin(three_ds::kObjectBlock);  // vertices but no faces
    w.cstring("points");
    w.begin(three_ds::kTriangleMesh);
    w.begin(three_ds::kVertexList);
    w.u16(2);
    for (const float c : {-1.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f}) w.f32(c);
    w.end();
    w.end();
    w.end();
  });
  const ConverterRun run = run_on(input);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("\n3\n"));
  const Bytes& out = run.output();
  // Three pairs of 16-bit counts, 4 bytes for each object, and then the two vertices of the last
  // one; no face record is written.
  ASSERT_EQ(out.size(), 4u + 4u + 4u + 2u * kMeshVertexSize);
  // Bytes 0 to 7 are the counts of the first two objects, and bytes 8 and 9 the face count of the
  // third. Its vertex count follows at 10 and its vertices at 12 and 24.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 10),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_u16_le(out.data() + 10), 2);  // the points' vertex_count
  // Centred on x = 256 (-256..768), no face: the normals are 0.
  const MeshVertex first = read_mesh_vertex(out.data() + 12);
  const MeshVertex second = read_mesh_vertex(out.data() + 24);
  EXPECT_EQ(first.x, -512);
  EXPECT_EQ(second.x, 512);
  // No face names this vertex, so there is nothing to average and the normal must come out as 0,
  // not as a division by a count of 0.
  EXPECT_EQ(second.nx, 0);
  EXPECT_EQ(second.nz, 0);
}

// 65535 is the largest count a 16-bit field can hold. A signed 16-bit count would read it as -1,
// and a 16-bit loop counter has no room for one step more.
TEST(Converter, ListsOf65535EntriesWork) {
  constexpr std::size_t kCount = 65535;
  three_ds::Mesh mesh;
  mesh.name = "big";
  for (std::size_t i = 0; i < kCount; ++i) {
    // The grid is 200 vertices wide, with x up to 199 / 4 = 49.75 and y up to 327 / 8 = 40.875.
    // Multiplied by 256 these stay within 16 signed bits.
    mesh.vertices.push_back(
        {static_cast<float>(i % 200) / 4.0f, static_cast<float>(i / 200) / 8.0f, 0});
    const auto j = static_cast<std::uint16_t>(i);
    // The sums are formed in a type wider than 16 bits, so the modulo sees the true value. The
    // last face, j = 65534, names vertices 65534, 0 and 199, all below the vertex count; an index
    // of 65535 would stop the run.
    mesh.faces.push_back({j, static_cast<std::uint16_t>((j + 1) % kCount),
                          static_cast<std::uint16_t>((j + 200) % kCount)});
  }
  const ConverterRun run = run_on(three_ds::write_file(std::span(&mesh, 1)));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.output().size(), mesh_object_size(kCount, kCount));
  EXPECT_EQ(read_u16_le(run.output().data()), kCount);
  EXPECT_EQ(read_u16_le(run.output().data() + 2), kCount);
}

// The name is cut for the report but must be read through to its zero byte. Were the walk to go on
// after character 255, the remaining 45 letters would be taken for a chunk header and the mesh
// would not be found.
TEST(Converter, ObjectNameKeepsItsFirst255Characters) {
  const std::string name(300, 'n');
  const ConverterRun run =
      run_on(three_ds_file([&](ChunkWriter& w) { write_object(w, name, kTriangle, kOneFace); }));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Obj name:" + name.substr(0, 255) + "\nA true object"));
}

// The stops of the walk: exit code, the start of the report, no mesh file.
TEST(Converter, DamagedOrUnsoundInputStops) {
  struct Case {
    const char* name;
    Bytes input;
    const char* scale;
    int exit_code;
    const char* report;
  };
  Bytes truncated = one_object_file();
  // A face takes 8 bytes, so 5 of them are left.
  truncated.resize(truncated.size() - 3);  // inside the last face
  Bytes only_main = one_object_file();
  // Keeps just the main chunk's header; the next header is due at byte 6, which is the end of the
  // file.
  only_main.resize(6);
  // Vertex 0 has x = 1 here, so a scale of 0 gives error 200. With kTriangle the first division
  // would be 0 / 0, which is 207.
  const Bytes moved =
      three_ds_file([](ChunkWriter& w) { write_object(w, "tri", kMovedTriangle, kOneFace); });
  // Puts the chunk at byte 12, right behind the two 6-byte headers that open the file, while no
  // object is held yet. An empty list is refused there too, and the sound object after it does not
  // rescue the run.
  const auto list_first = [](std::uint16_t id) {
    return three_ds_file([id](ChunkWriter& w) {
      w.begin(id);
      w.u16(0);
      w.end();
      write_object(w, "late", kTriangle, kOneFace);
    });
  };
  const Case cases[] = {
      {"truncated face list", truncated, "1", 100,
       "Runtime error 100: read past the end of the 3DS file \"in.3ds\": a face at byte "},
      {"main header only", only_main, "1", 100,
       "Runtime error 100: read past the end of the 3DS file \"in.3ds\": a chunk header at byte 6"},
      {"empty file", {}, "1", 100, "Runtime error 100: read past the end"},
      {"unterminated name",
       [] {
         ChunkWriter w;
         // Both lengths claim 100 bytes, but the file ends after "abc" without the zero byte that
         // closes a name.
         w.header(three_ds::kMainChunk, 100);
         w.header(three_ds::kObjectBlock, 100);
         w.bytes(std::array<std::uint8_t, 3>{'a', 'b', 'c'});
         return w.take();
       }(),
       "1", 100, "Runtime error 100: read past the end of the 3DS file \"in.3ds\": an object name"},
      {"scale does not parse", moved, "two", 200,
       "Runtime error 200: division by zero: vertex 0 of object 1 (\"tri\") of \"in.3ds\", x = 1 "
       "divided by the scale 0"},
      {"scale 0", moved, "0", 200, "Runtime error 200: division by zero: vertex 0"},
      {"scale 0, first x is 0", one_object_file(), "0", 207,
       "Runtime error 207: invalid coordinate: vertex 0 of object 1 (\"tri\")"},
      {"coordinate beyond 32 bits", three_ds_file([](ChunkWriter& w) {
         // 1e8 * 256 is 2.56e10, far beyond 2^31. The object needs no face to fail, since the
         // vertices are converted in any case.
         write_object(w, "far", {{0, 0, 1e8f}}, {});
       }),
       "1", 207, "Runtime error 207: invalid coordinate: vertex 0 of object 1 (\"far\")"},
      {"NaN coordinate", three_ds_file([](ChunkWriter& w) {
         write_object(w, "nan", {{0, std::numeric_limits<float>::quiet_NaN(), 0}}, {});
       }),
       "1", 207, "Runtime error 207: invalid coordinate"},
      {"chunk length below 6", three_ds_file([](ChunkWriter& w) {
         // A length includes the 6-byte header, so 6 is the least a chunk can have. Stepping on by
         // 5 would land inside the header just read.
         w.header(0x0002, 5);
         write_object(w, "x", kTriangle, kOneFace);
       }),
       "1", 150,
       "Runtime error 150: the 3DS file \"in.3ds\" has a chunk 0x0002 at byte 12 with length 5"},
      {"zero-length light", three_ds_file([](ChunkWriter& w) {
         w.begin(three_ds::kObjectBlock);
         w.cstring("L");
         // The light starts at byte 20: 12, plus 6 for the object's header, plus 2 for "L" and its
         // zero byte. A length of 0 would bring the walk back to the same chunk for ever.
         w.header(three_ds::kLight, 0);
       }),
       "1", 150, "Runtime error 150: the 3DS file \"in.3ds\" has a chunk 0x4600 at byte 20"},
      {"vertex list before any object", list_first(three_ds::kVertexList), "1", 151,
       "Runtime error 151: the 3DS file \"in.3ds\" has a chunk 0x4110 at byte 12 before any "
       "object"},
      {"face list before any object", list_first(three_ds::kFaceList), "1", 151,
       "Runtime error 151: the 3DS file \"in.3ds\" has a chunk 0x4120"},
      {"light before any object", list_first(three_ds::kLight), "1", 151,
       "Runtime error 151: the 3DS file \"in.3ds\" has a chunk 0x4600"},
      {"camera after its object was dropped", three_ds_file([](ChunkWriter& w) {
         // The first camera drops "cam". The second still lies inside that block's bytes, but no
         // object is held any more, so it counts as coming before any object.
         w.begin(three_ds::kObjectBlock);
         w.cstring("cam");
         w.begin(three_ds::kCamera);
         w.end();
         w.begin(three_ds::kCamera);
         w.end();
         w.end();
       }),
       "1", 151, "Runtime error 151: the 3DS file \"in.3ds\" has a chunk 0x4700"},
      {"face index at vertex_count", three_ds_file([](ChunkWriter& w) {
         // Three vertices allow the indices 0 to 2, so 3 is the first that must be refused.
         write_object(w, "bad", kTriangle, {{0, 1, 3}});
       }),
       "1", 153,
       "Runtime error 153: face 0 of object 1 (\"bad\") of \"in.3ds\" names vertex 3, but the "
       "object has 3 vertices"},
      {"faces but no vertices", three_ds_file([](ChunkWriter& w) {
         // With no vertices even index 0 is out of range.
         write_object(w, "none", {}, {{0, 0, 0}});
       }),
       "1", 153, "Runtime error 153: face 0 of object 1 (\"none\")"},
  };
  // Reports are compared by their beginning, as several rows give only the part that matters to
  // them. However far the walk got before it stopped, there must be no mesh file and no open
  // handle.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConverterRun run = run_on(c.input, c.scale);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(run.err.starts_with(c.report)) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
    EXPECT_FALSE(run.wrote_output());
    EXPECT_EQ(run.files.open_count(), 0);
  }
}

// The scale argument is left out altogether here and is treated like one that does not parse:
// "error" is printed, the walk goes on with a scale of 0, and the run stops at the first vertex,
// after the object's name has been shown.
TEST(Converter, ScaleThatDoesNotParsePrintsErrorFirst) {
  const std::array<std::string_view, 2> two_args = {kInput, kOutput};
  MemoryFileSystem files;
  files.files[kInput] =
      three_ds_file([](ChunkWriter& w) { write_object(w, "tri", kMovedTriangle, kOneFace); });
  FakeConsole console;
  EXPECT_EQ(run_converter(two_args, files, console), 200);
  EXPECT_TRUE(console.out.starts_with("error\nObj name:tri\n")) << console.out;
  EXPECT_TRUE(console.err.starts_with("Runtime error 200: division by zero")) << console.err;
}

// The limit is inclusive: 1000 object blocks convert in full, and one more stops the run.
TEST(Converter, MoreThan1000ObjectBlocksStop) {
  const auto objects = [](int count) {
    return three_ds_file([count](ChunkWriter& w) {
      for (int i = 0; i < count; ++i) write_object(w, "o" + std::to_string(i), kTriangle, kOneFace);
    });
  };
  const ConverterRun full = run_on(objects(1000));
  EXPECT_EQ(full.exit_code, 0) << full.err;
  EXPECT_TRUE(full.out.ends_with("\n1000\n"));
  // Each object has one face and three vertices; the face count is the first argument.
  EXPECT_EQ(full.output().size(), 1000u * mesh_object_size(1, 3));

  const ConverterRun over = run_on(objects(1001));
  EXPECT_EQ(over.exit_code, kErrorTooManyObjects);
  EXPECT_TRUE(over.err.starts_with(
      "Runtime error 152: the 3DS file \"in.3ds\" has more than 1000 object blocks"))
      << over.err;
  // The 1000 objects already read are not written either.
  EXPECT_FALSE(over.wrote_output());
}

TEST(Converter, LengthPastTheEndEndsTheWalk) {
  // A skip carried past the end of the file (also past 4 GB) ends the walk like a normal end.
  for (const std::uint32_t length : {std::uint32_t{1000}, std::uint32_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(length);
    Bytes input = one_object_file();
    ChunkWriter tail;
    // Only a header is appended, so both lengths point beyond the last byte. Adding FFFFFFFFh to
    // the chunk's position in 32 bits would wrap to one byte before the chunk and send the walk
    // backwards, so the sum needs a wider type.
    tail.header(0xB000, length);
    const Bytes extra = tail.take();
    input.insert(input.end(), extra.begin(), extra.end());
    const ConverterRun run = run_on(input);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The object read before the oversized chunk is still converted and counted.
    EXPECT_TRUE(run.out.ends_with("\n1\n"));
  }
}

}  // namespace
}  // namespace kxl::converter
