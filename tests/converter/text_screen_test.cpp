// The text screen model, its two presentations, and the list screens' field widths.
#include "converter/text_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "converter/chunk_reader.h"
#include "platform/fakes/fake_console.h"
#include "platform/memory_file_system.h"
#include "tests/converter/converter_fixtures.h"

namespace kxl::converter {
namespace {

using namespace fixtures;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(TextScreen, WritesOverOldCellsWithoutClearingThem) {
  TextScreen screen;
  screen.write_line("vertex x:-1234");
  screen.move_home();
  screen.write_line("vertex x:5");
  EXPECT_EQ(screen.row(0), "vertex x:51234");
  EXPECT_EQ(screen.cursor_row(), 1);
  screen.clear();
  EXPECT_TRUE(screen.rows().empty());
}

TEST(TextScreen, WrapsAtColumn80AndScrollsBelowRow25) {
  TextScreen screen;
  screen.write_line(std::string(85, 'w'));
  EXPECT_EQ(screen.row(0), std::string(80, 'w'));
  EXPECT_EQ(screen.row(1), "wwwww");
  screen.write_line(std::string(80, 'x'));  // a full row, then the break: one blank row
  EXPECT_EQ(screen.row(3), "");
  EXPECT_EQ(screen.cursor_row(), 4);
  screen.clear();
  for (int i = 0; i < 30; ++i) screen.write_line("line " + std::to_string(i));
  EXPECT_EQ(screen.row(0), "line 6");
  EXPECT_EQ(screen.row(23), "line 29");
  EXPECT_EQ(screen.row(24), "");
  EXPECT_EQ(screen.cursor_row(), 24);
}

// A message may hold a name from the file: it reaches the screen and the console in the
// printable form, its bytes from 80h up code page 437 letters of a cell each, a name of any
// length wrapping as any line does.
TEST(ProgressConsole, MessagesShowNamesInThePrintableForm) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    FakeConsole console;
    console.terminal = terminal;
    ProgressConsole progress(console, [] { return std::uint64_t{0}; });
    progress.message("Obj name:a\x1b[2J\nb\x7f\x82\xC3\xA9" + std::string(70, 'x'));
    progress.finish();
    const TextScreen& screen = progress.screen();
    EXPECT_EQ(screen.row(0), "Obj name:a\\x1B[2J\\nb\\x7F\x82\xC3\xA9" + std::string(53, 'x'));
    EXPECT_EQ(screen.row(1), std::string(17, 'x'));
    EXPECT_EQ(screen.cursor_row(), 2);
    // The console sees no byte of the name raw: no ESC but the redraw's own, no line break
    // but the lines' own.
    const std::string shown = console.out;
    EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(shown.find('\x7f'), std::string::npos);
    EXPECT_NE(shown.find("a\\x1B[2J\\nb"), std::string::npos) << shown;
    if (!terminal) {
      EXPECT_EQ(shown, "Obj name:a\\x1B[2J\\nb\\x7F\x82\xC3\xA9" + std::string(70, 'x') + "\n");
    }
  }
}

TEST(ProgressConsole, PlainOutputHasMessagesAsTheyComeAndEachScreenOnce) {
  FakeConsole console;
  ProgressConsole progress(console, [] { return std::uint64_t{0}; });
  const auto screen = [&](ScreenKind kind, std::string_view text) {
    const std::array lines = {text, std::string_view("second")};
    progress.show_screen(kind, lines);
  };
  progress.message("first message");
  progress.clear_screen();
  screen(ScreenKind::vertex_list, "v1");
  screen(ScreenKind::vertex_list, "v2");
  EXPECT_EQ(console.out, "first message\n");  // the screen is not final yet
  progress.clear_screen();
  screen(ScreenKind::face_list, "f1");
  screen(ScreenKind::surface_normals, "s1");  // a new kind ends the face screen
  progress.message("last");
  progress.finish();
  EXPECT_EQ(console.out, "first message\nv2\nsecond\nf1\nsecond\ns1\nsecond\nlast\n");
  EXPECT_EQ(console.out.find('\x1b'), std::string::npos);
}

