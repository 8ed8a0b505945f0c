// The POSIX file system.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kxl {

namespace {

// ---- Temporaries a signal must not leave behind ----
//
// Fixed storage and lock-free flags only: the handler may run at any point of a registration,
// and unlink, getpid, sigaction and raise are all it calls.

constexpr std::size_t kTemporarySlots = 16;
constexpr std::size_t kTemporaryNameMax = 4096;
enum SlotState : int { kFree, kClaimed, kLive };

struct TemporarySlot {
  std::atomic<int> state{kFree};
  pid_t owner = 0;  // a child forked meanwhile does not remove its parent's files
  char name[kTemporaryNameMax] = {};
};

TemporarySlot g_temporaries[kTemporarySlots];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_passed_on[std::size(kEndingSignals)] = {};

extern "C" void remove_temporaries_on_signal(int signal) {
  const pid_t self = ::getpid();
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.state.load() == kLive && slot.owner == self) ::unlink(slot.name);
  }
  // Passed on to what was there before (the default action ends the program with the signal's
  // status); blocked while this runs, it arrives as this returns.
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signal) ::sigaction(signal, &g_passed_on[i], nullptr);
  }
  std::raise(signal);
}

// Installed again whenever someone else took the signal over meanwhile; an ignored signal ends
// nothing and stays ignored.
void catch_ending_signals() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction current {};
    if (::sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
    if (current.sa_handler == remove_temporaries_on_signal || current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = remove_temporaries_on_signal;
    sigfillset(&action.sa_mask);
    g_passed_on[i] = current;
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

// With every slot taken (more files open at once than any program here writes), the file is
// still written, only without the signal's clean-up.
void remember_temporary(const std::string& name) {
  if (name.size() >= kTemporaryNameMax) return;
  catch_ending_signals();
  for (TemporarySlot& slot : g_temporaries) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.owner = ::getpid();
    slot.state.store(kLive);
    return;
  }
}

void forget_temporary(const std::string& name) {
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.state.load() != kLive || name != slot.name) continue;
    int expected = kLive;
    if (slot.state.compare_exchange_strong(expected, kClaimed)) slot.state.store(kFree);
    return;
  }
}

// Six letters or digits that differ between processes and between calls.
std::string unique_suffix() {
  static std::atomic<std::uint64_t> calls{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x =
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (++calls * 0x9E3779B97F4A7C15u);
  // splitmix64's finaliser spreads every input bit over the result.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, ' ');
  for (char& c : suffix) {
    c = kDigits[x % (sizeof kDigits - 1)];
    x /= sizeof kDigits - 1;
  }
  return suffix;
}

}  // namespace

int read_to_end(FileSystem& files, FileHandle handle, std::vector<std::uint8_t>& out,
                std::uint64_t limit) {
  // A plain file tells its size up front: one too large is refused before anything is read,
  // and the rest is read straight into place, without growing and copying `out` piece by piece.
  std::uint64_t size = 0;
  const bool sized = files.size(handle, size) == 0;
  const std::size_t at = out.size();
  if (at > limit) return EFBIG;
  // Past the limit, or more than this machine's sizes can count.
  if (sized && (size > limit - at || size > std::numeric_limits<std::size_t>::max() - at)) {
    return EFBIG;
  }
  if (sized && size > 0) {
    out.resize(static_cast<std::size_t>(at + size));
    std::size_t delivered = 0;
    const int error = files.read(handle, std::span(out).subspan(at), delivered);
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
    if (delivered > limit - out.size()) return EFBIG;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(delivered));
  }
}

// ---- POSIX ----

int PosixFileSystem::open_read(std::string_view path, FileHandle& handle) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  handle = fd;
  return 0;
}

int PosixFileSystem::create(std::string_view path, FileHandle& handle) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  handle = fd;
  return 0;
}

int PosixFileSystem::create_temporary(std::string_view target, std::string& temporary,
                                      FileHandle& handle) {
  const std::string name(target);
  struct stat info {};
  const bool keep_mode = ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    temporary = name + ".tmp." + unique_suffix();
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      continue;
    }
    remember_temporary(temporary);
    // The umask does not apply to permissions the target already had.
    if (keep_mode && ::fchmod(fd, info.st_mode & 07777) != 0) {
      error = errno;
      ::close(fd);
      static_cast<void>(remove(temporary));
      return error;
    }
    handle = fd;
    return 0;
  }
  return error;
}

int PosixFileSystem::seek(FileHandle handle, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EINVAL;
  return ::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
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
  while (delivered < buffer.size()) {
    const ssize_t n = ::read(handle, buffer.data() + delivered, buffer.size() - delivered);
    if (n < 0) {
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
  const std::string name(from);
  if (std::rename(name.c_str(), std::string(to).c_str()) != 0) return errno;
  forget_temporary(name);
  return 0;
}

int PosixFileSystem::inspect(std::string_view path, FileFacts& facts) {
  facts = {};
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  facts.exists = true;
  facts.regular = S_ISREG(info.st_mode);
  facts.device = static_cast<std::uint64_t>(info.st_dev);
  facts.inode = static_cast<std::uint64_t>(info.st_ino);
  return 0;
}

int PosixFileSystem::remove(std::string_view path) {
  const std::string name(path);
  const int error = ::unlink(name.c_str()) == 0 ? 0 : errno;
  forget_temporary(name);
  return error;
}

PosixFileSystem& host_files() {
  static PosixFileSystem files;
  return files;
}

}  // namespace kxl
