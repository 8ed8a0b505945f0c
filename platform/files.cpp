// The POSIX file system.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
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

// A temporary's name: TARGET, the infix, then the suffix.
constexpr std::string_view kTemporaryInfix = ".tmp.";
constexpr std::size_t kSuffixLength = 6;

// Holds SIGINT, SIGTERM and SIGHUP back while it lives: one that came between the creation of a
// temporary and its registration would end the program with the file left behind. Held, it
// arrives once the name is registered, and its handler removes the file.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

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
  std::string suffix(kSuffixLength, ' ');
  for (char& c : suffix) {
    c = kDigits[x % (sizeof kDigits - 1)];
    x /= sizeof kDigits - 1;
  }
  return suffix;
}

// TARGET.tmp.XXXXXX without the six characters. The target's last part is cut, at the start
// of a UTF-8 character, so that the temporary's stays within the system's NAME_MAX: it still
// lies beside the target, and its suffix keeps it unique.
std::string temporary_stem(std::string_view target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - kTemporaryInfix.size() - kSuffixLength;
  std::size_t length = target.size() - start;
  if (length > room) {
    length = room;
    while (length > 0 && (static_cast<unsigned char>(target[start + length]) & 0xC0) == 0x80) {
      --length;
    }
  }
  return std::string(target.substr(0, start + length)) + std::string(kTemporaryInfix);
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISFIFO(mode)) return FileKind::pipe;
  if (S_ISLNK(mode)) return FileKind::link;
  return FileKind::other;
}

// Clears O_NONBLOCK once the file is open: reads and writes of a terminal or a pipe wait as
// usual.
int make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return errno;
  return 0;
}

}  // namespace

bool is_system_device_name(std::string_view path) { return path.starts_with("/dev/"); }

OutputWay output_way(std::string_view path, const FileFacts& facts) {
  const bool system_link = facts.name_kind == FileKind::link && is_system_device_name(path);
  switch (system_link ? facts.kind : facts.name_kind) {
    case FileKind::missing:
    case FileKind::regular:
      // Behind a system link (/dev/stdout under `> FILE`, or of a closed standard output, whose
      // open then says why) the link is the system's own, not to be renamed over.
      return system_link ? OutputWay::in_place : OutputWay::replaced;
    case FileKind::link:
      return OutputWay::replaced;
    case FileKind::character_device:
    case FileKind::directory:
      return OutputWay::in_place;
    case FileKind::pipe:
      return system_link ? OutputWay::in_place : OutputWay::refused;
    case FileKind::other:
      return OutputWay::refused;
  }
  return OutputWay::refused;
}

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
  const std::string name(path);
  // Looked at before it is opened: opening a device can act on it, and a pipe waits for its
  // writer.
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return S_ISDIR(info.st_mode) ? EISDIR : kErrorNotRegularFile;
  }
  // A pipe swapped in meanwhile opens at once without a writer, and is refused as well.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  int error = ::fstat(fd, &info) != 0  ? errno
              : S_ISDIR(info.st_mode)  ? EISDIR
              : !S_ISREG(info.st_mode) ? kErrorNotRegularFile
                                       : make_blocking(fd);
  if (error != 0) {
    ::close(fd);
    return error;
  }
  handle = fd;
  return 0;
}

int PosixFileSystem::create(std::string_view path, FileHandle& handle) {
  const std::string name(path);
  // Never through a link but the system's; without waiting for a reader of a pipe swapped in.
  const int follow = is_system_device_name(name) ? 0 : O_NOFOLLOW;
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | follow, 0666);
  if (fd < 0) return errno;
  // What was opened, under the rule its name was inspected by: a name opened without following
  // is no link.
  struct stat info {};
  int error = ::fstat(fd, &info) != 0 ? errno : 0;
  if (error == 0) {
    FileFacts opened;
    opened.kind = kind_of(info.st_mode);
    opened.name_kind = follow != 0 ? opened.kind : FileKind::link;
    error =
        output_way(name, opened) == OutputWay::refused ? kErrorNotWritableKind : make_blocking(fd);
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  handle = fd;
  return 0;
}

int PosixFileSystem::create_temporary(std::string_view target, std::string& temporary,
                                      FileHandle& handle) {
  const std::string name(target);
  struct stat info {};
  const bool keep_mode = ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  const std::string stem = temporary_stem(name);
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    temporary = stem + unique_suffix();
    const EndingSignalsHeld held;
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
  const std::string name(from);
  if (std::rename(name.c_str(), std::string(to).c_str()) != 0) return errno;
  forget_temporary(name);
  return 0;
}

int PosixFileSystem::inspect(std::string_view path, FileFacts& facts) {
  facts = {};
  const std::string name(path);
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  facts.name_kind = kind_of(info.st_mode);
  // A link that leads nowhere it can be followed to (a missing file, a loop) names nothing.
  if (facts.name_kind == FileKind::link && ::stat(name.c_str(), &info) != 0) return 0;
  facts.kind = kind_of(info.st_mode);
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
