/*
 * Runs the packer on in-memory files, a fake console and a counted extended memory, and checks the
 * exit code, both output streams, the image bytes and what is left behind. The path under test
 * loads "zarvok.dcc" in pieces into an input area, expands its first object into an output area
 * behind it, writes that to a temporary file and renames it to "test.kvx". Most tests go through
 * run_packer; two build a PackerState themselves and need reserve_block first and release_block
 * last. The fixture's files, console and memory live for one test, so cases looping inside a test
 * share them unless they make their own.
 */
#include "packer/packer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/mesh_file.h"
#include "common/object_image.h"
#include "platform/fakes/fake_console.h"
#include "platform/fakes/recording_memory.h"
#include "platform/memory_file_system.h"

namespace kxl {
namespace {

using namespace packer;

using Bytes = std::vector<std::uint8_t>;
using Op = MemoryFileSystem::Operation;

// One mesh-file object as the converter writes it.
Bytes mesh_object(const std::vector<MeshFace>& faces, const std::vector<MeshVertex>& vertices) {
  // The size is 4 bytes of counts plus 12 per face and 12 per vertex, so one face and three
  // vertices take 4 + 12 + 36 = 52 bytes.
  Bytes out(static_cast<std::size_t>(mesh_object_size(
      static_cast<std::uint32_t>(faces.size()), static_cast<std::uint32_t>(vertices.size()))));
  // The counts are narrowed to 16 bits here but not in the size above, so callers must stay within
  // 65,535 of each kind.
  write_mesh_object_header(out.data(), {static_cast<std::uint16_t>(faces.size()),
                                        static_cast<std::uint16_t>(vertices.size())});
  // Faces come first and vertices follow without padding; each step advances p by exactly the
  // record just written, so p ends at the end of the buffer.
  std::uint8_t* p = out.data() + kMeshObjectHeaderSize;
  for (const MeshFace& f : faces) write_mesh_face(p, f), p += kMeshFaceSize;
  for (const MeshVertex& v : vertices) write_mesh_vertex(p, v), p += kMeshVertexSize;
  return out;
}

// The first argument is taken by value and extended, so the caller's own object is left as it was.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// F = 1, V = 3: the 52-byte file. The face normal is arbitrary; it must not reach the image.
Bytes one_face_object() {
  // The x and z values are picked for their products: 200 x 300 / 256 is 234.375 and -200 x 300 /
  // 256 is -234.375, which shows the rounding direction on both signs. The third vertex is all
  // zero.
  return mesh_object({{2, 1, 0, 11, -12, 13}},
                     {{200, 0, 300, -200, 0, 300}, {-1, 5, 1, 256, 7, 256}, {0, 0, 0, 0, 0, 0}});
}

// Forwards to a MemoryFileSystem and remembers the size of every write.
class WriteRecorder final : public FileSystem {
 public:
  // Only a reference is kept, so the wrapped file system must outlive the recorder, and files
  // written through it are visible in the wrapped one.
  explicit WriteRecorder(MemoryFileSystem& inner) : inner_(inner) {}
  int open_read(std::string_view p, FileHandle& h) override { return inner_.open_read(p, h); }
  int create(std::string_view p, FileHandle& h) override { return inner_.create(p, h); }
  int create_temporary(std::string_view p, std::string& t, FileHandle& h) override {
    return inner_.create_temporary(p, t, h);
  }
  int size(FileHandle h, std::uint64_t& b) override { return inner_.size(h, b); }
  int read(FileHandle h, std::span<std::uint8_t> b, std::size_t& d) override {
    return inner_.read(h, b, d);
  }
  int write(FileHandle h, std::span<const std::uint8_t> b, std::size_t& s) override {
    // The requested size is noted before the call is forwarded, so a write that fails or stores
    // less would be listed with its full size too.
    write_sizes.push_back(b.size());
    return inner_.write(h, b, s);
  }
  int seek(FileHandle h, std::uint64_t p) override { return inner_.seek(h, p); }
  int close(FileHandle h) override { return inner_.close(h); }
  int rename(std::string_view f, std::string_view t) override { return inner_.rename(f, t); }
  int remove(std::string_view p) override { return inner_.remove(p); }
  int inspect(std::string_view p, FileFacts& f) override { return inner_.inspect(p, f); }
  std::vector<std::size_t> write_sizes;

