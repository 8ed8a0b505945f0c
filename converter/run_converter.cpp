// The converter's main program: scale, walk, preparation, mesh file, count.
#include "converter/run_converter.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "common/byte_order.h"
#include "common/shown_text.h"
#include "common/system_errors.h"
#include "common/viewer_contract.h"
#include "converter/chunk_reader.h"
#include "converter/mesh_file_writer.h"
#include "converter/mesh_preparation.h"
#include "converter/runtime_error.h"
#include "platform/command_line.h"
#include "platform/program_name.h"

namespace kxl::converter {

namespace {

std::string_view argument(std::span<const std::string_view> args, std::size_t index) {
  return index < args.size() ? args[index] : std::string_view{};
}

// The command line as the usage gives it, under the name the converter runs as.
std::string command_form() { return program_name("converter") + " IN.3ds OUT.dcc SCALE"; }

// The input file, open from its opening to the end of the walk; a stop closes it quietly.
class InputFile {
 public:
  InputFile(ConverterState& state, std::string_view path) : files_(state.files) {
    state.input_path = path;
    if (const int error = files_.open_read(path, handle_)) {
      const std::string usage = path.empty() ? " (no 3DS file named: " + command_form() + ")" : "";
      stop(file_error_stop(error),
           "cannot open the 3DS file " + quoted(path) + ": " + system_error_text(error) + usage);
    }
    open_ = true;
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (open_) static_cast<void>(files_.close(handle_));
  }

  // The file into state.input as far as its first chunk header allows; the walk then reads
  // from memory.
  void read(ConverterState& state) {
    state.position = 0;
    if (const int error = read_three_ds_file(files_, handle_, state.input)) {
      stop(file_error_stop(error), "cannot read the 3DS file " + quoted(state.input_path) + ": " +
                                       system_error_text(error));
    }
  }

  void close(const ConverterState& state) {
    open_ = false;
    if (const int error = files_.close(handle_)) {
      stop(file_error_stop(error), "cannot close the 3DS file " + quoted(state.input_path) + ": " +
                                       system_error_text(error));
    }
  }

 private:
  FileSystem& files_;
  FileHandle handle_ = -1;
  bool open_ = false;
};

// The mesh file replaces what its name held; written over the 3DS file, it would destroy the
// model it comes from. The same file under another name (a link, "./in.3ds") counts too.
void refuse_output_over_input(ConverterState& state, std::string_view input,
                              std::string_view output) {
  FileFacts in;
  FileFacts out;
  if (state.files.inspect(input, in) != 0 || state.files.inspect(output, out) != 0) return;
  if (in.same_file_as(out)) {
    stop(kErrorOutputIsInput, "the mesh file " + quoted(output) + " is the 3DS file " +
                                  quoted(input) + " itself; name another file for the output");
  }
}

// When the scale leaves the first object (the one the packer keeps) unshowable in a way the
// stored integers tell: coordinates that wrapped in 16 bits, or every coordinate 0.
std::string scale_warning(const ConverterState& state, std::span<const std::string_view> args) {
  if (state.object_count == 0) return {};
  const MeshObject& first = state.object_table[1];
  if (first.vertices.empty()) return {};
  const std::string at = "at scale " + printable(argument(args, 2)) + " the first object ";
  const std::string advice = "; `" + command_name("meshinfo") + " " + printable(argument(args, 0)) +
                             "` prints the scale that fits the view";
  if (first.coordinates_wrapped) {
    return at + "is too large: some of its coordinates pass the 16-bit range and wrap" + advice;
  }
  if (centre_wraps(first.vertices)) {
    return at + "is too large: the centre of its box passes the 16-bit range and wraps" + advice;
  }
  const bool all_zero =
      std::all_of(first.vertices.begin(), first.vertices.end(),
                  [](const MeshVertex& v) { return v.x == 0 && v.y == 0 && v.z == 0; });
  if (all_zero) return at + "is too small: every coordinate is stored as 0" + advice;
  return {};
}

}  // namespace

std::string converter_usage() {
  return "usage: " + command_form() +
         "\n"
         "Reads the triangle meshes of the 3D Studio file IN.3ds, divides every coordinate by "
         "SCALE,\n"
         "stores it in 8.8 fixed point (256 = 1.0), centres each object, gives it face and vertex\n"
         "normals, and writes all objects to the mesh file OUT.dcc. The packer reads the mesh "
         "file as\n"
         "\"zarvok.dcc\" and takes its first object. `" +
         command_name("meshinfo") +
         " IN.3ds` prints the SCALE that makes the\n"
         "first object fill the viewer's view. A failure ends with \"Runtime error N\" and exit "
         "code N.\n";
}

void convert(ConverterState& state, std::span<const std::string_view> args) {
  if (const std::optional<double> scale = parse_scale(argument(args, 2))) {
    state.scale = *scale;
  } else {
    state.progress.message("error");
    state.scale = 0.0;
    state.scale_note = args.size() < 3
                           ? "no scale was given (" + command_form() + "), so it is taken as 0"
                           : "the scale " + quoted(argument(args, 2)) +
                                 (scale_number_text(argument(args, 2))
                                      ? " lies beyond the range of a number, so it is taken as 0"
                                      : " is not a number, so it is taken as 0");
  }

  InputFile input(state, argument(args, 0));
  refuse_output_over_input(state, argument(args, 0), argument(args, 1));
  input.read(state);
  const ChunkHeader main_header = read_chunk_header(state);
  if (main_header.id != kMainChunk) {
    state.progress.message("not a 3DS file....");
    input.close(state);
    return;
  }
  state.object_count = 0;
  walk_chunks(state);
  input.close(state);
  state.scale_warning = scale_warning(state, args);

  if (state.object_count == 0) {
    state.progress.message("No objects ....");
    return;
  }
  // Checked before any centring or normal reads a vertex, so no face reaches past its object.
  check_face_indices(std::span(state.object_table).subspan(1, state.object_count),
                     state.input_path);
  for (std::uint16_t i = 1; i <= state.object_count; ++i) {
    MeshObject& object = state.object_table[i];
    centre_mesh(object.vertices);
    compute_normals(object.faces, object.vertices, state.progress);
  }
  write_mesh_file(state, argument(args, 1), 1, state.object_count);
  state.progress.message(std::to_string(state.object_count));
}

int run_converter(std::span<const std::string_view> args, FileSystem& files, Console& console) {
  return run_converter(args, files, console, steady_milliseconds());
}

int run_converter(std::span<const std::string_view> args, FileSystem& files, Console& console,
                  MillisecondClock clock) {
  if (asks_for_help(args)) {
    console.write_text(converter_usage());
    return 0;
  }
  std::optional<ToolError> error;
  try {
    ConverterState state(files, console, std::move(clock));
    try {
      convert(state, args);
      state.progress.finish();
      // Below the final screen, so a terminal shows both.
      if (!state.scale_warning.empty()) {
        console.write_error(program_name("converter") + ": warning: " + state.scale_warning + "\n");
      }
      return 0;
    } catch (const ToolError& stopped) {
      error = stopped;
    } catch (const std::bad_alloc&) {
      error.emplace("out of memory while converting " + quoted(argument(args, 0)),
                    kErrorOutOfMemory);
    }
    // The screen's final state first, then the report below it.
    state.progress.finish();
  } catch (const std::bad_alloc&) {
    error.emplace("out of memory", kErrorOutOfMemory);
  }
  console.write_error(runtime_error_report(*error));
  return error->exit_code();
}

}  // namespace kxl::converter
