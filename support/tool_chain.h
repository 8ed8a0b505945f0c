// Object images made the way a user makes them: a .3ds model through the converter's and the
// packer's own code, in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxl::test_support {

// "test.kvx" from the 3DS bytes: the converter at `scale`, then the packer. Throws when either
// fails.
std::vector<std::uint8_t> object_image_via_tools(const std::vector<std::uint8_t>& model,
                                                 const std::string& scale);

// The built-in sample model through the converter (at its own scale divisor) and the packer.
std::vector<std::uint8_t> sample_object_image();

}  // namespace kxl::test_support
