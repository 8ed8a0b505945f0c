// PNG through libpng's simplified API (it handles every bit depth, palette, grey and gamma
// chunk for us); JPEG through libjpeg.
#include "tools/picture/image_codecs.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <csetjmp>
#include <cstring>
#include <string>

#include "common/shown_text.h"
#include "tools/picture/linear_light.h"

namespace kxl {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegSignature{0xFF, 0xD8, 0xFF};

bool starts_with(std::span<const std::uint8_t> file, std::span<const std::uint8_t> signature) {
  return file.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), file.begin());
}

// Why an image of these dimensions, from its header, is not decoded; empty when it may be.
std::string size_refusal(std::size_t width, std::size_t height) {
  if (width == 0 || height == 0) return "image has no pixels";
  if (width > kMaxDecodedPixels / height) {
    return "image is too large: " + grouped(width) + " x " + grouped(height) +
           " pixels, more than the " + grouped(kMaxDecodedPixels) + " a picture may have";
  }
  return {};
}

void check_size(std::size_t width, std::size_t height) {
  if (const std::string refusal = size_refusal(width, height); !refusal.empty()) {
    throw ToolError(refusal);
  }
}

// Over black, in linear light: a transparent pixel's colour channels carry no colour we could
// honour, and black is where the palette and the viewer's memory start. Opaque pixels are copied
// unchanged, so an exact image stays exact.
std::uint8_t composite_over_black(std::uint8_t value, std::uint8_t alpha) {
  if (alpha == 255) return value;
  return linear_to_srgb8(srgb8_to_linear(value) * static_cast<float>(alpha) / 255.0f);
}

RgbImage decode_png(std::span<const std::uint8_t> file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0)
    throw ToolError("damaged PNG: " + printable(image.message));
  image.format = PNG_FORMAT_RGBA;
  try {
    check_size(image.width, image.height);
  } catch (...) {
    png_image_free(&image);
    throw;
  }
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw ToolError("damaged PNG: " + printable(message));
  }
  RgbImage result{image.width, image.height, {}};
  result.rgb.resize(result.width * result.height * 3);
  for (std::size_t i = 0; i < result.width * result.height; ++i) {
    const std::uint8_t alpha = rgba[i * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c)
      result.rgb[i * 3 + c] = composite_over_black(rgba[i * 4 + c], alpha);
  }
  return result;
}

// libjpeg reports errors through a callback that must not return; it jumps back into
// decode_jpeg_into. Everything that lives across the jump is in this record, owned by the
// caller, so no local of the jumping function changes between setjmp and longjmp.
struct JpegDecoder {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX]{};
  std::string size_refusal;  // the header's dimensions refused, as for a PNG
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* decoder = static_cast<JpegDecoder*>(info->client_data);
  info->err->format_message(info, decoder->message);
  std::longjmp(decoder->jump, 1);
}

// Warnings (level -1) mean corrupt data, a truncated file among them; libjpeg would fill the
// missing rows with grey and carry on. We stop instead.
void jpeg_warn_is_fatal(j_common_ptr info, int level) {
  if (level < 0) jpeg_fail(info);
}

