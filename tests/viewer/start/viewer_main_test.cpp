/*
 * Runs the viewer's start-up, frame loop and shutdown on an in-memory platform and checks what the
 * console, display, driver and file system recorded. A test puts its files into the fake, chooses
 * a fault or the keyboard poll at which Esc goes down, runs, and then reads the fake. Whole runs
 * go through viewer_main, single frames through the start and frame steps, and layout and loading
 * checks through start_up alone, because the memory block is still held when that returns. Files
 * and settings must be in place before the run begins.
 */
#include "viewer/start/viewer_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/system_errors.h"
#include "platform/memory_file_system.h"
#include "support/fake_platform.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/start/asset_loading.h"

namespace kxl {
namespace {

using test_support::FakePlatform;
using test_support::object_image;
using test_support::one_face_object;
using test_support::picture_file;

const std::string kBannerLine = "\xFE Initializing Korvander-XL\r\n";

int run(FakePlatform& fake) {
  Platform platform = fake.view();
  return viewer_main(platform);
}

TEST(ViewerMain, StartUpFailuresPrintBannerThenOneMessage) {
  struct Case {
    const char* name;
    bool driver;
    bool protected_mode;
    bool files;
    const char* message;
  };
  // The last row has two faults at once: with no driver and protected mode on, 00 wins over 01,
  // which fixes the order of the two checks.
  constexpr Case kCases[] = {
      {"no files", true, false, false, "02: File error\r\n"},
      {"no driver", false, false, true, "00: XMS-memory failure\r\n"},
      {"protected mode", true, true, true, "01: V86 mode detected\r\n"},
      {"driver tested first", false, true, true, "00: XMS-memory failure\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake({.installed = c.driver});
    fake.processor.protected_mode = c.protected_mode;
    if (c.files) {
      fake.files.files["test.kvx"] = one_face_object();
      fake.files.files["my1.scx"] = picture_file();
    }
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.console.out, kBannerLine + c.message);
    EXPECT_FALSE(fake.display.mode_set) << "the display stays as it was";
    EXPECT_EQ(fake.memory.live_blocks(), 0);
  }
}

// Each frame costs one retrace and one present, and the keyboard is polled only if the count has
// not already ended the run. Frames 1 to 999 poll and frame 1000 does not, hence 999 polls.
TEST(ViewerMain, RunsExactlyOneThousandFramesThenAutoTerminates) {
  FakePlatform fake;
  fake.files.files["test.kvx"] = one_face_object();
  fake.files.files["my1.scx"] = picture_file();
  EXPECT_EQ(run(fake), 0);
  EXPECT_EQ(fake.console.out, kBannerLine + "04: Auto termination \r\n");
  EXPECT_EQ(fake.display.presents, 1000);
  EXPECT_EQ(fake.display.retraces, 1000);
  EXPECT_EQ(fake.keyboard.polls, 999u) << "the count is tested before the keyboard";
  EXPECT_TRUE(fake.display.text_mode);
  EXPECT_EQ(fake.memory.live_blocks(), 0);
  EXPECT_EQ(fake.files.open_count(), 0);
}

TEST(ViewerMain, EscapeStopsAfterThePresentedFrameUnlessItIsTheLast) {
  struct Case {
    // Esc reads as down from this poll onward. Poll n follows the presentation of frame n, so 37
    // gives 37 presented frames.
    std::uint32_t escape_from_poll;
    int presents;
    const char* message;
  };
  constexpr Case kCases[] = {
      {1, 1, "03: Terminated by user\r\n"},
      {37, 37, "03: Terminated by user\r\n"},
      {999, 999, "03: Terminated by user\r\n"},
      {1000, 1000, "04: Auto termination \r\n"},  // Esc down at frame 1000: the count wins
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.escape_from_poll);
    FakePlatform fake;
    fake.files.files["test.kvx"] = one_face_object();
    fake.files.files["my1.scx"] = picture_file();
    fake.keyboard.escape_from_poll = c.escape_from_poll;
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.display.presents, c.presents);
    EXPECT_EQ(fake.console.out, kBannerLine + c.message);
    EXPECT_TRUE(fake.display.text_mode);
    EXPECT_EQ(fake.memory.live_blocks(), 0);
  }
}

