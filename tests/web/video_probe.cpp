// video_probe VIDEO [FRAMES_DIR PICTURE]: decodes every frame of VIDEO with FFmpeg's libraries
// and prints its codec, size and frame count; given the run's VIEWER_DUMP frames and the picture
// whose palette they were shown through, also the mean error per colour component (0 to 255) of
// the worst frame and over all frames, each frame pixel taken as the video's width / 256 pixels
// square. The page's share test checks the page's videos with it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSide = 256;
// A dump is exactly 255 * 256 = 65280 bytes, one palette index a pixel.
constexpr int kDumpRows = 255;
constexpr std::size_t kPaletteOffset = 10;  // a .scx picture's palette, after its preamble

constexpr char kUsage[] =
    "usage: video_probe VIDEO [FRAMES_DIR PICTURE]\n"
    "Decodes every frame of VIDEO and prints its codec, width, height and frame count; with the\n"
    "run's VIEWER_DUMP frames (FRAMES_DIR/frame_0001.raw, ...) and the .scx PICTURE they were\n"
    "shown over, also the mean error per colour component of the worst frame and of all.\n";

// A file that cannot be opened comes back empty, with no error of its own; both callers find that
// out by checking the size.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Covers the frames that check could compare: `total` adds up the frames' means, so total /
// compared weighs each frame alike.
struct Errors {
  double worst = 0;
  double total = 0;
  int compared = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 && argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const bool compare = argc == 4;
  std::array<std::uint32_t, 256> colours{};  // 0x00RRGGBB
  if (compare) {
    const std::vector<std::uint8_t> picture = read_file(argv[3]);
    // 256 colours of three bytes make 768. The test also catches a file that could not be read,
    // and keeps the loop below inside the buffer.
    if (picture.size() < kPaletteOffset + 768) {
      std::fprintf(stderr, "video_probe: %s is no picture\n", argv[3]);
      return 1;
    }
    // Palette components have 6 bits: the mask drops anything above them, and the scaling takes 63
    // to 255 and 32 to 129, rounding down.
    const auto expand = [](std::uint8_t v) { return std::uint32_t((v & 63u) * 255u / 63u); };
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint8_t* c = picture.data() + kPaletteOffset + 3 * i;
      colours[i] = expand(c[0]) << 16 | expand(c[1]) << 8 | expand(c[2]);
    }
  }

  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) {
    std::fprintf(stderr, "video_probe: cannot open %s\n", argv[1]);
    return 1;
  }
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    std::fprintf(stderr, "video_probe: no video stream in %s\n", argv[1]);
    return 1;
  }
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, stream->codecpar);
  if (avcodec_open2(context, codec, nullptr) < 0) {
    std::fprintf(stderr, "video_probe: cannot decode %s\n", argv[1]);
    return 1;
  }
  const int width = stream->codecpar->width;
  const int height = stream->codecpar->height;
  // A video 1024 pixels wide gives 4. The floor of 1 keeps check from dividing by zero when the
  // video is narrower than 256.
  const int scale = std::max(1, width / kSide);

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(height));
  SwsContext* convert = nullptr;
  int frames = 0;
  Errors errors;
  bool missing = false;
  const auto check = [&] {
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%04d.raw", frames);
    const std::vector<std::uint8_t> dump = read_file(std::string(argv[2]) + name);
    // A dump that is absent reads as empty and lands here too. The frame is then left out of the
    // means, and the exit status tells of it at the end.
    if (dump.size() != static_cast<std::size_t>(kDumpRows * kSide)) {
      missing = true;
      return;
    }
    std::uint64_t sum = 0;
    // Bounds the dump index and the rgb index alike: at scale 4 at most 1020 rows and 1024 columns
    // are compared, and whatever the video has beyond them is ignored.
    const int rows = std::min(height, kDumpRows * scale);
    const int columns = std::min(width, kSide * scale);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        // At scale 4, y 9 and x 5 fall on dump row 2, column 1, which is index 513.
        const std::uint32_t want =
            colours[dump[static_cast<std::size_t>((y / scale) * kSide + x / scale)]];
        const std::uint32_t got = rgb[static_cast<std::size_t>(y * width + x)];
        for (int c = 0; c < 24; c += 8) {
          sum += static_cast<std::uint64_t>(
              std::abs(static_cast<int>((want >> c) & 255) - static_cast<int>((got >> c) & 255)));
        }
      }
    }
    const double mean = static_cast<double>(sum) / (static_cast<double>(rows) * columns * 3);
    errors.worst = std::max(errors.worst, mean);
    errors.total += mean;
    ++errors.compared;
  };
  // A packet may yield no frame or several, since a decoder can hold frames back to reorder them,
  // so this takes frames until the decoder has no more to give.
  const auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      // As a player shows it: through the matrix and the range the stream is tagged with (the
      // browser's encoders tag BT.709 at full range), the old full-range formats by their names.
      auto pixels = static_cast<AVPixelFormat>(frame->format);
      bool full = frame->color_range == AVCOL_RANGE_JPEG;
      if (pixels == AV_PIX_FMT_YUVJ420P) {
        pixels = AV_PIX_FMT_YUV420P;
        full = true;
      }
      // Scaling to the stream's width and height keeps the output the size of rgb even if a frame
      // differs. The cached context is reused while the parameters match and replaced otherwise,
      // so one free at the end is enough.
      convert = sws_getCachedContext(convert, frame->width, frame->height, pixels, width, height,
                                     AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
      const int matrix =
          frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
      sws_setColorspaceDetails(convert, sws_getCoefficients(matrix), full ? 1 : 0,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
      // BGR0 bytes read as 0x00RRGGBB words on a little-endian machine, the layout `colours` has,
      // so check can compare the two component by component.
      std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(rgb.data()), nullptr, nullptr,
                                 nullptr};
      int pitches[4] = {width * 4, 0, 0, 0};
      sws_scale(convert, frame->data, frame->linesize, 0, frame->height, planes, pitches);
      // Counted before check runs, because the dumps are numbered from 0001.
      ++frames;
      if (compare) check();
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(context, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  // The null packet tells the decoder that the input is over, so that the frames it still holds
  // come out; without it the count could fall short.
  avcodec_send_packet(context, nullptr);
  drain();
  std::printf("codec %s\nwidth %d\nheight %d\nframes %d\n", codec->name, width, height, frames);
  if (compare) {
    std::printf("worst_mean_error %.3f\nmean_error %.3f\n", errors.worst,
                errors.compared > 0 ? errors.total / errors.compared : 0.0);
  }
  sws_freeContext(convert);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  if (missing) {
    std::fprintf(stderr, "video_probe: the video has more frames than %s holds\n", argv[2]);
    return 1;
  }
  return 0;
}
