// The mesh file's layout, and every file failure of a run with its report and exit code.
#include "converter/mesh_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "converter/runtime_error.h"
#include "platform/fakes/fake_console.h"
#include "platform/files.h"
#include "platform/memory_file_system.h"
#include "tests/converter/converter_fixtures.h"

namespace kxl::converter {
namespace {

using namespace fixtures;
using Op = MemoryFileSystem::Operation;

// Calls write_mesh_file on objects put straight into the state's table, so the layout is checked
// without a 3DS file being parsed first.
class MeshFileWriter : public ::testing::Test {
 protected:
  void add_object(std::vector<MeshFace> faces, std::vector<MeshVertex> vertices) {
    // The count is raised before it is used as an index, so the first object lands in slot 1 and
    // slot 0 stays untouched. The tests therefore pass object numbers from 1, with both ends of
    // the range included.
    MeshObject& object = state.object_table[++state.object_count];
    object.faces = std::move(faces);
    object.vertices = std::move(vertices);
  }
  // at() throws when the output does not exist, so a write that produced no file fails the test
  // instead of comparing against an empty entry made by operator[].
  const Bytes& written() { return files.files.at(kOutput); }

  MemoryFileSystem files;
  FakeConsole console;
  // Built from files and console, so it has to stay declared after them: members are initialised
  // in declaration order. The clock stands still at 0.
  ConverterState state{files, console, [] { return std::uint64_t{0}; }};
};

TEST_F(MeshFileWriter, OneObjectTakes52BytesFieldByField) {
  // One face and three vertices give 4 bytes of counts + 12 + 3 * 12 = 52. The face's corners run
  // 2, 1, 0 and the values differ from field to field, so that exchanged fields show.
  add_object({{2, 1, 0, -1, 256, 3}},
             {{-128, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 0, -2}});
  write_mesh_file(state, kOutput, 1, 1);
  const Bytes& out = written();
  ASSERT_EQ(out.size(), 52u);
  // Numbers are stored low byte first: 256 becomes 00 01, and -128, which is FF80h in 16 bits,
  // becomes 80 FF.
  const Bytes expected_start = {1,    0,    3, 0,                                 // counts
                                2,    0,    1, 0, 0, 0, 0xFF, 0xFF, 0, 1, 3, 0,   // the face at 4
                                0x80, 0xFF, 1, 0, 2, 0, 3,    0,    4, 0, 5, 0};  // vertex 0 at 16
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 28), expected_start);
  EXPECT_EQ(read_i16_le(out.data() + 28), 6);   // vertex 1 at 28
  EXPECT_EQ(read_i16_le(out.data() + 50), -2);  // vertex 2 at 40, nz at 50
  EXPECT_EQ(files.open_count(), 0);
}

TEST_F(MeshFileWriter, ObjectsFollowEachOther) {
  add_object({{2, 1, 0}}, std::vector<MeshVertex>(3));
  // The second object takes 4 + 2 * 12 + 4 * 12 = 76 bytes and starts right behind the 52 of the
  // first, 128 in all. Its second face is then at 52 + 4 + 12 = 68 and its fourth vertex at 52 + 4
  // + 24 + 36 = 116.
  add_object({{0, 1, 2}, {1, 2, 3}}, std::vector<MeshVertex>(4, MeshVertex{9, 9, 9, 9, 9, 9}));
  write_mesh_file(state, kOutput, 1, 2);
  const Bytes& out = written();
  ASSERT_EQ(out.size(), 128u);
  EXPECT_EQ(read_u16_le(out.data() + 52), 2);
  EXPECT_EQ(read_u16_le(out.data() + 54), 4);
  EXPECT_EQ(read_mesh_face(out.data() + 68).c, 3);
  EXPECT_EQ(read_mesh_vertex(out.data() + 116).nz, 9);
}

TEST_F(MeshFileWriter, FirstAfterLastLeavesAnEmptyFile) {
  add_object({}, {});
  // Older content makes the empty range meaningful: the file must still be replaced, not left
  // alone because there was nothing to write.
  files.files[kOutput] = Bytes(100, 0xAA);
  write_mesh_file(state, kOutput, 2, 1);
  EXPECT_TRUE(written().empty());
}

TEST(MeshFile, OverwritesALongerFileExactly) {
  const Bytes input = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  });
  // The run without an older file supplies the expected bytes. Comparing against it shows that
  // nothing of the 1000 older bytes survives, neither as a tail nor inside the 52.
  const ConverterRun fresh = run_on(input);
  const ConverterRun over =
      run_on(input, "1", [](MemoryFileSystem& files) { files.files[kOutput] = Bytes(1000, 0x55); });
  ASSERT_EQ(over.exit_code, 0) << over.err;
  EXPECT_EQ(over.output().size(), 52u);
  EXPECT_EQ(over.output(), fresh.output());
}