TEST(ViewerMain, SetsThePicturesPaletteAsTheDisplayMode) {
  FakePlatform fake;
  fake.files.files["test.kvx"] = one_face_object();
  std::vector<std::uint8_t> picture = picture_file();
  fake.files.files["my1.scx"] = picture;
  fake.keyboard.escape_from_poll = 1;
  run(fake);
  ASSERT_TRUE(fake.display.mode_set);
  EXPECT_TRUE(
      std::equal(fake.display.palette.begin(), fake.display.palette.end(), picture.begin() + 10));
}

// The steps one by one, as a page that runs one frame per callback drives them: nothing is
// printed by a step, the block lives until the stopping frame, and that frame gives the message.
TEST(ViewerSteps, GoOnFrameByFrameUntilTheStopReleasesAndGivesTheMessage) {
  FakePlatform fake;
  fake.files.files["test.kvx"] = one_face_object();
  fake.files.files["my1.scx"] = picture_file();
  fake.keyboard.escape_from_poll = 3;
  Platform platform = fake.view();
  const auto state = std::make_unique<ViewerState>();

  // An empty Stop means go on. After this step the block is held and the display mode is set, but
  // no frame has been shown.
  ASSERT_FALSE(viewer_start_step(*state, platform));
  EXPECT_TRUE(fake.display.mode_set);
  EXPECT_EQ(fake.display.presents, 0);
  EXPECT_EQ(fake.memory.live_blocks(), 1);
  for (int frame = 1; frame <= 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_FALSE(viewer_frame_step(*state, platform));
    EXPECT_EQ(fake.display.presents, frame);
    EXPECT_EQ(state->frame_counter, static_cast<std::uint32_t>(frame));
    EXPECT_EQ(fake.memory.live_blocks(), 1);
    EXPECT_FALSE(fake.display.text_mode);
  }
  const Stop stop = viewer_frame_step(*state, platform);
  ASSERT_TRUE(stop);
  // The four-iterator form compares lengths too, so a message that is merely a prefix of the
  // expected one fails.
  EXPECT_TRUE(std::equal(stop->begin(), stop->end(), kMessage03.begin(), kMessage03.end()));
  EXPECT_EQ(fake.display.presents, 3);
  EXPECT_EQ(fake.memory.live_blocks(), 0);
  EXPECT_TRUE(fake.display.text_mode);
  EXPECT_EQ(fake.console.out, kBannerLine) << "the caller prints the message";
}

// A Stop from the start step leaves the caller nothing to release; no frame step is needed to free
// the block.
TEST(ViewerSteps, FailedStartStepHasReleasedWhatItTook) {
  FakePlatform fake;
  fake.files.files["test.kvx"] = one_face_object();  // no picture: message 02 after allocation
  Platform platform = fake.view();
  const auto state = std::make_unique<ViewerState>();
  const Stop stop = viewer_start_step(*state, platform);
  ASSERT_TRUE(stop);
  EXPECT_TRUE(std::equal(stop->begin(), stop->end(), kMessage02.begin(), kMessage02.end()));
  EXPECT_EQ(fake.memory.live_blocks(), 0);
  EXPECT_FALSE(fake.display.mode_set);
  EXPECT_EQ(fake.console.out, kBannerLine);
}

// ---- Start-up: memory layout ----

struct StartUp {
  explicit StartUp(ExtendedMemorySettings settings = {}) : fake(settings) {}
  // Ends after start_up, so no frame runs and the block stays held. Tests can then follow the
  // addresses in state and read the loaded records through state->flat.
  Stop run() {
    Platform platform = fake.view();
    return start_up(*state, platform);
  }
  FakePlatform fake;
  std::unique_ptr<ViewerState> state = std::make_unique<ViewerState>();
};

