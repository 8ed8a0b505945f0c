// The .3ds writer.
#include "tools/three_ds/three_ds_writer.h"

#include "common/byte_order.h"

namespace kxl::three_ds {

// Serialises meshes as nested chunks whose lengths are unknown until their contents are written.
// Opening a chunk stacks its header's offset and writes a length of 0; closing pops the innermost
// offset and patches the real length. Offsets are kept rather than pointers because the buffer may
// move as it grows. A chunk still open when the bytes are taken keeps its 0.
void ChunkWriter::begin(std::uint16_t id) {
  open_.push_back(out_.size());
  header(id, 0);
}

// At least one chunk must be open, since back() on an empty stack is undefined.
void ChunkWriter::end() {
  const std::size_t start = open_.back();
  open_.pop_back();
  // The length field sits after the 2-byte id, and the count includes the 6-byte header: a vertex
  // list of one vertex gets 6 + 2 + 12 = 20.
  write_u32_le(out_.data() + start + 2, static_cast<std::uint32_t>(out_.size() - start));
}

void ChunkWriter::header(std::uint16_t id, std::uint32_t length) {
  u16(id);
  u32(length);
}

void ChunkWriter::u16(std::uint16_t value) {
  out_.resize(out_.size() + 2);
  write_u16_le(out_.data() + out_.size() - 2, value);
}

void ChunkWriter::u32(std::uint32_t value) {
  out_.resize(out_.size() + 4);
  write_u32_le(out_.data() + out_.size() - 4, value);
}

void ChunkWriter::f32(float value) {
  out_.resize(out_.size() + 4);
  write_f32_le(out_.data() + out_.size() - 4, value);
}

void ChunkWriter::cstring(std::string_view text) {
  out_.insert(out_.end(), text.begin(), text.end());
  out_.push_back(0);
}

void ChunkWriter::bytes(std::span<const std::uint8_t> data) {
  out_.insert(out_.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> ChunkWriter::take() {
  open_.clear();
  return std::move(out_);
}

std::vector<std::uint8_t> write_file(std::span<const Mesh> meshes) {
  ChunkWriter w;
  w.begin(kMainChunk);
  w.begin(kEditorChunk);
  for (const Mesh& mesh : meshes) {
    w.begin(kObjectBlock);
    w.cstring(mesh.name);
    w.begin(kTriangleMesh);
    w.begin(kVertexList);
    w.u16(static_cast<std::uint16_t>(mesh.vertices.size()));
    for (const auto& v : mesh.vertices) {
      w.f32(v[0]);
      w.f32(v[1]);
      w.f32(v[2]);
    }
    w.end();
    w.begin(kFaceList);
    w.u16(static_cast<std::uint16_t>(mesh.faces.size()));
    for (const auto& f : mesh.faces) {
      w.u16(f[0]);
      w.u16(f[1]);
      w.u16(f[2]);
      w.u16(0);
    }
    // Closes the face list, triangle mesh and object block, innermost first.
    w.end();
    w.end();
    w.end();
  }
  w.end();
  w.end();
  return w.take();
}

}  // namespace kxl::three_ds
