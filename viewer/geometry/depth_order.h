// Back-face culling and depth ordering. The bucket lists are threaded through FaceRecord.next;
// DepthBuckets holds one head (a FaceRecord's linear address, 0 = empty) per depth mod 16384.
#pragma once

#include <cstdint>

#include "common/viewer_contract.h"
#include "viewer/viewer_state.h"

namespace kxl {

// Drops faces turned away from the eye and files the others into DepthBuckets, noting those in
// the walked buckets for the walk.
void cull_and_bucket_faces(ViewerState& state);
// Puts the corners of every face the last cull filed into a walked bucket into walk_order,
// farthest bucket first and each bucket in its list's order, and empties the walked buckets.
// walk_order[0..filed_count - 1] is then the frame's drawing order.
void walk_depth_buckets(ViewerState& state);
// The corners of the face whose FaceRecord is at linear address `face`, as the walk puts them
// into walk_order.
FaceCorners face_corners(const ViewerState& state, std::uint32_t face);

// Twice the signed screen area of A, B, C, wrapped to 16 bits: the face is kept when this is
// 0 or more. Only the low 16 bits of each product count, so large triangles follow the wrap.
std::int16_t facing(std::int16_t ax, std::int16_t ay, std::int16_t bx, std::int16_t by,
                    std::int16_t cx, std::int16_t cy);

}  // namespace kxl
