// The child-process runner: fork, limits, a pipe for the result, wait with a deadline.
#include "tools/mesh_import/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>

namespace kxl {

namespace {

// Exit codes of the child for the two ends it reports itself.
constexpr int kChildOutOfMemory = 97;
constexpr int kChildFailed = 98;

// The child's own timer runs this much past the parent's deadline, so a parent that is there
// kills the child first and reports it itself; the timer ends a child whose parent is stopped.
constexpr std::chrono::milliseconds kOwnTimerGrace{1000};

// The signal the child's own timer ends it with: the parent reports it as the time limit.
constexpr int kOwnTimerSignal = SIGALRM;

// The address space the process holds now, in bytes: the limit is set on top of it, because a
// sanitizer build reserves terabytes of shadow memory at start.
std::uint64_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The work's bytes go after their count, so that the parent reads them straight into a buffer
// of their size; the pipe is closed before the child ends, so that the parent has them while
// the kernel still takes the child's memory down.
bool send(int fd, const std::vector<std::uint8_t>& bytes) {
  const std::uint64_t size = bytes.size();
  const bool sent = write_all(fd, reinterpret_cast<const std::uint8_t*>(&size), sizeof size) &&
                    write_all(fd, bytes.data(), bytes.size());
  return ::close(fd) == 0 && sent;
}

// The child ends with its parent and at its own time limit: the parent enforces the deadline
// only while it runs, and a parent ended by a signal (SIGTERM to the tool) or stopped would
// otherwise leave an importer spinning on a damaged file for as long as it spins.
bool tie_to_parent(pid_t parent, std::chrono::milliseconds time) {
#if defined(__linux__)
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
#endif
  // The parent may have ended before the request was made: the child then has another parent.
  if (::getppid() != parent) return false;
  sigset_t timer_signal;
  sigemptyset(&timer_signal);
  sigaddset(&timer_signal, kOwnTimerSignal);
  if (::signal(kOwnTimerSignal, SIG_DFL) == SIG_ERR ||
      ::sigprocmask(SIG_UNBLOCK, &timer_signal, nullptr) != 0) {
    return false;
  }
  const auto ms = (time + kOwnTimerGrace).count();
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
  return ::setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

[[noreturn]] void run_child(const std::function<std::vector<std::uint8_t>()>& work,
                            const ChildLimits& limits, pid_t parent, int fd) {
  if (!tie_to_parent(parent, limits.time)) ::_exit(kChildFailed);
  const rlim_t cap = static_cast<rlim_t>(address_space_in_use() + limits.memory_bytes);
  const rlimit memory{cap, cap};
  if (::setrlimit(RLIMIT_AS, &memory) != 0) ::_exit(kChildFailed);
  int code = 0;
  try {
    code = send(fd, work()) ? 0 : kChildFailed;
  } catch (const std::bad_alloc&) {
    code = kChildOutOfMemory;
  } catch (...) {
    code = kChildFailed;
  }
  // _exit: the parent's buffers and exit handlers are not the child's to flush or run.
  ::_exit(code);
}

}  // namespace

ChildOutcome run_in_child(const std::function<std::vector<std::uint8_t>()>& work,
                          const ChildLimits& limits) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) return outcome;
  std::fflush(nullptr);  // nothing buffered before the fork is written twice
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    run_child(work, limits, parent, fds[1]);
  }
  ::close(fds[1]);

  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  bool timed_out = false;
#if defined(F_SETPIPE_SZ)
  // A big model's answer is tens of megabytes: fewer, larger turns of the pipe (the size is a
  // wish; the system's limit for an unprivileged user may keep it smaller).
  ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
#endif
  std::uint64_t size = 0;
  std::size_t have = 0;  // bytes of the count, then of the answer
  bool sized = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready{fds[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;
    std::uint8_t* into =
        sized ? outcome.output.data() + have : reinterpret_cast<std::uint8_t*>(&size) + have;
    const std::size_t wanted = sized ? outcome.output.size() - have : sizeof size - have;
    // One byte more than the answer: a child that sends more than it said is not believed.
    std::uint8_t extra = 0;
    const ssize_t n = ::read(fds[0], wanted == 0 ? &extra : into, wanted == 0 ? 1 : wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child closed its end: it has ended or is ending
    if (wanted == 0) {
      sized = false;
      break;
    }
    have += static_cast<std::size_t>(n);
    if (!sized && have == sizeof size) {
      if (size > limits.memory_bytes) break;  // more than the child could hold
      outcome.output.resize(static_cast<std::size_t>(size));
      sized = true;
      have = 0;
    }
  }
  const bool whole = sized && have == outcome.output.size();
  ::close(fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || (WIFSIGNALED(status) && WTERMSIG(status) == kOwnTimerSignal)) {
    outcome.end = ChildEnd::timed_out;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.end = ChildEnd::finished;
    if (!whole) outcome.output.clear();  // an answer cut short or overlong is none
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kChildOutOfMemory) {
    outcome.end = ChildEnd::out_of_memory;
  } else {
    outcome.end = ChildEnd::crashed;
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  if (outcome.end != ChildEnd::finished) outcome.output.clear();
  return outcome;
}

}  // namespace kxl
