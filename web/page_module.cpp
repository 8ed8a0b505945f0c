// The viewer's module, one instance an element <korvander-viewer> (web/korvander-viewer.js),
// which drives it: the viewer on files held in memory, run through its start step and one frame
// step per call, exactly as the native loop runs it. The built-in sample's object image is made
// here by the same code as the native chain (meshinfo's scale, converter, packer); a model or a
// PNG or JPEG the element is given is converted in its worker (worker.js, with the model and
// picture modules), and only the result comes here. The element calls:
//
//   kxl_import_time_limit_ms  once, for how long its worker may take over a file;
//   kxl_use_sample            once: the built-in knot and picture become the files shown;
//   kxl_input(size)           a buffer to copy a file into (null past kxl_largest_input, the
//                             largest file the viewer reserves memory for), then
//                             kxl_take_object_image(name) for an object image (a .kvx given, or
//                             the model module's) or kxl_show_picture(name) for a .scx (given,
//                             or the picture module's): taken (0) or refused (1, kxl_message());
//   kxl_start, then kxl_frame until it gives 0, kxl_running; kxl_key on every keydown and keyup;
//   kxl_set_mode for explore mode and the loop; kxl_turn, kxl_arrows and kxl_pause for the
//   hands' turns in explore mode;
//   kxl_frame_rgba, kxl_frame_changed and kxl_presents to draw the frame, kxl_console for the
//   viewer's text; kxl_recording_ready once a run has stopped with frames, then
//   kxl_encode_recording(scale) and kxl_recording for its GIF (recordingGif).
//
// The page's downloads (share.js) name a frame with kxl_model_name and kxl_frame_number, follow
// the stopped run with kxl_recording_ready, kxl_recording_number and kxl_recording_name, make its
// GIF as above and hand its kept frames to the video encoder with kxl_export_recording,
// kxl_exported and kxl_forget_export. The last run that stopped stays there until another one
// stops: "Run again" loses none of it. The page suites read kxl_angles (where the shown frame
// stands), kxl_frame_indexes, kxl_object_image, kxl_picture (and their sizes) and
// kxl_recording_frames.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/object_image.h"
#include "common/picture_file.h"
#include "common/shown_text.h"
#include "common/tool_error.h"
#include "converter/converter.h"
#include "packer/packer.h"
#include "platform/extended_memory.h"
#include "platform/memory_file_system.h"
#include "platform/web/canvas_display.h"
#include "platform/web/kept_recording.h"
#include "platform/web/page_console.h"
#include "platform/web/page_keyboard.h"
#include "tools/chain/object_image_chain.h"
#include "tools/mesh_import/mesh_import.h"
#include "tools/meshinfo/meshinfo.h"
#include "tools/sample_assets/sample_assets.h"
#include "tools/three_ds/three_ds_writer.h"
#include "viewer/start/explore.h"
#include "viewer/start/flat_memory.h"
#include "viewer/start/viewer_main.h"

namespace kxl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One viewer run: its own files, console, extended memory and recording, so a run again starts
// clean. The recording keeps the frames over the canvas; the GIF is made from them on demand.
// `name` is the model's, as the page's downloads are named.
struct ViewerRun {
  ViewerRun(CanvasDisplay& canvas, std::string model) : recorder(canvas), name(std::move(model)) {}
  MemoryFileSystem files;
  PageConsole console;
  ExtendedMemory memory;
  Processor processor;
  KeptRecording recorder;
  std::unique_ptr<ViewerState> state = std::make_unique<ViewerState>();
  Explorer explorer{Angles{}};
  Angles shown{};  // the angles the last presented frame was drawn at
  std::string name;
  bool running = false;
};

struct Page {
  Bytes object_image;                    // the last good "test.kvx"
  Bytes picture;                         // the last good "my1.scx"
  Bytes input;                           // the file the page hands over
  std::string model_name = "korvander";  // the last good model's, for downloads
  std::string message;
  CanvasDisplay display;
  PageKeyboard keyboard;
  RunMode mode;         // the specified run unless the page asks for explore mode or the loop
  GatheredTurns turns;  // the page's hands, gathered between two frame steps
  std::shared_ptr<ViewerRun> run;
  // The last run that stopped with its recording (often `run` itself), kept until another one
  // stops; `kept_number` counts them, so the page knows when what it encoded is stale.
  std::shared_ptr<ViewerRun> kept;
  int kept_number = 0;
  Bytes recording;  // the GIF of `kept`, once encoded at `recording_scale`
  std::uint32_t recording_scale = 0;
  Bytes exported;  // `kept`'s frames for the page's video encoder, while it copies them
};