// Each failure stops the run with its number as exit code and a report on standard error that
// names the file; no file stays open.
TEST(MeshFile, FileFailuresStopWithTheirNumber) {
  struct Case {
    Op operation;
    // 0 means that no operation is made to fail; the row then relies on write_limit alone and its
    // operation is not used.
    int error;
    std::size_t write_limit;
    int exit_code;
    const char* report;
    bool output_exists;
  };
  constexpr std::size_t kNoLimit = SIZE_MAX;
  // Where an operation fails, the exit code is Linux's number for the error, written out as a
  // literal. The short write has no such number and stops with 101: a limit of 51 is one byte less
  // than the 52 this model needs.
  constexpr Case kCases[] = {
      {Op::open_read, ENOENT, kNoLimit, 2,
       "Runtime error 2: cannot open the 3DS file \"in.3ds\": No such file or directory\n", false},
      {Op::open_read, EACCES, kNoLimit, 13,
       "Runtime error 13: cannot open the 3DS file \"in.3ds\": Permission denied\n", false},
      {Op::read, EIO, kNoLimit, 5,
       "Runtime error 5: cannot read the 3DS file \"in.3ds\": Input/output error\n", false},
      {Op::close, EIO, kNoLimit, 5,
       "Runtime error 5: cannot close the 3DS file \"in.3ds\": Input/output error\n", false},
      {Op::create_temporary, EROFS, kNoLimit, 30,
       "Runtime error 30: cannot create the mesh file \"out.dcc\": Read-only file system\n", false},
      {Op::write, ENOSPC, kNoLimit, 28,
       "Runtime error 28: cannot write the mesh file \"out.dcc\": No space left on device\n",
       false},
      {Op::size, 0, 51, 101,
       "Runtime error 101: short write to the mesh file \"out.dcc\": 51 of 52 bytes stored", false},
      {Op::rename, EXDEV, kNoLimit, 18,
       "Runtime error 18: cannot replace the mesh file \"out.dcc\": Invalid cross-device link\n",
       false},
  };
  const Bytes input = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  });
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.report);
    const ConverterRun run = run_on(input, "1", [&c](MemoryFileSystem& files) {
      if (c.error != 0) files.fail(c.operation, c.error);
      files.write_limit = c.write_limit;
    });
    EXPECT_EQ(run.exit_code, c.exit_code);
    // Only the beginning is compared, so a report may go on after the expected text, as the short
    // write's row, which has no line break, allows.
    EXPECT_TRUE(run.err.starts_with(c.report)) << run.err;
    EXPECT_EQ(run.wrote_output(), c.output_exists);
    EXPECT_FALSE(run.files.holds_temporary_of(kOutput)) << "no half-written file";
    EXPECT_EQ(run.files.open_count(), 0);
    // An input that cannot be opened stops the run before any progress is shown. The later
    // failures may follow some output, so nothing is claimed about it for them.
    if (c.operation == Op::open_read) {
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST(MeshFile, CloseFailureOfTheMeshFileStops) {
  // The first close is the input's; the second is the mesh file's.
  const Bytes input = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  });
  const ConverterRun run =
      run_on(input, "1", [](MemoryFileSystem& files) { files.fail(Op::close, EIO, 2); });
  EXPECT_EQ(run.exit_code, 5);  // Linux's EIO, whatever the host calls it
  EXPECT_TRUE(run.err.starts_with(
      "Runtime error 5: cannot close the mesh file \"out.dcc\": Input/output error\n"))
      << run.err;
  EXPECT_FALSE(run.wrote_output()) << "a file whose close failed is not put in place";
  EXPECT_EQ(run.files.files.size(), 1u) << "only the 3DS file";
  // A complete run ends its output with the number of objects on a line of its own, here 1. Its
  // absence shows that the run did not go on to report success after the failed close.
  EXPECT_FALSE(run.out.ends_with("\n1\n"));
}

// The mesh file goes to a temporary of its own and is renamed over OUT when complete: an older
// OUT stays whole through any stop, and a complete run replaces it, leaving a file at the
// name an earlier writer's temporary had alone.
TEST(MeshFile, WrittenBesideItsTargetAndRenamedWhenComplete) {
  const Bytes input = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  });
  const Bytes older(300, 0xAB);
  const ConverterRun failed = run_on(input, "1", [&](MemoryFileSystem& files) {
    files.files[kOutput] = older;
    // 10 of the 52 bytes fit, so the run stops in the middle of the mesh file, when a writer
    // working directly on OUT would already have damaged the older one.
    files.write_limit = 10;
  });
  EXPECT_EQ(failed.exit_code, 101);
  EXPECT_EQ(failed.output(), older);
  EXPECT_EQ(failed.files.files.size(), 2u) << "the 3DS file and the older mesh file";

  const ConverterRun done = run_on(input, "1", [&](MemoryFileSystem& files) {
    files.files[kOutput] = older;
    // Occupies a name of the temporary's pattern beforehand, so the run has to settle on another
    // one rather than overwrite or remove this file.
    files.files[std::string(kOutput) + ".tmp.000001"] = Bytes(7, 1);
  });
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(done.output().size(), 52u);
  EXPECT_EQ(done.files.files.at(std::string(kOutput) + ".tmp.000001"), Bytes(7, 1))
      << "another writer's file";
  EXPECT_EQ(done.files.files.size(), 3u) << "this run's temporary is gone";
}

