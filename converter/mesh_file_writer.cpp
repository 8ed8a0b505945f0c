// The mesh file writer.
#include "converter/mesh_file_writer.h"

#include <algorithm>
#include <span>
#include <vector>

#include "common/shown_text.h"
#include "common/system_errors.h"
#include "converter/runtime_error.h"
#include "platform/replaced_file.h"

namespace kxl::converter {

namespace {

// Records are laid out field by field into a buffer that goes to the file in pieces of this
// size: the same bytes as one write per record, without a system call for every 12 bytes.
constexpr std::size_t kPieceSize = 1 << 16;

// The file is put in place by ReplacedFile (platform/replaced_file.h): a stop part-way leaves
// an older mesh file as it was and no half-written one.
class MeshFileOutput {
 public:
  MeshFileOutput(FileSystem& files, std::string_view path) : file_(files, std::string(path)) {
    buffer_.reserve(kPieceSize);
    if (const int error = file_.open()) fail("create", error);
  }
  MeshFileOutput(const MeshFileOutput&) = delete;
  MeshFileOutput& operator=(const MeshFileOutput&) = delete;

  // `records` of `size` bytes each, laid out by `write_run` (the bytes, then a run of
  // records) as many at a time as the piece has room for.
  template <typename Record, typename WriteRun>
  void write_records(std::span<const Record> records, std::size_t size, WriteRun write_run) {
    while (!records.empty()) {
      if (kPieceSize - buffer_.size() < size) flush();
      const std::size_t fit = std::min(records.size(), (kPieceSize - buffer_.size()) / size);
      write_run(reserve(fit * size), records.first(fit));
      records = records.subspan(fit);
    }
  }

  std::uint8_t* reserve(std::size_t bytes) {
    if (buffer_.size() + bytes > kPieceSize) flush();
    buffer_.resize(buffer_.size() + bytes);
    return buffer_.data() + buffer_.size() - bytes;
  }

  void close() {
    flush();
    if (const int error = file_.commit()) {
      fail(file_.failed_step() == ReplacedFile::Step::close ? "close" : "replace", error);
    }
  }

 private:
  [[noreturn]] void fail(const char* operation, int error) {
    stop(file_error_stop(error), std::string("cannot ") + operation + " the mesh file " +
                                     quoted(file_.target()) + ": " + system_error_text(error));
  }

  void flush() {
    if (buffer_.empty()) return;
    std::size_t stored = 0;
    if (const int error = file_.write(buffer_, stored)) fail("write", error);
    if (stored < buffer_.size()) {
      stop(kErrorShortWrite, "short write to the mesh file " + quoted(file_.target()) + ": " +
                                 std::to_string(stored) + " of " + std::to_string(buffer_.size()) +
                                 " bytes stored (is the disk full?)");
    }
    buffer_.clear();
  }

  ReplacedFile file_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

void write_mesh_file(ConverterState& state, std::string_view path, std::uint16_t first,
                     std::uint16_t last) {
  MeshFileOutput output(state.files, path);
  for (std::uint32_t k = first; first <= last && k <= last; ++k) {
    const MeshObject& object = state.object_table[k];
    write_mesh_object_header(output.reserve(kMeshObjectHeaderSize),
                             {object.face_count(), object.vertex_count()});
    output.write_records(std::span(object.faces), kMeshFaceSize, write_mesh_faces);
    output.write_records(std::span(object.vertices), kMeshVertexSize, write_mesh_vertices);
  }
  output.close();
}

}  // namespace kxl::converter
