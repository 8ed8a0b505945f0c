// frame_pictures [--frame N] DIR: frame N of the viewer's run on "test.kvx" and "my1.scx" in
// the working directory, drawn a stage at a time, with a picture of each stage in DIR.
// tools/frame_pictures/make_pictures.sh makes the pictures of docs/ with it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/parse_number.h"
#include "common/shown_text.h"
#include "common/tool_error.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/extended_memory.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/program_name.h"
#include "tools/frame_pictures/frame_pictures.h"
#include "tools/picture/image_codecs.h"
#include "tools/picture/picture_tool.h"
#include "viewer/start/viewer_main.h"

namespace {

std::string usage() {
  return "usage: " + kxl::program_name("frame_pictures") + " [--frame N] DIR\n" +
         "Draws frame N (1 to " + std::to_string(kxl::kFrameLimit) +
         ", default 1) of the viewer's run on \"test.kvx\" and\n"
         "\"my1.scx\" in the working directory a stage at a time, as the viewer draws it, and\n"
         "writes a picture of each stage into DIR, which must exist: points.png (the vertices\n"
         "on the screen and in the picture), faces.png (the faces kept and dropped),\n"
         "buckets.png (the depth buckets), spans.png (the spans of the largest face) and\n"
         "frame.png (the frame).\n";
}

// The viewer's own texts (its banner, a stop's message) are kept rather than printed: a stop
// at start-up is said as this program's failure, in the stop's words.
class KeptConsole final : public kxl::Console {
 public:
  // Holds a reference only, so the console passed in must outlive this object; in run both last
  // until the function returns.
  explicit KeptConsole(kxl::Console& errors) : errors_(errors) {}
  void write_cp437(std::span<const std::uint8_t> bytes) override {
    // Replaces what was kept instead of adding to it, so a banner written earlier does not end up
    // in front of a stop's message. The bytes become UTF-8 here, the form in which run passes the
    // text on.
    kept = kxl::cp437_to_utf8(bytes);
  }
  void write_text(std::string_view text) override { kept = text; }
  // Errors are not kept: they go straight to the console given at construction.
  void write_error(std::string_view text) override { errors_.write_error(text); }
  bool is_terminal() const override { return false; }

  std::string kept;  // the last text written

 private:
  kxl::Console& errors_;
};

// Starts the viewer, draws the stages of one frame, then writes one PNG per stage. The report is
// gathered on the way and printed last, so a failed write ends in a ToolError with no report,
// though pictures written before it stay in the directory.
void run(std::uint32_t frame, const std::string& directory, kxl::Console& console) {
  KeptConsole kept(console);
  kxl::PosixFileSystem files;
  kxl::ExtendedMemory memory;
  const kxl::Processor processor;
  kxl::HeadlessDisplay display;
  kxl::NoKeyboard keyboard;
  kxl::Platform platform{kept, files, memory, processor, display, keyboard};
  // About 1.3 MB, off the stack, as the viewer keeps it.
  const std::unique_ptr<kxl::ViewerState> state(new kxl::ViewerState);
  if (const kxl::Stop stop = viewer_start_step(*state, platform)) {
    kxl::print_stored_text(kept, *stop);
    // A view into kept.kept, so nothing may be written to that console until the message has been
    // used. Trailing line ends are cut because main adds its own newline.
    std::string_view message = kept.kept;
    while (message.ends_with('\n') || message.ends_with('\r')) message.remove_suffix(1);
    throw kxl::ToolError("the viewer stopped at start-up: " + kxl::printable(message));
  }
  const kxl::frame_pictures::FramePictures pictures =
      kxl::frame_pictures::draw_frame_pictures(*state, platform, frame);
  std::string report = kxl::frame_pictures::describe(pictures.account);
  for (const kxl::frame_pictures::StagePicture& stage : pictures.pictures) {
    const std::string path = directory + "/" + stage.name + ".png";
    const kxl::frame_pictures::IndexedPicture& p = stage.picture;
    try {
      kxl::write_file_atomically(path,
                                 kxl::encode_indexed_png(p.width, p.height, p.colormap, p.pixels));
    } catch (const kxl::ToolError& error) {
      // Thrown again with the path in front, so the user sees which picture failed; the exit code
      // is carried over unchanged.
      throw kxl::ToolError(kxl::quoted(path) + ": " + error.what(), error.exit_code());
    }
    // The colormap holds three entries per colour: a size of 768 is reported as 256 colours.
    report += kxl::quoted(path) + ": " + std::to_string(p.width) + " x " +
              std::to_string(p.height) + ", " + std::to_string(p.colormap.size() / 3) +
              " colours\n";
  }
  release_flat_memory(*state, platform);
  console.write_text(report);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first because the usage text and the error messages below all ask for the program name.
  kxl::set_program_name(argv[0]);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  kxl::StandardConsole console;
  if (kxl::asks_for_help(args)) {
    console.write_text(usage());
    return 0;
  }
  std::uint32_t frame = 1;
  std::vector<std::string_view> rest = args;
  // Exactly three arguments are needed here. With "--frame 5" and no DIR, two arguments remain and
  // the check on rest below answers with the usage text.
  if (rest.size() == 3 && rest[0] == "--frame") {
    // The limit bounds the number from above only, so zero is refused separately: frames count
    // from 1.
    const kxl::WholeNumber number = kxl::parse_whole_number(rest[1], kxl::kFrameLimit);
    if (number.reading != kxl::WholeNumber::Reading::number || number.value == 0) {
      console.write_error(kxl::program_name("frame_pictures") +
                          ": --frame takes a frame from 1 to " + std::to_string(kxl::kFrameLimit) +
                          ", not " + kxl::quoted(std::string(rest[1])) + "\n");
      return 2;
    }
    frame = static_cast<std::uint32_t>(number.value);
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  // A lone "--frame" or a mistyped option is also a single argument; the dash test keeps it from
  // being taken as DIR. A directory whose name starts with a dash can be given as "./-name".
  if (rest.size() != 1 || rest[0].starts_with("-")) {
    console.write_error(usage());
    return 2;
  }
  try {
    run(frame, std::string(rest[0]), console);
    return 0;
  } catch (const kxl::ToolError& error) {
    console.write_error(kxl::program_name("frame_pictures") + ": " + error.what() + "\n");
    return error.exit_code();
  }
}
