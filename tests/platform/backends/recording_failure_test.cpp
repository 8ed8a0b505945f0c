// Recordings that cannot be completed: a write that fails part-way (through outputs that fail
// on purpose, and on a real file system that is full), a run that presents nothing, a run that
// never reaches restore_text_mode. The target is replaced only by a complete recording.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/recorders/recorders.h"
#include "platform/recorders/video_recorder.h"
#include "platform/recording_output.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;

// Outputs kept in memory whose writes fail with ENOSPC once `capacity` bytes went out in all.
class FillingFiles final : public RecordingFiles {
 public:
  // The capacity is shared by all outputs of this object, as files share a disk. Outputs refer
  // back to it, so each test declares it before the recorder and it outlives them.
  explicit FillingFiles(std::size_t capacity) : capacity_(capacity) {}

  std::unique_ptr<RecordingOutput> create(const std::string& path, int& error) override {
    // Creation succeeds even at capacity 0; the failures come from write. That lets a test reach
    // the handling of a full disk past a successful open.
    error = 0;
    ++created;
    return std::make_unique<Output>(*this, path);
  }

  // Bytes accepted so far over all outputs. Bytes written again after a seek back count again, and
  // nothing is given back when an output is destroyed, so this can exceed the size of what was
  // committed.
  std::size_t used() const { return used_; }
  // What stands at each path once its output was committed. A dropped output leaves no entry,
  // which is how the tests see that nothing was put in place.
  std::map<std::string, std::vector<std::uint8_t>> committed;
  int created = 0;
  // Outputs that ended without a commit, the counterpart of a temporary file thrown away. It goes
  // up when the output is destroyed, so a test whose recorder may still hold one reads it after
  // the recorder is gone.
  int destroyed_uncommitted = 0;

 private:
  class Output final : public RecordingOutput {
   public:
    Output(FillingFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
    ~Output() override {
      if (!committed_) ++files_.destroyed_uncommitted;
    }
    int write(std::span<const std::uint8_t> bytes) override {
      // A write is taken whole or refused whole: with capacity 100 and 90 used, 20 bytes give
      // ENOSPC and store nothing, while 10 bytes after that would still fit. Stopping after the
      // first error is therefore left to the recorder.
      if (files_.used_ + bytes.size() > files_.capacity_) return ENOSPC;
      files_.used_ += bytes.size();
      // Grows but does not shrink: with 100 bytes held, 8 bytes at position 4 overwrite in place
      // and the size stays 100. Writing past the end fills the gap with zeros, as a file does.
      if (position_ + bytes.size() > data_.size()) data_.resize(position_ + bytes.size());
      std::copy(bytes.begin(), bytes.end(), data_.begin() + static_cast<std::ptrdiff_t>(position_));
      position_ += bytes.size();
      return 0;
    }
    // Needed for containers such as MP4, whose muxer goes back to fill in sizes it learns later.
    int seek(std::int64_t position) override {
      position_ = static_cast<std::size_t>(position);
      return 0;
    }
    int commit() override {
      // The whole content appears under the path in one step; until then the map does not show
      // this output's bytes.
      files_.committed[path_] = data_;
      committed_ = true;
      return 0;
    }

   private:
    FillingFiles& files_;
    std::string path_;
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
    bool committed_ = false;
  };

  std::size_t capacity_;
  std::size_t used_ = 0;
};

// Frames that no compressor shrinks much: a GIF frame of this is tens of kilobytes.
void paint_noise(DisplayMemory& memory, unsigned frame) {
  // frame + 1 gives each frame a start of its own and keeps the first from starting at 0. The
  // arithmetic wraps modulo 2^32, which is defined for unsigned values, so a frame number gives
  // the same noise in each run.
  std::uint32_t state = 0x9E3779B9u * (frame + 1);
  for (auto& pixel : memory) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat quickly: the lowest 8
    // have a period of at most 256, which would make the rows alike and easy to compress.
    pixel = static_cast<std::uint8_t>(state >> 24);
  }
}

Palette grey_palette() {
  Palette palette{};
  // Dividing by 3 gives a colour's three components the same value: components 210 to 212 belong
  // to colour 70 and hold 70 & 63 = 6.
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = static_cast<std::uint8_t>((i / 3) & 63);
  return palette;
}

