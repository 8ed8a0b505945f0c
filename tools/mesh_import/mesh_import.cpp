// Model import through assimp.
#include "tools/mesh_import/mesh_import.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "common/shown_text.h"
#include "common/system_errors.h"
#include "tools/mesh_import/child_answer.h"
#include "tools/mesh_import/child_process.h"
#include "tools/mesh_import/plain_obj.h"
#include "tools/mesh_import/shares.h"

namespace kxl {

namespace {

// Imports a model in a child process and brings the mesh back as bytes. The child runs import_mesh
// and then encode, or packs a ToolError's message behind its own tag; the parent rethrows that
// message or runs decode. encode and decode share one layout (tag, name size, name, vertex count,
// vertices, face count, faces), so a change to one needs the same change in the other. import_mesh
// holds both counts to kMaxRecords, which the 16-bit face indices rely on.
constexpr std::size_t kMaxRecords = 65535;  // the 3DS lists count in 16 bits

// The child's answer: a tag byte, then the mesh in host layout (the same program reads it
// back) or the error message.
enum : std::uint8_t { kMeshAnswer = 1, kErrorAnswer = 2 };

std::vector<std::uint8_t> encode(const ImportedModel& model) {
  std::vector<std::uint8_t> out;
  out.reserve(1 + 4 * sizeof(std::size_t) + model.name.size() +
              model.vertices.size() * sizeof model.vertices[0] +
              model.faces.size() * sizeof model.faces[0]);
  out.push_back(kMeshAnswer);
  append(out, model.parts);
  append_text(out, model.name);
  append_list(out, model.vertices);
  append_list(out, model.faces);
  append(out, model.files.size());
  for (const ModelFile& file : model.files) {
    append(out, file.device);
    append(out, file.inode);
    append_text(out, file.path);
  }
  return out;
}

ImportedModel decode(const std::vector<std::uint8_t>& bytes) {
  AnswerReader in(bytes, 1, "the importer's answer");
  ImportedModel model;
  model.parts = in.take<std::size_t>();
  model.name = in.take_text();
  in.take_list(model.vertices);
  in.take_list(model.faces);
  const auto files = in.take<std::size_t>();
  in.need(files, 3 * sizeof(std::size_t));
  model.files.resize(files);
  for (ModelFile& file : model.files) {
    file.device = in.take<std::uint64_t>();
    file.inode = in.take<std::uint64_t>();
    file.path = in.take_text();
  }
  return model;
}

// Adds the plain file `path` to `files` unless it is there already, under any name.
void note_file(std::vector<ModelFile>& files, const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return;
  const auto device = static_cast<std::uint64_t>(facts.st_dev);
  const auto inode = static_cast<std::uint64_t>(facts.st_ino);
  for (const ModelFile& file : files) {
    if (file.device == device && file.inode == inode) return;
  }
  files.push_back({path, device, inode});
}

// assimp's own file access, noting every file it opens: the importer alone knows which files a
// model draws on (a glTF's buffers, an OBJ's materials, a 3MF's archive).
class RecordingFiles final : public Assimp::DefaultIOSystem {
 public:
  explicit RecordingFiles(std::vector<ModelFile>& files) : files_(files) {}
  Assimp::IOStream* Open(const char* path, const char* mode) override {
    Assimp::IOStream* stream = DefaultIOSystem::Open(path, mode);
    if (stream != nullptr) note_file(files_, path);
    return stream;
  }

