// The page's recording of a run: every presented frame kept as its palette indexes, and the
// GIF encoded from them only when the visitor asks for it. Encoding each frame as it comes
// costs the page's main thread more than drawing the frame; most runs are never downloaded.
//
// A frame is kept as the smallest rectangle holding every pixel it changed from the frame
// before (the background around the object stays): a run of the sample keeps about 9 MB where
// whole frames would take 65 MB. The GIF is the native GifRecorder's own output: the frames,
// rebuilt whole, and the palettes are presented to a GifRecorder in the order the viewer
// presented them, so the file is, byte for byte, what VIEWER_RECORD writes for the same run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/display.h"

namespace kxl {

class KeptRecording final : public RecordingDisplay {
 public:
  explicit KeptRecording(Display& inner) : RecordingDisplay(inner, "the page's recording") {}

  // True once the run has stopped (restore_text_mode) with at least one frame kept.
  bool complete() const { return finished_ && !frames_.empty(); }
  // The frames kept so far: the number of the frame last presented.
  std::size_t frames() const { return frames_.size(); }
  // Encodes the kept run as a GIF with the native recorder, each pixel as `scale` x `scale`
  // (1 to 8, as VIEWER_RECORD_SCALE), into `gif`. Gives "" or, when the recorder fails, its
  // failure.
  std::string encode_gif(std::vector<std::uint8_t>& gif, std::uint32_t scale = 1) const;
  // The kept run in one buffer, for the page's video encoder to rebuild the frames from, all
  // numbers little-endian:
  //   u32 frames, u32 palettes;
  //   per palette: u32 the frames kept before it was set, its 768 6-bit values as set, then
  //                256 colours as the bytes R, G, B, 255 (expanded as the display shows them);
  //   per frame:   u16 left, top, width, height of the rectangle it changed (width 0: none);
  //   the changed pixels' palette indexes, frame after frame, each rectangle row by row.
  void export_frames(std::vector<std::uint8_t>& out) const;
  // Takes a run from export_frames's buffer in place of what was kept, as complete, so a module
  // of its own (the page's GIF worker) can encode it; false, keeping nothing, when the buffer
  // is not such a run.
  bool import_frames(std::span<const std::uint8_t> in);

 protected:
  void start(const Palette& palette) override;
  void record(const DisplayMemory& memory) override;
  void finish() override { finished_ = true; }

 private:
  // What one frame changed: `width` x `height` pixels at (left, top), kept row by row at
  // `offset` in chunks_[chunk]; width 0 for a frame equal to the one before.
  struct Change {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::uint32_t chunk = 0;
    std::uint32_t offset = 0;
  };

  // Each palette the display was set to, with the number of frames kept before it was set.
  std::vector<std::pair<std::size_t, Palette>> palettes_;
  std::vector<Change> frames_;
  // The changed pixels, in chunks that are filled and never moved: a frame's pixels are copied
  // once, and a long run never copies what it has kept.
  std::vector<std::vector<std::uint8_t>> chunks_;
  DisplayMemory last_{};  // the last frame kept, whole
  bool finished_ = false;
};

}  // namespace kxl
