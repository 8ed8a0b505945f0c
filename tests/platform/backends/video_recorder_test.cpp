// Video recordings, decoded back with FFmpeg's libraries: frame count, the exact frame rate as a
// ratio, the scaled size, and the pictures themselves: the lossless form colour for colour (so
// every palette index comes back), the lossy forms within a mean error that a wrong palette or a
// misplaced scaling does not meet.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/picture_file.h"
#include "platform/recorders/video_recorder.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;

// What decode() learned about one file. The defaults are what comes back when the file cannot be
// opened or has no video stream, so checks on count and size fail as well. Sizes come from the
// stream's parameters, `codec` is the name of the decoder used, and `streams` counts every stream
// in the file, not just video.
struct Decoded {
  int width = 0;
  int height = 0;
  AVRational frame_rate{0, 1};  // as the container gives it (avg_frame_rate)
  int frames = 0;
  std::string codec;
  int streams = 0;
  std::string title;
};

// One decoded frame as 32-bit 0x00RRGGBB values, `pitch` values a row; for a grey stream, each
// value is the grey level itself.
using FrameCheck = std::function<void(int index, const std::uint32_t* pixels, std::size_t pitch)>;

// Decodes every frame of the file's video stream (`wanted`, or the default one), converted to RGB,
// and hands each to `check`.
Decoded decode(const fs::path& path, const FrameCheck& check, int wanted = -1) {
  Decoded result;
  AVFormatContext* format = nullptr;
  // FFmpeg frees the context itself when opening fails, so this return has nothing to close; the
  // one below, after a successful open, does.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return result;
  }
  avformat_find_stream_info(format, nullptr);
  // With `wanted` at -1 FFmpeg picks the stream; with a number it considers that stream alone, and
  // the index is negative if that one is not video.
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, wanted, -1, nullptr, 0);
  if (index < 0) {
    ADD_FAILURE() << "no video stream in " << path;
    avformat_close_input(&format);
    return result;
  }
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, stream->codecpar);
  avcodec_open2(context, codec, nullptr);
  result.width = stream->codecpar->width;
  result.height = stream->codecpar->height;
  result.frame_rate = stream->avg_frame_rate;
  result.codec = codec->name;
  result.streams = static_cast<int>(format->nb_streams);
  if (const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0))
    result.title = title->value;

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One buffer serves all frames and is overwritten by the next, so `check` must compare or copy
  // the pixels before it returns.
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(result.width) *
                                 static_cast<std::size_t>(result.height));
  SwsContext* convert = nullptr;
  // Takes out every frame the decoder has ready. Any non-zero result ends the loop: usually the
  // decoder wants another packet or has reached its end. A decoding error ends it too and shows
  // only as a lower frame count.
  const auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      // Grey frames skip the RGB conversion, which would copy the level into all three components:
      // level 200 would arrive as 0xC8C8C8. Kept as it is, the value can be compared with a
      // palette index directly.
      if (frame->format == AV_PIX_FMT_GRAY8) {
        for (int y = 0; y < frame->height; ++y) {
          for (int x = 0; x < frame->width; ++x) {
            // Rows in a decoded frame may be padded, so the source steps by linesize while the
            // packed copy steps by the width.
            rgb[static_cast<std::size_t>(y * result.width + x)] =
                frame->data[0][y * frame->linesize[0] + x];
          }
        }
        check(result.frames++, rgb.data(), static_cast<std::size_t>(result.width));
        continue;
      }
      // The context is kept while size and format stay the same and replaced when they change, so
      // a single free at the end is enough. BGR0 is the byte order that reads as 0x00RRGGBB on a
      // little-endian machine.
      convert = sws_getCachedContext(
          convert, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          result.width, result.height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
      std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(rgb.data()), nullptr, nullptr,
                                 nullptr};
      // Pitches are in bytes here, four to a pixel: a picture 256 wide has rows of 1024 bytes.
      // `check` is given its pitch in values instead.
      int pitches[4] = {result.width * 4, 0, 0, 0};
      sws_scale(convert, frame->data, frame->linesize, 0, frame->height, planes, pitches);
      check(result.frames++, rgb.data(), static_cast<std::size_t>(result.width));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      // Draining after each packet keeps room in the decoder, which may refuse new input while
      // finished frames are waiting.
      avcodec_send_packet(context, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  // A null packet tells the decoder that the input is over, and it gives up the frames it still
  // holds for reordering or threading. Without this the last frames would be missing from the
  // count.
  avcodec_send_packet(context, nullptr);
  drain();
  sws_freeContext(convert);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return result;
}

