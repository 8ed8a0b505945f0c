// Work on each item of a big list alone, shared out over the processor's cores.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>
#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

namespace kxl {

// The threads worth starting for `count` items: up to eight, one for fewer than 100,000 (and on
// the web, whose module has none).
inline std::size_t threads_for(std::size_t count) {
#if defined(__EMSCRIPTEN__)
  (void)count;
  return 1;
#else
  return count < 100000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
#endif
}

// Runs work(share, from, to) over `shares` equal shares of [0, count), each on a thread of its
// own but the first, which runs on this one; returns when all have.
template <typename Work>
void share_out(std::size_t count, std::size_t shares, const Work& work) {
  const std::size_t size = (count + shares - 1) / std::max<std::size_t>(shares, 1);
  const auto bounds = [&](std::size_t share) {
    return std::pair{std::min(share * size, count), std::min((share + 1) * size, count)};
  };
#if defined(__EMSCRIPTEN__)
  for (std::size_t share = 0; share < shares; ++share) {
    work(share, bounds(share).first, bounds(share).second);
  }
#else
  std::vector<std::thread> running;
  for (std::size_t share = 1; share < shares; ++share) {
    running.emplace_back(work, share, bounds(share).first, bounds(share).second);
  }
  if (shares != 0) work(std::size_t{0}, bounds(0).first, bounds(0).second);
  for (std::thread& thread : running) thread.join();
#endif
}

// The same over the threads worth starting for `count`, for work(from, to).
template <typename Work>
void share_out(std::size_t count, const Work& work) {
  share_out(count, threads_for(count),
            [&work](std::size_t, std::size_t from, std::size_t to) { work(from, to); });
}

}  // namespace kxl
