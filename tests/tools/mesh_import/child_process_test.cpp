// The child-process runner and the import through it: a child that returns, one that crashes,
// one that allocates past its limit, one that never ends, one whose parent is killed or
// stopped; and real files that crash the importer.
#include "tools/mesh_import/child_process.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "tools/mesh_import/mesh_import.h"

namespace kxl {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMegabyte = 1 << 20;
constexpr ChildLimits kSmallLimits{64 * kMegabyte, 20s};

TEST(ChildProcess, ReturnsTheBytesOfWorkThatFinishes) {
  // None, a few, and many pipefuls, each byte where it was.
  std::vector<std::uint8_t> many(5 * kMegabyte + 3);
  for (std::size_t k = 0; k < many.size(); ++k) many[k] = static_cast<std::uint8_t>(k * 7 % 251);
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{7, 0, 255, 42}, many}) {
    const ChildOutcome outcome = run_in_child([&bytes] { return bytes; }, kSmallLimits);
    EXPECT_EQ(outcome.end, ChildEnd::finished);
    EXPECT_EQ(outcome.output, bytes) << bytes.size() << " bytes";
  }
}

TEST(ChildProcess, ACrashEndsOnlyTheChild) {
  const ChildOutcome outcome = run_in_child(
      [] {
        std::raise(SIGSEGV);
        return std::vector<std::uint8_t>{1};
      },
      kSmallLimits);
  EXPECT_EQ(outcome.end, ChildEnd::crashed);
  EXPECT_TRUE(outcome.output.empty());
}

// Maps address space in 1 MB pieces until the system refuses, up to `most`; a refusal gives the
// pieces back (as unwinding would free them) and throws std::bad_alloc, as operator new does.
std::vector<std::uint8_t> map_until_refused(std::uint64_t most) {
  std::vector<void*> pieces;
  pieces.reserve(most / kMegabyte);
  for (std::uint64_t mapped = 0; mapped < most; mapped += kMegabyte) {
    void* piece =
        ::mmap(nullptr, kMegabyte, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (piece == MAP_FAILED) {
      for (void* p : pieces) ::munmap(p, kMegabyte);
      throw std::bad_alloc();
    }
    static_cast<char*>(piece)[0] = 1;
    pieces.push_back(piece);
  }
  for (void* p : pieces) ::munmap(p, kMegabyte);
  return {0};
}

TEST(ChildProcess, AllocationPastTheMemoryLimitIsReportedAsSuch) {
  // 1 GB is far past the 64 MB limit and far below what the machine could give.
  const ChildOutcome outcome =
      run_in_child([] { return map_until_refused(1024 * kMegabyte); }, kSmallLimits);
  EXPECT_EQ(outcome.end, ChildEnd::out_of_memory);
  // Without the limit the same work finishes: the limit, not the machine, refused it.
  const ChildOutcome unlimited =
      run_in_child([] { return map_until_refused(1024 * kMegabyte); }, {16384 * kMegabyte, 20s});
  EXPECT_EQ(unlimited.end, ChildEnd::finished);
}

#if !defined(__SANITIZE_ADDRESS__)
// The sanitizer's operator new ends the process itself when refused, so this form of the case
// runs only in builds without it.
TEST(ChildProcess, OperatorNewPastTheMemoryLimitIsReportedAsSuch) {
  const ChildOutcome outcome = run_in_child(
      [] {
        std::vector<std::unique_ptr<char[]>> pieces;
        for (int i = 0; i < 1024; ++i) pieces.push_back(std::make_unique<char[]>(kMegabyte));
        return std::vector<std::uint8_t>{0};
      },
      kSmallLimits);
  EXPECT_EQ(outcome.end, ChildEnd::out_of_memory);
}
#endif

TEST(ChildProcess, WorkThatNeverEndsIsKilledAtTheTimeLimit) {
  const ChildOutcome outcome = run_in_child(
      [] {
        for (;;) std::this_thread::sleep_for(1s);
        return std::vector<std::uint8_t>{};
      },
      {64 * kMegabyte, 200ms});
  EXPECT_EQ(outcome.end, ChildEnd::timed_out);
}

// Work that writes its process id to `fd` and then sleeps far past any test's patience.
std::vector<std::uint8_t> tell_pid_and_sleep(int fd) {
  const pid_t pid = ::getpid();
  if (::write(fd, &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) return {};
  for (;;) std::this_thread::sleep_for(1s);
  return {};
}

// Whether the process `pid` ends within `patience`: it is gone, or a zombie that its stopped
// parent has not reaped.
bool ends_within(pid_t pid, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The state follows the command's name, which stands in parentheses.
    const std::size_t name_end = line.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < line.size() &&
        (line[name_end + 2] == 'Z' || line[name_end + 2] == 'X')) {
      return true;
    }
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// A parent (a process forked here) that runs `work` under `limits` and exits with the end it
// saw; the pid of the child that ran the work is read from what the work wrote first.
struct ParentAndChild {
  pid_t parent = -1;
  pid_t child = -1;
};

ParentAndChild start_parent(const std::function<std::vector<std::uint8_t>(int fd)>& work,
                            const ChildLimits& limits) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t parent = ::fork();
  if (parent == 0) {
    ::close(fds[0]);
    const ChildOutcome outcome = run_in_child([&] { return work(fds[1]); }, limits);
    ::_exit(static_cast<int>(outcome.end));
  }
  ::close(fds[1]);
  pid_t child = -1;
  if (::read(fds[0], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) child = -1;
  ::close(fds[0]);
  return {parent, child};
}

TEST(ChildProcess, TheChildEndsWithItsParent) {
  const ParentAndChild started = start_parent(tell_pid_and_sleep, {64 * kMegabyte, 3600s});
  ASSERT_GT(started.parent, 0);
  ASSERT_GT(started.child, 0);
  ASSERT_EQ(::kill(started.parent, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(started.parent, &status, 0), started.parent);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  const bool ended = ends_within(started.child, 10s);
  EXPECT_TRUE(ended) << "the child outlived its parent";
  if (!ended) ::kill(started.child, SIGKILL);
}

TEST(ChildProcess, AChildWhoseParentIsStoppedEndsAtItsOwnTimeLimit) {
  // The work stops the parent first, so the parent cannot keep its deadline.
  const ParentAndChild started = start_parent(
      [](int fd) {
        ::kill(::getppid(), SIGSTOP);
        return tell_pid_and_sleep(fd);
      },
      {64 * kMegabyte, 200ms});
  ASSERT_GT(started.parent, 0);
  ASSERT_GT(started.child, 0);
  const bool ended = ends_within(started.child, 10s);
  EXPECT_TRUE(ended) << "the child ran on while its parent was stopped";
  if (!ended) ::kill(started.child, SIGKILL);
  ASSERT_EQ(::kill(started.parent, SIGCONT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(started.parent, &status, 0), started.parent);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ChildEnd::timed_out))
      << "the parent reported the child's own time limit as another end";
}

TEST(ImportInChild, GivesTheSameMeshAsTheImportItself) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kxl_child_import_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "square.obj").string();
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", file);
    std::fclose(file);
  }
  const three_ds::Mesh direct = import_mesh(path);
  const three_ds::Mesh child = import_mesh_in_child(path);
  EXPECT_EQ(child.name, direct.name);
  EXPECT_EQ(child.vertices, direct.vertices);
  EXPECT_EQ(child.faces, direct.faces);
  // A refusal inside the child comes back with its own message.
  try {
    import_mesh_in_child((dir / "missing.obj").string());
    ADD_FAILURE() << "imported";
  } catch (const ToolError& error) {
    EXPECT_STREQ(error.what(), "no such file");
  }
  std::filesystem::remove_all(dir);
}

