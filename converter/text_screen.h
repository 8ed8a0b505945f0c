// The converter's console: a text screen of 80 x 25 cells that the converter writes into as a
// DOS program writes into its text-mode screen, and ProgressConsole, which shows that screen.
//
// On a terminal the screen is redrawn in the rows below the prompt, where the first draw began
// (ANSI cursor moves and line erases; the terminal's earlier lines stay, and the final screen
// stays in the scrollback), at most about 30 times a second and once more in its final state,
// so that tens of thousands of progress screens do not wait on the terminal. When standard output
// is not a terminal, message lines are written as they come and each progress screen once, in its
// final state, as plain lines. Either way a progress screen's numbers are turned into text only
// when the screen is looked at.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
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
  // The text is printable ASCII: a message that may hold a name from the file reaches the
  // screen through ProgressConsole::message, which shows it in the printable form.
  void write_line(std::string_view text);
  // Writes the text into row `row` from column 1 on, over whatever the cells held; the cursor
  // stays where it is. The text must fit in the row.
  void write_row(int row, std::string_view text);
  // Cursor to column 1 of row `row`.
  void move_to_row(int row);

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

// Every number on the converter's screens is a 16-bit field, shown either unsigned or signed;
// show_screens relies on the longest text that gives.
enum class Shown16 { as_unsigned, as_signed };

// A progress screen line's fixed part: a label, then a number right-aligned in `width`
// characters (wider values take more), as ScreenLine writes it. The console keeps the label's
// view until the screen is replaced: a screen's fields are a constant table.
struct ProgressField {
  std::string_view label;
  int width = 0;
  Shown16 numbers = Shown16::as_unsigned;
};

// Milliseconds on a steady clock; only differences are used.
using MillisecondClock = std::function<std::uint64_t()>;
MillisecondClock steady_milliseconds();

class ProgressConsole {
 public:
  static constexpr std::uint64_t kRedrawIntervalMs = 33;

  ProgressConsole(Console& console, MillisecondClock clock);

  // A message line at the cursor, in the printable form of a code page 437 screen
  // (common/shown_text.h): a name from the file cannot steer the terminal, and each of its
  // bytes is one cell.
  void message(std::string_view line);
  void clear_screen();
  // Cursor to column 1, row 1, then the screen's lines.
  void show_screen(ScreenKind kind, std::span<const std::string_view> lines);
  // The same for lines of a field and a number each (values[i] for fields[i]), formatted only
  // if the screen is drawn or written before the next one replaces it. At most
  // kMaxProgressLines lines.
  void show_screen(ScreenKind kind, std::span<const ProgressField> fields,
                   std::span<const std::int64_t> values);
  static constexpr std::size_t kMaxProgressLines = 10;

  // `count` screens of the same fields, one after another, showing what `count` calls of
  // show_screen with screen i's values, `values(i)` (a std::array<Number, N>), show; each value
  // is its field's 16-bit number. A row of the screen keeps only the lines that no later line
  // covers: without a terminal they are looked for from the last screen back, and a row is done
  // once it has a line of the longest length its numbers can give, so a row whose field is as
  // wide as any of its numbers costs only the last screen. On a terminal each screen is shown
  // in turn, so that redraws still see the screens in between.
  using Number = std::int32_t;
  template <std::size_t N, typename Values>
  void show_screens(ScreenKind kind, const std::array<ProgressField, N>& fields, std::size_t count,
                    Values&& values);

  // Brings the console up to the final state: the last redraw, or the pending screen's lines.
  void finish();

  // The screen as it stands, every line shown so far written into it.
  const TextScreen& screen() {
    write_held_lines();
    return screen_;
  }

 private:
  // Every line length a progress line can have (ScreenLine keeps at most 64 characters).
  static constexpr std::size_t kLineLengths = 65;
  // One row of the progress screen being shown. Two lines of the same length cover the same
  // cells, so of all the lines shown in a row since its cells were last written only the latest
  // of each length can still be seen: those are kept, with the order they came in.
  struct HeldRow {
    std::string_view label;
    int width = 0;
    std::int64_t latest = 0;
    struct Kept {
      std::uint64_t order = 0;  // 0: no line of that length
      std::int64_t value = 0;
    };
    std::array<Kept, kLineLengths> kept{};
  };

  // How many characters ScreenLine gives the line: the label, the number in its field, at most
  // the line's room.
  static std::size_t line_length(const ProgressField& field, std::int64_t value);
  // The numbers from `lowest` to `highest`; empty at first.
  struct NumberRange {
    std::int64_t lowest = 1;
    std::int64_t highest = 0;
    bool holds(std::int64_t value) const { return value >= lowest && value <= highest; }
  };
  // The numbers whose lines in `field` take at most `length` characters, `length` being the
  // length of some line there.
  static NumberRange numbers_within(const ProgressField& field, std::size_t length);
  // Before a number screen's lines are held: the screen before written out if it is another
  // one, the rows readied for `fields` if they hold another screen.
  void hold_screen(ScreenKind kind, std::span<const ProgressField> fields);
  // Row `row`'s line of `length` characters showing `value`, on the screen numbered `order`.
  void keep_line(std::size_t row, std::size_t length, std::uint64_t order, std::int64_t value) {
    held_rows_[row].kept[length] = {order, value};
  }
  // After the lines of `count` screens of `kind` are held: the console told.
  void screens_held(ScreenKind kind, std::size_t count);

