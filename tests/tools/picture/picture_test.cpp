// The picture tool: 6-bit rounding, PNG and JPEG decoding, the exact and the quantized path to
// .scx, .scx to PNG, and the refusal of bad files (a .scx of another size, huge files and
// images, an output that is the input).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/sparse_files.h"
#include "tools/picture/image_codecs.h"
#include "tools/picture/linear_light.h"
#include "tools/picture/picture_tool.h"
#include "tools/picture/scx_picture.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Whether a temporary of `target` (TARGET.tmp.XXXXXX) is left beside it.
bool temporary_left(const std::string& target) {
  const fs::path path(target);
  std::error_code code;
  const std::string start = path.filename().string() + ".tmp.";
  for (const auto& entry : fs::directory_iterator(path.parent_path(), code)) {
    if (entry.path().filename().string().starts_with(start)) return true;
  }
  return false;
}

// The display's rule, written out independently of the code under test.
std::uint8_t shown(std::uint8_t v) { return static_cast<std::uint8_t>((v & 63) * 255 / 63); }

// What one in-process run of the tool leaves behind: the code it returned and the whole text it
// wrote to its error stream.
struct RunResult {
  int exit_code;
  std::string errors;
};

// Calls the tool's entry function directly, without starting a process, so a test can read the
// exit code and the messages as plain values.
RunResult run(std::initializer_list<std::string> arguments) {
  const std::vector<std::string> owned(arguments);
  // The views only point into the strings of owned, so owned has to stay alive until run_picture
  // has returned.
  const std::vector<std::string_view> views(owned.begin(), owned.end());
  std::ostringstream errors;
  const int code = run_picture(views, errors);
  return {code, errors.str()};
}

// Binary mode keeps every byte as given. An empty vector still creates a file, of length zero,
// which the "empty" refusal case depends on.
void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A PNG in any of libpng's simplified layouts; 16-bit layouts take std::uint16_t samples.
Bytes encode_test_png(png_uint_32 format, png_uint_32 width, png_uint_32 height, const void* pixels,
                      const void* colormap = nullptr, png_uint_32 colormap_entries = 0) {
  png_image image{};
  // libpng's simplified calls reject a png_image whose version field is not set. The remaining
  // fields, such as flags, stay zero from the initializer.
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  image.colormap_entries = colormap_entries;
  png_alloc_size_t size = 0;
  // First of two passes: this one only works out the encoded size, the next one writes. A row
  // stride of 0 means tightly packed rows, and the 0 before pixels keeps 16-bit samples at 16 bits
  // instead of reducing them.
  EXPECT_NE(png_image_write_get_memory_size(image, size, 0, pixels, 0, colormap), 0);
  Bytes bytes(size);
  EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, colormap), 0);
  bytes.resize(size);
  return bytes;
}

