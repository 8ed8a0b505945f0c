// The emulated extended-memory driver.
#include "platform/extended_memory.h"

#include <algorithm>

namespace kxl {

ExtendedMemory::ExtendedMemory(ExtendedMemorySettings settings)
    : settings_(settings), next_linear_(settings.first_lock_address) {}

std::optional<std::uint16_t> ExtendedMemory::allocate(std::uint16_t kilobytes) {
  // The subtraction cannot wrap, because this check keeps allocated_kb_ from ever exceeding the
  // capacity.
  if (!settings_.installed || kilobytes > settings_.capacity_kb - allocated_kb_)
    return std::nullopt;
  const std::uint64_t bytes = std::uint64_t{kilobytes} * 1024;
  // Addresses only move upward and a freed range is not handed out again, so the address space can
  // run out before the capacity does.
  if (std::uint64_t{next_linear_} + bytes > 0xFFFFFFFFull) return std::nullopt;
  const std::uint16_t handle = next_handle_++;
  // A block of 0 KB still gets an address of its own.
  // At most 64 MB (a 16-bit count of kilobytes): a size_t on every host.
  const auto size = static_cast<std::size_t>(bytes);
  // calloc may return null for a size of zero, which would look like a failure, so at least one
  // byte is requested.
  auto* memory = static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1));
  if (memory == nullptr) return std::nullopt;
  Block& block = blocks_[handle];
  block.linear = next_linear_;
  block.size = size;
  block.bytes.reset(memory);
  next_linear_ += static_cast<std::uint32_t>(bytes);
  allocated_kb_ += kilobytes;
  return handle;
}

std::uint32_t ExtendedMemory::lock(std::uint16_t handle) {
  const auto it = blocks_.find(handle);
  if (it == blocks_.end()) return 0;
  ++it->second.locks;
  return it->second.linear;
}

void ExtendedMemory::unlock(std::uint16_t handle) {
  const auto it = blocks_.find(handle);
  // An unlock without a matching lock is ignored, so the count never goes negative.
  if (it != blocks_.end() && it->second.locks > 0) --it->second.locks;
}

void ExtendedMemory::free(std::uint16_t handle) {
  const auto it = blocks_.find(handle);
  if (it == blocks_.end()) return;
  // Sizes are whole kilobytes, so this gives back exactly what allocate added; a locked block is
  // freed too.
  allocated_kb_ -= static_cast<std::uint32_t>(it->second.size / 1024);
  blocks_.erase(it);
}

std::uint8_t* ExtendedMemory::resolve(std::uint32_t linear, std::uint32_t length) {
  for (auto& [handle, block] : blocks_) {
    if (linear < block.linear) continue;
    const std::uint64_t offset = linear - block.linear;
    // The 64-bit sum cannot wrap. In a 64 KB block at 110000h, 16 bytes at 11FFF0h fit (65520 + 16
    // = 65536), but 17 do not.
    if (offset + length <= block.size) return block.bytes.get() + offset;
  }
  return nullptr;
}

int ExtendedMemory::locked_blocks() const {
  int count = 0;
  for (const auto& [handle, block] : blocks_) count += block.locks > 0 ? 1 : 0;
  return count;
}

}  // namespace kxl
