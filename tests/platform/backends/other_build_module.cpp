// A module with the right entry but another build's header, which the loader must refuse.
#include "platform/modules/module_entry.h"

namespace {

constexpr kxl::ModuleHeader kHeader{kxl::kModuleInterface, "another build", "video"};

}  // namespace

extern "C" const kxl::ModuleHeader* kxl_module_entry() { return &kHeader; }