Page& page() {
  static Page the_page;
  return the_page;
}

// A file's name as a download's: no folder, no extension, and only letters, digits, '.', '_'
// and '-' (anything else becomes '-'), so it is a safe file name everywhere.
std::string download_name(std::string_view file) {
  if (const std::size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  if (const std::size_t dot = file.rfind('.'); dot != std::string_view::npos && dot > 0) {
    file = file.substr(0, dot);
  }
  std::string name;
  for (const char c : file) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    name += plain ? c : '-';
  }
  return name.empty() ? "model" : name;
}

// Starts a viewer run on the given files; false (and the viewer's message in the console)
// when its start step stops it. A run cut short leaves no recording; the kept one stays.
bool start_viewer(const Bytes& object_image, const Bytes& picture, const std::string& name) {
  Page& p = page();
  p.run.reset();
  p.run = std::make_shared<ViewerRun>(p.display, name);
  ViewerRun& run = *p.run;
  run.files.files[kObjectImageFileName] = object_image;
  run.files.files[kPictureFileName] = picture;
  Platform platform{run.console, run.files, run.memory, run.processor, run.recorder, p.keyboard};
  if (const Stop stop = viewer_start_step(*run.state, platform)) {
    print_and_exit(platform, *stop);
    return false;
  }
  run.running = true;
  return true;
}

// The largest file the viewer's start reserves memory for: its request of (size / 1024 + 1)
// kilobytes and the tables after them must fit the driver's 16 bits of kilobytes.
constexpr std::size_t kLargestInput = std::size_t{0xFFFF - flat_memory_request_kb(0)} * 1024 - 1;

// What is wrong with an object image, in words, where its first object breaks the viewer's own
// load checks (asset_loading.cpp); empty where they pass. Only words: the viewer decides.
std::string object_image_fault(const Bytes& image) {
  if (image.empty()) return {};
  if (image.size() < kObjectHeaderSize) {
    return "it has " + std::to_string(image.size()) +
           " bytes, too few for an object image's counts (" + std::to_string(kObjectHeaderSize) +
           ")";
  }
  const ObjectImageHeader header = read_object_header(image.data());
  const std::uint64_t needed = object_image_size(header.face_count, header.vertex_count);
  if (needed > image.size()) {
    return "it is cut short or damaged: its counts of " + grouped(header.face_count) +
           " faces and " + grouped(header.vertex_count) + " vertices need " + grouped(needed) +
           " bytes, and it has " + grouped(image.size());
  }
  for (std::uint32_t f = 0; f < header.face_count; ++f) {
    const FaceRecord face =
        read_face_record(image.data() + kObjectHeaderSize + f * kFaceRecordSize);
    for (const std::uint32_t vertex : {face.a, face.b, face.c}) {
      if (vertex >= header.vertex_count) {
        return "it is damaged: its face " + grouped(f) + " names vertex " + grouped(vertex) +
               " of its " + grouped(header.vertex_count);
      }
    }
  }
  return {};
}

// Tries new files in the viewer; a start that stops keeps the last good files and says why
// (with `fault`, what is wrong with them in words, where that is known).
bool try_in_viewer(const Bytes& object_image, const Bytes& picture, const std::string& what,
                   const std::string& name, const std::string& fault = {}) {
  Page& p = page();
  if (start_viewer(object_image, picture, name)) return true;
  p.message = what + " cannot be shown: " + (fault.empty() ? "" : fault + "; ") +
              "the viewer says " + p.run->console.out;
  start_viewer(p.object_image, p.picture, p.model_name);
  return false;
}

}  // namespace
}  // namespace kxl

using namespace kxl;

