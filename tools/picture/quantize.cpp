// Palette choice: a direct mapping for images the display can already show, libimagequant for
// everything else.
#include "tools/picture/quantize.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace kxl {
namespace {

// Turns a 256 x 256 RGB image into palette indices and a 6-bit palette. The lossless mapping is
// tried first and gives up by returning nothing; then libimagequant picks the colours from an RGBA
// copy and writes the indices straight into the picture. The deleters hand each library handle to
// its own destroy call, so a ToolError thrown midway still frees what was created.
struct AttrDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct ImageDeleter {
  void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct ResultDeleter {
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

}  // namespace

std::optional<ScxPicture> map_exact_colours(const RgbImage& image) {
  if (image.width != kPictureSide || image.height != kPictureSide) return std::nullopt;
  ScxPicture picture;
  std::unordered_map<std::uint32_t, std::uint8_t> index_of;
  for (std::size_t i = 0; i < kPicturePixelCount; ++i) {
    const std::uint8_t* rgb = image.rgb.data() + i * 3;
    if (!is_6bit_level(rgb[0]) || !is_6bit_level(rgb[1]) || !is_6bit_level(rgb[2]))
      return std::nullopt;
    // Packs the three bytes into one map key, so red 255, green 0, blue 0 becomes 0xFF0000 and
    // equal keys mean equal colours.
    const std::uint32_t key = std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
    auto found = index_of.find(key);
    if (found == index_of.end()) {
      // Reached only for a colour not seen before: the 256th gets index 255, the 257th ends the
      // attempt. Without this the index would wrap to 0 in its 8 bits.
      if (index_of.size() == 256) return std::nullopt;
      const auto index = static_cast<std::uint8_t>(index_of.size());
      for (std::size_t c = 0; c < 3; ++c) picture.palette[index * 3u + c] = to_6bit(rgb[c]);
      found = index_of.emplace(key, index).first;
    }
    picture.pixels[i] = found->second;
  }
  return picture;
}

ScxPicture quantize_to_picture(const RgbImage& image) {
  if (image.width != kPictureSide || image.height != kPictureSide)
    throw ToolError("internal: quantizing an image that is not 256 x 256");
  if (auto exact = map_exact_colours(image)) return *exact;

  // Alpha starts at 255 and the loop overwrites the first three bytes of each four, so the pixels
  // stay opaque. libimagequant keeps a pointer to this buffer, not a copy, so it must outlive
  // liq_picture.
  std::vector<std::uint8_t> rgba(kPicturePixelCount * 4, 255);
  for (std::size_t i = 0; i < kPicturePixelCount; ++i)
    std::copy_n(image.rgb.begin() + static_cast<std::ptrdiff_t>(i * 3), 3,
                rgba.begin() + static_cast<std::ptrdiff_t>(i * 4));

  std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
  if (!attr) throw ToolError("out of memory");
  liq_set_max_colors(attr.get(), 256);
  // Ignore the two low bits of each component while choosing colours: the palette only holds
  // 6 bits, and choosing among 8-bit colours would let two entries collapse into one.
  liq_set_min_posterization(attr.get(), 2);
  std::unique_ptr<liq_image, ImageDeleter> liq_picture(
      liq_image_create_rgba(attr.get(), rgba.data(), kPictureSide, kPictureSide, 0.0));
  if (!liq_picture) throw ToolError("out of memory");
  liq_result* raw_result = nullptr;
  if (liq_image_quantize(liq_picture.get(), attr.get(), &raw_result) != LIQ_OK)
    throw ToolError("colour quantization failed");
  std::unique_ptr<liq_result, ResultDeleter> result(raw_result);
  liq_set_dithering_level(result.get(), 1.0f);

  ScxPicture picture;
  if (liq_write_remapped_image(result.get(), liq_picture.get(), picture.pixels.data(),
                               picture.pixels.size()) != LIQ_OK)
    throw ToolError("colour remapping failed");
  // The palette is read after remapping, which may refine it.
  const liq_palette* palette = liq_get_palette(result.get());
  // Entries from count upward keep their zero initialisation; remapped pixels refer only to
  // indices below count.
  for (std::size_t i = 0; i < palette->count && i < 256; ++i) {
    picture.palette[i * 3 + 0] = to_6bit(palette->entries[i].r);
    picture.palette[i * 3 + 1] = to_6bit(palette->entries[i].g);
    picture.palette[i * 3 + 2] = to_6bit(palette->entries[i].b);
  }
  return picture;
}

}  // namespace kxl
