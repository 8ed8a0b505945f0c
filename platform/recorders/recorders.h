// The recorders: displays that record every presented frame on top of another display
// (VIEWER_RECORD, VIEWER_DUMP), the only libraries here that link giflib (the GIF recorder,
// native and built for the web) and FFmpeg (the video recorder, in video_recorder.h). Each
// writes through RecordingFiles, so a file appears under its own name only when complete, and
// a run that presents no frame leaves no recording.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/recording_output.h"

namespace kxl {

// Writes rows 0 to 254 of every presented frame (65,280 bytes) as DIR/frame_0001.raw, ...
// The directory must exist, and hold no frame of another run (is_frame_dump_name): those would
// mix with this run's, and they are the user's to remove.
class FrameDumpRecorder final : public RecordingDisplay {
 public:
  FrameDumpRecorder(Display& inner, std::string directory,
                    RecordingFiles& files = host_recording_files());

 protected:
  void start(const Palette&) override {}
  void record(const DisplayMemory& memory) override;
  void finish() override {}

 private:
  std::string directory_;
  RecordingFiles& files_;
};

// A name FrameDumpRecorder writes: "frame_" and four or more digits, then ".raw".
bool is_frame_dump_name(std::string_view name);

// Writes every presented frame to an animated GIF: the picture's palette expanded to 8 bits,
// 2/100 s per frame, looping. The temporary file is created at construction, each frame is
// encoded as it comes (nothing is held back), and the file is put in place at
// restore_text_mode when at least one frame was recorded.
// Each pixel is written as `scale` x `scale` pixels (1 to 8), so the file is 256 * scale wide.
class GifRecorder final : public RecordingDisplay {
 public:
  GifRecorder(Display& inner, std::string path, RecordingFiles& files = host_recording_files(),
              std::uint32_t scale = 1);
  ~GifRecorder() override;

 protected:
  void start(const Palette& palette) override;
  void record(const DisplayMemory& memory) override;
  void finish() override;

 private:
  struct Encoder;
  // A giflib failure, named by the error number of the write below it when there was one.
  void fail_gif(int gif_error_code);

  std::unique_ptr<Encoder> encoder_;
};
}  // namespace kxl
