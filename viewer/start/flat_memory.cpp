// Platform checks, the extended-memory block and its layout.
#include "viewer/start/flat_memory.h"

#include <string>

#include "common/object_image.h"
#include "common/shown_text.h"
#include "common/system_errors.h"
#include "platform/program_name.h"

namespace kxl {

Stop open_viewer_file(Platform& platform, const char* name, FileHandle& handle) {
  const int error = platform.files.open_read(name, handle);
  if (error == 0) return std::nullopt;
  if (error == kErrorNotRegularFile) {
    platform.console.write_error(program_name("viewer") + ": cannot open " + quoted(name) + ": " +
                                 system_error_text(error) + "\n");
  }
  return kMessage02;
}

Stop check_platform(const Platform& platform) {
  // The driver test comes first: a machine with neither gets message 00.
  if (!platform.memory.installed()) return kMessage00;
  if (platform.processor.protected_mode) return kMessage01;
  return std::nullopt;
}

void enter_flat_addressing() {}

Stop measure_object_file(ViewerState& state, Platform& platform) {
  if (Stop stop = open_viewer_file(platform, kObjectImageFileName, state.file_handle)) return stop;
  std::uint64_t size = 0;
  const int size_error = platform.files.size(state.file_handle, size);
  (void)platform.files.close(state.file_handle);
  if (size_error != 0) return kMessage02;
  // The request is 16 bits of kilobytes: a file whose block would not fit is refused like a
  // block the driver refuses.
  if (size > 0xFFFFFFFFu) return kMessage00;
  state.object_reserve_kb = static_cast<std::uint32_t>(size >> 10) + 1;
  if (flat_memory_request_kb(state.object_reserve_kb) > 0xFFFF ||
      state.object_reserve_kb > 0xFFFF) {
    return kMessage00;
  }
  return std::nullopt;
}

Stop allocate_flat_memory(ViewerState& state, Platform& platform) {
  const auto request = static_cast<std::uint16_t>(flat_memory_request_kb(state.object_reserve_kb));
  const std::optional<std::uint16_t> handle = platform.memory.allocate(request);
  if (!handle) return kMessage00;
  state.xms_handle = *handle;
  const std::uint32_t start = platform.memory.lock(state.xms_handle);
  state.object_base = (start + 3) & ~std::uint32_t{3};
  state.quotient256_base = state.object_base + state.object_reserve_kb * 1024;
  state.quotient64_base = state.quotient256_base + kQuotientTableSize;

  const std::uint32_t used = state.quotient64_base + kQuotientTableSize - state.object_base;
  state.flat.linear_start = state.object_base;
  state.flat.size = used;
  state.flat.host = platform.memory.resolve(state.object_base, used);
  if (state.flat.host == nullptr) {
    // The layout does not lie inside the block: never with the kilobyte of slack above.
    release_flat_memory(state, platform);
    return kMessage00;
  }
  return std::nullopt;
}

void release_flat_memory(ViewerState& state, Platform& platform) {
  platform.memory.unlock(state.xms_handle);
  platform.memory.free(state.xms_handle);
  state.flat = {};
}

}  // namespace kxl