 private:
  std::vector<ModelFile>& files_;
};

// The pictures the scene's materials name are files of the model too, though the importer does
// not open them; a name is taken from the model's folder, as the formats mean it. A picture
// held inside the model ("*0") is none.
void note_pictures(const aiScene& scene, const std::string& model_path,
                   std::vector<ModelFile>& files) {
  const std::filesystem::path folder = std::filesystem::path(model_path).parent_path();
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    const aiMaterial& material = *scene.mMaterials[m];
    for (int type = aiTextureType_NONE; type <= AI_TEXTURE_TYPE_MAX; ++type) {
      const auto kind = static_cast<aiTextureType>(type);
      for (unsigned k = 0; k < material.GetTextureCount(kind); ++k) {
        aiString name;
        if (material.GetTexture(kind, k, &name) != AI_SUCCESS) continue;
        const std::string_view text(name.C_Str(), name.length);
        if (text.empty() || text.front() == '*') continue;
        const std::filesystem::path picture(text);
        note_file(files, (picture.is_absolute() ? picture : folder / picture).string());
      }
    }
  }
}

// The counts an OFF or PLY header claims, read from the file's first bytes; zero for a count
// it does not give (another format, or a header beyond them). Every vertex and every face
// takes at least one byte in either format, text or binary, so a claim past the file's size
// cannot be real: the importer would only allocate for it, gigabytes for a 52-byte file.
struct ClaimedCounts {
  std::uint64_t vertices = 0;
  std::uint64_t faces = 0;
};

ClaimedCounts claimed_counts(const std::string& head) {
  ClaimedCounts counts;
  std::istringstream lines(head);
  std::string line;
  if (!std::getline(lines, line)) return counts;
  const auto strip = [](std::string& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  };
  strip(line);
  if (line.size() >= 3 && line.compare(line.size() - 3, 3, "OFF") == 0 && line.size() <= 6) {
    // OFF, COFF, NOFF, STOFF, ...: the first line that is not a comment gives the counts.
    while (std::getline(lines, line)) {
      const std::size_t hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
      std::istringstream numbers(line);
      std::uint64_t vertices = 0;
      std::uint64_t faces = 0;
      if (numbers >> vertices >> faces) return {vertices, faces};
      strip(line);
      if (!line.empty()) return counts;
    }
    return counts;
  }
  if (line != "ply") return counts;
  // Counted only for an element that has properties: an element of none takes no bytes.
  std::uint64_t* claimed = nullptr;
  std::uint64_t count = 0;
  const auto settle = [&] {
    if (claimed != nullptr) *claimed = count;
    claimed = nullptr;
  };
  std::uint64_t ignored = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string keyword;
    std::string name;
    words >> keyword;
    if (keyword == "end_header") break;
    if (keyword == "element") {
      claimed = nullptr;
      words >> name >> count;
      claimed = name == "vertex" ? &counts.vertices : name == "face" ? &counts.faces : &ignored;
    } else if (keyword == "property") {
      settle();
    }
  }
  return counts;
}

void refuse_impossible_counts(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return;
  std::ifstream in(path, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const ClaimedCounts counts = claimed_counts(head);
  for (const auto& [count, what] :
       {std::pair{counts.vertices, "vertices"}, std::pair{counts.faces, "faces"}}) {
    if (count > size) {
      throw ToolError("its header claims " + grouped(count) + " " + what + ", more than its " +
                      grouped(size) + " bytes could hold");
    }
  }
}

void refuse_faces_past_vertices(const aiScene& scene) {
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[m];
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        if (face.mIndices[k] >= mesh.mNumVertices) {
          throw ToolError("face " + grouped(f) + " of mesh " + std::to_string(m) +
                          " names vertex " + grouped(face.mIndices[k]) + ", but the mesh has " +
                          grouped(mesh.mNumVertices) + " vertices");
        }
      }
    }
  }
}

// assimp's steps drop points and lines (the viewer draws faces only) and then find nothing left;
// a file of those alone is told apart from one that holds nothing.
void refuse_points_and_lines(const aiScene& scene) {
  bool faces = false;
  bool points = false;
  bool lines = false;
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const unsigned types = scene.mMeshes[m]->mPrimitiveTypes;
    faces = faces || (types & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)) != 0;
    points = points || (types & aiPrimitiveType_POINT) != 0;
    lines = lines || (types & aiPrimitiveType_LINE) != 0;
  }
  if (faces || !(points || lines)) return;
  const char* what = points && lines ? "points and lines" : points ? "points" : "lines";
  throw ToolError(std::string("it holds only ") + what + ", no faces: the viewer draws faces only");
}

