// How every program puts an output file in place: the converter's mesh file, the packer's
// object image, the tools' files, the recordings, the frame dumps and the screenshots.
//
// The bytes go to a temporary with a name of its own beside the target (create_temporary:
// exclusive, never through a link, removed if a signal ends the program), which is renamed over
// the target once complete. So a reader sees the older file or the whole new one and never a
// part, two writers of one target each land whole or fail, and a failure leaves the target as
// it was and no temporary. Which targets are replaced so, which are written in place (a
// character device such as /dev/null) and which are refused (a block device, a pipe) is
// output_way's rule (platform/files.h); a link is replaced, never written through.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"

namespace kxl {

class ReplacedFile {
 public:
  // Which call a failure came from, for the caller's message.
  enum class Step { create, write, seek, close, replace };

  ReplacedFile(FileSystem& files, std::string target);
  // Not committed: closes and removes the temporary; the target stays as it was.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Each gives 0 or the error number of the failure. write may store fewer bytes than given
  // (a full disk), as FileSystem::write does.
  [[nodiscard]] int open();
  [[nodiscard]] int write(std::span<const std::uint8_t> bytes, std::size_t& stored);
  // All of `bytes` or an error: a short write is ENOSPC.
  [[nodiscard]] int write_all(std::span<const std::uint8_t> bytes);
  [[nodiscard]] int seek(std::uint64_t position);
  // Closes the file and renames the temporary over the target.
  [[nodiscard]] int commit();

  const std::string& target() const { return target_; }
  // The name the bytes go to: the temporary (also one that could not be created: the name
  // tried), or the target when it is written in place.
  const std::string& written_name() const { return temporary_.empty() ? target_ : temporary_; }
  bool in_place() const { return temporary_.empty(); }
  // The step of the last failure.
  Step failed_step() const { return failed_step_; }

 private:
  FileSystem& files_;
  std::string target_;
  std::string temporary_;
  FileHandle handle_ = -1;
  bool open_ = false;
  bool created_ = false;  // a temporary exists that a failure must remove
  Step failed_step_ = Step::create;

  int failed(Step step, int error) {
    if (error != 0) failed_step_ = step;
    return error;
  }
};

// Where replace_file failed: the step, the name it concerned and the error number.
struct ReplaceFailure {
  ReplacedFile::Step step = ReplacedFile::Step::create;
  std::string name;
  int error = 0;
};

// A whole file through ReplacedFile. Gives 0 or the error number, with `failure` saying where.
int replace_file(FileSystem& files, const std::string& path, std::span<const std::uint8_t> bytes,
                 ReplaceFailure& failure);

}  // namespace kxl
