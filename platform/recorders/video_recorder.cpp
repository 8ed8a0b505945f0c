// The video recorder: each presented frame is expanded through the palette and scaled by whole
// numbers, straight into the encoder's planes (32-bit RGB for FFV1; for the 4:2:0 forms each
// palette colour's Y, Cb and Cr are worked out once per run, not once per pixel), then encoded
// and muxed in a thread of their own while the viewer draws the next; the container's bytes go
// to the recording output through an I/O context of our own, so failures carry the write's
// error number.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/recorders/frame_scaling.h"
#include "platform/recorders/video_recorder.h"
#include "platform/refresh.h"

namespace kxl {

namespace {

// One frame lasts one refresh of the mode: 20/1007 s.
constexpr AVRational kFrameDuration{static_cast<int>(kRefreshSeconds),
                                    static_cast<int>(kRefreshesPerPeriod)};
constexpr int kIoBufferSize = 1 << 16;
constexpr int kLosslessThreads = 4;
constexpr int kRealTimeVp9Threads = 2;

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

int allocate_frame(AVFrame*& frame, AVPixelFormat pixels, int side) {
  if ((frame = av_frame_alloc()) == nullptr) return AVERROR(ENOMEM);
  frame->format = pixels;
  frame->width = side;
  frame->height = side;
  return av_frame_get_buffer(frame, 0);
}

// Sends one frame (null: the end) to `codec` and muxes the packets that come out as `stream`'s.
int encode_to(AVFormatContext* muxer, AVCodecContext* codec, AVStream* stream, AVPacket* packet,
              const AVFrame* frame) {
  int error = avcodec_send_frame(codec, frame);
  if (error < 0) return error;
  for (;;) {
    error = avcodec_receive_packet(codec, packet);
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return 0;
    if (error < 0) return error;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if ((error = av_interleaved_write_frame(muxer, packet)) < 0)
      return error;  // takes the packet's data
  }
}

}  // namespace

struct VideoRecorder::Encoder {
  ~Encoder() {
    stop_worker();
    for (Slot& slot : slots) {
      av_frame_free(&slot.frame);
      av_frame_free(&slot.index_frame);
    }
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avcodec_free_context(&index_codec);
    if (muxer != nullptr) {
      if (muxer->pb != nullptr) {
        av_freep(&muxer->pb->buffer);
        avio_context_free(&muxer->pb);
      }
      avformat_free_context(muxer);
    }
  }

  std::unique_ptr<RecordingOutput> output;
  int write_error = 0;  // the error number of the first failed write or seek
  std::int64_t position = 0;
  std::int64_t size = 0;

  AVFormatContext* muxer = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  bool yuv = false;  // the 4:2:0 forms
  // The lossless form's second stream: the palette indexes themselves as 256 x 256 grey, since
  // two indexes may share a colour and the picture alone could not tell them apart.
  AVCodecContext* index_codec = nullptr;
  AVStream* index_stream = nullptr;
  std::array<std::uint32_t, 256> colours{};  // 0x00RRGGBB of each palette index
  // Each palette index's Y, Cb and Cr (BT.601, limited range), for the 4:2:0 forms; the chroma
  // scaled by 4 so that averaging four of them stays exact until the one rounding.
  std::array<std::uint8_t, 256> luma{};
  std::array<std::uint16_t, 256> blue4{};
  std::array<std::uint16_t, 256> red4{};
  std::uint32_t scale = 1;
  std::int64_t next_pts = 0;
  bool header_written = false;
  int header_error = 0;  // the error number of a failed header write, reported at start

  // Frames are encoded in a thread of their own while the next is drawn: the encoder takes
  // them from a ring of a few, each the scaled frame (32-bit RGB for FFV1, else 4:2:0 planes)
  // and, for the lossless form, its palette indexes.
  struct Slot {
    AVFrame* frame = nullptr;
    AVFrame* index_frame = nullptr;
  };
  static constexpr std::size_t kQueued = 3;
  std::array<Slot, kQueued> slots{};
  std::thread worker;
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by `mutex`: the queued slots from `first`, the end of the run, and the FFmpeg
  // error that stopped the encoder (0: none). A slot stays queued while it is being encoded.
  std::size_t first = 0;
  std::size_t queued = 0;
  bool ending = false;
  int worker_error = 0;

