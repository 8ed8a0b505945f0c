// The preparation's doors to files: a .3ds read by the converter's own walk, everything else
// through the import in a child process (in the page's module itself: the web has no processes,
// and a file that brings the import down ends only that module); the scale from meshinfo.
#include "tools/preparation/preparation.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/mesh_file.h"
#include "common/tool_error.h"
#include "converter/converter.h"
#include "platform/files.h"
#include "platform/memory_file_system.h"
#include "tools/meshinfo/meshinfo.h"
#include "tools/preparation/plain_words.h"

namespace kxl::preparation {

namespace {

// Any float divided by this is far inside the converter's range: only the faces are wanted.
constexpr double kFacesOnlyScale = 1e300;

// The file's first bytes, where the plain words look for what it is: a glTF's "asset" (a
// .glb's JSON comes first too), an archive's signature. Empty when it cannot be read, and for
// what is no plain file: a pipe would wait for a writer.
std::string leading_bytes(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string head(65536, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

std::vector<std::uint8_t> read_bytes(FileSystem& files, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  FileHandle handle = -1;
  if (files.open_read(path, handle) != 0) throw ToolError("cannot be read");
  const int error = converter::read_three_ds_file(files, handle, bytes);
  const int closed = files.close(handle);
  if (error != 0 || closed != 0) throw ToolError("cannot be read");
  return bytes;
}

// What `read` gives for the model at `path`, its refusal in the user's words (plain_words.h).
template <typename Read>
auto in_users_words(const std::string& path, const Read& read) {
  try {
    return read();
  } catch (const ToolError& error) {
    throw ToolError(in_plain_words(error.what(), lower_extension(path), leading_bytes(path)),
                    error.exit_code());
  }
}

// The scale and warnings meshinfo gives for `bytes`.
void report(const Options& options, const char* step) {
  if (options.on_step) options.on_step(step);
}

void add_scale(Preparation& preparation) {
  MemoryFileSystem files;
  files.files["model.3ds"] = preparation.three_ds;
  const meshinfo::Report report = meshinfo::inspect(files, "model.3ds");
  preparation.scale_text = report.scale_text;
  preparation.warnings = report.warnings;
}

}  // namespace

bool is_three_ds(const std::string& path) { return lower_extension(path) == ".3ds"; }

Preparation prepare(const std::string& path, const Options& options, const ChildLimits& limits) {
  Preparation preparation;
  std::size_t objects = 0;
  report(options, kReadingStep);
  if (is_three_ds(path)) {
    const meshinfo::Report report =
        in_users_words(path, [&path] { return meshinfo::inspect(host_files(), path); });
    objects = report.objects.size();
    if (objects == 1) {
      std::vector<std::uint8_t> bytes = read_bytes(host_files(), path);
      const converter::ThreeDsReading reading =
          converter::read_three_ds(path, bytes, kFacesOnlyScale);
      std::vector<std::array<std::uint32_t, 3>> faces;
      const converter::MeshObject& object = reading.objects.at(0);
      faces.reserve(object.faces.size());
      for (const MeshFace& face : object.faces) faces.push_back({face.c, face.b, face.a});
      const std::size_t open_edges = count_open_edges(faces);
      const bool doubled = options.two_sided && open_edges > 0;
      if (!doubled && fits_the_chain(object.faces.size(), object.vertices.size())) {
        preparation.three_ds = std::move(bytes);
        preparation.untouched = true;
        preparation.face_count = object.faces.size();
        preparation.vertex_count = object.vertices.size();
        preparation.account = {.model_faces = object.faces.size(),
                               .model_vertices = object.vertices.size(),
                               .open_edges = open_edges,
                               .untouched = true};
        preparation.scale_text = report.scale_text;
        preparation.warnings = report.warnings;
        return preparation;
      }
    }
  }
  ImportedModel model = in_users_words(path, [&] {
#if defined(__EMSCRIPTEN__)
    static_cast<void>(limits);
    return import_model(path);
#else
    return import_model_in_child(path, limits);
#endif
  });
  report(options, kPreparingStep);
  // The converter's count of a .3ds's objects is what the user sees listed by meshinfo.
  if (objects > 0) model.parts = objects;
  preparation.files = std::move(model.files);
  Fitted fitted = fit_model(std::move(model), options);
  preparation.face_count = fitted.mesh.faces.size();
  preparation.vertex_count = fitted.mesh.vertices.size();
  const three_ds::Mesh meshes[] = {std::move(fitted.mesh)};
  preparation.three_ds = three_ds::write_file(meshes);
  preparation.account = fitted.account;
  preparation.notes = std::move(fitted.notes);
  report(options, kScalingStep);
  add_scale(preparation);
  return preparation;
}

}  // namespace kxl::preparation