// Turns a palette of three 6-bit components per entry, red first, into the 0x00RRGGBB values that
// decode() hands out, so the two compare with a plain ==. Entry 1 comes from bytes 3, 4 and 5.
std::array<std::uint32_t, 256> colours_of(const Palette& palette) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t i = 0; i < 256; ++i) {
    colours[i] = std::uint32_t{expand_6bit(palette[3 * i])} << 16 |
                 std::uint32_t{expand_6bit(palette[3 * i + 1])} << 8 |
                 expand_6bit(palette[3 * i + 2]);
  }
  return colours;
}

// The mean difference per colour component between a decoded frame of `side` x `side` pixels
// and the presented one shown through `colours`, each of its pixels as `scale` x `scale`.
double mean_error(const std::uint32_t* decoded, std::size_t pitch, std::size_t side,
                  const DisplayMemory& presented, const std::array<std::uint32_t, 256>& colours,
                  std::size_t scale) {
  std::uint64_t total = 0;
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) {
      // Maps a video pixel back to the screen pixel it was enlarged from: at scale 2, x = 511
      // gives 255. The clamp keeps the lookup inside the screen when `side` is larger than the
      // screen times `scale`.
      const std::size_t sx = std::min(x / scale, kScreenSide - 1);
      const std::size_t sy = std::min(y / scale, kScreenSide - 1);
      const std::uint32_t want = colours[presented[sy * kScreenSide + sx]];
      const std::uint32_t got = decoded[y * pitch + x];
      // Visits blue, green and red at shifts 0, 8 and 16. The components become int before the
      // subtraction, since an unsigned difference would wrap below zero.
      for (int c = 0; c < 24; c += 8) {
        total += static_cast<std::uint64_t>(
            std::abs(static_cast<int>((want >> c) & 255) - static_cast<int>((got >> c) & 255)));
      }
    }
  }
  // Averages over components, not pixels: a picture off by 3 in red alone has an error of 1.0.
  return static_cast<double>(total) / static_cast<double>(side * side * 3);
}

