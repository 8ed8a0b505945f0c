/*
 * Runs the converter and then the packer over one in-memory file system, so that the mesh file
 * written by the first is there for the second to read, and returns a copy of the object image
 * left in it. A failure at either step is thrown with the text the console collected as errors.
 */
#include "support/tool_chain.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "common/mesh_file.h"
#include "common/object_image.h"
#include "converter/run_converter.h"
#include "packer/packer.h"
#include "platform/fakes/fake_console.h"
#include "platform/memory_file_system.h"
#include "tools/sample_assets/sample_assets.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl::test_support {

std::vector<std::uint8_t> object_image_via_tools(const std::vector<std::uint8_t>& model,
                                                 const std::string& scale) {
  MemoryFileSystem files;
  files.files["model.3ds"] = model;
  FakeConsole console;
  // The views borrow the characters of scale, which must stay alive until the converter returns.
  const std::array<std::string_view, 3> args = {"model.3ds", kMeshFileName, scale};
  if (converter::run_converter(args, files, console) != 0) {
    throw std::runtime_error("converter failed: " + console.err);
  }
  ExtendedMemory memory;
  if (packer::run_packer(files, console, memory) != 0)
    throw std::runtime_error("packer failed: " + console.err);
  const auto image = files.files.find(kObjectImageFileName);
  // Exit code 0 alone is not enough: the image must also be in the file system.
  if (image == files.files.end()) throw std::runtime_error("the packer wrote no object image");
  return image->second;
}

std::vector<std::uint8_t> sample_object_image() {
  const sample_assets::SampleModel model = sample_assets::make_sample_model();
  const three_ds::Mesh meshes[] = {model.mesh};
  return object_image_via_tools(three_ds::write_file(meshes), std::to_string(model.scale));
}

}  // namespace kxl::test_support