// assimp's joining of identical vertices (aiProcess_JoinIdenticalVertices) as it runs on this
// import's meshes, whose vertices are positions alone once the steps have removed the rest:
// without the spatial sort it fills and never reads, and the 272-byte record it keeps for
// every vertex, which took most of the import of a big model. Its map's lookups are kept: the
// same hash and equality over the buckets the library's map reserved for the mesh, each bucket
// searched from the position put in it last, so a near pair that happens to share a bucket is
// joined as there, and the scene is the one the step leaves. The map itself is not: a node
// allocated for every position and a hash worked out again for every node passed cost most of
// the step on a big model; here the hashes are worked out once, on every core, and a bucket's
// positions are a chain through one array. Each library's map is followed, as each build of
// the import had it.
struct JoinedPosition {
  aiVector3D position;
};

struct PositionHash {
  std::size_t operator()(const JoinedPosition& vertex) const noexcept {
    std::size_t seed = 0;
    for (const float value : {vertex.position.x, vertex.position.y, vertex.position.z}) {
      seed ^= std::hash<float>()(value) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

struct PositionsEqual {
  bool operator()(const JoinedPosition& a, const JoinedPosition& b) const {
    static const float square_epsilon = 1e-5f * 1e-5f;
    // Not "<=": a difference that is not a number joins, as in the step.
    return !((a.position - b.position).SquareLength() > square_epsilon);
  }
};

// The buckets the step's map has once reserved for `count` positions.
std::size_t joining_buckets(std::size_t count) {
  std::unordered_map<JoinedPosition, int, PositionHash, PositionsEqual> map;
  map.reserve(count);
  return map.bucket_count();
}

// Each array the mesh (or one of its morph targets) has, cut down to the vertices kept.
template <typename Mesh>
void keep_vertices(Mesh& mesh, const std::vector<unsigned>& kept) {
  const auto gather = [&kept](auto*& values) {
    if (values == nullptr) return;
    auto* gathered = new std::remove_reference_t<decltype(*values)>[kept.size()];
    for (std::size_t k = 0; k < kept.size(); ++k) gathered[k] = values[kept[k]];
    delete[] values;
    values = gathered;
  };
  gather(mesh.mVertices);
  gather(mesh.mNormals);
  gather(mesh.mTangents);
  gather(mesh.mBitangents);
  for (unsigned set = 0; mesh.HasVertexColors(set); ++set) gather(mesh.mColors[set]);
  for (unsigned set = 0; mesh.HasTextureCoords(set); ++set) gather(mesh.mTextureCoords[set]);
  mesh.mNumVertices = static_cast<unsigned>(kept.size());
}

void join_identical_vertices(aiMesh& mesh) {
  if (!mesh.HasPositions() || !mesh.HasFaces()) return;
  std::vector<bool> used(mesh.mNumVertices, false);
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    for (unsigned k = 0; k < face.mNumIndices; ++k) used[face.mIndices[k]] = true;
  }
  const std::size_t buckets = joining_buckets(mesh.mNumVertices);
  // libc++'s map (the web's) keeps each position's hash and weighs only positions of the same
  // hash in a bucket; libstdc++'s keeps none and weighs every position there.
#if defined(_LIBCPP_VERSION)
  constexpr bool same_hash_alone = true;
#else
  constexpr bool same_hash_alone = false;
#endif
  std::vector<std::uint32_t> bucket_of;  // buckets number under 2^32
  if (!same_hash_alone) {
    bucket_of.resize(mesh.mNumVertices);
    share_out(mesh.mNumVertices, [&mesh, &bucket_of, buckets](std::size_t from, std::size_t to) {
      for (std::size_t v = from; v < to; ++v) {
        bucket_of[v] = static_cast<std::uint32_t>(PositionHash()({mesh.mVertices[v]}) % buckets);
      }
    });
  }
  constexpr std::uint32_t kNone = 0xffffffff;
  std::vector<std::uint32_t> last(buckets, kNone);  // the position put in each bucket last
  struct Kept {
    JoinedPosition position;
    std::uint32_t before;  // the one put in the same bucket before it
    std::size_t hash;      // where the same hash alone is weighed
  };
  std::vector<Kept> joined;
  std::vector<unsigned> kept;  // the first vertex of each position, in the mesh's order
  std::vector<unsigned> replaced(mesh.mNumVertices, 0xffffffff);
  const PositionsEqual equal;
  for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
    if (!used[v]) continue;
    const JoinedPosition vertex{mesh.mVertices[v]};
    const std::size_t hash = same_hash_alone ? PositionHash()(vertex) : 0;
    std::uint32_t& bucket = last[same_hash_alone ? hash % buckets : bucket_of[v]];
    std::uint32_t found = bucket;
    while (found != kNone && !((!same_hash_alone || joined[found].hash == hash) &&
                               equal(vertex, joined[found].position))) {
      found = joined[found].before;
    }
    if (found == kNone) {
      found = static_cast<std::uint32_t>(kept.size());
      joined.push_back({vertex, bucket, hash});
      bucket = found;
      kept.push_back(v);
    }
    replaced[v] = found;
  }
  keep_vertices(mesh, kept);
  for (unsigned a = 0; a < mesh.mNumAnimMeshes; ++a) keep_vertices(*mesh.mAnimMeshes[a], kept);
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    aiFace& face = mesh.mFaces[f];
    for (unsigned k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = replaced[face.mIndices[k]];
  }
}

// assimp's finding of degenerate faces (aiProcess_FindDegenerates, removing them, with its area
// check) as it runs on this import's meshes, which the steps before it have left of points,
// lines and triangles: a face is dropped when two of its corners are one position or when a
// triangle's area, by the step's own arithmetic, is below assimp's epsilon. The step weighs a
// triangle's area once for every corner, most of a big model's import; here once, and natively
// on every core. A mesh it would empty, or a face of more corners, is left to the step itself:
// false then, and nothing is changed.
float side(const aiVector3D& a, const aiVector3D& b) {
  const float x = b.x - a.x;
  const float y = b.y - a.y;
  const float z = b.z - a.z;
  return static_cast<float>(std::pow(static_cast<double>(x * x + y * y + z * z), 0.5));
}

bool degenerate(const aiMesh& mesh, const aiFace& face) {
  const aiVector3D* p = mesh.mVertices;
  const unsigned* k = face.mIndices;
  if (face.mNumIndices == 2) return p[k[0]] == p[k[1]];
  if (face.mNumIndices != 3) return false;
  if (p[k[0]] == p[k[1]] || p[k[0]] == p[k[2]] || p[k[1]] == p[k[2]]) return true;
  const float a = side(p[k[0]], p[k[1]]);
  const float b = side(p[k[1]], p[k[2]]);
  const float c = side(p[k[2]], p[k[0]]);
  const float s = (a + b + c) / 2;
  const auto area =
      static_cast<float>(std::pow(static_cast<double>(s * (s - a) * (s - b) * (s - c)), 0.5));
  return area < ai_epsilon;
}

bool drop_degenerate_faces(aiMesh* const* meshes, unsigned count) {
  std::vector<std::vector<std::uint8_t>> dropped(count);
  for (unsigned m = 0; m < count; ++m) {
    const aiMesh& mesh = *meshes[m];
    if (mesh.mPrimitiveTypes == aiPrimitiveType_POINT) continue;  // as the step passes it by
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      if (mesh.mFaces[f].mNumIndices > 3) return false;
    }
    std::vector<std::uint8_t>& drop = dropped[m];
    drop.assign(mesh.mNumFaces, 0);
    const auto weigh = [&mesh, &drop](std::size_t from, std::size_t to) {
      for (std::size_t f = from; f < to; ++f) drop[f] = degenerate(mesh, mesh.mFaces[f]) ? 1 : 0;
    };
    share_out(mesh.mNumFaces, weigh);
    if (std::find(drop.begin(), drop.end(), 0) == drop.end()) return false;
  }
  for (unsigned m = 0; m < count; ++m) {
    aiMesh& mesh = *meshes[m];
    if (dropped[m].empty()) continue;
    mesh.mPrimitiveTypes = 0;
    unsigned kept = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      aiFace& face = mesh.mFaces[f];
      if (dropped[m][f] != 0) {
        delete[] face.mIndices;
        face.mIndices = nullptr;
        face.mNumIndices = 0;
        continue;
      }
      mesh.mPrimitiveTypes |= face.mNumIndices == 1   ? aiPrimitiveType_POINT
                              : face.mNumIndices == 2 ? aiPrimitiveType_LINE
                                                      : aiPrimitiveType_TRIANGLE;
      aiFace& to = mesh.mFaces[kept++];
      if (&to != &face) {
        to.mNumIndices = face.mNumIndices;
        to.mIndices = face.mIndices;
        face.mNumIndices = 0;
        face.mIndices = nullptr;
      }
    }
    mesh.mNumFaces = kept;
  }
  return true;
}

