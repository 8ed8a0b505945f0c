// No allocation per frame: every operator new in this binary is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/display.h"
#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/display/display_output.h"
#include "viewer/frame/draw_frame.h"
#include "viewer/geometry/transform.h"

namespace {
// Atomic because the replaced operators serve the whole binary, whichever thread allocates.
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would be mistaken here for running out of memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kxl {
namespace {

TEST(FrameAllocation, FramesAllocateNothing) {
  test_support::LoadedRenderer renderer(
      test_support::object_image_bytes(test_support::make_sphere(24, 48, 740)));
  HeadlessDisplay display;
  // Read after the renderer and display are built, so their setup is left out, while the very
  // first frame is counted with no warm-up.
  const long before = allocations.load();
  EXPECT_GT(before, 0);  // the counter sees the fixture's own allocations
  for (int frame = 0; frame < 5; ++frame) {
    draw_frame(renderer.state());
    advance_angles(renderer.state());
    wait_vertical_retrace(display);
    present_frame(renderer.state(), display);
  }
  EXPECT_EQ(allocations.load() - before, 0);
  // The centre pixel, row 128 and column 128, must differ from the background picture; otherwise
  // frames that drew nothing there could pass the zero count.
  EXPECT_NE(display.memory()[128 * 256 + 128], renderer.state().picture[128 * 256 + 128]);
}

}  // namespace
}  // namespace kxl
