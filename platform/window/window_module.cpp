// korvander-window.so: the window reached through the module's one entry.
#include "platform/modules/module_entry.h"
#include "platform/program_name.h"
#include "platform/window/window_display.h"

namespace {

void open(const std::string& program, const std::string& title, const std::string& screenshots,
          kxl::RecordingFiles& files, std::unique_ptr<kxl::Display>& display,
          std::unique_ptr<kxl::Keyboard>& keyboard, std::unique_ptr<kxl::TurnSource>& turns,
          std::string& why) {
  // The module keeps a program name of its own, unset until the program hands over its own.
  kxl::set_program_name(program.c_str());
  kxl::WindowBackend backend = kxl::open_window_backend(title, why, files, screenshots);
  display = std::move(backend.display);
  keyboard = std::move(backend.keyboard);
  turns = std::move(backend.turns);
}

constexpr kxl::WindowModule kEntry{kxl::module_header("window"), &open};

}  // namespace

extern "C" const kxl::ModuleHeader* kxl_module_entry() { return &kEntry.header; }