// The triangles of `meshes` added to `model`, each mesh's vertices after the last's, turned as
// import_model says.
void add_meshes(const aiMesh* const* meshes, unsigned count, bool three_ds_axes,
                ImportedModel& model) {
  for (unsigned m = 0; m < count; ++m) {
    const aiMesh* part = meshes[m];
    if ((part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    const auto first = static_cast<std::uint32_t>(model.vertices.size());
    if (model.vertices.size() + part->mNumVertices > kMostImportedRecords) {
      throw ToolError("more than " + grouped(kMostImportedRecords) + " vertices");
    }
    ++model.parts;
    for (unsigned v = 0; v < part->mNumVertices; ++v) {
      const aiVector3D& p = part->mVertices[v];
      model.vertices.push_back(three_ds_axes ? std::array{p.x, -p.z, p.y}
                                             : std::array{p.x, -p.y, -p.z});
    }
    for (unsigned f = 0; f < part->mNumFaces; ++f) {
      const aiFace& face = part->mFaces[f];
      if (face.mNumIndices != 3) continue;
      if (model.faces.size() == kMostImportedRecords) {
        throw ToolError("more than " + grouped(kMostImportedRecords) + " triangles");
      }
      model.faces.push_back(
          {first + face.mIndices[0], first + face.mIndices[1], first + face.mIndices[2]});
    }
  }
}

// The OBJ file at `path` read by the plain reader into `model` when it is of the plain form and
// not all of its faces are degenerate, through the steps the scene assimp's reader makes of it
// would take: its one mesh has a vertex for every corner of every face, in the faces' order, and
// the steps after the degenerate faces' leave a mesh of triangles alone as it is. False, and
// `model` untouched, otherwise.
bool read_plainly(const std::string& path, ImportedModel& model) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(text.data(), size)) return false;
  std::optional<PlainObj> obj = read_plain_obj(text);
  text = std::string();
  if (!obj) return false;
  aiMesh mesh;
  mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh.mNumFaces = static_cast<unsigned>(obj->triangles.size());
  mesh.mNumVertices = 3 * mesh.mNumFaces;
  mesh.mVertices = new aiVector3D[mesh.mNumVertices];
  mesh.mFaces = new aiFace[mesh.mNumFaces];
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    aiFace& face = mesh.mFaces[f];
    face.mNumIndices = 3;
    face.mIndices = new unsigned[3]{3 * f, 3 * f + 1, 3 * f + 2};
  }
  share_out(mesh.mNumFaces, [&mesh, &obj](std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f) {
      for (std::size_t k = 0; k < 3; ++k) {
        const std::array<float, 3>& p = obj->positions[obj->triangles[f][k]];
        mesh.mVertices[3 * f + k] = aiVector3D(p[0], p[1], p[2]);
      }
    }
  });
  obj.reset();
  aiMesh* const meshes[] = {&mesh};
  if (!drop_degenerate_faces(meshes, 1)) return false;
  join_identical_vertices(mesh);
  add_meshes(meshes, 1, false, model);
  return true;
}

}  // namespace

