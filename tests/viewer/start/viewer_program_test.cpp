// Runs the viewer program itself in a scratch directory, as a user would.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/meshes.h"
#include "support/pictures.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;

// Whether a temporary of `name` (NAME.tmp.XXXXXX) is left in `directory`.
bool temporary_left(const fs::path& directory, const std::string& name) {
  // Looks at names in this directory, not below it. Matching up to the last dot finds a temporary
  // whatever its ending is.
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with(name + ".tmp.")) return true;
  }
  return false;
}

struct Result {
  // Stays -1 when the command could not be started or did not exit normally, so such a run matches
  // neither of the expected codes, 0 and 2.
  int exit_code = -1;
  std::string out;
};

// Gives each test an empty directory and runs the real program in it. Tests write input files,
// call run with settings as environment assignments, then look at the output and at what was left
// on disk.
class ViewerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary_dir = std::getenv("KXL_BINARY_DIR");
    // A fatal failure in SetUp keeps the test body from running; otherwise a null pointer would
    // reach fs::path.
    ASSERT_NE(binary_dir, nullptr);
    viewer_ = fs::path(binary_dir) / "bin" / "viewer";
    ASSERT_TRUE(fs::exists(viewer_)) << viewer_;
    // The process id and the test name together keep tests that run at the same time out of each
    // other's directory.
    dir_ = fs::temp_directory_path() /
           ("kxl_viewer_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the viewer starts. A subdirectory in the name must exist already.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Runs the viewer in the scratch directory with the given environment settings and arguments.
  Result run(const std::string& environment, const std::string& arguments = "") {
    // The caller's settings come after LC_ALL=C, and env lets the later assignment win, so a test
    // can choose another locale. Both strings reach the shell unquoted, so they may hold several
    // assignments, a redirection or a further env command. Standard input is empty, so nothing
    // waits for a terminal.
    const std::string command = "cd '" + dir_.string() + "' && env LC_ALL=C " + environment + " '" +
                                viewer_.string() + "' " + arguments + " </dev/null";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[256];
    // Reads to the end of the stream before pclose, since closing the pipe early could cut the
    // program's output short.
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // pclose waits for the command and returns a wait status, from which the exit code must be
    // taken.
    const int status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  fs::path viewer_;
  fs::path dir_;
};

const std::string kBannerLine = "\xFE Initializing Korvander-XL\r\n";

// Ending with message 02 counts as an ordinary ending with exit code 0; refused settings and a
// failed recording give 2 in the tests below.
TEST_F(ViewerProgram, EmptyDirectoryIsAFileError) {
  const Result r = run("VIEWER_DISPLAY=headless");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBannerLine + "02: File error\r\n");
}

TEST_F(ViewerProgram, HeadlessRunDumpsOneThousandFrames) {
  write("test.kvx", test_support::one_face_object());
  write("my1.scx", test_support::picture_file());
  const Result r = run("VIEWER_DISPLAY=headless VIEWER_DUMP=frames");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBannerLine + "04: Auto termination \r\n");
  int frames = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "frames")) {
    ++frames;
    EXPECT_EQ(entry.file_size(), 65280u) << entry.path();
  }
  EXPECT_EQ(frames, 1000);
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame_0001.raw"));
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame_1000.raw"));
}

TEST_F(ViewerProgram, EscAfterZeroFramesPresentsOneAndIgnoresArguments) {
  write("test.kvx", test_support::one_face_object());
  write("my1.scx", test_support::picture_file());
  // Each run dumps into its own directory, because one that already holds frames is refused.
  const Result plain = run("VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=0 VIEWER_DUMP=a");
  // other.kvx does not exist here, so a viewer that took it as its object could not show a frame
  // and end with 03.
  const Result with_arguments =
      run("VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=0 VIEWER_DUMP=b", "other.kvx -x 17");
  for (const Result& r : {plain, with_arguments}) {
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBannerLine + "03: Terminated by user\r\n");
  }
  EXPECT_TRUE(fs::exists(dir_ / "a" / "frame_0001.raw"));
  EXPECT_FALSE(fs::exists(dir_ / "a" / "frame_0002.raw"));
  EXPECT_TRUE(fs::exists(dir_ / "b" / "frame_0001.raw"));
  EXPECT_FALSE(fs::exists(dir_ / "b" / "frame_0002.raw"));
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  // A path that cannot be opened gives an empty vector, so two missing files would compare equal.
  // Check that one of them exists before relying on equality.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Explore mode started at frame 101's angles shows frame 101 first; the loop runs past 1000.
