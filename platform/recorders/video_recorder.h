// The video recorder, the one library here that links FFmpeg's libraries, kept behind this one
// class so the host alone constructs it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/recording_formats.h"
#include "platform/recording_output.h"

namespace kxl {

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
  // Waits for the encoder's thread to take every queued frame, then ends the encoders and muxes
  // what comes out; false on failure.
  bool drain();

  std::unique_ptr<Encoder> encoder_;
};

}  // namespace kxl