// Presents `frames` frames of noise through `recorder` and ends the run; gives every failure
// reported, in order.
std::vector<std::string> run(RecordingDisplay& recorder, unsigned frames) {
  std::vector<std::string> reports;
  // Registered before set_mode, because a GIF's header is written there and can already fail.
  recorder.on_failure([&](const std::string& failure) { reports.push_back(failure); });
  recorder.set_mode(grey_palette());
  for (unsigned frame = 0; frame < frames; ++frame) {
    paint_noise(recorder.memory(), frame);
    recorder.wait_vertical_retrace();
    recorder.present();
  }
  // Called after a failure too, since the display below has to get its text mode back. For a
  // recording still whole this is the step that completes it.
  recorder.restore_text_mode();
  return reports;
}

// Copied into a string, since strerror may reuse its buffer. Taking the words from the C library
// keeps the expectations independent of its wording.
const std::string kNoSpace = std::strerror(ENOSPC);

// Records the same noise twice: once to learn how many bytes two frames take with the giflib in
// use, then with room for one byte more, so the failure falls in the third frame.
TEST(RecordingFailure, GifWriteFailureIsReportedOnceAtItsFrameAndNothingIsPutInPlace) {
  // Measured on a run with room enough: the bytes out once the second frame is written.
  std::size_t after_two_frames = 0;
  {
    FillingFiles roomy(10'000'000);
    HeadlessDisplay screen;
    GifRecorder recorder(screen, "run.gif", roomy);
    recorder.set_mode(grey_palette());
    for (unsigned frame = 0; frame < 2; ++frame) {
      paint_noise(recorder.memory(), frame);
      recorder.present();
    }
    // This run is not ended with restore_text_mode, so the bytes that would close the file are not
    // counted.
    after_two_frames = roomy.used();
  }
  // The right side comes to kPresentedBytes: two frames together must take more than half of their
  // raw size.
  ASSERT_GT(after_two_frames, 2 * kPresentedBytes / 2) << "noise frames should not compress much";
  FillingFiles files(after_two_frames + 1);
  HeadlessDisplay screen;
  GifRecorder recorder(screen, "run.gif", files);
  ASSERT_FALSE(recorder.failed());
  const std::vector<std::string> reports = run(recorder, 6);
  ASSERT_EQ(reports.size(), 1u);
  // Frames are numbered from 1, so the third present, index 2 in run, is frame 3. Presents 4 to 6
  // follow the failure and must add no report.
  EXPECT_EQ(reports[0], "recording to run.gif failed at frame 3: " + kNoSpace);
  EXPECT_EQ(recorder.failure(), reports[0]);
  EXPECT_EQ(recorder.reason(), kNoSpace);
  EXPECT_EQ(screen.presents, 6) << "the display below runs on";
  EXPECT_TRUE(screen.text_mode);
  EXPECT_TRUE(files.committed.empty());
}

// With no room at all the header's write in set_mode is refused. The report then names no frame,
// as none had been presented.
TEST(RecordingFailure, GifHeaderFailureIsReportedAsBeforeTheFirstFrame) {
  FillingFiles files(0);
  HeadlessDisplay screen;
  GifRecorder recorder(screen, "run.gif", files);
  const std::vector<std::string> reports = run(recorder, 2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "recording to run.gif failed before the first frame: " + kNoSpace);
  EXPECT_TRUE(files.committed.empty());
}

// A disk full from the start says the same words, whatever the format.
TEST(RecordingFailure, FullDiskBeforeTheFirstFrameIsWordedAlikeForEveryFormat) {
  struct Case {
    const char* path;
    std::optional<RecordingFormat> video;  // none: the GIF recorder
  };
  const Case cases[] = {{"run.gif", std::nullopt},
                        {"run.mp4", RecordingFormat::mp4},
                        {"run.webm", RecordingFormat::webm},
                        {"run.mkv", RecordingFormat::mkv}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FillingFiles files(0);
    HeadlessDisplay screen;
    // Held by its base class, so one body takes both kinds of recorder through run.
    std::unique_ptr<RecordingDisplay> recorder;
    if (c.video) {
      recorder = std::make_unique<VideoRecorder>(screen, c.path, *c.video, 1, files);
    } else {
      recorder = std::make_unique<GifRecorder>(screen, c.path, files);
    }
    const std::vector<std::string> reports = run(*recorder, 2);
    // Compares failure() instead of the reports: the sentence stays available on the recorder, so
    // the check does not depend on whether the callback was attached before the write failed.
    EXPECT_EQ(recorder->failure(), "recording to " + std::string(c.path) +
                                       " failed before the first frame: " + kNoSpace);
    EXPECT_TRUE(files.committed.empty());
  }
}

