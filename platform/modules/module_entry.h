// The one symbol a module of ours exports, and what it gives. The window (SDL2) and the video
// recorder (FFmpeg) are modules loaded with dlopen only when a run needs them, so a headless run
// maps neither library. The entry is C-style and starts with a fixed header, so a module of
// another build (another interface, compiler or build type) is refused by reading that header
// alone, before anything of C++ crosses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/recording_formats.h"
#include "platform/recording_output.h"
#include "platform/turning.h"

namespace kxl {

// Bumped whenever a module's open function or what it hands back changes.
inline constexpr std::uint32_t kModuleInterface = 3;

// The first member of every entry; its layout never changes.
struct ModuleHeader {
  std::uint32_t interface;  // kModuleInterface of the module's build
  const char* build;        // KXL_MODULE_BUILD of the module's build
  const char* kind;         // "window" or "video"
};

// What korvander-window.so gives: a window display, its keyboard and the hands that turn the
// model in explore mode; all null, with `why` set, when no video display can be opened.
// Screenshots are written through `files` into the folder `screenshots` (empty: the working
// directory); the window's messages name the program as `program`, the name it runs as.
struct WindowModule {
  ModuleHeader header;
  void (*open)(const std::string& program, const std::string& title, const std::string& screenshots,
               RecordingFiles& files, std::unique_ptr<Display>& display,
               std::unique_ptr<Keyboard>& keyboard, std::unique_ptr<TurnSource>& turns,
               std::string& why);
};

// What korvander-video.so gives: a video recorder on top of `inner` (see VideoRecorder).
struct VideoModule {
  ModuleHeader header;
  std::unique_ptr<RecordingDisplay> (*open)(Display& inner, const std::string& path,
                                            RecordingFormat format, std::uint32_t scale,
                                            RecordingFiles& files);
};

// The header every module of this build carries.
inline constexpr ModuleHeader module_header(const char* kind) {
  return {kModuleInterface, KXL_MODULE_BUILD, kind};
}

}  // namespace kxl

// The entry each module defines: a pointer to its WindowModule or VideoModule, which starts with
// its ModuleHeader.
#define KXL_MODULE_ENTRY_NAME "kxl_module_entry"
extern "C" __attribute__((visibility("default"))) const kxl::ModuleHeader* kxl_module_entry();
