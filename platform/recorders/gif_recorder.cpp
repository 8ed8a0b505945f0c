// The GIF recorder: giflib's streaming encoder, one image per presented frame, each written to
// the file as it comes so memory stays at two frames however long the run. A frame after the
// first is encoded as the smallest rectangle that holds every pixel it changed, over the frame
// before it left in place: the background outside the object never changes, so a recording of
// the viewer is a fraction of the size of whole frames.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/recorders/frame_scaling.h"
#include "platform/recorders/recorders.h"

namespace kxl {

namespace {

constexpr int kSide = static_cast<int>(kScreenSide);
constexpr int kFrameDelay = 2;  // hundredths of a second

// A giflib colour map of the palette, each 6-bit component shown as its 8-bit value.
struct ColourMap {
  explicit ColourMap(const Palette& palette) {
    std::array<GifColorType, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
      colours[i] = {expand_6bit(palette[3 * i]), expand_6bit(palette[3 * i + 1]),
                    expand_6bit(palette[3 * i + 2])};
    }
    map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  }
  ~ColourMap() { GifFreeMapObject(map); }
  ColourMap(const ColourMap&) = delete;
  ColourMap& operator=(const ColourMap&) = delete;

  ColorMapObject* map;
};

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text == nullptr ? "giflib error " + std::to_string(code) : std::string(text);
}

}  // namespace

struct GifRecorder::Encoder {
  std::unique_ptr<RecordingOutput> output;
  int write_error = 0;  // the error number of the first failed write
  GifFileType* file = nullptr;
  bool screen_written = false;
  Palette screen_palette{};
  // Set when a later set_mode changed the palette: frames from then on carry it as their own.
  std::unique_ptr<ColourMap> frame_colours;
  int scale = 1;
  // EGifPutLine masks the pixels it is given in place, so display memory is copied (and
  // scaled) first.
  std::vector<GifPixelType> pixels;
  // What the file's canvas shows after the last frame; a palette change invalidates it.
  DisplayMemory previous{};
  bool previous_valid = false;
};

namespace {

struct Rectangle {
  int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel where the two frames differ; a single pixel when
// they are equal, since every frame must still be written for its delay.
Rectangle changed_rectangle(const DisplayMemory& before, const DisplayMemory& after) {
  int left = kSide, right = -1, top = kSide, bottom = -1;
  for (int y = 0; y < kSide; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kScreenSide;
    const auto* b = before.data() + row;
    const auto* a = after.data() + row;
    if (std::memcmp(b, a, kScreenSide) == 0) continue;
    int x0 = 0;
    while (b[x0] == a[x0]) ++x0;
    int x1 = kSide - 1;
    while (b[x1] == a[x1]) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y);
    bottom = y;
  }
  if (bottom < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

GifRecorder::GifRecorder(Display& inner, std::string path, RecordingFiles& files,
                         std::uint32_t scale)
    : RecordingDisplay(inner, path), encoder_(std::make_unique<Encoder>()) {
  encoder_->scale = static_cast<int>(scale);
  encoder_->pixels.resize(kDisplayMemorySize * scale * scale);
  int error = 0;
  encoder_->output = files.create(path, error);
  if (!encoder_->output) {
    fail(std::strerror(error));
    return;
  }
  // giflib's output function: every byte goes to the recording output.
  const OutputFunc write = [](GifFileType* gif, const GifByteType* bytes, int length) {
    auto& e = *static_cast<Encoder*>(gif->UserData);
    if (e.write_error != 0) return 0;
    e.write_error = e.output->write(std::span(bytes, static_cast<std::size_t>(length)));
    return e.write_error == 0 ? length : 0;
  };
  encoder_->file = EGifOpen(encoder_.get(), write, &error);
  if (encoder_->file == nullptr) {
    fail(gif_error(error));
    return;
  }
  // The looping and delay extensions need GIF89a in the header.
  EGifSetGifVersion(encoder_->file, true);
}

// Without restore_text_mode (a run that stopped at start-up) the temporary file goes with the
// output, and the target stays as it was.
GifRecorder::~GifRecorder() {
  if (encoder_->file != nullptr) EGifCloseFile(encoder_->file, nullptr);
}

void GifRecorder::fail_gif(int gif_error_code) {
  fail(encoder_->write_error != 0 ? std::strerror(encoder_->write_error)
                                  : gif_error(gif_error_code));
}

void GifRecorder::start(const Palette& palette) {
  if (failed()) return;
  Encoder& e = *encoder_;
  if (e.screen_written) {
    e.previous_valid = false;  // the next frame repaints the whole canvas in the new colours
    if (palette == e.screen_palette) {
      e.frame_colours.reset();
    } else {
      e.frame_colours = std::make_unique<ColourMap>(palette);
    }
    return;
  }
  const ColourMap colours(palette);
  if (EGifPutScreenDesc(e.file, kSide * e.scale, kSide * e.scale, 8, 0, colours.map) == GIF_ERROR) {
    fail_gif(e.file->Error);
    return;
  }
  e.screen_written = true;
  e.screen_palette = palette;
  // NETSCAPE2.0 sub-block 1 with loop count 0: loop for ever.
  static constexpr GifByteType kLoop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(e.file, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(e.file, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(e.file, sizeof kLoop, kLoop) == GIF_ERROR ||
      EGifPutExtensionTrailer(e.file) == GIF_ERROR) {
    fail_gif(e.file->Error);
  }
}

void GifRecorder::record(const DisplayMemory& memory) {
  if (failed()) return;
  Encoder& e = *encoder_;
  if (!e.screen_written) {
    fail("a frame was presented before the display mode was set");
    return;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = kFrameDelay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  const Rectangle r =
      e.previous_valid ? changed_rectangle(e.previous, memory) : Rectangle{0, 0, kSide, kSide};
  const int n = e.scale;
  scale_rectangle(memory.data(), kScreenSide, static_cast<std::size_t>(r.left),
                  static_cast<std::size_t>(r.top), static_cast<std::size_t>(r.width),
                  static_cast<std::size_t>(r.height), static_cast<std::size_t>(n), e.pixels.data(),
                  static_cast<std::size_t>(r.width * n),
                  [](std::uint8_t index) { return GifPixelType{index}; });
  e.previous = memory;
  e.previous_valid = true;
  const ColorMapObject* colours = e.frame_colours ? e.frame_colours->map : nullptr;
  // giflib 5.2 keeps its copy of the last frame's own colour map and forgets it, unfreed, when
  // the next frame has none; free it first.
  if (colours == nullptr && e.file->Image.ColorMap != nullptr) {
    GifFreeMapObject(e.file->Image.ColorMap);
    e.file->Image.ColorMap = nullptr;
  }
  if (EGifPutExtension(e.file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
          GIF_ERROR ||
      EGifPutImageDesc(e.file, r.left * n, r.top * n, r.width * n, r.height * n, false, colours) ==
          GIF_ERROR ||
      EGifPutLine(e.file, e.pixels.data(), r.width * r.height * n * n) == GIF_ERROR) {
    fail_gif(e.file->Error);
  }
}

void GifRecorder::finish() {
  Encoder& e = *encoder_;
  if (e.file == nullptr) return;
  int error = 0;
  const int result = EGifCloseFile(e.file, &error);  // frees the handle whatever the result
  e.file = nullptr;
  if (failed()) return;
  if (result == GIF_ERROR) {
    fail_gif(error);
    return;
  }
  // No frame, no recording: the temporary file is removed with the output.
  if (frames_presented() == 0) return;
  if (const int commit_error = e.output->commit(); commit_error != 0)
    fail(std::strerror(commit_error));
}

}  // namespace kxl
