// Raw frame dumps: one file of the presented rows per frame.
#include <cstdio>

#include "platform/recorders.h"

namespace kxl {

FrameDumpRecorder::FrameDumpRecorder(Display& inner, std::string directory)
    : RecordingDisplay(inner), directory_(std::move(directory)) {}

// The count goes up before the name is made, so the first frame is frame_0001.raw; past 9999 the
// number takes a fifth digit.
void FrameDumpRecorder::record(const DisplayMemory& memory) {
  ++frames_;
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%04u.raw", static_cast<unsigned>(frames_));
  const std::string path = directory_ + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    failed_ = true;
    return;
  }
  if (std::fwrite(memory.data(), 1, kPresentedBytes, file) != kPresentedBytes) failed_ = true;
  // Buffered bytes may reach the disk only here, so a full disk can show first in fclose.
  if (std::fclose(file) != 0) failed_ = true;
}

}  // namespace kxl
