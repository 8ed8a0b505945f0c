// The fitting of an imported model to the chain: pure, no I/O.
#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "common/mesh_file.h"
#include "common/shown_text.h"
#include "common/tool_error.h"
#include "common/viewer_contract.h"
#include "tools/preparation/preparation.h"

namespace kxl::preparation {

namespace {

using Face = std::array<std::uint32_t, 3>;
using Vertex = std::array<float, 3>;

constexpr std::size_t kMostRecords = 65535;  // the 3DS lists count in 16 bits
// meshopt_simplify's error is relative to the model's extent: a hundredth keeps its shape; where
// that cannot reach the target, the sloppy simplifier may move anything.
constexpr float kSmallError = 0.01f;
constexpr float kAnyError = 1.0f;
// The careful simplifier takes about a second a million faces, and a model of millions ends
// with some 30,000 of them: one past this many is first brought down to it by the sloppy one,
// which takes a tenth of that, so that only the last of its detail is weighed with care. Far
// above the faces of any model a simplifier was run on before it (Debian's biggest has 110,000),
// so their results are as they were.
constexpr std::size_t kMostCarefulFaces = 250000;

// The same position is the same vertex; vertices no face names are dropped.
void weld(std::vector<Vertex>& vertices, std::vector<Face>& faces) {
  const std::size_t index_count = faces.size() * 3;
  std::vector<unsigned> remap(vertices.size());
  const std::size_t unique =
      meshopt_generateVertexRemap(remap.data(), faces.data()->data(), index_count, vertices.data(),
                                  vertices.size(), sizeof(Vertex));
  std::vector<Vertex> welded(unique);
  meshopt_remapVertexBuffer(welded.data(), vertices.data(), vertices.size(), sizeof(Vertex),
                            remap.data());
  meshopt_remapIndexBuffer(faces.data()->data(), faces.data()->data(), index_count, remap.data());
  vertices = std::move(welded);
}

struct Dropped {
  std::size_t degenerate = 0;
  std::size_t repeated = 0;
};

// A face naming a vertex twice draws nothing; the same face twice (in the same winding) draws
// the same pixels twice. The first of each stays, in the model's order.
Dropped drop_degenerate_and_repeated(std::vector<Face>& faces) {
  Dropped dropped;
  const auto rotated = [](const Face& f) {
    const std::size_t first =
        static_cast<std::size_t>(std::min_element(f.begin(), f.end()) - f.begin());
    return Face{f[first], f[(first + 1) % 3], f[(first + 2) % 3]};
  };
  std::vector<Face> keys(faces.size());
  std::transform(faces.begin(), faces.end(), keys.begin(), rotated);
  std::vector<std::uint32_t> order(faces.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<bool> keep(faces.size(), false);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Face& key = keys[order[i]];
    if (key[0] == key[1] || key[1] == key[2] || key[0] == key[2]) {
      ++dropped.degenerate;
    } else if (i > 0 && keys[order[i - 1]] == key) {
      ++dropped.repeated;
    } else {
      keep[order[i]] = true;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (keep[i]) faces[kept++] = faces[i];
  }
  faces.resize(kept);
  return dropped;
}

// Drops the vertices no face names, keeping the order of the rest.
void compact(std::vector<Vertex>& vertices, std::vector<Face>& faces) {
  constexpr auto kUnused = ~std::uint32_t{0};
  std::vector<std::uint32_t> remap(vertices.size(), kUnused);
  std::vector<Vertex> used;
  for (Face& face : faces) {
    for (std::uint32_t& index : face) {
      if (remap[index] == kUnused) {
        remap[index] = static_cast<std::uint32_t>(used.size());
        used.push_back(vertices[index]);
      }
      index = remap[index];
    }
  }
  vertices = std::move(used);
}

// One round of simplification toward `target_faces`: the careful simplifier, then the sloppy one
// only if the careful one stopped short.
std::vector<Face> simplify(const std::vector<Vertex>& vertices, const std::vector<Face>& given,
                           std::size_t target_faces) {
  std::vector<Face> first;
  if (given.size() > kMostCarefulFaces && target_faces < kMostCarefulFaces) {
    first.resize(given.size());
    first.resize(meshopt_simplifySloppy(first.data()->data(), given.data()->data(),
                                        given.size() * 3, vertices.data()->data(), vertices.size(),
                                        sizeof(Vertex), kMostCarefulFaces * 3, kAnyError, nullptr) /
                 3);
  }
  const std::vector<Face>& faces = first.empty() ? given : first;
  const std::size_t index_count = faces.size() * 3;
  std::vector<Face> out(faces.size());
  std::size_t kept = meshopt_simplify(out.data()->data(), faces.data()->data(), index_count,
                                      vertices.data()->data(), vertices.size(), sizeof(Vertex),
                                      target_faces * 3, kSmallError, 0, nullptr);
  if (kept > target_faces * 3) {
    std::vector<Face> sloppy(kept / 3);
    kept = meshopt_simplifySloppy(sloppy.data()->data(), out.data()->data(), kept,
                                  vertices.data()->data(), vertices.size(), sizeof(Vertex),
                                  target_faces * 3, kAnyError, nullptr);
    out = std::move(sloppy);
  }
  out.resize(kept / 3);
  return out;
}

// The limits in the user's words; `hint` says what to do about them.
std::string refusal(std::size_t faces, std::size_t vertices, bool doubled, const char* hint) {
  const std::string counted =
      doubled ? grouped(faces) + " faces and " + grouped(vertices) +
                    " vertices, drawn from both sides " + grouped(2 * faces) + " and " +
                    grouped(2 * vertices)
              : grouped(faces) + " faces and " + grouped(vertices) + " vertices";
  return "the model has " + counted +
         "; the viewer takes at most 65,535 faces and 65,535 vertices, and no more "
         "than " +
         grouped((kPackerInputAreaSize - kMeshObjectHeaderSize) / kMeshFaceSize) +
         " of both together; " + hint;
}

// The faces left once the degenerate and repeated ones are dropped: what the simplifier starts
// from.
std::size_t kept_faces(const Account& account) {
  return account.model_faces - account.degenerate_faces - account.repeated_faces;
}

}  // namespace

bool fits_the_chain(std::size_t face_count, std::size_t vertex_count) {
  return face_count <= kMostRecords && vertex_count <= kMostRecords &&
         mesh_object_size(static_cast<std::uint32_t>(face_count),
                          static_cast<std::uint32_t>(vertex_count)) <= kPackerInputAreaSize;
}

std::size_t count_open_edges(const std::vector<Face>& faces) {
  std::vector<std::uint64_t> edges;
  edges.reserve(faces.size() * 3);
  for (const Face& face : faces) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t a = face[k];
      const std::uint32_t b = face[(k + 1) % 3];
      if (a == b) continue;
      edges.push_back(std::uint64_t{std::min(a, b)} << 32 | std::max(a, b));
    }
  }
  std::sort(edges.begin(), edges.end());
  std::size_t open = 0;
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t j = i + 1;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    if (j - i == 1) ++open;
    i = j;
  }
  return open;
}

