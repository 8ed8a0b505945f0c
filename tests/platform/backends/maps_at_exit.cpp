// maps_at_exit PROGRAM [ARGUMENT...]: runs PROGRAM and, as it exits, prints every shared object
// its memory maps, one path a line, from its own /proc/PID/maps (the program traced, stopped at
// its exit, so what it loaded late counts too). Exits with PROGRAM's exit code; 125 when it
// cannot run it.
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

namespace {

bool is_shared_object(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t so = name.find(".so");
  return so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.');
}

void print_maps(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> objects;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t path = line.find('/');
    if (path != std::string::npos && is_shared_object(line.substr(path)))
      objects.insert(line.substr(path));
    else if (line.find("[vdso]") != std::string::npos)
      objects.insert("[vdso]");
  }
  for (const std::string& object : objects) std::cout << object << '\n';
  std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: maps_at_exit PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  const pid_t child = ::fork();
  if (child < 0) return 125;
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(125);
  }
  int status = 0;
  // The first stop is the exec's.
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return 125;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
  for (;;) {
    if (::waitpid(child, &status, 0) != child) return 125;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (!WIFSTOPPED(status)) continue;
    long signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      print_maps(child);
    } else {
      signal = WSTOPSIG(status);  // the program's own signals go on to it
    }
    ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(signal));
  }
}
