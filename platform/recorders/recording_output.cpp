// Recording outputs on the host's file system.
#include "platform/recorders/recording_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kxl {

namespace {

// Writes a file under a temporary name and renames it over the target at commit, so the target's
// name shows either the old file or the whole new one. A device or pipe is opened directly
// instead, marked by an empty temporary name. create picks between the two, and the object it
// returns owns the descriptor until commit or destruction; commit must be the last call, since it
// gives the descriptor up.
class ReplacingFile final : public RecordingOutput {
 public:
  ReplacingFile(int fd, std::string temporary, std::string target)
      : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}
  ~ReplacingFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  int write(std::span<const std::uint8_t> bytes) override {
    // A write may take fewer bytes than asked: if 4,096 of 65,280 go out, the loop carries on with
    // the remaining 61,184.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // No progress without an error would loop for ever, so it is reported as a full disk.
      if (n == 0) return ENOSPC;
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
  }

  int seek(std::int64_t position) override {
    return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
  }

  int commit() override {
    const int fd = fd_;
    // Cleared before closing, so the destructor never closes the same number twice, even when
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0) return errno;
    if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
  }

 private:
  int fd_;
  std::string temporary_;  // empty when the target is written in place
  std::string target_;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<RecordingOutput> ReplacingFiles::create(const std::string& path, int& error) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    error = EISDIR;
    return nullptr;
  }
  // stat follows links, so a link to a regular file counts as regular, and the rename replaces the
  // link itself.
  const bool in_place = exists && !S_ISREG(info.st_mode);
  const std::string temporary = in_place ? std::string() : path + ".tmp";
  int fd = -1;
  if (in_place) {
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
    // A temporary left by a run that was killed is replaced; one that is a link is replaced
    // too, never followed, so the name cannot be used to overwrite another file.
    ::unlink(temporary.c_str());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::make_unique<ReplacingFile>(fd, temporary, path);
}

RecordingFiles& host_recording_files() {
  static ReplacingFiles files;
  return files;
}

int replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  int error = 0;
  const std::unique_ptr<RecordingOutput> output = host_recording_files().create(path, error);
  if (!output) return error;
  if ((error = output->write(bytes)) != 0) return error;
  return output->commit();
}

}  // namespace kxl