TEST(ProgressConsole, TerminalRedrawsAtMost30TimesASecondAndEndsInTheFinalState) {
  struct Case {
    std::uint64_t step_ms;  // clock advance per reading
    std::size_t draws;      // expected for 100 updates and the final state
  };
  // A stopped clock: the first update and the final state. 1 ms per update: updates 1, 34, 67
  // and 100, the last already final. 40 ms per update: every one.
  constexpr Case kCases[] = {{0, 2}, {1, 4}, {40, 100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.step_ms);
    FakeConsole console;
    console.terminal = true;
    std::uint64_t now = 1000;
    ProgressConsole progress(console, [&] { return now += c.step_ms; });
    for (int i = 0; i < 100; ++i) {
      const std::string line = "faces:" + std::to_string(i);
      const std::array lines = {std::string_view(line)};
      progress.show_screen(ScreenKind::face_list, lines);
    }
    progress.finish();
    // Each draw erases below the screen once; the terminal itself is never cleared.
    EXPECT_EQ(count_of(console.out, "\x1b[J"), c.draws);
    EXPECT_EQ(console.out.find("\x1b[2J"), std::string::npos);
    // The last draw goes back up one row (the cursor was below the line), redraws the line,
    // and leaves the cursor at the start of the row below it.
    const std::string final_frame = console.out.substr(console.out.rfind("\r\x1b[1A"));
    EXPECT_EQ(final_frame, "\r\x1b[1Afaces:99\x1b[K\x1b[J\r\n\r");
  }
}

// Screens of numbers shown lazily must leave the console and the screen exactly as the same
// lines written out in full at once: random values of every length (so shorter numbers leave
// the tails of longer ones), messages and clears between them, a change of screen, on a
// terminal at several clock speeds and on a pipe.
TEST(ProgressConsole, NumberScreensMatchTheSameLinesWrittenInFull) {
  struct Step {
    int action;  // 0-5: a screen, 6: a message, 7: a clear
    std::array<std::int64_t, 3> values;
  };
  std::mt19937 random(7);
  std::uniform_int_distribution<int> action(0, 7), digits(0, 6);
  std::vector<Step> steps;
  for (int i = 0; i < 3000; ++i) {
    Step step{action(random), {}};
    for (auto& v : step.values) {
      const int n = digits(random);
      std::int64_t magnitude = std::uniform_int_distribution<std::int64_t>(0, 9)(random);
      for (int d = 0; d < n; ++d) magnitude = magnitude * 10 + (i + d) % 10;
      v = (i % 3 == 0) ? -magnitude : magnitude;
    }
    steps.push_back(step);
  }
  constexpr std::array<std::string_view, 3> kLabels = {"faces:", "face a:", "x:"};
  static constexpr std::array<ProgressField, 3> kFaceFields = {
      {{"faces:", 8}, {"face a:", 8}, {"x:", 8}}};
  static constexpr std::array<ProgressField, 3> kVertexFields = {
      {{"faces:", 0}, {"face a:", 0}, {"x:", 0}}};
  for (const bool terminal : {true, false}) {
    for (const std::uint64_t step_ms : {0u, 1u, 7u, 40u}) {
      SCOPED_TRACE(std::to_string(terminal) + " " + std::to_string(step_ms));
      FakeConsole lazy_console, full_console;
      lazy_console.terminal = full_console.terminal = terminal;
      std::uint64_t lazy_now = 0, full_now = 0;
      ProgressConsole lazy(lazy_console, [&] { return lazy_now += step_ms; });
      ProgressConsole full(full_console, [&] { return full_now += step_ms; });
      for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.action == 6) {
          lazy.message("note " + std::to_string(i));
          full.message("note " + std::to_string(i));
        } else if (step.action == 7) {
          lazy.clear_screen();
          full.clear_screen();
        } else {
          // Mostly the face screen; now and then the vertex screen, with one line fewer.
          const bool faces = step.action < 5;
          const ScreenKind kind = faces ? ScreenKind::face_list : ScreenKind::vertex_list;
          const std::size_t count = faces ? 3 : 2;
          const int width = faces ? 8 : 0;
          std::array<ScreenLine, 3> texts = {ScreenLine(""), ScreenLine(""), ScreenLine("")};
          std::array<std::string_view, 3> views;
          for (std::size_t l = 0; l < count; ++l) {
            texts[l] = ScreenLine(kLabels[l]).append_number(step.values[l], width);
            views[l] = texts[l].view();
          }
          const auto& fields = faces ? kFaceFields : kVertexFields;
          lazy.show_screen(kind, std::span(fields.data(), count),
                           std::span(step.values.data(), count));
          full.show_screen(kind, std::span(views.data(), count));
        }
        if (i % 97 == 0) {
          ASSERT_EQ(lazy.screen().rows(), full.screen().rows()) << "step " << i;
          ASSERT_EQ(lazy.screen().cursor_row(), full.screen().cursor_row()) << "step " << i;
          ASSERT_EQ(lazy.screen().cursor_column(), full.screen().cursor_column()) << "step " << i;
        }
      }
      lazy.finish();
      full.finish();
      EXPECT_EQ(lazy_console.out, full_console.out);
      EXPECT_EQ(lazy.screen().rows(), full.screen().rows());
    }
  }
}

