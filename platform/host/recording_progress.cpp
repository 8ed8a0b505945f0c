// The recording's progress line.
#include "platform/host/recording_progress.h"

#include <utility>

namespace kxl {

namespace {

// Back to the line's start, and the rest of the line erased.
constexpr std::string_view kReturn = "\r";
constexpr std::string_view kEraseToEnd = "\033[K";

}  // namespace

ProgressDisplay::ProgressDisplay(Display& inner, std::string target, std::uint32_t total_frames,
                                 bool terminal, Write write, Clock clock)
    : inner_(inner),
      target_(std::move(target)),
      total_frames_(total_frames),
      showing_(terminal),
      write_(std::move(write)),
      clock_(std::move(clock)) {}

void ProgressDisplay::set_mode(const Palette& palette) {
  inner_.set_mode(palette);
  // The first line comes an interval into the run: a short one shows none.
  if (showing_) last_drawn_ = clock_();
}

void ProgressDisplay::present() {
  inner_.present();
  ++frames_;
  if (!showing_) return;
  const auto now = clock_();
  if (now - last_drawn_ < kProgressInterval) return;
  last_drawn_ = now;
  draw();
}

void ProgressDisplay::restore_text_mode() {
  // The whole count while the encoder finishes what it holds.
  if (drawn_) draw();
  inner_.restore_text_mode();
  stop();
}

void ProgressDisplay::stop() {
  if (drawn_) write_(std::string(kReturn) + std::string(kEraseToEnd));
  drawn_ = false;
  showing_ = false;
}

void ProgressDisplay::draw() {
  const std::string of = total_frames_ == 0 ? "" : " of " + std::to_string(total_frames_);
  write_(std::string(kReturn) + "recording " + target_ + ": " + std::to_string(frames_) + of +
         " frames" + std::string(kEraseToEnd));
  drawn_ = true;
}

}  // namespace kxl