// A JPEG of 3 RGB or 4 CMYK components per pixel. CMYK is written as Photoshop writes it: with
// an Adobe marker and every ink stored inverted (255 is no ink).
Bytes encode_test_jpeg(std::size_t width, std::size_t height, const Bytes& samples,
                       J_COLOR_SPACE space = JCS_RGB) {
  const int components = space == JCS_CMYK ? 4 : 3;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it. The standard handler ends the process on a fatal error, so no return code is
  // checked below.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates the output with malloc and enlarges it as
  // needed. The caller owns it, hence the free at the end.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first. They also overwrite quality and
  // marker settings, so those two must follow this call.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  info.write_Adobe_marker = space == JCS_CMYK;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg takes non-const rows although it only reads them when compressing. In a CMYK image
    // 16 pixels wide, row 3 starts at byte 3 * 16 * 4 = 192.
    auto row = const_cast<JSAMPROW>(samples.data() + std::size_t{info.next_scanline} * width *
                                                         static_cast<std::size_t>(components));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // buffer and size are final only after jpeg_finish_compress has flushed the last bytes, so the
  // copy cannot be made earlier.
  Bytes bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

// Uses the decoder under test, so comparisons made through it are only as good as the DecodeImage
// tests, which check against numbers written out by hand.
RgbImage decode_file(const fs::path& path) { return decode_image(read_whole_file(path)); }

// The RGB the display shows for a picture.
Bytes shown_rgb(const ScxPicture& picture) {
  // A pixel is an 8-bit index into three-byte entries, so the highest palette position read is 255
  // * 3 + 2 = 767.
  Bytes rgb(kPicturePixelCount * 3);
  for (std::size_t i = 0; i < kPicturePixelCount; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      rgb[i * 3 + c] = shown(picture.palette[picture.pixels[i] * 3u + c]);
  return rgb;
}

// Gives each test a directory of its own, emptied before and removed after. The process id and the
// test name in its path keep tests that run in parallel apart.
class PictureTool : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("kxl_picture_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Only joins the names; the file need not exist. It returns a string because the tool's
  // arguments and the C calls need one.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST(SixBit, RoundsToTheNearestLevel) {
  struct Case {
    std::uint8_t eight_bit;
    std::uint8_t six_bit;
  };
  // 131 is 32.36 levels and 132 is 32.61; 252 is 62.26 and 253 is 62.51.
  constexpr std::array<Case, 9> kCases{
      {{0, 0}, {2, 0}, {3, 1}, {128, 32}, {131, 32}, {132, 33}, {252, 62}, {253, 63}, {255, 63}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.eight_bit));
    EXPECT_EQ(to_6bit(c.eight_bit), c.six_bit);
  }
  // Neighbouring levels are shown at least 4 apart, so no two of the 64 share an 8-bit value and
  // exactly 64 values may count as levels.
  int levels = 0;
  for (int v = 0; v < 256; ++v) levels += is_6bit_level(static_cast<std::uint8_t>(v)) ? 1 : 0;
  EXPECT_EQ(levels, 64);
  // shown() cuts off less than one 8-bit unit, about a quarter of a level, so rounding to nearest
  // must find the level again: 33 is shown as 133, which is 32.86 levels and rounds to 33.
  for (std::uint8_t v = 0; v < 64; ++v) EXPECT_EQ(to_6bit(shown(v)), v) << static_cast<int>(v);
}

TEST(LinearLight, RoundTripsEverySrgbValue) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int v = 0; v < 256; ++v) {
    const auto value = static_cast<std::uint8_t>(v);
    EXPECT_EQ(linear_to_srgb8(srgb8_to_linear(value)), value);
  }
}

