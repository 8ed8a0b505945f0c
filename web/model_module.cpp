// The page's model module: `mesh_to_3ds` on a model the page is given (OBJ, PLY, STL, glTF,
// OFF), in memory, through the same import (assimp) as the native tool. A module of its own
// because assimp is large: the page loads it only when such a model is dropped. The page calls
// kxl_model_input(size), copies the file there, then kxl_model_to_3ds(name): 0 with the .3ds in
// kxl_model_output, or 1 with the reason in kxl_model_message.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "tools/mesh_import/mesh_import.h"
#include "tools/three_ds/three_ds_writer.h"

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

// The name the model is read under in the module's in-memory files: the importer chooses its
// reader by the extension, so only that is kept from the page's name.
std::string memory_path(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (char& c : extension) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '.') c = '_';
  }
  return "/model" + extension;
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
    const kxl::three_ds::Mesh meshes[] = {kxl::import_mesh(path)};
    m.output = kxl::three_ds::write_file(meshes);
  } catch (const kxl::ToolError& error) {
    m.message = std::string(name) + ": " + error.what();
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
