// The GIF recorder, checked by decoding what it wrote with giflib: pixels, colour map, delays
// and looping, never the file's bytes (another giflib may compress differently).
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_platform.h"
#include "platform/recorders/recorders.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;

// The frames of a whole run, for a video's progress line; these runs record GIFs, which show none.
constexpr std::uint32_t kRunFrames = 1000;

// Components over the whole byte range, so values above 63 show that only 6 bits count.
Palette patterned_palette(unsigned seed) {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    // The cast keeps the low 8 bits: with seed 3, component 9 is 66, which counts as 2 once masked
    // to 6 bits, and component 37 is 262, stored as 6.
    palette[i] = static_cast<std::uint8_t>(i * 7 + seed);
  }
  return palette;
}

// Every pixel differs from its neighbours and from the same pixel of the other frames.
void paint_frame(DisplayMemory& memory, unsigned frame, bool write_last_row) {
  // Leaving the last row out lets a test tell what set_mode left there from what a paint put
  // there. The row keeps its earlier contents; it is not cleared.
  const std::size_t rows = write_last_row ? kScreenSide : kScreenSide - 1;
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < kScreenSide; ++x) {
      // Modulo 256, a step right adds 3, a step down 5 and a new frame 17, so a frame that is off
      // by one pixel or repeated does not match. The last pixel of frame 2 is 765 + 1275 + 34 =
      // 2074, stored as 26, which differs from the 0 of an unwritten row.
      memory[y * kScreenSide + x] = static_cast<std::uint8_t>(x * 3 + y * 5 + frame * 17);
    }
  }
}

// Lets unique_ptr own giflib's handle, so a test that leaves early through an ASSERT still closes
// the file and frees the decoded images. unique_ptr does not call it for a null handle.
struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using DecodedGif = std::unique_ptr<GifFileType, GifCloser>;

// DGifSlurp reads the whole file into SavedImages, which the tests then index. A failure is
// recorded here with giflib's own reason and comes back as null, so callers stop with ASSERT_TRUE
// before they touch the handle.
DecodedGif decode(const fs::path& path) {
  int error = 0;
  DecodedGif gif(DGifOpenFileName(path.c_str(), &error));
  if (!gif) {
    ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(error);
    return gif;
  }
  if (DGifSlurp(gif.get()) == GIF_ERROR) {
    ADD_FAILURE() << "cannot decode " << path << ": " << GifErrorString(gif->Error);
    return nullptr;
  }
  return gif;
}

// An ASSERT in here leaves this helper, not the test that called it: a null map is recorded as a
// failure and the caller goes on with its other checks.
void expect_colour_map(const ColorMapObject* map, const Palette& palette) {
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->ColorCount, 256);
  for (int i = 0; i < 256; ++i) {
    const std::size_t p = static_cast<std::size_t>(i) * 3;
    SCOPED_TRACE(i);
    // The 6-bit component is stretched to 8 bits with truncating integer division: 63 gives 255,
    // 32 gives 8160 / 63 = 129 and 1 gives 4. A plain shift left by two would give 252 for 63 and
    // fail here.
    EXPECT_EQ(map->Colors[i].Red, (palette[p] & 63) * 255 / 63);
    EXPECT_EQ(map->Colors[i].Green, (palette[p + 1] & 63) * 255 / 63);
    EXPECT_EQ(map->Colors[i].Blue, (palette[p + 2] & 63) * 255 / 63);
  }
}

