// The page's model module: `mesh_to_3ds` on a model the page is given (.3ds, OBJ, PLY, STL,
// glTF, OFF), in memory, through the same preparation (assimp's import, merging, meshoptimizer's
// simplifier, open meshes doubled) as the native tool. A module of its own because assimp is
// large: the page loads it only when a model is dropped. The page calls kxl_model_input(size),
// copies the file there, then kxl_model_to_3ds(name): 0 with the .3ds in kxl_model_output and
// what was done in kxl_model_message (one line each, possibly none), or 1 with the reason there.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "tools/preparation/preparation.h"

namespace {

struct ModelModule {
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
  std::string message;
};

ModelModule& module() {
  static ModelModule the_module;
  return the_module;
}

// The name the model is read under in the module's in-memory files: the page's own name, whose
// extension chooses the importer's reader and whose stem names the object, as natively.
std::string memory_path(const std::string& name) {
  std::string base = name.substr(name.find_last_of('/') + 1);
  if (base.empty() || base == "." || base == "..") base = "model";
  // A folder of its own, so no name meets the runtime's /dev or /tmp.
  ::mkdir("/models", 0700);
  return "/models/" + base;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* kxl_model_input(int size) {
  module().input.assign(static_cast<std::size_t>(size), 0);
  return module().input.data();
}

EMSCRIPTEN_KEEPALIVE int kxl_model_to_3ds(const char* name) {
  ModelModule& m = module();
  m.output.clear();
  m.message.clear();
  const std::string path = memory_path(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    m.message = std::string(name) + ": cannot be handed to the importer";
    return 1;
  }
  const bool written = std::fwrite(m.input.data(), 1, m.input.size(), file) == m.input.size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(path.c_str());
    m.message = std::string(name) + ": cannot be handed to the importer";
    return 1;
  }
  try {
    kxl::preparation::Preparation prepared = kxl::preparation::prepare(path, {});
    for (const std::string& note : prepared.notes)
      m.message += std::string(name) + ": " + note + "\n";
    m.output = std::move(prepared.three_ds);
  } catch (const kxl::ToolError& error) {
    // The reason names the file as the module stored it; the user knows it by its own name.
    std::string why = error.what();
    for (std::size_t at = why.find(path); at != std::string::npos; at = why.find(path, at)) {
      why.replace(at, path.size(), name);
      at += std::strlen(name);
    }
    m.message = std::string(name) + ": " + why;
  } catch (const std::bad_alloc&) {
    m.message = std::string(name) + ": out of memory";
  }
  std::remove(path.c_str());
  return m.output.empty() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kxl_model_output() { return module().output.data(); }

EMSCRIPTEN_KEEPALIVE int kxl_model_output_size() {
  return static_cast<int>(module().output.size());
}

EMSCRIPTEN_KEEPALIVE const char* kxl_model_message() { return module().message.c_str(); }

}  // extern "C"