// The reserve is the file size in whole KB plus one: 2047 bytes give 2, 2048 give 3. The request
// adds 1025 KB, 1024 for the two 512 KB quotient tables and one to spare, so 3 becomes 1028. The
// object base is the lock address rounded up to a multiple of four, as 0x110001 to 0x110004; the
// skipped bytes, at most three, come out of the spare KB.
TEST(FlatMemoryLayout, ReserveRequestAndAlignmentFollowTheFileAndTheLockAddress) {
  struct Case {
    std::size_t file_size;
    std::uint32_t lock_address;
    std::uint32_t reserve_kb;
    std::uint16_t request_kb;
    std::uint32_t object_base;
  };
  constexpr Case kCases[] = {
      {0, 0x110000, 1, 1026, 0x110000},    {2047, 0x110000, 2, 1027, 0x110000},
      {2048, 0x110000, 3, 1028, 0x110000}, {4, 0x110001, 1, 1026, 0x110004},
      {4, 0x110002, 1, 1026, 0x110004},    {4, 0x110003, 1, 1026, 0x110004},
      {1024, 0x200000, 2, 1027, 0x200000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.file_size << " bytes, lock at " << std::hex << c.lock_address);
    StartUp s({.installed = true, .capacity_kb = 65536, .first_lock_address = c.lock_address});
    std::vector<std::uint8_t> image(c.file_size, 0);  // face_count 0, vertex_count 0
    s.fake.files.files["test.kvx"] = image;
    s.fake.files.files["my1.scx"] = picture_file();
    ASSERT_FALSE(s.run().has_value());
    EXPECT_EQ(s.state->object_reserve_kb, c.reserve_kb);
    EXPECT_EQ(s.fake.memory.requests, std::vector<std::uint16_t>{c.request_kb});
    EXPECT_EQ(s.state->object_base, c.object_base);
    // Reserve, first table and second table lie back to back. Their sizes are whole KB, so
    // aligning the base aligns the tables too.
    EXPECT_EQ(s.state->quotient256_base - s.state->object_base, c.reserve_kb * 1024);
    EXPECT_EQ(s.state->quotient64_base - s.state->quotient256_base, 524288u);
    // The whole layout lies inside the block the driver handed out.
    EXPECT_NE(s.fake.memory.resolve(s.state->object_base,
                                    s.state->quotient64_base + 524288 - s.state->object_base),
              nullptr);
  }
}

TEST(FlatMemoryLayout, FileTooLargeForTheRequestIsAMemoryFailure) {
  FakePlatform fake;
  // 64,511 KB of reserve would ask for 65,536 KB: beyond the 16-bit request.
  fake.files.files["test.kvx"] = std::vector<std::uint8_t>(64510u * 1024u, 0);
  fake.files.files["my1.scx"] = picture_file();
  EXPECT_EQ(run(fake), 0);
  EXPECT_EQ(fake.console.out, kBannerLine + "00: XMS-memory failure\r\n");
  // The file makes the reserve 64511 KB and the sum 65536, which cut to 16 bits would be 0. The
  // empty list shows that the size is turned down before the driver is asked.
  EXPECT_TRUE(fake.memory.requests.empty());
}

TEST(FlatMemoryLayout, RefusedBlockIsAMemoryFailure) {
  // The driver is present but has 1000 KB, less than the 1026 KB that even the smallest object
  // needs.
  FakePlatform fake({.installed = true, .capacity_kb = 1000});
  fake.files.files["test.kvx"] = one_face_object();
  fake.files.files["my1.scx"] = picture_file();
  EXPECT_EQ(run(fake), 0);
  EXPECT_EQ(fake.console.out, kBannerLine + "00: XMS-memory failure\r\n");
}

