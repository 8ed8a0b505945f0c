// One preparation of a user's model for the converter, shared by every door that takes a model.
//
// A .3ds of one object that is closed and fits goes to the converter as its bytes are, so its
// object image is exactly the one the converter makes of it. Everything else (other formats, a
// .3ds of several objects, an open mesh, a model past the chain's limits) is imported, placed
// and merged into one welded triangle mesh, cleared of degenerate and repeated faces, simplified
// until it fits the chain and, where it has open edges, given the reverse of every face, so it
// does not vanish while its back is turned: the viewer draws a face from its front only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/mesh_import/mesh_import.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl::preparation {

// The steps a preparation reports as it reaches them, for a door that shows its progress.
inline constexpr char kReadingStep[] = "reading";
inline constexpr char kPreparingStep[] = "preparing";
inline constexpr char kSimplifyingStep[] = "simplifying";
inline constexpr char kScalingStep[] = "scaling";

struct Options {
  bool simplify = true;   // off: a model past the limits is refused, saying which
  bool two_sided = true;  // off: an open mesh keeps its faces as they are
  // Called with each step as it starts (one of the k...Step texts); may be empty.
  std::function<void(const char* step)> on_step = nullptr;
};

// The most faces and vertices the chain takes for the first object: 65,535 of each (the 3DS
// lists count in 16 bits), and together no more than the packer's input area holds.
bool fits_the_chain(std::size_t face_count, std::size_t vertex_count);

// The edges used by one face only; a face naming a vertex twice has no edges.
std::size_t count_open_edges(const std::vector<std::array<std::uint32_t, 3>>& faces);
inline bool has_open_edges(const std::vector<std::array<std::uint32_t, 3>>& faces) {
  return count_open_edges(faces) > 0;
}

// What the preparation did to a model, counted: the notes say it in a line each, and meshinfo
// lists all of it, so the doors and the tool report the same model.
struct Account {
  std::size_t objects = 1;      // merged into one
  std::size_t model_faces = 0;  // every object's, as read
  std::size_t model_vertices = 0;
  std::size_t welded_vertices = 0;   // named by a kept face, once the same position is one vertex
  std::size_t degenerate_faces = 0;  // dropped: a vertex named twice, once welded
  std::size_t repeated_faces = 0;    // dropped: a face given again, in any rotation
  std::size_t open_edges = 0;        // used by one face only, before any simplifying
  std::size_t simplified_to = 0;     // the faces the simplifier kept; 0 when it was not needed
  bool doubled = false;              // each face also drawn from behind
  bool untouched = false;            // a .3ds given to the converter as its bytes are
};

// What was done, one line each, for the user ("5 objects merged into one", ...).
std::vector<std::string> notes_of(const Account& account);

// Every count of the account, one line each, as meshinfo prints them for `faces` and
// `vertices` written.
std::vector<std::string> describe(const Account& account, std::size_t faces, std::size_t vertices);

struct Fitted {
  three_ds::Mesh mesh;
  Account account;
  std::vector<std::string> notes;  // notes_of(account)
};

// The pure part: weld, drop degenerate and repeated faces, simplify to fit and double an open
// mesh. A model that cannot be made to fit (or may not be simplified) throws ToolError saying
// which limit it passes.
Fitted fit_model(ImportedModel model, const Options& options);

struct Preparation {
  std::vector<std::uint8_t> three_ds;  // the file the converter reads
  bool untouched = false;              // the model's own bytes
  std::size_t face_count = 0;          // of the one object written
  std::size_t vertex_count = 0;
  std::string scale_text;  // meshinfo's scale divisor for it
  Account account;
  std::vector<std::string> notes;     // notes_of(account)
  std::vector<std::string> warnings;  // meshinfo's warnings on the result
  // What the model is made of, as the import found it (ImportedModel::files); empty for a
  // model taken as it is, which is its own file alone.
  std::vector<ModelFile> files;
};

// A name ending in .3ds, in any case: the converter's own walk reads it first.
bool is_three_ds(const std::string& path);

// The model file at `path` to the converter's input; files it refers to (a glTF's buffers, an
// OBJ's materials) are read beside it. Errors are ToolError without the path, in the user's
// words (plain_words.h).
Preparation prepare(const std::string& path, const Options& options,
                    const ChildLimits& limits = kImportLimits);

}  // namespace kxl::preparation
