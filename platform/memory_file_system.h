// Files held in memory: the page's file system (the chain and the viewer in the page read and
// write only what the page hands over), and the tests' and fuzz targets', which also inject
// failures into it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kxl {

// Files held in memory by name. Directories are names in `directories`: opening or creating
// one fails as the system would. A failure can be injected into any operation by naming it.
class MemoryFileSystem final : public FileSystem {
 public:
  enum class Operation {
    open_read,
    create,
    create_temporary,
    size,
    read,
    write,
    seek,
    close,
    rename,
    remove,
    inspect
  };

  int open_read(std::string_view path, FileHandle& handle) override;
  int create(std::string_view path, FileHandle& handle) override;
  // TARGET.tmp.000001, .000002, ...: the next number no file has, so tests can name it.
  int create_temporary(std::string_view target, std::string& temporary,
                       FileHandle& handle) override;
  int size(FileHandle handle, std::uint64_t& bytes) override;
  int read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& delivered) override;
  int write(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& stored) override;
  int seek(FileHandle handle, std::uint64_t position) override;
  int close(FileHandle handle) override;
  int rename(std::string_view from, std::string_view to) override;
  int remove(std::string_view path) override;
  // A name is its own file: two different names are never the same file here.
  int inspect(std::string_view path, FileFacts& facts) override;

  // Makes the n-th call (counting from 1) of `operation` fail with `error`.
  void fail(Operation operation, int error, int nth_call = 1);
  // Limits the bytes a single write stores (a full disk stores fewer than asked).
  std::size_t write_limit = SIZE_MAX;

  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
  std::vector<std::string> directories;
  int open_count() const { return static_cast<int>(open_.size()); }
  // Whether a temporary of `target` (create_temporary's) is left.
  bool holds_temporary_of(std::string_view target) const;
  // Sizes of the reads delivered, in order, so tests can see how a file was read.
  std::vector<std::size_t> read_sizes;

 private:
  struct OpenFile {
    std::string path;
    std::uint64_t position = 0;
    bool writable = false;
  };
  struct Failure {
    Operation operation;
    int error;
    int nth_call;
  };
  int injected(Operation operation);
  bool is_directory(std::string_view path) const;

  std::map<FileHandle, OpenFile> open_;
  FileHandle next_handle_ = 5;  // DOS hands out 5 first: 0..4 are the standard devices
  std::vector<Failure> failures_;
  std::map<Operation, int> calls_;
  unsigned temporaries_ = 0;
};

}  // namespace kxl
