// How text from a file is shown in messages and on the converter's screen.
#include "common/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kxl {
namespace {

// No byte below 20h nor 7Fh.
bool holds_no_control_byte(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

TEST(ShownText, EveryByteHasOnePrintableForm) {
  struct Case {
    std::string text;
    std::string shown;          // in messages
    std::string on_the_screen;  // on the converter's code page 437 screen, before the console
  };
  const Case cases[] = {
      {"box 1", "box 1", "box 1"},
      {"a\x1B[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb"},
      {"one\ntwo\tthree\rfour", "one\\ntwo\\tthree\\rfour", "one\\ntwo\\tthree\\rfour"},
      {std::string("\0\x01\x1F\x7F", 4), "\\x00\\x01\\x1F\\x7F", "\\x00\\x01\\x1F\\x7F"},
      // The backslash is doubled, so that a name holding "\x1B" as text is told from ESC.
      {"c:\\x1B", "c:\\\\x1B", "c:\\\\x1B"},
      // UTF-8 stays readable in messages; the screen's cells are code page 437 letters.
      {"caf\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x99\x82",
       "caf\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x99\x82"},
      // In messages a C1 control (U+009B, CSI), a lone lead byte, a lone continuation byte, an
      // overlong form, a surrogate and a sequence cut short are escaped byte by byte.
      {"\xC2\x9B", "\\xC2\\x9B", "\xC2\x9B"},
      {"\xC3x", "\\xC3x", "\xC3x"},
      {"\x9B[2J", "\\x9B[2J", "\x9B[2J"},
      {"\xC0\xAF", "\\xC0\\xAF", "\xC0\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\xED\xA0\x80"},
      {"\xE2\x96", "\\xE2\\x96", "\xE2\x96"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\xF4\x90\x80\x80"},
      // Code page 437 letters of an old file are not UTF-8: escaped in messages, letters on
      // the screen.
      {"\x82t\x82", "\\x82t\\x82", "\x82t\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printable(c.text), c.shown);
    EXPECT_EQ(printable(c.text, HighBytes::cp437), c.on_the_screen);
  }
  // Every single byte, alone and between letters, comes out without a control byte.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const std::string text = "a" + std::string(1, static_cast<char>(code)) + "b";
    EXPECT_TRUE(holds_no_control_byte(printable(text)));
    EXPECT_TRUE(holds_no_control_byte(printable(text, HighBytes::cp437)));
  }
}

TEST(ShownText, QuotedShowsTheTextPrintable) {
  EXPECT_EQ(quoted(""), "\"\"");
  EXPECT_EQ(quoted(" box 1 "), "\" box 1 \"");
  EXPECT_EQ(quoted("a\"b"), "\"a\"b\"");
  EXPECT_EQ(quoted("\x1B[2J\nbox"), "\"\\x1B[2J\\nbox\"");
}

}  // namespace
}  // namespace kxl
