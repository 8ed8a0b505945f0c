// The video recorder: each presented frame is expanded through the palette and scaled by whole
// numbers into a 32-bit RGB frame, converted to the encoder's pixel format where that is not
// RGB, encoded and muxed at once; the container's bytes go to the recording output through an
// I/O context of our own, so failures carry the write's error number.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/frame_scaling.h"
#include "platform/recorders.h"
#include "platform/window_display.h"

namespace kxl {

namespace {

// One frame lasts one refresh of the mode: 20/1007 s.
constexpr AVRational kFrameDuration{static_cast<int>(kRefreshSeconds), static_cast<int>(kRefreshesPerPeriod)};
// Container bytes gather in a buffer of 65536 bytes before reaching the write callback, so a disk
// error can surface well after the packet that caused it.
constexpr int kIoBufferSize = 1 << 16;

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Choice {
  const char* muxer;
  const char* encoder;
  AVPixelFormat pixels;
};

// Gives one muxer, encoder and pixel format per recording format; gif shares the lossless choice
// with mkv.
Choice choice_for(RecordingFormat format) {
  switch (format) {
    case RecordingFormat::mp4:
      return {"mp4", "libx264", AV_PIX_FMT_YUV420P};
    case RecordingFormat::webm:
      return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P};
    case RecordingFormat::mkv:
    case RecordingFormat::gif:
      break;
  }
  // Little-endian B, G, R, 0: the 32-bit value 0x00RRGGBB the palette expands to.
  return {"matroska", "ffv1", AV_PIX_FMT_BGR0};
}

}  // namespace

