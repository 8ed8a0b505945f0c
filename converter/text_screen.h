// The converter's console: a text screen of 80 x 25 cells that the converter writes into as a
// DOS program writes into its text-mode screen, and ProgressConsole, which shows that screen.
//
// On a terminal the whole screen is redrawn (ANSI clear and cursor home) at most about 30 times
// a second and once more in its final state, so that tens of thousands of progress screens do
// not wait on the terminal. When standard output is not a terminal, message lines are written
// as they come and each progress screen once, in its final state, as plain lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace kxl::converter {

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextScreen() { clear(); }

  // All cells blank, cursor at column 1, row 1.
  void clear();
  void move_home();
  // Writes the text from the cursor on, over whatever the cells held (nothing is cleared
  // first), then a line break. A line reaching column 80 wraps; a break below row 25 scrolls.
  // Control bytes show as '?', so a name in the file cannot steer the terminal.
  void write_line(std::string_view text);

  // Row `index` (0-based) without its trailing blanks.
  std::string row(int index) const;
  // Rows from the top down to the last one that is not blank.
  std::vector<std::string> rows() const;
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }

 private:
  void line_break();

  std::array<std::array<char, kColumns>, kRows> cells_{};
  int cursor_row_ = 0;
  int cursor_column_ = 0;
};

// The progress screens, told apart so that the plain-line form can write each one once.
enum class ScreenKind { vertex_list, face_list, surface_normals, vertex_normals };

// Milliseconds on a steady clock; only differences are used.
using MillisecondClock = std::function<std::uint64_t()>;
MillisecondClock steady_milliseconds();

class ProgressConsole {
 public:
  static constexpr std::uint64_t kRedrawIntervalMs = 33;

  ProgressConsole(Console& console, MillisecondClock clock);

  // A message line at the cursor.
  void message(std::string_view line);
  void clear_screen();
  // Cursor to column 1, row 1, then the screen's lines.
  void show_screen(ScreenKind kind, std::span<const std::string_view> lines);
  // Brings the console up to the final state: the last redraw, or the pending screen's lines.
  void finish();

  const TextScreen& screen() const { return screen_; }

 private:
  void changed();
  void draw();
  void write_pending_screen();

  Console& console_;
  MillisecondClock clock_;
  bool terminal_;
  TextScreen screen_;
  bool dirty_ = false;
  std::optional<std::uint64_t> last_draw_ms_;
  std::optional<ScreenKind> pending_kind_;
  std::vector<std::string> pending_lines_;
};

// A progress line built without allocation: a label, then numbers right-aligned in a field.
class ScreenLine {
 public:
  explicit ScreenLine(std::string_view label) { append(label); }
  ScreenLine& append(std::string_view text);
  // The value in decimal, right-aligned in `width` characters (wider values take more).
  ScreenLine& append_number(std::int64_t value, int width = 0);
  std::string_view view() const { return {text_.data(), size_}; }

 private:
  std::array<char, 64> text_{};
  std::size_t size_ = 0;
};

}  // namespace kxl::converter
