// The window and the video recorder are modules loaded only when a run needs them: the viewer
// program run headless maps neither them nor their libraries (read from its own memory map as
// it exits, by maps_at_exit), a recording maps the video module, and a module that is missing or
// of another build is refused with a message naming it and the packages it needs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/modules/module_loader.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;

struct ViewerRun {
  int code = -1;
  std::string out;  // standard output: the shared objects maps_at_exit printed, and the viewer's
  std::string err;
};

class ModuleLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* binary_dir = std::getenv("KXL_BINARY_DIR");
    ASSERT_NE(binary_dir, nullptr);
    build_ = binary_dir;
    bin_ = build_ / "bin";
    directory_ = fs::temp_directory_path() / ("kxl_module_loading_" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_ / "empty");
    const std::string command =
        "cd '" + directory_.string() + "' && scale=$('" + (bin_ / "make_sample_assets").string() +
        "' . | sed -n 's/^scale: //p') && '" + (bin_ / "converter").string() +
        "' sample.3ds zarvok.dcc \"$scale\" >/dev/null && '" + (bin_ / "packer").string() +
        "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() { fs::remove_all(directory_); }

  // The viewer with `settings`, under maps_at_exit.
  static ViewerRun run_viewer(const std::string& settings) {
    const fs::path out = directory_ / "out.txt";
    const fs::path err = directory_ / "err.txt";
    const std::string command = "cd '" + directory_.string() + "' && env -u DISPLAY -u " +
                                "WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u VIEWER_MODULES " +
                                // LeakSanitizer cannot work in a traced process.
                                "ASAN_OPTIONS=detect_leaks=0 " + settings + " '" +
                                maps_at_exit().string() + "' '" + (bin_ / "viewer").string() +
                                "' >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    ViewerRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read(out);
    run.err = read(err);
    return run;
  }
  static fs::path maps_at_exit() { return KXL_MAPS_AT_EXIT; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The shared objects whose file name starts with one of `names`.
  static std::vector<std::string> mapped(const std::string& out, std::vector<std::string> names) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const std::string name = fs::path(line).filename().string();
      for (const std::string& prefix : names) {
        if (line.front() == '/' && name.rfind(prefix, 0) == 0) found.push_back(line);
      }
    }
    return found;
  }
  static std::size_t shared_objects(const std::string& out) {
    std::size_t count = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.front() == '/') ++count;
    return count;
  }

  static const std::vector<std::string> kWindowAndVideo;
  static fs::path build_;
  static fs::path bin_;
  static fs::path directory_;
};

const std::vector<std::string> ModuleLoading::kWindowAndVideo = {
    "korvander-", "libSDL2", "libavcodec", "libavformat", "libavutil",
    "libswscale", "libpng",  "libX11",     "libx264",     "libvpx"};
fs::path ModuleLoading::build_;
fs::path ModuleLoading::bin_;
fs::path ModuleLoading::directory_;

TEST_F(ModuleLoading, AHeadlessRunMapsNoWindowOrVideoLibrary) {
  const ViewerRun run = run_viewer("VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=0");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("03: Terminated by user"), std::string::npos) << run.out;
  EXPECT_NE(mapped(run.out, {"libc.so"}), std::vector<std::string>{}) << "the map was read";
  EXPECT_EQ(mapped(run.out, kWindowAndVideo), std::vector<std::string>{}) << run.out;
  // Also in auto mode with no display to open; a GIF needs only giflib.
  const ViewerRun gif = run_viewer("VIEWER_ESC_AFTER=2 VIEWER_RECORD=run.gif");
  ASSERT_EQ(gif.code, 0) << gif.err;
  EXPECT_EQ(mapped(gif.out, kWindowAndVideo), std::vector<std::string>{}) << gif.out;
  EXPECT_TRUE(fs::exists(directory_ / "run.gif"));
}

TEST_F(ModuleLoading, AVideoRecordingLoadsTheVideoModuleAlone) {
  const ViewerRun run =
      run_viewer("VIEWER_DISPLAY=headless VIEWER_ESC_AFTER=2 VIEWER_RECORD=run.mkv");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(mapped(run.out, {"korvander-video.so"}).size(), 1u) << run.out;
  EXPECT_EQ(mapped(run.out, {"libavcodec"}).size(), 1u) << run.out;
  EXPECT_EQ(mapped(run.out, {"korvander-window.so", "libSDL2"}), std::vector<std::string>{});
  EXPECT_GT(shared_objects(run.out), 12u) << "FFmpeg's libraries come with the module";
  EXPECT_TRUE(fs::exists(directory_ / "run.mkv"));
}

TEST_F(ModuleLoading, AMissingVideoModuleRefusesTheRecordingAndNamesItsPackages) {
  const std::string empty = (directory_ / "empty").string();
  const ViewerRun run = run_viewer("VIEWER_MODULES='" + empty + "' VIEWER_RECORD=missing.mp4");
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err,
            "viewer: VIEWER_RECORD: cannot record missing.mp4: cannot load the video "
            "module korvander-video.so (Debian packages " +
                std::string(kVideoModuleName.packages) + "): it is not in " + empty + "\n");
  EXPECT_FALSE(fs::exists(directory_ / "missing.mp4"));
}