extern "C" {

EMSCRIPTEN_KEEPALIVE int kxl_use_sample() {
  Page& p = page();
  const sample_assets::SampleModel model = sample_assets::make_sample_model();
  const three_ds::Mesh meshes[] = {model.mesh};
  p.message.clear();
  try {
    p.object_image =
        chain::object_image_from_3ds("sample.3ds", three_ds::write_file(meshes), p.message);
  } catch (const ToolError& error) {
    p.message = error.what();
    return 1;
  }
  p.picture = sample_assets::make_picture_file();
  return 0;
}

EMSCRIPTEN_KEEPALIVE int kxl_largest_input() { return static_cast<int>(kLargestInput); }

// A buffer of `size` bytes for the next file, or null (the buffer emptied) for a size the
// viewer would never take, or one the module's memory cannot hold.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kxl_input(int size) {
  Page& p = page();
  Bytes().swap(p.input);
  if (size < 0 || static_cast<std::size_t>(size) > kLargestInput) return nullptr;
  try {
    p.input.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return p.input.data();
}

// An object image, whatever the file was called: a .kvx given as it is, or the model module's
// from the page's worker (the chain run there on the prepared model), what the chain said
// having come with it.
EMSCRIPTEN_KEEPALIVE int kxl_take_object_image(const char* name) {
  Page& p = page();
  const std::string file = name;
  p.message.clear();
  if (!try_in_viewer(p.input, p.picture, file, download_name(file), object_image_fault(p.input))) {
    return 1;
  }
  p.object_image = p.input;
  p.model_name = download_name(file);
  return 0;
}

// The .scx bytes in the input buffer, whatever the file was called: a .scx given as it is, or
// the picture module's from a PNG or JPEG.
EMSCRIPTEN_KEEPALIVE int kxl_show_picture(const char* name) {
  Page& p = page();
  const std::string file = name;
  if (p.input.size() != kPictureFileSize) {
    p.message = file + " is not a picture file: it has " + std::to_string(p.input.size()) +
                " bytes, a picture has " + std::to_string(kPictureFileSize);
    return 1;
  }
  if (!try_in_viewer(p.object_image, p.input, file, p.model_name)) return 1;
  p.picture = p.input;
  p.message = file + ": the picture is shown\n";
  return 0;
}

// Starts the viewer on the current files; 1 while it goes on.
EMSCRIPTEN_KEEPALIVE int kxl_start() {
  Page& p = page();
  return start_viewer(p.object_image, p.picture, p.model_name) ? 1 : 0;
}

// One frame step; 1 while the viewer goes on, 0 once it has stopped (its message printed).
EMSCRIPTEN_KEEPALIVE int kxl_frame() {
  Page& p = page();
  if (!p.run || !p.run->running) return 0;
  ViewerRun& run = *p.run;
  Platform platform{run.console, run.files, run.memory, run.processor, run.recorder, p.keyboard};
  Angles drawn = angles_of(*run.state);
  Stop stop;
  if (p.mode.explore) {
    stop = explore_frame_step(*run.state, platform, run.explorer, p.turns, p.mode.loop);
    drawn = run.explorer.shown();
  } else {
    stop = viewer_frame_step(*run.state, platform, drawn, p.mode.loop);
  }
  run.shown = drawn;
  if (stop) {
    print_and_exit(platform, *stop);
    run.running = false;
    if (run.recorder.complete()) {
      p.kept = p.run;
      ++p.kept_number;
      p.recording.clear();
      p.recording_scale = 0;
    }
    return 0;
  }
  return 1;
}

// Explore mode and the loop, each 0 or 1. Explore mode taken up by a run goes on from where
// its turn stands; left, the specified run starts anew (1 while a run goes on). The loop holds
// for the run going on and the ones after it.
EMSCRIPTEN_KEEPALIVE int kxl_set_mode(int explore, int loop) {
  Page& p = page();
  p.mode.loop = loop != 0;
  const bool was = p.mode.explore;
  p.mode.explore = explore != 0;
  p.turns.gathered = {};
  if (p.mode.explore && !was && p.run && p.run->running) {
    p.run->explorer = Explorer(angles_of(*p.run->state));
    return 1;
  }
  if (p.mode.explore != was || !p.run || !p.run->running) return kxl_start();
  return 1;
}

// A drag in explore mode, in whole frame pixels (rightwards, downwards).
EMSCRIPTEN_KEEPALIVE void kxl_turn(int dx, int dy) {
  HandTurns& turns = page().turns.gathered;
  turns.drag_x += dx;
  turns.drag_y += dy;
}

// Arrow key presses: Right minus Left, Down minus Up.
EMSCRIPTEN_KEEPALIVE void kxl_arrows(int x, int y) {
  HandTurns& turns = page().turns.gathered;
  turns.arrows_x += x;
  turns.arrows_y += y;
}

// Space: pauses or resumes explore mode's turning from the next frame on.
EMSCRIPTEN_KEEPALIVE void kxl_pause() { ++page().turns.gathered.pauses; }

// The angles of the frame shown, packed as x | y << 10 | z << 20, with 1 << 30 while explore
// mode is paused; -1 before the first frame.
EMSCRIPTEN_KEEPALIVE int kxl_angles() {
  Page& p = page();
  if (!p.run || p.run->state->frame_counter == 0) return -1;
  const Angles a = p.run->shown;
  const bool paused = p.mode.explore && p.run->explorer.paused();
  return a.x | a.y << 10 | a.z << 20 | (paused ? 1 << 30 : 0);
}

EMSCRIPTEN_KEEPALIVE int kxl_running() {
  Page& p = page();
  return p.run && p.run->running ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void kxl_key(int escape, int down) {
  page().keyboard.key_event(escape != 0, down != 0);
}

EMSCRIPTEN_KEEPALIVE const char* kxl_console() {
  Page& p = page();
  return p.run ? p.run->console.out.c_str() : "";
}

EMSCRIPTEN_KEEPALIVE const char* kxl_message() { return page().message.c_str(); }

// The last presented frame as RGBA, expanded now if it has not been yet.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* kxl_frame_rgba() { return page().display.rgba().data(); }

// The rectangle kxl_frame_rgba's expansion changed, packed as left | top << 8 |
// (width - 1) << 16 | (height - 1) << 24; -1 when it changed nothing.
EMSCRIPTEN_KEEPALIVE int kxl_frame_changed() {
  const CanvasDisplay::Rectangle& r = page().display.changed();
  if (r.width == 0) return -1;
  return static_cast<int>(r.left | r.top << 8 | (r.width - 1) << 16 | (r.height - 1) << 24);
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* kxl_frame_indexes() { return page().display.memory().data(); }

EMSCRIPTEN_KEEPALIVE int kxl_presents() { return page().display.presents; }

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kxl_object_image() { return page().object_image.data(); }

EMSCRIPTEN_KEEPALIVE int kxl_object_image_size() {
  return static_cast<int>(page().object_image.size());
}

// The model's name as the downloads are named ("korvander" for the sample), and the number of
// the frame last presented in the run going on (or stopped).
EMSCRIPTEN_KEEPALIVE const char* kxl_model_name() {
  Page& p = page();
  return p.run ? p.run->name.c_str() : p.model_name.c_str();
}

EMSCRIPTEN_KEEPALIVE int kxl_frame_number() {
  Page& p = page();
  return p.run ? static_cast<int>(p.run->recorder.frames()) : 0;
}

// 1 once a run has stopped with at least one frame: its GIF and video may then be made. That
// run stays (kxl_recording_number, its name and frames) until another run stops.
EMSCRIPTEN_KEEPALIVE int kxl_recording_ready() { return page().kept ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE int kxl_recording_number() { return page().kept_number; }

EMSCRIPTEN_KEEPALIVE const char* kxl_recording_name() {
  Page& p = page();
  return p.kept ? p.kept->name.c_str() : "";
}

EMSCRIPTEN_KEEPALIVE int kxl_recording_frames() {
  Page& p = page();
  return p.kept ? static_cast<int>(p.kept->recorder.frames()) : 0;
}

// Encodes the kept run's GIF at `scale` (1 to 8; later calls at that scale give the same bytes):
// its size, or 0 with the reason in kxl_message() when there is no recording, the scale is out
// of range or the recorder failed.
EMSCRIPTEN_KEEPALIVE int kxl_encode_recording(int scale) {
  Page& p = page();
  if (!p.kept) {
    p.message = "no run has stopped with a recording yet";
    return 0;
  }
  if (scale < 1 || scale > 8) {
    p.message = "a recording's scale is a whole number from 1 to 8, not " + std::to_string(scale);
    return 0;
  }
  const auto wanted = static_cast<std::uint32_t>(scale);
  if (p.recording.empty() || p.recording_scale != wanted) {
    p.recording_scale = 0;
    if (std::string failure = p.kept->recorder.encode_gif(p.recording, wanted); !failure.empty()) {
      p.recording.clear();
      p.message = failure;
      return 0;
    }
    p.recording_scale = wanted;
  }
  return static_cast<int>(p.recording.size());
}

// The GIF kxl_encode_recording made (its size is what that gave).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* kxl_recording() { return page().recording.data(); }

// The native importer's time limit: the page gives its worker as long before it stops it.
EMSCRIPTEN_KEEPALIVE int kxl_import_time_limit_ms() {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kImportLimits.time).count());
}

// The kept run's frames in KeptRecording::export_frames's layout, at kxl_exported(): their size,
// 0 while no run has stopped. kxl_forget_export gives the memory back once the page has copied
// them.
EMSCRIPTEN_KEEPALIVE int kxl_export_recording() {
  Page& p = page();
  p.exported.clear();
  if (p.kept) p.kept->recorder.export_frames(p.exported);
  return static_cast<int>(p.exported.size());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kxl_exported() { return page().exported.data(); }

EMSCRIPTEN_KEEPALIVE void kxl_forget_export() { Bytes().swap(page().exported); }

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kxl_picture() { return page().picture.data(); }

EMSCRIPTEN_KEEPALIVE int kxl_picture_size() { return static_cast<int>(page().picture.size()); }

}  // extern "C"