  void changed();
  void draw();
  void write_pending_screen();
  bool holds(ScreenKind kind, std::span<const ProgressField> fields) const;
  void write_held_lines();
  void drop_held_lines();

  Console& console_;
  MillisecondClock clock_;
  bool terminal_;
  TextScreen screen_;
  bool dirty_ = false;
  std::optional<std::uint64_t> last_draw_ms_;
  // The terminal row, counted from the first row the screen is drawn in, where the last draw
  // left the cursor; empty before the first draw.
  std::optional<int> drawn_cursor_row_;
  std::optional<ScreenKind> pending_kind_;
  std::vector<std::string> pending_lines_;
  // The progress screen whose lines are held rather than written: its kind, its rows, and
  // whether pending_kind_ refers to them rather than to pending_lines_.
  std::optional<ScreenKind> held_kind_;
  std::span<const ProgressField> held_fields_;
  std::array<HeldRow, kMaxProgressLines> held_rows_{};
  std::size_t held_count_ = 0;
  std::uint64_t held_order_ = 0;
  bool pending_is_held_ = false;
  bool held_unwritten_ = false;
};

inline std::size_t ProgressConsole::line_length(const ProgressField& field, std::int64_t value) {
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Up to five digits (every number the converter shows) counted without a branch: a screen's
  // numbers change length from one line to the next.
  std::size_t digits = (value < 0 ? 2u : 1u) + (magnitude >= 10 ? 1u : 0u) +
                       (magnitude >= 100 ? 1u : 0u) + (magnitude >= 1000 ? 1u : 0u) +
                       (magnitude >= 10000 ? 1u : 0u);
  // A magnitude below 2^64 stops the loop by 10^19, which still fits.
  for (std::uint64_t power = 100000; magnitude >= power; power *= 10) ++digits;
  const std::size_t number = std::max(digits, static_cast<std::size_t>(std::max(field.width, 0)));
  return std::min(field.label.size() + number, kLineLengths - 1);
}

inline ProgressConsole::NumberRange ProgressConsole::numbers_within(const ProgressField& field,
                                                                    std::size_t length) {
  // A full line holds every number: longer ones are cut to its room.
  const std::size_t digits = length - field.label.size();
  if (length == kLineLengths - 1 || digits > 18) return {INT64_MIN, INT64_MAX};
  std::int64_t power = 1;  // 10^(digits - 1)
  for (std::size_t d = 1; d < digits; ++d) power *= 10;
  // A minus sign takes one of the characters.
  return {1 - power, power * 10 - 1};
}

template <std::size_t N, typename Values>
void ProgressConsole::show_screens(ScreenKind kind, const std::array<ProgressField, N>& fields,
                                   std::size_t count, Values&& values) {
  static_assert(N > 0 && N <= kMaxProgressLines);
  if (count == 0) return;
  if (terminal_) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::array<Number, N> shown = values(i);
      std::array<std::int64_t, N> wide{};
      std::copy(shown.begin(), shown.end(), wide.begin());
      show_screen(kind, fields, wide);
    }
    return;
  }
  hold_screen(kind, fields);
  // Screen i is numbered held_order_ + 1 + i, as one show_screen call each would number it.
  // From the last screen back, a line is seen only if it is longer than every line after it,
  // that is if its number lies outside the numbers no longer than the longest line's.
  std::array<std::size_t, N> most{};
  std::array<NumberRange, N> hidden{};
  std::size_t open_rows = N;
  for (std::size_t r = 0; r < N; ++r) {
    const std::size_t widest = fields[r].numbers == Shown16::as_signed ? 6 : 5;  // -32768, 65535
    const auto width = static_cast<std::size_t>(std::max(fields[r].width, 0));
    most[r] = std::min(fields[r].label.size() + std::max(widest, width), kLineLengths - 1);
  }
  for (std::size_t i = count; i-- > 0 && open_rows > 0;) {
    const std::array<Number, N> shown = values(i);
    for (std::size_t r = 0; r < N; ++r) {
      assert(fields[r].numbers == Shown16::as_signed ? shown[r] >= -32768 && shown[r] <= 32767
                                                     : shown[r] >= 0 && shown[r] <= 65535);
      if (i + 1 == count) held_rows_[r].latest = shown[r];
      if (hidden[r].holds(shown[r])) continue;
      const std::size_t length = line_length(fields[r], shown[r]);
      keep_line(r, length, held_order_ + 1 + i, shown[r]);
      hidden[r] = numbers_within(fields[r], length);
      if (length == most[r]) --open_rows;
    }
  }
  screens_held(kind, count);
}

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
