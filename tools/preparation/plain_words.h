// The importer's refusals in the user's words: what is wrong with the file and what to do, for
// every door that prepares a model (mesh_to_3ds, the demo, the page). assimp's own text names
// its reader's internals ("all meshes are orphaned", "No suitable reader found for ... file
// \"/models/x\""), which tells a user nothing.
#pragma once

#include <string>
#include <string_view>

namespace kxl::preparation {

// The user's words for `import_message`, a message of the import (assimp's text after "not a
// model assimp can read: ") of a file named with `extension` (".gltf", lower case) whose first
// bytes are `head` (a glTF's "asset" version is read there, an archive's signature); a message
// it does not know says the file is damaged or not of its kind, with the reader's own words
// after it. An archive (ZIP, gzip) is said to be one, to be unpacked first, whatever the reader
// made of it; only a ZIP format that assimp reads (3MF, ZAE, PK3) keeps the refusals that are
// not its reader's.
std::string in_plain_words(const std::string& import_message, std::string_view extension = {},
                           std::string_view head = {});

// The "version" of the "asset" object in the first bytes of a glTF (a .glb's JSON comes first
// too), not one of an object inside it (a glTF 1.0 "profile" has a version of its own); empty
// when none is found there.
std::string gltf_version_in(std::string_view head);

}  // namespace kxl::preparation
