// The thumbnailer as a file manager runs it, through its desktop entry's Exec line, and the
// gallery as a user runs it on a folder of good, bad and empty files, run after run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "common/picture_file.h"
#include "tests/support/program_run.h"
#include "tools/picture/image_codecs.h"
#include "tools/sample_assets/sample_assets.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;
using test_support::file_text;
using test_support::ProgramRun;
using test_support::run_program;

// A cube, as the text of each format that takes one.
const double kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Corners are numbered from 0 and go counter-clockwise as seen from outside, so each face's normal
// points away from the cube. For {0, 3, 2, 1} the edges (0, 2, 0) and (2, 0, 0) have the cross
// product (0, 0, -4), which points out of the bottom.
const int kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                          {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};

// The stretch applies to x only. It changes the text and the shape but not the counts: the first
// line is "v -1 -1 -1" at 1 and "v -2.5 -1 -1" at 2.5.
std::string cube_obj(double stretch = 1) {
  std::ostringstream out;
  for (const auto& c : kCorners)
    out << "v " << c[0] * stretch << ' ' << c[1] << ' ' << c[2] << '\n';
  // OBJ counts vertices from 1, so {0, 3, 2, 1} is written as "f 1 4 3 2".
  for (const auto& q : kQuads)
    out << "f " << q[0] + 1 << ' ' << q[1] + 1 << ' ' << q[2] + 1 << ' ' << q[3] + 1 << '\n';
  return out.str();
}
std::string cube_off() {
  std::ostringstream out;
  // The counts are vertices, faces and edges, and must agree with the lines below. The edge count
  // may stay 0. Unlike OBJ, the indexes start at 0, and each face line opens with its number of
  // corners.
  out << "OFF\n8 6 0\n";
  for (const auto& c : kCorners) out << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
  for (const auto& q : kQuads)
    out << "4 " << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << q[3] << '\n';
  return out.str();
}
std::string cube_ply() {
  std::ostringstream out;
  // The header fixes how the body is read: 8 lines of three floats, then 6 lines that each hold a
  // corner count and that many indexes from 0.
  out << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
         "property float z\nelement face 6\nproperty list uchar int vertex_indices\nend_header\n";
  for (const auto& c : kCorners) out << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
  for (const auto& q : kQuads)
    out << "4 " << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << q[3] << '\n';
  return out.str();
}
std::string cube_stl() {
  std::ostringstream out;
  out << "solid cube\n";
  for (const auto& q : kQuads) {
    // STL holds triangles only, so each quad is cut along the diagonal from its first corner: {0,
    // 3, 2, 1} gives 0, 3, 2 and 0, 2, 1. Both halves keep the quad's winding, and the six quads
    // make 12 facets.
    const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto& t : tris) {
      // With a zero normal, only the order of the vertices tells which side of a facet is the
      // outside.
      out << " facet normal 0 0 0\n  outer loop\n";
      for (const int v : t) {
        out << "   vertex " << kCorners[v][0] << ' ' << kCorners[v][1] << ' ' << kCorners[v][2]
            << '\n';
      }
      out << "  endloop\n endfacet\n";
    }
  }
  out << "endsolid cube\n";
  return out.str();
}