  // The steps of setting it up, in order, each an FFmpeg error code or 0: the container, its
  // bytes going to `output`; the picture's stream and its encoder (`set_encoder_options` the
  // format's own); the lossless form's second stream, of the palette indexes; the ring's frames.
  int open_muxer(const char* name);
  int open_stream(const AVCodec* encoder, RecordingFormat format, AVPixelFormat pixels, int side);
  void set_encoder_options(RecordingFormat format);
  int open_index_stream();
  int allocate_slots(AVPixelFormat pixels, int side);

  // Encodes the queued frames until the run ends; after a failure it only empties the queue.
  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return queued > 0 || ending; });
      if (queued == 0) return;
      const Slot slot = slots[first];
      const bool go_on = worker_error == 0;
      lock.unlock();
      int error = 0;
      if (go_on) {
        error = encode_to(muxer, codec, stream, packet, slot.frame);
        if (error >= 0 && index_codec != nullptr)
          error = encode_to(muxer, index_codec, index_stream, packet, slot.index_frame);
        if (error >= 0 && write_error != 0) error = AVERROR(write_error);
      }
      lock.lock();
      if (error < 0 && worker_error == 0) worker_error = error;
      first = (first + 1) % kQueued;
      --queued;
      changed.notify_all();
    }
  }
  void stop_worker() {
    if (!worker.joinable()) return;
    {
      const std::lock_guard lock(mutex);
      ending = true;
    }
    changed.notify_all();
    worker.join();
  }
};

VideoRecorder::VideoRecorder(Display& inner, std::string path, RecordingFormat format,
                             std::uint32_t scale, RecordingFiles& files)
    : RecordingDisplay(inner, path), encoder_(std::make_unique<Encoder>()) {
  Encoder& e = *encoder_;
  e.scale = scale;
  const Choice choice = choice_for(format);
  const int side = static_cast<int>(kScreenSide * scale);

  // Failures are ours to report, once, in our words; the libraries' progress notes are noise.
  av_log_set_level(AV_LOG_ERROR);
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
  if ((error = e.open_muxer(choice.muxer)) < 0 ||
      (error = e.open_stream(codec, format, choice.pixels, side)) < 0 ||
      (format == RecordingFormat::mkv && (error = e.open_index_stream()) < 0) ||
      (error = e.allocate_slots(choice.pixels, side)) < 0) {
    fail_av(error);
    return;
  }
  // Flushed at once, so a disk full from the start shows now, whatever the container buffers.
  error = avformat_write_header(e.muxer, nullptr);
  if (error >= 0) avio_flush(e.muxer->pb);
  if (e.write_error != 0) {
    // Said at set_mode, as the GIF recorder says its header's failure: "before the first frame".
    e.header_error = e.write_error;
    return;
  }
  if (error < 0) {
    fail_av(error);
    return;
  }
  e.header_written = true;
  e.worker = std::thread([&e] { e.work(); });
}

VideoRecorder::~VideoRecorder() = default;

int VideoRecorder::Encoder::open_muxer(const char* name) {
  if (const int error = avformat_alloc_output_context2(&muxer, nullptr, name, nullptr); error < 0)
    return error;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  const auto write = [](void* opaque, std::uint8_t* bytes, int length) -> int {
    auto& enc = *static_cast<Encoder*>(opaque);
    if (enc.write_error != 0) return AVERROR(enc.write_error);
    enc.write_error = enc.output->write(std::span(bytes, static_cast<std::size_t>(length)));
    if (enc.write_error != 0) return AVERROR(enc.write_error);
    enc.position += length;
    enc.size = std::max(enc.size, enc.position);
    return length;
  };
  const auto seek = [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
    auto& enc = *static_cast<Encoder*>(opaque);
    if (whence == AVSEEK_SIZE) return enc.size;
    std::int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        target += enc.position;
        break;
      case SEEK_END:
        target += enc.size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (enc.write_error != 0) return AVERROR(enc.write_error);
    if ((enc.write_error = enc.output->seek(target)) != 0) return AVERROR(enc.write_error);
    enc.position = target;
    return target;
  };
  muxer->pb = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, write, seek);
  if (muxer->pb == nullptr) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  return 0;
}

