// The page's GIF module, run in the page's worker: a run's kept frames, as the page's module
// exports them (KeptRecording::export_frames), encoded by the native GIF recorder at a scale, so
// the file is VIEWER_RECORD's byte for byte and the page's main thread stays free while it is
// made. The worker calls kxl_gif_input(size), copies the frames there, then
// kxl_gif_encode(scale): the GIF's size with the file at kxl_gif_output, or 0 with the reason in
// kxl_gif_message.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/web/kept_recording.h"

namespace {

struct GifModule {
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
  std::string message;
};

GifModule& module() {
  static GifModule the_module;
  return the_module;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* kxl_gif_input(int size) {
  module().input.assign(static_cast<std::size_t>(size), 0);
  return module().input.data();
}

EMSCRIPTEN_KEEPALIVE int kxl_gif_encode(int scale) {
  GifModule& m = module();
  m.output.clear();
  m.message.clear();
  if (scale < 1 || scale > 8) {
    m.message = "a recording's scale is a whole number from 1 to 8, not " + std::to_string(scale);
    return 0;
  }
  try {
    kxl::HeadlessDisplay screen;
    kxl::KeptRecording kept(screen);
    if (!kept.import_frames(m.input) || !kept.complete()) {
      m.message = "the frames handed over are not a recorded run";
      return 0;
    }
    std::vector<std::uint8_t>().swap(m.input);  // the kept copy is enough
    if (std::string failure = kept.encode_gif(m.output, static_cast<std::uint32_t>(scale));
        !failure.empty()) {
      m.output.clear();
      m.message = failure;
      return 0;
    }
  } catch (const std::bad_alloc&) {
    m.output.clear();
    m.message = "out of memory";
    return 0;
  }
  return static_cast<int>(m.output.size());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kxl_gif_output() { return module().output.data(); }

EMSCRIPTEN_KEEPALIVE const char* kxl_gif_message() { return module().message.c_str(); }

}  // extern "C"
