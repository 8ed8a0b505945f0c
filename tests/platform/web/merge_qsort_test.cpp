// The web build's qsort for libimagequant against the native C library's own qsort (glibc),
// which is the order the native picture tool's libimagequant gets: the same order for keys with
// many ties, under comparators that never answer "equal" as under a true three-way one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" void kxl_merge_qsort(void* base, std::size_t count, std::size_t size,
                                int (*compare)(const void*, const void*));

namespace {

// A key with few values, so that most elements tie, and the element's place before sorting.
struct Entry {
  float key;
  std::uint32_t place;
};

// A record as large as libimagequant's palette entries, keyed by its first float.
struct Record {
  float key;
  float colour[4];
  std::uint8_t fixed;
};

float key_of(const void* p) { return *static_cast<const float*>(p); }

// As libimagequant's: equal keys answer "less" one way round and the other.
int equal_as_less(const void* a, const void* b) { return key_of(a) > key_of(b) ? 1 : -1; }
int equal_as_greater(const void* a, const void* b) { return key_of(a) > key_of(b) ? -1 : 1; }
int three_way(const void* a, const void* b) {
  return key_of(a) < key_of(b) ? -1 : (key_of(a) > key_of(b) ? 1 : 0);
}

template <typename Element>
std::vector<Element> elements(std::size_t count, std::uint32_t seed) {
  std::vector<Element> out(count);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    out[i] = {};
    out[i].key = static_cast<float>((state >> 24) % 7);
    if constexpr (sizeof(Element) == sizeof(Entry)) {
      out[i].place = static_cast<std::uint32_t>(i);
    } else {
      out[i].colour[0] = static_cast<float>(i);
    }
  }
  return out;
}

template <typename Element>
void expect_glibc_order(int (*compare)(const void*, const void*)) {
  for (std::size_t count : {1u, 2u, 3u, 7u, 16u, 31u, 100u, 255u, 256u, 1000u}) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      std::vector<Element> ours = elements<Element>(count, seed);
      std::vector<Element> glibc = ours;
      kxl_merge_qsort(ours.data(), ours.size(), sizeof(Element), compare);
      std::qsort(glibc.data(), glibc.size(), sizeof(Element), compare);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(ours[i].key, glibc[i].key) << count << " elements, seed " << seed << ", " << i;
        if constexpr (sizeof(Element) == sizeof(Entry)) {
          ASSERT_EQ(ours[i].place, glibc[i].place)
              << count << " elements, seed " << seed << ", " << i;
        } else {
          ASSERT_EQ(ours[i].colour[0], glibc[i].colour[0])
              << count << " elements, seed " << seed << ", " << i;
        }
      }
    }
  }
}

TEST(MergeQsort, OrdersTiesAsGlibcWhenEqualAnswersLess) {
  expect_glibc_order<Entry>(equal_as_less);
  expect_glibc_order<Record>(equal_as_less);
}

TEST(MergeQsort, OrdersTiesAsGlibcWhenEqualAnswersGreater) {
  expect_glibc_order<Entry>(equal_as_greater);
  expect_glibc_order<Record>(equal_as_greater);
}

TEST(MergeQsort, OrdersTiesAsGlibcUnderAThreeWayComparison) {
  expect_glibc_order<Entry>(three_way);
  expect_glibc_order<Record>(three_way);
}

}  // namespace
