// The kept recording's replay through the native GIF recorder.
#include "platform/web/kept_recording.h"

#include <cstdio>

#include "platform/recorders/recorders.h"

namespace kxl {

namespace {

// Where the replay's GIF is written, in the module's in-memory file system.
constexpr char kGifPath[] = "/kept_recording.gif";

}  // namespace

void KeptRecording::start(const Palette& palette) {
  palettes_.emplace_back(frames_.size(), palette);
}

std::string KeptRecording::encode_gif(std::vector<std::uint8_t>& gif) const {
  gif.clear();
  std::remove(kGifPath);
  std::string failure;
  {
    HeadlessDisplay screen;
    GifRecorder recorder(screen, kGifPath);
    recorder.on_failure([&failure](const std::string& text) { failure = text; });
    auto palette = palettes_.begin();
    for (std::size_t frame = 0; frame <= frames_.size(); ++frame) {
      for (; palette != palettes_.end() && palette->first == frame; ++palette) {
        recorder.set_mode(palette->second);
      }
      if (frame == frames_.size()) break;
      recorder.memory() = frames_[frame];
      recorder.present();
    }
    recorder.restore_text_mode();
  }
  if (!failure.empty()) return failure;
  std::FILE* file = std::fopen(kGifPath, "rb");
  if (file == nullptr) return "the GIF recorder wrote no file";
  std::uint8_t buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    gif.insert(gif.end(), buffer, buffer + got);
  }
  std::fclose(file);
  std::remove(kGifPath);
  return {};
}

}  // namespace kxl
