// Extended memory: an emulated XMS driver. Blocks are allocated in kilobytes, locked to a stable
// 32-bit linear address for as long as they live, and resolved to host memory in one place
// (resolve). The address the first lock returns is a setting (default 110000h, just above the
// first megabyte) so tests can place a block at any alignment; later blocks follow it.
//
// "Driver present" and "processor in protected mode" are answers of this layer too: here the
// driver is always present and the processor never in protected mode, unless a test says so.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kxl {

struct ExtendedMemorySettings {
  bool installed = true;
  std::uint32_t capacity_kb = 64 * 1024;
  std::uint32_t first_lock_address = 0x110000;
};

class ExtendedMemory {
 public:
  explicit ExtendedMemory(ExtendedMemorySettings settings = {});
  virtual ~ExtendedMemory() = default;

  // The installation check (multiplex 4300h answering 80h).
  bool installed() const { return settings_.installed; }
  // Allocates a block of `kilobytes`; nothing when the capacity left is smaller. Virtual so a
  // test double can watch the requests.
  virtual std::optional<std::uint16_t> allocate(std::uint16_t kilobytes);
  // Locks the block and gives its 32-bit linear start address (stable until it is freed).
  std::uint32_t lock(std::uint16_t handle);
  void unlock(std::uint16_t handle);
  void free(std::uint16_t handle);

  // Host memory behind linear addresses [linear, linear + length) of one live block, or nullptr
  // when that range is not wholly inside one. The only place a linear address becomes a pointer.
  std::uint8_t* resolve(std::uint32_t linear, std::uint32_t length);

  std::uint32_t allocated_kb() const { return allocated_kb_; }
  int live_blocks() const { return static_cast<int>(blocks_.size()); }
  int locked_blocks() const;

 private:
  // calloc'd rather than a zero-filled vector: a large block then comes as zero pages the
  // system maps only when touched, instead of being written through once before use.
  struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  struct Block {
    std::uint32_t linear = 0;
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t, FreeBytes> bytes;
    int locks = 0;
  };
  ExtendedMemorySettings settings_;
  std::map<std::uint16_t, Block> blocks_;
  std::uint16_t next_handle_ = 1;
  std::uint32_t next_linear_;
  std::uint32_t allocated_kb_ = 0;
};

// The processor's answer to "already in protected mode?" (the PE bit of the status word).
struct Processor {
  bool protected_mode = false;
};

}  // namespace kxl
