// Turns any mesh format that assimp reads (OBJ, PLY, STL, glTF/GLB, FBX, DAE, ...) into a .3ds
// file with one triangle mesh, so the converter can take it.
//
// Every mesh of the scene is placed by its node transform, triangulated, stripped of normals,
// texture coordinates and colours and welded by position (the converter computes its own smooth
// normals, and a model split at every hard edge would show its seams), then merged into one
// object: the packer takes only the first object of a file. The model is turned half a turn
// about x, so that a model made y-up and facing +z (the usual convention of these formats)
// stands upright and faces the viewer's eye at the start; a rotation keeps the winding. A .3ds
// file (several objects merged into one) keeps its own axes, as the converter reads them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_error.h"
#include "tools/mesh_import/child_process.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl {

// A file a model is made of, named as the import reached it (beside the model, through the
// model's own path), and which file that is: two names of one file have the same device and
// inode.
struct ModelFile {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A model as the import gives it, before it is fitted to the 3DS lists: every mesh placed and
// merged, indices in 32 bits. Every face names a vertex of `vertices`.
struct ImportedModel {
  std::string name;
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<std::uint32_t, 3>> faces;
  std::size_t parts = 0;  // the triangle meshes merged
  // The model file first, then every other file the importer opened for it (a glTF's buffers,
  // an OBJ's materials) and the pictures its materials name, each once: an output written over
  // any of them would destroy the model.
  std::vector<ModelFile> files;
};

// What a file without faces to draw is refused with, whichever step finds it.
inline constexpr char kNoMeshMessage[] = "no triangle mesh in the model";
// What the importer's own refusal starts with; the reader's words follow it.
inline constexpr std::string_view kAssimpRefusal = "not a model assimp can read: ";

// Far more than any model a simplifier can bring down in seconds; it keeps the child's answer
// and every index in 32 bits.
inline constexpr std::size_t kMostImportedRecords = std::size_t{1} << 28;

// Reads the model at `path`. The result has at most 65,535 vertices and faces, and every face
// names vertices of its own mesh; a model that cannot be turned into one mesh throws ToolError
// saying why, without the path. An OFF or PLY file whose header claims more vertices or faces
// than its size could hold is refused before the importer allocates for them; running out of
// memory inside the importer is a std::bad_alloc, as it is outside.
three_ds::Mesh import_mesh(const std::string& path);

// Far more than any model of 65,535 vertices needs, far less than takes the machine down. The
// slowest model of Debian's assimp-testmodels and glmark2-data imports in a few seconds; a
// damaged file that keeps the importer spinning is given up on after the time limit.
inline constexpr ChildLimits kImportLimits{std::uint64_t{4096} << 20, std::chrono::seconds(30)};

// The setting that replaces the time limit: whole seconds, 1 to kLongestImportSeconds.
inline constexpr char kImportTimeSetting[] = "KXL_IMPORT_TIME_LIMIT";
inline constexpr long kLongestImportSeconds = 86400;
// `defaults` with the time of the setting `name`, whose value is `value` (null when it is not
// set). A malformed value throws ToolError with the reason and exit code 2.
ChildLimits limits_of_setting(const char* name, const char* value, const ChildLimits& defaults);
// kImportLimits with the time of kImportTimeSetting, whose value is `setting`.
inline ChildLimits import_limits(const char* setting) {
  return limits_of_setting(kImportTimeSetting, setting, kImportLimits);
}

// The same in a child process under `limits`, so that a file that crashes the importer, makes
// it allocate without end or keeps it busy for ever ends only the child: each of those throws
// ToolError with one line saying which it was.
three_ds::Mesh import_mesh_in_child(const std::string& path,
                                    const ChildLimits& limits = kImportLimits);

// How an OBJ file is read: by the import's own reader when the file is of the plain form it
// takes (tools/mesh_import/plain_obj.h), which gives the model assimp's would, or by assimp's
// alone, to hold the two to that.
enum class ObjReader { plain_where_it_can, assimp };

// Reads the model at `path` without the 3DS limits on its counts; otherwise as import_mesh and
// import_mesh_in_child.
ImportedModel import_model(const std::string& path,
                           ObjReader reader = ObjReader::plain_where_it_can);
ImportedModel import_model_in_child(const std::string& path,
                                    const ChildLimits& limits = kImportLimits);

// A file's extension as std::filesystem gives it (".obj"; "" for none and for a name that only
// starts with a dot), in lower case: how a format is known by its name.
std::string lower_extension(std::string_view path);

// The suffixes (lower case, without the dot) of every format the importer reads, as assimp
// lists them, but those most files of the name are not models of: .xml, .raw (a camera's
// pictures) and .prj (a map's projection).
std::vector<std::string> model_suffixes();

// The model as one 3DS object; more than 65,535 vertices or faces throw ToolError.
three_ds::Mesh as_one_object(const ImportedModel& model);

}  // namespace kxl
