// The page's picture module: `picture to-scx` on a PNG or JPEG the page is given, in memory.
// It is a module of its own because it links libimagequant (GPL-3.0), and the page loads it
// only when such a picture is dropped. The page calls kxl_picture_input(size), copies the file
// there, then kxl_picture_to_scx(name): 0 with the .scx in kxl_picture_output, or 1 with the
// picture tool's message in kxl_picture_message.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "tools/picture/picture_tool.h"

namespace {

struct PictureModule {
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
  std::string message;
};

PictureModule& module() {
  static PictureModule the_module;
  return the_module;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* kxl_picture_input(int size) {
  module().input.assign(static_cast<std::size_t>(size), 0);
  return module().input.data();
}

EMSCRIPTEN_KEEPALIVE int kxl_picture_to_scx(const char* name) {
  PictureModule& m = module();
  m.output.clear();
  m.message.clear();
  try {
    m.output = kxl::scx_from_image(m.input);
  } catch (const kxl::ToolError& error) {
    m.message = "picture: " + std::string(name) + ": " + error.what();
    return 1;
  } catch (const std::bad_alloc&) {
    m.message = "picture: " + std::string(name) + ": out of memory";
    return 1;
  }
  return 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kxl_picture_output() { return module().output.data(); }

EMSCRIPTEN_KEEPALIVE int kxl_picture_output_size() {
  return static_cast<int>(module().output.size());
}

EMSCRIPTEN_KEEPALIVE const char* kxl_picture_message() { return module().message.c_str(); }

}  // extern "C"
