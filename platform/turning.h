// Turning the model by hand: explore mode's input and how the frame loop is driven. The window
// and the page gather what the user does (a drag, arrow keys, Space) and the frame loop's driver
// takes it once per frame; none of it reaches the pipeline but as the angles a frame is drawn at.
#pragma once

#include <cstdint>

namespace kxl {

// The model's three angles in 1/1024 of a turn (0 to 1023 each), as the rotation reads them.
struct Angles {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t z = 0;
  friend bool operator==(const Angles&, const Angles&) = default;
};

// How the frame loop runs, from the platform's settings: the specified run by default.
struct RunMode {
  bool explore = false;  // turned by hand, Space pauses the automatic turning
  bool loop = false;     // no automatic stop at frame 1000
  Angles start{};        // explore mode's first frame
};

// What the user did since the frame loop last asked. A drag is counted in whole frame pixels
// (the source keeps the fraction a scaled window or canvas leaves); arrows are key presses,
// auto-repeat included.
struct HandTurns {
  std::int32_t drag_x = 0;    // rightwards
  std::int32_t drag_y = 0;    // downwards
  std::int32_t arrows_x = 0;  // Right minus Left
  std::int32_t arrows_y = 0;  // Down minus Up
  std::int32_t pauses = 0;    // Space presses: each one pauses or resumes the turning
};

class TurnSource {
 public:
  virtual ~TurnSource() = default;
  // What happened since the last call, which forgets it; called once before every frame.
  virtual HandTurns take_turns() = 0;
};

// No hands: a headless run, or a source that gathers from calls of its own (the page's).
class GatheredTurns final : public TurnSource {
 public:
  HandTurns take_turns() override {
    const HandTurns taken = gathered;
    gathered = {};
    return taken;
  }
  HandTurns gathered;
};

}  // namespace kxl