// Returns false with decoder.message set on failure.
bool decode_jpeg_into(std::span<const std::uint8_t> file, JpegDecoder& decoder, RgbImage& image) {
  jpeg_decompress_struct& info = decoder.info;
  info.err = jpeg_std_error(&decoder.errors);
  info.client_data = &decoder;
  decoder.errors.error_exit = jpeg_fail;
  decoder.errors.emit_message = jpeg_warn_is_fatal;
  if (setjmp(decoder.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  // The dimensions before anything is allocated for them.
  decoder.size_refusal = size_refusal(info.image_width, info.image_height);
  if (!decoder.size_refusal.empty()) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Grey and YCbCr come out as RGB; libjpeg converts CMYK and YCCK only as far as CMYK, and
  // the rows below finish the conversion.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  const int components = cmyk ? 4 : 3;
  if (info.output_components != components || info.output_width == 0 || info.output_height == 0 ||
      info.output_width > kMaxDecodedPixels / info.output_height) {
    std::strcpy(decoder.message, "unsupported JPEG layout or size");
    jpeg_destroy_decompress(&info);
    return false;
  }
  image.width = info.output_width;
  image.height = info.output_height;
  image.rgb.resize(image.width * image.height * 3);
  std::vector<std::uint8_t> cmyk_row(cmyk ? std::size_t{image.width} * 4 : 0);
  while (info.output_scanline < info.output_height) {
    std::uint8_t* rgb = image.rgb.data() + std::size_t{info.output_scanline} * image.width * 3;
    JSAMPROW row = cmyk ? cmyk_row.data() : rgb;
    jpeg_read_scanlines(&info, &row, 1);
    if (!cmyk) continue;
    // Adobe's CMYK JPEGs (the ones with its marker, nearly all) store each ink inverted:
    // 255 is no ink. Without a colour profile each channel is (1 - ink) x (1 - black).
    for (std::size_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = cmyk_row.data() + 4 * x;
      const auto paper = [&](int i) { return info.saw_Adobe_marker ? p[i] : 255 - p[i]; };
      for (int c = 0; c < 3; ++c) {
        rgb[3 * x + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((paper(c) * paper(3) + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

RgbImage decode_jpeg(std::span<const std::uint8_t> file) {
  JpegDecoder decoder;
  RgbImage image;
  if (!decode_jpeg_into(file, decoder, image)) {
    throw ToolError(!decoder.size_refusal.empty() ? decoder.size_refusal
                                                  : "damaged JPEG: " + printable(decoder.message));
  }
  return image;
}

}  // namespace

void check_image_file(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (size == 0) throw ToolError("empty file");
  if (!starts_with(head, kPngSignature) && !starts_with(head, kJpegSignature)) {
    throw ToolError("not a PNG or JPEG file");
  }
  if (size > kLargestImageFileBytes) {
    throw ToolError("image file is too large: " + grouped(size) + " bytes, more than the " +
                    grouped(kLargestImageFileBytes) + " an image file may have");
  }
}

RgbImage decode_image(std::span<const std::uint8_t> file) {
  if (file.empty()) throw ToolError("empty file");
  if (starts_with(file, kPngSignature)) return decode_png(file);
  if (starts_with(file, kJpegSignature)) return decode_jpeg(file);
  throw ToolError("not a PNG or JPEG file");
}

std::vector<std::uint8_t> encode_indexed_png(std::size_t width, std::size_t height,
                                             std::span<const std::uint8_t> colormap,
                                             std::span<const std::uint8_t> pixels) {
  assert(colormap.size() % 3 == 0 && colormap.size() <= kPaletteSize);
  assert(pixels.size() == width * height);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
  png_alloc_size_t size = 0;
  if (png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, colormap.data()) == 0)
    throw ToolError(std::string("cannot encode PNG: ") + image.message);
  std::vector<std::uint8_t> bytes(size);
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0,
                                colormap.data()) == 0)
    throw ToolError(std::string("cannot encode PNG: ") + image.message);
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> encode_rgb_png(const RgbImage& rgb) {
  assert(rgb.rgb.size() == rgb.width * rgb.height * 3);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(rgb.width);
  image.height = static_cast<png_uint_32>(rgb.height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (png_image_write_get_memory_size(image, size, 0, rgb.rgb.data(), 0, nullptr) == 0)
    throw ToolError(std::string("cannot encode PNG: ") + image.message);
  std::vector<std::uint8_t> bytes(size);
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.rgb.data(), 0, nullptr) == 0)
    throw ToolError(std::string("cannot encode PNG: ") + image.message);
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> encode_png(const ScxPicture& picture) {
  std::array<std::uint8_t, kPaletteSize> colormap{};
  std::transform(picture.palette.begin(), picture.palette.end(), colormap.begin(), expand_6bit);
  return encode_indexed_png(kPictureSide, kPictureSide, colormap, picture.pixels);
}

}  // namespace kxl
