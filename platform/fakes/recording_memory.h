// Extended memory that keeps the size of every allocate call, so tests can see the requests a
// program made. The real driver keeps no such log.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/extended_memory.h"

namespace kxl {

class RecordingExtendedMemory final : public ExtendedMemory {
 public:
  using ExtendedMemory::ExtendedMemory;
  std::optional<std::uint16_t> allocate(std::uint16_t kilobytes) override {
    requests.push_back(kilobytes);
    return ExtendedMemory::allocate(kilobytes);
  }

  std::vector<std::uint16_t> requests;
};

}  // namespace kxl