// Runs of screens shown at once must leave the console and the screen exactly as the same
// screens shown one by one: runs of every length of signed and unsigned 16-bit numbers, in
// fields narrower and wider than their numbers, one run sometimes going on the screen the
// run before left, with messages and clears between runs, on a terminal at several clock speeds
// and on a pipe.
TEST(ProgressConsole, RunsOfScreensMatchTheSameScreensShownOneByOne) {
  static constexpr std::array<ProgressField, 3> kNarrow = {
      {{"count:"}, {"x:", 0, Shown16::as_signed}, {"y:", 3, Shown16::as_signed}}};
  static constexpr std::array<ProgressField, 3> kWide = {
      {{"face:", 5}, {"a:", 8}, {"n.x:", 10, Shown16::as_signed}}};
  using Screen = std::array<ProgressConsole::Number, 3>;
  std::mt19937 random(11);
  // Mostly short numbers, now and then the longest of their kind.
  const auto number = [&](Shown16 numbers) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    if (numbers == Shown16::as_unsigned) {
      if (pick == 0) return 65535;
      return std::uniform_int_distribution<int>(0, pick < 5 ? 99 : 9999)(random);
    }
    if (pick == 0) return -32768;
    return std::uniform_int_distribution<int>(pick < 5 ? -99 : -9999, pick < 5 ? 99 : 9999)(random);
  };
  struct Run {
    int action;  // 0-3: narrow screens, 4-6: wide screens, 7: a message, 8: a clear
    std::vector<Screen> screens;
  };
  std::vector<Run> runs;
  for (int i = 0; i < 400; ++i) {
    Run run{std::uniform_int_distribution<int>(0, 8)(random), {}};
    const auto& fields = run.action < 4 ? kNarrow : kWide;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 40)(random);
    for (std::size_t k = 0; k < length && run.action < 7; ++k) {
      run.screens.push_back(
          {number(fields[0].numbers), number(fields[1].numbers), number(fields[2].numbers)});
    }
    runs.push_back(std::move(run));
  }
  for (const bool terminal : {true, false}) {
    for (const std::uint64_t step_ms : {0u, 1u, 7u, 40u}) {
      SCOPED_TRACE(std::to_string(terminal) + " " + std::to_string(step_ms));
      FakeConsole runs_console, single_console;
      runs_console.terminal = single_console.terminal = terminal;
      std::uint64_t runs_now = 0, single_now = 0;
      ProgressConsole at_once(runs_console, [&] { return runs_now += step_ms; });
      ProgressConsole one_by_one(single_console, [&] { return single_now += step_ms; });
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        if (run.action == 7) {
          at_once.message("note " + std::to_string(i));
          one_by_one.message("note " + std::to_string(i));
        } else if (run.action == 8) {
          at_once.clear_screen();
          one_by_one.clear_screen();
        } else {
          const bool narrow = run.action < 4;
          const ScreenKind kind = narrow ? ScreenKind::vertex_list : ScreenKind::face_list;
          const auto& fields = narrow ? kNarrow : kWide;
          at_once.show_screens(kind, fields, run.screens.size(),
                               [&](std::size_t k) { return run.screens[k]; });
          for (const Screen& screen : run.screens) {
            const std::array<std::int64_t, 3> values = {screen[0], screen[1], screen[2]};
            one_by_one.show_screen(kind, fields, values);
          }
        }
        ASSERT_EQ(at_once.screen().rows(), one_by_one.screen().rows()) << "run " << i;
        ASSERT_EQ(at_once.screen().cursor_row(), one_by_one.screen().cursor_row()) << "run " << i;
        ASSERT_EQ(runs_console.out, single_console.out) << "run " << i;
      }
      at_once.finish();
      one_by_one.finish();
      EXPECT_EQ(runs_console.out, single_console.out);
      EXPECT_EQ(at_once.screen().rows(), one_by_one.screen().rows());
    }
  }
}

