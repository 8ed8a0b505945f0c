// Recording outputs on the host's file system.
#include "platform/recording_output.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/replaced_file.h"

namespace kxl {

namespace {

// Adapts ReplacedFile to the RecordingOutput interface and hands the result out through one shared
// factory. A caller gets an output that is already open; destroying it before commit lets file_
// remove its temporary.
class ReplacingFile final : public RecordingOutput {
 public:
  explicit ReplacingFile(const std::string& target) : file_(host_files(), target) {}

  int open() { return file_.open(); }
  int write(std::span<const std::uint8_t> bytes) override { return file_.write_all(bytes); }
  int seek(std::int64_t position) override {
    // Refused before the cast, which would turn -1 into a huge unsigned position.
    return position < 0 ? EINVAL : file_.seek(static_cast<std::uint64_t>(position));
  }
  int commit() override { return file_.commit(); }

 private:
  ReplacedFile file_;
};

}  // namespace

std::unique_ptr<RecordingOutput> ReplacingFiles::create(const std::string& path, int& error) {
  auto output = std::make_unique<ReplacingFile>(path);
  error = output->open();
  if (error != 0) return nullptr;
  return output;
}

RecordingFiles& host_recording_files() {
  static ReplacingFiles files;
  return files;
}

}  // namespace kxl
