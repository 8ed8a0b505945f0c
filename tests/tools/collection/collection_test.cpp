// The thumbnail and the gallery's pieces, in-process: the frame chosen is the viewer's own frame
// of the run, the PNG keeps its pixels at every size, a file:// address names the file, and the
// record, the page and the models' scripts keep what they are given.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/tool_error.h"
#include "platform/extended_memory.h"
#include "platform/keyboard.h"
#include "platform/memory_file_system.h"
#include "platform/web/page_console.h"
#include "support/tool_chain.h"
#include "tools/collection/gallery.h"
#include "tools/collection/thumbnail.h"
#include "tools/picture/image_codecs.h"
#include "tools/sample_assets/sample_assets.h"
#include "viewer/start/viewer_main.h"

namespace kxl::collection {
namespace {

namespace fs = std::filesystem;

// The display memory of frame `number` of the viewer's own run, as VIEWER_DUMP would hold it.
DisplayMemory frame_of_run(std::span<const std::uint8_t> image,
                           std::span<const std::uint8_t> picture, std::uint32_t number) {
  // Runs the viewer from its start up to the wanted frame with everything in memory. The two
  // inputs reach it only as named files of the in-memory file system.
  PageConsole console;
  MemoryFileSystem files;
  files.files["test.kvx"].assign(image.begin(), image.end());
  files.files["my1.scx"].assign(picture.begin(), picture.end());
  ExtendedMemory memory;
  const Processor processor;
  HeadlessDisplay display;
  NoKeyboard keyboard;
  Platform platform{console, files, memory, processor, display, keyboard};
  const auto state = std::make_unique<ViewerState>();
  EXPECT_FALSE(viewer_start_step(*state, platform));
  // Frames count from 1 and each step builds on the state the last one left, so frame 97 takes 97
  // steps; there is no jump to it.
  for (std::uint32_t n = 1; n <= number; ++n) EXPECT_FALSE(viewer_frame_step(*state, platform));
  // The picture is copied out before the viewer's memory is released, and the copy is what the
  // caller gets.
  const DisplayMemory shown = display.memory();
  release_flat_memory(*state, platform);
  return shown;
}

TEST(Thumbnail, TheFrameChosenIsTheViewersOwnFrameOfTheRun) {
  const std::vector<std::uint8_t> image = test_support::sample_object_image();
  const std::vector<std::uint8_t> picture = sample_assets::make_picture_file();
  const ShownFrame best = best_frame(image, picture);
  ASSERT_GE(best.number, 1u);
  ASSERT_LE(best.number, kTurningPeriod);
  // Only every kFrameStride-th frame is looked at, beginning with 1, so the number less 1 must be
  // a multiple of the stride.
  EXPECT_EQ((best.number - 1) % kFrameStride, 0u);
  // The same frame is reached again by stepping the viewer from its start, and must agree in every
  // pixel, not just in how much it covers.
  EXPECT_EQ(best.pixels, frame_of_run(image, picture, best.number));
  // The knot covers a good part of the frame, and no frame looked at covers more.
  EXPECT_GT(best.covered, 5000u);
  // Frame 1 is among those looked at, so it gives a lower bound for the best one.
  const DisplayMemory first = frame_of_run(image, picture, 1);
  std::uint32_t first_covered = 0;
  // Counts where the frame differs from the picture in rows 0 to 254, which are 65,280 pixels; the
  // last row is left out.
  for (std::size_t i = 0; i < 255 * 256; ++i)
    first_covered += first[i] != picture[kPicturePixelOffset + i];
  EXPECT_GE(best.covered, first_covered);
}

TEST(Thumbnail, AnObjectImageTheViewerRefusesIsSaidInItsWords) {
  std::vector<std::uint8_t> image = test_support::sample_object_image();
  image.resize(image.size() / 2);
  try {
    best_frame(image, sample_assets::make_picture_file());
    // Reached only when best_frame returns without throwing.
    FAIL() << "a truncated object image was taken";
  } catch (const ToolError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("the viewer refused it: ")) << error.what();
  }
}

TEST(Thumbnail, EverySizeKeepsSquarePixelsOfTheFrame) {
  const ShownFrame frame =
      best_frame(test_support::sample_object_image(), sample_assets::make_picture_file());
  // The expected 8-bit channel: the frame holds palette indexes in rows of 256, and the palette
  // three 6-bit values for each index.
  const auto colour = [&frame](std::size_t x, std::size_t y, std::size_t c) {
    return expand_6bit(frame.palette[3 * frame.pixels[y * 256 + x] + c]);
  };
  // The side asked for and the side the PNG must have. Up to 256 they are equal; above that the
  // side goes down to a whole multiple of 256, so 300 gives 256 and 1000 gives 768.
  struct Case {
    std::size_t side, expected;
  };
  for (const Case& c : {Case{1, 1}, Case{100, 100}, Case{128, 128}, Case{255, 255}, Case{256, 256},
                        Case{300, 256}, Case{512, 512}, Case{1000, 768}}) {
    SCOPED_TRACE(c.side);
    const RgbImage png = decode_image(thumbnail_png(frame, c.side));
    ASSERT_EQ(png.width, c.expected);
    ASSERT_EQ(png.height, c.expected);
    if (c.expected >= 256) {
      // At 768 the scale is 3, so PNG pixels 0 to 2 show frame pixel 0, and 767 shows 255.
      const std::size_t scale = c.expected / 256;
      // Steps of 7 and 5 save time and share no factor with the scales 2 and 3, so every position
      // inside an enlarged pixel still gets its turn.
      for (std::size_t y = 0; y < c.expected; y += 7) {
        for (std::size_t x = 0; x < c.expected; x += 5) {
          for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(png.rgb[(y * c.expected + x) * 3 + k], colour(x / scale, y / scale, k));
          }
        }
      }
    }
  }
  // Halved, each pixel is an average in linear light of the frame pixels around its own two by
  // two (the triangle filter reaches one pixel further): between their extremes.
  const RgbImage half = decode_image(thumbnail_png(frame, 128));
  for (std::size_t y = 0; y < 128; ++y) {
    for (std::size_t x = 0; x < 128; ++x) {
      for (std::size_t k = 0; k < 3; ++k) {
        // Each starts at the opposite end of the range, so the first colour looked at replaces
        // both.
        std::uint8_t low = 255, high = 0;
        // For row 10 the window is rows 19 to 22. At the edges it is cut: row 0 takes 0 to 2, as 2
        // * y - 1 would wrap around in an unsigned type, and row 127 takes 253 to 255.
        for (std::size_t v = (y == 0 ? 0 : 2 * y - 1); v <= std::min<std::size_t>(255, 2 * y + 2);
             ++v) {
          for (std::size_t u = (x == 0 ? 0 : 2 * x - 1); u <= std::min<std::size_t>(255, 2 * x + 2);
               ++u) {
            low = std::min(low, colour(u, v, k));
            high = std::max(high, colour(u, v, k));
          }
        }
        const std::uint8_t got = half.rgb[(y * 128 + x) * 3 + k];
        // A weighted average cannot leave the range of its inputs, so this holds without knowing
        // the filter's exact weights.
        ASSERT_GE(got, low);
        ASSERT_LE(got, high);
      }
    }
  }
  // One below the smallest side and one above the largest.
  for (const std::size_t wrong : {std::size_t{0}, kLargestSide + 1}) {
    EXPECT_THROW(thumbnail_png(frame, wrong), ToolError);
  }
}

