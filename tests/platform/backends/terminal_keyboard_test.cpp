// The terminal keyboard: the byte interpretation as a table, and the real keyboard on a
// pseudo-terminal standing in for standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string_view>

#include "platform/host/host_platform.h"
#include "platform/host/terminal_keys.h"

namespace kxl {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(LastKeyIsEscape, ReadsKeysAndEscapeSequences) {
  struct Case {
    std::string_view bytes;
    bool before;
    bool after;
  };
  constexpr Case kCases[] = {
      {"", false, false},  // nothing read: the last key is still the last key
      {"", true, true},
      {"\x1b", false, true},  // the Esc key alone
      {"a", true, false},
      {"\x1b"
       "a",
       false, false},  // Esc, then another key in the same read
      {"a\x1b", false, true},
      {"\x1b\x1b", false, true},
      {"\x1b[A", true, false},      // up arrow
      {"\x1bOP", true, false},      // F1 in SS3 form
      {"\x1b[15~", true, false},    // F5
      {"\x1b[1;5C", true, false},   // Ctrl+Right
      {"\x1b[A\x1b", false, true},  // arrow, then Esc
      {"\x1b[A"
       "a",
       true, false},
      {"\x1b[", true, false},  // a sequence cut short is still not Esc
      {"\x1bO", true, false},
      {"\x1b[\x1b", false, true},  // a cut sequence, then Esc
      {"\x1b[1;5C\x1bOQ\x1b", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)) + (c.before ? " after Esc" : ""));
    EXPECT_EQ(last_key_is_escape(bytes_of(c.bytes), c.before), c.after);
  }
}

TEST(TerminalKeyboard, NotATerminalGivesNoKeyboard) {
  const int saved = ::dup(STDIN_FILENO);
  const int null = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(saved, 0);
  ASSERT_GE(null, 0);
  ::dup2(null, STDIN_FILENO);
  const bool opened = open_terminal_keyboard() != nullptr;
  ::dup2(saved, STDIN_FILENO);
  ::close(null);
  ::close(saved);
  EXPECT_FALSE(opened);
}

// A pseudo-terminal on standard input for the life of the test.
class PseudoTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    saved_stdin_ = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin_, 0);
    ASSERT_EQ(::dup2(slave_, STDIN_FILENO), STDIN_FILENO);
  }
  void TearDown() override {
    if (saved_stdin_ >= 0) {
      ::dup2(saved_stdin_, STDIN_FILENO);
      ::close(saved_stdin_);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  // Types `keys` and waits until the terminal has them ready for reading.
  void type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    pollfd ready{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the pseudo-terminal never delivered the keys";
  }

  termios settings() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave_, &now), 0);
    return now;
  }

  int master_ = -1;
  int slave_ = -1;
  int saved_stdin_ = -1;
};

TEST_F(PseudoTerminalTest, RawWhileOpenAndRestoredAfter) {
  const termios before = settings();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  {
    const auto keyboard = open_terminal_keyboard();
    ASSERT_NE(keyboard, nullptr);
    const termios raw = settings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl+C still ends the program";
    EXPECT_EQ(open_terminal_keyboard(), nullptr) << "a second keyboard would save raw settings";
  }
  const termios after = settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

TEST_F(PseudoTerminalTest, SeesTheLastKeyAndNeverWaits) {
  const auto keyboard = open_terminal_keyboard();
  ASSERT_NE(keyboard, nullptr);
  EXPECT_FALSE(keyboard->poll_escape()) << "nothing typed: returns at once with no Esc";
  type("\x1b");
  EXPECT_TRUE(keyboard->poll_escape());
  EXPECT_TRUE(keyboard->poll_escape()) << "no new key: Esc is still the last one";
  type("\x1b[A");
  EXPECT_FALSE(keyboard->poll_escape()) << "an arrow key is not Esc";
  type("x\x1b");
  EXPECT_TRUE(keyboard->poll_escape());
  type("q");
  EXPECT_FALSE(keyboard->poll_escape());
}

}  // namespace
}  // namespace kxl
