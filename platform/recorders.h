// Recorders that sit on top of a display (VIEWER_RECORD, VIEWER_DUMP).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display.h"

namespace kxl {

// Writes rows 0 to 254 of every presented frame (65,280 bytes) as DIR/frame_0001.raw, ...
class FrameDumpRecorder final : public RecordingDisplay {
 public:
  FrameDumpRecorder(Display& inner, std::string directory);
  bool failed() const { return failed_; }

 protected:
  void start(const Palette&) override {}
  void record(const DisplayMemory& memory) override;
  void finish() override {}

 private:
  std::string directory_;
  std::uint32_t frames_ = 0;
  bool failed_ = false;
};

// Writes every presented frame to an animated GIF: the picture's palette expanded to 8 bits,
// 2/100 s per frame, looping. Frames are encoded as they come; the file is closed at
// restore_text_mode.
class GifRecorder final : public RecordingDisplay {
 public:
  GifRecorder(Display& inner, std::string path);
  ~GifRecorder() override;
  bool failed() const { return failed_; }

 protected:
  void start(const Palette& palette) override;
  void record(const DisplayMemory& memory) override;
  void finish() override;

 private:
  struct Encoder;
  std::string path_;
  std::unique_ptr<Encoder> encoder_;
  bool failed_ = false;
};

}  // namespace kxl