ChildLimits limits_of_setting(const char* name, const char* value, const ChildLimits& defaults) {
  ChildLimits limits = defaults;
  if (value == nullptr) return limits;
  const std::string text = value;
  long seconds = 0;
  const bool digits =
      !text.empty() && text.size() <= 5 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) seconds = std::stol(text);
  if (!digits || seconds < 1 || seconds > kLongestImportSeconds) {
    throw ToolError(std::string(name) + ": " + kxl::quoted(text) +
                        " must be a whole number of seconds from 1 to " +
                        grouped(kLongestImportSeconds),
                    2);
  }
  limits.time = std::chrono::seconds(seconds);
  return limits;
}

ImportedModel import_model_in_child(const std::string& path, const ChildLimits& limits) {
  const ChildOutcome outcome = run_in_child(
      [&path] {
        try {
          return encode(import_model(path));
        } catch (const ToolError& error) {
          std::vector<std::uint8_t> out;
          out.push_back(kErrorAnswer);
          const std::string_view message = error.what();
          out.insert(out.end(), message.begin(), message.end());
          return out;
        }
      },
      limits);
  switch (outcome.end) {
    case ChildEnd::finished:
      break;
    case ChildEnd::crashed:
      throw ToolError(outcome.signal != 0 ? "the importer crashed on this file (" +
                                                std::string(strsignal(outcome.signal)) + ")"
                                          : "the importer crashed on this file");
    case ChildEnd::out_of_memory:
      throw ToolError("the importer needed more than " + std::to_string(limits.memory_bytes >> 20) +
                      " MB for this file");
    case ChildEnd::timed_out:
      throw ToolError("the importer took more than " + std::to_string(limits.time.count() / 1000) +
                      " s on this file");
  }
  if (outcome.output.empty()) throw ToolError("the importer gave no answer");
  if (outcome.output[0] == kErrorAnswer) {
    throw ToolError(std::string(outcome.output.begin() + 1, outcome.output.end()));
  }
  return decode(outcome.output);
}