TEST(Thumbnail, AFileAddressNamesItsFile) {
  struct Case {
    const char* input;
    const char* path;  // nullptr: refused
  };
  for (const Case& c : {
           Case{"/models/ship.obj", "/models/ship.obj"},
           Case{"ship 2.obj", "ship 2.obj"},
           Case{"file:///models/a%20b%23c.obj", "/models/a b#c.obj"},
           Case{"FILE:///x.stl", "/x.stl"},
           Case{"file://localhost/x.stl", "/x.stl"},
           Case{"file:///%C3%A9t%c3%a9.ply", "/\xC3\xA9t\xC3\xA9.ply"},
           Case{"file:///x.obj?query#part", "/x.obj"},
           Case{"file://server/x.stl", nullptr},
           Case{"file://x.stl", nullptr},
           Case{"http://example.com/x.stl", nullptr},
           Case{"sftp://host/x.stl", nullptr},
           Case{"file:///x%2", nullptr},
           Case{"file:///x%zz.obj", nullptr},
           Case{"file:///x%00.obj", nullptr},
       }) {
    SCOPED_TRACE(c.input);
    if (c.path == nullptr) {
      EXPECT_THROW(path_of_input(c.input), ToolError);
    } else {
      EXPECT_EQ(path_of_input(c.input), c.path);
    }
  }
}

// Builds a consistent entry without any file on disk: the hash is taken from the path's text, so
// different paths get different keys.
Entry shown_entry(std::string path, std::vector<std::pair<std::string, std::string>> files = {}) {
  Entry e;
  e.path = std::move(path);
  e.file_hash =
      content_hash(std::span(reinterpret_cast<const std::uint8_t*>(e.path.data()), e.path.size()));
  e.files = std::move(files);
  // The key is computed from the hash and the files, so both must be set before it. read_record
  // drops an entry whose key does not fit them.
  e.key = key_of(e.file_hash, e.files);
  e.shown = true;
  e.format = format_name(e.path);
  // Fewer faces than the model has, so that the page must state both numbers.
  e.faces = 54000;
  e.model_faces = 1204112;
  e.frame = 97;
  return e;
}