// The frame code resolves addresses without checks of its own; a debug build catches one that
// falls outside the block, on either side.
TEST(FlatMemoryLayout, AddressOutsideTheBlockIsCaughtInDebugBuilds) {
  StartUp s;
  s.fake.files.files["test.kvx"] = one_face_object();
  s.fake.files.files["my1.scx"] = picture_file();
  ASSERT_FALSE(s.run().has_value());
  const FlatMemory flat = s.state->flat;
  EXPECT_EQ(flat.linear_start + flat.size, s.state->quotient64_base + 524288u)
      << "the block ends with the second quotient table";
  // The range includes its start and excludes its end, so this is the highest valid address, and
  // it must map to the last host byte.
  const std::uint32_t last = flat.linear_start + flat.size - 1;
  EXPECT_EQ(flat.at(last), flat.host + flat.size - 1);
#if GTEST_HAS_DEATH_TEST  // not in the web build, which has no processes to die in
  // With NDEBUG defined the macro just runs the statement and expects no death. The addresses are
  // one byte past the end and one before the start.
  EXPECT_DEBUG_DEATH(static_cast<void>(flat.at(last + 1)), "");
  EXPECT_DEBUG_DEATH(static_cast<void>(flat.at(flat.linear_start - 1)), "");
#endif
}

// ---- Start-up: loading ----