TEST_F(ViewerProgram, ExploreAtGivenAnglesAndTheLoop) {
  write("test.kvx", test_support::object_image_bytes(test_support::make_sphere(12, 24, 600)));
  write("my1.scx", test_support::picture_file());
  const Result specified = run("VIEWER_DISPLAY=headless VIEWER_DUMP=run");
  EXPECT_EQ(specified.out, kBannerLine + "04: Auto termination \r\n");
  // 800,400,200 are the angles that frame 101 has in the plain run. Esc after 1 ends this run at
  // its first frame, so just that one is dumped.
  const Result explored =
      run("VIEWER_DISPLAY=headless VIEWER_EXPLORE=1 VIEWER_ANGLES=800,400,200 VIEWER_ESC_AFTER=1 "
          "VIEWER_DUMP=explored");
  EXPECT_EQ(explored.exit_code, 0);
  EXPECT_EQ(explored.out, kBannerLine + "03: Terminated by user\r\n");
  ASSERT_TRUE(fs::exists(dir_ / "explored" / "frame_0001.raw"));
  EXPECT_FALSE(fs::exists(dir_ / "explored" / "frame_0002.raw"));
  EXPECT_EQ(read_bytes(dir_ / "explored" / "frame_0001.raw"),
            read_bytes(dir_ / "run" / "frame_0101.raw"));
  // Neighbouring frames must differ, or the equality above would also hold for a picture that does
  // not move.
  EXPECT_NE(read_bytes(dir_ / "run" / "frame_0100.raw"),
            read_bytes(dir_ / "run" / "frame_0101.raw"));

  // Esc after frame 1100 is seen only by a run that did not stop at frame 1000 with 04.
  for (const char* mode : {"", "VIEWER_EXPLORE=1 "}) {
    SCOPED_TRACE(mode);
    const Result looped =
        run(std::string("VIEWER_DISPLAY=headless VIEWER_LOOP=1 VIEWER_ESC_AFTER=1100 ") + mode);
    EXPECT_EQ(looped.out, kBannerLine + "03: Terminated by user\r\n");
  }
}

TEST_F(ViewerProgram, BannerIsUtf8OnAUtf8Console) {
  const std::string command_env = "VIEWER_DISPLAY=headless LC_ALL=C.UTF-8";
  const Result r = run(command_env);
  // E2 96 A0 is the UTF-8 form of U+25A0, the black square that code page 437 has at FE. The rest
  // of the text is ASCII and stays the same.
  EXPECT_EQ(r.out, "\xE2\x96\xA0 Initializing Korvander-XL\r\n02: File error\r\n");
}