 private:
  MemoryFileSystem& inner_;
};

// GoogleTest builds a new fixture for each test, so no file, dot or memory block carries over from
// one test to the next.
class Packer : public ::testing::Test {
 protected:
  int run() { return run_packer(files, console, memory); }
  // After every run the block is gone and no file is left open.
  void expect_clean_end() {
    EXPECT_EQ(memory.allocated_kb(), 0u);
    EXPECT_EQ(memory.live_blocks(), 0);
    EXPECT_EQ(files.open_count(), 0);
    EXPECT_FALSE(files.holds_temporary_of(kObjectImageFileName));
  }
  // Throws when no image exists, which fails the test. The reference points into the file map, so
  // a caller that needs the bytes after another run has to copy them.
  const Bytes& output() { return files.files.at(kObjectImageFileName); }

  MemoryFileSystem files;
  FakeConsole console;
  ExtendedMemory memory;
};

TEST_F(Packer, OneFaceMeshBecomesTheNinetyTwoByteImage) {
  files.files["zarvok.dcc"] = one_face_object();
  ASSERT_EQ(files.files["zarvok.dcc"].size(), 52u);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(console.out, ".");
  EXPECT_EQ(console.err, "");
  expect_clean_end();

  const Bytes& image = output();
  // Header 4, one face record of 16 and three vertex records of 24 make 92. The assertion stops
  // the test here on a wrong size, because the reads below use fixed offsets.
  ASSERT_EQ(image.size(), 92u);
  EXPECT_EQ(read_u16_le(image.data()), 1);
  EXPECT_EQ(read_u16_le(image.data() + 2), 3);
  // Indices widened to 32 bits, next 0, the face normal dropped.
  EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 20),
            (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Vertices start at 4 + 16 = 20 and lie 24 bytes apart, so the second one is at 44.
  const VertexRecord v0 = read_vertex_record(image.data() + 20);
  EXPECT_EQ(v0.x, 200);
  EXPECT_EQ(v0.z, 300);
  EXPECT_EQ(v0.xz, 234);
  EXPECT_EQ(v0.nx, -200);
  EXPECT_EQ(v0.nz, 300);
  // -60000 / 256 is -234.375, and rounding down gives -235; cutting off the fraction would give
  // -234.
  EXPECT_EQ(v0.nxz, -235);
  const VertexRecord v1 = read_vertex_record(image.data() + 44);
  EXPECT_EQ(v1.y, 5);
  EXPECT_EQ(v1.xz, -1);
  EXPECT_EQ(v1.ny, 7);
  EXPECT_EQ(v1.nxz, 256);
  // The last 8 bytes of each vertex record, from offset 0x10, must be zero in the file. For vertex
  // 2 they are bytes 84 to 91, the end of the image.
  for (std::size_t vertex = 0; vertex < 3; ++vertex) {
    const auto run_time = image.begin() + 20 + 24 * static_cast<std::ptrdiff_t>(vertex) + 0x10;
    EXPECT_EQ(Bytes(run_time, run_time + 8), Bytes(8, 0)) << "vertex " << vertex;
  }
}

TEST_F(Packer, ProductsRoundTowardMinusInfinityAndWrap) {
  struct Case {
    std::int16_t p, q, product;
  };
  // The result is p x q / 256 rounded down, of which the low 16 bits are kept. 32767 x 32767 gives
  // 4194048, or 0x3FFF00, whose low half 0xFF00 reads as -256; -32768 squared gives 0x400000,
  // whose low half is 0.
  constexpr Case cases[] = {{200, 300, 234}, {-200, 300, -235},    {-1, 1, -1},
                            {256, 256, 256}, {32767, 32767, -256}, {-32768, -32768, 0}};
  std::vector<MeshVertex> vertices;
  // The normal gets the same two factors in swapped order, so xz and nxz must agree. The y values
  // 3 and 4 would show up in the results if a wrong coordinate were multiplied.
  for (const Case& c : cases) vertices.push_back({c.p, 3, c.q, c.q, 4, c.p});
  files.files["zarvok.dcc"] = mesh_object({{0, 1, 2}}, vertices);
  ASSERT_EQ(run(), 0);
  const Bytes& image = output();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << cases[i].p << " x " << cases[i].q);
    const VertexRecord v = read_vertex_record(image.data() + vertex_array_offset(1) + 24 * i);
    EXPECT_EQ(v.xz, cases[i].product);
    EXPECT_EQ(v.nxz, cases[i].product);
  }
}

