// Recorders that sit on top of a display (VIEWER_RECORD, VIEWER_DUMP). Each writes through
// RecordingFiles, so a file appears under its own name only when complete, and a run that
// presents no frame leaves no recording.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/recording_formats.h"
#include "platform/recording_output.h"

namespace kxl {

// Writes rows 0 to 254 of every presented frame (65,280 bytes) as DIR/frame_0001.raw, ...
// The directory must exist.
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

// Writes every presented frame to a video through FFmpeg's libraries: .mp4 (H.264, yuv420p),
// .webm (VP9, yuv420p) or .mkv (FFV1, lossless RGB, and a second stream of the palette indexes
// as 256 x 256 grey), at the mode's refresh rate as an exact ratio (1007 frames per 20 s). Each
// pixel becomes `scale` x `scale` pixels of its palette colour before encoding. Written as it
// comes, to a temporary file put in place at restore_text_mode when at least one frame was
// recorded.
class VideoRecorder final : public RecordingDisplay {
 public:
  VideoRecorder(Display& inner, std::string path, RecordingFormat format, std::uint32_t scale,
                RecordingFiles& files = host_recording_files());
  ~VideoRecorder() override;

 protected:
  void start(const Palette& palette) override;
  void record(const DisplayMemory& memory) override;
  void finish() override;

 private:
  struct Encoder;
  // An FFmpeg failure, named by the error number of the write below it when there was one.
  void fail_av(int av_error_code);
  // Sends the frame (or, when `last`, the end) to the encoders and muxes what comes out; false
  // on failure.
  bool encode(bool last);
  // The lossless form's second stream, of the palette indexes; an FFmpeg error code or 0.
  int open_index_stream();

  std::unique_ptr<Encoder> encoder_;
};

}  // namespace kxl
