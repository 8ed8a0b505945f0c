// Where a recording's bytes go. A recording is written to a temporary file beside its target and
// renamed over the target only when complete, so a failed or empty run never leaves a truncated
// file where a good one was (or where none was).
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

// The host's files: "PATH.tmp" renamed to PATH at commit, created with the usual permissions.
// A target that exists and is not a regular file (a device, a pipe) is written in place.
class ReplacingFiles final : public RecordingFiles {
 public:
  std::unique_ptr<RecordingOutput> create(const std::string& path, int& error) override;
};

// The one instance the host's recorders share.
RecordingFiles& host_recording_files();

// Writes a whole file through `host_recording_files()`: the tools' outputs get the same
// temporary, the same refusal to follow a link in its place and the same writing in place of a
// device or a pipe. Gives 0 or the error number of the failure; on failure the target is as it was.
int replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace kxl
