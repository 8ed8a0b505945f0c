// How the terminal keyboard reads the bytes a terminal sends: a key is one byte, or an escape
// sequence (ESC '[' ... final byte, ESC 'O' byte) for arrows, function keys and the like. The Esc
// key alone sends a lone ESC byte.
#pragma once

#include <cstdint>
#include <span>

namespace kxl {

// Whether the last key among `bytes` (all the bytes one poll read) is the Esc key going down;
// `escape_down` is the answer before them, kept when `bytes` is empty. An ESC that the same read
// follows with '[' or 'O' starts a sequence, which is some other key; an ESC followed by any
// other byte is Esc and then that key.
bool last_key_is_escape(std::span<const std::uint8_t> bytes, bool escape_down);

}  // namespace kxl