three_ds::Mesh import_mesh_in_child(const std::string& path, const ChildLimits& limits) {
  return as_one_object(import_model_in_child(path, limits));
}

std::string lower_extension(std::string_view path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::vector<std::string> model_suffixes() {
  std::string list;
  Assimp::Importer().GetExtensionList(list);
  std::vector<std::string> suffixes;
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ';');) {
    if (item.starts_with("*.")) item.erase(0, 2);
    std::transform(item.begin(), item.end(), item.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (item.empty() || item == "xml" || item == "raw" || item == "prj" ||
        item.find('.') != std::string::npos) {
      continue;
    }
    suffixes.push_back(item);
  }
  return suffixes;
}

three_ds::Mesh import_mesh(const std::string& path) { return as_one_object(import_model(path)); }

three_ds::Mesh as_one_object(const ImportedModel& model) {
  if (model.vertices.size() > kMaxRecords) {
    throw ToolError("more than 65,535 vertices after welding (" + grouped(model.vertices.size()) +
                    ")");
  }
  if (model.faces.size() > kMaxRecords) throw ToolError("more than 65,535 triangles");
  three_ds::Mesh mesh;
  mesh.name = model.name;
  mesh.vertices = model.vertices;
  mesh.faces.reserve(model.faces.size());
  for (const auto& face : model.faces) {
    mesh.faces.push_back({static_cast<std::uint16_t>(face[0]), static_cast<std::uint16_t>(face[1]),
                          static_cast<std::uint16_t>(face[2])});
  }
  return mesh;
}

