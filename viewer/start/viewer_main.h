// The viewer's whole flow of control as two steps: the start step (banner, start-up, the two
// tables, the display mode) and the frame step (one frame, and the two stops: memory, display,
// message). The native loop, the web page, the fuzz target and the test fixtures all run the
// viewer through these two.
#pragma once

#include "platform/platform.h"
#include "platform/turning.h"
#include "viewer/start/flat_memory.h"
#include "viewer/start/stored_texts.h"
#include "viewer/viewer_state.h"

namespace kxl {

// Runs the viewer on `platform` to its stop and gives the program's return code (always 0): the
// specified run, or the one `mode` asks for, turned by hand from `turns` in explore mode.
int viewer_main(Platform& platform);
int viewer_main(Platform& platform, const RunMode& mode, TurnSource& turns);

// Start step: banner, start-up steps, both quotient tables, display mode. Gives the message to
// stop with if start-up failed (having released what it took), else nothing.
Stop viewer_start_step(ViewerState& state, Platform& platform);
// Frame step: draw, advance angles, wait for retrace, present, count, poll the keyboard.
// Nothing while the viewer goes on; at the stop, memory released and text mode restored, the
// message to print.
Stop viewer_frame_step(ViewerState& state, Platform& platform);
// The same step with the frame drawn at `angles`; with `loop` the count never stops the run.
Stop viewer_frame_step(ViewerState& state, Platform& platform, Angles angles, bool loop);

// Draws the frame at `angles` into BackBuffer and leaves in the state the angles the run turns
// to next: every frame of every run, explore mode's included, is drawn by this one function.
void draw_frame_at(ViewerState& state, Angles angles);
// The angles the next frame step draws at.
Angles angles_of(const ViewerState& state);

// Prints the banner and runs every start-up step in order. On success the object is loaded and
// relocated, the picture is in Picture and BackBuffer, and DepthBuckets is empty. On failure it
// has released what it obtained and gives the message to stop with.
Stop start_up(ViewerState& state, Platform& platform);

// Prints a stored text up to its "$" and gives the return code to end with: 0.
int print_and_exit(Platform& platform, StoredText text);

}  // namespace kxl
