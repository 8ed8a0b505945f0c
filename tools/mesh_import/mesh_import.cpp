// Model import through assimp.
#include "tools/mesh_import/mesh_import.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>

namespace kxl {

namespace {

constexpr std::size_t kMaxRecords = 65535;  // the 3DS lists count in 16 bits

}  // namespace

three_ds::Mesh import_mesh(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw ToolError(std::filesystem::exists(path, ec) ? "not a regular file" : "no such file");
  }
  Assimp::Importer importer;
  importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS,
                              aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                  aiComponent_COLORS | aiComponent_TEXCOORDS |
                                  aiComponent_BONEWEIGHTS | aiComponent_ANIMATIONS |
                                  aiComponent_TEXTURES | aiComponent_LIGHTS | aiComponent_CAMERAS |
                                  aiComponent_MATERIALS);
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  importer.SetPropertyBool(AI_CONFIG_PP_FD_REMOVE, true);
  const aiScene* scene = importer.ReadFile(
      path, aiProcess_RemoveComponent | aiProcess_Triangulate | aiProcess_PreTransformVertices |
                aiProcess_JoinIdenticalVertices | aiProcess_FindDegenerates |
                aiProcess_SortByPType | aiProcess_FindInvalidData);
  if (scene == nullptr) {
    const std::string why = importer.GetErrorString();
    // Points and lines are removed on import; a model of nothing else is left without meshes.
    throw ToolError(why.find("No meshes") != std::string::npos
                        ? "no triangle mesh in the model"
                        : "not a model assimp can read: " + why);
  }

  three_ds::Mesh mesh;
  mesh.name = std::filesystem::path(path).stem().string().substr(0, 64);
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* part = scene->mMeshes[m];
    if ((part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    const std::size_t first = mesh.vertices.size();
    if (first + part->mNumVertices > kMaxRecords) {
      throw ToolError("more than 65,535 vertices after welding (" +
                      std::to_string(first + part->mNumVertices) + " so far)");
    }
    for (unsigned v = 0; v < part->mNumVertices; ++v) {
      const aiVector3D& p = part->mVertices[v];
      mesh.vertices.push_back({p.x, -p.y, -p.z});  // half a turn about x
    }
    for (unsigned f = 0; f < part->mNumFaces; ++f) {
      const aiFace& face = part->mFaces[f];
      if (face.mNumIndices != 3) continue;
      if (mesh.faces.size() == kMaxRecords) {
        throw ToolError("more than 65,535 triangles");
      }
      mesh.faces.push_back({static_cast<std::uint16_t>(first + face.mIndices[0]),
                            static_cast<std::uint16_t>(first + face.mIndices[1]),
                            static_cast<std::uint16_t>(first + face.mIndices[2])});
    }
  }
  if (mesh.faces.empty()) throw ToolError("no triangle mesh in the model");
  return mesh;
}

}  // namespace kxl
