// Large inputs that cost no disk, and a file system that counts what a program reads, for the
// tests that check a program refuses a huge file by its first bytes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kxl::test_support {

// A file of `size` bytes at `path`: `head` first, zeros after, made by ftruncate so the zeros
// take no disk. Returns false when the file system cannot hold it.
inline bool make_sparse_file(const std::filesystem::path& path, std::uint64_t size,
                             std::span<const std::uint8_t> head = {}) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool done = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (done && !head.empty()) {
    done = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  }
  return ::close(fd) == 0 && done;
}

// The system's files, with the bytes every read delivered added up.
class ReadCountingFiles final : public FileSystem {
 public:
  std::uint64_t bytes_read = 0;

  int open_read(std::string_view path, FileHandle& handle) override {
    return files_.open_read(path, handle);
  }
  int create(std::string_view path, FileHandle& handle) override {
    return files_.create(path, handle);
  }
  int create_temporary(std::string_view target, std::string& temporary,
                       FileHandle& handle) override {
    return files_.create_temporary(target, temporary, handle);
  }
  int size(FileHandle handle, std::uint64_t& bytes) override { return files_.size(handle, bytes); }
  int read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& delivered) override {
    const int error = files_.read(handle, buffer, delivered);
    bytes_read += delivered;
    return error;
  }
  int write(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& stored) override {
    return files_.write(handle, bytes, stored);
  }
  int seek(FileHandle handle, std::uint64_t position) override {
    return files_.seek(handle, position);
  }
  int close(FileHandle handle) override { return files_.close(handle); }
  int rename(std::string_view from, std::string_view to) override {
    return files_.rename(from, to);
  }
  int remove(std::string_view path) override { return files_.remove(path); }
  int inspect(std::string_view path, FileFacts& facts) override {
    return files_.inspect(path, facts);
  }

 private:
  PosixFileSystem files_;
};

}  // namespace kxl::test_support
