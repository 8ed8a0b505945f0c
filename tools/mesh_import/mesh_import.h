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

#include <chrono>
#include <string>

#include "common/tool_error.h"
#include "tools/mesh_import/child_process.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl {

// Reads the model at `path`. The result has at most 65,535 vertices and faces; a model that
// cannot be turned into one mesh throws ToolError saying why, without the path.
three_ds::Mesh import_mesh(const std::string& path);

// Far more than any model of 65,535 vertices needs, far less than takes the machine down.
inline constexpr ChildLimits kImportLimits{std::uint64_t{4096} << 20, std::chrono::seconds(120)};

// The same in a child process under `limits`, so that a file that crashes the importer, makes
// it allocate without end or keeps it busy for ever ends only the child: each of those throws
// ToolError with one line saying which it was.
three_ds::Mesh import_mesh_in_child(const std::string& path,
                                    const ChildLimits& limits = kImportLimits);

}  // namespace kxl
