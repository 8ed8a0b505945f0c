// Files: the byte-file services the three programs use (open, create, size, read, write, close,
// rename), with the system's error number on failure. Every call returns 0 for success or an
// errno value; results come back through the reference arguments.
//
// The programs' implementation is POSIX; the page, tests and fuzz targets use the in-memory one
// (platform/memory_file_system.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/system_errors.h"

namespace kxl {

using FileHandle = int;

// The kinds of file a name can stand for; `other` is a block device or a socket.
enum class FileKind { missing, regular, directory, character_device, pipe, link, other };

// What a name stands for: the name itself (a link is a link, whatever it points at), what it
// finally names with every link followed (missing for a link that leads nowhere), and which
// file that is (two names of one file have the same device and inode).
struct FileFacts {
  FileKind name_kind = FileKind::missing;
  FileKind kind = FileKind::missing;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool exists() const { return kind != FileKind::missing; }
  bool same_file_as(const FileFacts& other) const {
    return exists() && other.exists() && device == other.device && inode == other.inode;
  }
};

// A name the system keeps under /dev/ (/dev/null, /dev/stdout, /dev/fd/1): its links are the
// system's own, so such a name is taken for what it finally resolves to.
bool is_system_device_name(std::string_view path);

// How an output is put in place, the one rule for every writer (ReplacedFile):
// - replaced by the rename of a temporary: a missing name, a plain file, and a link whatever it
//   points at (the link itself is replaced, nothing is written through it);
// - written in place: a character device (/dev/null, a terminal), opened never through a link;
//   a system device name resolving to a character device, a pipe or a plain file, as
//   `/dev/stdout` does under `| ...` or `> FILE` (the system's link is followed, and kept);
//   a directory too, which the system then refuses (EISDIR);
// - refused (kErrorNotWritableKind): a block device, a pipe or a socket named otherwise.
enum class OutputWay { replaced, in_place, refused };
OutputWay output_way(std::string_view path, const FileFacts& facts);

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing plain file read-only. Anything else is refused at once, a pipe without
  // waiting for a writer: a directory with EISDIR, the rest with kErrorNotRegularFile.
  [[nodiscard]] virtual int open_read(std::string_view path, FileHandle& handle) = 0;
  // Creates a file for writing, truncating an existing one to length 0; what output_way
  // refuses is refused (kErrorNotWritableKind), also when swapped in meanwhile. Through a link
  // only for a system device name. ReplacedFile uses it for what it writes in place.
  [[nodiscard]] virtual int create(std::string_view path, FileHandle& handle) = 0;
  // Creates a new file for writing beside `target` under a name no file has yet
  // (TARGET.tmp.XXXXXX, the target's part shortened when the name would pass the system's
  // length limit), exclusively and never through a link, so neither a second writer of
  // the same target nor a link planted there can take it over. It gets the target's permissions
  // when the target is a plain file, else the usual ones. `temporary` names it, also when the
  // creation fails (the last name tried). Until rename or remove takes the name away, the file
  // is removed should SIGINT, SIGTERM or SIGHUP end the program. ReplacedFile is its one user.
  [[nodiscard]] virtual int create_temporary(std::string_view target, std::string& temporary,
                                             FileHandle& handle) = 0;
  // Size of an open file in bytes.
  [[nodiscard]] virtual int size(FileHandle handle, std::uint64_t& bytes) = 0;
  // Reads up to buffer.size() bytes from the current position; 0 bytes delivered is the end.
  [[nodiscard]] virtual int read(FileHandle handle, std::span<std::uint8_t> buffer,
                                 std::size_t& delivered) = 0;
  // Writes the bytes at the current position; stored may be short (a full disk).
  [[nodiscard]] virtual int write(FileHandle handle, std::span<const std::uint8_t> bytes,
                                  std::size_t& stored) = 0;
  // Moves the position of an open file to `position` bytes from its start.
  [[nodiscard]] virtual int seek(FileHandle handle, std::uint64_t position) = 0;
  [[nodiscard]] virtual int close(FileHandle handle) = 0;
  // Replaces `to` by `from` in one step.
  [[nodiscard]] virtual int rename(std::string_view from, std::string_view to) = 0;
  [[nodiscard]] virtual int remove(std::string_view path) = 0;
  // What a path names, without opening it. A missing path is no error: `exists()` is false.
  [[nodiscard]] virtual int inspect(std::string_view path, FileFacts& facts) = 0;
};

// Reads a whole open file from its current position to its end. More than `limit` bytes is
// EFBIG, so a device that never ends (/dev/zero) cannot grow `out` without bound.
[[nodiscard]] int read_to_end(FileSystem& files, FileHandle handle, std::vector<std::uint8_t>& out,
                              std::uint64_t limit = UINT64_MAX);

class PosixFileSystem final : public FileSystem {
 public:
  int open_read(std::string_view path, FileHandle& handle) override;
  int create(std::string_view path, FileHandle& handle) override;
  int create_temporary(std::string_view target, std::string& temporary,
                       FileHandle& handle) override;
  int size(FileHandle handle, std::uint64_t& bytes) override;
  int read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& delivered) override;
  int write(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& stored) override;
  int seek(FileHandle handle, std::uint64_t position) override;
  int close(FileHandle handle) override;
  int rename(std::string_view from, std::string_view to) override;
  int remove(std::string_view path) override;
  int inspect(std::string_view path, FileFacts& facts) override;
};

// The host's file system, shared by every program's outputs.
PosixFileSystem& host_files();

}  // namespace kxl