std::vector<std::string> notes_of(const Account& account) {
  std::vector<std::string> notes;
  if (account.objects > 1) {
    notes.push_back(std::to_string(account.objects) + " objects merged into one");
  }
  if (account.simplified_to > 0) {
    notes.push_back("simplified from " + grouped(kept_faces(account)) + " to " +
                    grouped(account.simplified_to) + " faces");
  }
  if (account.doubled) notes.push_back("open edges: each face also drawn from behind");
  return notes;
}

std::vector<std::string> describe(const Account& account, std::size_t faces, std::size_t vertices) {
  const auto counted = [](std::size_t n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
  };
  std::vector<std::string> lines;
  lines.push_back(account.objects > 1 ? "objects: " + grouped(account.objects) + " merged into one"
                                      : std::string("objects: 1"));
  const std::string read = counted(account.model_faces, "face", "faces") + ", " +
                           counted(account.model_vertices, "vertex", "vertices");
  if (account.untouched) {
    lines.push_back("read by the converter's walk: " + read);
    lines.push_back("taken as it is: the file goes to the converter byte for byte");
  } else {
    // assimp's own steps come first: they triangulate, put the meshes of one material together,
    // join repeated vertices and remove degenerate faces, so these counts may be below the
    // file's.
    lines.push_back("imported: " + read +
                    " (assimp triangulated them, joined repeated vertices and removed degenerate "
                    "faces)");
    lines.push_back("welded by position: " +
                    counted(account.welded_vertices, "vertex", "vertices") + " named by a face");
    lines.push_back("dropped: " + counted(account.degenerate_faces, "face", "faces") +
                    " naming a vertex twice, " + counted(account.repeated_faces, "face", "faces") +
                    " given again");
  }
  std::string open = "open edges: " + grouped(account.open_edges);
  if (account.doubled) {
    open += ", so each face is also drawn from behind: " + counted(faces / 2, "face", "faces") +
            " and " + counted(vertices / 2, "vertex", "vertices") + " added";
  } else if (account.open_edges > 0) {
    open += ", drawn from the front only (--one-sided)";
  }
  lines.push_back(open);
  lines.push_back(account.simplified_to > 0
                      ? "simplified: from " + grouped(kept_faces(account)) + " to " +
                            counted(account.simplified_to, "face", "faces")
                      : std::string("simplified: no, it fits"));
  lines.push_back("written: one object of " + counted(faces, "face", "faces") + ", " +
                  counted(vertices, "vertex", "vertices"));
  return lines;
}

