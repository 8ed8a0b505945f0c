// The `picture` program without its main, so that tests can run it in-process:
//
//   picture to-scx IN.png|IN.jpg OUT.scx   crop, scale to 256 x 256, 256 colours of 6 bits
//   picture to-png IN.scx OUT.png          the picture as an 8-bit palette PNG
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/picture/picture_files.h"

namespace kxl {

// What a wrong command line prints on standard error, and `picture --help` on standard output,
// naming the program as it runs.
std::string picture_usage();

// The arguments after the program name. Returns the exit code: 0 on success; 1 when a file
// cannot be read, decoded or written, is not a picture of its kind (a .scx of any size but
// 66,314 bytes), or when the output names the input itself, after one line on `errors` naming
// the file (in the printable form of common/shown_text.h); 2 for a wrong command line, after the
// usage. The output is written through ReplacedFile and appears as OUT only when complete, so a
// failure leaves no output file.
int run_picture(std::span<const std::string_view> arguments, std::ostream& errors);

// to-scx on a PNG or JPEG file's bytes: the .scx file's bytes. Throws ToolError when the bytes
// are not an image it can take.
std::vector<std::uint8_t> scx_from_image(std::span<const std::uint8_t> file);

}  // namespace kxl
