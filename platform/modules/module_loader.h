// Finds and loads the modules of ours (module_entry.h) for the host. A module is looked for in
// the folder the host names (VIEWER_MODULES, absolute), else beside the executable
// (/proc/self/exe's folder), then in ../lib/korvander-xl/ from there: the installed layout, which
// the build tree repeats.
#pragma once

#include <string>

#include "platform/modules/module_entry.h"

namespace kxl {

// What a module is called and which Debian packages its libraries come from, for messages.
struct ModuleName {
  const char* kind;      // "window"
  const char* file;      // "korvander-window.so"
  const char* packages;  // "libsdl2-2.0-0, libpng16-16, libx11-6"
};
extern const ModuleName kWindowModuleName;
extern const ModuleName kVideoModuleName;

// The module's entry, from `folder` alone when it is not empty, kept loaded for the life of the
// process (what it hands out may live until exit); null with `why` set when it cannot be loaded:
// "cannot load the window module korvander-window.so (Debian packages libsdl2-2.0-0,
// libpng16-16, libx11-6): REASON".
const WindowModule* load_window_module(const std::string& folder, std::string& why);
const VideoModule* load_video_module(const std::string& folder, std::string& why);

}  // namespace kxl