struct VideoRecorder::Encoder {
  // Copes with a constructor that stopped early, as the pointers start null. The output is a
  // member, so it is destroyed after this body.
  ~Encoder() {
    sws_freeContext(convert);
    av_frame_free(&rgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (muxer != nullptr) {
      if (muxer->pb != nullptr) {
        // Freed through the context because libavformat may have replaced the buffer it was first
        // given; avio_context_free leaves the buffer alone.
        av_freep(&muxer->pb->buffer);
        avio_context_free(&muxer->pb);
      }
      avformat_free_context(muxer);
    }
  }

  std::unique_ptr<RecordingOutput> output;
  int write_error = 0;  // the error number of the first failed write or seek
  // The write offset and the furthest byte reached, tracked here because RecordingOutput reports
  // neither and the seek callback needs both.
  std::int64_t position = 0;
  std::int64_t size = 0;

  AVFormatContext* muxer = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* rgb = nullptr;    // the scaled frame in 32-bit RGB
  AVFrame* frame = nullptr;  // what the encoder takes: `rgb` itself for FFV1
  AVPacket* packet = nullptr;
  SwsContext* convert = nullptr;
  std::array<std::uint32_t, 256> colours{};  // 0x00RRGGBB of each palette index
  std::uint32_t scale = 1;
  // Counted in refreshes: frame 1007 is stamped 20 s after frame 0.
  std::int64_t next_pts = 0;
  bool header_written = false;
};

// Sets everything up to the written header. Each failure is reported and returns at once, leaving
// a partly built Encoder; record and finish then do nothing because failed() is true.
VideoRecorder::VideoRecorder(Display& inner, std::string path, RecordingFormat format, std::uint32_t scale,
                             RecordingFiles& files)
    : RecordingDisplay(inner, path), encoder_(std::make_unique<Encoder>()) {
  Encoder& e = *encoder_;
  e.scale = scale;
  const Choice choice = choice_for(format);
  const int side = static_cast<int>(kScreenSide * scale);

  // Failures are ours to report, once, in our words; the libraries' progress notes are noise.
  av_log_set_level(AV_LOG_ERROR);
  // Looked up before the output is created, so a missing encoder leaves no temporary file behind.
  const AVCodec* codec = avcodec_find_encoder_by_name(choice.encoder);
  if (codec == nullptr) {
    fail(std::string("this FFmpeg has no ") + choice.encoder + " encoder");
    return;
  }
  int error = 0;
  e.output = files.create(path, error);
  if (!e.output) {
    fail(std::strerror(error));
    return;
  }
  if ((error = avformat_alloc_output_context2(&e.muxer, nullptr, choice.muxer, nullptr)) < 0) {
    fail_av(error);
    return;
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  const auto write = [](void* opaque, std::uint8_t* bytes, int length) -> int {
    auto& enc = *static_cast<Encoder*>(opaque);
    // The first failure sticks: later writes and seeks repeat its number without touching the
    // output, so the original cause is the one reported.
    if (enc.write_error != 0) return AVERROR(enc.write_error);
    enc.write_error = enc.output->write(std::span(bytes, static_cast<std::size_t>(length)));
    if (enc.write_error != 0) return AVERROR(enc.write_error);
    enc.position += length;
    // Overwriting does not grow the file: after 1000 bytes, a seek to 40 and a write of 8 give
    // position 48 and size still 1000.
    enc.size = std::max(enc.size, enc.position);
    return length;
  };
  const auto seek = [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
    auto& enc = *static_cast<Encoder*>(opaque);
    // A query for the size, not a move; the position stays.
    if (whence == AVSEEK_SIZE) return enc.size;
    std::int64_t target = offset;
    // AVSEEK_FORCE is a flag that may be combined with the origin, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: target += enc.position; break;
      case SEEK_END: target += enc.size; break;
      default: return AVERROR(EINVAL);
    }
    if (enc.write_error != 0) return AVERROR(enc.write_error);
    if ((enc.write_error = enc.output->seek(target)) != 0) return AVERROR(enc.write_error);
    enc.position = target;
    return target;
  };
  // The callbacks get the Encoder's address, which holds for the recorder's life because encoder_
  // owns it on the heap. The context is write-only, so there is no read callback.
  e.muxer->pb = avio_alloc_context(buffer, kIoBufferSize, 1, &e, nullptr, write, seek);
  if (e.muxer->pb == nullptr) {
    // The context takes over the buffer only when its allocation succeeds.
    av_free(buffer);
    fail_av(AVERROR(ENOMEM));
    return;
  }

  e.codec = avcodec_alloc_context3(codec);
  e.stream = avformat_new_stream(e.muxer, nullptr);
  e.packet = av_packet_alloc();
  e.rgb = av_frame_alloc();
  if (e.codec == nullptr || e.stream == nullptr || e.packet == nullptr || e.rgb == nullptr) {
    fail_av(AVERROR(ENOMEM));
    return;
  }
  e.codec->width = side;
  e.codec->height = side;
  e.codec->pix_fmt = choice.pixels;
  // Timestamps count whole refreshes of 20/1007 s; the frame rate is the inverse, 1007/20 or 50.35
  // Hz.
  e.codec->time_base = kFrameDuration;
  e.codec->framerate = av_inv_q(kFrameDuration);
  e.codec->sample_aspect_ratio = {1, 1};
  e.codec->thread_count = 4;
  if (choice.pixels == AV_PIX_FMT_YUV420P) {
    // What swscale's conversion below produces.
    e.codec->colorspace = AVCOL_SPC_SMPTE170M;
    e.codec->color_primaries = AVCOL_PRI_SMPTE170M;
    e.codec->color_trc = AVCOL_TRC_SMPTE170M;
    e.codec->color_range = AVCOL_RANGE_MPEG;
  }
  switch (format) {
    case RecordingFormat::mp4:
      av_opt_set(e.codec->priv_data, "preset", "medium", 0);
      av_opt_set(e.codec->priv_data, "tune", "animation", 0);
      av_opt_set(e.codec->priv_data, "crf", "18", 0);
      break;
    case RecordingFormat::webm:
      // Constant quality; the real-time settings keep a 1000-frame run to seconds.
      e.codec->bit_rate = 0;
      av_opt_set(e.codec->priv_data, "crf", "30", 0);
      av_opt_set(e.codec->priv_data, "deadline", "realtime", 0);
      av_opt_set(e.codec->priv_data, "cpu-used", "8", 0);
      av_opt_set(e.codec->priv_data, "row-mt", "1", 0);
      break;
    case RecordingFormat::mkv:
    case RecordingFormat::gif:
      // For FFV1 the level selects the bitstream version; version 3 splits a frame into slices
      // that several threads can encode at once.
      e.codec->level = 3;
      break;
  }
  // Must precede avcodec_open2: such containers keep the codec's headers in their own header, and
  // the encoder prepares them when opened. The parameters are copied afterwards so that they
  // include them.
  if ((e.muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((error = avcodec_open2(e.codec, codec, nullptr)) < 0 ||
      (error = avcodec_parameters_from_context(e.stream->codecpar, e.codec)) < 0) {
    fail_av(error);
    return;
  }
  // Only a request: avformat_write_header may choose another time base, which is why encode
  // rescales each packet.
  e.stream->time_base = kFrameDuration;
  e.stream->avg_frame_rate = av_inv_q(kFrameDuration);
  e.stream->r_frame_rate = av_inv_q(kFrameDuration);
  e.stream->sample_aspect_ratio = {1, 1};

  e.rgb->format = AV_PIX_FMT_BGR0;
  e.rgb->width = side;
  e.rgb->height = side;
  if ((error = av_frame_get_buffer(e.rgb, 0)) < 0) {
    fail_av(error);
    return;
  }
  if (choice.pixels == AV_PIX_FMT_BGR0) {
    // The clone shares the pixel buffer with rgb; no pixels are copied.
    e.frame = av_frame_clone(e.rgb);
  } else {
    e.frame = av_frame_alloc();
    if (e.frame == nullptr) {
      fail_av(AVERROR(ENOMEM));
      return;
    }
    e.frame->format = choice.pixels;
    e.frame->width = side;
    e.frame->height = side;
    if ((error = av_frame_get_buffer(e.frame, 0)) < 0) {
      fail_av(error);
      return;
    }
    // Source and destination sizes are equal, so this changes only the pixel format; record has
    // already done the scaling.
    e.convert = sws_getContext(side, side, AV_PIX_FMT_BGR0, side, side, choice.pixels, SWS_POINT, nullptr,
                               nullptr, nullptr);
    if (e.convert == nullptr) {
      fail("cannot convert RGB to the encoder's pixel format");
      return;
    }
  }
  if ((error = avformat_write_header(e.muxer, nullptr)) < 0) {
    fail_av(error);
    return;
  }
  // Set last, so it also tells finish that all the setup succeeded.
  e.header_written = true;
}

VideoRecorder::~VideoRecorder() = default;

// Prefers the output's own error number, such as a full disk, to the general code FFmpeg returns
// for it.
void VideoRecorder::fail_av(int av_error_code) {
  fail(encoder_->write_error != 0 ? std::strerror(encoder_->write_error) : av_error(av_error_code));
}

// Packs three palette entries into each colour: index 5 reads entries 15, 16 and 17 as red, green
// and blue. Widening to 32 bits comes before the shifts.
void VideoRecorder::start(const Palette& palette) {
  for (std::size_t i = 0; i < encoder_->colours.size(); ++i) {
    encoder_->colours[i] = std::uint32_t{expand_6bit(palette[3 * i])} << 16 |
                           std::uint32_t{expand_6bit(palette[3 * i + 1])} << 8 |
                           std::uint32_t{expand_6bit(palette[3 * i + 2])};
  }
}

void VideoRecorder::record(const DisplayMemory& memory) {
  if (failed()) return;
  Encoder& e = *encoder_;
  // The encoder may still hold an earlier frame's buffer. Drawing into it would alter a picture
  // not yet encoded, so a shared buffer is replaced by a fresh one first.
  int error = av_frame_make_writable(e.rgb);
  if (error < 0) {
    fail_av(error);
    return;
  }
  const auto& colours = e.colours;
  // The row stride is passed in pixels, not bytes, and comes from linesize because FFmpeg may pad
  // rows beyond the picture's width.
  scale_rectangle(memory.data(), kScreenSide, 0, 0, kScreenSide, kScreenSide, e.scale,
                  reinterpret_cast<std::uint32_t*>(e.rgb->data[0]),
                  static_cast<std::size_t>(e.rgb->linesize[0]) / sizeof(std::uint32_t),
                  [&colours](std::uint8_t index) { return colours[index]; });
  if (e.convert != nullptr) {
    if ((error = av_frame_make_writable(e.frame)) < 0) {
      fail_av(error);
      return;
    }
    sws_scale(e.convert, e.rgb->data, e.rgb->linesize, 0, e.rgb->height, e.frame->data, e.frame->linesize);
  } else {
    // rgb may have moved to a new buffer above, so the old reference is dropped and a new one
    // taken. av_frame_ref expects an empty destination; without the unref the old buffer would
    // leak.
    av_frame_unref(e.frame);
    if ((error = av_frame_ref(e.frame, e.rgb)) < 0) {
      fail_av(error);
      return;
    }
  }
  // Stamped after the branches, since unreferencing the frame resets its fields.
  e.frame->pts = e.next_pts++;
  encode(false);
}

// Sends one frame, or null to begin flushing at the end, then muxes every packet that is ready.
// Failures are reported here, so record can ignore the result.
bool VideoRecorder::encode(bool last) {
  Encoder& e = *encoder_;
  int error = avcodec_send_frame(e.codec, last ? nullptr : e.frame);
  if (error < 0) {
    fail_av(error);
    return false;
  }
  for (;;) {
    error = avcodec_receive_packet(e.codec, e.packet);
    // EAGAIN means the encoder wants another frame first, which is normal while it looks ahead;
    // EOF means a flush has given its last packet.
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
    if (error < 0) {
      fail_av(error);
      return false;
    }
    // With Matroska's millisecond time base, for example, pts 1 is 19.86 ms and becomes 20.
    av_packet_rescale_ts(e.packet, e.codec->time_base, e.stream->time_base);
    e.packet->stream_index = e.stream->index;
    error = av_interleaved_write_frame(e.muxer, e.packet);  // takes the packet's data
    // The write callback's error is checked too, in case the muxer returned success despite it.
    if (error < 0 || e.write_error != 0) {
      fail_av(error);
      return false;
    }
  }
}

// Order matters: delayed packets first, then the trailer, the buffered bytes, and commit last, so
// the target is replaced only after all of them succeeded.
void VideoRecorder::finish() {
  Encoder& e = *encoder_;
  if (failed() || !e.header_written) return;
  // No frame, no recording: the temporary file is removed with the output.
  if (frames_presented() == 0) return;
  if (!encode(true)) return;
  int error = av_write_trailer(e.muxer);
  // Pushes out what is still buffered, so that a failing last write shows before commit.
  avio_flush(e.muxer->pb);
  if (error < 0 || e.write_error != 0 || (error = e.muxer->pb->error) < 0) {
    fail_av(error);
    return;
  }
  if (const int commit_error = e.output->commit(); commit_error != 0) fail(std::strerror(commit_error));
}

}  // namespace kxl