// Gives each test an empty scratch folder and the path of the built programs. Tests put their
// inputs and outputs under scratch_, which is also the working folder of the programs run there,
// so relative arguments are resolved against it.
class Collections : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary_dir = std::getenv("KXL_BINARY_DIR");
    // A fatal failure here keeps the test body from running, so no test goes on without a program
    // path.
    ASSERT_NE(binary_dir, nullptr);
    bin_ = fs::path(binary_dir) / "bin";
    source_ = fs::path(binary_dir) / "..";
    // The process number keeps test processes that run side by side apart. Tests of one process
    // use the same path one after another, hence the removal before the folder is made.
    scratch_ = fs::path(::testing::TempDir()) / ("collections_" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // The path is relative to scratch_. Missing parent folders are made, and a file already there is
  // replaced, which is how tests edit a model between two runs.
  fs::path write(const fs::path& path, std::string_view text) const {
    const fs::path full = scratch_ / path;
    fs::create_directories(full.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a program started later reads the file.
    std::ofstream(full, std::ios::binary) << text;
    return full;
  }
  // Every file under `dir` with its size and time, to see that nothing changed there.
  static std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(
      const fs::path& dir) {
    // Keyed by path, so two snapshots compare equal whatever order the folder is walked in.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
      // A folder counts with size 0 but keeps its time. A file added and removed again between two
      // snapshots can therefore still show, through the time of the folder that held it.
      files[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    }
    return files;
  }

  fs::path bin_;
  fs::path source_;
  fs::path scratch_;
};

// The entry's Exec line with the file manager's fields filled in: %s the size, %u the file's
// address, %o the output; the program found in the build tree under its short name.
std::vector<std::string> exec_line(const fs::path& entry, const fs::path& program, std::size_t size,
                                   const std::string& uri, const std::string& output) {
  std::istringstream lines(file_text(entry));
  std::string exec;
  for (std::string line; std::getline(lines, line);) {
    // The match is at the start of the line, so "TryExec=" is not taken. With several Exec lines
    // the last one counts; with none the result is an empty list, which the caller must check
    // before using its first word.
    if (line.starts_with("Exec=")) exec = line.substr(5);
  }
  std::vector<std::string> words;
  std::istringstream split(exec);
  // The line is split before its fields are filled in, so an output path with a blank in it stays
  // one argument. A field is replaced only where it stands as a word of its own.
  for (std::string word; split >> word;) {
    if (word == "korvander-thumbnailer") {
      words.push_back(program.string());
    } else if (word == "%s") {
      words.push_back(std::to_string(size));
    } else if (word == "%u") {
      words.push_back(uri);
    } else if (word == "%o") {
      words.push_back(output);
    } else {
      words.push_back(word);
    }
  }
  return words;
}

// A path as a file:// address, every byte but the unreserved ones escaped.
std::string uri_of(const fs::path& path) {
  std::string uri = "file://";
  for (const char byte : path.string()) {
    // A plain char may be negative for bytes from 0x80 up, which isalnum does not accept and which
    // %02X would print with leading F digits. As unsigned, the byte C3 becomes "%C3".
    const auto c = static_cast<unsigned char>(byte);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
      uri += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the closing zero.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      uri += escape;
    }
  }
  return uri;
}

// Pixels of a 256 x 256 thumbnail that are not the sample picture's own.
std::size_t model_pixels(const RgbImage& png) {
  // The picture is generated here again and serves as the background to compare with. The PNG must
  // hold at least kPicturePixelCount pixels in the picture's own row order, so a thumbnail of
  // another size cannot be passed.
  const std::vector<std::uint8_t> picture = sample_assets::make_picture_file();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < kPicturePixelCount; ++i) {
    // The picture stores a palette index for each pixel, and the palette three 6-bit values for
    // each index. The PNG has 8-bit colours, so the comparison widens the palette values first.
    const std::uint8_t index = picture[kPicturePixelOffset + i];
    for (std::size_t c = 0; c < 3; ++c) {
      if (png.rgb[3 * i + c] != expand_6bit(picture[kPaletteOffset + 3 * index + c])) {
        ++differ;
        // One differing channel is enough, and a pixel counts once. A model pixel that happens to
        // have the picture's colour is not counted, so the result is a lower bound of the model's
        // area.
        break;
      }
    }
  }
  return differ;
}

TEST_F(Collections, TheThumbnailerRunAsTheDesktopRunsItShowsModelsOfEveryFormat) {
  const fs::path entry = fs::path(KXL_SOURCE_DIR) / "install/korvander.thumbnailer";
  // The blank in the folder and the blank and '#' in the first name take the escapes of uri_of
  // through the program. These four are written by the test, so each listed format has a model on
  // every machine.
  std::vector<fs::path> models = {
      write("in code/cube #1.obj", cube_obj(2.5)), write("in code/cube.off", cube_off()),
      write("in code/cube.ply", cube_ply()), write("in code/cube.stl", cube_stl())};
  for (const char* file :
       {"/usr/share/assimp/models/Collada/duck.dae", "/usr/share/assimp/models/3MF/box.3mf",
        "/usr/share/assimp/models/glTF2/Box/glTF-Binary/Box.glb",
        "/usr/share/glmark2/models/horse.3ds"}) {
    // Models from installed packages are added where they exist; their absence does not fail the
    // test.
    if (fs::exists(file)) models.emplace_back(file);
  }
  for (const fs::path& model : models) {
    for (const std::size_t size : {std::size_t{128}, std::size_t{256}}) {
      SCOPED_TRACE(model.string() + " at " + std::to_string(size));
      const fs::path out = scratch_ / ("thumb-" + std::to_string(size) + ".png");
      const std::vector<std::string> words =
          exec_line(entry, bin_ / "thumbnailer", size, uri_of(model), out);
      ASSERT_FALSE(words.empty());
      // The first word is the program and the rest are its arguments. The check for an empty list
      // above comes first because words[0] needs it.
      const ProgramRun run = run_program(words[0], {words.begin() + 1, words.end()}, scratch_);
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.err, "");
      // decode_image is given bytes, while file_text returns a string, so the lambda copies one
      // into the other.
      const RgbImage png = decode_image([&] {
        const std::string bytes = file_text(out);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
      }());
      EXPECT_EQ(png.width, size);
      EXPECT_EQ(png.height, size);
      // The model is there: a good part of the frame is not the picture.
      if (size == 256) {
        // The frame has 65,536 pixels, so the model must change more than about 1.5 percent of
        // them. This is asked at 256 only, where thumbnail and picture match pixel for pixel.
        EXPECT_GT(model_pixels(png), 1000u);
      }
      // The next model at this size uses the same output name. Without the removal, a run that
      // wrote nothing could pass on the old thumbnail.
      fs::remove(out);
    }
  }
  EXPECT_GE(models.size(), 4u);
}

