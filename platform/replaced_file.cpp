// Output files put in place by a rename.
#include "platform/replaced_file.h"

#include <cerrno>

namespace kxl {

// Carries an output from open through writes and seeks to commit, where a temporary is renamed
// over its target. Two flags steer the destructor: open_ says the handle needs closing, created_
// that a temporary needs removing. Each failing step records itself through failed() for the
// caller's message.
ReplacedFile::ReplacedFile(FileSystem& files, std::string target)
    : files_(files), target_(std::move(target)) {}

ReplacedFile::~ReplacedFile() {
  if (open_) static_cast<void>(files_.close(handle_));
  if (created_) static_cast<void>(files_.remove(temporary_));
}

int ReplacedFile::open() {
  FileFacts facts;
  if (const int error = files_.inspect(target_, facts)) return failed(Step::create, error);
  switch (output_way(target_, facts)) {
    case OutputWay::refused:
      return failed(Step::create, kErrorNotWritableKind);
    case OutputWay::in_place:
      // An empty temporary_ is what marks in-place writing, here and in commit.
      temporary_.clear();
      if (const int error = files_.create(target_, handle_)) return failed(Step::create, error);
      break;
    case OutputWay::replaced:
      if (const int error = files_.create_temporary(target_, temporary_, handle_)) {
        return failed(Step::create, error);
      }
      created_ = true;
      break;
  }
  open_ = true;
  return 0;
}

int ReplacedFile::write(std::span<const std::uint8_t> bytes, std::size_t& stored) {
  return failed(Step::write, files_.write(handle_, bytes, stored));
}

int ReplacedFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::size_t stored = 0;
    if (const int error = write(bytes, stored)) return error;
    // No progress without an error would loop forever. With 10 bytes, storing 6 leaves 4 for the
    // next round; storing 0 then ends as ENOSPC.
    if (stored == 0) return failed(Step::write, ENOSPC);
    bytes = bytes.subspan(stored);
  }
  return 0;
}

int ReplacedFile::seek(std::uint64_t position) {
  return failed(Step::seek, files_.seek(handle_, position));
}

int ReplacedFile::commit() {
  // Cleared before close, so a failed close is not repeated by the destructor.
  open_ = false;
  if (const int error = files_.close(handle_)) return failed(Step::close, error);
  if (temporary_.empty()) return 0;
  if (const int error = files_.rename(temporary_, target_)) return failed(Step::replace, error);
  // Until the rename succeeds created_ stays set, so a failed close or rename still removes the
  // temporary.
  created_ = false;
  return 0;
}

int replace_file(FileSystem& files, const std::string& path, std::span<const std::uint8_t> bytes,
                 ReplaceFailure& failure) {
  ReplacedFile file(files, path);
  int error = file.open();
  if (error == 0) error = file.write_all(bytes);
  if (error == 0) error = file.commit();
  failure = {file.failed_step(), file.written_name(), error};
  return error;
}

}  // namespace kxl