TEST(DecodeImage, ReadsEveryPngLayoutAsRgbOverBlack) {
  // Two pixels per case. Transparency is composited over black in linear light: half-covered
  // (200, 100, 50) is (147, 72, 34), a quarter-covered white is 137.
  const std::array<std::uint8_t, 2> grey{0, 200};
  // The second pixel has grey 100 but no coverage, so it must come out black: the colour under
  // zero alpha may not leak through.
  const std::array<std::uint8_t, 4> grey_alpha{100, 255, 100, 0};
  // Half coverage tells linear blending from blending the stored values: the latter would turn 200
  // into 200 * 128 / 255 = 100 instead of 147.
  const std::array<std::uint8_t, 8> rgba{10, 20, 30, 255, 200, 100, 50, 128};
  // These samples are linear, not sRGB. Only the two ends are used, where both scales agree, so
  // the expected 0 and 255 do not depend on the curve.
  const std::array<std::uint16_t, 2> linear_grey16{0, 65535};
  // The indexes run backwards, so a decoder that returned the colormap in its own order would
  // fail.
  const std::array<std::uint8_t, 2> indexes{1, 0};
  const std::array<std::uint8_t, 6> colormap{7, 8, 9, 250, 251, 252};
  const std::array<std::uint8_t, 8> white_quarter{255, 255, 255, 64, 0, 0, 0, 255};
  struct Case {
    const char* name;
    Bytes png;
    Bytes rgb;
  };
  const std::vector<Case> cases{
      {"grey", encode_test_png(PNG_FORMAT_GRAY, 2, 1, grey.data()), {0, 0, 0, 200, 200, 200}},
      {"grey+alpha",
       encode_test_png(PNG_FORMAT_GA, 2, 1, grey_alpha.data()),
       {100, 100, 100, 0, 0, 0}},
      {"rgba", encode_test_png(PNG_FORMAT_RGBA, 2, 1, rgba.data()), {10, 20, 30, 147, 72, 34}},
      {"rgba quarter",
       encode_test_png(PNG_FORMAT_RGBA, 2, 1, white_quarter.data()),
       {137, 137, 137, 0, 0, 0}},
      {"16-bit grey",
       encode_test_png(PNG_FORMAT_LINEAR_Y, 2, 1, linear_grey16.data()),
       {0, 0, 0, 255, 255, 255}},
      {"palette",
       encode_test_png(PNG_FORMAT_RGB_COLORMAP, 2, 1, indexes.data(), colormap.data(), 2),
       {250, 251, 252, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbImage image = decode_image(c.png);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.rgb, c.rgb);
  }
}

TEST(DecodeImage, ReadsACmykJpegAsTheColoursItsInksMake) {
  // Left half without black, right half with half of it: (1 - ink) x (1 - black) per channel.
  constexpr std::size_t kSide = 16;
  Bytes cmyk;
  for (std::size_t y = 0; y < kSide; ++y) {
    for (std::size_t x = 0; x < kSide; ++x) {
      // Samples are stored inverted, so 255 means no black and 128 about half. Channel and black
      // then multiply: 200 * 255 / 255 = 200 on the left, 200 * 128 / 255 = 100 on the right.
      const std::uint8_t paper_black = x < kSide / 2 ? 255 : 128;
      cmyk.insert(cmyk.end(), {200, 100, 50, paper_black});
    }
  }
  const RgbImage image = decode_image(encode_test_jpeg(kSide, kSide, cmyk, JCS_CMYK));
  // These stop the test on a wrong size, because the sampling below indexes rgb on the assumption
  // of kSide pixels per row.
  ASSERT_EQ(image.width, kSide);
  ASSERT_EQ(image.height, kSide);
  struct Sample {
    std::size_t x;
    std::array<int, 3> rgb;
  };
  // Columns 3 and 12 lie inside the left and right halves, away from the border at 8. The
  // tolerance of 4 allows for JPEG's loss.
  for (const Sample sample : {Sample{3, {200, 100, 50}}, Sample{12, {100, 50, 25}}}) {
    for (std::size_t c = 0; c < 3; ++c) {
      const int got = image.rgb[(8 * kSide + sample.x) * 3 + c];
      EXPECT_NEAR(got, sample.rgb[c], 4) << "x " << sample.x << ", channel " << c;
    }
  }
}

TEST_F(PictureTool, RoundTripsASixBitPaletteImagePixelForPixel) {
  // 256 distinct colours on the 6-bit grid, laid out so every pixel differs from its neighbours.
  std::array<std::uint8_t, kPaletteSize> colormap{};
  // Four consecutive k share k / 4, but k % 64 tells those four apart, so no two entries are
  // equal.
  for (std::size_t k = 0; k < 256; ++k) {
    colormap[k * 3 + 0] = shown(static_cast<std::uint8_t>(k % 64));
    colormap[k * 3 + 1] = shown(static_cast<std::uint8_t>(k / 4));
    colormap[k * 3 + 2] = shown(static_cast<std::uint8_t>((k * 7 + 5) % 64));
  }
  // The cast wraps the index at 256. As 5 is odd, each row uses all 256 entries; a step right
  // changes the index by 5 and a step down by 17, so neighbours differ.
  Bytes indexes(kPicturePixelCount);
  for (std::size_t y = 0; y < 256; ++y)
    for (std::size_t x = 0; x < 256; ++x)
      indexes[y * 256 + x] = static_cast<std::uint8_t>(x * 5 + y * 17);
  write_bytes(path("in.png"), encode_test_png(PNG_FORMAT_RGB_COLORMAP, 256, 256, indexes.data(),
                                              colormap.data(), 256));

  // The input already has the picture's size and no more than 256 colours, all on the grid, so
  // nothing needs scaling or quantizing and exact equality can be demanded.
  ASSERT_EQ(run({"to-scx", path("in.png"), path("my1.scx")}).exit_code, 0);
  const Bytes scx = read_whole_file(path("my1.scx"));
  ASSERT_EQ(scx.size(), kPictureFileSize);
  EXPECT_TRUE(
      std::all_of(scx.begin(), scx.begin() + kPicturePreambleSize, [](auto b) { return b == 0; }));
  ASSERT_EQ(run({"to-png", path("my1.scx"), path("out.png")}).exit_code, 0);

  const RgbImage input = decode_file(path("in.png"));
  const RgbImage output = decode_file(path("out.png"));
  ASSERT_EQ(output.width, 256u);
  ASSERT_EQ(output.height, 256u);
  EXPECT_EQ(output.rgb, input.rgb);
  // Reads the .scx without going through to-png, so a mistake that to-scx makes and to-png undoes
  // is still noticed.
  EXPECT_EQ(shown_rgb(read_scx(scx)), input.rgb);
}

TEST_F(PictureTool, TurnsAPhotoIntoAFullPaletteCentredPicture) {
  // 600 x 400: smooth gradients plus noise in the centre 400 x 400; magenta side bands that a
  // centred square crop must cut away.
  constexpr std::size_t kWidth = 600, kHeight = 400, kBand = 100;
  Bytes rgb(kWidth * kHeight * 3);
  std::uint32_t seed = 12345;
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on every run.
  // The top byte modulo 41, less 20, lies between -20 and 20.
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 24) % 41 - 20;
  };
  // With the ramps below, red and green stay within 10 to 244 and blue within 41 to 180, so the
  // clamp does not cut the noise off at either end.
  auto clamp8 = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgb[(y * kWidth + x) * 3];
      if (x < kBand || x >= kWidth - kBand) {
        p[0] = 255, p[1] = 0, p[2] = 255;
        continue;
      }
      const int u = static_cast<int>(x - kBand), v = static_cast<int>(y);
      p[0] = clamp8(30 + u * 195 / 400 + noise());
      p[1] = clamp8(30 + v * 195 / 400 + noise());
      p[2] = clamp8(160 - (u + v) * 100 / 800 + noise());
    }
  write_bytes(path("photo.png"), encode_test_png(PNG_FORMAT_RGB, kWidth, kHeight, rgb.data()));

  ASSERT_EQ(run({"to-scx", path("photo.png"), path("my1.scx")}).exit_code, 0);
  const ScxPicture picture = read_scx(read_whole_file(path("my1.scx")));
  // Collects the indexes that pixels really use; palette entries no pixel refers to do not count
  // towards the 200.
  const std::set<std::uint8_t> used(picture.pixels.begin(), picture.pixels.end());
  EXPECT_GT(used.size(), 200u);

  // Every 16 x 16 block of the picture shows the mean of its 25 x 25 block of the crop, in
  // linear light; a flipped, shifted or squeezed picture, or a magenta pixel, fails this.
  const Bytes shown_picture = shown_rgb(picture);
  double worst = 0.0;
  // The 400-pixel crop shrinks to 256, a ratio of 25 to 16, so both divide evenly into 16 blocks a
  // side. Block (1, 1) starts at crop pixel (25, 25), which is column 125 of the photo, and at
  // picture pixel (16, 16). Averaging over a block evens out the noise and the palette's rounding.
  for (std::size_t by = 0; by < 16; ++by)
    for (std::size_t bx = 0; bx < 16; ++bx)
      for (std::size_t c = 0; c < 3; ++c) {
        double expected = 0.0, actual = 0.0;
        for (std::size_t y = 0; y < 25; ++y)
          for (std::size_t x = 0; x < 25; ++x)
            expected +=
                srgb8_to_linear(rgb[((by * 25 + y) * kWidth + kBand + bx * 25 + x) * 3 + c]);
        for (std::size_t y = 0; y < 16; ++y)
          for (std::size_t x = 0; x < 16; ++x)
            actual += srgb8_to_linear(shown_picture[((by * 16 + y) * 256 + bx * 16 + x) * 3 + c]);
        // 625 and 256 are the pixel counts of the two blocks. Keeping the largest difference
        // instead of an average lets a single bad block fail the test.
        worst = std::max(worst, std::abs(expected / 625.0 - actual / 256.0));
      }
  EXPECT_LT(worst, 0.02);
}

