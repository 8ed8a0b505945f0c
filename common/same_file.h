// Whether two names are one file, for the tools that would otherwise write their output over
// their input: the output replaces what its name held, so a model or picture named twice (a
// link, "./in.obj") would be destroyed by its own conversion.
#pragma once

#include <string>

namespace kxl {

// True when both names exist and stand for the same file: the same device and inode.
bool is_same_file(const std::string& first, const std::string& second);

}  // namespace kxl
