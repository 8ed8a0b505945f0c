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
// 2/100 s per frame, looping. The file is created at construction, each frame is encoded as it
// comes (nothing is held back), and the file is closed at restore_text_mode. A failure stops the
// recording; the display below keeps running.
class GifRecorder final : public RecordingDisplay {
 public:
  GifRecorder(Display& inner, std::string path);
  ~GifRecorder() override;
  // True once anything went wrong, from creating the file onwards; `reason` then says what.
  bool failed() const { return failed_; }
  const std::string& reason() const { return reason_; }

 protected:
  void start(const Palette& palette) override;
  void record(const DisplayMemory& memory) override;
  void finish() override;

 private:
  struct Encoder;
  void fail(std::string reason);

  std::string path_;
  std::unique_ptr<Encoder> encoder_;
  bool failed_ = false;
  std::string reason_;
};

}  // namespace kxl
