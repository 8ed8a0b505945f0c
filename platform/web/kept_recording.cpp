// The kept recording's frames and their replay through the native GIF recorder.
#include "platform/web/kept_recording.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/recorders/recorders.h"
#include "platform/recording_output.h"

namespace kxl {

namespace {

// The replay's GIF goes straight into the caller's bytes: the viewer's module has no file system.
// As a file would be, the bytes are kept only once the recorder commits them.
class BytesOutput final : public RecordingOutput {
 public:
  explicit BytesOutput(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  // Without a commit the caller's vector is left empty, which encode_gif reports as no file
  // written.
  ~BytesOutput() override {
    if (!committed_) bytes_.clear();
  }
  // Overwrites from the current position and grows the vector only past its end: with 10 bytes
  // held, 4 bytes written at position 8 replace two and make the size 12.
  int write(std::span<const std::uint8_t> bytes) override {
    if (position_ + bytes.size() > bytes_.size()) bytes_.resize(position_ + bytes.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += bytes.size();
    return 0;
  }
  // Moves the position only; the vector grows at the next write, and a gap left before it is
  // filled with zeros.
  int seek(std::int64_t position) override {
    position_ = static_cast<std::size_t>(position);
    return 0;
  }
  int commit() override {
    committed_ = true;
    return 0;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::size_t position_ = 0;
  bool committed_ = false;
};

// Whatever name is asked for, the output writes into the one vector given here, which must outlive
// this object and its outputs.
class BytesFiles final : public RecordingFiles {
 public:
  explicit BytesFiles(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::unique_ptr<RecordingOutput> create(const std::string&, int& error) override {
    error = 0;
    return std::make_unique<BytesOutput>(bytes_);
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

constexpr char kGifName[] = "kept_recording.gif";
// A chunk holds at least one whole frame.
constexpr std::size_t kChunkSize = std::size_t{1} << 20;
constexpr std::size_t kRowWords = kScreenSide / 8;

// Whether row `y` of the two frames is the same, eight pixels at a time.
bool same_row(const DisplayMemory& a, const DisplayMemory& b, std::size_t y) {
  const std::uint8_t* pa = a.data() + y * kScreenSide;
  const std::uint8_t* pb = b.data() + y * kScreenSide;
  for (std::size_t word = 0; word < kRowWords; ++word) {
    std::uint64_t wa, wb;
    std::memcpy(&wa, pa + word * 8, 8);
    std::memcpy(&wb, pb + word * 8, 8);
    if (wa != wb) return false;
  }
  return true;
}

}  // namespace

// The frame count doubles as the index of the next frame, so the replay can set the palette just
// before that frame.
void KeptRecording::start(const Palette& palette) {
  palettes_.emplace_back(frames_.size(), palette);
}

// Compares the frame with last_, copies the smallest rectangle holding the differences into a
// chunk, and brings last_ up to date. last_ starts as all index 0, as does the frame encode_gif
// rebuilds into, so the first change also applies cleanly.
void KeptRecording::record(const DisplayMemory& memory) {
  Change change;
  std::size_t top = 0;
  while (top < kScreenSide && same_row(last_, memory, top)) ++top;
  if (top < kScreenSide) {
    // Row top is known to differ, so the upward scan needs no bound of its own: it stops there at
    // the latest.
    std::size_t bottom = kScreenSide - 1;
    while (same_row(last_, memory, bottom)) --bottom;
    // Start values outside any result, so the top row's scans run until they meet a difference. If
    // it differs from x 10 to 20 and the next row from 15 to 30, the second row's scans stop at 10
    // and 30, giving left 10 and right 30.
    std::size_t left = kScreenSide, right = 0;
    // Each row's scans stop at the rectangle found so far: a row the same throughout, between
    // two that differ, never widens it, and the top row always does.
    for (std::size_t y = top; y <= bottom; ++y) {
      const std::uint8_t* was = last_.data() + y * kScreenSide;
      const std::uint8_t* now = memory.data() + y * kScreenSide;
      std::size_t x0 = 0;
      while (x0 < left && was[x0] == now[x0]) ++x0;
      left = std::min(left, x0);
      std::size_t x1 = kScreenSide - 1;
      while (x1 > right && was[x1] == now[x1]) --x1;
      right = std::max(right, x1);
    }
    const std::size_t width = right - left + 1;
    const std::size_t height = bottom - top + 1;
    // A rectangle is never split between chunks, so one offset finds all its rows. Reserving the
    // full size up front keeps the inserts below from reallocating.
    if (chunks_.empty() || chunks_.back().size() + width * height > kChunkSize) {
      chunks_.emplace_back().reserve(kChunkSize);
    }
    std::vector<std::uint8_t>& chunk = chunks_.back();
    // Must be taken before the pixels are appended: the chunk's size now is where this rectangle
    // starts.
    change = {static_cast<std::uint16_t>(left),
              static_cast<std::uint16_t>(top),
              static_cast<std::uint16_t>(width),
              static_cast<std::uint16_t>(height),
              static_cast<std::uint32_t>(chunks_.size() - 1),
              static_cast<std::uint32_t>(chunk.size())};
    for (std::size_t y = top; y <= bottom; ++y) {
      const std::uint8_t* row = memory.data() + y * kScreenSide + left;
      chunk.insert(chunk.end(), row, row + width);
      // Outside the rectangle last_ already equals the new frame, so copying just these rows makes
      // it whole again.
      std::memcpy(last_.data() + y * kScreenSide + left, row, width);
    }
  }
  // An unchanged frame is kept too, with width 0, so that the replay presents as many frames as
  // the run did.
  frames_.push_back(change);
}

// Replays the run through a GifRecorder: applies each change to one running frame, sets the
// palettes at their recorded places, and returns the failure text or an empty string.
std::string KeptRecording::encode_gif(std::vector<std::uint8_t>& gif, std::uint32_t scale) const {
  gif.clear();
  std::string failure;
  {
    // The recorder lives in this block so that it is destroyed before failure and gif are
    // examined; an uncommitted output it still holds then empties gif first.
    HeadlessDisplay screen;
    BytesFiles files(gif);
    GifRecorder recorder(screen, kGifName, files, scale);
    recorder.on_failure([&failure](const std::string& text) { failure = text; });
    DisplayMemory frame{};  // rebuilt from the changes, as last_ was kept
    auto palette = palettes_.begin();
    // Runs one step past the last frame so that a palette set after it is replayed as well: with 3
    // frames, a palette stored with 3 is set at n == 3, just before the loop ends.
    for (std::size_t n = 0; n <= frames_.size(); ++n) {
      for (; palette != palettes_.end() && palette->first == n; ++palette) {
        recorder.set_mode(palette->second);
      }
      if (n == frames_.size()) break;
      const Change& change = frames_[n];
      // No chunk exists when no frame ever changed; every height is then 0 and the pointer is not
      // used.
      const std::uint8_t* pixels = chunks_.empty() ? nullptr : chunks_[change.chunk].data();
      for (std::size_t row = 0; row < change.height; ++row) {
        std::memcpy(frame.data() + (change.top + row) * kScreenSide + change.left,
                    pixels + change.offset + row * change.width, change.width);
      }
      recorder.memory() = frame;
      recorder.present();
    }
    recorder.restore_text_mode();
  }
  if (!failure.empty()) {
    gif.clear();
    return failure;
  }
  if (gif.empty()) return "the GIF recorder wrote no file";
  return {};
}

void KeptRecording::export_frames(std::vector<std::uint8_t>& out) const {
  out.clear();
  const auto put = [&out](std::uint32_t value, int bytes) {
    // Lowest byte first: 0x0102 written as 2 bytes gives 02, then 01.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(frames_.size()), 4);
  put(static_cast<std::uint32_t>(palettes_.size()), 4);
  for (const auto& [before, palette] : palettes_) {
    put(static_cast<std::uint32_t>(before), 4);
    out.insert(out.end(), palette.begin(), palette.end());
    for (std::size_t i = 0; i < kPaletteSize; i += 3) {
      out.insert(out.end(), {expand_6bit(palette[i]), expand_6bit(palette[i + 1]),
                             expand_6bit(palette[i + 2]), 255});
    }
  }
  for (const Change& change : frames_) {
    for (const std::uint16_t value : {change.left, change.top, change.width, change.height}) {
      put(value, 2);
    }
  }
  // A second pass, because all the rectangles come before the first pixel: import_frames finds
  // each frame's pixels by adding up the sizes before it.
  for (const Change& change : frames_) {
    if (change.width == 0) continue;
    const std::uint8_t* pixels = chunks_[change.chunk].data() + change.offset;
    out.insert(out.end(), pixels, pixels + std::size_t{change.width} * change.height);
  }
}

bool KeptRecording::import_frames(std::span<const std::uint8_t> in) {
  palettes_.clear();
  frames_.clear();
  chunks_.clear();
  finished_ = false;
  std::size_t at = 0;
  const auto get = [&](int bytes, std::uint32_t& value) {
    // at never passes in.size(), so the subtraction cannot wrap, whereas adding to at might.
    if (in.size() - at < static_cast<std::size_t>(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint32_t{in[at++]} << (8 * i);
    return true;
  };
  std::uint32_t frames = 0, palettes = 0;
  if (!get(4, frames) || !get(4, palettes)) return false;
  constexpr std::size_t kColoursSize = 256 * 4;
  for (std::uint32_t p = 0; p < palettes; ++p) {
    std::uint32_t before = 0;
    // A palette placed beyond the last frame would never be reached by encode_gif's loop, so the
    // buffer is refused.
    if (!get(4, before) || in.size() - at < kPaletteSize + kColoursSize || before > frames) {
      palettes_.clear();
      return false;
    }
    Palette palette;
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), kPaletteSize, palette.begin());
    palettes_.emplace_back(before, palette);
    // Steps over the expanded colours as well; they follow from the 6-bit values and are not kept.
    at += kPaletteSize + kColoursSize;
  }
  std::size_t pixels = 0;
  for (std::uint32_t n = 0; n < frames; ++n) {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    // encode_gif copies rectangles into a frame without checking them, so they must fit here. The
    // sums are of 16-bit values held in 32 bits and cannot overflow.
    if (!get(2, left) || !get(2, top) || !get(2, width) || !get(2, height) ||
        left + width > kScreenSide || top + height > kScreenSide) {
      palettes_.clear();
      frames_.clear();
      return false;
    }
    // All pixels end up in chunk 0, and the running total is the offset: rectangles of 4 x 2 and 3
    // x 1 start at 0 and 8, for a total of 11.
    frames_.push_back({static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                       static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                       static_cast<std::uint32_t>(pixels)});
    pixels += std::size_t{width} * height;
  }
  // The rest of the buffer must be exactly the pixels the rectangles call for; too few or too many
  // both refuse it.
  if (in.size() - at != pixels) {
    palettes_.clear();
    frames_.clear();
    return false;
  }
  // One chunk holds the whole run: it is never added to.
  chunks_.emplace_back(in.begin() + static_cast<std::ptrdiff_t>(at), in.end());
  finished_ = true;
  return true;
}

}  // namespace kxl
