// The text screen and its presentation on the console.
#include "converter/text_screen.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "common/shown_text.h"

namespace kxl::converter {

// ---- TextScreen ----

void TextScreen::clear() {
  for (auto& line : cells_) line.fill(' ');
  move_home();
}

void TextScreen::move_home() {
  cursor_row_ = 0;
  cursor_column_ = 0;
}

void TextScreen::write_line(std::string_view text) {
  // Row by row rather than cell by cell: tens of thousands of progress screens pass here.
  while (!text.empty()) {
    const std::size_t room = static_cast<std::size_t>(kColumns - cursor_column_);
    const std::size_t count = std::min(room, text.size());
    char* cells = cells_[static_cast<std::size_t>(cursor_row_)].data() + cursor_column_;
    std::copy_n(text.begin(), count, cells);
    text.remove_prefix(count);
    cursor_column_ += static_cast<int>(count);
    if (cursor_column_ == kColumns) line_break();
  }
  line_break();
}

void TextScreen::write_row(int row, std::string_view text) {
  char* cells = cells_[static_cast<std::size_t>(row)].data();
  std::copy(text.begin(), text.end(), cells);
}

void TextScreen::move_to_row(int row) {
  cursor_row_ = row;
  cursor_column_ = 0;
}

void TextScreen::line_break() {
  cursor_column_ = 0;
  if (cursor_row_ + 1 < kRows) {
    ++cursor_row_;
    return;
  }
  // Scrolling moves the rows up front to back, so no row is overwritten before it has been copied.
  // The last row still holds its old characters afterwards and must be blanked; the cursor stays
  // in it.
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(' ');
}

std::string TextScreen::row(int index) const {
  const auto& line = cells_[static_cast<std::size_t>(index)];
  std::size_t length = line.size();
  while (length > 0 && line[length - 1] == ' ') --length;
  return {line.data(), length};
}

std::vector<std::string> TextScreen::rows() const {
  std::vector<std::string> out;
  for (int r = 0; r < kRows; ++r) out.push_back(row(r));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// ---- ScreenLine ----

ScreenLine& ScreenLine::append(std::string_view text) {
  // Text beyond the 64 characters of room is cut without notice.
  const std::size_t n = std::min(text.size(), text_.size() - size_);
  std::copy_n(text.begin(), n, text_.begin() + static_cast<std::ptrdiff_t>(size_));
  size_ += n;
  return *this;
}

ScreenLine& ScreenLine::append_number(std::int64_t value, int width) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of space and its error code needs no look.
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const auto length = static_cast<std::size_t>(result.ptr - digits.data());
  const std::size_t field = static_cast<std::size_t>(std::max(width, 0));
  // Width 6 and value 42 give 4 blanks. The comparison comes before the subtraction because these
  // are unsigned: a value wider than its field would otherwise wrap to a huge count.
  const std::size_t pad = std::min(field > length ? field - length : 0, text_.size() - size_);
  std::fill_n(text_.begin() + static_cast<std::ptrdiff_t>(size_), pad, ' ');
  size_ += pad;
  return append({digits.data(), length});
}

// ---- ProgressConsole ----

MillisecondClock steady_milliseconds() {
  return [] {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  };
}

ProgressConsole::ProgressConsole(Console& console, MillisecondClock clock)
    : console_(console), clock_(std::move(clock)), terminal_(console.is_terminal()) {}

namespace {

std::string format(std::string_view label, std::int64_t value, int width) {
  // The view points into the temporary ScreenLine, so it is copied into a string before that goes
  // away.
  return std::string(ScreenLine(label).append_number(value, width).view());
}

}  // namespace

void ProgressConsole::message(std::string_view line) {
  write_held_lines();
  // A cell holds one byte of code page 437, as a name of a DOS-era file is written.
  std::string text = printable(line, HighBytes::cp437);
  screen_.write_line(text);
  if (terminal_) {
    changed();
    return;
  }
  write_pending_screen();
  text.push_back('\n');
  console_.write_cp437({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void ProgressConsole::clear_screen() {
  drop_held_lines();
  screen_.clear();
  if (terminal_) {
    changed();
  } else {
    write_pending_screen();
  }
}

void ProgressConsole::show_screen(ScreenKind kind, std::span<const std::string_view> lines) {
  write_held_lines();
  screen_.move_home();
  for (const std::string_view line : lines) screen_.write_line(line);
  if (terminal_) {
    changed();
    return;
  }
  // Screens of one kind in a row replace each other unwritten; a change of kind writes out the
  // last of them.
  if (pending_kind_ && *pending_kind_ != kind) write_pending_screen();
  pending_kind_ = kind;
  pending_is_held_ = false;
  pending_lines_.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) pending_lines_[i].assign(lines[i]);
}

void ProgressConsole::show_screen(ScreenKind kind, std::span<const ProgressField> fields,
                                  std::span<const std::int64_t> values) {
  // Must come before any line is kept: it may still have to write the earlier screen from the rows
  // that are filled below.
  hold_screen(kind, fields);
  // One number for the whole screen: orders are compared only within a row.
  const std::uint64_t order = held_order_ + 1;
  for (std::size_t r = 0; r < fields.size(); ++r) {
    keep_line(r, line_length(fields[r], values[r]), order, values[r]);
    held_rows_[r].latest = values[r];
  }
  screens_held(kind, 1);
}

void ProgressConsole::hold_screen(ScreenKind kind, std::span<const ProgressField> fields) {
  // Without a terminal the screen before is written first, while its lines are still held.
  if (!terminal_ && pending_kind_ && *pending_kind_ != kind) write_pending_screen();
  if (holds(kind, fields)) return;
  // The kept lines need their old labels and widths to be formatted, so they are written before
  // the rows take the new ones.
  write_held_lines();
  held_kind_ = kind;
  held_fields_ = fields;
  held_count_ = fields.size();
  for (std::size_t r = 0; r < fields.size(); ++r) {
    held_rows_[r].label = fields[r].label;
    held_rows_[r].width = fields[r].width;
  }
}

void ProgressConsole::screens_held(ScreenKind kind, std::size_t count) {
  // Advances only after the lines are kept, since show_screens numbers them from the old value:
  // from 7, three screens get 8, 9 and 10, and the count ends at 10. Numbers start at 1, leaving 0
  // to mark an empty slot.
  held_order_ += count;
  held_unwritten_ = true;
  if (terminal_) {
    changed();
    return;
  }
  pending_kind_ = kind;
  pending_is_held_ = true;
}

bool ProgressConsole::holds(ScreenKind kind, std::span<const ProgressField> fields) const {
  if (held_kind_ != kind || held_count_ != fields.size()) return false;
  // The same table again, as a rule: nothing to compare.
  if (held_fields_.data() == fields.data()) return true;
  for (std::size_t r = 0; r < fields.size(); ++r) {
    if (held_rows_[r].label != fields[r].label || held_rows_[r].width != fields[r].width)
      return false;
  }
  return true;
}

// Each row's kept lines, oldest first, over the cells, as if every line had been written as it
// came; the cursor then stands below the screen's last line.
void ProgressConsole::write_held_lines() {
  if (!held_unwritten_) return;
  for (std::size_t r = 0; r < held_count_; ++r) {
    HeldRow& row = held_rows_[r];
    std::array<std::size_t, kLineLengths> lengths{};
    std::size_t count = 0;
    for (std::size_t length = 0; length < kLineLengths; ++length) {
      if (row.kept[length].order != 0) lengths[count++] = length;
    }
    // Order matters because a shorter line covers only the start of a longer one. With label "n "
    // and width 0, 12345 followed by 7 leaves "n 72345" in the cells, just as direct writing
    // would.
    std::sort(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(count),
              [&](std::size_t a, std::size_t b) { return row.kept[a].order < row.kept[b].order; });
    for (std::size_t i = 0; i < count; ++i) {
      screen_.write_row(static_cast<int>(r),
                        format(row.label, row.kept[lengths[i]].value, row.width));
    }
    row.kept.fill({});
  }
  screen_.move_to_row(static_cast<int>(held_count_));
  held_unwritten_ = false;
}

void ProgressConsole::drop_held_lines() {
  // Labels, widths and latest numbers stay, so clear_screen can still write the pending screen
  // afterwards.
  for (std::size_t r = 0; r < held_count_; ++r) held_rows_[r].kept.fill({});
  held_unwritten_ = false;
}

void ProgressConsole::finish() {
  if (terminal_) {
    if (dirty_) draw();
  } else {
    write_pending_screen();
  }
}

void ProgressConsole::changed() {
  dirty_ = true;
  const std::uint64_t now = clock_();
  // The first change is drawn at once. After a draw at 1000 ms, a change at 1020 only sets the
  // dirty flag and one at 1033 draws; finish draws whatever is left over.
  if (!last_draw_ms_ || now - *last_draw_ms_ >= kRedrawIntervalMs) {
    draw();
    last_draw_ms_ = now;
  }
}

void ProgressConsole::draw() {
  write_held_lines();
  // Back to the first row of the last draw; the terminal above it is left alone.
  std::string frame = "\r";
  // Terminals take a count of 0 in a cursor move as 1, so a move by nothing has to be left out,
  // here and for the column below.
  if (drawn_cursor_row_ && *drawn_cursor_row_ > 0) {
    frame += "\x1b[" + std::to_string(*drawn_cursor_row_) + "A";
  }
  const std::vector<std::string> rows = screen_.rows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) frame += "\r\n";
    frame += rows[r] + "\x1b[K";  // the rest of the row, which an older line may still hold
  }
  frame += "\x1b[J";  // and the rows below, which an older screen may still hold
  // Leave the cursor where the screen has it, so the shell prompt follows the last line. Down
  // by line breaks, which scroll at the bottom of the terminal as a cursor move would not.
  const int last_row = rows.empty() ? 0 : static_cast<int>(rows.size()) - 1;
  const int cursor_row = screen_.cursor_row();
  // With 12 rows shown and the cursor in row 10, the last row is 11 and the cursor goes up one.
  // With 4 rows and the cursor in row 4, one line break takes it down instead.
  if (cursor_row < last_row) frame += "\x1b[" + std::to_string(last_row - cursor_row) + "A";
  for (int r = last_row; r < cursor_row; ++r) frame += "\r\n";
  frame += "\r";
  if (screen_.cursor_column() > 0) frame += "\x1b[" + std::to_string(screen_.cursor_column()) + "C";
  // The next draw climbs by this many rows to find the first one again.
  drawn_cursor_row_ = cursor_row;
  console_.write_cp437({reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()});
  dirty_ = false;
}

void ProgressConsole::write_pending_screen() {
  if (!pending_kind_) return;
  std::string text;
  if (pending_is_held_) {
    for (std::size_t r = 0; r < held_count_; ++r) {
      const HeldRow& row = held_rows_[r];
      // Uses the latest number alone, so the plain line reads "n 7" where the cells may still show
      // the tail of a longer line.
      text += format(row.label, row.latest, row.width);
      text += '\n';
    }
  } else {
    for (const std::string& line : pending_lines_) {
      text += line;
      text += '\n';
    }
  }
  console_.write_cp437({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // Forgetting the kind is what keeps a screen from being written twice, for instance by a message
  // and then by finish.
  pending_kind_.reset();
  pending_is_held_ = false;
  pending_lines_.clear();
}

}  // namespace kxl::converter
