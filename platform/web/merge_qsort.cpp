// The qsort that libimagequant is built with for the web (tools/scripts/web_libraries.sh
// compiles it with -Dqsort=kxl_merge_qsort). Two of libimagequant's comparators never answer
// "equal": two colours at the same distance or of the same popularity compare as "less" (or
// "greater") whichever way round they are asked. Which of them comes first is then up to the sort
// itself, and it decides the nearest-colour tree, so the index a pixel gets when two palette
// colours are equally near. The native build's C library (glibc) sorts with a top-down merge sort:
// split at n / 2, sort both halves, merge taking the left element unless it compares greater. The
// web's C library sorts otherwise (smoothsort), so without this the page's photos come out with a
// few pixels of another colour. This is that merge, step for step, so the web build gets the same
// order.
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

using Compare = int (*)(const void*, const void*);

// Sorts the count elements of size bytes at base, with scratch room for as many at scratch.
void merge_sort(unsigned char* base, std::size_t count, std::size_t size, Compare compare,
                unsigned char* scratch) {
  if (count <= 1) return;
  std::size_t left_count = count / 2;
  std::size_t right_count = count - left_count;
  unsigned char* left = base;
  unsigned char* right = base + left_count * size;
  merge_sort(left, left_count, size, compare, scratch);
  merge_sort(right, right_count, size, compare, scratch);
  unsigned char* out = scratch;
  while (left_count > 0 && right_count > 0) {
    if (compare(left, right) <= 0) {
      std::memcpy(out, left, size);
      left += size;
      --left_count;
    } else {
      std::memcpy(out, right, size);
      right += size;
      --right_count;
    }
    out += size;
  }
  // What is left of the right half is already in place behind what was merged.
  if (left_count > 0) std::memcpy(out, left, left_count * size);
  std::memcpy(base, scratch, (count - right_count) * size);
}

}  // namespace

extern "C" void kxl_merge_qsort(void* base, std::size_t count, std::size_t size, Compare compare) {
  if (count <= 1) return;
  void* scratch = std::malloc(count * size);
  if (scratch == nullptr) {  // as glibc does, sort in place instead
    std::qsort(base, count, size, compare);
    return;
  }
  merge_sort(static_cast<unsigned char*>(base), count, size, compare,
             static_cast<unsigned char*>(scratch));
  std::free(scratch);
}