TEST_F(PictureTool, ConvertsAJpeg) {
  constexpr std::size_t kWidth = 320, kHeight = 240;
  Bytes rgb(kWidth * kHeight * 3);
  for (std::size_t i = 0; i < kWidth * kHeight; ++i) {
    rgb[i * 3 + 0] = 180;
    rgb[i * 3 + 1] = i % kWidth < kWidth / 2 ? 90 : 150;
    rgb[i * 3 + 2] = 40;
  }
  write_bytes(path("in.jpg"), encode_test_jpeg(kWidth, kHeight, rgb));
  ASSERT_EQ(run({"to-scx", path("in.jpg"), path("my1.scx")}).exit_code, 0);
  const Bytes shown_picture = shown_rgb(read_scx(read_whole_file(path("my1.scx"))));
  // Neither colour is on the 6-bit grid (180 lies halfway between 178 and 182). Away from the
  // edge between the halves, each pixel is within two DAC steps of the input and the mean of each
  // half within half a step (2 levels) plus JPEG's own error.
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right ? "right half" : "left half");
    const std::array<int, 3> input{180, right ? 150 : 90, 40};
    std::array<double, 3> mean{};
    std::size_t count = 0;
    // The centred 240-pixel crop starts at column 40, so the colour edge at 160 lands on (160 -
    // 40) * 256 / 240 = 128. The ranges 8 to 111 and 144 to 247 stay 16 pixels clear of it, where
    // scaling and JPEG blur the two colours.
    for (std::size_t y = 0; y < 256; ++y)
      for (std::size_t x = right ? 144 : 8; x < (right ? 248u : 112u); ++x, ++count)
        for (std::size_t c = 0; c < 3; ++c) {
          const int value = shown_picture[(y * 256 + x) * 3 + c];
          mean[c] += value;
          ASSERT_LE(std::abs(value - input[c]), 9) << x << "," << y << " channel " << c;
        }
    // One pixel cannot show 180, only a level such as 178 or 182; an even mix of those two
    // averages 180. The mean therefore checks that rounding errors cancel over an area instead of
    // all falling to one side.
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(mean[c] / static_cast<double>(count), input[c], 2.5);
  }
}

