#include "tools/collection/thumbnail.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/object_image.h"
#include "common/picture_file.h"
#include "common/shown_text.h"
#include "common/tool_error.h"
#include "platform/extended_memory.h"
#include "platform/keyboard.h"
#include "platform/memory_file_system.h"
#include "platform/platform.h"
#include "platform/web/page_console.h"
#include "tools/chain/object_image_chain.h"
#include "tools/mesh_import/child_answer.h"
#include "tools/picture/image_codecs.h"
#include "tools/picture/resample.h"
#include "tools/preparation/preparation.h"
#include "tools/sample_assets/sample_assets.h"
#include "viewer/display/display_output.h"
#include "viewer/geometry/transform.h"
#include "viewer/start/viewer_main.h"

namespace kxl::collection {
namespace {

constexpr std::size_t kSide = 256;
// The rows present_frame shows of BackBuffer; the last keeps what the display held.
constexpr std::size_t kShownRows = 255;

// Counts the pixels whose palette index differs from the background picture's, over 255 * 256 =
// 65280 bytes; a model pixel that happens to match the picture is not counted.
std::uint32_t covered_pixels(const DisplayMemory& shown,
                             const std::array<std::uint8_t, kAreaSize>& picture) {
  std::uint32_t covered = 0;
  for (std::size_t i = 0; i < kShownRows * kSide; ++i) covered += shown[i] != picture[i];
  return covered;
}

// The viewer started on the two files, as its start step leaves it.
struct StartedViewer {
  PageConsole console;
  MemoryFileSystem files;
  ExtendedMemory memory;
  Processor processor;
  HeadlessDisplay display;
  NoKeyboard keyboard;
  // Built from the members above, which must therefore stay declared before it: members are
  // initialised in that order.
  Platform platform{console, files, memory, processor, display, keyboard};
  std::unique_ptr<ViewerState> state{new ViewerState};

  StartedViewer(std::span<const std::uint8_t> object_image, std::span<const std::uint8_t> picture) {
    files.files[kObjectImageFileName].assign(object_image.begin(), object_image.end());
    files.files[kPictureFileName].assign(picture.begin(), picture.end());
    if (const Stop stop = viewer_start_step(*state, platform)) {
      console.out.clear();
      print_stored_text(console, *stop);
      std::string_view message = console.out;
      while (message.ends_with('\n') || message.ends_with('\r') || message.ends_with(' ')) {
        message.remove_suffix(1);
      }
      throw ToolError("the viewer refused it: " + std::string(message));
    }
  }
  // Runs before the members are destroyed, so the state and the platform it needs still exist.
  ~StartedViewer() { release_flat_memory(*state, platform); }
};

// The child's answer (tools/mesh_import/child_answer.h): a tag byte, then the thumbnail or the
// refusal's words.
constexpr std::uint8_t kMadeAnswer = 0;
constexpr std::uint8_t kRefusedAnswer = 1;

// The order and the widths here are what decode takes back, so a change to one needs the same
// change in the other.
std::vector<std::uint8_t> encode(const Thumbnail& t) {
  std::vector<std::uint8_t> out{kMadeAnswer};
  append_list(out, t.png);
  append_list(out, t.object_image);
  append(out, t.frame);
  append(out, t.faces);
  append(out, t.model_faces);
  append(out, t.files.size());
  for (const std::string& file : t.files) append_text(out, file);
  return out;
}

std::vector<std::uint8_t> refusal(std::string_view message) {
  std::vector<std::uint8_t> out(1 + message.size(), kRefusedAnswer);
  std::copy(message.begin(), message.end(), out.begin() + 1);
  return out;
}

Thumbnail decode(std::span<const std::uint8_t> answer) {
  AnswerReader in(answer, 1, "the thumbnail's maker's answer");
  Thumbnail t;
  in.take_list(t.png);
  in.take_list(t.object_image);
  t.frame = in.take<std::uint32_t>();
  t.faces = in.take<std::uint64_t>();
  t.model_faces = in.take<std::uint64_t>();
  const auto files = in.take<std::size_t>();
  in.need(files, sizeof(std::size_t));
  for (std::size_t i = 0; i < files; ++i) t.files.push_back(in.take_text());
  return t;
}

}  // namespace

ShownFrame best_frame(std::span<const std::uint8_t> object_image,
                      std::span<const std::uint8_t> picture) {
  StartedViewer viewer(object_image, picture);
  ViewerState& state = *viewer.state;
  ShownFrame best;
  for (std::uint32_t number = 1; number <= kTurningPeriod; ++number) {
    // Frames between strides only turn the angles on, so that the numbers keep matching the run's
    // frames. With a stride of 4, say, 1, 5 and 9 would be drawn.
    if ((number - 1) % kFrameStride != 0) {
      advance_angles(state);
      continue;
    }
    const Angles angles = angles_of(state);
    draw_frame_at(state, angles);
    present_frame(state, viewer.display);
    const std::uint32_t covered = covered_pixels(viewer.display.memory(), state.picture);
    // The first drawn frame is taken even if it covers nothing, so there is always a result; after
    // that a tie keeps the earlier frame.
    if (best.number == 0 || covered > best.covered) {
      best.number = number;
      best.angles = angles;
      best.covered = covered;
      best.pixels = viewer.display.memory();
    }
  }
  best.palette = viewer.display.palette;
  return best;
}

std::vector<std::uint8_t> thumbnail_png(const ShownFrame& frame, std::size_t side) {
  if (side < 1 || side > kLargestSide) {
    throw ToolError("a thumbnail's side is 1 to " + std::to_string(kLargestSide) + " pixels", 2);
  }
  std::array<std::uint8_t, kPaletteSize> colormap{};
  std::transform(frame.palette.begin(), frame.palette.end(), colormap.begin(), expand_6bit);
  if (side >= kSide) {
    // Whole multiples only, rounded down: a side of 600 gives scale 2 and a picture 512 wide,
    // where x 300 shows frame column 150. Each pixel keeps its palette index.
    const std::size_t scale = side / kSide;
    const std::size_t width = kSide * scale;
    std::vector<std::uint8_t> pixels(width * width);
    for (std::size_t y = 0; y < width; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        pixels[y * width + x] = frame.pixels[(y / scale) * kSide + x / scale];
      }
    }
    return encode_indexed_png(width, width, colormap, pixels);
  }
  // A smaller picture needs the colours first: palette indices are mere numbers, and mixing two of
  // them would give an unrelated colour.
  RgbImage rgb{kSide, kSide, std::vector<std::uint8_t>(kSide * kSide * 3)};
  for (std::size_t i = 0; i < kSide * kSide; ++i) {
    std::memcpy(rgb.rgb.data() + 3 * i, colormap.data() + 3 * frame.pixels[i], 3);
  }
  return encode_rgb_png(fit_to_square(rgb, side));
}

