// Runs a piece of work in a child process, so that a crash, a runaway allocation or an endless
// loop inside it (a third-party importer on a damaged file) ends only the child. The child gets
// an address-space limit on top of what it inherits and a wall-clock limit; what it returns
// comes back as bytes through a pipe. The child never outlives its parent (the kernel kills it
// when the parent ends), and keeps the time limit itself too, a second after the parent would,
// for a parent that is stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace kxl {

struct ChildLimits {
  std::uint64_t memory_bytes = 0;  // address space the child may add to what it inherits
  std::chrono::milliseconds time{0};
};

enum class ChildEnd {
  finished,       // the work returned; `output` holds its bytes
  crashed,        // a signal or an unexpected exit ended the child
  out_of_memory,  // an allocation failed at the memory limit
  timed_out,      // the time limit passed; the child was killed, by the parent or its own timer
};

struct ChildOutcome {
  ChildEnd end = ChildEnd::crashed;
  std::vector<std::uint8_t> output;
  int signal = 0;  // for a crash by signal
};

// Forks, runs `work` in the child under `limits`, and waits for it. A std::bad_alloc thrown out
// of `work` counts as out_of_memory; any other exception as a crash.
ChildOutcome run_in_child(const std::function<std::vector<std::uint8_t>()>& work,
                          const ChildLimits& limits);

}  // namespace kxl
