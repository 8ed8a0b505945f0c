/*
 * Runs the scale finder, the converter and the packer in turn over one in-memory file system,
 * through which the files pass from step to step, and hands back the packed image's bytes. A step
 * that fails ends the run with a ToolError, carrying the step's own error text where it printed
 * any. The log gets one line before the conversion and one after the packing, so after a failure
 * it may hold the first alone.
 */
#include "tools/chain/object_image_chain.h"

#include <string_view>

#include "common/mesh_file.h"
#include "common/object_image.h"
#include "common/shown_text.h"
#include "common/tool_error.h"
#include "converter/converter.h"
#include "packer/packer.h"
#include "platform/extended_memory.h"
#include "platform/memory_file_system.h"
#include "platform/web/page_console.h"
#include "tools/meshinfo/meshinfo.h"

namespace kxl::chain {

std::vector<std::uint8_t> object_image_from_3ds(const std::string& name,
                                                const std::vector<std::uint8_t>& model,
                                                std::string& log) {
  MemoryFileSystem files;
  files.files[name] = model;
  const meshinfo::Report report = meshinfo::inspect(files, name);
  if (report.objects.empty() || report.scale_text.empty()) {
    throw ToolError(name + " holds no mesh the converter can take");
  }
  log += name + ": scale divisor " + report.scale_text + "\n";

  PageConsole console;
  const std::string_view args[] = {name, kMeshFileName, report.scale_text};
  if (const int code = converter::run_converter(args, files, console); code != 0) {
    throw ToolError(console.err.empty() ? "the converter stopped with " + std::to_string(code)
                                        : console.err);
  }
  ExtendedMemory memory;
  PageConsole packer_console;
  // A status of 0 is not enough: the image must also be there, or the lookup at the end would
  // create an empty one and return it.
  if (packer::run_packer(files, packer_console, memory) != 0 ||
      !files.files.contains(kObjectImageFileName)) {
    throw ToolError(packer_console.err.empty()
                        ? "the packer wrote no " + std::string(kObjectImageFileName)
                        : packer_console.err);
  }
  // What the viewer shows, in the user's words rather than the chain's file names.
  const meshinfo::ObjectSummary& shown = report.objects.front();
  log += name + ": shown with " + grouped(shown.face_count) + " faces and " +
         grouped(shown.vertex_count) + " vertices\n";
  return files.files[kObjectImageFileName];
}

}  // namespace kxl::chain
