// The mesh file writer.
#include "converter/mesh_file_writer.h"

#include <vector>

#include "common/shown_text.h"
#include "converter/runtime_error.h"
#include "common/system_errors.h"

namespace kxl::converter {

namespace {

// Records are laid out field by field into a buffer that goes to the file in pieces of this
// size: the same bytes as one write per record, without a system call for every 12 bytes.
constexpr std::size_t kPieceSize = 1 << 16;

class MeshFileOutput {
 public:
  MeshFileOutput(FileSystem& files, std::string_view path) : files_(files), path_(path) {
    buffer_.reserve(kPieceSize);
    if (const int error = files_.create(path, handle_)) {
      stop(linux_error_number(error),
           "cannot create the mesh file " + quoted(path_) + ": " + system_error_text(error));
    }
    open_ = true;
  }
  MeshFileOutput(const MeshFileOutput&) = delete;
  MeshFileOutput& operator=(const MeshFileOutput&) = delete;
  // A stop leaves the file as far as it was written, closed.
  ~MeshFileOutput() {
    if (open_) static_cast<void>(files_.close(handle_));
  }

  std::uint8_t* reserve(std::size_t bytes) {
    if (buffer_.size() + bytes > kPieceSize) flush();
    buffer_.resize(buffer_.size() + bytes);
    return buffer_.data() + buffer_.size() - bytes;
  }

  void close() {
    flush();
    open_ = false;
    if (const int error = files_.close(handle_)) {
      stop(linux_error_number(error),
           "cannot close the mesh file " + quoted(path_) + ": " + system_error_text(error));
    }
  }

 private:
  void flush() {
    if (buffer_.empty()) return;
    std::size_t stored = 0;
    if (const int error = files_.write(handle_, buffer_, stored)) {
      stop(linux_error_number(error),
           "cannot write the mesh file " + quoted(path_) + ": " + system_error_text(error));
    }
    if (stored < buffer_.size()) {
      stop(kErrorShortWrite, "short write to the mesh file " + quoted(path_) + ": " +
                                 std::to_string(stored) + " of " +
                                 std::to_string(buffer_.size()) +
                                 " bytes stored (is the disk full?)");
    }
    buffer_.clear();
  }

  FileSystem& files_;
  std::string path_;
  FileHandle handle_ = -1;
  bool open_ = false;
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
    for (const MeshFace& face : object.faces) write_mesh_face(output.reserve(kMeshFaceSize), face);
    for (const MeshVertex& vertex : object.vertices) {
      write_mesh_vertex(output.reserve(kMeshVertexSize), vertex);
    }
  }
  output.close();
}

}  // namespace kxl::converter
