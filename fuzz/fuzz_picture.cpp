// Fuzz target: the picture tool on a byte string taken as the input file: decoded as a PNG or a
// JPEG, fitted to 256 x 256 and quantized as `picture to-scx` does; and the same bytes read as
// a .scx and written back as a PNG, as `picture to-png` does. A damaged file must end in a
// ToolError, never in a crash or a read outside its buffer.
#include <cstdint>
#include <span>

#include "tools/picture/image_codecs.h"
#include "tools/picture/quantize.h"
#include "tools/picture/resample.h"
#include "tools/picture/scx_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kxl;
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    const RgbImage image = decode_image(bytes);
    // Quantizing a whole photograph per input would leave little time for the decoders.
    if (image.width * image.height <= 512 * 512) {
      const RgbImage fitted = fit_to_screen(image);
      if (!map_exact_colours(fitted)) static_cast<void>(quantize_to_picture(fitted));
    }
  } catch (const ToolError&) {
  }
  try {
    static_cast<void>(encode_png(read_scx(bytes)));
  } catch (const ToolError&) {
  }
  return 0;
}