// A dump writes one output per frame and commits each by itself, so unlike in a GIF or a video the
// frames before the failure stay.
TEST(RecordingFailure, DumpWriteFailureIsReportedOnceAndLaterFramesAreNotTried) {
  // Two whole frames fit, the third does not.
  FillingFiles files(2 * kPresentedBytes + 100);
  HeadlessDisplay screen;
  FrameDumpRecorder recorder(screen, "frames", files);
  const std::vector<std::string> reports = run(recorder, 5);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "recording to frames failed at frame 3: " + kNoSpace);
  EXPECT_EQ(screen.presents, 5);
  // Three for five presents: the failed third was opened, the fourth and fifth were not.
  EXPECT_EQ(files.created, 3);
  ASSERT_EQ(files.committed.size(), 2u);
  EXPECT_EQ(files.committed.count("frames/frame_0001.raw"), 1u);
  EXPECT_EQ(files.committed.count("frames/frame_0002.raw"), 1u);
  EXPECT_EQ(files.committed["frames/frame_0002.raw"].size(), kPresentedBytes);
  // The third frame's output, dropped without a commit so that no partial frame stands beside the
  // whole ones.
  EXPECT_EQ(files.destroyed_uncommitted, 1);
}

TEST(RecordingFailure, VideoWriteFailureIsReportedOnceAndNothingIsPutInPlace) {
  for (const RecordingFormat format :
       {RecordingFormat::mkv, RecordingFormat::mp4, RecordingFormat::webm}) {
    SCOPED_TRACE(static_cast<int>(format));
    // Less than a frame of noise needs, whatever the encoder holds back before writing.
    FillingFiles files(20'000);
    HeadlessDisplay screen;
    VideoRecorder recorder(screen, "run.video", format, 1, files);
    // Construction must succeed within the 20,000 bytes, so that the failure comes while frames
    // are recorded and names one.
    ASSERT_FALSE(recorder.failed()) << recorder.failure();
    const std::vector<std::string> reports = run(recorder, 8);
    ASSERT_EQ(reports.size(), 1u);
    // Just the start is compared: the encoder may hold frames back, so the number can vary with
    // format and library. rfind with position 0 tests for a prefix without searching further on.
    EXPECT_EQ(reports[0].rfind("recording to run.video failed at frame ", 0), 0u) << reports[0];
    EXPECT_EQ(recorder.reason(), kNoSpace);
    EXPECT_EQ(screen.presents, 8);
    EXPECT_TRUE(files.committed.empty());
  }
}

// Each case creates one output, along with the recorder, so in the end it is either committed or
// counted as dropped. The two checks after the block cover both.
TEST(RecordingFailure, RecordingIsPutInPlaceOnlyWhenFramesWereRecorded) {
  struct Case {
    const char* name;
    bool set_mode;
    unsigned frames;
    bool restore;
    bool committed;
  };
  const Case cases[] = {
      {"stopped at start-up: no mode, no restore", false, 0, false, false},
      {"mode set, no frame presented", true, 0, true, false},
      {"one frame", true, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillingFiles files(10'000'000);
    {
      HeadlessDisplay screen;
      // Must be gone before the counts are read, because an output it still holds is dropped when
      // it is destroyed.
      GifRecorder recorder(screen, "run.gif", files);
      if (c.set_mode) recorder.set_mode(grey_palette());
      // Nothing is painted: a present alone makes a frame, whatever it shows.
      for (unsigned frame = 0; frame < c.frames; ++frame) recorder.present();
      if (c.restore) recorder.restore_text_mode();
      EXPECT_FALSE(recorder.failed()) << recorder.failure();
    }
    EXPECT_EQ(files.committed.count("run.gif"), c.committed ? 1u : 0u);
    EXPECT_EQ(files.destroyed_uncommitted, c.committed ? 0 : 1);
  }
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("kxl_recording_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that died under the same process id may have left files, which would upset
    // the counts of directory entries.
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    // Unmounting comes first: a mount point cannot be removed, so remove_all would fail on the
    // folder itself.
    if (mounted_) ::umount(directory_.c_str());
    fs::remove_all(directory_);
  }
  // A file system of 64 KB at the scratch directory, or a reason why there is none.
  std::string mount_small_file_system() {
    // Mounting needs a privilege that a test run may lack, so callers skip on the reason instead
    // of failing. The mount hides what the folder held, so files must be written after it.
    if (::mount("tmpfs", directory_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return std::string("cannot mount a 64 KB tmpfs here: ") + std::strerror(errno);
    }
    // Set once the mount has succeeded, so TearDown does not try to unmount a plain folder.
    mounted_ = true;
    return {};
  }
  static void write_file(const fs::path& path, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the text can be read back
    // at once.
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, which matches none of the texts the
  // tests expect.
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path directory_;
  bool mounted_ = false;
};

TEST_F(HostFiles, CompleteGifReplacesTheOlderFileAndLeavesNoTemporary) {
  const fs::path path = directory_ / "run.gif";
  write_file(path, "older");
  HeadlessDisplay screen;
  GifRecorder recorder(screen, path.string());
  recorder.set_mode(grey_palette());
  recorder.present();
  EXPECT_EQ(read_file(path), "older") << "the target is untouched while the run goes on";
  recorder.restore_text_mode();
  ASSERT_FALSE(recorder.failed()) << recorder.failure();
  EXPECT_EQ(read_file(path).substr(0, 6), "GIF89a");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

// The temporary has a name of its own: a link planted where an older name would go is neither
// followed nor touched.
TEST_F(HostFiles, LinkAtATemporaryNameIsNotFollowed) {
  const fs::path path = directory_ / "run.gif";
  const fs::path other = directory_ / "other";
  write_file(other, "someone else's");
  // Opening the link for writing would truncate the file it points at, which the check of other
  // would show; replacing the link would show in is_symlink.
  fs::create_symlink(other, path.string() + ".tmp");
  HeadlessDisplay screen;
  GifRecorder recorder(screen, path.string());
  ASSERT_FALSE(recorder.failed()) << recorder.failure();
  recorder.set_mode(grey_palette());
  recorder.present();
  recorder.restore_text_mode();
  ASSERT_FALSE(recorder.failed()) << recorder.failure();
  EXPECT_EQ(read_file(other), "someone else's");
  EXPECT_EQ(read_file(path).substr(0, 6), "GIF89a");
  EXPECT_TRUE(fs::is_symlink(path.string() + ".tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 3)
      << "run.gif, other and the link: no temporary";
}

TEST_F(HostFiles, RunWithoutFramesLeavesTheOlderFileAndNoTemporary) {
  const fs::path path = directory_ / "run.gif";
  write_file(path, "older");
  {
    HeadlessDisplay screen;
    GifRecorder recorder(screen, path.string());
    // The two entries are the older file and the temporary, which therefore stands in the target's
    // own folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 2)
        << "the temporary is created at start, so a bad path shows then";
  }
  EXPECT_EQ(read_file(path), "older");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

TEST_F(HostFiles, FullFileSystemFailsTheGifAndKeepsTheOlderFile) {
  if (const std::string why = mount_small_file_system(); !why.empty()) GTEST_SKIP() << why;
  const fs::path path = directory_ / "run.gif";
  // Written after the mount, so it lies on the small file system and takes part of its room.
  write_file(path, "older");
  {
    HeadlessDisplay screen;
    GifRecorder recorder(screen, path.string());
    ASSERT_FALSE(recorder.failed()) << recorder.failure();
    const std::vector<std::string> reports = run(recorder, 4);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(recorder.reason(), kNoSpace);
    // The frame number is left open, as it depends on how far the installed giflib compresses the
    // noise.
    EXPECT_EQ(reports[0].rfind("recording to " + path.string() + " failed at frame ", 0), 0u)
        << reports[0];
    EXPECT_EQ(screen.presents, 4);
  }
  EXPECT_EQ(read_file(path), "older");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

TEST_F(HostFiles, FullFileSystemFailsTheDumpWithoutEmptyFiles) {
  if (const std::string why = mount_small_file_system(); !why.empty()) GTEST_SKIP() << why;
  HeadlessDisplay screen;
  FrameDumpRecorder recorder(screen, directory_.string());
  const std::vector<std::string> reports = run(recorder, 3);
  ASSERT_EQ(reports.size(), 1u);
  // The frame is certain here, unlike for the GIF: raw frames have a fixed size, and two of them
  // exceed 64 KB.
  EXPECT_EQ(reports[0], "recording to " + directory_.string() + " failed at frame 2: " + kNoSpace);
  // The first frame fits in the 64 KB; the second's partial file is gone.
  EXPECT_EQ(fs::file_size(directory_ / "frame_0001.raw"), kPresentedBytes);
  // The one entry is the first frame: the second's output was removed and the third was not begun.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kxl
