// A model's thumbnail: the viewer's own frame of it over the sample picture, at the angles of
// the run that show the most of it, as a PNG of a chosen size. The thumbnailer and the gallery
// both make theirs here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/turning.h"
#include "tools/mesh_import/mesh_import.h"

namespace kxl::collection {

// The frames looked at: every kFrameStride-th of the run's first kTurningPeriod, the frames
// after which the three angles (8, 4 and 2 steps of 1024 a frame) are all back where they began,
// so every attitude the run shows is among them within a few degrees.
inline constexpr std::uint32_t kTurningPeriod = 512;
inline constexpr std::uint32_t kFrameStride = 4;

// A file manager runs the thumbnailer on whatever a folder holds, one file after another: a
// third of the importer's time is far more than any model of Debian's assimp-testmodels and
// glmark2-data needs, and little for a hung file to hold the folder's other thumbnails up.
inline constexpr ChildLimits kThumbnailLimits{kImportLimits.memory_bytes, std::chrono::seconds(10)};
// The setting that replaces its time limit, as kImportTimeSetting does the importer's.
inline constexpr char kThumbnailTimeSetting[] = "KXL_THUMBNAIL_TIME_LIMIT";

// The largest side a thumbnail takes: sixteen pixels a frame pixel.
inline constexpr std::size_t kLargestSide = 4096;

struct ShownFrame {
  std::uint32_t number = 0;  // in the run, from 1
  Angles angles;
  std::uint32_t covered = 0;  // pixels of the frame that differ from the picture alone
  DisplayMemory pixels{};     // the frame as the display shows it: palette indexes, 256 x 256
  Palette palette{};          // the display's 6-bit values
};

// Of the frames looked at, the one whose object covers the most of the frame (the first of
// equals), drawn by the viewer on `object_image` ("test.kvx") over `picture` ("my1.scx"). Throws
// ToolError with the viewer's message when it refuses either at start-up.
ShownFrame best_frame(std::span<const std::uint8_t> object_image,
                      std::span<const std::uint8_t> picture);

// `frame` as a PNG of at most `side` x `side` (1 to kLargestSide) with square pixels: from 256
// up, each frame pixel as the largest whole number of pixels that fits, with the frame's own
// palette; below 256, the frame scaled down in linear light.
std::vector<std::uint8_t> thumbnail_png(const ShownFrame& frame, std::size_t side);

struct Thumbnail {
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> object_image;  // what the frame shows
  std::uint32_t frame = 0;                 // the run's frame the thumbnail is
  std::uint64_t faces = 0;                 // shown
  std::uint64_t model_faces = 0;           // as the model has them
  std::vector<std::string> files;          // the files it refers to, read beside it
};

// The thumbnail of the model at `path`, through the one preparation (its import under
// `import_limits`) and the chain. Throws ToolError in the user's words, without the path.
Thumbnail make_thumbnail(const std::string& path, std::size_t side,
                         const ChildLimits& import_limits);

// The same in a child process under `limits` as a whole, the import's own included, so that a
// model that keeps any step busy or eats memory ends only the child: each of those throws
// ToolError saying which it was.
Thumbnail make_thumbnail_in_child(const std::string& path, std::size_t side,
                                  const ChildLimits& limits);

// make_thumbnail_in_child's outcome as bytes, for a process of its own to hand to another
// (the gallery's, which runs many at once from threads, where a fork would copy locks that
// other threads hold), and back: the second throws ToolError for a refusal.
std::vector<std::uint8_t> thumbnail_answer(const std::string& path, std::size_t side,
                                           const ChildLimits& limits);
Thumbnail thumbnail_of_answer(std::span<const std::uint8_t> answer);

// The file an input names: a path as it is, or the path of a file:// URI (of no host or
// "localhost"), its %XX escapes decoded. Throws ToolError for another scheme or host, a bad
// escape or an escaped NUL.
std::string path_of_input(std::string_view input);

}  // namespace kxl::collection
