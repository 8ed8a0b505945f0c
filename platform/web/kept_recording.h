// The page's recording of a run: every presented frame kept as its palette indexes, and the
// GIF encoded from them only when the visitor asks for it. Encoding each frame as it comes
// costs the page's main thread more than drawing the frame; most runs are never downloaded.
//
// The GIF is the native GifRecorder's own output: the kept palettes and frames are presented to
// a GifRecorder in the order the viewer presented them, so the file is, byte for byte, what
// VIEWER_RECORD writes for the same run.
#pragma once

#include <cstdint>
#include <deque>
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
  // Encodes the kept run as a GIF with the native recorder, into `gif`. Gives "" or, when the
  // recorder fails, its failure.
  std::string encode_gif(std::vector<std::uint8_t>& gif) const;

 protected:
  void start(const Palette& palette) override;
  void record(const DisplayMemory& memory) override { frames_.push_back(memory); }
  void finish() override { finished_ = true; }

 private:
  // Each palette the display was set to, with the number of frames kept before it was set.
  std::vector<std::pair<std::size_t, Palette>> palettes_;
  // A deque grows without moving what it holds: no 64 KB frame is copied again once kept.
  std::deque<DisplayMemory> frames_;
  bool finished_ = false;
};

}  // namespace kxl