TEST(Gallery, TheRecordKeepsEveryFieldAndDropsWhatDoesNotAddUp) {
  // The tab and the line break in the path are the record's own separators, so they survive only
  // if they are escaped, and the backslash must survive beside them. The empty hash is what
  // file_hash gives for a file it cannot open.
  std::vector<Entry> entries{
      shown_entry("a\tb\nc\\d.obj", {{"/m/a.mtl", std::string(32, 'a')}, {"/m/gone.png", ""}}),
      shown_entry("sub/e.stl")};
  Entry refused = shown_entry("bad.ply");
  refused.shown = false;
  refused.reason = "it cannot be read as PLY:\tdamaged";
  entries.push_back(refused);
  const std::string text = write_record(entries);
  const std::vector<Entry> back = read_record(text);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].path, entries[i].path);
    EXPECT_EQ(back[i].key, entries[i].key);
    EXPECT_EQ(back[i].shown, entries[i].shown);
    EXPECT_EQ(back[i].files, entries[i].files);
    // A refused model has no faces or frame to compare; its reason takes their place.
    if (entries[i].shown) {
      EXPECT_EQ(back[i].faces, entries[i].faces);
      EXPECT_EQ(back[i].model_faces, entries[i].model_faces);
      EXPECT_EQ(back[i].frame, entries[i].frame);
      EXPECT_EQ(back[i].format, entries[i].format);
    } else {
      EXPECT_EQ(back[i].reason, entries[i].reason);
    }
  }
  // A line whose key is not its files' (a file it refers to edited by hand), one cut short, and
  // junk are left out; the others stay.
  std::string damaged = text;
  // The first run of 32 letters 'a' is the hash of a.mtl in the first entry. Changing one letter
  // leaves the line well formed, but its key no longer follows from its files.
  const std::size_t at = damaged.find(std::string(32, 'a'));
  damaged[at] = 'b';
  damaged += "sub/f.obj\t0123\tshown\n\x01\x02junk\n";
  const std::vector<Entry> kept = read_record(damaged);
  // The damaged first entry and the added lines are gone, and the other two keep their order.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].path, "sub/e.stl");
  EXPECT_EQ(kept[1].path, "bad.ply");
  // Any file it refers to changes the key.
  using Files = std::vector<std::pair<std::string, std::string>>;
  // The path of the file is the same on both sides, so the difference can come only from its hash.
  EXPECT_NE(key_of(entries[0].file_hash, Files{{"/m/a.mtl", std::string(32, 'b')}}),
            key_of(entries[0].file_hash, Files{{"/m/a.mtl", std::string(32, 'a')}}));
}

TEST(Gallery, ThePageShowsNamesAsTextAndListsTheRefused) {
  // The names are given out of order on purpose; the check further down expects a.stl before z/.
  std::vector<Entry> entries{shown_entry("z/<script>alert(1)</script>.obj"), shown_entry("a.stl")};
  // The name starts with an escape character, which must not reach the page even though HTML gives
  // it no meaning.
  Entry refused = shown_entry("\x1b[2Jbad.ply");
  refused.shown = false;
  refused.reason = "it is <b>damaged</b> & \"short\"";
  entries.push_back(refused);
  const std::string page = page_html("My <models>", entries, true);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("z/&lt;script&gt;alert(1)&lt;/script&gt;.obj"), std::string::npos);
  EXPECT_NE(page.find("<title>Models in My &lt;models&gt;</title>"), std::string::npos);
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
  EXPECT_NE(page.find("it is &lt;b&gt;damaged&lt;/b&gt; &amp; &quot;short&quot;"),
            std::string::npos);
  EXPECT_NE(page.find("2 models, 1 file it could not show"), std::string::npos);
  EXPECT_NE(page.find("STL, 1,204,112 faces (54,000 shown)"), std::string::npos);
  // Both names occur, so the two positions tell the order of the tiles.
  EXPECT_LT(page.find("data-name=\"a.stl\""), page.find("data-name=\"z/"));
  EXPECT_NE(page.find("data-viewer=\"viewer/\""), std::string::npos);
  // Only the two shown models are passed, so the list of refused files must be missing altogether.
  // The last argument decides whether the page names a viewer folder.
  const std::string plain = page_html("m", std::span(entries).first(2), false);
  EXPECT_EQ(plain.find("class=\"refused\""), std::string::npos);
  EXPECT_NE(plain.find("data-viewer=\"\""), std::string::npos);
}

