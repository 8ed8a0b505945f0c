// Esc from the terminal on standard input, for headless runs: the terminal is put in raw,
// non-blocking mode while the keyboard exists and given back its settings afterwards, also when
// the program exits or is ended by SIGINT or SIGTERM on the way.
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>

#include "platform/host/host_platform.h"
#include "platform/host/terminal_keys.h"

namespace kxl {

namespace {

constexpr std::uint8_t kEscape = 0x1B;

// The settings to give back. Globals, because the exit and signal paths have no object.
termios g_original{};
volatile std::sig_atomic_t g_raw = 0;

void restore_terminal() {
  if (g_raw == 0) return;
  g_raw = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_original);  // async-signal-safe
}

extern "C" void restore_terminal_at_exit() { restore_terminal(); }

// Installed with SA_RESETHAND: the default action is back by the time the signal is raised
// again, so the program still ends as it would have, only with its terminal restored.
extern "C" void restore_terminal_on_signal(int signal) {
  restore_terminal();
  std::raise(signal);
}

class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard() {
    catch_signal(SIGINT, old_interrupt_, caught_interrupt_);
    catch_signal(SIGTERM, old_terminate_, caught_terminate_);
  }
  ~TerminalKeyboard() override {
    restore_terminal();
    if (caught_interrupt_) give_back(SIGINT, old_interrupt_);
    if (caught_terminate_) give_back(SIGTERM, old_terminate_);
  }
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  // VMIN 0 and VTIME 0 make read return at once with what is there, so this never waits.
  bool poll_escape() override {
    std::size_t filled = 0;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, bytes_.data() + filled, bytes_.size() - filled);
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
      if (filled == bytes_.size()) {
        escape_down_ = last_key_is_escape(bytes_, escape_down_);
        filled = 0;
      }
    }
    escape_down_ = last_key_is_escape(std::span(bytes_).first(filled), escape_down_);
    return escape_down_;
  }

 private:
  // Only where nobody else handles the signal: a handler someone installed stays theirs.
  static void catch_signal(int signal, struct sigaction& old, bool& caught) {
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = restore_terminal_on_signal;
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // glibc spells it as an unsigned 0x80000000
    sigemptyset(&action.sa_mask);
    caught = ::sigaction(signal, &action, nullptr) == 0;
  }

  // Only while the handler is still this one: one installed since (the removal of temporary
  // files, platform/files.cpp) passes the signal on to this one and must stay.
  static void give_back(int signal, const struct sigaction& old) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler == restore_terminal_on_signal) {
      ::sigaction(signal, &old, nullptr);
    }
  }

  std::array<std::uint8_t, 4096> bytes_{};
  bool escape_down_ = false;
  struct sigaction old_interrupt_ {};
  struct sigaction old_terminate_ {};
  bool caught_interrupt_ = false;
  bool caught_terminate_ = false;
};

}  // namespace

bool last_key_is_escape(std::span<const std::uint8_t> bytes, bool escape_down) {
  // An escape sequence (ESC '[' ... final byte, ESC 'O' byte) ends in a byte that is not ESC,
  // and so does Alt+key (ESC, key): the last key is Esc exactly when the last byte is an ESC,
  // which nothing then follows. No sequence needs to be taken apart for that.
  if (bytes.empty()) return escape_down;
  return bytes.back() == kEscape;
}

std::unique_ptr<Keyboard> open_terminal_keyboard() {
  // One terminal keyboard at a time: a second would save the first one's raw settings.
  if (g_raw != 0 || ::isatty(STDIN_FILENO) != 1) return nullptr;
  // A background job that changed the terminal's settings would be stopped by SIGTTOU.
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != ::getpgrp()) return nullptr;
  termios raw{};
  if (::tcgetattr(STDIN_FILENO, &g_original) != 0) return nullptr;
  raw = g_original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  static const bool registered = std::atexit(restore_terminal_at_exit) == 0;
  (void)registered;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return nullptr;
  g_raw = 1;
  return std::make_unique<TerminalKeyboard>();
}

}  // namespace kxl
