// The vector forms the frame code comes in. Every form gives the same bytes; a wider one is only
// faster, and runs only where the processor has it.
#pragma once

#include <cstdint>

// x86-64 builds carry an AVX2 form beside the SSE2 baseline, chosen when the program runs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KXL_AVX2_FORM 1
#else
#define KXL_AVX2_FORM 0
#endif

namespace kxl {

enum class VectorForm : std::uint8_t { baseline, avx2 };
inline constexpr VectorForm kVectorForms[] = {VectorForm::baseline, VectorForm::avx2};

inline const char* vector_form_name(VectorForm form) {
  return form == VectorForm::avx2 ? "avx2" : "baseline";
}

// Whether this build has `form` and this processor can run it.
inline bool vector_form_available(VectorForm form) {
  if (form == VectorForm::baseline) return true;
#if KXL_AVX2_FORM
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2;
#else
  return false;
#endif
}

inline VectorForm best_vector_form() {
  return vector_form_available(VectorForm::avx2) ? VectorForm::avx2 : VectorForm::baseline;
}

}  // namespace kxl