// Gives an empty directory of its own to each process and name, so test programs running at once
// do not share files. Leftovers under the same name are removed first; the caller deletes the
// directory when done.
fs::path scratch(const std::string& name) {
  const fs::path directory =
      fs::temp_directory_path() / ("kxl_video_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(directory);
  fs::create_directories(directory);
  return directory;
}

// 1007/20 is 50.35 frames a second. Comparing numerator and denominator as integers means a rate
// that is merely close, such as 50/1, fails.
void expect_frame_rate(const Decoded& d) {
  EXPECT_EQ(d.frame_rate.num, 1007) << d.frame_rate.num << "/" << d.frame_rate.den;
  EXPECT_EQ(d.frame_rate.den, 20) << d.frame_rate.num << "/" << d.frame_rate.den;
}

TEST(VideoRecorder, LosslessVideoGivesBackEveryPaletteIndex) {
  const fs::path directory = scratch("lossless");
  // 256 distinct colours, so a colour names its index.
  Palette palette{};
  // Red holds the low six bits of the index and green the top two, which already makes each colour
  // unique; blue only adds variety. Index 200 gives red 8, green 3 and blue 56.
  for (std::size_t i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(i & 63);
    palette[3 * i + 1] = static_cast<std::uint8_t>(i >> 6);
    palette[3 * i + 2] = static_cast<std::uint8_t>((i * 7) & 63);
  }
  const auto colours = colours_of(palette);
  std::map<std::uint32_t, int> index_of;
  for (int i = 0; i < 256; ++i) index_of[colours[static_cast<std::size_t>(i)]] = i;
  // Fewer than 256 entries would mean that two indexes share a colour, and the lookup below could
  // no longer tell them apart.
  ASSERT_EQ(index_of.size(), 256u);

  constexpr std::uint32_t kScale = 2;
  std::vector<DisplayMemory> presented;
  {
    // The inner block destroys the recorder before the file is decoded. The screen is declared
    // first so that it outlives the recorder built on it.
    HeadlessDisplay screen;
    VideoRecorder recorder(screen, (directory / "run.mkv").string(), RecordingFormat::mkv, kScale);
    ASSERT_FALSE(recorder.failed()) << recorder.failure();
    recorder.set_mode(palette);
    for (unsigned frame = 0; frame < 6; ++frame) {
      // Any 256 pixels in a row from a multiple of 256 hold every index once, as 3 and 256 have no
      // common factor. Each such run is shifted by 1 and each frame by 11, so misplaced rows and
      // repeated or swapped frames show up. Pixel 257 of frame 1 is 3 + 1 + 11 = 15.
      for (std::size_t p = 0; p < kDisplayMemorySize; ++p) {
        recorder.memory()[p] = static_cast<std::uint8_t>((p % 256) * 3 + p / 256 + frame * 11);
      }
      recorder.present();
      presented.push_back(screen.memory());
    }
    recorder.restore_text_mode();
    ASSERT_FALSE(recorder.failed()) << recorder.failure();
  }
  int wrong = 0;
  const Decoded d =
      decode(directory / "run.mkv", [&](int n, const std::uint32_t* pixels, std::size_t pitch) {
        // at() throws if the video holds more frames than were presented, instead of reading past
        // the end.
        const DisplayMemory& want = presented.at(static_cast<std::size_t>(n));
        for (std::size_t y = 0; y < kScreenSide * kScale; ++y) {
          for (std::size_t x = 0; x < kScreenSide * kScale; ++x) {
            // All four video pixels of each screen pixel are checked, and a colour that is not in
            // the palette counts as wrong too.
            const auto found = index_of.find(pixels[y * pitch + x]);
            if (found == index_of.end() ||
                found->second != want[(y / kScale) * kScreenSide + x / kScale])
              ++wrong;
          }
        }
      });
  EXPECT_EQ(d.codec, "ffv1");
  // The picture itself and a second stream; the sample test below reads stream 1 as the palette
  // indexes.
  EXPECT_EQ(d.streams, 2);
  EXPECT_EQ(d.frames, 6);
  EXPECT_EQ(d.width, 512);
  EXPECT_EQ(d.height, 512);
  expect_frame_rate(d);
  EXPECT_EQ(wrong, 0) << "pixels that do not map back to their index";
  fs::remove_all(directory);
}

// The sample as ./demo.sh makes it, viewed by the viewer program with its frames dumped.
class SampleRecording : public ::testing::Test {
 protected:
  // Runs once for the whole suite, as building the sample is slow work that the tests can share.
  // The sed step picks the number out of the "scale: " line printed by the asset maker, and the
  // converter takes it as an argument.
  static void SetUpTestSuite() {
    const char* binary_dir = std::getenv("KXL_BINARY_DIR");
    ASSERT_NE(binary_dir, nullptr);
    bin_ = fs::path(binary_dir) / "bin";
    directory_ = scratch("sample");
    const std::string command =
        "cd '" + directory_.string() + "' && scale=$('" + (bin_ / "make_sample_assets").string() +
        "' . | sed -n 's/^scale: //p') && '" + (bin_ / "converter").string() +
        "' sample.3ds zarvok.dcc \"$scale\" >/dev/null && '" + (bin_ / "packer").string() +
        "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream picture(directory_ / "my1.scx", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(picture)), {});
    // Guards the copy below, which reads the palette at a fixed offset in the picture file.
    ASSERT_GE(bytes.size(), kPaletteOffset + kPaletteSize);
    std::memcpy(palette_.data(), bytes.data() + kPaletteOffset, kPaletteSize);
  }
  static void TearDownTestSuite() { fs::remove_all(directory_); }

  // Runs the viewer with `settings`, dumping its frames to `dump`; gives its exit code.
  static int run_viewer(const std::string& settings, const std::string& dump) {
    // The old dump goes first, because presented() reads numbered files until one is missing and
    // would pick up frames from an earlier run. `settings` stands unquoted so that the shell
    // splits it into several assignments for env.
    const std::string command = "cd '" + directory_.string() + "' && rm -rf '" + dump +
                                "' && env VIEWER_DISPLAY=headless VIEWER_DUMP='" + dump + "' " +
                                settings + " '" + (bin_ / "viewer").string() +
                                "' >/dev/null </dev/null";
    const int status = std::system(command.c_str());
    // system() returns a wait status, not an exit code. -1 stands for an end without an exit code
    // and cannot pass for the expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The presented frames, from the dump: rows 0 to 254, row 255 as the mode switch left it (0).
  static std::vector<DisplayMemory> presented(const std::string& dump) {
    std::vector<DisplayMemory> frames;
    // Dump files count from 1 and the result from 0, so frame_0001.raw lines up with video frame
    // 0. The first missing number ends the list.
    for (int n = 1;; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame_%04d.raw", n);
      std::ifstream in(directory_.string() + "/" + dump + name, std::ios::binary);
      if (!in) break;
      DisplayMemory frame{};
      in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(kPresentedBytes));
      frames.push_back(frame);
    }
    return frames;
  }

  // Static because GoogleTest makes a new fixture object for each test, while the sample is built
  // only once.
  static fs::path bin_;
  static fs::path directory_;
  static Palette palette_;
};

fs::path SampleRecording::bin_;
fs::path SampleRecording::directory_;
Palette SampleRecording::palette_{};

TEST_F(SampleRecording,
       WholeRunInTheLosslessVideoIsEveryPresentedFrameColourForColourAndIndexForIndex) {
  ASSERT_EQ(run_viewer("VIEWER_RECORD=run.mkv", "mkv_frames"), 0);
  const std::vector<DisplayMemory> frames = presented("mkv_frames");
  ASSERT_EQ(frames.size(), 1000u);
  const auto colours = colours_of(palette_);
  int frames_differing = 0;
  const Decoded d =
      decode(directory_ / "run.mkv", [&](int n, const std::uint32_t* pixels, std::size_t pitch) {
        // Surplus frames are skipped here and caught by the frame count below.
        if (static_cast<std::size_t>(n) >= frames.size()) return;
        const DisplayMemory& want = frames[static_cast<std::size_t>(n)];
        for (std::size_t y = 0; y < kScreenSide; ++y) {
          for (std::size_t x = 0; x < kScreenSide; ++x) {
            if (pixels[y * pitch + x] != colours[want[y * kScreenSide + x]]) {
              ++frames_differing;
              // Leaves the check at the first wrong pixel, so the total counts frames rather than
              // pixels.
              return;
            }
          }
        }
      });
  EXPECT_EQ(d.frames, 1000);
  EXPECT_EQ(d.width, 256) << "the lossless form keeps scale 1 unless told";
  EXPECT_EQ(d.height, 256);
  expect_frame_rate(d);
  EXPECT_EQ(frames_differing, 0);

  // The palette shares colours between indexes, so the indexes travel in a stream of their own.
  int shared = 0;
  // Each pair is counted once, as j stays below i; three indexes with one colour make three pairs.
  // The number is only printed, since no particular count is required.
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t j = 0; j < i; ++j) shared += colours[i] == colours[j] ? 1 : 0;
  }
  std::printf("the sample's palette has %d pairs of indexes with the same colour\n", shared);
  int index_frames_differing = 0;
  // Second pass over the same file, this time asking for stream 1. Its values are compared with
  // the indexes themselves, which relies on decode() passing grey levels through unchanged.
  const Decoded indexes = decode(
      directory_ / "run.mkv",
      [&](int n, const std::uint32_t* values, std::size_t pitch) {
        if (static_cast<std::size_t>(n) >= frames.size()) return;
        const DisplayMemory& want = frames[static_cast<std::size_t>(n)];
        for (std::size_t y = 0; y < kScreenSide; ++y) {
          for (std::size_t x = 0; x < kScreenSide; ++x) {
            if (values[y * pitch + x] != want[y * kScreenSide + x]) {
              ++index_frames_differing;
              return;
            }
          }
        }
      },
      1);
  EXPECT_EQ(indexes.title, "palette indexes");
  EXPECT_EQ(indexes.codec, "ffv1");
  EXPECT_EQ(indexes.frames, 1000);
  EXPECT_EQ(indexes.width, 256);
  expect_frame_rate(indexes);
  EXPECT_EQ(index_frames_differing, 0) << "frames whose indexes do not come back exactly";
}