TEST_F(PictureTool, ToPngTakesAWholeScx) {
  Bytes file(kPictureFileSize);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 37 + 11);
  write_bytes(path("whole.scx"), file);
  ASSERT_EQ(run({"to-png", path("whole.scx"), path("out.png")}).exit_code, 0);
  const RgbImage image = decode_file(path("out.png"));
  Bytes expected(kPicturePixelCount * 3);
  for (std::size_t i = 0; i < kPicturePixelCount; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      expected[i * 3 + c] = shown(file[10 + file[778 + i] * 3u + c]);
  EXPECT_EQ(image.rgb, expected);
}

// Its size is all that tells a .scx picture: one shorter or longer is some other file, and a
// PNG made of it would be no faithful conversion of anything.
TEST_F(PictureTool, ToPngRefusesAScxOfAnyOtherSize) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{16}, std::size_t{778},
                                   kPictureFileSize - 1, kPictureFileSize + 1}) {
    SCOPED_TRACE(length);
    write_bytes(path("odd.scx"), Bytes(length, 7));
    const RunResult result = run({"to-png", path("odd.scx"), path("out.png")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.errors, "picture: " + path("odd.scx") + ": not a .scx picture: it has " +
                                 (length == 16     ? std::string("16 bytes")
                                  : length == 0    ? std::string("0 bytes")
                                  : length == 778  ? std::string("778 bytes")
                                  : length < 66314 ? std::string("66,313 bytes")
                                                   : std::string("66,315 bytes")) +
                                 ", a .scx picture has exactly 66,314\n");
    EXPECT_FALSE(fs::exists(path("out.png")));
  }
}

// 2 GB of zeros under each name is refused by its size or its first bytes, not read whole.
TEST_F(PictureTool, AHugeFileIsRefusedBeforeItIsRead) {
  struct Case {
    const char* command;
    const char* name;
    Bytes head;
    const char* message;
  };
  const Bytes png_head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::vector<Case> cases{
      {"to-scx", "zeros.png", {}, "not a PNG or JPEG file"},
      {"to-scx", "zeros.jpg", {}, "not a PNG or JPEG file"},
      {"to-scx", "signed.png", png_head,
       "image file is too large: 2,147,483,648 bytes, more than the 603,979,776 an image file may "
       "have"},
      {"to-png",
       "zeros.scx",
       {},
       "not a .scx picture: it has 2,147,483,648 bytes, a .scx picture has exactly 66,314"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test_support::make_sparse_file(path(c.name), std::uint64_t{2} << 30, c.head));
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = run({c.command, path(c.name), path("out")});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.errors, "picture: " + path(c.name) + ": " + c.message + "\n");
    EXPECT_FALSE(fs::exists(path("out")));
    // Reading 2 GB takes seconds; refusing it by its first bytes, a few milliseconds.
    EXPECT_LT(took, std::chrono::milliseconds(500));
    fs::remove(path(c.name));
  }
}