// A state reading one list payload from memory.
struct ListReading {
  explicit ListReading(const Bytes& payload)
      : state(files, console, [] { return std::uint64_t{0}; }) {
    state.input = payload;
  }
  MemoryFileSystem files;
  FakeConsole console;
  ConverterState state;
  MeshObject object;
};

TEST(ListScreens, FaceNumbersTakeEightCharacters) {
  three_ds::ChunkWriter w;
  w.u16(12);
  for (std::uint16_t i = 0; i < 12; ++i) {
    for (const std::uint16_t word : {i, std::uint16_t{7}, std::uint16_t{65535}, std::uint16_t{1}})
      w.u16(word);
  }
  ListReading reading(w.take());
  read_face_list(reading.state, reading.object);
  const std::vector<std::string> expected = {"faces:      12", "face a:   65535", "face b:       7",
                                             "face c:      11"};
  EXPECT_EQ(reading.state.progress.screen().rows(), expected);
  EXPECT_EQ(reading.state.position, 2u + 12u * 8u);
}

TEST(ListScreens, VertexNumbersAreUnpadded) {
  three_ds::ChunkWriter w;
  w.u16(2);
  for (const float c : {-4.0f, 0.5f, 1.0f, 0.25f, 0.0f, 0.0f}) w.f32(c);
  ListReading reading(w.take());
  reading.state.scale = 1.0;
  read_vertex_list(reading.state, reading.object);
  // The second vertex's shorter numbers leave the tails of the first's on the screen.
  const std::vector<std::string> expected = {"vertices:2", "vertex x:64024", "vertex y:028",
                                             "vertex z:056"};
  EXPECT_EQ(reading.state.progress.screen().rows(), expected);
  reading.state.progress.finish();
  EXPECT_EQ(reading.console.out, "vertices:2\nvertex x:64\nvertex y:0\nvertex z:0\n");
}

// A list that stops part-way shows the screens of the entries read before the stop, the last
// of them on a pipe, and then the report.
TEST(ListScreens, AStopShowsTheEntriesReadBeforeIt) {
  const Bytes vertices = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "v", {{1, -2, 3}, {-40, 50, 0.5f}, {0, std::nanf(""), 0}}, {{0, 1, 2}});
  });
  const ConverterRun stopped_vertex = run_on(vertices);
  EXPECT_EQ(stopped_vertex.exit_code, 207);
  EXPECT_EQ(stopped_vertex.out,
            "Obj name:v\nA true object loading mesh...\nvertices:3\nvertex x:-10240\n"
            "vertex y:12800\nvertex z:128\n");

  Bytes faces = three_ds_file([](three_ds::ChunkWriter& w) {
    write_object(w, "f", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 1, 0}, {1, 1, 1}});
  });
  faces.resize(faces.size() - 4);  // the third face cut in half
  const ConverterRun stopped_face = run_on(faces);
  EXPECT_EQ(stopped_face.exit_code, 100);
  EXPECT_TRUE(
      stopped_face.out.ends_with("faces:       3\nface a:       0\nface b:       1\n"
                                 "face c:       2\n"))
      << stopped_face.out;
}

}  // namespace
}  // namespace kxl::converter
