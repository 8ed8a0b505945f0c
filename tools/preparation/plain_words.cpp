// The importer's refusals in the user's words.
#include "tools/preparation/plain_words.h"

#include <cctype>
#include <string_view>

#include "common/shown_text.h"
#include "tools/mesh_import/mesh_import.h"

namespace kxl::preparation {

namespace {

// The text between the first pair of double quotes after `after`, or empty.
std::string quoted_after(const std::string& text, std::string_view after) {
  const std::size_t at = text.find(after);
  if (at == std::string::npos) return {};
  const std::size_t open = text.find('"', at + after.size());
  if (open == std::string::npos) return {};
  const std::size_t close = text.find('"', open + 1);
  if (close == std::string::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

// The archive a file is by its first bytes, as a user knows it; empty for none.
std::string_view archive_in(std::string_view head, std::string_view extension) {
  if (head.starts_with(std::string_view("PK\x03\x04", 4))) {
    // AMF allows its XML zip-compressed, which this importer does not unpack.
    return extension == ".amf" ? "a zip-compressed AMF" : "a ZIP archive";
  }
  if (head.starts_with("\x1f\x8b")) return "a gzip archive";
  return {};
}

// The formats that are ZIP archives which assimp opens itself.
bool is_zip_format(std::string_view extension) {
  return extension == ".3mf" || extension == ".zae" || extension == ".pk3";
}

// The extension as a user names the format: ".ply" is PLY.
std::string format_name(std::string_view extension) {
  std::string kind;
  for (const char c : extension.substr(1))
    kind += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return printable(kind);
}

}  // namespace

std::string gltf_version_in(std::string_view head) {
  const std::size_t asset = head.find("\"asset\"");
  if (asset == std::string_view::npos) return {};
  const std::size_t open = head.find('{', asset);
  if (open == std::string_view::npos) return {};
  // A walk over the asset object, strings skipped whole, that looks at its own keys only.
  int depth = 0;
  for (std::size_t at = open; at < head.size(); ++at) {
    const char c = head[at];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return {};
    } else if (c == '"') {
      const std::size_t end = head.find('"', at + 1);
      if (end == std::string_view::npos) return {};
      const std::string_view text = head.substr(at + 1, end - at - 1);
      at = end;
      const std::size_t colon = head.find_first_not_of(" \t\r\n", end + 1);
      if (depth != 1 || text != "version" || colon == std::string_view::npos ||
          head[colon] != ':') {
        continue;
      }
      const std::size_t value = head.find_first_not_of(" \t\r\n", colon + 1);
      if (value == std::string_view::npos || head[value] != '"') return {};
      const std::size_t value_end = head.find('"', value + 1);
      if (value_end == std::string_view::npos || value_end - value > 32) return {};
      return std::string(head.substr(value + 1, value_end - value - 1));
    }
  }
  return {};
}

std::string in_plain_words(const std::string& import_message, std::string_view extension,
                           std::string_view head) {
  // A file packed into an archive is no model of its name's kind, whatever a reader made of it.
  const bool reader_refused = import_message.starts_with(kAssimpRefusal);
  if (const std::string_view archive = archive_in(head, extension); !archive.empty()) {
    if (!is_zip_format(extension)) {
      return "it is " + std::string(archive) +
             ", which this importer does not open: unpack it first";
    }
    if (reader_refused) {
      return "it is a ZIP archive that this importer could not open as " + format_name(extension) +
             ": unpack it first";
    }
  }
  if (!reader_refused) return import_message;
  const std::string why = import_message.substr(kAssimpRefusal.size());
  const auto has = [&why](std::string_view part) { return why.find(part) != std::string::npos; };

  // glTF keeps its geometry in buffers beside the .gltf, named in it.
  if (const std::string buffer = quoted_after(why, "could not open referenced file");
      !buffer.empty()) {
    return "the file " + quoted(buffer) +
           " it refers to is missing: keep it beside the model (in the page, drop or choose "
           "both together)";
  }
  if (const std::string buffer = quoted_after(why, "error while reading referenced file");
      !buffer.empty()) {
    return "the file " + quoted(buffer) + " it refers to is cut short or damaged";
  }
  if (has("Draco mesh compression not supported")) {
    return "its meshes are Draco-compressed (glTF's KHR_draco_mesh_compression), which this "
           "importer cannot read: save the model without Draco compression";
  }
  if (has("Unsupported binary glTF version")) {
    return "it is a binary glTF (.glb) of a version this importer does not read: save it as "
           "glTF 2.0";
  }
  if (const std::size_t at = why.find("Unsupported glTF version: "); at != std::string::npos) {
    const std::string version =
        why.substr(at + std::string_view("Unsupported glTF version: ").size());
    return "it is glTF " + (version.empty() ? std::string("of no version") : printable(version)) +
           ", which this importer does not read: save it as glTF 2.0";
  }
  // A glTF whose version no reader takes is not even recognised as glTF.
  const bool gltf = extension == ".gltf" || extension == ".glb";
  const std::string gltf_version = gltf ? gltf_version_in(head) : "";
  if (has("No suitable reader found") && gltf && !gltf_version.empty() &&
      !gltf_version.starts_with("1.") && !gltf_version.starts_with("2.")) {
    return "it is glTF " + printable(gltf_version) +
           ", which this importer does not read: save it as glTF 2.0";
  }
  // assimp's glTF 1.0 reader looks into the files a .gltf names before it takes it: one that
  // is missing or damaged leaves no reader at all.
  if (has("No suitable reader found") && gltf && gltf_version.starts_with("1.")) {
    return "it is glTF " + printable(gltf_version) +
           " and its reader could not open it: a file it refers to (its .bin, or another it "
           "names) is most likely missing or damaged: keep them beside the model (in the page, "
           "drop or choose them together)";
  }
  if (has("No suitable reader found")) {
    return "not a model file of a kind that can be read: neither its name's extension nor its "
           "first bytes match a model format (OBJ, PLY, STL, glTF/GLB, OFF, 3DS, ...)";
  }
  // assimp's steps drop points and lines and then find nothing left to place.
  if (has("No output meshes") || has("is too small")) return kNoMeshMessage;
  // Any other reader's complaint: the file is not what its name says, or is damaged.
  std::string kind = "a model";
  if (gltf) {
    kind = "glTF";
  } else if (extension.size() > 1) {
    kind = format_name(extension);
  }
  return "it cannot be read as " + kind + " (it is damaged, or not " + kind +
         " at all): " + printable(why);
}

}  // namespace kxl::preparation
