// Shared by the converter's tests: 3DS streams built with ChunkWriter, a whole run on a
// MemoryFileSystem, the mesh file read back, and generated meshes.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_order.h"
#include "common/mesh_file.h"
#include "converter/run_converter.h"
#include "platform/console.h"
#include "platform/fakes/fake_console.h"
#include "platform/files.h"
#include "platform/memory_file_system.h"
#include "support/quadratic_normals.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl::converter::fixtures {

using Bytes = std::vector<std::uint8_t>;
using Vertex = std::array<float, 3>;
using Face = std::array<std::uint16_t, 3>;  // as the 3DS file winds it

inline constexpr char kInput[] = "in.3ds";
inline constexpr char kOutput[] = "out.dcc";

// An object block with a triangle mesh holding a vertex list and a face list.
inline void write_object(three_ds::ChunkWriter& w, std::string_view name,
                         const std::vector<Vertex>& vertices, const std::vector<Face>& faces) {
  w.begin(three_ds::kObjectBlock);
  w.cstring(name);
  w.begin(three_ds::kTriangleMesh);
  w.begin(three_ds::kVertexList);
  w.u16(static_cast<std::uint16_t>(vertices.size()));
  for (const Vertex& v : vertices) {
    for (const float c : v) w.f32(c);
  }
  w.end();
  w.begin(three_ds::kFaceList);
  w.u16(static_cast<std::uint16_t>(faces.size()));
  for (const Face& f : faces) {
    for (const std::uint16_t i : f) w.u16(i);
    w.u16(0x0007);  // flags, dropped
  }
  w.end();
  w.end();
  w.end();
}

// Main chunk and editor chunk around whatever `body` writes.
template <typename Body>
Bytes three_ds_file(Body&& body) {
  three_ds::ChunkWriter w;
  w.begin(three_ds::kMainChunk);
  w.begin(three_ds::kEditorChunk);
  body(w);
  w.end();
  w.end();
  return w.take();
}

struct ConverterRun {
  int exit_code = 0;
  std::string out;
  std::string err;
  MemoryFileSystem files;
  bool wrote_output() const { return files.files.contains(kOutput); }
  const Bytes& output() const { return files.files.at(kOutput); }
};

// One whole run of `converter in.3ds out.dcc SCALE` on bytes in memory; `prepare` may inject
// failures or add files first.
template <typename Prepare>
ConverterRun run_on(const Bytes& input, std::string_view scale, Prepare&& prepare) {
  ConverterRun run;
  run.files.files[kInput] = input;
  prepare(run.files);
  FakeConsole console;
  const std::array<std::string_view, 3> args = {kInput, kOutput, scale};
  run.exit_code = run_converter(args, run.files, console);
  run.out = console.out;
  run.err = console.err;
  return run;
}

inline ConverterRun run_on(const Bytes& input, std::string_view scale = "1") {
  return run_on(input, scale, [](MemoryFileSystem&) {});
}

// The objects of a mesh file, read back record by record; `complete` is false when the bytes
// do not divide exactly into objects.
struct ReadObject {
  std::vector<MeshFace> faces;
  std::vector<MeshVertex> vertices;
};
struct ReadMeshFile {
  std::vector<ReadObject> objects;
  bool complete = true;
};

inline ReadMeshFile read_mesh_file(const Bytes& bytes) {
  ReadMeshFile file;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kMeshObjectHeaderSize) {
      file.complete = false;
      break;
    }
    const auto [f, v] = read_mesh_object_header(bytes.data() + at);
    if (bytes.size() - at < mesh_object_size(f, v)) {
      file.complete = false;
      break;
    }
    at += kMeshObjectHeaderSize;
    ReadObject object;
    for (int j = 0; j < f; ++j, at += kMeshFaceSize) {
      object.faces.push_back(read_mesh_face(bytes.data() + at));
    }
    for (int j = 0; j < v; ++j, at += kMeshVertexSize) {
      object.vertices.push_back(read_mesh_vertex(bytes.data() + at));
    }
    file.objects.push_back(std::move(object));
  }
  return file;
}

inline Bytes write_objects(const std::vector<ReadObject>& objects) {
  Bytes out;
  for (const ReadObject& o : objects) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(
                        mesh_object_size(static_cast<std::uint32_t>(o.faces.size()),
                                         static_cast<std::uint32_t>(o.vertices.size()))));
    std::uint8_t* p = out.data() + at;
    write_mesh_object_header(p, {static_cast<std::uint16_t>(o.faces.size()),
                                 static_cast<std::uint16_t>(o.vertices.size())});
    p += kMeshObjectHeaderSize;
    for (const MeshFace& face : o.faces) write_mesh_face(p, face), p += kMeshFaceSize;
    for (const MeshVertex& vertex : o.vertices) write_mesh_vertex(p, vertex), p += kMeshVertexSize;
  }
  return out;
}

// The mesh file bytes as they would be with every vertex normal recomputed by the quadratic
// reference from the file's own face normals (a vertex no face names gets 0, as in the
// converter).
inline Bytes with_quadratic_vertex_normals(const Bytes& file) {
  std::vector<ReadObject> objects = read_mesh_file(file).objects;
  for (ReadObject& object : objects) {
    for (MeshVertex& v : object.vertices) v.nx = v.ny = v.nz = 0;
    test_support::quadratic_vertex_normals(object.faces, object.vertices);
  }
  return write_objects(objects);
}

// A mesh of `face_count` faces over `vertex_count` vertices: random faces that share vertices
// heavily, some degenerate and some naming a vertex twice, coordinates within +-100 so that the
// 16-bit centring cannot overflow.
inline three_ds::Mesh random_mesh(std::uint32_t seed, std::size_t vertex_count,
                                  std::size_t face_count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
  std::uniform_int_distribution<int> index(0, static_cast<int>(vertex_count) - 1);
  three_ds::Mesh mesh;
  mesh.name = "random" + std::to_string(seed);
  for (std::size_t i = 0; i < vertex_count; ++i) {
    mesh.vertices.push_back({coordinate(random), coordinate(random), coordinate(random)});
  }
  for (std::size_t i = 0; i < face_count; ++i) {
    Face face = {static_cast<std::uint16_t>(index(random)),
                 static_cast<std::uint16_t>(index(random)),
                 static_cast<std::uint16_t>(index(random))};
    if (i % 17 == 0) face[2] = face[0];
    mesh.faces.push_back(face);
  }
  return mesh;
}

}  // namespace kxl::converter::fixtures
