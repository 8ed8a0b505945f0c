// Files read and written whole: any regular file, a picture's inputs refused by their size and
// first bytes before the rest is read, and an output put in place only when complete.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kxl {

// The whole content of a regular file. Throws ToolError when it cannot be read.
std::vector<std::uint8_t> read_whole_file(const std::string& path);
// The same for the two inputs, each refused by its size and first bytes before the rest is
// read: an image file (check_image_file), and a .scx picture of exactly 66,314 bytes.
std::vector<std::uint8_t> read_image_file(const std::string& path);
std::vector<std::uint8_t> read_scx_file(const std::string& path);

// Puts the bytes in place as path through ReplacedFile (platform/replaced_file.h). Throws
// ToolError, leaving path as it was, on failure.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace kxl