// A PNG's chunk with its CRC made right again after its data were changed.
void fix_png_crc(Bytes& png, std::size_t chunk_at) {
  const std::uint32_t length = (std::uint32_t{png[chunk_at]} << 24) |
                               (std::uint32_t{png[chunk_at + 1]} << 16) |
                               (std::uint32_t{png[chunk_at + 2]} << 8) | png[chunk_at + 3];
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, png.data() + chunk_at + 4, static_cast<uInt>(length + 4)));
  for (std::size_t i = 0; i < 4; ++i)
    png[chunk_at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

// Dimensions past the pixel limit are refused from the header, in the same words for both kinds.
TEST_F(PictureTool, ImagesTooLargeAreRefusedByTheirHeaderAlike) {
  const std::vector<std::uint8_t> grey(16 * 16, 128);
  Bytes png = encode_test_png(PNG_FORMAT_GRAY, 16, 16, grey.data());
  for (std::size_t i = 0; i < 2; ++i) {  // IHDR: width at byte 16, height at byte 20
    png[16 + 4 * i + 2] = 0xFF;
    png[16 + 4 * i + 3] = 0xDC;
  }
  fix_png_crc(png, 8);
  const std::vector<std::uint8_t> rgb(16 * 16 * 3, 128);
  Bytes jpeg = encode_test_jpeg(16, 16, rgb, JCS_RGB);
  const std::array<std::uint8_t, 2> start_of_frame{0xFF, 0xC0};
  const auto sof =
      std::search(jpeg.begin(), jpeg.end(), start_of_frame.begin(), start_of_frame.end());
  ASSERT_NE(sof, jpeg.end());
  for (const std::ptrdiff_t at : {5, 7}) {  // height, then width, big-endian
    sof[at] = 0xFF;
    sof[at + 1] = 0xDC;
  }
  for (const auto& [name, bytes] : {std::pair{"big.png", png}, std::pair{"big.jpg", jpeg}}) {
    SCOPED_TRACE(name);
    write_bytes(path(name), bytes);
    const RunResult result = run({"to-scx", path(name), path("out.scx")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.errors, "picture: " + path(name) +
                                 ": image is too large: 65,500 x 65,500 pixels, more than the "
                                 "67,108,864 a picture may have\n");
    EXPECT_FALSE(fs::exists(path("out.scx")));
  }
}

// The output replaces what its name held: named as the input, by any name, it is refused.
TEST_F(PictureTool, AnOutputThatIsTheInputIsRefused) {
  const std::vector<std::uint8_t> grey(64 * 64, 128);
  const Bytes image = encode_test_png(PNG_FORMAT_GRAY, 64, 64, grey.data());
  const Bytes scx(kPictureFileSize, 3);
  write_bytes(path("in.png"), image);
  write_bytes(path("in.scx"), scx);
  fs::create_hard_link(path("in.scx"), path("linked.scx"));
  struct Case {
    std::string command, input, output;
  };
  const std::vector<Case> cases{
      {"to-scx", path("in.png"), path("in.png")},
      {"to-scx", path("in.png"), (fs::path(path("in.png")).parent_path() / "." / "in.png")},
      {"to-png", path("in.scx"), path("in.scx")},
      {"to-png", path("in.scx"), path("linked.scx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult result = run({c.command, c.input, c.output});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.errors, "picture: " + c.output + ": the output is the input file " + c.input +
                                 " itself; name another file for the output\n");
  }
  EXPECT_EQ(read_whole_file(path("in.png")), image);
  EXPECT_EQ(read_whole_file(path("in.scx")), scx);
}

TEST_F(PictureTool, RefusesBadFilesWithOneLineAndNoOutput) {
  const std::vector<std::uint8_t> grey(64 * 64, 128);
  const Bytes valid = encode_test_png(PNG_FORMAT_GRAY, 64, 64, grey.data());
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string command, input, output;
    std::string named;  // the file the message must name
  };
  const std::vector<Case> cases{
      {"missing", [] {}, "to-scx", path("missing.png"), path("a.scx"), path("missing.png")},
      {"empty", [&] { write_bytes(path("empty.png"), {}); }, "to-scx", path("empty.png"),
       path("a.scx"), path("empty.png")},
      {"truncated", [&] { write_bytes(path("cut.png"), Bytes(valid.begin(), valid.begin() + 60)); },
       "to-scx", path("cut.png"), path("a.scx"), path("cut.png")},
      {"text",
       [&] {
         write_bytes(path("text.png"), {'h', 'e', 'l', 'l', 'o', '\n'});
       },
       "to-scx", path("text.png"), path("a.scx"), path("text.png")},
      {"directory", [&] { fs::create_directory(path("dir.png")); }, "to-scx", path("dir.png"),
       path("a.scx"), path("dir.png")},
      {"missing scx", [] {}, "to-png", path("missing.scx"), path("a.png"), path("missing.scx")},
      {"directory scx", [&] { fs::create_directory(path("dir.scx")); }, "to-png", path("dir.scx"),
       path("a.png"), path("dir.scx")},
      {"unwritable output", [&] { write_bytes(path("ok.png"), valid); }, "to-scx", path("ok.png"),
       path("no/such/dir/a.scx"), path("no/such/dir/a.scx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const RunResult result = run({c.command, c.input, c.output});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.errors.find("picture: " + c.named + ": "), 0u) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_FALSE(fs::exists(c.output));
    EXPECT_FALSE(temporary_left(c.output));
  }
}

TEST_F(PictureTool, OutputLinkAtTheTemporaryIsNotFollowedAndAPipeIsRefused) {
  write_bytes(path("black.scx"), Bytes(kPictureFileSize, 0));
  ASSERT_EQ(run({"to-png", path("black.scx"), path("expected.png")}).exit_code, 0);
  const Bytes expected = read_whole_file(path("expected.png"));

  // A link planted where a temporary might go is not followed, so the file it names keeps its
  // bytes; the temporary has a name of its own.
  const Bytes victim{'k', 'e', 'e', 'p'};
  write_bytes(path("victim"), victim);
  fs::create_symlink(path("victim"), path("out.png.tmp"));
  ASSERT_EQ(run({"to-png", path("black.scx"), path("out.png")}).exit_code, 0);
  EXPECT_EQ(read_whole_file(path("victim")), victim);
  EXPECT_EQ(read_whole_file(path("out.png")), expected);
  EXPECT_FALSE(temporary_left(path("out.png")));

  // A pipe is no file to put in place: refused before a byte goes to the reader holding it.
  ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
  const int reader = ::open(path("pipe.png").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const RunResult result = run({"to-png", path("black.scx"), path("pipe.png")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.errors, "picture: " + path("pipe.png") +
                               ": cannot write: not a regular file or a character device\n");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path("pipe.png"))));
  char received[16];
  EXPECT_EQ(::read(reader, received, sizeof received), 0) << "no writer ever opened it";
  ::close(reader);
  EXPECT_FALSE(temporary_left(path("pipe.png")));
}

// Starts the built program through the shell, which covers what run() skips: the process's real
// exit status and its real standard error.
TEST_F(PictureTool, ProgramExitsWithOneOnAMissingFile) {
  const char* binary_dir = std::getenv("KXL_BINARY_DIR");
  ASSERT_NE(binary_dir, nullptr);
  const std::string command = std::string(binary_dir) + "/bin/picture to-scx " +
                              path("missing.png") + " " + path("a.scx") + " 2>" + path("err");
  // system() returns a wait status, not the exit code. WEXITSTATUS means something only after
  // WIFEXITED has confirmed a normal exit.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(fs::exists(path("a.scx")));
  const Bytes errors = read_whole_file(path("err"));
  // Compares the entire error output, so an extra line or a missing system reason fails as well.
  EXPECT_EQ(std::string(errors.begin(), errors.end()),
            "picture: " + path("missing.png") + ": cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace kxl
