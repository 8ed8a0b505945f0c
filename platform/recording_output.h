// Where a recording's bytes go. A recording is written to a temporary file beside its target and
// renamed over the target only when complete (ReplacedFile, platform/replaced_file.h), so a failed
// or empty run never leaves a truncated file where a good one was (or where none was).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kxl {

// One file being written. Each call gives 0 or the error number of the failure. Destroyed
// before commit, it removes what it wrote and leaves the target as it was.
class RecordingOutput {
 public:
  virtual ~RecordingOutput() = default;
  virtual int write(std::span<const std::uint8_t> bytes) = 0;
  // To an absolute position, for containers that fill in their header at the end.
  virtual int seek(std::int64_t position) = 0;
  // Flushes, closes and puts the file in place of the target.
  virtual int commit() = 0;
};

// Creates recording outputs; tests give one that fails on purpose.
class RecordingFiles {
 public:
  virtual ~RecordingFiles() = default;
  // Null with `error` set when the file cannot be created.
  virtual std::unique_ptr<RecordingOutput> create(const std::string& path, int& error) = 0;
};

// The host's files, each a ReplacedFile: a temporary of its own renamed over PATH at commit.
class ReplacingFiles final : public RecordingFiles {
 public:
  std::unique_ptr<RecordingOutput> create(const std::string& path, int& error) override;
};

// The one instance the host's recorders share.
RecordingFiles& host_recording_files();

}  // namespace kxl