// The frames as a viewer of the file shows them: each image pasted at its place over the last.
std::vector<DisplayMemory> composite(const GifFileType& gif) {
  std::vector<DisplayMemory> frames;
  // Starts as zeros and is carried from image to image, so a pixel outside a later image's
  // rectangle keeps what an earlier one put there. This matches a viewer as long as images are
  // opaque and stay in place, which DecodedFramesEqualPresentedMemory checks through the control
  // blocks.
  DisplayMemory canvas{};
  for (int i = 0; i < gif.ImageCount; ++i) {
    const GifImageDesc& d = gif.SavedImages[i].ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      // Rows are copied one at a time because the raster is packed at d.Width while a canvas row
      // is 256 wide: for an image 11 wide at (10, 30), row 1 goes from raster offset 11 to canvas
      // offset 31 * 256 + 10 = 7946. Images must lie within 256 by 256, so the scaled recording
      // does not go through here.
      std::memcpy(canvas.data() + static_cast<std::size_t>(d.Top + y) * 256 +
                      static_cast<std::size_t>(d.Left),
                  gif.SavedImages[i].RasterBits + static_cast<std::size_t>(y * d.Width),
                  static_cast<std::size_t>(d.Width));
    }
    frames.push_back(canvas);
  }
  return frames;
}

class GifRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    directory_ = fs::temp_directory_path() /
                 ("kxl_gif_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path directory_;
};

TEST_F(GifRecorderTest, DecodedFramesEqualPresentedMemory) {
  const fs::path path = directory_ / "run.gif";
  const Palette palette = patterned_palette(3);
  HeadlessDisplay screen;
  std::vector<DisplayMemory> presented;
  {
    // The block ends the recorder's life before the file is decoded. restore_text_mode has to be
    // called before that, as it is what completes the recording.
    GifRecorder recorder(screen, path.string());
    ASSERT_FALSE(recorder.failed()) << recorder.reason();
    recorder.set_mode(palette);
    for (unsigned frame = 0; frame < 3; ++frame) {
      // The first frame leaves row 255 as the mode switch left it, as the viewer does.
      paint_frame(recorder.memory(), frame, frame > 0);
      recorder.wait_vertical_retrace();
      recorder.present();
      // A copy of what the display below holds after the present, so the file is later compared
      // with what was shown and not with what was painted.
      presented.push_back(screen.memory());
    }
    recorder.restore_text_mode();
    EXPECT_FALSE(recorder.failed()) << recorder.reason();
  }
  EXPECT_EQ(screen.presents, 3) << "the display below sees every present";
  EXPECT_TRUE(screen.text_mode);

  const DecodedGif gif = decode(path);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->SWidth, 256);
  EXPECT_EQ(gif->SHeight, 256);
  expect_colour_map(gif->SColorMap, palette);
  // An ASSERT because the loop below uses the file's image count to index presented, which holds
  // three entries.
  ASSERT_EQ(gif->ImageCount, 3);
  // Each image is pasted over what the frames before it left, as a viewer of the file shows it.
  const std::vector<DisplayMemory> shown = composite(*gif);
  for (int i = 0; i < gif->ImageCount; ++i) {
    SCOPED_TRACE(i);
    const SavedImage& image = gif->SavedImages[i];
    EXPECT_FALSE(image.ImageDesc.Interlace);
    EXPECT_EQ(image.ImageDesc.ColorMap, nullptr) << "frames use the global colour map";
    EXPECT_EQ(std::memcmp(shown[static_cast<std::size_t>(i)].data(),
                          presented[static_cast<std::size_t>(i)].data(), kDisplayMemorySize),
              0);
    GraphicsControlBlock control{};
    // Fails when the image has no graphics control extension, so each image must carry its own.
    // The delay is in hundredths of a second: 2 is 20 ms, or 50 frames a second.
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), i, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 2);
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    // Leaving each image in place is what lets a later one hold just a changed rectangle;
    // composite relies on it.
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
  }
  EXPECT_EQ(gif->SavedImages[0].ImageDesc.Width, 256);
  EXPECT_EQ(gif->SavedImages[0].ImageDesc.Height, 256);
  EXPECT_EQ(shown[0][kDisplayMemorySize - 1], 0) << "row 255 as set_mode left it";
  EXPECT_NE(shown[2][kDisplayMemorySize - 1], 0) << "row 255 as memory holds it";

  // The looping extension comes before the first frame: NETSCAPE2.0, sub-block 1, count 0.
  const SavedImage& first = gif->SavedImages[0];
  bool loops = false;
  // giflib keeps an extension's sub-blocks as consecutive entries, so the 3 data bytes are in the
  // entry after the 11-byte name. Stopping one short of the end keeps b + 1 within the array.
  for (int b = 0; b + 1 < first.ExtensionBlockCount; ++b) {
    const ExtensionBlock& block = first.ExtensionBlocks[b];
    const ExtensionBlock& data = first.ExtensionBlocks[b + 1];
    if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
        std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
      ASSERT_EQ(data.ByteCount, 3);
      EXPECT_EQ(data.Bytes[0], 1);
      // The loop count is little-endian, and the shift binds tighter than the or: bytes 0 and 1
      // would read as 256.
      EXPECT_EQ(data.Bytes[1] | data.Bytes[2] << 8, 0) << "0 loops for ever";
      loops = true;
    }
  }
  EXPECT_TRUE(loops) << "no NETSCAPE2.0 extension before the first frame";
}