// Thunar's tumbler makes the output itself, empty, and reads it through the descriptor it keeps.
TEST_F(Collections, TheThumbnailerWritesIntoAnOutputTheFileManagerMadeAndHoldsOpen) {
  const fs::path model = write("cube.obj", cube_obj());
  const fs::path out = scratch_ / "tumbler-AB12CD.png";
  // O_EXCL makes sure the test itself created the file, empty. O_CLOEXEC closes the descriptor in
  // the started program, which knows the output by its path alone.
  const int held = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  const ProgramRun run =
      run_program(bin_ / "thumbnailer", {"-s", "64", uri_of(model), out}, scratch_);
  EXPECT_EQ(run.code, 0) << run.err;
  std::vector<std::uint8_t> through(1 << 20);
  // The descriptor stays with the file it opened. Had the program put a new file in its place by
  // renaming, this read would still see the old empty one and return 0.
  const ssize_t n = ::pread(held, through.data(), through.size(), 0);
  ::close(held);
  // The PNG signature alone is 8 bytes, so there must be something behind it.
  ASSERT_GT(n, 8);
  through.resize(static_cast<std::size_t>(n));
  const RgbImage png = decode_image(through);
  EXPECT_EQ(png.width, 64u);
  // A file it cannot show leaves the held file empty.
  const int again = ::open(out.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  // The second opening also emptied the file, so the size checked below cannot come from the first
  // thumbnail.
  ASSERT_GE(again, 0);
  const fs::path bad = write("bad.obj", "not a model\n");
  EXPECT_EQ(run_program(bin_ / "thumbnailer", {"-s", "64", bad, out}, scratch_).code, 1);
  struct stat facts {};
  // Asking the descriptor gives the size of the held file itself, even if the path had come to
  // name another.
  ASSERT_EQ(::fstat(again, &facts), 0);
  EXPECT_EQ(facts.st_size, 0);
  ::close(again);
}

TEST_F(Collections, TheThumbnailerRefusesWhatItCannotShowAndWritesNothing) {
  // Each case is a file's name and contents, the settings for the run and a piece of the expected
  // message.
  struct Case {
    std::string name, text;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string said;  // in the one line on standard error
  };
  // A PLY header without its end_header line: 4,000,000 comment lines of 30 bytes, about 120 MB,
  // which keep the reader busy past the one-second limit of the last case.
  std::string hang = "ply\nformat ascii 1.0\nelement vertex 3\n";
  for (int i = 0; i < 4'000'000; ++i) hang += "comment the header never ends\n";
  const std::vector<Case> cases = {
      {"notes.obj", "these are my notes, not a model\n", {}, "no triangle mesh"},
      {"empty.stl", "", {}, "empty"},
      {"notes.txt", "hello\n", {}, ""},
      {"hang.ply", hang, {{"KXL_THUMBNAIL_TIME_LIMIT", "1"}}, "took more than 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path model = write("refused/" + c.name, c.text);
    const fs::path out = scratch_ / "refused" / "out.png";
    const ProgramRun run =
        run_program(bin_ / "thumbnailer", {"-s", "128", model, out}, scratch_, c.settings);
    EXPECT_EQ(run.code, 1) << run.err;
    // An empty piece is found in every text, so for notes.txt the message is checked only for
    // being one line.
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(out));
    // Nor a temporary beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch_ / "refused")) ++files;
    // Only the model itself is left in the folder. That holds for each case because the loop
    // removes its model at the end, so the next one starts with the folder empty.
    EXPECT_EQ(files, 1u);
    fs::remove(model);
  }
  // Wrong arguments and a malformed setting: exit code 2.
  const fs::path cube = write("cube.obj", cube_obj());
  // The cases are a size of 0, a size of 4097, no size at all, no output, and a time limit that is
  // not a number. The output name is relative, so it would appear in scratch_, where the check
  // below looks.
  for (const auto& [args, settings] : std::vector<
           std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::string>>>>{
           {{"-s", "0", cube, "o.png"}, {}},
           {{"-s", "4097", cube, "o.png"}, {}},
           {{cube, "o.png"}, {}},
           {{"-s", "64", cube}, {}},
           {{"-s", "64", cube, "o.png"}, {{"KXL_THUMBNAIL_TIME_LIMIT", "soon"}}}}) {
    const ProgramRun run = run_program(bin_ / "thumbnailer", args, scratch_, settings);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_FALSE(fs::exists(scratch_ / "o.png"));
  }
}

TEST_F(Collections, TheEntryNamesOnlyTypesTheDesktopKnows) {
  const std::string entry = file_text(fs::path(KXL_SOURCE_DIR) / "install/korvander.thumbnailer");
  std::smatch types;
  // The key must stand at the start of a line; the first group takes the list up to the line's
  // end.
  ASSERT_TRUE(std::regex_search(entry, types, std::regex("\nMimeType=([^\n]*)\n")));
  const std::string known =
      file_text("/usr/share/mime/types") + file_text("/usr/share/mime/aliases");
  // file_text returns an empty text for a file that cannot be opened, so a missing type database
  // leads to a skip rather than a failure for every type.
  if (known.empty()) GTEST_SKIP() << "shared-mime-info is not installed";
  std::istringstream list(types[1].str());
  std::size_t count = 0;
  for (std::string type; std::getline(list, type, ';');) {
    if (type.empty()) continue;
    ++count;
    // Dots and plus signs are escaped so that they stand for themselves: "a/b+c" is searched as
    // "a/b\+c". The name must begin a line and end at a line end, as in the list of types, or at a
    // blank, as for the first name in the list of aliases. A longer type that merely starts the
    // same does not match.
    EXPECT_TRUE(std::regex_search(
        known,
        std::regex("(^|\n)" + std::regex_replace(type, std::regex("[.+]"), "\\$&") + "[\n ]")))
        << type;
  }
  EXPECT_GE(count, 6u);
  EXPECT_NE(entry.find("\nTryExec=korvander-thumbnailer\n"), std::string::npos);
}

// Names come in page order and as the HTML has them, with its escapes left in. A tile counts only
// if its key is exactly 32 lower-case hex digits.
std::vector<std::string> tiles_of(const std::string& page) {
  std::vector<std::string> names;
  const std::regex tile("<li class=\"tile\" data-key=\"[0-9a-f]{32}\" data-name=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tile); it != std::sregex_iterator();
       ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}
// Counts the direct entries of the folder, subfolders included, without going into them.
std::size_t files_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST_F(Collections, TheGalleryShowsAFolderAndRedoesOnlyWhatChanged) {
  const fs::path dir = scratch_ / "models";
  write("models/cube.obj", cube_obj());
  write("models/sub/long.stl", cube_stl());
  write("models/sub/deeper/cube.ply", cube_ply());
  // The header promises 99,999 vertices, but two bytes follow, so this file has a model's suffix
  // and must be refused by its contents.
  write("models/bad.ply",
        "ply\nformat binary_little_endian 1.0\nelement vertex 99999\nend_header\nxx");
  write("models/empty.stl", "");
  write("models/readme.txt", "not a model");
  write("models/.hidden/cube.obj", cube_obj());
  if (fs::exists("/usr/share/assimp/models/Collada/duck.dae")) {
    fs::copy_file("/usr/share/assimp/models/Collada/duck.dae", dir / "duck.dae");
  }
  // Three models are the test's own and the duck is a fourth where installed. The counts below are
  // derived from this number, so the test holds on both kinds of machine.
  const std::size_t good = fs::exists(dir / "duck.dae") ? 4 : 3;
  const auto before = snapshot(dir);
  const fs::path out = scratch_ / "gallery";
  // Each call runs the same command in a new process, so one run can know of an earlier one only
  // through what lies on disk.
  const auto gallery = [&] { return run_program(bin_ / "gallery", {dir, out}, scratch_); };

  ProgramRun run = gallery();
  ASSERT_EQ(run.code, 0) << run.err;
  std::string page = file_text(out / "index.html");
  std::vector<std::string> names = tiles_of(page);
  EXPECT_EQ(names.size(), good) << page;
  EXPECT_EQ(names.front(), "cube.obj");
  EXPECT_NE(std::find(names.begin(), names.end(), "sub/deeper/cube.ply"), names.end());
  // The cube's six quads are counted as 12 triangles.
  EXPECT_NE(page.find("OBJ, 12 faces"), std::string::npos) << page;
  for (const char* refused :
       {"bad.ply</span>: <span class=\"reason\">", "empty.stl</span>: <span class=\"reason\">"}) {
    EXPECT_NE(page.find(refused), std::string::npos) << page;
  }
  EXPECT_EQ(page.find("readme"), std::string::npos);
  EXPECT_EQ(page.find(".hidden"), std::string::npos);
  // Two files for each model shown and none for the two refused: 6 with three good models, 8 with
  // four.
  EXPECT_EQ(files_in(out / "models"), 2 * good);
  for (const char* name : {"gallery.js", "gallery.css", "korvander-gallery.tsv"}) {
    EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
  }
  // A refused file counts as prepared, since it had to be tried. With three good models the line
  // reads "3 shown, 2 refused (5 prepared now, 0 kept"; the text file and the hidden folder are in
  // none of these counts.
  EXPECT_NE(run.out.find(std::to_string(good) + " shown, 2 refused (" + std::to_string(good + 2) +
                         " prepared now, 0 kept"),
            std::string::npos)
      << run.out;

  // Again: nothing prepared, the same page.
  run = gallery();
  ASSERT_EQ(run.code, 0) << run.err;
  // The refused files are kept as well, so a file that failed is not tried again while it stays
  // the same.
  EXPECT_NE(run.out.find("(0 prepared now, " + std::to_string(good + 2) + " kept"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(file_text(out / "index.html"), page);
  EXPECT_EQ(snapshot(dir), before);  // DIR is only read

  // A changed model is prepared again, its old files go; a removed one leaves the page; a
  // record damaged by hand costs only its models.
  const std::string old_key = std::regex_replace(
      page, std::regex("[^]*data-key=\"([0-9a-f]{32})\" data-name=\"cube.obj\"[^]*"), "$1");
  // The stretch gives the cube other bytes and thereby another key. The old key had to be read
  // before this, from the page of the earlier runs, because the next run replaces that page.
  write("models/cube.obj", cube_obj(3));
  fs::remove(dir / "sub/long.stl");
  // The test has just changed DIR itself, so what the next run must leave alone is recorded anew.
  const auto edited = snapshot(dir);
  run = gallery();
  ASSERT_EQ(run.code, 0) << run.err;
  // Of the good + 2 files one is gone and one changed, which leaves good unchanged. With three
  // good models these are cube.ply and the two refused files.
  EXPECT_NE(run.out.find("(1 prepared now, " + std::to_string(good) + " kept"), std::string::npos)
      << run.out;
  page = file_text(out / "index.html");
  names = tiles_of(page);
  EXPECT_EQ(names.size(), good - 1);
  EXPECT_EQ(std::find(names.begin(), names.end(), "sub/long.stl"), names.end());
  EXPECT_FALSE(fs::exists(out / "models" / (old_key + ".png")));
  // The files of the removed model and those under the changed model's old key must both be gone,
  // so three good models leave 4 files.
  EXPECT_EQ(files_in(out / "models"), 2 * (good - 1));

  EXPECT_EQ(snapshot(dir), edited);
  // Nothing was written beside OUT.
  std::size_t beside = 0;
  // Each comparison adds 0 or 1. The two files run_program uses for output lie next to scratch_,
  // not in it, so they are not counted.
  for (const auto& e : fs::directory_iterator(scratch_))
    beside += e.path() != dir && e.path() != out;
  EXPECT_EQ(beside, 0u);
}

TEST_F(Collections, TheGalleryRedoesAModelWhenAFileItRefersToChanges) {
  write("models/boxed.obj", "mtllib boxed.mtl\nusemtl shiny\n" + cube_obj());
  write("models/boxed.mtl", "newmtl shiny\nKd 1 0 0\n");
  const auto gallery = [&] {
    return run_program(bin_ / "gallery", {scratch_ / "models", scratch_ / "out"}, scratch_);
  };
  ASSERT_EQ(gallery().code, 0);
  ProgramRun run = gallery();
  EXPECT_NE(run.out.find("(0 prepared now, 1 kept"), std::string::npos) << run.out;
  // The new text is as long as the old and boxed.obj is untouched, so neither the model nor any
  // file size gives the change away.
  write("models/boxed.mtl", "newmtl shiny\nKd 0 1 0\n");
  run = gallery();
  EXPECT_NE(run.out.find("(1 prepared now, 0 kept"), std::string::npos) << run.out;
}

// A long run stopped on the way loses none of the models it prepared.
TEST_F(Collections, AGalleryStoppedOnTheWayKeepsWhatItMade) {
  // Three models that are soon done, with a fourth below that keeps the run from finishing before
  // it is stopped.
  for (const char* name : {"models/a.obj", "models/b.obj", "models/c.obj"}) write(name, cube_obj());
  std::string hang = "ply\nformat ascii 1.0\nelement vertex 3\n";
  for (int i = 0; i < 4'000'000; ++i) hang += "comment the header never ends\n";
  write("models/hang.ply", hang);
  const fs::path out = scratch_ / "out";
  // Started by hand because run_program waits for the end, while this test needs the process id to
  // stop the run on its way.
  const pid_t gallery = ::fork();
  // The child gets a limit of 120 s, longer than the 60 s the parent waits, so the endless file is
  // not given up before the signal comes.
  if (gallery == 0) {
    ::setenv("KXL_IMPORT_TIME_LIMIT", "120", 1);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    const std::string program = (bin_ / "gallery").string();
    const std::string dir = (scratch_ / "models").string();
    ::execl(program.c_str(), program.c_str(), dir.c_str(), out.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_GT(gallery, 0);
  // The record, once it names the three cubes (it is written every ten seconds).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t shown = 0;
  while (shown < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Until the record exists this is an empty text, which counts as no models and keeps the loop
    // going.
    const std::string record = file_text(out / "korvander-gallery.tsv");
    shown = static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
    shown = shown > 0 ? shown - 1 : 0;  // its first line says what it is
  }
  ::kill(gallery, SIGINT);
  int status = 0;
  // Waiting for the end first means that nothing is still being written while the folder is
  // examined below.
  ASSERT_EQ(::waitpid(gallery, &status, 0), gallery);
  // The run must end by the signal itself, not with an exit code of its own.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // Checked only after the child was stopped and waited for, so a failure here leaves no process
  // running.
  ASSERT_EQ(shown, 3u);
  EXPECT_FALSE(fs::exists(out / "index.html"));
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
  }
  // With a limit of 1 s the endless file is now refused instead of waited for. It is the one
  // prepared; the three cubes must come from the record of the stopped run.
  const ProgramRun again = run_program(bin_ / "gallery", {scratch_ / "models", out}, scratch_,
                                       {{"KXL_IMPORT_TIME_LIMIT", "1"}});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("3 shown, 1 refused (1 prepared now, 3 kept"), std::string::npos)
      << again.out;
}

TEST_F(Collections, TheGalleryRefusesAnOutThatWouldChangeDir) {
  write("models/cube.obj", cube_obj());
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // The first three put OUT inside DIR, at DIR and around DIR. Then come a DIR that is missing and
  // an OUT whose parent folders are missing, all with code 1; a missing argument and an unknown
  // option give 2.
  for (const Case& c :
       {Case{{"models", "models/gallery"}, 1}, Case{{"models", "models"}, 1},
        Case{{"models", "."}, 1}, Case{{"missing", "out"}, 1}, Case{{"models", "no/such/out"}, 1},
        Case{{"models"}, 2}, Case{{"--nothing", "models", "out"}, 2}}) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ProgramRun run = run_program(bin_ / "gallery", c.args, scratch_);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_FALSE(fs::exists(scratch_ / "models/gallery"));
    EXPECT_FALSE(fs::exists(scratch_ / "index.html"));
    EXPECT_FALSE(fs::exists(scratch_ / "models/index.html"));
  }
  // OUT's own folders may not lead out of it.
  fs::create_directories(scratch_ / "out");
  fs::create_directories(scratch_ / "elsewhere");
  // OUT itself is acceptable here, but its models folder is a link to a place outside, so
  // following it would write into elsewhere.
  fs::create_directory_symlink(scratch_ / "elsewhere", scratch_ / "out/models");
  const ProgramRun run = run_program(bin_ / "gallery", {"models", "out"}, scratch_);
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(files_in(scratch_ / "elsewhere"), 0u);
}

}  // namespace
}  // namespace kxl
