// Memory running out stops the converter with run-time error 203. This test program replaces
// the global allocation functions so that a run can be refused every block above a size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/memory_file_system.h"
#include "tests/converter/converter_fixtures.h"

namespace {

std::atomic<std::size_t> largest_allowed{SIZE_MAX};

void* allocate(std::size_t size) {
  if (size > largest_allowed.load()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kxl::converter {
namespace {

using namespace fixtures;

TEST(OutOfMemory, AListArrayThatCannotBeAllocatedStopsWith203) {
  // The list claims 65,535 vertices: 786,420 bytes of records, refused before any is read.
  for (const std::uint16_t id : {three_ds::kVertexList, three_ds::kFaceList}) {
    SCOPED_TRACE(id);
    const Bytes input = three_ds_file([id](three_ds::ChunkWriter& w) {
      w.begin(three_ds::kObjectBlock);
      w.cstring("huge");
      w.begin(id);
      w.u16(65535);
      w.end();
      w.end();
    });
    const ConverterRun run =
        run_on(input, "1", [](MemoryFileSystem&) { largest_allowed = 200000; });
    largest_allowed = SIZE_MAX;
    EXPECT_EQ(run.exit_code, 203);
    EXPECT_EQ(run.err, "Runtime error 203: out of memory while converting \"in.3ds\"\n");
    EXPECT_FALSE(run.wrote_output());
    EXPECT_EQ(run.files.open_count(), 0);
  }
}

TEST(OutOfMemory, TheSameListReadsWhenMemorySuffices) {
  // Without the limit the same stream gets as far as the end of the file inside the list.
  const Bytes input = three_ds_file([](three_ds::ChunkWriter& w) {
    w.begin(three_ds::kObjectBlock);
    w.cstring("huge");
    w.begin(three_ds::kVertexList);
    w.u16(65535);
    w.end();
    w.end();
  });
  const ConverterRun run = run_on(input);
  EXPECT_EQ(run.exit_code, 100);
}

}  // namespace
}  // namespace kxl::converter
