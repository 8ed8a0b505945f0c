// The tools as a user runs them, each in a process of its own: a name or text taken from a
// file, and a path given on the command line, reach the terminal in the printable form of
// common/shown_text.h; and every program names itself as it was run, suggesting only the
// commands that exist there (platform/program_name.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/three_ds_chunks.h"
#include "tests/converter/converter_fixtures.h"
#include "tests/support/program_run.h"
#include "tools/three_ds/three_ds_writer.h"

namespace kxl {
namespace {

namespace fs = std::filesystem;
using three_ds::ChunkWriter;

// A name that would clear the screen and break the line, and how the programs show it.
const std::string kName = "\x1B[2J\nbox";
const std::string kShownName = "\\x1B[2J\\nbox";

using test_support::ProgramRun;

using converter::fixtures::Face;
using converter::fixtures::three_ds_file;
using converter::fixtures::Vertex;

// An object block named `name` with its vertices and faces, by default one face over the first
// three.
void object(ChunkWriter& w, std::string_view name, const std::vector<Vertex>& vertices,
            const std::vector<Face>& faces = {{0, 1, 2}}) {
  converter::fixtures::write_object(w, name, vertices, faces);
}

const std::vector<Vertex> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary_dir = std::getenv("KXL_BINARY_DIR");
    ASSERT_NE(binary_dir, nullptr);
    bin_ = fs::path(binary_dir) / "bin";
    dir_ = fs::path(::testing::TempDir()) / ("programs_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `program` with `args` in the scratch folder, standard output and error kept.
  ProgramRun run(const fs::path& program, const std::vector<std::string>& args) const {
    return test_support::run_program(program, args, dir_);
  }

  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path bin_;
  fs::path dir_;
};

// No byte below 20h but the lines' own breaks, no 7Fh, and no piece of kName's raw form.
void expect_printable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || byte == '\n') << "byte " << int{byte} << ":\n"
                                                                << text;
  }
  EXPECT_EQ(text.find("[2J\n"), std::string::npos) << text;
}

