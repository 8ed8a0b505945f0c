// korvander-video.so: the video recorder reached through the module's one entry.
#include "platform/modules/module_entry.h"
#include "platform/recorders/video_recorder.h"

namespace {

// Exposes the video recorder as a module: kxl_module_entry gives the address of the header inside
// a constant VideoModule, which also holds the function that builds a recorder and passes its
// ownership to the caller.
std::unique_ptr<kxl::RecordingDisplay> open(kxl::Display& inner, const std::string& path,
                                            kxl::RecordingFormat format, std::uint32_t scale,
                                            kxl::RecordingFiles& files) {
  return std::make_unique<kxl::VideoRecorder>(inner, path, format, scale, files);
}

constexpr kxl::VideoModule kEntry{kxl::module_header("video"), &open};

}  // namespace

extern "C" const kxl::ModuleHeader* kxl_module_entry() { return &kEntry.header; }