Fitted fit_model(ImportedModel model, const Options& options) {
  Fitted fitted;
  Account& account = fitted.account;
  account.objects = std::max<std::size_t>(model.parts, 1);
  account.model_faces = model.faces.size();
  account.model_vertices = model.vertices.size();
  for (const Face& face : model.faces) {
    for (const std::uint32_t index : face) {
      if (index >= model.vertices.size()) {
        throw ToolError("a face names vertex " + grouped(index) + ", but the model has " +
                        grouped(model.vertices.size()) + " vertices");
      }
    }
  }
  weld(model.vertices, model.faces);
  const Dropped dropped = drop_degenerate_and_repeated(model.faces);
  account.degenerate_faces = dropped.degenerate;
  account.repeated_faces = dropped.repeated;
  if (model.faces.empty()) throw ToolError(kNoMeshMessage);
  compact(model.vertices, model.faces);
  account.welded_vertices = model.vertices.size();
  account.open_edges = count_open_edges(model.faces);

  const bool doubled = options.two_sided && account.open_edges > 0;
  account.doubled = doubled;
  // The back of an open mesh has vertices of its own: sharing the front's, each vertex normal
  // (the converter's average of the faces naming it) would sum a face and its reverse to nothing.
  const std::size_t per_face = doubled ? 2 : 1;
  if (!fits_the_chain(per_face * model.faces.size(), per_face * model.vertices.size())) {
    if (!options.simplify) {
      throw ToolError(refusal(model.faces.size(), model.vertices.size(), doubled,
                              "leave out --no-simplify to have it simplified to fit"));
    }
    if (options.on_step) options.on_step(kSimplifyingStep);
    // A closed mesh has about half as many vertices as faces; the first target leaves room for
    // that, and each round that still does not fit aims lower by what it missed.
    const std::size_t records = (kPackerInputAreaSize - kMeshObjectHeaderSize) / kMeshFaceSize;
    std::size_t target = std::min(kMostRecords / per_face, records * 2 / (3 * per_face));
    std::vector<Face> faces = model.faces;
    std::vector<Vertex> vertices = model.vertices;
    for (int round = 0;; ++round) {
      faces = simplify(vertices, faces, target);
      compact(vertices, faces);
      if (!faces.empty() && fits_the_chain(per_face * faces.size(), per_face * vertices.size()))
        break;
      if (faces.empty() || round == 20) {
        throw ToolError(refusal(model.faces.size(), model.vertices.size(), doubled,
                                "the simplifier cannot bring it within them"));
      }
      const double over =
          std::max({double(per_face * faces.size()) / double(kMostRecords),
                    double(per_face * vertices.size()) / double(kMostRecords),
                    double(per_face * (faces.size() + vertices.size())) / double(records)});
      const double aim = double(std::min(target, faces.size())) / over * 0.95;
      target = std::max<std::size_t>(1, static_cast<std::size_t>(aim));
    }
    model.faces = std::move(faces);
    model.vertices = std::move(vertices);
    account.simplified_to = model.faces.size();
  }
  if (doubled) {
    const auto count = static_cast<std::uint32_t>(model.vertices.size());
    model.vertices.reserve(2 * model.vertices.size());
    for (std::uint32_t v = 0; v < count; ++v) model.vertices.push_back(model.vertices[v]);
    const std::size_t faces = model.faces.size();
    for (std::size_t i = 0; i < faces; ++i) {
      const Face face = model.faces[i];
      model.faces.push_back({face[0] + count, face[2] + count, face[1] + count});
    }
  }
  fitted.notes = notes_of(account);

  fitted.mesh.name = model.name;
  fitted.mesh.vertices = std::move(model.vertices);
  fitted.mesh.faces.reserve(model.faces.size());
  for (const Face& face : model.faces) {
    fitted.mesh.faces.push_back({static_cast<std::uint16_t>(face[0]),
                                 static_cast<std::uint16_t>(face[1]),
                                 static_cast<std::uint16_t>(face[2])});
  }
  return fitted;
}

}  // namespace kxl::preparation