int VideoRecorder::Encoder::open_stream(const AVCodec* encoder, RecordingFormat format,
                                        AVPixelFormat pixels, int side) {
  codec = avcodec_alloc_context3(encoder);
  stream = avformat_new_stream(muxer, nullptr);
  packet = av_packet_alloc();
  if (codec == nullptr || stream == nullptr || packet == nullptr) return AVERROR(ENOMEM);
  codec->width = side;
  codec->height = side;
  codec->pix_fmt = pixels;
  codec->time_base = kFrameDuration;
  codec->framerate = av_inv_q(kFrameDuration);
  codec->sample_aspect_ratio = {1, 1};
  yuv = pixels == AV_PIX_FMT_YUV420P;
  if (yuv) {
    // What record's conversion produces.
    codec->colorspace = AVCOL_SPC_SMPTE170M;
    codec->color_primaries = AVCOL_PRI_SMPTE170M;
    codec->color_trc = AVCOL_TRC_SMPTE170M;
    codec->color_range = AVCOL_RANGE_MPEG;
  }
  set_encoder_options(format);
  if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0)
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int error = avcodec_open2(codec, encoder, nullptr);
  if (error < 0 || (error = avcodec_parameters_from_context(stream->codecpar, codec)) < 0)
    return error;
  stream->time_base = kFrameDuration;
  stream->avg_frame_rate = av_inv_q(kFrameDuration);
  stream->r_frame_rate = av_inv_q(kFrameDuration);
  stream->sample_aspect_ratio = {1, 1};
  stream->disposition = AV_DISPOSITION_DEFAULT;
  return 0;
}

void VideoRecorder::Encoder::set_encoder_options(RecordingFormat format) {
  switch (format) {
    case RecordingFormat::mp4:
      // x264 on every core: its threads are what an MP4 recording's speed comes down to.
      // veryfast takes a tenth of medium's time on these flat, sharp-edged frames, at half the
      // bytes of medium at scale 4 (bench/video/run.sh).
      codec->thread_count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
      av_opt_set(codec->priv_data, "preset", "veryfast", 0);
      av_opt_set(codec->priv_data, "tune", "animation", 0);
      av_opt_set(codec->priv_data, "crf", "18", 0);
      break;
    case RecordingFormat::webm:
      // VP9 in real time gains nothing past its two tile columns and spends more on handing
      // rows between threads than they save. Constant quality, real-time speed: the "good"
      // deadline saves a quarter of the bytes for five to seven times the time. A 512-pixel
      // frame holds two tile columns. crf 33 and blocks left as they were while the picture
      // behind the object stands still each save a little of the encoder's time, at 2.25 of
      // the error bound's 3 (bench/video/run.sh).
      codec->thread_count = kRealTimeVp9Threads;
      codec->bit_rate = 0;
      av_opt_set(codec->priv_data, "crf", "33", 0);
      av_opt_set(codec->priv_data, "static-thresh", "1000", 0);
      av_opt_set(codec->priv_data, "deadline", "realtime", 0);
      av_opt_set(codec->priv_data, "cpu-used", "8", 0);
      av_opt_set(codec->priv_data, "row-mt", "1", 0);
      av_opt_set(codec->priv_data, "tile-columns", "1", 0);
      break;
    case RecordingFormat::mkv:
    case RecordingFormat::gif:
      // FFV1 cuts the frame into as many slices as it has threads, so it keeps its 4 and with
      // them its bytes.
      codec->thread_count = kLosslessThreads;
      codec->level = 3;
      break;
  }
}