TEST_F(Packer, OnlyTheFirstObjectOfTheFileIsExpanded) {
  const Bytes second = mesh_object({{0, 1, 2}, {1, 2, 3}}, {{1}, {2}, {3}, {4}});
  files.files["zarvok.dcc"] = concat(one_face_object(), second);
  ASSERT_EQ(files.files["zarvok.dcc"].size(), 128u);
  ASSERT_EQ(run(), 0);
  // This has to be a copy: the second run replaces the file that output() refers to, and a
  // reference would compare the new image with itself.
  const Bytes whole_file_image = output();

  files.files["zarvok.dcc"] = one_face_object();
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(whole_file_image, output());
  EXPECT_EQ(whole_file_image.size(), 92u);
}

// The images are 4, 20 and 28 bytes long, from 4 + 16 per face + 24 per vertex. In the last case x
// = -2 and z = 128 multiply to -256, so the product is -1, stored as FF FF right behind z.
TEST_F(Packer, CountsOfZeroExpandToWhatRecordsThereAre) {
  struct Case {
    const char* name;
    Bytes mesh;
    Bytes image;
  };
  const Case cases[] = {
      {"no faces, no vertices", mesh_object({}, {}), {0, 0, 0, 0}},
      // Indices are not checked against the vertex count: the viewer refuses them at load.
      {"a face and no vertices",
       mesh_object({{5, 6, 7, 1, 1, 1}}, {}),
       {1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
      {"a vertex and no faces",
       mesh_object({}, {{-2, 1, 128, 0, 0, 0}}),
       {0, 0, 1, 0, 0xFE, 0xFF, 1, 0, 128, 0, 0xFF, 0xFF, 0, 0,
        0, 0, 0, 0, 0,    0,    0, 0, 0,   0, 0,    0,    0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.files["zarvok.dcc"] = c.mesh;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output(), c.image);
  }
}

TEST_F(Packer, PrintsOneDotPerStartedPieceRead) {
  struct Case {
    std::size_t file_size;
    const char* dots;
  };
  // A piece is 65,000 bytes and a started one counts in full, so the sizes sit on both sides of
  // the first two limits: 65,001 bytes need a second dot for a single byte.
  constexpr Case cases[] = {
      {52, "."}, {65000, "."}, {65001, ".."}, {130000, ".."}, {130001, "..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_size);
    Bytes mesh = one_face_object();
    mesh.resize(c.file_size, 0x5A);  // bytes behind the first object are loaded and ignored
    files.files["zarvok.dcc"] = mesh;
    // The console is shared by all cases, so it is replaced before each run to count the dots of
    // that run alone.
    console = FakeConsole{};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(console.out, c.dots);
    EXPECT_EQ(output().size(), 92u);
  }
}

TEST_F(Packer, BaseIsMadeEvenAndOutputStartsBehindTheInputArea) {
  struct Case {
    std::uint32_t lock_address, base;
  };
  constexpr Case cases[] = {{0x110000, 0x110000}, {0x110001, 0x110002}, {0x110003, 0x110004}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock_address);
    RecordingExtendedMemory placed(
        {.installed = true, .capacity_kb = 4096, .first_lock_address = c.lock_address});
    PackerState state(files, console, placed);
    ASSERT_TRUE(reserve_block(state));
    // One request covers both areas: 3000 KB is 3,072,000 bytes, of which 1,024,000 (0xFA000) are
    // input and the other 2,048,000 output. An odd lock address costs one byte of the output part.
    EXPECT_EQ(placed.requests, std::vector<std::uint16_t>{3000});
    EXPECT_EQ(state.base, c.base);
    EXPECT_EQ(state.output_start, c.base + 0xFA000);
    release_block(state);
    EXPECT_EQ(placed.allocated_kb(), 0u);
  }
}

// The largest input that fits, on an odd block address: the output area is one byte short of
// 2,048,000 then, and still holds the image of the biggest first object.
TEST_F(Packer, FullInputAreaOnAnOddBlockStillExpands) {
  ExtendedMemory odd({.installed = true, .capacity_kb = 4096, .first_lock_address = 0x110001});
  // A vertex grows from 12 to 24 bytes but a face only from 12 to 16, so the largest image comes
  // from as many vertices as a 16-bit count allows. With the remaining 19,798 faces it is 4 +
  // 316,768 + 1,572,840 = 1,889,612 bytes, below the 2,047,999 available.
  constexpr std::uint16_t kVertices = 65535;
  constexpr std::uint16_t kFaces = 85333 - kVertices;  // 12 (F + V) + 4 = 1,024,000
  Bytes mesh(mesh_object_size(kFaces, kVertices), 0);
  ASSERT_EQ(mesh.size(), 1024000u);
  write_mesh_object_header(mesh.data(), {kFaces, kVertices});
  // The one non-zero vertex occupies the last 12 bytes of the input and must come out as the last
  // 24 of the image, so a loss at either end shows. Its product is -300 / 256, rounded down to -2.
  const std::size_t last_vertex = mesh.size() - kMeshVertexSize;
  write_mesh_vertex(mesh.data() + last_vertex, {-3, 9, 100, 1, 2, 3});
  files.files["zarvok.dcc"] = mesh;
  EXPECT_EQ(run_packer(files, console, odd), 0);
  EXPECT_EQ(console.err, "");
  const Bytes& image = output();
  ASSERT_EQ(image.size(), object_image_size(kFaces, kVertices));
  const VertexRecord v = read_vertex_record(image.data() + image.size() - kVertexRecordSize);
  EXPECT_EQ(v.x, -3);
  EXPECT_EQ(v.xz, -2);
  EXPECT_EQ(v.nz, 3);
  EXPECT_EQ(odd.allocated_kb(), 0u);
}

TEST_F(Packer, WritesSixtyFourThousandBytePieces) {
  struct Case {
    std::uint32_t output_size;
    std::vector<std::size_t> pieces;
  };
  // The sizes cover exact multiples, one byte more, less than a piece, and nothing. Size 0 makes
  // no write call but must still leave an empty "test.kvx" in place of the previous case's image.
  const Case cases[] = {{128000, {64000, 64000}},
                        {128001, {64000, 64000, 1}},
                        {64000, {64000}},
                        {64001, {64000, 1}},
                        {92, {92}},
                        {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_size);
    WriteRecorder recorder(files);
    PackerState state(recorder, console, memory);
    ASSERT_TRUE(reserve_block(state));
    Bytes expected(c.output_size);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The i / 251 term keeps the pieces different. With i * 7 alone the bytes would repeat every
      // 256, and since 64,000 is 250 x 256, a piece written twice or out of order would go
      // unnoticed.
      expected[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    state.output_size = c.output_size;
    // The pattern is put straight into the output area, so write_object_image is tested without
    // loading or expanding a mesh.
    std::copy(expected.begin(), expected.end(), memory.resolve(state.output_start, c.output_size));
    EXPECT_NO_THROW(write_object_image(state));
    release_block(state);
    EXPECT_EQ(recorder.write_sizes, c.pieces);
    EXPECT_EQ(output(), expected);
    expect_clean_end();
  }
}

// A run that packs nothing is no success: a chain would go on to show the older image.
TEST_F(Packer, MissingMeshFileIsSaidAndLeavesTheOldImage) {
  files.files[kObjectImageFileName] = {1, 2, 3};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err, "packer: cannot open zarvok.dcc: No such file or directory\n");
  EXPECT_EQ(output(), (Bytes{1, 2, 3}));
  EXPECT_EQ(files.files.size(), 1u);
  expect_clean_end();
}

// A refused block ends with exit code 0 and no message, unlike a missing mesh file, which gives 1.
// The block is 3000 KB, so a capacity of 2999 is just too small; no dot appears because nothing
// has been loaded yet.
TEST_F(Packer, RefusedAllocationEndsQuietlyWithoutAFile) {
  for (const ExtendedMemorySettings settings :
       {ExtendedMemorySettings{.installed = true, .capacity_kb = 2999},
        ExtendedMemorySettings{.installed = false}}) {
    SCOPED_TRACE(settings.installed);
    ExtendedMemory small(settings);
    files.files["zarvok.dcc"] = one_face_object();
    EXPECT_EQ(run_packer(files, console, small), 0);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(files.files.size(), 1u);
    EXPECT_EQ(small.allocated_kb(), 0u);
  }
}

// Each failure: one line on standard error naming the file, exit code 1, no dot beyond the
// pieces really loaded, the old "test.kvx" untouched and no temporary left behind.
TEST_F(Packer, FailuresReportTheFileAndKeepTheOldImage) {
  struct Case {
    const char* name;
    Bytes mesh;
    Op failing;
    int error;
    int nth_call;
    std::size_t write_limit;
    const char* dots;
    const char* message;
  };
  // The file is 4 + 12 x 2700 = 32,404 bytes, a single piece to load, yet its image of 64,804
  // bytes takes two writes, 64,000 and 804. That lets a case below fail the second write after the
  // first has succeeded.
  const Bytes big_object = mesh_object({}, std::vector<MeshVertex>(2700));  // image: 2 pieces
  Bytes truncated = one_face_object();
  truncated.resize(40);
  // Where error is 0 no failure is injected and the Op::size entry is only a filler: the input
  // itself or write_limit causes the failure. Otherwise the nth call of the named operation
  // returns the error.
  const Case cases[] = {
      // 15 full pieces load; the 16th would end one byte past the area and is refused.
      {"input too large", Bytes(1024001, 0), Op::size, 0, 0, SIZE_MAX, "...............",
       "packer: zarvok.dcc does not fit in the 1024000-byte input area\n"},
      {"counts past the end", truncated, Op::size, 0, 0, SIZE_MAX, ".",
       "packer: zarvok.dcc: the first object's counts (1 faces, 3 vertices) need 52 bytes, "
       "the file holds 40\n"},
      {"empty file",
       {},
       Op::size,
       0,
       0,
       SIZE_MAX,
       "",
       "packer: zarvok.dcc holds 0 bytes, too few for an object's counts\n"},
      {"three bytes",
       {1, 0, 0},
       Op::size,
       0,
       0,
       SIZE_MAX,
       ".",
       "packer: zarvok.dcc holds 3 bytes, too few for an object's counts\n"},
      {"read error", one_face_object(), Op::read, EIO, 1, SIZE_MAX, "",
       "packer: cannot read zarvok.dcc: Input/output error\n"},
      {"read error after a piece", big_object, Op::read, EIO, 2, SIZE_MAX, ".",
       "packer: cannot read zarvok.dcc: Input/output error\n"},
      {"create fails", one_face_object(), Op::create_temporary, EACCES, 1, SIZE_MAX, ".",
       "packer: cannot create test.kvx.tmp.000001: Permission denied\n"},
      {"first write fails", one_face_object(), Op::write, ENOSPC, 1, SIZE_MAX, ".",
       "packer: cannot write test.kvx.tmp.000001: No space left on device\n"},
      {"second write fails", big_object, Op::write, EIO, 2, SIZE_MAX, ".",
       "packer: cannot write test.kvx.tmp.000001: Input/output error\n"},
      {"short write", one_face_object(), Op::size, 0, 0, 10, ".",
       "packer: cannot write test.kvx.tmp.000001: disk full (stored 10 of 92 bytes)\n"},
      // Close call 1 is the mesh file's; call 2 is the new image's.
      {"close fails", one_face_object(), Op::close, EIO, 2, SIZE_MAX, ".",
       "packer: cannot close test.kvx.tmp.000001: Input/output error\n"},
      {"rename fails", one_face_object(), Op::rename, EACCES, 1, SIZE_MAX, ".",
       "packer: cannot rename test.kvx.tmp.000001 to test.kvx: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file system, so an injected failure or write limit cannot reach the
    // next one. The extended memory is shared, so a block kept by one failed run would show in the
    // check at the end.
    MemoryFileSystem failing;
    failing.files["zarvok.dcc"] = c.mesh;
    failing.files[kObjectImageFileName] = {9, 8, 7};
    if (c.error != 0) failing.fail(c.failing, c.error, c.nth_call);
    failing.write_limit = c.write_limit;
    FakeConsole out;
    EXPECT_EQ(run_packer(failing, out, memory), 1);
    EXPECT_EQ(out.out, c.dots);
    EXPECT_EQ(out.err, c.message);
    EXPECT_EQ(failing.files.at(kObjectImageFileName), (Bytes{9, 8, 7}));
    // The mesh and the old image make two; a leftover temporary would be a third.
    EXPECT_EQ(failing.files.size(), 2u);
    // This holds for the failed close as well: the handle no longer counts as open although the
    // call reported an error.
    EXPECT_EQ(failing.open_count(), 0);
    EXPECT_EQ(memory.allocated_kb(), 0u);
  }
}

// On a terminal the dots and the message share the screen: the message starts a line of its
// own, and standard output still holds only the dots.
TEST_F(Packer, OnATerminalTheMessageStartsBelowTheDots) {
  struct Case {
    const char* name;
    Bytes mesh;
    const char* dots;
    const char* message;
  };
  Bytes truncated = one_face_object();
  truncated.resize(40);
  // The line break depends on a dot having been printed. The empty file fails before the first
  // dot, so its message gets no leading newline.
  const Case cases[] = {
      {"after a dot", truncated, ".",
       "\npacker: zarvok.dcc: the first object's counts (1 faces, 3 vertices) need 52 bytes, "
       "the file holds 40\n"},
      {"no dot", {}, "", "packer: zarvok.dcc holds 0 bytes, too few for an object's counts\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem failing;
    failing.files["zarvok.dcc"] = c.mesh;
    FakeConsole terminal;
    terminal.terminal = true;
    EXPECT_EQ(run_packer(failing, terminal, memory), 1);
    EXPECT_EQ(terminal.out, c.dots);
    EXPECT_EQ(terminal.err, c.message);
  }
}

TEST_F(Packer, ReplacesAnOlderImage) {
  // The old image is longer than the new one, so a result of exactly 92 bytes shows that no tail
  // of the old content remains.
  files.files[kObjectImageFileName] = Bytes(500, 0xEE);
  files.files["zarvok.dcc"] = one_face_object();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output().size(), 92u);
  expect_clean_end();
}

}  // namespace
}  // namespace kxl