TEST(AssetLoading, ObjectFileIsReadIn65000BytePiecesUntilAnEmptyRead) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> reads;
  };
  // A file of 65000 bytes fills one piece exactly and still needs a second read to find the end;
  // 130001 leaves a single byte for the third piece.
  const Case kCases[] = {
      {65000, {65000, 0}},
      {130001, {65000, 65000, 1, 0}},
      {4, {4, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    StartUp s;
    std::vector<std::uint8_t> file(c.size, 0);
    // Bytes 0 to 3 stay zero, so both counts are zero and no face is relocated in the data
    // compared below. The pattern repeats every 256 bytes, but 65000 leaves a remainder of 232, so
    // a piece stored in another's place would show.
    for (std::size_t i = 4; i < c.size; ++i) file[i] = static_cast<std::uint8_t>(i * 7);
    s.fake.files.files["test.kvx"] = file;
    s.fake.files.files["my1.scx"] = picture_file();
    ASSERT_FALSE(s.run().has_value());
    // The object is read before the picture, so its reads come first in the shared list; the
    // picture's reads are cut off here.
    const std::vector<std::size_t> object_reads(
        s.fake.files.read_sizes.begin(),
        s.fake.files.read_sizes.begin() + static_cast<std::ptrdiff_t>(c.reads.size()));
    EXPECT_EQ(object_reads, c.reads);
    EXPECT_EQ(std::memcmp(s.state->flat.at(s.state->object_base), file.data(), c.size), 0);
  }
}

TEST(AssetLoading, FacesAreRelocatedToVertexRecordAddresses) {
  // This lock address is not a multiple of four, so the base becomes 0x110004. Vertex indexes must
  // turn into addresses counted from that base, not from the lock address.
  StartUp s({.installed = true, .capacity_kb = 65536, .first_lock_address = 0x110002});
  s.fake.files.files["test.kvx"] = test_support::object_image(
      {{0, 2, 1, 0}, {2, 0, 1, 0}},
      {{0, 0, 0, 0, 0, 256}, {1, 1, 1, 0, 0, 256}, {2, 2, 2, 0, 0, 256}});
  s.fake.files.files["my1.scx"] = picture_file();
  ASSERT_FALSE(s.run().has_value());
  EXPECT_EQ(s.state->face_count, 2);
  EXPECT_EQ(s.state->vertex_count, 3);
  // After four header bytes come two faces of 16 bytes, then the vertices at 24 bytes each. That
  // puts vertex_start at 0x110028 here, and index 2 becomes vertex_start + 48.
  const std::uint32_t vertex_start = s.state->object_base + 4 + 2 * 16;
  const FaceRecord first = read_face_record(s.state->flat.at(s.state->object_base + 4));
  const FaceRecord second = read_face_record(s.state->flat.at(s.state->object_base + 20));
  EXPECT_EQ(first.a, vertex_start);
  EXPECT_EQ(first.b, vertex_start + 48);
  EXPECT_EQ(first.c, vertex_start + 24);
  EXPECT_EQ(second.a, vertex_start + 48);
  EXPECT_EQ(second.next, 0u);
  // Follows the address in b to its record: index 2 named the vertex whose x is 2.
  EXPECT_EQ(read_vertex_record(s.state->flat.at(first.b)).x, 2);
}

TEST(AssetLoading, BackgroundAndBucketsAreReadyAfterStartUp) {
  StartUp s;
  s.fake.files.files["test.kvx"] = one_face_object();
  s.fake.files.files["my1.scx"] = picture_file();
  s.state->depth_buckets.fill(0xDEADBEEF);  // leftovers must be cleared
  ASSERT_FALSE(s.run().has_value());
  EXPECT_TRUE(std::equal(s.state->back_buffer.begin(), s.state->back_buffer.begin() + 65280,
                         s.state->picture.begin()));
  EXPECT_TRUE(std::all_of(s.state->depth_buckets.begin(), s.state->depth_buckets.end(),
                          [](std::uint32_t head) { return head == 0; }));
  const std::vector<std::uint8_t> file = picture_file();
  EXPECT_TRUE(
      std::equal(s.state->picture_header.begin(), s.state->picture_header.end(), file.begin()));
  EXPECT_TRUE(
      std::equal(s.state->picture.begin(), s.state->picture.begin() + 65535, file.begin() + 778));
  EXPECT_EQ(s.state->picture[65535], 0) << "the last pixel is not read";
}

// A short or even empty picture is accepted, unlike a missing one, which ends in message 02.
TEST(AssetLoading, ShortPicturesLeaveZerosWhereDataIsMissing) {
  struct Case {
    std::size_t length;
    std::size_t header_bytes;
    std::size_t pixel_bytes;
  };
  // A file of 100 bytes fills the first 100 header bytes and leaves the other 678 and all pixels
  // zero.
  constexpr Case kCases[] = {
      {778 + 65535, 778, 65535},
      {778, 778, 0},
      {100, 100, 0},
      {0, 0, 0},
  };
  const std::vector<std::uint8_t> full = picture_file();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    StartUp s;
    s.fake.files.files["test.kvx"] = one_face_object();
    s.fake.files.files["my1.scx"] = picture_file(c.length);
    ASSERT_FALSE(s.run().has_value());
    for (std::size_t i = 0; i < 778; ++i) {
      ASSERT_EQ(s.state->picture_header[i], i < c.header_bytes ? full[i] : 0) << i;
    }
    // Index 65535 is expected to be zero in every case, even for the longest file, since
    // pixel_bytes never exceeds 65535.
    for (std::size_t i = 0; i < 65536; ++i) {
      ASSERT_EQ(s.state->picture[i], i < c.pixel_bytes ? full[778 + i] : 0) << i;
    }
  }
}