TEST_F(GifRecorderTest, LaterFramesHoldOnlyTheRectangleThatChanged) {
  const fs::path path = directory_ / "changes.gif";
  HeadlessDisplay screen;
  std::vector<DisplayMemory> presented;
  {
    GifRecorder recorder(screen, path.string());
    recorder.set_mode(patterned_palette(2));
    paint_frame(recorder.memory(), 1, true);
    recorder.present();
    presented.push_back(screen.memory());
    // Flipping every bit changes the value whatever it was. The two pixels are the top right and
    // bottom left corners, so the recorder has to find the bounds of each axis separately: columns
    // 10 to 20 make a width of 11, rows 30 to 35 a height of 6.
    recorder.memory()[30 * 256 + 20] ^= 0xFF;  // corners of the change: (20, 30) and (10, 35)
    recorder.memory()[35 * 256 + 10] ^= 0xFF;
    recorder.present();
    presented.push_back(screen.memory());
    // A present without a change must still give an image, or the time it stands for would drop
    // out of the file. The smallest image is one pixel, checked below by area because its place
    // does not matter.
    recorder.present();  // nothing changed
    presented.push_back(screen.memory());
    recorder.restore_text_mode();
    ASSERT_FALSE(recorder.failed()) << recorder.reason();
  }
  const DecodedGif gif = decode(path);
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->ImageCount, 3);
  const GifImageDesc& changed = gif->SavedImages[1].ImageDesc;
  EXPECT_EQ(changed.Left, 10);
  EXPECT_EQ(changed.Top, 30);
  EXPECT_EQ(changed.Width, 11);
  EXPECT_EQ(changed.Height, 6);
  EXPECT_EQ(gif->SavedImages[2].ImageDesc.Width * gif->SavedImages[2].ImageDesc.Height, 1);
  const std::vector<DisplayMemory> shown = composite(*gif);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::memcmp(shown[i].data(), presented[i].data(), kDisplayMemorySize), 0) << i;
  }
}

