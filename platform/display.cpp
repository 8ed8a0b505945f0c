// Headless display and the recording layer.
#include "platform/display.h"

namespace kxl {

void HeadlessDisplay::set_mode(const Palette& new_palette) {
  palette = new_palette;
  memory_.fill(0);
  mode_set = true;
}

void RecordingDisplay::set_mode(const Palette& palette) {
  inner_.set_mode(palette);
  start(palette);
}

void RecordingDisplay::present() {
  ++frames_;
  record(inner_.memory());
  inner_.present();
}

void RecordingDisplay::restore_text_mode() {
  finish();
  inner_.restore_text_mode();
}

void RecordingDisplay::fail(std::string reason) {
  if (failed_) return;
  failed_ = true;
  reason_ = std::move(reason);
  // A failure while the file's header is written, before any frame, has no frame to name.
  const std::string when =
      frames_ == 0 ? "before the first frame" : "at frame " + std::to_string(frames_);
  failure_ = "recording to " + target_ + " failed " + when + ": " + reason_;
  if (report_) report_(failure_);
}

}  // namespace kxl
