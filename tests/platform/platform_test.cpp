/*
 * Checks the platform layer piece by piece: stored console text and its character conversion,
 * extended memory, the in-memory and POSIX file systems, and a keyboard that reports Esc after a
 * set number of frames. Each test builds its own object and drives it through a fixed order of
 * calls, where later expectations rest on the state left by earlier ones. The file systems answer
 * with an errno value or 0 and hand results back through reference arguments, so a handle is used
 * only after its open has given 0.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/extended_memory.h"
#include "platform/fakes/fake_console.h"
#include "platform/fakes/recording_memory.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory_file_system.h"

namespace kxl {
namespace {

TEST(Console, StoredTextStopsAtDollarAndKeepsCrLf) {
  FakeConsole console;
  // The first dollar ends the text, so the x, the second dollar and the zero byte after it are
  // never printed.
  constexpr std::array<std::uint8_t, 8> kStored{'0', '2', '\r', '\n', '$', 'x', '$', 0};
  print_stored_text(console, kStored);
  EXPECT_EQ(console.out, "02\r\n");
}

TEST(Console, Cp437BecomesUtf8) {
  constexpr std::array<std::uint8_t, 4> kBytes{0xFE, ' ', 0x80, 0xE1};
  // U+25A0 black square, space, U+00C7, U+00DF.
  EXPECT_EQ(cp437_to_utf8(kBytes), "\xE2\x96\xA0 \xC3\x87\xC3\x9F");
}

TEST(ExtendedMemory, LocksAtTheConfiguredAddressAndResolvesInsideBlocksOnly) {
  RecordingExtendedMemory memory(
      {.installed = true, .capacity_kb = 4, .first_lock_address = 0x110001});
  // Two blocks of 2 KB use up the 4 KB capacity, so the request for 1 KB below must fail.
  const auto first = memory.allocate(2);
  const auto second = memory.allocate(2);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(memory.allocate(1)) << "capacity exhausted";
  EXPECT_EQ(memory.lock(*first), 0x110001u);
  EXPECT_EQ(memory.lock(*second), 0x110001u + 2048);
  EXPECT_NE(memory.resolve(0x110001, 2048), nullptr);
  EXPECT_EQ(memory.resolve(0x110001, 2049), nullptr) << "a range across two blocks";
  EXPECT_EQ(memory.resolve(0x110000, 1), nullptr);
  // Offset 2047 is the last byte of the first 2 KB block. Writing it through one pointer and
  // reading it through another shows that both resolve to the same storage.
  memory.resolve(0x110001 + 2047, 1)[0] = 7;
  EXPECT_EQ(memory.resolve(0x110001, 2048)[2047], 7);
  memory.unlock(*first);
  memory.free(*first);
  EXPECT_EQ(memory.allocated_kb(), 2u);
  EXPECT_EQ(memory.resolve(0x110001, 1), nullptr) << "freed memory is gone";
  EXPECT_TRUE(memory.allocate(2)) << "freed capacity comes back";
  // The refused request for 1 KB is recorded too, in the order of the calls.
  EXPECT_EQ((std::vector<std::uint16_t>{2, 2, 1, 2}), memory.requests);
}

TEST(ExtendedMemory, AbsentDriverRefusesEverything) {
  ExtendedMemory memory({.installed = false});
  EXPECT_FALSE(memory.installed());
  EXPECT_FALSE(memory.allocate(1));
}

TEST(MemoryFileSystem, ReadsInPiecesAndInjectsFailures) {
  MemoryFileSystem files;
  files.files["a"] = std::vector<std::uint8_t>(10, 1);
  files.directories.push_back("dir");
  FileHandle h = 0;
  ASSERT_EQ(files.open_read("a", h), 0);
  std::array<std::uint8_t, 4> buffer{};
  std::size_t delivered = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(files.read(h, buffer, delivered), 0);
  // Ten bytes through a buffer of four come as 4, 4 and 2. The fourth read delivers 0 and still
  // returns success, which is how the end shows.
  EXPECT_EQ(files.read_sizes, (std::vector<std::size_t>{4, 4, 2, 0}));
  EXPECT_EQ(files.close(h), 0);
  EXPECT_EQ(files.open_read("missing", h), ENOENT);
  EXPECT_EQ(files.open_read("dir", h), EISDIR);
  EXPECT_EQ(files.create("dir", h), EISDIR);

  // The failure hits the second write only: the first stores 4 bytes, the second none, and the
  // third, limited to 1, brings the file to 5.
  files.fail(MemoryFileSystem::Operation::write, ENOSPC, 2);
  ASSERT_EQ(files.create("out", h), 0);
  std::size_t stored = 0;
  EXPECT_EQ(files.write(h, buffer, stored), 0);
  EXPECT_EQ(files.write(h, buffer, stored), ENOSPC);
  files.write_limit = 1;
  EXPECT_EQ(files.write(h, buffer, stored), 0);
  EXPECT_EQ(stored, 1u);
  EXPECT_EQ(files.close(h), 0);
  EXPECT_EQ(files.files["out"].size(), 5u);
  EXPECT_EQ(files.open_count(), 0);
}

TEST(PosixFileSystem, ReportsSystemErrorNumbers) {
  PosixFileSystem files;
  // The process id keeps runs at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kxl_posix_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  FileHandle h = 0;
  EXPECT_EQ(files.open_read((dir / "missing").string(), h), ENOENT);
  EXPECT_EQ(files.open_read(dir.string(), h), EISDIR);
  EXPECT_EQ(files.create((dir / "no" / "such").string(), h), ENOENT);
  ASSERT_EQ(files.create((dir / "f").string(), h), 0);
  const std::array<std::uint8_t, 3> bytes{1, 2, 3};
  std::size_t stored = 0;
  ASSERT_EQ(files.write(h, bytes, stored), 0);
  EXPECT_EQ(stored, 3u);
  ASSERT_EQ(files.close(h), 0);
  ASSERT_EQ(files.open_read((dir / "f").string(), h), 0);
  std::uint64_t size = 0;
  ASSERT_EQ(files.size(h, size), 0);
  EXPECT_EQ(size, 3u);
  std::vector<std::uint8_t> content;
  ASSERT_EQ(read_to_end(files, h, content), 0);
  EXPECT_EQ(content, (std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_EQ(files.close(h), 0);
  // Past a limit the read stops: a plain file by its size before reading, a device that never
  // ends as soon as it has delivered more than the limit.
  ASSERT_EQ(files.open_read((dir / "f").string(), h), 0);
  std::vector<std::uint8_t> limited;
  // The file holds 3 bytes against a limit of 2, so nothing is delivered.
  EXPECT_EQ(read_to_end(files, h, limited, 2), EFBIG);
  EXPECT_TRUE(limited.empty());
  ASSERT_EQ(files.close(h), 0);
#if !defined(__EMSCRIPTEN__)
  // A device is no input (file_kinds_test.cpp); one opened all the same stops past the limit.
  EXPECT_EQ(files.open_read("/dev/zero", h), kErrorNotRegularFile);
  // Opened directly because open_read refuses devices; the descriptor then serves as the handle.
  const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  EXPECT_EQ(read_to_end(files, zero, limited, 1'000'000), EFBIG);
  EXPECT_LE(limited.size(), 1'000'000u);
  ASSERT_EQ(files.close(zero), 0);
#endif
  std::filesystem::remove_all(dir);
}

TEST(EscAfterKeyboard, EscGoesDownAfterTheGivenFrames) {
  struct Case {
    std::uint32_t frames;
    std::uint32_t first_true_poll;
  };
  // Polls count from 1, so 0 and 1 frames both give Esc at the first poll, while 5 frames give
  // four false answers before it.
  constexpr Case kCases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.frames);
    NoKeyboard none;
    EscAfterKeyboard keyboard(c.frames, none);
    std::uint32_t poll = 1;
    while (!keyboard.poll_escape()) ++poll;
    EXPECT_EQ(poll, c.first_true_poll);
  }
}

}  // namespace
}  // namespace kxl