// OUT naming the 3DS file would replace the model by its mesh file: refused before anything is
// read or written, with the converter's own number.
TEST(MeshFile, OutputThatIsTheInputIsRefused) {
  const Bytes input = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  });
  // run_converter is called directly here so that input and output can be given the same name.
  MemoryFileSystem files;
  files.files["in.3ds"] = input;
  FakeConsole console;
  const std::string_view args[] = {"in.3ds", "in.3ds", "1"};
  EXPECT_EQ(run_converter(args, files, console), 154);
  EXPECT_EQ(console.err,
            "Runtime error 154: the mesh file \"in.3ds\" is the 3DS file \"in.3ds\" itself; "
            "name another file for the output\n");
  EXPECT_EQ(console.out, "") << "stopped before the walk";
  EXPECT_EQ(files.files.at("in.3ds"), input);
  EXPECT_EQ(files.files.size(), 1u);
}

TEST(MeshFile, OutputIntoADirectoryIsRefused) {
  const Bytes input = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  });
  // Marks the output's name as a directory before the run starts; the refusal then comes when the
  // mesh file is created, as the report's wording shows.
  const ConverterRun run =
      run_on(input, "1", [](MemoryFileSystem& files) { files.directories.push_back(kOutput); });
  EXPECT_EQ(run.exit_code, 21);  // Linux's EISDIR
  EXPECT_TRUE(run.err.starts_with(
      "Runtime error 21: cannot create the mesh file \"out.dcc\": Is a directory"))
      << run.err;
}

// On the host's files: the same file under another name is refused too, a character device is
// written in place rather than replaced by a rename, a link to one is replaced itself, and a
// pipe is refused with the converter's own stop.
TEST(MeshFile, HostFilesSameFileByAnotherNameAndDevices) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the web build's files in memory have neither hard links nor devices";
#endif
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  // What a stopped run with the same id left behind is removed first, since the entries are
  // counted at the end.
  const fs::path dir = fs::temp_directory_path() / ("kxl_mesh_file_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Bytes input = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  });
  const std::string in = (dir / "in.3ds").string();
  {
    // The inner block closes the stream, and so flushes the model to disk, before the links are
    // made and the converter reads it.
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(input.data()),
               static_cast<std::streamsize>(input.size()));
  }
  // A hard link shares the file itself but not its path, so comparing names, even normalised ones,
  // would not recognise it as the input.
  fs::create_hard_link(in, dir / "link.3ds");
  fs::create_symlink("/dev/null", dir / "null.dcc");
  // Asserted because the pipe's case would otherwise run against a name that does not exist and
  // test an ordinary output.
  ASSERT_EQ(::mkfifo((dir / "pipe.dcc").c_str(), 0600), 0);
  PosixFileSystem files;
  struct Case {
    // Owns its text: the string_view in args points into it while the converter runs.
    std::string output;
    int exit_code;
  };
  const Case cases[] = {
      {(dir / "." / "in.3ds").string(), 154},
      {(dir / "link.3ds").string(), 154},
      {"/dev/null", 0},
      {(dir / "null.dcc").string(), 0},
      {(dir / "pipe.dcc").string(), 156},
      {(dir / "out.dcc").string(), 0},
  };
  // The cases share one directory and run in order; the checks after the loop look at what all of
  // them together left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    FakeConsole console;
    const std::string_view args[] = {in, c.output, "1"};
    EXPECT_EQ(run_converter(args, files, console), c.exit_code) << console.err;
  }
  EXPECT_EQ(fs::file_size(in), input.size()) << "the model is untouched";
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(fs::file_size(dir / "out.dcc"), 52u);
  // symlink_status does not follow links, so a regular file here means that the link itself was
  // replaced. Had the output gone through it to the device, the name would still be a symlink.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "null.dcc")));
  EXPECT_EQ(fs::file_size(dir / "null.dcc"), 52u);
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.dcc"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5)
      << "in.3ds, link.3ds, null.dcc, pipe.dcc and out.dcc: no temporary";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kxl::converter