TEST_F(ViewerProgram, BadSettingsAreRefusedWithAReason) {
  write("plain", {1, 2, 3});
  fs::create_directory(dir_ / "older");
  write("older/frame_0990.raw", {4, 5});
  // Several numbers sit at an edge: 4294967295 is the largest 32-bit count, so 4294967296 is the
  // first one refused, and the twenty-digit value is too big even for 64 bits. Scales 0 and 9 lie
  // just outside 1 to 8, and angle 1024 just above 1023.
  const struct {
    const char* setting;
    // The output has to begin with this; an entry that ends in a newline also fixes where the line
    // ends.
    const char* reason;
  } cases[] = {
      {"VIEWER_DISPLAY=sideways", "viewer: VIEWER_DISPLAY must be auto, window or headless"},
      {"VIEWER_ESC_AFTER=soon", "viewer: VIEWER_ESC_AFTER must be a whole number"},
      {"VIEWER_ESC_AFTER=-1",
       "viewer: VIEWER_ESC_AFTER must be a whole number of frames, not "
       "\"-1\"\n"},
      {"VIEWER_ESC_AFTER=99999999999999999999",
       "viewer: VIEWER_ESC_AFTER is too large: at most 4294967295 frames, not "
       "\"99999999999999999999\"\n"},
      {"VIEWER_ESC_AFTER=4294967296",
       "viewer: VIEWER_ESC_AFTER is too large: at most 4294967295 frames, not \"4294967296\"\n"},
      {"VIEWER_RECORD_SCALE=99999999999999999999",
       "viewer: VIEWER_RECORD_SCALE must be a whole number from 1 to 8, not "
       "\"99999999999999999999\"\n"},
      {"VIEWER_MODULES=lib/korvander-xl",
       "viewer: VIEWER_MODULES must be an absolute path, not \"lib/korvander-xl\": the modules "
       "in it are loaded as the program's own code\n"},
      {"VIEWER_SCREENSHOTS=plain", "viewer: VIEWER_SCREENSHOTS: \"plain\" is not a directory\n"},
      {"VIEWER_SCREENSHOTS=shots",
       "viewer: VIEWER_SCREENSHOTS: \"shots\": No such file or directory\n"},
      {"VIEWER_PACE=2", "viewer: VIEWER_PACE must be 0 or 1, not \"2\""},
      {"VIEWER_DUMP=plain", "viewer: VIEWER_DUMP: \"plain\" is not a directory"},
      {"VIEWER_DUMP=older",
       "viewer: VIEWER_DUMP: \"older\" already holds frames of another run (frame_0990.raw); "
       "name an empty directory or remove them\n"},
      {"VIEWER_RECORD=run.avi",
       "viewer: VIEWER_RECORD: \"run.avi\" must end in .gif, .mp4, .webm or .mkv\n"},
      {"VIEWER_RECORD=gif",
       "viewer: VIEWER_RECORD: \"gif\" must end in .gif, .mp4, .webm or .mkv\n"},
      {"VIEWER_RECORD=run.gif VIEWER_RECORD_SCALE=0",
       "viewer: VIEWER_RECORD_SCALE must be a whole number from 1 to 8, not \"0\"\n"},
      {"VIEWER_RECORD=run.mp4 VIEWER_RECORD_SCALE=9",
       "viewer: VIEWER_RECORD_SCALE must be a whole number from 1 to 8, not \"9\"\n"},
      {"VIEWER_RECORD_SCALE=big",
       "viewer: VIEWER_RECORD_SCALE must be a whole number from 1 to 8, not \"big\"\n"},
      {"VIEWER_EXPLORE=yes", "viewer: VIEWER_EXPLORE must be 0 or 1, not \"yes\"\n"},
      {"VIEWER_LOOP=2", "viewer: VIEWER_LOOP must be 0 or 1, not \"2\"\n"},
      {"VIEWER_EXPLORE=1 VIEWER_ANGLES=1,2",
       "viewer: VIEWER_ANGLES must be three whole numbers from 0 to 1023 as X,Y,Z, not "
       "\"1,2\"\n"},
      {"VIEWER_EXPLORE=1 VIEWER_ANGLES=0,0,1024",
       "viewer: VIEWER_ANGLES must be three whole numbers from 0 to 1023 as X,Y,Z, not "
       "\"0,0,1024\"\n"},
      {"VIEWER_EXPLORE=1 VIEWER_ANGLES=1,,3",
       "viewer: VIEWER_ANGLES must be three whole numbers from 0 to 1023 as X,Y,Z, not "
       "\"1,,3\"\n"},
      {"VIEWER_EXPLORE=1 VIEWER_ANGLES=1,2,3,4",
       "viewer: VIEWER_ANGLES must be three whole numbers from 0 to 1023 as X,Y,Z, not "
       "\"1,2,3,4\"\n"},
      {"VIEWER_ANGLES=8,4,2",
       "viewer: VIEWER_ANGLES is explore mode's: set VIEWER_EXPLORE=1 with it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // The redirection lands between the settings and the program's path, which the shell allows,
    // so standard error joins the captured output.
    const Result r = run(std::string("VIEWER_DISPLAY=headless ") + c.setting + " 2>&1");
    EXPECT_EQ(r.exit_code, 2);
    // Searching backwards from position 0 can match only at the very start, so nothing, not even
    // the banner, may come before the reason.
    EXPECT_EQ(r.out.rfind(c.reason, 0), 0u) << r.out;
    // Checked without a run, the same words and code.
    const Result checked =
        run(std::string("VIEWER_DISPLAY=headless ") + c.setting, "--check-settings 2>&1");
    EXPECT_EQ(checked.exit_code, 2);
    EXPECT_EQ(checked.out, r.out);
  }
  EXPECT_EQ(fs::file_size(dir_ / "plain"), 3u);
  EXPECT_EQ(fs::file_size(dir_ / "older" / "frame_0990.raw"), 2u) << "the user's, kept";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "older"), fs::directory_iterator()), 1);
  EXPECT_FALSE(temporary_left(dir_, "run.gif"));
  EXPECT_FALSE(temporary_left(dir_, "run.mp4"));
}

