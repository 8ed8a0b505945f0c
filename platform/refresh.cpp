// The retrace schedule.
#include "platform/refresh.h"

namespace kxl {

SteadyTime retrace_time(const RetraceTick& tick) {
  // index * 20 s / 1007 in nanoseconds; exact to the nanosecond for a hundred days of refreshes.
  const std::int64_t nanoseconds =
      tick.index * kRefreshSeconds * 1'000'000'000 / kRefreshesPerPeriod;
  return tick.anchor +
         std::chrono::duration_cast<SteadyTime::duration>(std::chrono::nanoseconds(nanoseconds));
}

RetraceTick next_retrace(const RetraceTick& last, SteadyTime now) {
  const RetraceTick next{last.anchor, last.index + 1};
  const RetraceTick after_next{last.anchor, last.index + 2};
  if (now >= retrace_time(after_next)) return {now, 0};
  return next;
}

}  // namespace kxl
