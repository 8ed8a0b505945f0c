// Explore mode's driver of the frame loop.
#include "viewer/start/explore.h"

#include "viewer/start/viewer_main.h"

namespace kxl {

std::uint16_t turned_angle(std::uint16_t angle, std::int32_t steps) {
  // 1024 steps are a turn; the sum may be negative, so take the remainder's positive form.
  return static_cast<std::uint16_t>(((std::int32_t{angle} + steps) % 1024 + 1024) % 1024);
}

void Explorer::take(const HandTurns& turns) {
  angles_.y = turned_angle(
      angles_.y, turns.drag_x * kStepsPerDraggedPixel + turns.arrows_x * kStepsPerArrowPress);
  angles_.x = turned_angle(
      angles_.x, -(turns.drag_y * kStepsPerDraggedPixel + turns.arrows_y * kStepsPerArrowPress));
  if (turns.pauses % 2 != 0) paused_ = !paused_;
}

Stop explore_frame_step(ViewerState& state, Platform& platform, Explorer& explorer,
                        TurnSource& turns, bool loop) {
  explorer.take(turns.take_turns());
  const Stop stop = viewer_frame_step(state, platform, explorer.angles(), loop);
  explorer.turned_to(angles_of(state));
  return stop;
}

}  // namespace kxl
