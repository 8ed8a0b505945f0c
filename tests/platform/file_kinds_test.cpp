// The host's files by kind: which outputs are replaced, written in place or refused
// (output_way, ReplacedFile over PosixFileSystem), inputs that are not plain files refused
// without waiting, and temporaries of names at the system's length limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "common/system_errors.h"
#include "platform/files.h"
#include "platform/replaced_file.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kBytes{'n', 'e', 'w'};

TEST(OutputWay, LinksAreReplacedCharacterDevicesWrittenInPlaceTheRestRefused) {
  using K = FileKind;
  using W = OutputWay;
  struct Case {
    const char* path;
    FileKind name_kind;
    FileKind kind;
    OutputWay way;
  };
  constexpr Case kCases[] = {
      {"out.dcc", K::missing, K::missing, W::replaced},
      {"out.dcc", K::regular, K::regular, W::replaced},
      {"out.dcc", K::link, K::regular, W::replaced},
      {"out.dcc", K::link, K::pipe, W::replaced},
      {"out.dcc", K::link, K::character_device, W::replaced},
      {"out.dcc", K::link, K::other, W::replaced},
      {"out.dcc", K::link, K::missing, W::replaced},
      {"out.dcc", K::character_device, K::character_device, W::in_place},
      {"out.dcc", K::pipe, K::pipe, W::refused},
      {"out.dcc", K::other, K::other, W::refused},
      // The system's own links under /dev/ are taken for what they resolve to, and kept.
      {"/dev/null", K::character_device, K::character_device, W::in_place},
      {"/dev/stdout", K::link, K::character_device, W::in_place},
      {"/dev/stdout", K::link, K::pipe, W::in_place},
      {"/dev/stdout", K::link, K::regular, W::in_place},
      {"/dev/fd/1", K::link, K::other, W::refused},
      {"/dev/loop0", K::other, K::other, W::refused},
      {"/dev/shm/out.dcc", K::regular, K::regular, W::replaced},
      // Not under /dev/ by its first characters alone.
      {"dev/stdout", K::link, K::pipe, W::replaced},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(static_cast<int>(c.name_kind)) + " " +
                 std::to_string(static_cast<int>(c.kind)));
    FileFacts facts;
    facts.name_kind = c.name_kind;
    facts.kind = c.kind;
    EXPECT_EQ(output_way(c.path, facts), c.way);
  }
}

