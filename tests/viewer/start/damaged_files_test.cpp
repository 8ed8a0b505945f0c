// The viewer against damaged and hostile "test.kvx" and "my1.scx" files: every case ends with
// its message, the block given back and no file left open; nothing is read outside the image.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "support/fake_platform.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/start/viewer_main.h"

namespace kxl {
namespace {

using test_support::FakePlatform;
using test_support::object_image;
using test_support::picture_file;

// Expected at the start of the console output; run() cuts it off by length, and the text itself is
// compared in MissingUnreadableAndMisplacedFiles.
const std::string kBannerLine = "\xFE Initializing Korvander-XL\r\n";
const std::string k02 = "02: File error\r\n";
const std::string k03 = "03: Terminated by user\r\n";

// A cube of 12 faces: enough records to cut at every boundary.
std::vector<std::uint8_t> cube_object() {
  return test_support::object_image_bytes(test_support::make_cube(60));
}

struct Outcome {
  std::string message;
  bool block_released;
  bool files_closed;
};

// Runs the whole viewer on a fresh platform, so no case sees another's files or memory. When
// object_is_directory is set, the object bytes are ignored.
Outcome run(std::vector<std::uint8_t> object, std::vector<std::uint8_t> picture,
            bool object_is_directory = false) {
  FakePlatform fake;
  if (object_is_directory) {
    fake.files.directories.push_back("test.kvx");
  } else {
    fake.files.files["test.kvx"] = std::move(object);
  }
  fake.files.files["my1.scx"] = std::move(picture);
  // Escape is what ends a run that gets past loading, so k03 in these tests means the files were
  // accepted.
  fake.keyboard.escape_from_poll = 2;
  Platform platform = fake.view();
  viewer_main(platform);
  const std::string out = fake.console.out;
  // The min keeps substr from throwing when the output is shorter than the banner; the message is
  // then empty and the comparison fails normally.
  return {out.substr(std::min(out.size(), kBannerLine.size())), fake.memory.live_blocks() == 0,
          fake.files.open_count() == 0};
}

TEST(DamagedObjectImage, TruncatedAtEveryRecordBoundaryIsAFileError) {
  const std::vector<std::uint8_t> whole = cube_object();
  std::vector<std::size_t> cuts = {1, 2, 3};
  // After the 4-byte header come 12 face records of 16 bytes, then vertex records of 24. The cuts
  // therefore go 4, 20 and so on to 196, then 220, 244 and onward, leaving out the full size.
  for (std::size_t at = 4; at < whole.size(); at += at < 4 + 12 * 16 ? 16 : 24) cuts.push_back(at);
  cuts.push_back(whole.size() - 1);
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const Outcome o =
        run({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)}, picture_file());
    EXPECT_EQ(o.message, k02);
    EXPECT_TRUE(o.block_released);
    EXPECT_TRUE(o.files_closed);
  }
  // Shows that the errors above come from the cuts and not from the cube itself.
  EXPECT_EQ(run(whole, picture_file()).message, k03) << "the whole file runs";
}

TEST(DamagedObjectImage, HostileHeadersAndIndices) {
  struct Case {
    const char* name;
    std::uint16_t face_count;
    std::uint16_t vertex_count;
    // Zero leaves the cube's own indices in place.
    std::uint32_t index;  // written into every face's c
    const std::string& message;
  };
  // A count that needs more bytes than the file has, or an index equal to or above vertex_count,
  // is a file error. Counts that need fewer bytes are accepted, even no faces at all.
  const Case kCases[] = {
      {"face_count 65535 over a short file", 65535, 8, 0, k02},
      {"vertex_count 65535 over a short file", 12, 65535, 0, k02},
      {"both counts 65535", 65535, 65535, 0, k02},
      {"index at vertex_count", 12, 8, 8, k02},
      {"index 65535", 12, 8, 65535, k02},
      {"index 0xFFFFFFFF", 12, 8, 0xFFFFFFFF, k02},
      {"fewer faces than the file holds", 3, 8, 0, k03},
      {"no faces", 0, 8, 0, k03},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> object = cube_object();
    const std::uint32_t faces_in_file = 12;
    // Goes by the records really present, not by c.face_count, since 65535 records would run far
    // past the end of the vector.
    for (std::uint32_t f = 0; f < faces_in_file; ++f) {
      if (c.index != 0) write_u32_le(object.data() + 4 + f * 16 + 8, c.index);
    }
    write_object_header(object.data(), {c.face_count, c.vertex_count});
    const Outcome o = run(object, picture_file());
    EXPECT_EQ(o.message, c.message);
    EXPECT_TRUE(o.block_released);
    EXPECT_TRUE(o.files_closed);
  }
}

TEST(DamagedObjectImage, WildCoordinatesRunWithoutLeavingTheirBuffers) {
  // Vertices at the extremes of the 16-bit range: behind the eye, beyond every projection limit.
  std::vector<MeshVertex> vertices;
  const std::int16_t extremes[] = {-32768, -32508, -1, 0, 1, 32508, 32767};
  for (const std::int16_t x : extremes) {
    for (const std::int16_t z : extremes) {
      // Negating -32768 gives 32768, which the cast wraps back to -32768, so that extreme keeps
      // its sign in y.
      vertices.push_back(
          {x, static_cast<std::int16_t>(-x), z, x, z, static_cast<std::int16_t>(-z)});
    }
  }
  std::vector<FaceRecord> faces;
  const auto n = static_cast<std::uint32_t>(vertices.size());
  // The remainders keep all indices below the 49 vertices, so the file loads and the coordinates
  // alone are on trial: face 48 uses vertices 48, 0 and 8.
  for (std::uint32_t i = 0; i < n; ++i) faces.push_back({i, (i + 1) % n, (i + 9) % n, 0});
  const Outcome o = run(object_image(faces, vertices), picture_file());
  EXPECT_EQ(o.message, k03);
  EXPECT_TRUE(o.block_released);
}

TEST(DamagedFiles, MissingUnreadableAndMisplacedFiles) {
  EXPECT_EQ(run({}, picture_file(), /*object_is_directory=*/true).message, k02);
  // Built by hand because run() stores the picture as an ordinary file. The object image is intact
  // here, so the error comes from the picture, and the block must still be given back.
  FakePlatform fake;
  fake.files.files["test.kvx"] = cube_object();
  fake.files.directories.push_back("my1.scx");
  Platform platform = fake.view();
  viewer_main(platform);
  EXPECT_EQ(fake.console.out, kBannerLine + k02);
  EXPECT_EQ(fake.memory.live_blocks(), 0);
}

// Unlike a cut object image, a picture of the wrong length is no error, even when empty.
TEST(DamagedPicture, AnyLengthRuns) {
  for (const std::size_t length :
       {0u, 1u, 9u, 10u, 777u, 779u, 778u + 65534u, 778u + 65536u + 100u}) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> picture = picture_file();
    // Shortens the picture or pads it with 0xFF up to the wanted length.
    picture.resize(length, 0xFF);
    EXPECT_EQ(run(cube_object(), picture).message, k03);
  }
}

}  // namespace
}  // namespace kxl
