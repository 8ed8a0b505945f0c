// Reading the tools' files whole, refused by their size and first bytes before the rest is
// read, and putting outputs in place.
#include "tools/picture/picture_files.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/system_errors.h"
#include "common/tool_error.h"
#include "platform/files.h"
#include "platform/replaced_file.h"
#include "tools/picture/image_codecs.h"
#include "tools/picture/scx_picture.h"

namespace kxl {
namespace {

// A regular file's bytes, no more than its size when opened. `check` sees that size and the
// first `head` bytes (all of a shorter file) before the rest is read, and throws to refuse it.
template <typename Check>
std::vector<std::uint8_t> read_checked(const std::string& path, std::size_t head, Check check) {
  std::error_code code;
  const auto status = std::filesystem::status(path, code);
  if (code) throw ToolError("cannot open: " + code.message());
  if (!std::filesystem::is_regular_file(status))
    throw ToolError(system_error_text(kErrorNotRegularFile));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open: " + system_error_text(errno));
  const std::uint64_t size = std::filesystem::file_size(path, code);
  if (code) throw ToolError("cannot open: " + code.message());
  const auto read_up_to = [&](std::vector<std::uint8_t>& bytes, std::uint64_t count) {
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(count));
    in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(count));
    bytes.resize(at + static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw ToolError("read error");
  };
  std::vector<std::uint8_t> bytes;
  read_up_to(bytes, std::min<std::uint64_t>(head, size));
  check(std::span<const std::uint8_t>(bytes), size);
  if (size > bytes.size()) read_up_to(bytes, size - bytes.size());
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
  return read_checked(path, 0, [](std::span<const std::uint8_t>, std::uint64_t) {});
}

std::vector<std::uint8_t> read_image_file(const std::string& path) {
  return read_checked(path, kImageSignatureSize, check_image_file);
}

std::vector<std::uint8_t> read_scx_file(const std::string& path) {
  return read_checked(path, 0, [](std::span<const std::uint8_t>, std::uint64_t size) {
    if (!is_scx_size(size)) throw ToolError(scx_size_refusal(size));
  });
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  ReplaceFailure failure;
  if (const int error = replace_file(host_files(), path, bytes, failure)) {
    throw ToolError("cannot write: " + system_error_text(error));
  }
}

}  // namespace kxl
