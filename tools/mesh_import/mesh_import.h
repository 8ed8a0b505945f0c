// Turns any mesh format that assimp reads (OBJ, PLY, STL, glTF/GLB, FBX, DAE, ...) into a .3ds
// file with one triangle mesh, so the converter can take it.
//
// Every mesh of the scene is placed by its node transform, triangulated, stripped of normals,
// texture coordinates and colours and welded by position (the converter computes its own smooth
// normals, and a model split at every hard edge would show its seams), then merged into one
// object: the packer takes only the first object of a file. The model is turned half a turn
// about x, so that a model made y-up and facing +z (the usual convention of these formats)
// stands upright and faces the viewer's eye at the start; a rotation keeps the winding.
#pragma once

#include <string>

#include "common/tool_error.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl {

// Reads the model at `path`. The result has at most 65,535 vertices and faces; a model that
// cannot be turned into one mesh throws ToolError saying why, without the path.
three_ds::Mesh import_mesh(const std::string& path);

}  // namespace kxl