TEST_F(ModuleLoading, AMissingWindowModuleFallsBackToHeadlessInAutoAndIsRefusedInWindowMode) {
  const std::string empty = (directory_ / "empty").string();
  const std::string message =
      "cannot load the window module korvander-window.so (Debian "
      "packages " +
      std::string(kWindowModuleName.packages) + "): it is not in " + empty;
  const ViewerRun automatic =
      run_viewer("VIEWER_MODULES='" + empty + "' DISPLAY=:7391 VIEWER_ESC_AFTER=0");
  EXPECT_EQ(automatic.code, 0);
  EXPECT_EQ(automatic.err, "viewer: " + message + "; running headless\n");
  EXPECT_NE(automatic.out.find("03: Terminated by user"), std::string::npos) << automatic.out;

  const ViewerRun window = run_viewer("VIEWER_MODULES='" + empty + "' VIEWER_DISPLAY=window");
  EXPECT_EQ(window.code, 2);
  EXPECT_EQ(window.err,
            "viewer: VIEWER_DISPLAY=window, but no window can be opened: " + message + "\n");
}

TEST_F(ModuleLoading, AModuleOfAnotherBuildIsRefused) {
  const fs::path other = KXL_OTHER_BUILD_MODULES;
  const ViewerRun run =
      run_viewer("VIEWER_MODULES='" + other.string() + "' VIEWER_RECORD=other.webm");
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find(other.string() + "/korvander-video.so is of another build (another "
                                          "build), not this program's (" KXL_MODULE_BUILD ")"),
            std::string::npos)
      << run.err;
}

// A module's code runs as soon as it is loaded, before its entry can be checked, so the folder
// must be one the user named in full: a relative one would be read from wherever the viewer runs.
// The same folder named absolutely is loaded (the library's mark is left, then it is refused for
// having no entry), which shows that the mark tells a load.
TEST_F(ModuleLoading, ARelativeModulesFolderIsRefusedBeforeAnythingIsLoaded) {
  fs::create_directories(directory_ / "relative");
  fs::copy_file(KXL_CONSTRUCTOR_MODULE, directory_ / "relative" / "korvander-video.so",
                fs::copy_options::overwrite_existing);
  const fs::path mark = directory_ / "module_constructor_ran";
  fs::remove(mark);
  for (const char* display : {"VIEWER_DISPLAY=headless", "VIEWER_DISPLAY=window"}) {
    SCOPED_TRACE(display);
    const ViewerRun run =
        run_viewer(std::string(display) + " VIEWER_MODULES=relative VIEWER_RECORD=relative.mp4");
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(
        run.err,
        "viewer: VIEWER_MODULES must be an absolute path, not \"relative\": the modules in it "
        "are loaded as the program's own code\n");
    EXPECT_EQ(run.out.find("Initializing"), std::string::npos) << "nothing ran: " << run.out;
    EXPECT_FALSE(fs::exists(mark));
  }
  const ViewerRun absolute =
      run_viewer("VIEWER_DISPLAY=headless VIEWER_MODULES='" + (directory_ / "relative").string() +
                 "' VIEWER_RECORD=absolute.mp4");
  EXPECT_EQ(absolute.code, 2);
  EXPECT_NE(absolute.err.find("korvander-video.so has no kxl_module_entry"), std::string::npos)
      << absolute.err;
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_FALSE(fs::exists(directory_ / "relative.mp4"));
}

TEST_F(ModuleLoading, TheProgramFindsItsModulesBesideItOrInLibKorvanderXl) {
  // Copied away from its modules, the program finds none; beside a lib/korvander-xl it does.
  const fs::path alone = directory_ / "alone" / "bin";
  fs::create_directories(alone);
  fs::copy_file(bin_ / "viewer", alone / "viewer");
  const std::string copied =
      "cd '" + directory_.string() +
      "' && env -u VIEWER_MODULES VIEWER_DISPLAY=headless VIEWER_RECORD=copied.mkv "
      "VIEWER_ESC_AFTER=1 '" +
      (alone / "viewer").string() + "' >/dev/null 2>'" + (directory_ / "err.txt").string() +
      "' </dev/null";
  int status = std::system(copied.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
  EXPECT_NE(read(directory_ / "err.txt")
                .find("it is not in " + alone.string() + " or " + alone.string() +
                      "/../lib/korvander-xl"),
            std::string::npos)
      << read(directory_ / "err.txt");

  fs::create_directories(directory_ / "alone" / "lib" / "korvander-xl");
  fs::copy_file(build_ / "lib" / "korvander-xl" / "korvander-video.so",
                directory_ / "alone" / "lib" / "korvander-xl" / "korvander-video.so");
  status = std::system(copied.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read(directory_ / "err.txt");
  EXPECT_TRUE(fs::exists(directory_ / "copied.mkv"));
}

}  // namespace
}  // namespace kxl
