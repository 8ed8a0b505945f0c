// Flat memory: the platform checks, the extended-memory block and its layout.
//
//   L                      the block's locked linear address
//   object_base            L raised to a multiple of 4; object_reserve_kb * 1024 bytes
//   quotient256_base       object_base + object_reserve_kb * 1024; 524,288 bytes
//   quotient64_base        quotient256_base + 524,288; 524,288 bytes
//
// Each operation that can fail gives the message to stop with; the caller prints it.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "viewer/start/stored_texts.h"
#include "viewer/viewer_state.h"

namespace kxl {

inline constexpr std::uint32_t kQuotientTableSize = 0x80000;

// Opens one of the viewer's files for reading, else message 02. A name that is not a plain
// file (a pipe, a device) is refused at once, and said on standard error too: the stored
// message alone would not tell why.
Stop open_viewer_file(Platform& platform, const char* name, FileHandle& handle);
// XMS driver present, else message 00; processor not in protected mode, else message 01.
Stop check_platform(const Platform& platform);
// Flat 32-bit addressing is what the emulated memory gives anyway: nothing to switch.
void enter_flat_addressing();
// Opens "test.kvx" and sets object_reserve_kb from its size; message 02 when it cannot be
// opened, message 00 when the block it needs is beyond the 16-bit request.
Stop measure_object_file(ViewerState& state, Platform& platform);
// Allocates and locks the block and lays out FlatMemory; message 00 when it is refused.
Stop allocate_flat_memory(ViewerState& state, Platform& platform);
// Unlocks and frees the block.
void release_flat_memory(ViewerState& state, Platform& platform);

// The request in kilobytes for a given reserve: the reserve's low 16 bits, 512 KB per quotient
// table, and 1 KB that holds the up to 3 bytes the alignment of object_base moves the layout by.
constexpr std::uint32_t flat_memory_request_kb(std::uint32_t object_reserve_kb) {
  return (object_reserve_kb & 0xFFFFu) + 512 + 512 + 1;
}

}  // namespace kxl
