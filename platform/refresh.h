// The display mode's refresh and the retrace schedule that paces presents by it: the window
// waits on it, a paced headless run too, and the video recorder stamps its frames with it.
#pragma once

#include <chrono>
#include <cstdint>

namespace kxl {

// The mode's refresh: the viewer's kModeRegisterTable selects a 25.175 MHz dot clock over
// 800 x 625 dots per frame, 50.35 Hz, so a refresh lasts exactly 20/1007 s. The display tests
// check these two numbers against the table.
inline constexpr std::int64_t kRefreshSeconds = 20;
inline constexpr std::int64_t kRefreshesPerPeriod = 1007;

using SteadyTime = std::chrono::steady_clock::time_point;

// A retrace on the running schedule: the `index`-th refresh after `anchor`. Times are computed
// from the anchor rather than by adding a rounded period, so the schedule never drifts.
struct RetraceTick {
  SteadyTime anchor;
  std::int64_t index = 0;
};

// The time at which `tick` begins.
SteadyTime retrace_time(const RetraceTick& tick);

// The retrace to wait for after `last`, seen at `now`: the next one on the schedule, or, when
// `now` is a whole refresh or more past that one, a new schedule anchored at `now` (the caller
// fell behind; catching up would present a burst of frames).
RetraceTick next_retrace(const RetraceTick& last, SteadyTime now);

}  // namespace kxl
