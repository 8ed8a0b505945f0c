// The import's own reader of the plainest OBJ files, those of positions and triangles alone,
// which is how a big model is most often written: assimp's reader takes a second over a file of
// 2,000,000 faces, most of the import's time. It reads only what it gives exactly as assimp's
// would, and leaves every other file to it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kxl {

// An OBJ file's positions ("v x y z") and triangles ("f a b c", counted from 0 here), in the
// file's order.
struct PlainObj {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// The file `text` read as assimp's reader reads it, when every line is one of: empty, a comment
// ("#..."), "v" and three numbers, "f" and three positive indices of positions the file has,
// each word after one space, the lines ended by "\n" alone; with at least one triangle and every
// number finite. Nothing otherwise: anything else (groups, materials, normals, polygons,
// relative indices, other spacing) is assimp's to read, as it always was.
std::optional<PlainObj> read_plain_obj(std::string_view text);

}  // namespace kxl
