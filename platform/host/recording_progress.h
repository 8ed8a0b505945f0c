// A recording's progress on a terminal: one line on standard error, redrawn in place as frames
// are presented, so a long encode is seen to move.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace kxl {

// Passes everything to the display below and, on a terminal, keeps the line "recording FILE:
// N of TOTAL frames" ("N frames" for a run with no end, TOTAL 0) up to date at most every
// kProgressInterval; the line is erased when the run ends (after the recording below is complete)
// or when stop() is called, so the viewer's own texts and any failure report start on a clean line.
// Off a terminal it writes nothing.
class ProgressDisplay final : public Display {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Write = std::function<void(std::string_view)>;
  static constexpr std::chrono::milliseconds kProgressInterval{250};

  ProgressDisplay(Display& inner, std::string target, std::uint32_t total_frames, bool terminal,
                  Write write, Clock clock = std::chrono::steady_clock::now);
  void set_mode(const Palette& palette) override;
  void wait_vertical_retrace() override { inner_.wait_vertical_retrace(); }
  DisplayMemory& memory() override { return inner_.memory(); }
  void present() override;
  void restore_text_mode() override;

  // Erases the line and draws no more: before a failure is reported, and at the end.
  void stop();

 private:
  void draw();

  Display& inner_;
  std::string target_;
  std::uint32_t total_frames_;
  bool showing_;  // false off a terminal and once stopped
  Write write_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_drawn_{};
  std::uint32_t frames_ = 0;
  bool drawn_ = false;  // a line is on the terminal
};

}  // namespace kxl
