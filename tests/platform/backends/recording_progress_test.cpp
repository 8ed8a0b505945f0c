// The recording's progress line, driven by a clock and a terminal flag of the test's own.
#include "platform/host/recording_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kxl {
namespace {

using std::chrono::milliseconds;
using Time = std::chrono::steady_clock::time_point;

// A display that notes its calls in the same text as the progress line, so their order shows.
class SpyDisplay final : public Display {
 public:
  explicit SpyDisplay(std::string& log) : log_(log) {}
  void set_mode(const Palette&) override { log_ += "<mode>"; }
  void wait_vertical_retrace() override {}
  DisplayMemory& memory() override { return memory_; }
  void present() override { ++presents; }
  void restore_text_mode() override { log_ += "<text>"; }
  int presents = 0;

 private:
  std::string& log_;
  DisplayMemory memory_{};
};

struct ProgressRun {
  explicit ProgressRun(bool terminal)
      : inner(log),
        progress(
            inner, "out.webm", 1000, terminal, [this](std::string_view text) { log += text; },
            [this] { return now; }) {}
  // Presents `frames` frames, `step` apart.
  void present(int frames, milliseconds step) {
    for (int i = 0; i < frames; ++i) {
      now += step;
      progress.present();
    }
  }
  std::string log;
  Time now{};
  SpyDisplay inner;
  ProgressDisplay progress;
};

std::string line(int frames) {
  return "\rrecording out.webm: " + std::to_string(frames) + " of 1000 frames\033[K";
}
const std::string kErase = "\r\033[K";

TEST(RecordingProgress, TerminalSeesTheCountAtMostEveryIntervalAndTheLineErasedAfterTheRecording) {
  ProgressRun run(true);
  run.progress.set_mode(Palette{});
  run.present(10, milliseconds(100));
  // 250 ms from the mode switch at frame 3, then at frames 6 and 9.
  EXPECT_EQ(run.log, "<mode>" + line(3) + line(6) + line(9));
  run.present(1, milliseconds(100));
  run.progress.restore_text_mode();
  // The whole count while the recording below finishes, then nothing left on the line.
  EXPECT_EQ(run.log, "<mode>" + line(3) + line(6) + line(9) + line(11) + "<text>" + kErase);
  EXPECT_EQ(run.inner.presents, 11);
}

TEST(RecordingProgress, NothingIsWrittenOffATerminal) {
  ProgressRun run(false);
  run.progress.set_mode(Palette{});
  run.present(100, milliseconds(100));
  run.progress.restore_text_mode();
  EXPECT_EQ(run.log, "<mode><text>");
  EXPECT_EQ(run.inner.presents, 100);
}

TEST(RecordingProgress, RunShorterThanAnIntervalShowsNoLine) {
  ProgressRun run(true);
  run.progress.set_mode(Palette{});
  run.present(200, milliseconds(1));
  run.progress.restore_text_mode();
  EXPECT_EQ(run.log, "<mode><text>");
}

TEST(RecordingProgress, StopErasesTheLineAndNoneFollows) {
  ProgressRun run(true);
  run.progress.set_mode(Palette{});
  run.present(3, milliseconds(100));
  run.progress.stop();
  const std::string stopped = "<mode>" + line(3) + kErase;
  EXPECT_EQ(run.log, stopped);
  run.present(10, milliseconds(100));
  run.progress.restore_text_mode();
  EXPECT_EQ(run.log, stopped + "<text>");
}

}  // namespace
}  // namespace kxl
