// The mesh file writer.
#include "converter/mesh_file_writer.h"

#include <algorithm>
#include <span>
#include <vector>

#include "common/shown_text.h"
#include "common/system_errors.h"
#include "converter/runtime_error.h"

namespace kxl::converter {

namespace {

// Records are laid out field by field into a buffer that goes to the file in pieces of this
// size: the same bytes as one write per record, without a system call for every 12 bytes.
constexpr std::size_t kPieceSize = 1 << 16;

// The file is written as PATH.tmp and renamed over PATH once complete, so a stop part-way
// leaves an older mesh file as it was and no half-written one. A PATH that exists but is not a
// plain file (a device, a pipe) cannot be replaced by a rename and is written in place.
class MeshFileOutput {
 public:
  MeshFileOutput(FileSystem& files, std::string_view path)
      : files_(files), path_(path), temporary_(path_ + kTemporarySuffix) {
    buffer_.reserve(kPieceSize);
    FileFacts target;
    if (const int error = files_.inspect(path, target)) fail("create", error);
    if (target.exists && !target.regular) temporary_.clear();
    // A temporary left by a run that was killed is replaced; if it is a link, the link goes,
    // never the file it names.
    if (!temporary_.empty()) static_cast<void>(files_.remove(temporary_));
    if (const int error = files_.create(written_name(), handle_)) {
      temporary_.clear();  // nothing was created, so nothing is to be removed
      fail("create", error);
    }
    open_ = true;
  }
  MeshFileOutput(const MeshFileOutput&) = delete;
  MeshFileOutput& operator=(const MeshFileOutput&) = delete;
  // A stop closes the file and removes the temporary; PATH keeps what it held.
  ~MeshFileOutput() {
    if (open_) static_cast<void>(files_.close(handle_));
    if (!committed_ && !temporary_.empty()) static_cast<void>(files_.remove(temporary_));
  }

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
    open_ = false;
    if (const int error = files_.close(handle_)) fail("close", error);
    if (temporary_.empty()) return;
    if (const int error = files_.rename(temporary_, path_)) fail("replace", error);
    committed_ = true;
  }

 private:
  static constexpr char kTemporarySuffix[] = ".tmp";

  const std::string& written_name() const { return temporary_.empty() ? path_ : temporary_; }

  [[noreturn]] void fail(const char* operation, int error) {
    stop(linux_error_number(error), std::string("cannot ") + operation + " the mesh file " +
                                        quoted(path_) + ": " + system_error_text(error));
  }

  void flush() {
    if (buffer_.empty()) return;
    std::size_t stored = 0;
    if (const int error = files_.write(handle_, buffer_, stored)) fail("write", error);
    if (stored < buffer_.size()) {
      stop(kErrorShortWrite, "short write to the mesh file " + quoted(path_) + ": " +
                                 std::to_string(stored) + " of " + std::to_string(buffer_.size()) +
                                 " bytes stored (is the disk full?)");
    }
    buffer_.clear();
  }

  FileSystem& files_;
  std::string path_;
  std::string temporary_;  // empty when PATH is written in place
  FileHandle handle_ = -1;
  bool open_ = false;
  bool committed_ = false;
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