Thumbnail make_thumbnail(const std::string& path, std::size_t side,
                         const ChildLimits& import_limits) {
  const preparation::Preparation prepared = preparation::prepare(path, {}, import_limits);
  std::string log;
  Thumbnail t;
  t.object_image = chain::object_image_from_3ds("model.3ds", prepared.three_ds, log);
  const ShownFrame frame = best_frame(t.object_image, sample_assets::make_picture_file());
  t.png = thumbnail_png(frame, side);
  t.frame = frame.number;
  t.faces = prepared.face_count;
  // For an untouched model the prepared count is the model's own; otherwise the account tells how
  // many faces the model has.
  t.model_faces = prepared.untouched ? prepared.face_count : prepared.account.model_faces;
  // The model's own file is the first the import notes.
  for (std::size_t i = 1; i < prepared.files.size(); ++i) t.files.push_back(prepared.files[i].path);
  return t;
}

// Gives bytes either way, so a ToolError never leaves it; thumbnail_of_answer turns a refusal back
// into one.
std::vector<std::uint8_t> thumbnail_answer(const std::string& path, std::size_t side,
                                           const ChildLimits& limits) {
  try {
    return encode(make_thumbnail_in_child(path, side, limits));
  } catch (const ToolError& error) {
    return refusal(error.what());
  }
}

Thumbnail thumbnail_of_answer(std::span<const std::uint8_t> answer) {
  if (answer.empty()) throw ToolError("the thumbnail's maker gave no answer");
  if (answer[0] == kRefusedAnswer) {
    throw ToolError(std::string(answer.begin() + 1, answer.end()));
  }
  return decode(answer);
}

Thumbnail make_thumbnail_in_child(const std::string& path, std::size_t side,
                                  const ChildLimits& limits) {
  const ChildOutcome outcome = run_in_child(
      [&] {
        // An exception cannot cross from one process to another, so it is sent as a refusal and
        // thrown again by thumbnail_of_answer in the parent.
        try {
          return encode(make_thumbnail(path, side, limits));
        } catch (const ToolError& error) {
          return refusal(error.what());
        }
      },
      limits);
  switch (outcome.end) {
    case ChildEnd::finished:
      break;
    case ChildEnd::crashed:
      throw ToolError(outcome.signal != 0 ? "the thumbnail's maker crashed on this file (" +
                                                std::string(strsignal(outcome.signal)) + ")"
                                          : "the thumbnail's maker crashed on this file");
    case ChildEnd::out_of_memory:
      throw ToolError("it needed more than " + std::to_string(limits.memory_bytes >> 20) + " MB");
    case ChildEnd::timed_out:
      throw ToolError("it took more than " + std::to_string(limits.time.count() / 1000) +
                      " s, the longest it is given");
  }
  return thumbnail_of_answer(outcome.output);
}

std::string path_of_input(std::string_view input) {
  constexpr std::string_view kScheme = "file://";
  if (input.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), input.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    if (input.find("://") != std::string_view::npos && input.find('/') > input.find("://")) {
      throw ToolError(quoted(input) + " is not a local file: only file:// addresses are read");
    }
    return std::string(input);
  }
  std::string_view rest = input.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  // An empty host and localhost both mean this machine; the slash that ends the host is kept, as
  // it starts the path.
  if (slash == std::string_view::npos || (!host.empty() && host != "localhost")) {
    throw ToolError(quoted(input) + " is not a file on this machine");
  }
  rest.remove_prefix(slash);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A query or fragment is not part of the path; a real ? or # in a name comes as %3F or %23.
    if (rest[i] == '?' || rest[i] == '#') break;
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie inside the text, so a trailing "%4" gives -1 and is refused below.
    const int high = i + 2 < rest.size() ? digit(rest[i + 1]) : -1;
    const int low = high >= 0 ? digit(rest[i + 2]) : -1;
    // %00 is refused too, as a zero byte would end the path early in C calls.
    if (low < 0 || (high == 0 && low == 0)) {
      throw ToolError(quoted(input) + " holds a broken %-escape");
    }
    // %20 gives 2 * 16 + 0 = 32, a space. The result is not scanned again, so %2541 becomes %41
    // and stays so.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

}  // namespace kxl::collection