int VideoRecorder::Encoder::open_index_stream() {
  const AVCodec* encoder = avcodec_find_encoder_by_name("ffv1");
  index_codec = avcodec_alloc_context3(encoder);
  index_stream = avformat_new_stream(muxer, nullptr);
  if (index_codec == nullptr || index_stream == nullptr) return AVERROR(ENOMEM);
  const int side = static_cast<int>(kScreenSide);
  index_codec->width = side;
  index_codec->height = side;
  index_codec->pix_fmt = AV_PIX_FMT_GRAY8;
  index_codec->time_base = kFrameDuration;
  index_codec->framerate = av_inv_q(kFrameDuration);
  index_codec->level = 3;
  index_codec->thread_count = kLosslessThreads;
  if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0)
    index_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int error = avcodec_open2(index_codec, encoder, nullptr);
  if (error < 0 ||
      (error = avcodec_parameters_from_context(index_stream->codecpar, index_codec)) < 0)
    return error;
  index_stream->time_base = kFrameDuration;
  index_stream->avg_frame_rate = av_inv_q(kFrameDuration);
  index_stream->r_frame_rate = av_inv_q(kFrameDuration);
  av_dict_set(&index_stream->metadata, "title", "palette indexes", 0);
  return 0;
}

int VideoRecorder::Encoder::allocate_slots(AVPixelFormat pixels, int side) {
  for (Slot& slot : slots) {
    int error = allocate_frame(slot.frame, pixels, side);
    if (error >= 0 && index_codec != nullptr) {
      error = allocate_frame(slot.index_frame, AV_PIX_FMT_GRAY8, static_cast<int>(kScreenSide));
    }
    if (error < 0) return error;
  }
  return 0;
}

void VideoRecorder::fail_av(int av_error_code) {
  fail(encoder_->write_error != 0 ? std::strerror(encoder_->write_error) : av_error(av_error_code));
}

void VideoRecorder::start(const Palette& palette) {
  Encoder& e = *encoder_;
  if (e.header_error != 0) fail(std::strerror(e.header_error));
  for (std::size_t i = 0; i < e.colours.size(); ++i) {
    const std::uint8_t r = expand_6bit(palette[3 * i]);
    const std::uint8_t g = expand_6bit(palette[3 * i + 1]);
    const std::uint8_t b = expand_6bit(palette[3 * i + 2]);
    e.colours[i] = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
    // BT.601 in limited range: Y from 16 to 235, Cb and Cr from 16 to 240 around 128.
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    e.luma[i] = static_cast<std::uint8_t>(std::lround(16 + y * 219 / 255));
    e.blue4[i] = static_cast<std::uint16_t>(std::lround(4 * (128 + (b - y) / 1.772 * 224 / 255)));
    e.red4[i] = static_cast<std::uint16_t>(std::lround(4 * (128 + (r - y) / 1.402 * 224 / 255)));
  }
}

namespace {

// The 4:2:0 planes of a frame of palette indexes, each pixel `scale` x `scale`: Y through the
// palette's luma, each chroma sample the mean of the four pixels it covers (at an even scale all
// four are one index, so it is that index's own).
void convert_to_420(const DisplayMemory& memory, std::size_t scale,
                    const std::array<std::uint8_t, 256>& luma,
                    const std::array<std::uint16_t, 256>& blue4,
                    const std::array<std::uint16_t, 256>& red4, AVFrame& frame) {
  scale_rectangle(memory.data(), kScreenSide, 0, 0, kScreenSide, kScreenSide, scale, frame.data[0],
                  static_cast<std::size_t>(frame.linesize[0]),
                  [&luma](std::uint8_t index) { return luma[index]; });
  const std::size_t chroma_side = kScreenSide * scale / 2;
  if (scale % 2 == 0) {
    // Each chroma sample covers four pixels of one index: the chroma planes are the frame
    // scaled by half as much.
    const auto blue = [&blue4](std::uint8_t index) {
      return static_cast<std::uint8_t>((blue4[index] + 2) / 4);
    };
    const auto red = [&red4](std::uint8_t index) {
      return static_cast<std::uint8_t>((red4[index] + 2) / 4);
    };
    scale_rectangle(memory.data(), kScreenSide, 0, 0, kScreenSide, kScreenSide, scale / 2,
                    frame.data[1], static_cast<std::size_t>(frame.linesize[1]), blue);
    scale_rectangle(memory.data(), kScreenSide, 0, 0, kScreenSide, kScreenSide, scale / 2,
                    frame.data[2], static_cast<std::size_t>(frame.linesize[2]), red);
    return;
  }
  const auto index_at = [&memory, scale](std::size_t x, std::size_t y) {
    return memory[(y / scale) * kScreenSide + x / scale];
  };
  for (std::size_t cy = 0; cy < chroma_side; ++cy) {
    std::uint8_t* cb = frame.data[1] + cy * static_cast<std::size_t>(frame.linesize[1]);
    std::uint8_t* cr = frame.data[2] + cy * static_cast<std::size_t>(frame.linesize[2]);
    for (std::size_t cx = 0; cx < chroma_side; ++cx) {
      const std::uint8_t a = index_at(2 * cx, 2 * cy);
      const std::uint8_t b = index_at(2 * cx + 1, 2 * cy);
      const std::uint8_t c = index_at(2 * cx, 2 * cy + 1);
      const std::uint8_t d = index_at(2 * cx + 1, 2 * cy + 1);
      cb[cx] = static_cast<std::uint8_t>((blue4[a] + blue4[b] + blue4[c] + blue4[d] + 8) / 16);
      cr[cx] = static_cast<std::uint8_t>((red4[a] + red4[b] + red4[c] + red4[d] + 8) / 16);
    }
  }
}

}  // namespace

