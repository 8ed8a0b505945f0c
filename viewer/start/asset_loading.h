// Asset loading: the object image into FlatMemory, the picture into PictureHeader and Picture,
// the background into BackBuffer, empty DepthBuckets, and the faces' vertex indices turned into
// linear addresses.
//
// The object image is checked once, here, so the frame code can trust it: its counts must fit
// in the bytes loaded and every vertex index must be below vertex_count. A file that fails the
// checks, cannot be reopened or read, stops the viewer with message 02 after the block is freed.
#pragma once

#include "platform/platform.h"
#include "viewer/start/flat_memory.h"

namespace kxl {

inline constexpr std::size_t kObjectReadPiece = 65000;
inline constexpr std::size_t kBackgroundBytes = 255 * 256;

// Copies the whole of "test.kvx" to object_base, 65,000 bytes per read through BackBuffer.
Stop load_object_image(ViewerState& state, Platform& platform);
// Reads the preamble and palette into PictureHeader and 65,535 pixels into Picture, then fills
// BackBuffer rows 0 to 254 from Picture.
Stop load_picture(ViewerState& state, Platform& platform);
void clear_depth_buckets(ViewerState& state);
// Takes face_count and vertex_count from the image and replaces every a, b, c by
// vertex_start + index * 24.
Stop relocate_faces(ViewerState& state);

}  // namespace kxl