// assimp catches a failed allocation and keeps only its text, "std::bad_alloc"; in the child
// that is the memory limit, and says so. The claim fits the file, so it reaches the importer.
TEST(ImportInChild, AnAllocationPastTheLimitInsideTheImporterIsTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process at a failed allocation instead of throwing";
#endif
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kxl_import_memory_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "claim.off").string();
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("OFF\n20000000 1 0\n", file);
    std::fclose(file);
  }
  std::filesystem::resize_file(path, 20'000'100);  // sparse: no disk for the claimed bytes
  try {
    import_mesh_in_child(path, kSmallLimits);
    ADD_FAILURE() << "imported";
  } catch (const ToolError& error) {
    EXPECT_STREQ(error.what(), "the importer needed more than 64 MB for this file");
  }
  std::filesystem::remove_all(dir);
}

TEST(ImportInChild, AFileThatMayNotBeReadSaysWhy) {
  // Root reads every file, so the import runs in a child that has become nobody.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kxl_unreadable_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  const std::string path = (dir / "secret.obj").string();
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", file);
    std::fclose(file);
  }
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const ChildOutcome outcome = run_in_child(
      [&path] {
        constexpr uid_t kNobody = 65534;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return std::vector<std::uint8_t>{};
        std::string message = "imported";
        try {
          import_mesh(path);
        } catch (const ToolError& error) {
          message = error.what();
        }
        return std::vector<std::uint8_t>(message.begin(), message.end());
      },
      kSmallLimits);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(outcome.end, ChildEnd::finished);
  EXPECT_EQ(std::string(outcome.output.begin(), outcome.output.end()),
            "cannot be read: Permission denied");
}

TEST(ImportInChild, RawFilesThatCrashTheImporterGiveOneLine) {
  // Two RAW files of Debian's assimp-testmodels crash assimp's post-processing.
  const std::string models = "/usr/share/assimp/models/RAW/";
  if (!std::filesystem::exists(models)) GTEST_SKIP() << "assimp-testmodels is not installed";
  for (const char* name : {"WithColor.raw", "WithTexture.raw"}) {
    SCOPED_TRACE(name);
    try {
      import_mesh_in_child(models + name);
      ADD_FAILURE() << "imported";
    } catch (const ToolError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("the importer crashed on this file", 0), 0u)
          << error.what();
      EXPECT_EQ(error.exit_code(), 1);
    }
  }
}

}  // namespace
}  // namespace kxl