ImportedModel import_model(const std::string& path, ObjReader reader) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw ToolError(std::filesystem::exists(path, ec) ? system_error_text(kErrorNotRegularFile)
                                                      : "no such file");
  }
  // assimp says only "Unable to open file" for a file it may not read; the system says why.
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    throw ToolError("cannot be read: " + system_error_text(errno));
  } else {
    ::close(fd);
  }
  refuse_impossible_counts(path);
  std::vector<ModelFile> files;
  note_file(files, path);
  // assimp turns a 3DS scene from its z-up axes into y-up ones, (x, y, z) -> (x, z, -y); a .3ds
  // is given back in its own axes, as the converter would read it, and other formats are turned
  // half a turn about x.
  const std::string extension = lower_extension(path);
  const bool three_ds_axes = extension == ".3ds";
  ImportedModel model;
  model.name = std::filesystem::path(path).stem().string().substr(0, 64);
  if (reader == ObjReader::plain_where_it_can && extension == ".obj" && read_plainly(path, model)) {
    model.files = std::move(files);
    return model;
  }
  Assimp::Importer importer;
  importer.SetIOHandler(new RecordingFiles(files));  // the importer owns it
  importer.SetPropertyInteger(
      AI_CONFIG_PP_RVC_FLAGS,
      aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS | aiComponent_COLORS |
          aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS | aiComponent_ANIMATIONS |
          aiComponent_TEXTURES | aiComponent_LIGHTS | aiComponent_CAMERAS | aiComponent_MATERIALS);
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                              aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  importer.SetPropertyBool(AI_CONFIG_PP_FD_REMOVE, true);
  // The reader's scene is checked before any step reads its indices: a damaged file can leave
  // faces naming vertices past their mesh's, which the steps would follow out of bounds. What
  // the steps give is checked again, by assimp's own validation and the same index check.
  const aiScene* scene = importer.ReadFile(path, 0);
  if (scene != nullptr) {
    note_pictures(*scene, path, files);  // before the steps drop the materials
    refuse_faces_past_vertices(*scene);
    refuse_points_and_lines(*scene);
    // The steps in assimp's order; the degenerate faces are found by ours where it can.
    scene = importer.ApplyPostProcessing(aiProcess_RemoveComponent | aiProcess_Triangulate |
                                         aiProcess_PreTransformVertices);
    if (scene != nullptr && !drop_degenerate_faces(scene->mMeshes, scene->mNumMeshes)) {
      scene = importer.ApplyPostProcessing(aiProcess_FindDegenerates);
    }
    if (scene != nullptr) {
      scene = importer.ApplyPostProcessing(aiProcess_SortByPType | aiProcess_FindInvalidData);
    }
  }
  // The last of the steps, ours (join_identical_vertices), before the validation.
  if (scene != nullptr) {
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) join_identical_vertices(*scene->mMeshes[m]);
  }
  if (scene != nullptr) scene = importer.ApplyPostProcessing(aiProcess_ValidateDataStructure);
  if (scene != nullptr) refuse_faces_past_vertices(*scene);
  if (scene == nullptr) {
    const std::string why = importer.GetErrorString();
    // assimp catches what its readers throw and keeps only the text: an allocation that failed
    // at the memory limit is that limit, not a damaged model.
    if (why.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
    // Points and lines are removed on import; a model of nothing else is left without meshes.
    const bool no_meshes = why.find("No meshes") != std::string::npos ||
                           why.find("mNumMeshes is 0") != std::string::npos;
    throw ToolError(no_meshes ? kNoMeshMessage : std::string(kAssimpRefusal) + why);
  }

  add_meshes(scene->mMeshes, scene->mNumMeshes, three_ds_axes, model);
  if (model.faces.empty()) throw ToolError(kNoMeshMessage);
  model.files = std::move(files);
  return model;
}

}  // namespace kxl
