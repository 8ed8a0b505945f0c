// The viewer's whole flow of control: start-up, the two tables, the display mode, the frame
// loop, and the two stops (memory, display, message, exit).
#pragma once

#include "platform/host_platform.h"
#include "viewer/start/flat_memory.h"

namespace kxl {

// Runs the viewer on `platform` and gives the program's return code (always 0).
int viewer_main(Platform& platform);

// Prints the banner and runs every start-up step in order. On success the object is loaded and
// relocated, the picture is in Picture and BackBuffer, and DepthBuckets is empty. On failure it
// has released what it obtained and gives the message to stop with.
Stop start_up(ViewerState& state, Platform& platform);

// Prints a stored text up to its "$" and gives the return code to end with: 0.
int print_and_exit(Platform& platform, StoredText text);

}  // namespace kxl