// Every setting is read before anything is made: a refused one, wherever it stands among them,
// leaves no directory nor recording behind.
TEST_F(ViewerProgram, ARefusedSettingLeavesNothingMade) {
  write("test.kvx", test_support::one_face_object());
  write("my1.scx", test_support::picture_file());
  // Each is added after the good dump and record settings. A second VIEWER_RECORD replaces the
  // first, so in that case run.gif is not even requested.
  for (const char* refused :
       {"VIEWER_RECORD_SCALE=100000", "VIEWER_ESC_AFTER=soon", "VIEWER_RECORD=run.avi",
        "VIEWER_MODULES=modules", "VIEWER_SCREENSHOTS=shots"}) {
    SCOPED_TRACE(refused);
    const Result r = run(std::string("VIEWER_DISPLAY=headless VIEWER_DUMP=new_dir "
                                     "VIEWER_RECORD=run.gif ") +
                         refused + " 2>&1");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out.rfind("viewer: VIEWER_", 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "new_dir"));
    EXPECT_FALSE(fs::exists(dir_ / "run.gif"));
    EXPECT_FALSE(temporary_left(dir_, "run.gif"));
  }
}

// --check-settings alone runs nothing: no banner, no "02: File error" without the files, no
// dump; any other argument beside it leaves an ordinary run.
TEST_F(ViewerProgram, CheckSettingsRunsNothing) {
  // These settings are all acceptable: the screenshot directory is the scratch directory itself,
  // and the modules path is absolute.
  const Result checked =
      run("VIEWER_DISPLAY=headless VIEWER_DUMP=frames VIEWER_ESC_AFTER=3 "
          "VIEWER_SCREENSHOTS=. VIEWER_MODULES=/nowhere",
          "--check-settings 2>&1");
  EXPECT_EQ(checked.exit_code, 0);
  EXPECT_EQ(checked.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "frames"));
  // No input files were written, so message 02 shows that an ordinary run took place.
  const Result ran = run("VIEWER_DISPLAY=headless", "--check-settings extra 2>&1");
  EXPECT_EQ(ran.out, kBannerLine + "02: File error\r\n");
}

TEST_F(ViewerProgram, HelpPrintsTheSettingsAndRunsNothing) {
  write("test.kvx", test_support::one_face_object());
  write("my1.scx", test_support::picture_file());
  for (const char* argument : {"--help", "-h"}) {
    SCOPED_TRACE(argument);
    const Result r = run("VIEWER_DISPLAY=headless VIEWER_DUMP=frames", argument);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("usage: viewer", 0), 0u) << r.out;
    for (const char* name :
         {"VIEWER_DISPLAY", "VIEWER_RECORD", "VIEWER_DUMP", "VIEWER_ESC_AFTER", "VIEWER_PACE",
          "VIEWER_EXPLORE", "VIEWER_LOOP", "VIEWER_ANGLES", "VIEWER_TITLE", "VIEWER_SCREENSHOTS",
          "VIEWER_MODULES", "--check-settings"}) {
      EXPECT_NE(r.out.find(name), std::string::npos) << name;
    }
    EXPECT_FALSE(fs::exists(dir_ / "frames")) << "the viewer did not run";
  }
}

