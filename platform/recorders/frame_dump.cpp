// Raw frame dumps: one file of the presented rows per frame.
#include <cstdio>
#include <cstring>

#include "platform/recorders/recorders.h"

namespace kxl {

// Writes each presented frame to a numbered file of its own, created, written and committed within
// one record call, and recognises the names so made. Numbers are padded to four digits but widen
// past 9999, as in frame_10000.raw, so the name check takes four or more.
bool is_frame_dump_name(std::string_view name) {
  constexpr std::string_view kStart = "frame_", kEnd = ".raw";
  if (name.size() < kStart.size() + 4 + kEnd.size() || !name.starts_with(kStart) ||
      !name.ends_with(kEnd)) {
    return false;
  }
  const std::string_view digits =
      name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

FrameDumpRecorder::FrameDumpRecorder(Display& inner, std::string directory, RecordingFiles& files)
    : RecordingDisplay(inner, directory), directory_(std::move(directory)), files_(files) {}

void FrameDumpRecorder::record(const DisplayMemory& memory) {
  if (failed()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%04u.raw", static_cast<unsigned>(frames_presented()));
  int error = 0;
  const std::unique_ptr<RecordingOutput> output = files_.create(directory_ + name, error);
  if (!output) {
    fail(std::strerror(error));
    return;
  }
  error = output->write(std::span(memory.data(), kPresentedBytes));
  // Commit runs only after a whole write; on a failed one the output is destroyed uncommitted,
  // which removes the partial file.
  if (error == 0) error = output->commit();
  if (error != 0) fail(std::strerror(error));
}

}  // namespace kxl
