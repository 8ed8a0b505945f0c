/*
 * Finds the models under a folder, names them by content hash, keeps a text record of them between
 * runs and builds the page and the scripts that show them. An Entry ties these together: its key,
 * computed from the model's hash and those of the files it refers to, is the record's check on
 * itself, the name of the thumbnail the page loads and what a model's script announces itself by.
 * The writer and the reader of the record must stay in step field by field. Pages, scripts and
 * records are returned as text, and nothing here writes them to disk.
 */
#include "tools/collection/gallery.h"

#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>

#include "common/shown_text.h"
#include "common/system_errors.h"
#include "common/tool_error.h"
#include "tools/mesh_import/mesh_import.h"

namespace kxl::collection {
namespace {

// Changes whenever what the gallery makes of a model does, so that every model is made again.
constexpr std::string_view kMakersForm = "korvander-gallery 1\n";

// The name's suffix without its dot, in lower case.
std::string suffix_of(std::string_view name) {
  const std::string extension = lower_extension(name);
  return extension.empty() ? "" : extension.substr(1);
}

// The record's fields are separated by tabs; a tab, a newline or a backslash in one is escaped.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The backslash itself is doubled, so that a name holding a backslash and a t does not read
    // back as a tab.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes escaped. Returns false on a lone backslash at the end or an unknown letter after one,
// with `out` then half filled, so callers drop the line.
bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// Keeps empty fields: "a,,b" split at ',' gives "a", "" and "b", and an empty line gives one empty
// field. The views point into the text behind `line`, which must outlive them.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// The whole text must be one number that fits Number: "", "12x" and an overflowing value are all
// refused.
template <typename Number>
bool number_of(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool is_hash(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Text for the page: shown in its printable form, then with HTML's own characters escaped.
std::string html(std::string_view text) {
  std::string out;
  for (const char c : printable(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string gzipped(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  // 15 window bits, and 16 for gzip's header: what a browser's DecompressionStream('gzip') takes.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw ToolError("cannot start zlib's compressor");
  }
  // Room for the worst case up front, because deflate is called just once: with Z_FINISH it then
  // has to end with Z_STREAM_END, and any other result is an error.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw ToolError("zlib could not compress the object image");
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The last group may be short: its absent bytes count as zero, and `left` + 1 digits are
    // written before the padding. A lone 'M' (77) makes 0x4D0000, hence digits 19 and 16 and then
    // two '=': "TQ==".
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < left ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= left ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

}  // namespace

// Walks both names side by side, comparing digit runs as a whole where both have one, else byte
// with byte. Equal names give false, as std::sort requires of a strict order.
bool natural_less(std::string_view a, std::string_view b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Leading zeros do not count; then the longer run is the larger number.
      std::size_t ia = i, jb = j;
      while (ia < a.size() && a[ia] == '0') ++ia;
      while (jb < b.size() && b[jb] == '0') ++jb;
      std::size_t ea = ia, eb = jb;
      while (ea < a.size() && digit(a[ea])) ++ea;
      while (eb < b.size() && digit(b[eb])) ++eb;
      // The digits are compared as text and not converted, so a run of any length cannot overflow.
      // "model-9" against "model-10" has 1 digit against 2 and comes first.
      if (ea - ia != eb - jb) return ea - ia < eb - jb;
      if (const int c = a.substr(ia, ea - ia).compare(b.substr(jb, eb - jb)); c != 0) return c < 0;
      if (ea - i != eb - j) return ea - i < eb - j;  // fewer leading zeros first
      i = ea;
      j = eb;
      continue;
    }
    if (a[i] != b[j]) {
      // Unsigned, so that UTF-8 bytes from 0x80 up sort after ASCII whether or not char is signed.
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    }
    ++i;
    ++j;
  }
  // Reached when at least one name is used up: the one with less left comes first, "a" before
  // "a1".
  return a.size() - i < b.size() - j;
}

// The suffix is compared exactly, so `suffixes` must be in lower case and without dots; a name
// with no suffix is never a model.
bool is_model_name(std::string_view name, std::span<const std::string> suffixes) {
  const std::string suffix = suffix_of(name);
  return !suffix.empty() && std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

std::vector<std::string> find_models(const std::filesystem::path& dir,
                                     std::span<const std::string> suffixes) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(dir, fs::directory_options::skip_permission_denied, error);
  if (error) throw ToolError("cannot read the folder: " + error.message());
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) {
      error.clear();
      continue;
    }
    const std::string name = walk->path().filename().string();
    // is_directory follows links, so a link to a folder has to be ruled out by its own test;
    // further down it fails is_regular_file and is dropped.
    const bool folder = walk->is_directory(error) && !walk->is_symlink(error);
    if (name.starts_with('.')) {
      // Has to come before the next increment, which would otherwise walk into the hidden folder.
      if (folder) walk.disable_recursion_pending();
      continue;
    }
    if (folder || !walk->is_regular_file(error) || !is_model_name(name, suffixes)) continue;
    found.push_back(walk->path().lexically_relative(dir).generic_string());
  }
  std::sort(found.begin(), found.end(), natural_less);
  return found;
}

namespace {
// Padding each half to 16 digits keeps the result at 32 characters, which is_hash insists on; the
// 33rd is the terminating zero.
std::string hex(XXH128_hash_t hash) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return text;
}
}  // namespace

std::string content_hash(std::span<const std::uint8_t> bytes) {
  return hex(XXH3_128bits(bytes.data(), bytes.size()));
}

std::string file_hash(const std::filesystem::path& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot be read: " + system_error_text(errno);
    return "";
  }
  // XXH3_createState returns memory aligned as the state needs; the unique_ptr frees it on every
  // way out.
  const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state(XXH3_createState(),
                                                                              XXH3_freeState);
  if (state == nullptr || XXH3_128bits_reset(state.get()) != XXH_OK) throw std::bad_alloc();
  std::vector<char> piece(std::size_t{1} << 20);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The read that reaches the end fails but still delivers bytes, which gcount counts: a file of
    // 2.5 MiB is hashed as 1, 1 and 0.5 MiB.
    XXH3_128bits_update(state.get(), piece.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    why = "cannot be read: " + system_error_text(errno);
    return "";
  }
  return hex(XXH3_128bits_digest(state.get()));
}