class HostFileKinds : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kxl_file_kinds_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (const int fd : readers_) ::close(fd);
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // A pipe in the folder that a reader holds open, as a program reading it would.
  std::string held_pipe(const std::string& name) {
    EXPECT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
    const int reader = ::open(path(name).c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader, 0);
    readers_.push_back(reader);
    return path(name);
  }
  // Whether a writer ever put a byte into the held pipes: with no writer left, a read that
  // finds nothing gives 0.
  bool pipes_received_nothing() const {
    for (const int fd : readers_) {
      char byte = 0;
      if (::read(fd, &byte, 1) != 0) return false;
    }
    return true;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static Bytes content(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static bool temporary_in_dev() {
    for (const auto& entry : fs::directory_iterator("/dev")) {
      if (entry.path().filename().string().find(".tmp.") != std::string::npos) return true;
    }
    return false;
  }

  fs::path dir_;
  std::vector<int> readers_;
};

// Every row plants a pipe a reader holds: nothing is ever written into it, whatever names it.
TEST_F(HostFileKinds, LinksAreReplacedDevicesWrittenInPlaceAndPipesRefused) {
  struct Case {
    const char* name;
    std::function<std::string(HostFileKinds&)> plant;  // gives the target
    int error;
    fs::file_type target_after;  // the target name's own kind afterwards
    bool holds_bytes;
    std::vector<std::string> left;  // the folder afterwards
  };
  const Case cases[] = {
      {"a link to the pipe",
       [](HostFileKinds& t) {
         fs::create_symlink(t.held_pipe("pipe"), t.path("out"));
         return t.path("out");
       },
       0,
       fs::file_type::regular,
       true,
       {"out", "pipe"}},
      {"a link to a link to the pipe",
       [](HostFileKinds& t) {
         fs::create_symlink(t.held_pipe("pipe"), t.path("middle"));
         fs::create_symlink(t.path("middle"), t.path("out"));
         return t.path("out");
       },
       0,
       fs::file_type::regular,
       true,
       {"middle", "out", "pipe"}},
      {"a link to /dev/null",
       [](HostFileKinds& t) {
         t.held_pipe("pipe");
         fs::create_symlink("/dev/null", t.path("out"));
         return t.path("out");
       },
       0,
       fs::file_type::regular,
       true,
       {"out", "pipe"}},
      {"a link that leads nowhere",
       [](HostFileKinds& t) {
         t.held_pipe("pipe");
         fs::create_symlink(t.path("nowhere"), t.path("out"));
         return t.path("out");
       },
       0,
       fs::file_type::regular,
       true,
       {"out", "pipe"}},
      {"the pipe named directly",
       [](HostFileKinds& t) { return t.held_pipe("pipe"); },
       kErrorNotWritableKind,
       fs::file_type::fifo,
       false,
       {"pipe"}},
      {"/dev/null named directly",
       [](HostFileKinds& t) {
         t.held_pipe("pipe");
         return std::string("/dev/null");
       },
       0,
       fs::file_type::character,
       false,
       {"pipe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const int fd : readers_) ::close(fd);
    readers_.clear();
    const std::string target = c.plant(*this);

    ReplacedFile file(host_files(), target);
    int error = file.open();
    if (error == 0) error = file.write_all(kBytes);
    if (error == 0) error = file.commit();
    EXPECT_EQ(error, c.error) << system_error_text(error);
    if (c.error != 0) {
      EXPECT_EQ(file.failed_step(), ReplacedFile::Step::create);
      EXPECT_EQ(file.written_name(), target);
    }
    EXPECT_EQ(fs::symlink_status(target).type(), c.target_after);
    // Read only once it is a plain file: opening a pipe would wait for a writer.
    if (c.holds_bytes && fs::is_regular_file(fs::symlink_status(target))) {
      EXPECT_EQ(content(target), kBytes);
    }
    EXPECT_TRUE(pipes_received_nothing());
    EXPECT_EQ(fs::status(path("pipe")).type(), fs::file_type::fifo);
    EXPECT_EQ(names(), c.left) << "no temporary, nothing written beside";
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(temporary_in_dev());
  }
}

// What ReplacedFile writes in place is opened by create, which checks again what it opened: a
// link or a pipe put there after the name was inspected is not written to either.
TEST_F(HostFileKinds, CreateFollowsNoLinkAndOpensNoPipeSwappedIn) {
  fs::create_symlink("/dev/null", path("link"));
  const std::string pipe = held_pipe("pipe");
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {path("link"), ELOOP},
      {pipe, kErrorNotWritableKind},
      {"/dev/null", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileHandle handle = -1;
    EXPECT_EQ(host_files().create(c.path, handle), c.error) << system_error_text(c.error);
    if (c.error == 0) {
      std::size_t stored = 0;
      EXPECT_EQ(host_files().write(handle, kBytes, stored), 0);
      EXPECT_EQ(stored, kBytes.size());
      EXPECT_EQ(host_files().close(handle), 0);
    }
  }
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_TRUE(pipes_received_nothing());
}

TEST_F(HostFileKinds, ABlockDeviceIsRefusedAndALinkToOneReplaced) {
  // Loop devices have major number 7; one this high is not set up, so nothing could reach a
  // disk even if the rule were broken.
  if (::mknod(path("block").c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0) {
    GTEST_SKIP() << "cannot make a block device here (" << system_error_text(errno)
                 << "): it takes root outside a container that forbids device nodes";
  }
  ReplaceFailure failure;
  EXPECT_EQ(replace_file(host_files(), path("block"), kBytes, failure), kErrorNotWritableKind);
  EXPECT_EQ(failure.step, ReplacedFile::Step::create);
  EXPECT_TRUE(fs::is_block_file(fs::symlink_status(path("block"))));

  fs::create_symlink(path("block"), path("out"));
  EXPECT_EQ(replace_file(host_files(), path("out"), kBytes, failure), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("out"))));
  EXPECT_EQ(content(path("out")), kBytes);
  EXPECT_EQ(names(), (std::vector<std::string>{"block", "out"}));
}

// The temporary (TARGET.tmp.XXXXXX) of a name near NAME_MAX still fits beside it.
TEST_F(HostFileKinds, NamesAtTheLengthLimitGetATemporaryThatFits) {
  const std::string long_name(250, 'a');
  ReplaceFailure failure;
  ASSERT_EQ(replace_file(host_files(), path(long_name), kBytes, failure), 0)
      << system_error_text(failure.error);
  EXPECT_EQ(content(path(long_name)), kBytes);
  EXPECT_EQ(names(), std::vector<std::string>{long_name});

  // Two-byte characters, so that the cut falls inside one unless it is moved to its start.
  std::string accented;
  while (accented.size() + 2 <= NAME_MAX) accented += "\xC3\xA9";
  accented += "x";
  ASSERT_EQ(accented.size(), std::size_t{NAME_MAX});
  for (const std::string& target : {long_name, accented}) {
    SCOPED_TRACE(target.size());
    std::string temporary;
    FileHandle handle = -1;
    ASSERT_EQ(host_files().create_temporary(path(target), temporary, handle), 0);
    ASSERT_EQ(host_files().close(handle), 0);
    const fs::path made(temporary);
    EXPECT_EQ(made.parent_path(), dir_);
    const std::string component = made.filename().string();
    EXPECT_LE(component.size(), std::size_t{NAME_MAX});
    const std::size_t infix = component.rfind(".tmp.");
    ASSERT_NE(infix, std::string::npos);
    EXPECT_EQ(component.size() - infix, 11u) << component;
    EXPECT_EQ(target.substr(0, infix), component.substr(0, infix));
    EXPECT_NE(static_cast<unsigned char>(target[infix]) & 0xC0, 0x80) << "cut inside a character";
    EXPECT_EQ(host_files().remove(temporary), 0);
  }
}

// Inputs: a pipe with no writer, a device and links to them are refused at once.
TEST_F(HostFileKinds, InputsThatAreNotPlainFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_symlink(path("pipe"), path("link"));
  { std::ofstream(path("plain")) << "x"; }
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {path("pipe"), kErrorNotRegularFile},
      {path("link"), kErrorNotRegularFile},
      {"/dev/zero", kErrorNotRegularFile},
      {"/dev/null", kErrorNotRegularFile},
      {dir_.string(), EISDIR},
      {path("missing"), ENOENT},
      {path("plain"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto opened = std::async(std::launch::async, [&] {
      FileHandle handle = -1;
      const int error = host_files().open_read(c.path, handle);
      if (error == 0) static_cast<void>(host_files().close(handle));
      return error;
    });
    if (opened.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      ADD_FAILURE() << "still waiting after 10 s";
      // A writer lets the waiting open go.
      const int writer = ::open(path("pipe").c_str(), O_WRONLY);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(opened.get(), c.error) << system_error_text(c.error);
  }
}

}  // namespace
}  // namespace kxl
