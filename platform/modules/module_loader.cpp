// Loading the modules: a module once loaded is never closed (loading it again only counts up
// its references).
#include "platform/modules/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace kxl {

const ModuleName kWindowModuleName{"window", "korvander-window.so", KXL_WINDOW_PACKAGES};
const ModuleName kVideoModuleName{"video", "korvander-video.so", KXL_VIDEO_PACKAGES};

namespace {

// The folders a module is looked for in, in order.
std::vector<std::string> module_folders(const std::string& named) {
  if (!named.empty()) return {named};
  std::string exe(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= exe.size()) return {};
  exe.resize(static_cast<std::size_t>(length));
  const std::string folder = exe.substr(0, exe.rfind('/'));
  return {folder, folder + "/../lib/korvander-xl"};
}

const ModuleHeader* load(const ModuleName& name, const std::string& folder, std::string& why) {
  const std::string prefix = std::string("cannot load the ") + name.kind + " module " + name.file +
                             " (Debian packages " + name.packages + "): ";
  const std::vector<std::string> folders = module_folders(folder);
  std::string path;
  for (const std::string& place : folders) {
    const std::string candidate = place + "/" + name.file;
    if (::access(candidate.c_str(), F_OK) == 0) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    std::string where;
    for (const std::string& place : folders) where += (where.empty() ? "" : " or ") + place;
    why = prefix + "it is not in " + (where.empty() ? "the program's folder" : where);
    return nullptr;
  }
  // RTLD_LOCAL: the module's own copies of our code stay its own.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    why = prefix + (error != nullptr ? error : path);
    return nullptr;
  }
  using Entry = const ModuleHeader* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, KXL_MODULE_ENTRY_NAME));
  const ModuleHeader* header = entry == nullptr ? nullptr : entry();
  if (header == nullptr) {
    why = prefix + path + " has no " KXL_MODULE_ENTRY_NAME;
  } else if (header->interface != kModuleInterface || header->build == nullptr ||
             std::strcmp(header->build, KXL_MODULE_BUILD) != 0 || header->kind == nullptr ||
             std::strcmp(header->kind, name.kind) != 0) {
    why =
        prefix + path + " is of another build (" +
        (header->interface == kModuleInterface && header->build != nullptr ? header->build
                                                                           : "another interface") +
        "), not this program's (" KXL_MODULE_BUILD ")";
  } else {
    return header;  // kept loaded: what it hands out may live until exit
  }
  ::dlclose(handle);
  return nullptr;
}

}  // namespace

// An entry starts with its header, so the header's address is the entry's.
const WindowModule* load_window_module(const std::string& folder, std::string& why) {
  return reinterpret_cast<const WindowModule*>(load(kWindowModuleName, folder, why));
}

const VideoModule* load_video_module(const std::string& folder, std::string& why) {
  return reinterpret_cast<const VideoModule*>(load(kVideoModuleName, folder, why));
}

}  // namespace kxl