// No X server listens at display 2093. `auto` runs headless without a word from SDL on
// standard error; `window` is refused with the reason ./demo.sh looks for before recording.
// (In the sanitizer build, LeakSanitizer would report what libdbus keeps once SDL has tried
// the display: third-party memory, so leak checks are off for these runs.)
TEST_F(ViewerProgram, DisplayNobodyAnswersRunsHeadlessQuietlyOrIsRefused) {
  write("test.kvx", test_support::one_face_object());
  write("my1.scx", test_support::picture_file());
  // This becomes a second env inside the one that run starts. The -u options drop inherited
  // variables that could lead SDL to a Wayland session or a preset driver instead of display 2093.
  const std::string unanswered =
      "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR ASAN_OPTIONS=detect_leaks=0 "
      "DISPLAY=:2093 ";
  const Result quiet = run(unanswered + "VIEWER_ESC_AFTER=0", "2>&1");
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, kBannerLine + "03: Terminated by user\r\n")
      << "nothing else, on either stream";
  const Result refused = run(unanswered + "VIEWER_DISPLAY=window", "2>&1");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out.rfind("viewer: VIEWER_DISPLAY=window, but no window can be opened: ", 0),
            0u)
      << refused.out;
}

// A paced headless run waits for every retrace on the window's schedule: 101 presented frames
// lie 100 refreshes of 20/1007 s apart, so the run cannot take less than 1.986 s. (A lower bound
// only: however slow the machine, a paced run meets it, and an unpaced one is over in a blink.)
TEST_F(ViewerProgram, PacedHeadlessRunTakesItsRefreshes) {
  write("test.kvx", test_support::one_face_object());
  write("my1.scx", test_support::picture_file());
  // A steady clock ignores changes to the system time. The interval also includes starting the
  // shell and the program, which can only lengthen it.
  const auto start = std::chrono::steady_clock::now();
  const Result r = run("VIEWER_DISPLAY=headless VIEWER_PACE=1 VIEWER_ESC_AFTER=101");
  const auto taken = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBannerLine + "03: Terminated by user\r\n");
  // Multiplying first loses less than a nanosecond: 2,000,000,000,000 / 1007 gives 1,986,097,318
  // ns. The product does not fit 32 bits, hence the LL.
  EXPECT_GE(taken, std::chrono::nanoseconds(100LL * 20 * 1'000'000'000 / 1007));
}

TEST_F(ViewerProgram, StopAtStartUpLeavesNoRecording) {
  const Result r = run("VIEWER_DISPLAY=headless VIEWER_RECORD=run.gif");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBannerLine + "02: File error\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "run.gif"));
  EXPECT_FALSE(temporary_left(dir_, "run.gif"));
}

TEST_F(ViewerProgram, RecordingOnAFullDiskEndsWithItsOwnMessageThenExitCodeTwo) {
  write("test.kvx", test_support::one_face_object());
  write("my1.scx", test_support::picture_file());
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  // Mounting needs privileges that a test machine may not give, so a refusal skips the test. The
  // 64 KB limit is what makes the recording run out of room.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a 64 KB tmpfs here: " << std::strerror(errno);
  }
  // Standard error goes to a file outside the small mount, so it can still be written when the
  // mount is full, and it stays apart from standard output.
  const Result r = run("VIEWER_DISPLAY=headless VIEWER_RECORD=small/run.gif", "2>err.txt");
  const std::string err = [&] {
    std::ifstream in(dir_ / "err.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // Looked up before the unmount, as the mount's files vanish with it. The unmount has to precede
  // TearDown, because a directory in use as a mount point cannot be removed.
  const bool leftover = fs::exists(small / "run.gif") || temporary_left(small, "run.gif");
  ::umount(small.c_str());
  // The frames ran to the end with message 04, yet the failed recording turns the exit code from 0
  // into 2.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kBannerLine + "04: Auto termination \r\n") << "the viewer's own ending stays";
  // The frame at which space runs out is not fixed, so the text is compared up to the number and
  // the system's reason is searched for separately.
  EXPECT_EQ(err.rfind("viewer: recording to small/run.gif failed at frame ", 0), 0u) << err;
  EXPECT_NE(err.find(": No space left on device\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "said once, when it happened";
  EXPECT_FALSE(leftover);
}

}  // namespace
}  // namespace kxl