TEST_F(Programs, NamesAndPathsFromFilesReachTheTerminalPrintable) {
  const std::string bad_index = write("bad_index.3ds", three_ds_file([](ChunkWriter& w) {
                                        object(w, kName, kTriangle, {{0, 1, 9}});
                                      }));
  const std::string far_vertex = write("far_vertex.3ds", three_ds_file([](ChunkWriter& w) {
                                         object(w, kName, {{0, 0, 0}, {1e9f, 0, 0}, {0, 1, 0}});
                                       }));
  const std::string no_vertices =
      write("no_vertices.3ds", three_ds_file([](ChunkWriter& w) { object(w, kName, {}, {}); }));
  // A light dropping a block named so, then the first object and a second.
  const std::string listed = write("listed.3ds", three_ds_file([](ChunkWriter& w) {
                                     w.begin(three_ds::kObjectBlock);
                                     w.cstring(kName);
                                     w.begin(three_ds::kLight);
                                     for (const float c : {0.0f, 0.0f, 10.0f})
                                       w.f32(c);  // where it stands
                                     w.end();
                                     w.end();
                                     object(w, kName, kTriangle);
                                     object(w, "b", {{0, 0, 2}, {1, 0, 2}, {0, 1, 3}});
                                   }));
  // The second object lies too far for the scale that fits the first.
  const std::string later = write("later.3ds", three_ds_file([](ChunkWriter& w) {
                                    object(w, "a", kTriangle);
                                    object(w, kName, {{0, 0, 0}, {1e9f, 0, 0}, {0, 1e9f, 0}});
                                  }));
  // Paths that hold the name: a model at scale 1 too large (its coordinates wrap), a model of
  // faces the preparation drops as degenerate, a picture, and files that are not there.
  const std::string wide = write(kName + ".3ds", three_ds_file([](ChunkWriter& w) {
                                   object(w, "w", {{0, 0, 0}, {200, 0, 0}, {0, 200, 0}});
                                 }));
  const std::string flat = write(kName + "flat.3ds", three_ds_file([](ChunkWriter& w) {
                                   object(w, "a", kTriangle, {{0, 0, 1}});
                                   object(w, "b", kTriangle, {{1, 1, 2}});
                                 }));
  const std::string picture = write(kName + ".png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  const std::string missing = (dir_ / (kName + "missing")).string();
  const std::string json =
      R"({"asset":{"version":"2.0"},"buffers":[{"uri":"\u001b[2J\nbox.bin","byteLength":36}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,)"
      R"("componentType":5126,"count":3,"type":"VEC3","max":[1,1,0],"min":[0,0,0]}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],)"
      R"("scenes":[{"nodes":[0]}],"scene":0})";
  const std::string gltf = write("refers.gltf", {json.begin(), json.end()});

  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    int code;
    bool on_stdout;  // where the name is shown
    std::string shown;
  };
  const std::string shown_dir = dir_.string() + "/" + kShownName;
  const Case cases[] = {
      {"converter: the screen's object line",
       "converter",
       {bad_index, "out.dcc", "1"},
       153,
       true,
       "Obj name:" + kShownName + "\n"},
      {"converter: a face naming a missing vertex",
       "converter",
       {bad_index, "out.dcc", "1"},
       153,
       false,
       "(\"" + kShownName + "\") of"},
      {"converter: a coordinate the scale cannot take",
       "converter",
       {far_vertex, "out.dcc", "1"},
       207,
       false,
       "(\"" + kShownName + "\") of"},
      {"converter: a scale that is not a number",
       "converter",
       {far_vertex, "out.dcc", kName},
       207,
       false,
       "the scale \"" + kShownName + "\" is not a number"},
      {"converter: a 3DS file that is not there",
       "converter",
       {missing, "out.dcc", "1"},
       2,
       false,
       "\"" + shown_dir + "missing\""},
      {"converter: the scale warning's advice",
       "converter",
       {wide, "out.dcc", "1"},
       0,
       false,
       "`meshinfo " + shown_dir + ".3ds`"},
      {"meshinfo: a face naming a missing vertex",
       "meshinfo",
       {bad_index},
       1,
       false,
       "(\"" + kShownName + "\") of"},
      {"meshinfo: a first object without vertices",
       "meshinfo",
       {no_vertices},
       1,
       false,
       "the first object \"" + kShownName + "\" of"},
      {"meshinfo: the listing's objects",
       "meshinfo",
       {listed},
       0,
       true,
       "object 1 \"" + kShownName + "\": 3 vertices"},
      {"meshinfo: the listing's dropped blocks",
       "meshinfo",
       {listed},
       0,
       true,
       "skipped light (block \"" + kShownName + "\")\n"},
      {"meshinfo: the warning naming the first object",
       "meshinfo",
       {listed},
       0,
       true,
       "show only the first, \"" + kShownName + "\";"},
      {"meshinfo: the converter's refusal of a later object",
       "meshinfo",
       {later},
       1,
       false,
       "(\"" + kShownName + "\") of"},
      {"meshinfo: the file line", "meshinfo", {wide}, 0, true, "file: " + shown_dir + ".3ds\n"},
      {"meshinfo: a preparation that fails after a sound .3ds part",
       "meshinfo",
       {flat},
       1,
       false,
       "meshinfo: " + shown_dir + "flat.3ds: no triangle mesh"},
      {"meshinfo: a file that is not there",
       "meshinfo",
       {missing + ".3ds"},
       1,
       false,
       "\"" + shown_dir + "missing.3ds\""},
      {"mesh_to_3ds: a model that is not there",
       "mesh_to_3ds",
       {missing, "out.3ds"},
       1,
       false,
       "mesh_to_3ds: " + shown_dir + "missing: no such file"},
      {"mesh_to_3ds: the output is the model",
       "mesh_to_3ds",
       {wide, wide},
       1,
       false,
       "the output " + shown_dir + ".3ds is the model " + shown_dir + ".3ds itself"},
      {"mesh_to_3ds: a file the model refers to",
       "mesh_to_3ds",
       {gltf, "out.3ds"},
       1,
       false,
       "the file \"" + kShownName + ".bin\" it refers to is missing"},
      {"mesh_to_3ds: what it wrote",
       "mesh_to_3ds",
       {wide, kName + "out.3ds"},
       0,
       true,
       kShownName + "out.3ds: "},
      {"picture: an input that is not a picture",
       "picture",
       {"to-scx", picture, "out.scx"},
       1,
       false,
       "picture: " + shown_dir + ".png: "},
      {"picture: the output is the input",
       "picture",
       {"to-png", picture, picture},
       1,
       false,
       shown_dir + ".png: the output is the input file " + shown_dir + ".png itself"},
      {"make_sample_assets: a folder that is not there",
       "make_sample_assets",
       {missing},
       1,
       false,
       "cannot create " + shown_dir + "missing/sample.3ds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun result = run(bin_ / c.program, c.args);
    EXPECT_EQ(result.code, c.code) << result.err;
    expect_printable(result.out);
    expect_printable(result.err);
    const std::string& stream = c.on_stdout ? result.out : result.err;
    EXPECT_NE(stream.find(c.shown), std::string::npos) << c.shown << "\nin:\n" << stream;
    // A failure is one line on standard error alone (the converter's screens stay above its
    // report).
    if (c.code != 0 && c.program != "converter") {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

// The converter's screen shows a name's bytes from 80h up as the code page 437 letters a
// DOS-era file means by them: their characters on a UTF-8 terminal; on any other, as they
// are but for 80h..9Fh, which such a terminal may take for controls (9Bh starts a command).
TEST_F(Programs, TheConvertersScreenShowsCodePage437Names) {
  write("old.3ds", three_ds_file([](ChunkWriter& w) { object(w, "caf\x82 \x9B[2J", kTriangle); }));
  const struct {
    const char* locale;
    std::string shown;
  } cases[] = {
      {"C.UTF-8", "Obj name:caf\xC3\xA9 \xC2\xA2[2J"},
      {"C", "Obj name:caf? ?[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    const ProgramRun result = run(bin_ / "converter", {"old.3ds", "old.dcc", "1"});
    ::unsetenv("LC_ALL");
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find('\x9B'), std::string::npos) << result.out;
  }
}

// Run under its installed name (a link named so) a program calls itself so in its usage and
// its messages and suggests the installed commands; run under its build name, the build's.
TEST_F(Programs, EachProgramNamesItselfAsRunAndSuggestsCommandsThatExistThere) {
  write("two.3ds", three_ds_file([](ChunkWriter& w) {
          object(w, "a", kTriangle);
          object(w, "b", {{0, 0, 2}, {1, 0, 2}, {0, 1, 3}});
        }));
  write("wide.3ds", three_ds_file([](ChunkWriter& w) {
          object(w, "w", {{0, 0, 0}, {200, 0, 0}, {0, 200, 0}});
        }));
  struct Case {
    std::string program;
    std::vector<std::string> args;
    // What the output holds, `%` standing for where the two runs differ.
    std::vector<std::string> holds;
  };
  const Case cases[] = {
      {"converter", {"--help"}, {"usage: %converter IN.3ds", "`%meshinfo IN.3ds` prints"}},
      {"converter", {}, {"(no 3DS file named: %converter IN.3ds OUT.dcc SCALE)"}},
      {"converter",
       {"wide.3ds", "out.dcc", "1"},
       {"%converter: warning: at scale 1", "`%meshinfo wide.3ds` prints"}},
      {"packer", {"--help"}, {"usage: %packer\n"}},
      {"packer", {}, {"%packer: zarvok.dcc holds 3 bytes"}},
      {"meshinfo",
       {"--help"},
       {"usage: %meshinfo [--no-simplify]", "are %mesh_to_3ds's\noptions", "that\n%mesh_to_3ds, "}},
      {"meshinfo", {"a", "b"}, {"usage: %meshinfo [--no-simplify]"}},
      {"meshinfo", {"missing.3ds"}, {"%meshinfo: cannot open \"missing.3ds\""}},
      {"meshinfo",
       {"two.3ds"},
       {"`%mesh_to_3ds two.3ds merged.3ds` merges them", "prepared (as %mesh_to_3ds, "}},
      {"mesh_to_3ds", {"--help"}, {"usage: %mesh_to_3ds [--no-simplify]"}},
      {"mesh_to_3ds", {"missing.obj", "out.3ds"}, {"%mesh_to_3ds: missing.obj: no such file"}},
      {"picture", {"--help"}, {"usage: %picture to-scx", "\n       %picture to-png"}},
      {"picture", {"to-png", "missing.scx", "out.png"}, {"%picture: missing.scx: cannot open"}},
      {"make_sample_assets", {"--help"}, {"usage: %make_sample_assets DIR"}},
      {"make_sample_assets", {"missing/dir"}, {"%make_sample_assets: cannot create missing/dir/"}},
      {"viewer", {"--help"}, {"usage: %viewer [--help | --check-settings]"}},
      {"viewer", {"--check-settings"}, {"%viewer: VIEWER_ESC_AFTER must be"}},
  };
  // A setting only the viewer reads, refused, so that its refusal names it.
  ::setenv("VIEWER_ESC_AFTER", "soon", 1);
  const auto installed_name = [](std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return "korvander-" + name;
  };
  write("zarvok.dcc", {0, 0, 0});
  for (const bool installed : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = installed ? installed_name(c.program) : c.program;
      SCOPED_TRACE(name + (c.args.empty() ? "" : " " + c.args[0]));
      fs::path program = bin_ / c.program;
      if (installed) {
        program = dir_ / name;
        if (!fs::exists(program)) fs::create_symlink(bin_ / c.program, program);
      }
      const ProgramRun result = run(program, c.args);
      const std::string said = result.out + result.err;
      for (const std::string& expected : c.holds) {
        std::string words;
        for (std::size_t at = 0; at < expected.size(); ++at) {
          if (expected[at] != '%') {
            words += expected[at];
            continue;
          }
          // The program or command named right after: installed, its installed name.
          const std::size_t end = expected.find_first_of(" :'`,\n", at + 1);
          const std::string command = expected.substr(at + 1, end - at - 1);
          words += installed ? installed_name(command) : command;
          at = end - 1;
        }
        EXPECT_NE(said.find(words), std::string::npos) << words << "\nin:\n" << said;
      }
      // Only commands that exist where it runs: the source tree's demo and the build's short
      // names installed, korvander in the build tree (a folder such as lib/korvander-xl is no
      // command).
      const std::string door = installed ? "korvander" : "./demo.sh";
      const std::regex absent(installed ? R"(\./demo\.sh)" : "korvander([^-]|$)");
      EXPECT_FALSE(std::regex_search(said, absent)) << said;
      if (c.program == "meshinfo" && (c.args[0] == "--help" || c.args[0] == "two.3ds")) {
        EXPECT_NE(said.find(door + (c.args[0] == "--help" ? " and the page share" : " does that")),
                  std::string::npos)
            << said;
      }
      if (installed) {
        for (const char* build : {"converter", "packer", "meshinfo", "mesh_to_3ds", "picture",
                                  "make_sample_assets", "viewer"}) {
          const std::string b = build;
          for (const std::string& as_command :
               {"usage: " + b + " ", "`" + b + " ", "\n" + b + ": "}) {
            EXPECT_EQ(("\n" + said).find(as_command), std::string::npos) << as_command << " in\n"
                                                                         << said;
          }
        }
        EXPECT_EQ(said.find("mesh_to_3ds,"), std::string::npos) << said;
        EXPECT_EQ(said.find("mesh_to_3ds's"), std::string::npos) << said;
        EXPECT_EQ(said.find("by packer"), std::string::npos) << said;
      }
    }
  }
  ::unsetenv("VIEWER_ESC_AFTER");
}

}  // namespace
}  // namespace kxl
