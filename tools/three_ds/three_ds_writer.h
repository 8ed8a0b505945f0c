// A small writer of 3D Studio (.3ds) files: chunks of a 2-byte id and a 4-byte length that
// counts the whole chunk, little-endian. Used by the sample-model maker and by test fixtures,
// which also build damaged streams with the low-level ChunkWriter.
//
//   ChunkWriter w;
//   w.begin(0x4D4D);            // main chunk
//   w.begin(0x3D3D);            //   editor
//   w.begin(0x4000); w.cstring("box");
//   ...
//   w.end(); w.end(); w.end();  // lengths are filled in as chunks close
//   std::vector<std::uint8_t> bytes = w.take();
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/three_ds_chunks.h"

namespace kxl::three_ds {

class ChunkWriter {
 public:
  // Opens a chunk; its length is patched when the matching end() closes it.
  void begin(std::uint16_t id);
  void end();
  // A chunk header with a length given by hand (for damaged streams); nothing is patched.
  void header(std::uint16_t id, std::uint32_t length);
  void u16(std::uint16_t value);
  void u32(std::uint32_t value);
  void f32(float value);
  void cstring(std::string_view text);
  void bytes(std::span<const std::uint8_t> data);
  std::size_t size() const { return out_.size(); }
  std::vector<std::uint8_t> take();

 private:
  std::vector<std::uint8_t> out_;
  std::vector<std::size_t> open_;
};

// One triangle mesh as a 3DS file stores it: faces wind as the 3DS file winds them.
struct Mesh {
  std::string name;
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<std::uint16_t, 3>> faces;
};

// The file: a main chunk holding an editor chunk with one object block per mesh. Faces get
// flags 0. Meshes may hold at most 65,535 vertices and faces.
std::vector<std::uint8_t> write_file(std::span<const Mesh> meshes);

}  // namespace kxl::three_ds
