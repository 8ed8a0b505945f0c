// The viewer's whole flow of control as two steps: the start step (banner, start-up, the two
// tables, the display mode) and the frame step (one frame, and the two stops: memory, display,
// message). The native loop, the web page, the fuzz target and the test fixtures all run the
// viewer through these two.
#pragma once

#include "platform/platform.h"
#include "viewer/start/flat_memory.h"
#include "viewer/start/stored_texts.h"
#include "viewer/viewer_state.h"

namespace kxl {

// Runs the viewer on `platform` to its stop and gives the program's return code (always 0).
int viewer_main(Platform& platform);

// Start step: banner, start-up steps, both quotient tables, display mode. Gives the message to
// stop with if start-up failed (having released what it took), else nothing.
Stop viewer_start_step(ViewerState& state, Platform& platform);
// Frame step: draw, advance angles, wait for retrace, present, count, poll the keyboard.
// Nothing while the viewer goes on; at the stop, memory released and text mode restored, the
// message to print.
Stop viewer_frame_step(ViewerState& state, Platform& platform);

// Prints the banner and runs every start-up step in order. On success the object is loaded and
// relocated, the picture is in Picture and BackBuffer, and DepthBuckets is empty. On failure it
// has released what it obtained and gives the message to stop with.
Stop start_up(ViewerState& state, Platform& platform);

// Prints a stored text up to its "$" and gives the return code to end with: 0.
int print_and_exit(Platform& platform, StoredText text);

}  // namespace kxl
