// One frame of the viewer drawn a stage at a time, as draw_frame draws it, with a picture of what
// each stage made: the pictures of the frame in docs/viewer.md. The stages are the viewer's own
// functions on the viewer's own state; the pictures only read what the stages wrote, and any
// face a picture paints flat is painted by draw_faces itself, over a picture of one colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "viewer/viewer_state.h"

namespace kxl::frame_pictures {

// Each frame pixel is drawn as a square of this side, so that the pictures read on a page.
inline constexpr std::size_t kPixelScale = 2;

// A picture of at most 256 colours: palette indexes row after row, and red, green and blue
// (8 bits each) for each colour in turn.
struct IndexedPicture {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> colormap;
};

struct StagePicture {
  std::string name;  // the file's name, without ".png"
  IndexedPicture picture;
};

// What the stages of the frame did, as the pictures show it.
struct FrameAccount {
  std::uint32_t frame = 0;
  std::uint32_t vertices = 0;
  std::uint32_t faces = 0;
  std::uint32_t kept = 0;     // facing the eye
  std::uint32_t drawn = 0;    // of those, the faces in the drawn depths
  std::uint32_t buckets = 0;  // the depth buckets holding drawn faces
  std::uint32_t nearest_bucket = 0;
  std::uint32_t farthest_bucket = 0;
  // The drawn face whose spans are shown: the largest on the screen.
  std::uint32_t span_position = 0;  // its place in the drawing order, from 0
  std::uint32_t span_lines = 0;
  std::uint32_t span_pixels = 0;
};

struct FramePictures {
  FrameAccount account;
  std::vector<StagePicture> pictures;  // points, faces, buckets, spans, frame
};

// `state` as the viewer's start step leaves it on `platform`. Runs frames 1 to frame - 1 as
// the viewer's frame step does, then frame `frame` (1 to kFrameLimit) one stage at a time, and
// presents it on platform.display, whose memory then holds the frame as the run shows it.
// Throws ToolError when a frame step stops the run before then.
FramePictures draw_frame_pictures(ViewerState& state, Platform& platform, std::uint32_t frame);

// Lines saying what the pictures show, for the program to print.
std::string describe(const FrameAccount& account);

}  // namespace kxl::frame_pictures
