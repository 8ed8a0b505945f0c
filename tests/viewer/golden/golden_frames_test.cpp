// The presented frames against a table of their hashes, checked in beside this file
// (golden_frames.txt). The frame tests compare fast forms against plain forms that share the
// set-up and the fixed-point helpers; this table is the one check that no shared step changed
// what the viewer shows. Any change to a frame fails it.
//
// On a mismatch the new frame is written as a PNG (the palette expanded as the display shows
// it) into golden_frames/ in the build tree, and the failure says where. The web build runs the
// same table under node and writes the frame's raw bytes instead. A scene or frame that
// the table lacks is written there as a candidate line and fails too, so a reference is only
// ever added by committing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/object_image.h"
#include "common/picture_file.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "support/tool_chain.h"
#include "tools/sample_assets/sample_assets.h"
#if KXL_GOLDEN_PNG
#include "tools/picture/image_codecs.h"
#include "tools/picture/scx_picture.h"
#endif
#include "viewer/start/stored_texts.h"
#include "viewer/start/viewer_main.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;

// The frames after which the table holds a hash: the first two (the first turn steps), a few
// in between, and the last of the run.
constexpr std::uint32_t kCheckedFrames[] = {1, 2, 10, 100, 500, 1000};

// FNV-1a, 64 bits: fixed by its definition, so the table means the same on every compiler and
// library (std::hash promises neither).
std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::hex << std::setw(16) << std::setfill('0') << value;
  return out.str();
}

struct CheckedFrame {
  std::uint32_t frame = 0;
  std::uint64_t hash = 0;
  DisplayMemory memory{};
};

// Hashes the presented bytes (rows 0 to 254) at the checked frames and keeps those frames.
class HashingDisplay final : public RecordingDisplay {
 public:
  using RecordingDisplay::RecordingDisplay;
  Palette palette{};
  std::uint32_t presents = 0;
  std::vector<CheckedFrame> checked;

 protected:
  void start(const Palette& p) override { palette = p; }
  void record(const DisplayMemory& memory) override {
    ++presents;
    for (const std::uint32_t frame : kCheckedFrames) {
      if (frame == presents)
        checked.push_back({frame, fnv1a64(memory.data(), kPresentedBytes), memory});
    }
  }
  void finish() override {}
};

struct Scene {
  std::vector<std::uint8_t> object;
  std::vector<std::uint8_t> picture;
};

// The built-in sample as a user gets it: the model through the converter and the packer, over
// the sample picture.
Scene sample_scene() {
  return {test_support::sample_object_image(), sample_assets::make_picture_file()};
}
Scene sphere_scene() {
  return {test_support::object_image_bytes(test_support::make_sphere(36, 70, 740)),
          test_support::picture_file()};
}
// Faces beyond every limit of the triangle set-up, vertices behind the eye.
Scene random_scene() {
  return {test_support::object_image_bytes(test_support::make_random_mesh()),
          test_support::picture_file()};
}

// The whole run, start step to the automatic stop, on a fake platform.
struct Run {
  std::vector<CheckedFrame> checked;
  Palette palette{};
  std::uint32_t presents = 0;
  std::string console;
};

Run run_viewer(const Scene& scene) {
  test_support::FakePlatform fake;
  fake.files.files[kObjectImageFileName] = scene.object;
  fake.files.files[kPictureFileName] = scene.picture;
  HashingDisplay display(fake.display);
  Platform platform = fake.view(display);
  const auto state = std::make_unique<ViewerState>();
  Stop stop = viewer_start_step(*state, platform);
  while (!stop) stop = viewer_frame_step(*state, platform);
  print_and_exit(platform, *stop);
  return {std::move(display.checked), display.palette, display.presents, fake.console.out};
}

// Both paths come from the build: the table beside this file, the output in the build tree.
const fs::path kTablePath = KXL_GOLDEN_TABLE;
const fs::path kOutputDirectory = KXL_GOLDEN_OUTPUT;

// "scene frame hash" lines; '#' starts a comment.
std::map<std::pair<std::string, std::uint32_t>, std::uint64_t> read_table(const fs::path& path) {
  std::map<std::pair<std::string, std::uint32_t>, std::uint64_t> table;
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << "cannot read " << path;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string scene, hash;
    std::uint32_t frame = 0;
    if (fields >> scene >> frame >> hash) table[{scene, frame}] = std::stoull(hash, nullptr, 16);
  }
  return table;
}

// Writes a checked frame for a person to look at and gives its path: a PNG where the picture
// tool's encoder is built, else (the web build) the presented rows as raw palette indexes, as
// VIEWER_DUMP writes them.
fs::path write_frame(const std::string& scene, const CheckedFrame& frame, const Palette& palette) {
  fs::create_directories(kOutputDirectory);
  const std::string stem = scene + "_frame_" + std::to_string(frame.frame);
#if KXL_GOLDEN_PNG
  ScxPicture picture;
  picture.palette = palette;
  std::copy(frame.memory.begin(), frame.memory.end(), picture.pixels.begin());
  const std::vector<std::uint8_t> bytes = encode_png(picture);
  const fs::path path = kOutputDirectory / (stem + ".png");
#else
  static_cast<void>(palette);
  const std::vector<std::uint8_t> bytes(frame.memory.begin(),
                                        frame.memory.begin() + kPresentedBytes);
  const fs::path path = kOutputDirectory / (stem + ".raw");
#endif
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

void check_scene(const std::string& name, const Scene& scene) {
  const Run run = run_viewer(scene);
  ASSERT_EQ(run.presents, 1000u) << "the run ends by itself after 1000 frames";
  ASSERT_EQ(run.checked.size(), std::size(kCheckedFrames));
  EXPECT_TRUE(run.console.ends_with("04: Auto termination \r\n")) << run.console;

  const auto table = read_table(kTablePath);
  std::string candidates;
  for (const CheckedFrame& frame : run.checked) {
    SCOPED_TRACE(name + " frame " + std::to_string(frame.frame));
    const std::string line = name + " " + std::to_string(frame.frame) + " " + hex(frame.hash);
    const auto expected = table.find({name, frame.frame});
    if (expected == table.end()) {
      candidates += line + "\n";
      ADD_FAILURE() << "no reference in " << kTablePath << "; candidate: " << line
                    << "\nthe frame is in " << write_frame(name, frame, run.palette);
    } else if (expected->second != frame.hash) {
      ADD_FAILURE() << "frame hash " << hex(frame.hash) << ", the table says "
                    << hex(expected->second) << "\nthe new frame is in "
                    << write_frame(name, frame, run.palette);
    }
  }
  if (!candidates.empty()) {
    fs::create_directories(kOutputDirectory);
    const fs::path path = kOutputDirectory / (name + "_candidates.txt");
    std::ofstream(path) << candidates;
    ADD_FAILURE() << "candidate lines for the table are in " << path;
  }
}

TEST(GoldenFrames, Sample) { check_scene("sample", sample_scene()); }
TEST(GoldenFrames, Sphere) { check_scene("sphere", sphere_scene()); }
TEST(GoldenFrames, RandomMesh) { check_scene("random", random_scene()); }

}  // namespace
}  // namespace kxl