TEST_F(GifRecorderTest, ScaledRecordingRepeatsEveryPixelAndTheChangedRectangle) {
  const fs::path path = directory_ / "scaled.gif";
  constexpr int kScale = 3;
  HeadlessDisplay screen;
  std::vector<DisplayMemory> presented;
  {
    // The files argument is spelled out because the scale comes after it.
    GifRecorder recorder(screen, path.string(), host_recording_files(), kScale);
    recorder.set_mode(patterned_palette(4));
    paint_frame(recorder.memory(), 2, true);
    recorder.present();
    presented.push_back(screen.memory());
    recorder.memory()[40 * 256 + 50] ^= 0x55;
    recorder.present();
    presented.push_back(screen.memory());
    recorder.restore_text_mode();
    ASSERT_FALSE(recorder.failed()) << recorder.failure();
  }
  const DecodedGif gif = decode(path);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->SWidth, 256 * kScale);
  EXPECT_EQ(gif->SHeight, 256 * kScale);
  ASSERT_EQ(gif->ImageCount, 2);
  const GifImageDesc& first = gif->SavedImages[0].ImageDesc;
  ASSERT_EQ(first.Width, 256 * kScale);
  ASSERT_EQ(first.Height, 256 * kScale);
  // Mismatches are counted rather than expected one by one, as a wrong scaling could otherwise
  // print up to 768 * 768 = 589824 failures.
  int wrong = 0;
  for (int y = 0; y < 256 * kScale; ++y) {
    for (int x = 0; x < 256 * kScale; ++x) {
      const auto got = gif->SavedImages[0].RasterBits[y * 256 * kScale + x];
      // Integer division maps each block of 3 by 3 output pixels to one memory pixel: output (152,
      // 121) reads column 50, row 40.
      if (got != presented[0][static_cast<std::size_t>((y / kScale) * 256 + x / kScale)]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  const SavedImage& change = gif->SavedImages[1];
  // The one changed pixel at (50, 40) becomes a rectangle at (150, 120), 3 on a side. The scale
  // must apply to the place as well as the size, or the change would land elsewhere in the
  // picture.
  EXPECT_EQ(change.ImageDesc.Left, 50 * kScale);
  EXPECT_EQ(change.ImageDesc.Top, 40 * kScale);
  EXPECT_EQ(change.ImageDesc.Width, kScale);
  ASSERT_EQ(change.ImageDesc.Height, kScale);
  for (int i = 0; i < kScale * kScale; ++i)
    EXPECT_EQ(change.RasterBits[i], presented[1][40 * 256 + 50]) << i;
}

// The first mode's palette becomes the file's global map. A frame under another palette needs a
// local map, and a return to the first palette falls back on the global one, so the third image
// has no map of its own.
TEST_F(GifRecorderTest, LaterPaletteTravelsWithItsFrames) {
  const fs::path path = directory_ / "two_modes.gif";
  const Palette first = patterned_palette(1);
  // Seeds 1 and 40 differ by 39, not a multiple of 64, so the two palettes differ in each
  // component even after the masking to 6 bits. A frame with the wrong map cannot pass.
  const Palette second = patterned_palette(40);
  HeadlessDisplay screen;
  {
    GifRecorder recorder(screen, path.string());
    recorder.set_mode(first);
    recorder.present();
    recorder.set_mode(second);
    recorder.present();
    recorder.set_mode(first);
    recorder.present();
    recorder.restore_text_mode();
    EXPECT_FALSE(recorder.failed()) << recorder.reason();
  }
  const DecodedGif gif = decode(path);
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->ImageCount, 3);
  expect_colour_map(gif->SColorMap, first);
  EXPECT_EQ(gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
  expect_colour_map(gif->SavedImages[1].ImageDesc.ColorMap, second);
  EXPECT_EQ(gif->SavedImages[2].ImageDesc.ColorMap, nullptr);
}

// Both paths fail in the constructor, for different reasons. A failed recorder must still pass the
// mode switch, the present and the return to text mode on to the display below, so a run goes on
// without its recording.
TEST_F(GifRecorderTest, UncreatableFileFailsAtOnceAndLeavesTheDisplayRunning) {
  struct Case {
    const char* name;
    fs::path path;
    int error;
  };
  const Case cases[] = {
      {"missing directory", directory_ / "missing" / "run.gif", ENOENT},
      {"a directory", directory_, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessDisplay screen;
    GifRecorder recorder(screen, c.path.string());
    EXPECT_TRUE(recorder.failed());
    EXPECT_EQ(recorder.reason(), std::strerror(c.error));
    recorder.set_mode(patterned_palette(0));
    recorder.present();
    recorder.restore_text_mode();
    EXPECT_EQ(screen.presents, 1);
    EXPECT_TRUE(screen.text_mode);
  }
}

// A write to /dev/full fails with ENOSPC, so this covers the way of a real file's error from the
// write up to the reported sentence. The device is not found on every system, hence the skip.
TEST_F(GifRecorderTest, WriteFailureStopsTheRecording) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make writes fail";
  HeadlessDisplay screen;
  GifRecorder recorder(screen, "/dev/full");
  ASSERT_FALSE(recorder.failed()) << "opening /dev/full succeeds; writing to it does not";
  recorder.set_mode(patterned_palette(0));
  // The file is written unbuffered, so the header, written when the mode is set, already fails.
  for (unsigned frame = 0; frame < 4; ++frame) {
    paint_frame(recorder.memory(), frame, true);
    recorder.present();
  }
  recorder.restore_text_mode();
  EXPECT_TRUE(recorder.failed());
  EXPECT_EQ(recorder.reason(), std::strerror(ENOSPC));
  // failure() is the whole sentence with the target and the moment, reason() just the system's
  // words. The moment is before the first frame although four were presented, since the header had
  // failed first.
  EXPECT_EQ(recorder.failure(), "recording to /dev/full failed before the first frame: " +
                                    std::string(std::strerror(ENOSPC)));
  EXPECT_EQ(screen.presents, 4);
}

// The viewer's platform reads VIEWER_RECORD; only the variables a case names are set.
class ScopedEnvironment {
 public:
  // Saves and clears all four variables before setting the listed ones, so a value from the
  // caller's shell cannot reach a test. The old state returns when the object goes out of scope,
  // so it must outlive the code that reads the variables.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const char* name :
         {"VIEWER_DISPLAY", "VIEWER_RECORD", "VIEWER_DUMP", "VIEWER_ESC_AFTER"}) {
      const char* old = std::getenv(name);
      // The value is copied before unsetenv, after which getenv's pointer may no longer be used.
      // An absent variable is stored as nullopt, apart from one set to an empty string.
      saved_.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // A variable that was absent is removed again, not set to an empty string, since getenv tells
    // the two apart.
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An unwritable path does not make the constructor throw; it shows in error(), worded with the
// variable's name and the path.
TEST_F(GifRecorderTest, HostPlatformReportsAnUnwritableRecording) {
  const fs::path path = directory_ / "missing" / "run.gif";
  const ScopedEnvironment environment{{"VIEWER_DISPLAY", "headless"},
                                      {"VIEWER_RECORD", path.string()}};
  const HostPlatform platform(kRunFrames);
  EXPECT_EQ(platform.error(),
            "VIEWER_RECORD: cannot write " + path.string() + ": No such file or directory");
}

TEST_F(GifRecorderTest, HostPlatformRecordsWhatItPresents) {
  const fs::path path = directory_ / "host.gif";
  const Palette palette = patterned_palette(9);
  {
    const ScopedEnvironment environment{{"VIEWER_DISPLAY", "headless"},
                                        {"VIEWER_RECORD", path.string()}};
    HostPlatform host(kRunFrames);
    ASSERT_EQ(host.error(), "");
    Platform platform = host.view();
    platform.display.set_mode(palette);
    // Row 255 is left unpainted, so the zeros in expected below stand for what set_mode left
    // there.
    paint_frame(platform.display.memory(), 5, false);
    platform.display.present();
    platform.display.restore_text_mode();
  }
  const DecodedGif gif = decode(path);
  ASSERT_TRUE(gif);
  expect_colour_map(gif->SColorMap, palette);
  ASSERT_EQ(gif->ImageCount, 1);
  DisplayMemory expected{};
  paint_frame(expected, 5, false);
  // The first image covers the whole screen, so its raster can be compared directly, without
  // composite.
  EXPECT_EQ(std::memcmp(gif->SavedImages[0].RasterBits, expected.data(), kDisplayMemorySize), 0);
}

}  // namespace
}  // namespace kxl
