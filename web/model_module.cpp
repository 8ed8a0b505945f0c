// The page's model module: `mesh_to_3ds` on a model the page is given (of a format
// web/formats.txt lists, but for a .kvx, which goes to the viewer as it is), in memory, through the
// same preparation (assimp's import, merging, meshoptimizer's simplifier, open meshes doubled) as
// the native tool, then the chain (meshinfo's scale, the converter and the packer) on its .3ds, so
// that all of the work on a model is off the page's main thread. A module of its own because assimp
// is large: the page's worker loads it only when a model is dropped. The worker calls
// kxl_model_file(name, size) for each file given together (the model and what it refers to: a
// glTF's buffers, an OBJ's materials; names may hold folders) and copies each there, then
// kxl_model_to_object_image(name) on the model's name: 0 with the object image ("test.kvx") in
// kxl_model_output and what was done in kxl_model_message (one line each), or 1 with the reason
// there. Each step
// of the preparation is told to Module.onStep(step) as it starts.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "tools/chain/object_image_chain.h"
#include "tools/preparation/preparation.h"

namespace {

struct ModelModule {
  std::map<std::string, std::vector<std::uint8_t>> files;  // by the name the page gave
  std::vector<std::uint8_t> output;
  std::string message;
};

ModelModule& module() {
  static ModelModule the_module;
  return the_module;
}

// The folder the files are put in, so no name meets the runtime's /dev or /tmp.
constexpr char kFolder[] = "/models";

// Where `name` is put in the module's in-memory files: its folders kept (a glTF's buffers and an
// OBJ's materials are found relative to it, as beside a file on disk), with "..", "." and empty
// parts dropped so no name leaves the folder. The extension chooses the importer's reader and
// the stem names the object, as natively.
std::string memory_path(const std::string& name) {
  std::string path = kFolder;
  std::size_t from = 0;
  bool any = false;
  while (from <= name.size()) {
    std::size_t to = name.find_first_of("/\\", from);
    if (to == std::string::npos) to = name.size();
    const std::string part = name.substr(from, to - from);
    if (!part.empty() && part != "." && part != "..") {
      path += "/" + part;
      any = true;
    }
    from = to + 1;
  }
  return any ? path : path + "/model";
}

// Writes `bytes` at `path`, making its folders; false when the in-memory files refuse.
bool put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0700);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The reason names files as the module stored them; the user knows them by their own names.
std::string in_users_names(std::string why, const std::map<std::string, std::string>& names) {
  // Longest first where one path begins another ("/models/a.gltf" in "/models/a.gltf.bin").
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const auto& [path, name] = *it;
    for (std::size_t at = why.find(path); at != std::string::npos; at = why.find(path, at)) {
      why.replace(at, path.size(), name);
      at += name.size();
    }
  }
  return why;
}

EM_JS(void, report_step, (const char* step), {
  if (Module["onStep"]) Module["onStep"](UTF8ToString(step));
});

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* kxl_model_file(const char* name, int size) {
  std::vector<std::uint8_t>& bytes = module().files[name];
  bytes.assign(static_cast<std::size_t>(size), 0);
  return bytes.data();
}

EMSCRIPTEN_KEEPALIVE int kxl_model_to_object_image(const char* name) {
  ModelModule& m = module();
  m.output.clear();
  m.message.clear();
  const std::string model = name;
  std::map<std::string, std::string> names;  // memory path -> the page's name
  bool handed = m.files.contains(model);
  for (const auto& [file, bytes] : m.files) {
    const std::string path = memory_path(file);
    names.emplace(path, file);
    handed = put(path, bytes) && handed;
  }
  if (!handed) {
    m.message = model + ": cannot be handed to the importer";
  } else {
    try {
      kxl::preparation::Options options;
      options.on_step = [](const char* step) { report_step(step); };
      kxl::preparation::Preparation prepared =
          kxl::preparation::prepare(memory_path(model), options);
      for (const std::string& note : prepared.notes) m.message += model + ": " + note + "\n";
      std::string log;
      m.output = kxl::chain::object_image_from_3ds(model, prepared.three_ds, log);
      m.message += log;
    } catch (const kxl::ToolError& error) {
      m.message = model + ": " + in_users_names(error.what(), names);
    } catch (const std::bad_alloc&) {
      m.message = model + ": out of memory";
    }
  }
  for (const auto& [path, file] : names) std::remove(path.c_str());
  m.files.clear();
  return m.output.empty() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kxl_model_output() { return module().output.data(); }

EMSCRIPTEN_KEEPALIVE int kxl_model_output_size() {
  return static_cast<int>(module().output.size());
}

EMSCRIPTEN_KEEPALIVE const char* kxl_model_message() { return module().message.c_str(); }

}  // extern "C"
