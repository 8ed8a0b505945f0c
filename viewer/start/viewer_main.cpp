// The viewer's spine.
#include "viewer/start/viewer_main.h"

#include <memory>

#include "viewer/display/display_output.h"
#include "viewer/frame/draw_frame.h"
#include "viewer/geometry/transform.h"
#include "viewer/raster/quotient_tables.h"
#include "viewer/start/asset_loading.h"
#include "viewer/start/explore.h"

namespace kxl {

int print_and_exit(Platform& platform, StoredText text) {
  print_stored_text(platform.console, text);
  return 0;
}

Stop start_up(ViewerState& state, Platform& platform) {
  print_stored_text(platform.console, kBanner);
  if (Stop stop = check_platform(platform)) return stop;
  enter_flat_addressing();
  // The driver's entry is platform.memory: every extended-memory call below goes through it.
  if (Stop stop = measure_object_file(state, platform)) return stop;
  if (Stop stop = allocate_flat_memory(state, platform)) return stop;
  // From here on the block exists and every stop releases it first.
  Stop stop = load_object_image(state, platform);
  if (!stop) stop = load_picture(state, platform);
  if (!stop) {
    clear_depth_buckets(state);
    stop = relocate_faces(state);
  }
  if (stop) release_flat_memory(state, platform);
  return stop;
}

Stop viewer_start_step(ViewerState& state, Platform& platform) {
  if (Stop stop = start_up(state, platform)) return stop;
  build_quotient256_table(state);
  build_quotient64_table(state);
  set_display_mode(state, platform.display);
  return std::nullopt;
}

Angles angles_of(const ViewerState& state) { return {state.angle_x, state.angle_y, state.angle_z}; }

void draw_frame_at(ViewerState& state, Angles angles) {
  state.angle_x = angles.x;
  state.angle_y = angles.y;
  state.angle_z = angles.z;
  draw_frame(state);
  advance_angles(state);
}

Stop viewer_frame_step(ViewerState& state, Platform& platform) {
  return viewer_frame_step(state, platform, angles_of(state), false);
}

Stop viewer_frame_step(ViewerState& state, Platform& platform, Angles angles, bool loop) {
  draw_frame_at(state, angles);
  wait_vertical_retrace(platform.display);
  present_frame(state, platform.display);
  ++state.frame_counter;
  // The count is tested before the keyboard: Esc on the last frame still ends with 04, and the
  // keyboard is not sampled then.
  const bool last = !loop && state.frame_counter == kFrameLimit;
  if (!last && !platform.keyboard.poll_escape()) return std::nullopt;
  release_flat_memory(state, platform);
  restore_text_mode(platform.display);
  return last ? StoredText(kMessage04) : StoredText(kMessage03);
}

int viewer_main(Platform& platform) {
  GatheredTurns no_hands;
  return viewer_main(platform, RunMode{}, no_hands);
}

int viewer_main(Platform& platform, const RunMode& mode, TurnSource& turns) {
  // About 1.3 MB, off the stack. Default-initialised, not value-initialised: every field with a
  // start value gets it, and the filed faces and the walk order, which each frame writes before
  // it reads, are not written through first.
  const std::unique_ptr<ViewerState> state(new ViewerState);
  Stop stop = viewer_start_step(*state, platform);
  Explorer explorer(mode.start);
  while (!stop) {
    stop = mode.explore ? explore_frame_step(*state, platform, explorer, turns, mode.loop)
                        : viewer_frame_step(*state, platform, angles_of(*state), mode.loop);
  }
  return print_and_exit(platform, *stop);
}

}  // namespace kxl
