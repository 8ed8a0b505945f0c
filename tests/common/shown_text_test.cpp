// How names from a file are shown in messages and on the converter's screen.
#include "common/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kxl {
namespace {

TEST(ShownText, ControlBytesAloneBecomeQuestionMarks) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const char byte = static_cast<char>(code);
    const bool control = code < 0x20 || code == 0x7F;
    // Code page 437 letters above 7Fh stay: the console shows them as their characters.
    EXPECT_EQ(printable_char(byte), control ? '?' : byte);
  }
  EXPECT_EQ(printable(std::string("a\tb\x1B[2Jc\x7F\xE1", 10)), "a?b?[2Jc?\xE1");
}

TEST(ShownText, QuotesKeepTheTextAsItIs) {
  EXPECT_EQ(quoted(""), "\"\"");
  EXPECT_EQ(quoted(" box 1 "), "\" box 1 \"");
  EXPECT_EQ(quoted("a\"b"), "\"a\"b\"");
}

}  // namespace
}  // namespace kxl