void VideoRecorder::record(const DisplayMemory& memory) {
  Encoder& e = *encoder_;
  if (failed() || !e.worker.joinable()) return;
  std::unique_lock lock(e.mutex);
  // A slot of its own for this frame, once the encoder has taken one; an encoder that failed
  // is said at once.
  e.changed.wait(lock, [&e] { return e.queued < Encoder::kQueued || e.worker_error != 0; });
  if (e.worker_error != 0) {
    const int error = e.worker_error;
    lock.unlock();
    fail_av(error);
    return;
  }
  const Encoder::Slot slot = e.slots[(e.first + e.queued) % Encoder::kQueued];
  lock.unlock();
  // The encoder may still hold the slot's last frame: then it is given new buffers.
  int error = av_frame_make_writable(slot.frame);
  if (error < 0) {
    fail_av(error);
    return;
  }
  if (e.yuv) {
    convert_to_420(memory, e.scale, e.luma, e.blue4, e.red4, *slot.frame);
  } else {
    const auto& colours = e.colours;
    scale_rectangle(memory.data(), kScreenSide, 0, 0, kScreenSide, kScreenSide, e.scale,
                    reinterpret_cast<std::uint32_t*>(slot.frame->data[0]),
                    static_cast<std::size_t>(slot.frame->linesize[0]) / sizeof(std::uint32_t),
                    [&colours](std::uint8_t index) { return colours[index]; });
  }
  slot.frame->pts = e.next_pts;
  if (slot.index_frame != nullptr) {
    if ((error = av_frame_make_writable(slot.index_frame)) < 0) {
      fail_av(error);
      return;
    }
    for (std::size_t y = 0; y < kScreenSide; ++y) {
      std::memcpy(
          slot.index_frame->data[0] + y * static_cast<std::size_t>(slot.index_frame->linesize[0]),
          memory.data() + y * kScreenSide, kScreenSide);
    }
    slot.index_frame->pts = e.next_pts;
  }
  ++e.next_pts;
  lock.lock();
  ++e.queued;
  lock.unlock();
  e.changed.notify_all();
}

bool VideoRecorder::drain() {
  Encoder& e = *encoder_;
  e.stop_worker();
  int error = e.worker_error;
  if (error >= 0) error = encode_to(e.muxer, e.codec, e.stream, e.packet, nullptr);
  if (error >= 0 && e.index_codec != nullptr)
    error = encode_to(e.muxer, e.index_codec, e.index_stream, e.packet, nullptr);
  if (error < 0 || e.write_error != 0) {
    fail_av(error);
    return false;
  }
  return true;
}

void VideoRecorder::finish() {
  Encoder& e = *encoder_;
  if (failed() || !e.header_written) return;
  // No frame, no recording: the temporary file is removed with the output.
  if (frames_presented() == 0) return;
  if (!drain()) return;
  int error = av_write_trailer(e.muxer);
  avio_flush(e.muxer->pb);
  if (error < 0 || e.write_error != 0 || (error = e.muxer->pb->error) < 0) {
    fail_av(error);
    return;
  }
  if (const int commit_error = e.output->commit(); commit_error != 0)
    fail(std::strerror(commit_error));
}

}  // namespace kxl