TEST(AssetLoading, DamagedOrUnreadableFilesStopWithFileErrorAfterRelease) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> object;
    MemoryFileSystem::Operation failing;
    // Which call of that operation fails, counted from 1. With 0 no fault is injected and the
    // value of failing is ignored.
    int nth_call;
  };
  std::vector<std::uint8_t> truncated = one_face_object();
  truncated.pop_back();
  std::vector<std::uint8_t> bad_index = one_face_object();
  bad_index[4 + 8] = 3;  // c = 3 with vertex_count 3
  std::vector<std::uint8_t> high_index = one_face_object();
  // Sets the top byte of the little-endian index a, so a check of its low 16 bits alone would miss
  // it.
  high_index[4 + 3] = 1;  // a = 0x01000000
  // The object is opened twice and the picture once, so the picture is open 3. The object takes
  // two reads, its data and the empty one, so read 3 is the picture's first. Three bytes cannot
  // hold the four-byte header, although an empty file is accepted.
  const Case kCases[] = {
      {"counts past the end", truncated, MemoryFileSystem::Operation::close, 0},
      {"index at vertex_count", bad_index, MemoryFileSystem::Operation::close, 0},
      {"index with high bits", high_index, MemoryFileSystem::Operation::close, 0},
      {"three-byte file", {1, 0, 0}, MemoryFileSystem::Operation::close, 0},
      {"object read fails", one_face_object(), MemoryFileSystem::Operation::read, 1},
      {"object reopen fails", one_face_object(), MemoryFileSystem::Operation::open_read, 2},
      {"picture missing", one_face_object(), MemoryFileSystem::Operation::open_read, 3},
      {"picture read fails", one_face_object(), MemoryFileSystem::Operation::read, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.files.files["test.kvx"] = c.object;
    fake.files.files["my1.scx"] = picture_file();
    if (c.nth_call > 0) fake.files.fail(c.failing, EIO, c.nth_call);
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.console.out, kBannerLine + "02: File error\r\n");
    EXPECT_EQ(fake.memory.requests.size(), 1u) << "the block had been obtained";
    EXPECT_EQ(fake.memory.live_blocks(), 0) << "and is released before the message";
    EXPECT_FALSE(fake.display.mode_set);
    EXPECT_EQ(fake.files.open_count(), 0);
  }
}

// Each of the three opens: a name that is not a plain file also says why on standard error,
// an ordinary failure (EIO) says nothing beyond message 02.
TEST(AssetLoading, AFileThatIsNotPlainIsSaidOnStandardError) {
  struct Case {
    int nth_open;
    const char* name;
  };
  // Opens 1 and 2 are the object's and open 3 is the picture's, so the name reported has to change
  // with the call.
  constexpr Case kCases[] = {{1, "test.kvx"}, {2, "test.kvx"}, {3, "my1.scx"}};
  for (const Case& c : kCases) {
    for (const int error : {kErrorNotRegularFile, EIO}) {
      SCOPED_TRACE(std::to_string(c.nth_open) + " " + std::to_string(error));
      FakePlatform fake;
      fake.files.files["test.kvx"] = one_face_object();
      fake.files.files["my1.scx"] = picture_file();
      fake.files.fail(MemoryFileSystem::Operation::open_read, error, c.nth_open);
      EXPECT_EQ(run(fake), 0);
      EXPECT_EQ(fake.console.out, kBannerLine + "02: File error\r\n");
      EXPECT_EQ(fake.console.err, error == EIO ? ""
                                               : "viewer: cannot open \"" + std::string(c.name) +
                                                     "\": not a regular file\n");
      EXPECT_EQ(fake.memory.live_blocks(), 0);
    }
  }
}

// Having nothing to draw is no error: an empty file counts as zero faces and zero vertices, and
// the run goes on as usual.
TEST(AssetLoading, ObjectsWithoutFacesOrVerticesShowOnlyTheBackground) {
  const std::vector<std::vector<std::uint8_t>> kObjects = {
      {},                    // empty file
      object_image({}, {}),  // both counts 0
      object_image({}, {{1, 2, 3, 0, 0, 256}}),
  };
  for (const auto& object : kObjects) {
    SCOPED_TRACE(object.size());
    FakePlatform fake;
    fake.files.files["test.kvx"] = object;
    fake.files.files["my1.scx"] = picture_file();
    fake.keyboard.escape_from_poll = 3;
    EXPECT_EQ(run(fake), 0);
    EXPECT_EQ(fake.console.out, kBannerLine + "03: Terminated by user\r\n");
    const std::vector<std::uint8_t> file = picture_file();
    // With no face drawn over it, display memory must equal the picture's pixels, which start at
    // offset 778.
    EXPECT_TRUE(std::equal(fake.display.memory().begin(), fake.display.memory().begin() + 65280,
                           file.begin() + 778));
  }
}

}  // namespace
}  // namespace kxl
