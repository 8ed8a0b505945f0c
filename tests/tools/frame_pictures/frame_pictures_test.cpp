// The pictures of a frame's stages against the viewer's own run of the sample: the finished
// frame, through the PNG the program writes, is the frame the run presents, and the faces the
// cull kept cover every pixel the object changed.
#include "tools/frame_pictures/frame_pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display.h"
#include "support/loaded_renderer.h"
#include "support/tool_chain.h"
#include "tools/picture/image_codecs.h"
#include "tools/sample_assets/sample_assets.h"
#include "viewer/start/viewer_main.h"

namespace kxl::frame_pictures {
namespace {

const std::vector<std::uint8_t>& sample_image() {
  static const std::vector<std::uint8_t> image = test_support::sample_object_image();
  return image;
}

// The sample's frame `frame` as the viewer's run presents it.
DisplayMemory presented_frame(std::uint32_t frame) {
  test_support::LoadedRenderer viewer(sample_image(), sample_assets::make_picture_file());
  Platform platform = viewer.platform().view();
  for (std::uint32_t n = 0; n < frame; ++n)
    static_cast<void>(viewer_frame_step(viewer.state(), platform));
  return viewer.platform().display.memory();
}

// The picture as its PNG decodes, each pixel's colour at y * width + x.
std::vector<std::array<std::uint8_t, 3>> decoded(const IndexedPicture& picture) {
  const RgbImage image = decode_image(
      encode_indexed_png(picture.width, picture.height, picture.colormap, picture.pixels));
  EXPECT_EQ(image.width, picture.width);
  EXPECT_EQ(image.height, picture.height);
  std::vector<std::array<std::uint8_t, 3>> colours(image.width * image.height);
  for (std::size_t p = 0; p < colours.size(); ++p) {
    colours[p] = {image.rgb[3 * p], image.rgb[3 * p + 1], image.rgb[3 * p + 2]};
  }
  return colours;
}

const IndexedPicture& named(const FramePictures& pictures, const std::string& name) {
  for (const StagePicture& stage : pictures.pictures) {
    if (stage.name == name) return stage.picture;
  }
  throw std::runtime_error("no picture " + name);
}

class SampleFrame : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  SampleFrame() : tool_(sample_image(), sample_assets::make_picture_file()) {
    Platform platform = tool_.platform().view();
    pictures_ = draw_frame_pictures(tool_.state(), platform, GetParam());
  }
  std::array<std::uint8_t, 3> shown_colour(std::uint8_t index) {
    const Palette& palette = tool_.platform().display.palette;
    const std::size_t at = 3u * index;
    return {expand_6bit(palette[at]), expand_6bit(palette[at + 1]), expand_6bit(palette[at + 2])};
  }

  test_support::LoadedRenderer tool_;
  FramePictures pictures_;
};

TEST_P(SampleFrame, TheFinishedFrameIsTheFrameTheRunPresents) {
  const DisplayMemory run = presented_frame(GetParam());
  const IndexedPicture& frame = named(pictures_, "frame");
  ASSERT_EQ(frame.width, kScreenSide * kPixelScale);
  ASSERT_EQ(frame.height, kScreenSide * kPixelScale);
  const std::vector<std::array<std::uint8_t, 3>> colours = decoded(frame);
  std::size_t differing = 0;
  for (std::size_t y = 0; y < frame.height; ++y) {
    for (std::size_t x = 0; x < frame.width; ++x) {
      const std::uint8_t index = run[y / kPixelScale * kScreenSide + x / kPixelScale];
      differing += colours[y * frame.width + x] != shown_colour(index) ? 1u : 0u;
    }
  }
  EXPECT_EQ(differing, 0u);
  // The tool's display holds the frame as the run's does.
  EXPECT_EQ(tool_.platform().display.memory(), run);
}

// The faces picture's first panel paints the kept faces over the picture in greys; the object
// changed a pixel of the frame only where one of them lies.
TEST_P(SampleFrame, TheKeptFacesCoverEveryPixelTheObjectChanged) {
  const DisplayMemory& frame = tool_.platform().display.memory();
  const IndexedPicture& faces = named(pictures_, "faces");
  const std::vector<std::array<std::uint8_t, 3>> colours = decoded(faces);
  std::size_t changed = 0, uncovered = 0;
  for (std::size_t y = 0; y < kPresentedBytes / kScreenSide; ++y) {
    for (std::size_t x = 0; x < kScreenSide; ++x) {
      if (frame[y * kScreenSide + x] == tool_.state().picture[y * kScreenSide + x]) continue;
      ++changed;
      const std::array<std::uint8_t, 3> c =
          colours[y * kPixelScale * faces.width + x * kPixelScale];
      uncovered += c[0] == c[1] && c[1] == c[2] ? 1u : 0u;  // a grey of the backdrop
    }
  }
  EXPECT_GT(changed, 5000u);
  EXPECT_EQ(uncovered, 0u);
  // Every face of the sample that faces the eye lies in the drawn depths (sample_assets.h).
  EXPECT_EQ(pictures_.account.kept, pictures_.account.drawn);
}

INSTANTIATE_TEST_SUITE_P(FramesOfTheRun, SampleFrame, ::testing::Values(1u, 60u));

}  // namespace
}  // namespace kxl::frame_pictures
