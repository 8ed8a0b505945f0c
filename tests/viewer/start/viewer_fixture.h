// A fake platform for running the viewer in-process, and builders for its two files.
#pragma once

#include <cstdint>
#include <vector>

#include "common/fixed_point.h"
#include "common/object_image.h"
#include "common/picture_file.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/fakes/fake_console.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/recording_memory.h"
#include "platform/fakes/scripted_keyboard.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "platform/keyboard.h"

namespace kxl::testing_support {

struct FakePlatform {
  explicit FakePlatform(ExtendedMemorySettings settings = {}) : memory(settings) {}
  Platform view() { return {console, files, memory, processor, display, keyboard}; }

  FakeConsole console;
  MemoryFileSystem files;
  RecordingExtendedMemory memory;
  Processor processor;
  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
};

using Vertex = MeshVertex;

// An object image as the packer writes it: indices in a, b, c, products precomputed.
inline std::vector<std::uint8_t> object_image(const std::vector<FaceRecord>& faces,
                                              const std::vector<Vertex>& vertices) {
  std::vector<std::uint8_t> bytes(object_image_size(static_cast<std::uint32_t>(faces.size()),
                                                    static_cast<std::uint32_t>(vertices.size())));
  write_object_header(bytes.data(), {static_cast<std::uint16_t>(faces.size()),
                                     static_cast<std::uint16_t>(vertices.size())});
  std::uint8_t* p = bytes.data() + kObjectHeaderSize;
  for (const FaceRecord& f : faces) {
    write_face_record(p, f);
    p += kFaceRecordSize;
  }
  for (const Vertex& v : vertices) {
    write_vertex_record(p, make_vertex_record(v));
    p += kVertexRecordSize;
  }
  return bytes;
}

// A picture file whose palette entry c is (c & 63, (c >> 1) & 63, 63 - (c & 63)) and whose
// pixel (x, y) is (x * 3 + y * 7) & 255, so a texel one row or column off shows.
inline std::vector<std::uint8_t> picture_file(std::size_t length = kPictureFileSize) {
  std::vector<std::uint8_t> bytes(kPictureFileSize);
  for (std::size_t i = 0; i < kPicturePreambleSize; ++i) bytes[i] = static_cast<std::uint8_t>('P' + i);
  for (std::size_t c = 0; c < 256; ++c) {
    bytes[kPaletteOffset + 3 * c] = static_cast<std::uint8_t>(c & 63);
    bytes[kPaletteOffset + 3 * c + 1] = static_cast<std::uint8_t>((c >> 1) & 63);
    bytes[kPaletteOffset + 3 * c + 2] = static_cast<std::uint8_t>(63 - (c & 63));
  }
  for (std::size_t y = 0; y < kPictureSide; ++y) {
    for (std::size_t x = 0; x < kPictureSide; ++x) {
      bytes[kPicturePixelOffset + y * kPictureSide + x] = static_cast<std::uint8_t>((x * 3 + y * 7) & 255);
    }
  }
  bytes.resize(length);
  return bytes;
}

// One small triangle in front of the eye, as a valid object image.
inline std::vector<std::uint8_t> one_face_object() {
  return object_image({{0, 1, 2, 0}}, {{0, 0, 0, 0, 0, 256}, {256, 0, 0, 0, 0, 256},
                                       {0, 256, 0, 0, 0, 256}});
}

}  // namespace kxl::testing_support