// The bound on the mean error per colour component (0 to 255) of every frame. Measured on the
// sample's first 30 frames: H.264 about 1.6, VP9 about 1.8; red and blue swapped in the
// palette, the 6-bit components taken as 8-bit ones, or the frame scaled by 4 instead of 2 each
// come to far more.
constexpr double kLossyBound = 3.0;

TEST_F(SampleRecording, LossyVideosStayCloseToThePresentedFramesAndWrongOnesDoNot) {
  struct Case {
    const char* file;
    const char* codec;
  };
  const auto colours = colours_of(palette_);
  // Three deliberately wrong readings are measured beside the right one: red and blue swapped,
  // 6-bit components left unexpanded, and a wrong scale. They show that the bound is tight enough
  // to catch such mistakes.
  Palette swapped = palette_;
  for (std::size_t i = 0; i < 256; ++i) std::swap(swapped[3 * i], swapped[3 * i + 2]);
  const auto swapped_colours = colours_of(swapped);
  std::array<std::uint32_t, 256> unexpanded{};
  for (std::size_t i = 0; i < 256; ++i) {
    // A full component of 63 stays 63 out of 255 here, so the picture is far too dark.
    unexpanded[i] = std::uint32_t{palette_[3 * i] & 63u} << 16 |
                    std::uint32_t{palette_[3 * i + 1] & 63u} << 8 | (palette_[3 * i + 2] & 63u);
  }
  for (const Case c : {Case{"run.mp4", "h264"}, Case{"run.webm", "vp9"}}) {
    SCOPED_TRACE(c.file);
    const std::string dump = std::string(c.file) + "_frames";
    // The whole run of 1000 frames is decoded; the error is measured on every 50th frame, which
    // keeps the test quick and still spans the run from its first frame to its last.
    ASSERT_EQ(run_viewer(std::string("VIEWER_RECORD=") + c.file, dump), 0);
    const std::vector<DisplayMemory> frames = presented(dump);
    ASSERT_EQ(frames.size(), 1000u);
    // The right reading keeps its largest error and the wrong ones their smallest, so even the
    // wrong frame that comes closest has to miss the bound. These starting values would pass with
    // no frame measured, which is why the frame count is checked as well.
    double worst = 0, best_swapped = 1e9, best_unexpanded = 1e9, best_wrong_scale = 1e9;
    const Decoded d =
        decode(directory_ / c.file, [&](int n, const std::uint32_t* pixels, std::size_t pitch) {
          // Measures frames 0, 50 and so on to 950, and then 999: 21 in all.
          if (static_cast<std::size_t>(n) >= frames.size() || (n % 50 != 0 && n != 999)) return;
          const DisplayMemory& want = frames[static_cast<std::size_t>(n)];
          worst = std::max(worst, mean_error(pixels, pitch, 512, want, colours, 2));
          best_swapped =
              std::min(best_swapped, mean_error(pixels, pitch, 512, want, swapped_colours, 2));
          best_unexpanded =
              std::min(best_unexpanded, mean_error(pixels, pitch, 512, want, unexpanded, 2));
          // At scale 4 the 512 pixels of a side cover only screen pixels 0 to 127, so the video is
          // held against an enlarged top left quarter.
          best_wrong_scale =
              std::min(best_wrong_scale, mean_error(pixels, pitch, 512, want, colours, 4));
        });
    EXPECT_EQ(d.codec, c.codec);
    EXPECT_EQ(d.frames, 1000);
    EXPECT_EQ(d.width, 512) << "scale 2 by default";
    EXPECT_EQ(d.height, 512);
    expect_frame_rate(d);
    EXPECT_LT(worst, kLossyBound);
    EXPECT_GT(best_swapped, kLossyBound)
        << "a palette with red and blue swapped must fail the bound";
    EXPECT_GT(best_unexpanded, kLossyBound)
        << "6-bit components shown as 8-bit must fail the bound";
    EXPECT_GT(best_wrong_scale, kLossyBound)
        << "a frame scaled by the wrong factor must fail the bound";
    std::printf(
        "%s: mean error %.3f; red and blue swapped %.3f; 6-bit as 8-bit %.3f; scaled by 4 %.3f\n",
        c.file, worst, best_swapped, best_unexpanded, best_wrong_scale);
  }
}

TEST_F(SampleRecording, ScaleSettingSizesTheVideo) {
  // Three frames are enough to check the size, and the Esc setting keeps the run that short. Scale
  // 3 turns the 256-pixel side into 768.
  ASSERT_EQ(run_viewer("VIEWER_ESC_AFTER=3 VIEWER_RECORD=scaled.mkv VIEWER_RECORD_SCALE=3",
                       "scaled_frames"),
            0);
  const std::vector<DisplayMemory> frames = presented("scaled_frames");
  const auto colours = colours_of(palette_);
  double worst = 0;
  const Decoded d =
      decode(directory_ / "scaled.mkv", [&](int n, const std::uint32_t* pixels, std::size_t pitch) {
        worst = std::max(worst, mean_error(pixels, pitch, 768,
                                           frames.at(static_cast<std::size_t>(n)), colours, 3));
      });
  EXPECT_EQ(d.frames, 3);
  EXPECT_EQ(d.width, 768);
  EXPECT_EQ(d.height, 768);
  // An exact comparison works here: the error is a whole-number sum divided once, so it is 0.0
  // only if every component of every frame matches.
  EXPECT_EQ(worst, 0.0) << "lossless at any scale";
}

}  // namespace
}  // namespace kxl
