// Explore mode: the frame loop's driver turns the model by the user's hand. A drag across the
// frame's width turns it a whole turn, arrow keys turn it a step at a time, Space pauses and
// resumes the automatic turning. Only the angles a frame is drawn at change: each frame is the
// frame step's own (draw_frame_at), so a frame shown at given angles is the one the specified
// run draws at those angles.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/turning.h"
#include "viewer/start/stored_texts.h"
#include "viewer/viewer_state.h"

namespace kxl {

// The rotation's own steps of 1/1024 turn: four a frame pixel dragged, so the frame's 256-pixel
// width is one whole turn, and 16 (1/64 turn) an arrow key press.
inline constexpr std::int32_t kStepsPerDraggedPixel = 4;
inline constexpr std::int32_t kStepsPerArrowPress = 16;

// An angle turned by `steps` (either way), kept in 0..1023.
std::uint16_t turned_angle(std::uint16_t angle, std::int32_t steps);

class Explorer {
 public:
  explicit Explorer(Angles start) : angles_(start) {}
  // A drag or an arrow to the right turns the model's front to the right (angle y up), one
  // downwards turns it down (angle x down); Space toggles the pause.
  void take(const HandTurns& turns);
  // After a frame drawn at angles(): unless paused, the run's own turn to `next` goes on.
  void turned_to(Angles next) {
    shown_ = angles_;
    if (!paused_) angles_ = next;
  }
  // The angles the next frame is drawn at (before the hands' turns), and the last frame's.
  Angles angles() const { return angles_; }
  Angles shown() const { return shown_; }
  bool paused() const { return paused_; }

 private:
  Angles angles_;
  Angles shown_{};
  bool paused_ = false;
};

// Explore mode's frame step: the user's turns since the last frame, then the frame step at the
// explorer's angles (the count stops the run at frame 1000 unless `loop`).
Stop explore_frame_step(ViewerState& state, Platform& platform, Explorer& explorer,
                        TurnSource& turns, bool loop);

}  // namespace kxl