TEST(Gallery, AModelsScriptHoldsItsObjectImage) {
  std::vector<std::uint8_t> image = test_support::sample_object_image();
  const std::string script = model_script("0123456789abcdef0123456789abcdef", image);
  const std::string head = "korvanderGallery.arrived('0123456789abcdef0123456789abcdef', '";
  ASSERT_TRUE(script.starts_with(head));
  ASSERT_TRUE(script.ends_with("');\n"));
  // Cuts off the head and the four closing characters: quote, bracket, semicolon and line break.
  const std::string text = script.substr(head.size(), script.size() - head.size() - 4);
  // base64, then gzip.
  std::string packed;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t value = digits.find(c);
    ASSERT_NE(value, std::string::npos);
    // Each digit adds six bits at the low end, and a byte is taken out once eight are waiting. For
    // "H4s" the values are 7, 56 and 44: after two digits the group is 504, and 504 >> 4 is 0x1F
    // with 4 bits left. The third makes it 32,300, and the low byte of 32,300 >> 2 is 0x8B.
    group = group << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      packed += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  // A gzip header takes 10 bytes and its trailer 8, so anything useful is longer. This also guards
  // the two index accesses below.
  ASSERT_GT(packed.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib accept a gzip wrapper only.
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  // The 16 spare bytes let a result that is slightly too long show up as such.
  std::vector<std::uint8_t> back(image.size() + 16);
  stream.next_in = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = back.data();
  stream.avail_out = static_cast<uInt>(back.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cut to the bytes really produced, so a wrong length fails the comparison below too.
  back.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(back, image);
}

TEST(Gallery, NamesAreInTheOrderAFileManagerListsThem) {
  // Runs of digits compare as numbers, so a9 comes before a10. For equal numbers fewer digits go
  // first, and this counts before the text behind them: a10c precedes a010b. The last two numbers
  // do not fit in 64 bits, so they cannot be compared by converting them.
  const std::vector<std::string> ordered{"",
                                         "a",
                                         "a.obj",
                                         "a2.obj",
                                         "a9.obj",
                                         "a10.obj",
                                         "a10b.obj",
                                         "a10c.obj",
                                         "a010b.obj",
                                         "b",
                                         "shelf-2/x",
                                         "shelf-10/a",
                                         "x99999999999999999999.stl",
                                         "x100000000000000000000.stl"};
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    // Every pair is tried in both directions, and each name with itself, which must not be less.
    for (std::size_t k = 0; k < ordered.size(); ++k) {
      EXPECT_EQ(natural_less(ordered[i], ordered[k]), i < k) << ordered[i] << " / " << ordered[k];
    }
  }
}

TEST(Gallery, AFileIsHashedAsItsBytesAre) {
  const fs::path file = fs::path(::testing::TempDir()) / ("hashed_" + std::to_string(::getpid()));
  // An empty file, a single byte, and 2,097,155 bytes, which is no round number, so reading in
  // blocks must also handle a short last one.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{2} << 20) + 3}) {
    std::vector<std::uint8_t> bytes(size);
    // Without i / 7 the pattern would repeat every 256 bytes; with it, only every 1,792.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    std::string why;
    EXPECT_EQ(file_hash(file, why), content_hash(bytes)) << size;
    EXPECT_EQ(why, "");
  }
  std::string why;
  // An empty hash stands for failure, and the reason comes back through the second argument.
  EXPECT_EQ(file_hash(file.string() + ".missing", why), "");
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
  fs::remove(file);
}

TEST(Gallery, TheWalkFindsModelsByTheirSuffixesOnly) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("walk_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub" / "deeper");
  fs::create_directories(dir / ".hidden");
  fs::create_directories(dir / "elsewhere");
  // The contents are not models at all, so only names can decide. They cover a suffix in capitals,
  // hidden files and folders, other suffixes and none.
  for (const char* name : {"a.obj", "B.STL", "sub/c.ply", "sub/deeper/d.glb", ".e.obj",
                           ".hidden/f.obj", "notes.txt", "sub/g.mtl", "noext", "elsewhere/h.3ds"}) {
    std::ofstream(dir / name) << "x";
  }
  fs::create_symlink(dir / "elsewhere", dir / "sub" / "linked");  // not followed
  fs::create_symlink(dir / "a.obj", dir / "sub" / "link.obj");    // taken
  fs::create_directory(dir / "folder.obj");                       // a folder, not a model
  const std::vector<std::string> suffixes{"obj", "stl", "ply", "glb", "3ds"};
  // Names come in byte order, so "B" is before "a". h.3ds is listed once, by its real folder and
  // not through the link.
  EXPECT_EQ(find_models(dir, suffixes),
            (std::vector<std::string>{"B.STL", "a.obj", "elsewhere/h.3ds", "sub/c.ply",
                                      "sub/deeper/d.glb", "sub/link.obj"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kxl::collection
