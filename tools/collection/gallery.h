// A gallery of a folder of models: what `gallery DIR OUT` finds, keeps between runs and writes.
// OUT holds the page (index.html and its two files), the element's files (viewer/), each model's
// thumbnail and object image (models/), and the record of what the last run made, by which a
// run redoes only the models whose files changed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/collection/gallery_files.h"

namespace kxl::collection {

inline constexpr char kPageName[] = "index.html";
inline constexpr char kRecordName[] = "korvander-gallery.tsv";
inline constexpr char kModelsFolder[] = "models";
inline constexpr char kViewerFolder[] = "viewer";
// A tile's thumbnail side: the frame at one pixel a pixel.
inline constexpr std::size_t kTileSide = 256;

// Whether a file of this name is taken as a model: by its suffix, in any case, among the
// importer's.
bool is_model_name(std::string_view name, std::span<const std::string> suffixes);

// Whether `a` comes before `b` as a file manager lists names: runs of digits by their value
// ("model-9" before "model-10"), the rest byte by byte.
bool natural_less(std::string_view a, std::string_view b);

// The models under `dir` and its folders, as paths relative to it with '/' between names, in
// natural_less order. Hidden files and folders (a name starting with '.') are passed over, and so
// is a folder that cannot be read; links to folders are not followed, links to files are.
std::vector<std::string> find_models(const std::filesystem::path& dir,
                                     std::span<const std::string> suffixes);

// 32 hex digits naming `bytes` by content.
std::string content_hash(std::span<const std::uint8_t> bytes);
// The same of a file's bytes, read a piece at a time; "" with `why` said when it cannot be read.
std::string file_hash(const std::filesystem::path& path, std::string& why);

// One model of the gallery, as the record keeps it.
struct Entry {
  std::string path;       // relative to DIR
  std::string file_hash;  // of the model's own file
  std::string key;        // of its file and every file it refers to: the names in models/
  bool shown = false;
  std::string format;             // as the page names it ("OBJ", "glTF")
  std::uint64_t faces = 0;        // shown
  std::uint64_t model_faces = 0;  // as the model has them
  std::uint32_t frame = 0;        // the run's frame the thumbnail is
  std::string reason;             // why it is not shown
  // The files it refers to (a glTF's buffers, an OBJ's materials) as the import found them,
  // each with its content_hash, or "" for one that is gone.
  std::vector<std::pair<std::string, std::string>> files;
};

// The key of a model whose own file hashes to `file_hash` and whose other files to `files`.
std::string key_of(std::string_view file_hash,
                   std::span<const std::pair<std::string, std::string>> files);

// The record as a text of one line an entry, and back; lines it cannot read are left out, so a
// damaged record only costs the models it names being made again.
std::string write_record(std::span<const Entry> entries);
std::vector<Entry> read_record(std::string_view text);

// The format's name on the page, from the file's suffix.
std::string format_name(std::string_view path);

// index.html for `entries` (those shown first, then those refused, each in natural_less order of
// their paths), the
// gallery of the folder named `title`; `live` when the element's files are in viewer/.
std::string page_html(std::string_view title, std::span<const Entry> entries, bool live);

// models/KEY.js: the object image, gzipped and in base64, handed to the page's
// korvanderGallery.arrived(KEY, BASE64) by a script element, which a page opened from disk may
// load where it may fetch nothing.
std::string model_script(std::string_view key, std::span<const std::uint8_t> object_image);

}  // namespace kxl::collection
