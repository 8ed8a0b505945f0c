// Display: a 256 x 256 surface of palette indexes with a 256-colour palette of 6-bit components,
// in the place of the VGA mode the viewer programs. The viewer calls, in this order:
//
//   set_mode          once, before the first frame, with the picture's palette;
//   wait_vertical_retrace, then present (after filling memory()), once per frame;
//   restore_text_mode once, at the end of the run.
//
// A 6-bit palette value v shows as the 8-bit value (v & 63) * 255 / 63.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/picture_file.h"

namespace kxl {

inline constexpr std::size_t kScreenSide = 256;
inline constexpr std::size_t kDisplayMemorySize = kScreenSide * kScreenSide;
// The viewer writes rows 0 to 254; row 255 keeps what the mode switch left there.
inline constexpr std::size_t kPresentedBytes = 255 * kScreenSide;

// The picture file's palette, as the display is programmed with it.
using Palette = std::array<std::uint8_t, kPaletteSize>;
using DisplayMemory = std::array<std::uint8_t, kDisplayMemorySize>;

// The 8-bit intensity a 6-bit DAC value shows as; the top two bits are ignored.
constexpr std::uint8_t expand_6bit(std::uint8_t value) {
  return static_cast<std::uint8_t>((value & 63u) * 255u / 63u);
}

class Display {
 public:
  virtual ~Display() = default;
  // Switches to the 256 x 256 indexed mode and loads the palette (red, green, blue per colour).
  // Display memory starts zero.
  virtual void set_mode(const Palette& palette) = 0;
  // Returns when a display refresh has just begun; paces the viewer at one present per refresh.
  virtual void wait_vertical_retrace() = 0;
  // The 65,536 bytes of display memory, pixel (x, y) at y * 256 + x.
  virtual DisplayMemory& memory() = 0;
  // Called after a frame has been copied into memory(): show it (or record it).
  virtual void present() = 0;
  // Back to the text console: closes the window, finishes recordings.
  virtual void restore_text_mode() = 0;
};

// Display memory in RAM, no window and no pacing: for headless runs and tests.
class HeadlessDisplay final : public Display {
 public:
  void set_mode(const Palette& palette) override;
  void wait_vertical_retrace() override { ++retraces; }
  DisplayMemory& memory() override { return memory_; }
  void present() override { ++presents; }
  void restore_text_mode() override { text_mode = true; }

  Palette palette{};
  bool mode_set = false;
  bool text_mode = false;
  int retraces = 0;
  int presents = 0;

 private:
  DisplayMemory memory_{};
};

// Adds recording on top of another display: every present is passed to `record` and then to
// the display below. Recorders (GIF, video, raw frames) derive from this. A recorder that fails
// stops recording and lets the display below run on; the failure is kept and reported at once.
class RecordingDisplay : public Display {
 public:
  // `target` names the recording in failure messages.
  explicit RecordingDisplay(Display& inner, std::string target = {})
      : inner_(inner), target_(std::move(target)) {}
  void set_mode(const Palette& palette) override;
  void wait_vertical_retrace() override { inner_.wait_vertical_retrace(); }
  DisplayMemory& memory() override { return inner_.memory(); }
  void present() override;
  void restore_text_mode() override;

  // True once anything went wrong; `reason` then says what (an error number's text where
  // there is one) and `failure` says it whole: "recording to X failed at frame N: reason".
  bool failed() const { return failed_; }
  const std::string& reason() const { return reason_; }
  const std::string& failure() const { return failure_; }
  // Called with failure() the moment a failure happens.
  void on_failure(std::function<void(const std::string&)> report) { report_ = std::move(report); }

 protected:
  // Called with the palette at set_mode and with display memory at every present.
  virtual void start(const Palette& palette) = 0;
  virtual void record(const DisplayMemory& memory) = 0;
  virtual void finish() = 0;
  // Keeps the first failure only: what follows from it says nothing new.
  void fail(std::string reason);
  // Frames presented so far, the one being recorded included.
  std::uint32_t frames_presented() const { return frames_; }

 private:
  Display& inner_;
  std::string target_;
  std::uint32_t frames_ = 0;
  bool failed_ = false;
  std::string reason_;
  std::string failure_;
  std::function<void(const std::string&)> report_;
};

}  // namespace kxl
