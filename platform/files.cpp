// The POSIX file system.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

namespace kxl {

int read_to_end(FileSystem& files, FileHandle handle, std::vector<std::uint8_t>& out,
                std::uint64_t limit) {
  // A plain file tells its size up front: one too large is refused before anything is read,
  // and the rest is read straight into place, without growing and copying `out` piece by piece.
  std::uint64_t size = 0;
  // A failing size is no error here: the file is then read piece by piece.
  const bool sized = files.size(handle, size) == 0;
  // Bytes already in `out` are kept and count towards the limit.
  const std::size_t at = out.size();
  // Must come before the subtractions below, which would wrap if `out` already held more than the
  // limit.
  if (at > limit) return EFBIG;
  // Past the limit, or more than this machine's sizes can count.
  if (sized && (size > limit - at || size > std::numeric_limits<std::size_t>::max() - at)) {
    return EFBIG;
  }
  // A size of 0 proves nothing, since devices and pipes may report it too; those go straight to
  // the loop.
  if (sized && size > 0) {
    out.resize(static_cast<std::size_t>(at + size));
    std::size_t delivered = 0;
    const int error = files.read(handle, std::span(out).subspan(at), delivered);
    // Cuts off the zero bytes that resize added but the read did not fill, also when it failed
    // part way.
    out.resize(at + delivered);
    if (error) return error;
    if (delivered > limit - at) return EFBIG;
  }
  // Whatever comes past that (a file still growing, a device or a pipe), in pieces.
  std::vector<std::uint8_t> piece(1 << 16);
  for (;;) {
    std::size_t delivered = 0;
    if (const int error = files.read(handle, piece, delivered)) return error;
    if (delivered == 0) return 0;
    // With a limit of 100 and 90 bytes held, a piece of 10 fits and one of 11 is refused. `out`
    // never passes the limit, so the subtraction cannot wrap.
    if (delivered > limit - out.size()) return EFBIG;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(delivered));
  }
}

// ---- POSIX ----

int PosixFileSystem::open_read(std::string_view path, FileHandle& handle) {
  // A string_view need not end in a zero byte, which open requires.
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  // Opening a directory read-only succeeds on POSIX, so it has to be turned away here, and its
  // descriptor closed.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  handle = fd;
  return 0;
}

int PosixFileSystem::create(std::string_view path, FileHandle& handle) {
  const std::string name(path);
  // The process's umask takes its bits away from 0666.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  handle = fd;
  return 0;
}

int PosixFileSystem::size(FileHandle handle, std::uint64_t& bytes) {
  struct stat info {};
  if (::fstat(handle, &info) != 0) return errno;
  bytes = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

int PosixFileSystem::read(FileHandle handle, std::span<std::uint8_t> buffer,
                          std::size_t& delivered) {
  delivered = 0;
  // One system read may give less than asked, as pipes do. Going on until the buffer is full or
  // the end comes means that a short count with result 0 marks the end.
  while (delivered < buffer.size()) {
    const ssize_t n = ::read(handle, buffer.data() + delivered, buffer.size() - delivered);
    if (n < 0) {
      // A signal came before any byte was moved; the same request is made again.
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    delivered += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFileSystem::write(FileHandle handle, std::span<const std::uint8_t> bytes,
                           std::size_t& stored) {
  stored = 0;
  // Goes on after a partial write from the first byte not yet stored.
  while (stored < bytes.size()) {
    const ssize_t n = ::write(handle, bytes.data() + stored, bytes.size() - stored);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC && stored > 0) return 0;  // short write: the caller reports it
      return errno;
    }
    if (n == 0) break;
    stored += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFileSystem::close(FileHandle handle) { return ::close(handle) == 0 ? 0 : errno; }

int PosixFileSystem::rename(std::string_view from, std::string_view to) {
  // The temporary strings live until the whole expression is done, so both pointers hold during
  // the call.
  return std::rename(std::string(from).c_str(), std::string(to).c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::inspect(std::string_view path, FileFacts& facts) {
  facts = {};
  struct stat info {};
  // Only ENOENT counts as a missing file; a path that runs through a plain file (ENOTDIR) is
  // returned as an error. Links are followed, so a link and its target compare as the same file.
  if (::stat(std::string(path).c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  facts.exists = true;
  facts.regular = S_ISREG(info.st_mode);
  facts.device = static_cast<std::uint64_t>(info.st_dev);
  facts.inode = static_cast<std::uint64_t>(info.st_ino);
  return 0;
}

int PosixFileSystem::remove(std::string_view path) {
  return ::unlink(std::string(path).c_str()) == 0 ? 0 : errno;
}

}  // namespace kxl
