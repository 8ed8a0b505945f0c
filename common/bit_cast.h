// kxl::bit_cast: the bits of one trivially copyable value read as another type of the same
// size. std::bit_cast where the standard library has it; the web toolchain's libc++ 13 lacks it,
// and there the compiler's own builtin (which std::bit_cast is made of) stands in.
#pragma once

#include <bit>
#include <type_traits>

namespace kxl {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

}  // namespace kxl
