// The whole viewer in-process on a cube built here: the object shows where it stands and
// nowhere else, and the frames are the same on every run.
#include <gtest/gtest.h>

#include <cmath>

#include "common/object_image.h"
#include "common/picture_file.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/start/viewer_main.h"

namespace kxl {
namespace {

// Keeps a copy of every presented frame.
class CapturingDisplay final : public RecordingDisplay {
 public:
  using RecordingDisplay::RecordingDisplay;
  std::vector<DisplayMemory> frames;

 protected:
  void start(const Palette&) override {}
  void record(const DisplayMemory& memory) override { frames.push_back(memory); }
  void finish() override {}
};

constexpr std::uint32_t kFrames = 40;

std::vector<DisplayMemory> run_viewer() {
  test_support::FakePlatform fake;
  fake.files.files[kObjectImageFileName] =
      test_support::object_image_bytes(test_support::make_cube(400));
  fake.files.files[kPictureFileName] = test_support::picture_file();
  fake.keyboard.escape_from_poll = kFrames;
  CapturingDisplay display(fake.display);
  Platform platform = fake.view(display);
  EXPECT_EQ(viewer_main(platform), 0);
  return std::move(display.frames);
}

TEST(ViewerRun, CubeShowsInsideItsOutlineOnly) {
  const std::vector<DisplayMemory> frames = run_viewer();
  ASSERT_EQ(frames.size(), kFrames);
  // At depth 2000 the cube of half side 400 covers the disc of radius 52 pixels around the
  // centre whatever its turn (its inner sphere), and lies within 95 pixels (its outer sphere).
  for (std::size_t n = 0; n < frames.size(); ++n) {
    SCOPED_TRACE(n);
    int inside = 0, inside_changed = 0, outside_changed = 0;
    for (int y = 0; y < 255; ++y) {
      for (int x = 0; x < 256; ++x) {
        const double r = std::hypot(x - 128, y - 128);
        const auto p = static_cast<std::size_t>(y * 256 + x);
        const bool changed =
            frames[n][p] != test_support::texel_pattern(static_cast<std::uint32_t>(x),
                                                        static_cast<std::uint32_t>(y));
        if (r < 50) {
          ++inside;
          inside_changed += changed;
        } else if (r > 97) {
          outside_changed += changed;
        }
      }
    }
    EXPECT_EQ(outside_changed, 0);
    EXPECT_GT(inside_changed, inside * 9 / 10);
  }
  // The cube turns: consecutive frames differ.
  EXPECT_NE(frames[0], frames[1]);
}

TEST(ViewerRun, FramesAreTheSameOnEveryRun) {
  const std::vector<DisplayMemory> first = run_viewer();
  const std::vector<DisplayMemory> second = run_viewer();
  ASSERT_EQ(first.size(), kFrames);
  EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace kxl
