// The mesh file writer: objects first to last of object_table, each as its two counts, its
// face records and its vertex records, every field little-endian as common/mesh_file.h lays it
// out. Create, write and close failures stop with the system's error number, a short write
// with 101. The file is written beside its target and renamed over it when complete, so a stop
// leaves an older mesh file as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "converter/converter_state.h"

namespace kxl::converter {

void write_mesh_file(ConverterState& state, std::string_view path, std::uint16_t first,
                     std::uint16_t last);

}  // namespace kxl::converter
