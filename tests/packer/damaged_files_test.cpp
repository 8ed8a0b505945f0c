// Damaged "zarvok.dcc" files through whole packer runs: a two-object mesh file cut at every record
// boundary and inside every record, then a table of extreme counts and an input that is a
// directory. Every run starts with an older "test.kvx", which a failed run must leave as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "common/mesh_file.h"
#include "common/object_image.h"
#include "packer/packer.h"
#include "platform/fakes/fake_console.h"
#include "platform/memory_file_system.h"

namespace kxl {
namespace {

using namespace packer;

using Bytes = std::vector<std::uint8_t>;

const Bytes kOlderImage = {9, 8, 7};

struct Object {
  std::vector<MeshFace> faces;
  std::vector<MeshVertex> vertices;
};

// The mesh-file object, and the offset of every record in it (the counts first).
Bytes mesh_object(const Object& o, std::vector<std::size_t>* records = nullptr) {
  Bytes out(static_cast<std::size_t>(mesh_object_size(
      static_cast<std::uint32_t>(o.faces.size()), static_cast<std::uint32_t>(o.vertices.size()))));
  write_mesh_object_header(out.data(), {static_cast<std::uint16_t>(o.faces.size()),
                                        static_cast<std::uint16_t>(o.vertices.size())});
  std::size_t at = kMeshObjectHeaderSize;
  if (records) records->push_back(0);
  for (const MeshFace& f : o.faces) {
    if (records) records->push_back(at);
    write_mesh_face(out.data() + at, f);
    at += kMeshFaceSize;
  }
  for (const MeshVertex& v : o.vertices) {
    if (records) records->push_back(at);
    write_mesh_vertex(out.data() + at, v);
    at += kMeshVertexSize;
  }
  return out;
}

// The object image the viewer expects for `o`, assembled record by record.
Bytes object_image(const Object& o) {
  Bytes out(static_cast<std::size_t>(object_image_size(
      static_cast<std::uint32_t>(o.faces.size()), static_cast<std::uint32_t>(o.vertices.size()))));
  write_object_header(out.data(), {static_cast<std::uint16_t>(o.faces.size()),
                                   static_cast<std::uint16_t>(o.vertices.size())});
  std::uint8_t* p = out.data() + kObjectHeaderSize;
  for (const MeshFace& f : o.faces) {
    write_face_record(p, {f.a, f.b, f.c, 0});
    p += kFaceRecordSize;
  }
  for (const MeshVertex& v : o.vertices) {
    write_vertex_record(p, make_vertex_record(v));
    p += kVertexRecordSize;
  }
  return out;
}

struct PackerRun {
  int exit_code = 0;
  FakeConsole console;
  MemoryFileSystem files;
  int live_blocks = 0;
};

// One packer run beside an older "test.kvx"; without `mesh`, "zarvok.dcc" is a directory.
PackerRun run_on(const std::optional<Bytes>& mesh) {
  PackerRun run;
  if (mesh) {
    run.files.files[kMeshFileName] = *mesh;
  } else {
    run.files.directories.push_back(kMeshFileName);
  }
  run.files.files[kObjectImageFileName] = kOlderImage;
  ExtendedMemory memory;
  run.exit_code = run_packer(run.files, run.console, memory);
  run.live_blocks = memory.live_blocks();
  return run;
}

// Nothing but the input and "test.kvx" is left (no temporary), no file open, no block held.
void expect_clean_end(const PackerRun& run, std::size_t files) {
  EXPECT_EQ(run.files.files.size(), files);
  EXPECT_FALSE(run.files.holds_temporary_of(kObjectImageFileName));
  EXPECT_EQ(run.files.open_count(), 0);
  EXPECT_EQ(run.live_blocks, 0);
}

TEST(PackerDamagedFiles, CutAtEveryRecordBoundaryAndInsideEveryRecord) {
  const Object first = {{{2, 1, 0, 5, 6, 7}, {3, 2, 1, -5, -6, -7}},
                        {{256, -256, 512, 0, 0, 256},
                         {-300, 10, 90, 181, 0, -181},
                         {1, 2, 3, 4, 5, 6},
                         {-1, -2, -3, -4, -5, -6}}};
  const Object second = {{{0, 1, 2, 0, 0, 0}}, {{7, 7, 7, 0, 0, 0}, {8, 8, 8, 0, 0, 0}, {9}}};
  std::vector<std::size_t> records;
  Bytes file = mesh_object(first, &records);
  const std::size_t first_size = file.size();
  ASSERT_EQ(first_size, 76u);
  std::vector<std::size_t> second_records;
  const Bytes tail = mesh_object(second, &second_records);
  file.insert(file.end(), tail.begin(), tail.end());
  for (const std::size_t at : second_records) records.push_back(first_size + at);

  // Every record's start, its second byte and its middle; all of 1 to 3 bytes of the counts.
  std::vector<std::size_t> cuts = {1, 2, 3};
  for (const std::size_t at : records) {
    for (const std::size_t inside : {std::size_t{0}, std::size_t{1}, std::size_t{6}}) {
      if (at + inside < file.size()) cuts.push_back(at + inside);
    }
  }
  cuts.push_back(file.size());
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  const Bytes first_image = object_image(first);
  for (const std::size_t size : cuts) {
    SCOPED_TRACE("first " + std::to_string(size) + " bytes");
    const PackerRun run =
        run_on(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(run.console.out, size == 0 ? "" : ".");
    expect_clean_end(run, 2);
    if (size >= first_size) {
      // Only the first object is expanded: a cut in the second one's bytes is never noticed.
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.console.err, "");
      EXPECT_EQ(run.files.files.at(kObjectImageFileName), first_image);
      continue;
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.console.err,
              size < kMeshObjectHeaderSize
                  ? "packer: zarvok.dcc holds " + std::to_string(size) +
                        " bytes, too few for an object's counts\n"
                  : "packer: zarvok.dcc: the first object's counts (2 faces, 4 vertices) need 76 "
                    "bytes, the file holds " +
                        std::to_string(size) + "\n");
    EXPECT_EQ(run.files.files.at(kObjectImageFileName), kOlderImage);
  }
}

// 65,535 records of one kind, every index and coordinate different.
Object largest_counts(bool faces) {
  Object o;
  for (std::uint32_t i = 0; i < 65535; ++i) {
    const auto u = static_cast<std::uint16_t>(i);
    const auto s = static_cast<std::int16_t>(u);
    if (faces) {
      o.faces.push_back(
          {u, static_cast<std::uint16_t>(~u), static_cast<std::uint16_t>(u / 2), s, s, s});
    } else {
      o.vertices.push_back(
          {s, static_cast<std::int16_t>(i / 3), wrap16(static_cast<std::int32_t>(i * 7)), s, 1, s});
    }
  }
  return o;
}

TEST(PackerDamagedFiles, ExtremeCountsAndADirectory) {
  struct Case {
    const char* name;
    std::optional<Bytes> mesh;
    int exit_code;
    const char* err;
    std::optional<Bytes> image;  // empty: the older "test.kvx" stays
  };
  Bytes zero_counts = mesh_object({});
  const Bytes behind = mesh_object({{{0, 1, 2}}, {{1}, {2}, {3}}});
  zero_counts.insert(zero_counts.end(), behind.begin(), behind.end());
  Bytes largest_without_records(4);
  write_mesh_object_header(largest_without_records.data(), {65535, 65535});
  const Object faces = largest_counts(true);
  const Object vertices = largest_counts(false);
  const Case cases[] = {
      // The records behind belong to a second object, which is not expanded.
      {"counts 0 with records behind", zero_counts, 0, "", Bytes{0, 0, 0, 0}},
      {"65,535 faces", mesh_object(faces), 0, "", object_image(faces)},
      {"65,535 vertices", mesh_object(vertices), 0, "", object_image(vertices)},
      {"65,535 of both without the records", largest_without_records, 1,
       "packer: zarvok.dcc: the first object's counts (65535 faces, 65535 vertices) need 1572844 "
       "bytes, the file holds 4\n",
       std::nullopt},
      // A directory cannot be opened as a file: said, and nothing is written.
      {"zarvok.dcc is a directory", std::nullopt, 1,
       "packer: cannot open zarvok.dcc: Is a directory\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackerRun run = run_on(c.mesh);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.console.err, c.err);
    // One dot per started 65,000-byte piece read.
    const std::size_t pieces = c.mesh ? (c.mesh->size() + 64999) / 65000 : 0;
    EXPECT_EQ(run.console.out, std::string(pieces, '.'));
    expect_clean_end(run, c.mesh ? 2 : 1);
    EXPECT_EQ(run.files.files.at(kObjectImageFileName), c.image ? *c.image : kOlderImage);
  }
}

}  // namespace
}  // namespace kxl