// Depends on the order of `files` as well as on their paths and hashes. A file that was gone has
// "" here, so its return changes the key.
std::string key_of(std::string_view file_hash,
                   std::span<const std::pair<std::string, std::string>> files) {
  std::string all(kMakersForm);
  all += file_hash;
  for (const auto& [path, hash] : files) all += "\n" + path + "\t" + hash;
  return content_hash(std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
}

// A line is path, file hash and key, then "shown" with four fields or "refused" with one, then a
// path and a hash for each file referred to. read_record relies on these positions.
std::string write_record(std::span<const Entry> entries) {
  std::string out = "# korvander-gallery's record of what it made: a model a line\n";
  for (const Entry& e : entries) {
    out += escaped(e.path) + '\t' + e.file_hash + '\t' + e.key + '\t';
    if (e.shown) {
      out += "shown\t" + escaped(e.format) + '\t' + std::to_string(e.faces) + '\t' +
             std::to_string(e.model_faces) + '\t' + std::to_string(e.frame);
    } else {
      out += "refused\t" + escaped(e.reason);
    }
    for (const auto& [path, hash] : e.files) out += '\t' + escaped(path) + '\t' + hash;
    out += '\n';
  }
  return out;
}

std::vector<Entry> read_record(std::string_view text) {
  std::vector<Entry> entries;
  for (const std::string_view line : split(text, '\n')) {
    if (line.empty() || line.starts_with('#')) continue;
    const std::vector<std::string_view> f = split(line, '\t');
    Entry e;
    // Five fields make the shortest line there can be: a refused model that refers to no files.
    if (f.size() < 5 || !unescape(f[0], e.path) || !is_hash(f[1]) || !is_hash(f[2])) continue;
    e.file_hash = f[1];
    e.key = f[2];
    std::size_t next = 0;
    if (f[3] == "shown" && f.size() >= 8) {
      e.shown = true;
      if (!unescape(f[4], e.format) || !number_of(f[5], e.faces) ||
          !number_of(f[6], e.model_faces) || !number_of(f[7], e.frame)) {
        continue;
      }
      next = 8;
    } else if (f[3] == "refused") {
      if (!unescape(f[4], e.reason)) continue;
      next = 5;
    } else {
      continue;
    }
    // What is left must pair up as path and hash, which also keeps f[i + 1] inside the list.
    bool whole = (f.size() - next) % 2 == 0;
    for (std::size_t i = next; whole && i < f.size(); i += 2) {
      std::string path;
      whole = unescape(f[i], path) && (f[i + 1].empty() || is_hash(f[i + 1]));
      e.files.emplace_back(std::move(path), std::string(f[i + 1]));
    }
    // Recomputing the key catches damage to the hashes or the paths of the files, and drops
    // entries made under another kMakersForm.
    if (whole && e.key == key_of(e.file_hash, e.files)) entries.push_back(std::move(e));
  }
  return entries;
}

std::string format_name(std::string_view path) {
  const std::string suffix = suffix_of(path);
  if (suffix == "gltf") return "glTF";
  if (suffix == "glb") return "GLB";
  if (suffix == "blend") return "Blender";
  std::string upper = suffix;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

std::string page_html(std::string_view title, std::span<const Entry> entries, bool live) {
  std::vector<const Entry*> shown;
  std::vector<const Entry*> refused;
  for (const Entry& e : entries) (e.shown ? shown : refused).push_back(&e);
  const auto by_path = [](const Entry* a, const Entry* b) {
    return natural_less(a->path, b->path);
  };
  std::sort(shown.begin(), shown.end(), by_path);
  std::sort(refused.begin(), refused.end(), by_path);
  const auto count = [](std::size_t n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
  };
  std::string summary = count(shown.size(), "model", "models");
  if (!refused.empty()) {
    summary += ", " + count(refused.size(), "file it could not show", "files it could not show");
  }
  std::ostringstream page;
  page << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<title>Models in "
       << html(title)
       << "</title><link rel=\"stylesheet\" href=\"gallery.css\">\n"
          "<script src=\"gallery.js\" defer></script></head>\n<body data-viewer=\""
       << (live ? std::string(kViewerFolder) + "/" : "") << "\">\n<header><h1>" << html(title)
       << "</h1><p class=\"summary\">" << summary
       << "</p></header>\n<main>\n<ul class=\"tiles\">\n";
  for (const Entry* e : shown) {
    const std::string name = html(e->path);
    std::string facts = html(e->format) + ", " + grouped(e->model_faces) +
                        (e->model_faces == 1 ? " face" : " faces");
    // A model of 5 faces of which 4 are drawn reads "5 faces (4 shown)"; equal counts add nothing.
    if (e->faces != e->model_faces) facts += " (" + grouped(e->faces) + " shown)";
    // The key goes in as it is, since key_of makes it of hex digits alone; the path can hold
    // quotes, hence html before it lands in attributes.
    page << "  <li class=\"tile\" data-key=\"" << e->key << "\" data-name=\"" << name << "\">\n"
         << "    <button type=\"button\" class=\"turn\" aria-label=\"Turn " << name << "\">"
         << "<img src=\"" << kModelsFolder << "/" << e->key << ".png\" width=\"" << kTileSide
         << "\" height=\"" << kTileSide << "\" loading=\"lazy\" decoding=\"async\" alt=\"" << name
         << ", as the viewer shows it\"></button>\n"
         << "    <p class=\"name\">" << name << "</p>\n"
         << "    <p class=\"facts\">" << facts << "</p>\n  </li>\n";
  }
  page << "</ul>\n";
  if (!refused.empty()) {
    page << "<section class=\"refused\"><h2>Files it could not show</h2>\n<ul>\n";
    for (const Entry* e : refused) {
      page << "  <li><span class=\"name\">" << html(e->path) << "</span>: <span class=\"reason\">"
           << html(e->reason) << "</span></li>\n";
    }
    page << "</ul>\n</section>\n";
  }
  page << "</main></body></html>\n";
  return page.str();
}

// Both arguments fit in single quotes unescaped: a key from key_of is hex digits, and base64's
// alphabet has neither a quote nor a backslash.
std::string model_script(std::string_view key, std::span<const std::uint8_t> object_image) {
  return "korvanderGallery.arrived('" + std::string(key) + "', '" + base64(gzipped(object_image)) +
         "');\n";
}

}  // namespace kxl::collection
