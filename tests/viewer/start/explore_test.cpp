// Explore mode's driver: the hands' turns as angles, the pause, and "same angles, same bytes": a
// frame reached by turning is the frame drawn directly at its angles, and the specified run's
// frame N where it stands at frame N's angles.
#include "viewer/start/explore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/object_image.h"
#include "common/picture_file.h"
#include "support/fake_platform.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "support/tool_chain.h"
#include "tools/sample_assets/sample_assets.h"
#include "viewer/start/viewer_main.h"

namespace kxl {
namespace {

TEST(TurnedAngle, WrapsAtAWholeTurnBothWays) {
  struct Case {
    std::uint16_t angle;
    std::int32_t steps;
    std::uint16_t turned;
  };
  constexpr Case kCases[] = {{0, 4, 4},     {1020, 4, 0},   {1020, 8, 4},
                             {0, -4, 1020}, {10, -1034, 0}, {5, 1024 * 3, 5},
                             {512, 0, 512}, {1023, 1, 0},   {0, -1024 * 2 - 1, 1023}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.angle) + " by " + std::to_string(c.steps));
    EXPECT_EQ(turned_angle(c.angle, c.steps), c.turned);
  }
}

TEST(Explorer, DragsAndArrowsTurnInTheRotationsSteps) {
  struct Case {
    const char* name;
    HandTurns turns;
    Angles after;  // from 100, 200, 300
  };
  const Case kCases[] = {
      {"nothing", {}, {100, 200, 300}},
      {"a drag right turns the front right", {.drag_x = 3}, {100, 212, 300}},
      {"a drag down turns the front down", {.drag_y = 2}, {92, 200, 300}},
      {"across the whole frame: one turn", {.drag_x = 256, .drag_y = -256}, {100, 200, 300}},
      {"Right and Up", {.arrows_x = 1, .arrows_y = -1}, {116, 216, 300}},
      {"Left three times, past zero", {.arrows_x = -13}, {100, 1016, 300}},
      {"a drag and the keys together", {.drag_x = -1, .arrows_y = 2}, {68, 196, 300}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Explorer explorer({100, 200, 300});
    explorer.take(c.turns);
    EXPECT_EQ(explorer.angles(), c.after);
    EXPECT_FALSE(explorer.paused());
  }
}

TEST(Explorer, SpaceTogglesThePauseAndThePauseHoldsTheAngles) {
  Explorer explorer({8, 4, 2});
  explorer.turned_to({16, 8, 4});
  EXPECT_EQ(explorer.angles(), (Angles{16, 8, 4})) << "turning on its own";
  explorer.take({.pauses = 1});
  ASSERT_TRUE(explorer.paused());
  explorer.turned_to({24, 12, 6});
  EXPECT_EQ(explorer.angles(), (Angles{16, 8, 4})) << "paused";
  explorer.take({.drag_x = 1});
  EXPECT_EQ(explorer.angles(), (Angles{16, 12, 4})) << "a hand still turns it while paused";
  explorer.take({.pauses = 2});
  EXPECT_TRUE(explorer.paused()) << "two presses before one frame: still paused";
  explorer.take({.pauses = 1});
  EXPECT_FALSE(explorer.paused());
  explorer.turned_to({24, 16, 6});
  EXPECT_EQ(explorer.angles(), (Angles{24, 16, 6}));
}

struct Scene {
  const char* name;
  std::vector<std::uint8_t> object;
  std::vector<std::uint8_t> picture;
};

// The real models: the sample as a user gets it, and a sphere.
std::vector<Scene> scenes() {
  return {{"sample", test_support::sample_object_image(), sample_assets::make_picture_file()},
          {"sphere", test_support::object_image_bytes(test_support::make_sphere(36, 70, 740)),
           test_support::picture_file()}};
}

// A started viewer on a fake platform, stepped by hand.
class Viewer {
 public:
  explicit Viewer(const Scene& scene) : state_(std::make_unique<ViewerState>()) {
    fake_.files.files[kObjectImageFileName] = scene.object;
    fake_.files.files[kPictureFileName] = scene.picture;
    platform_ = std::make_unique<Platform>(fake_.view());
    started_ = !viewer_start_step(*state_, *platform_);
  }
  bool started() const { return started_; }
  ViewerState& state() { return *state_; }
  Platform& platform() { return *platform_; }
  // The presented rows of the frame drawn at `angles`.
  std::vector<std::uint8_t> frame_at(Angles angles) {
    EXPECT_FALSE(viewer_frame_step(*state_, *platform_, angles, true));
    return shown();
  }
  std::vector<std::uint8_t> shown() {
    const DisplayMemory& memory = fake_.display.memory();
    return {memory.begin(), memory.begin() + kPresentedBytes};
  }

 private:
  test_support::FakePlatform fake_;
  std::unique_ptr<ViewerState> state_;
  std::unique_ptr<Platform> platform_;
  bool started_ = false;
};

struct SpecifiedRun {
  std::vector<Angles> angles;  // each frame's, before it was drawn
  std::vector<std::vector<std::uint8_t>> frames;
};

SpecifiedRun specified_run(const Scene& scene) {
  Viewer viewer(scene);
  EXPECT_TRUE(viewer.started());
  SpecifiedRun run;
  for (Stop stop; !stop;) {
    run.angles.push_back(angles_of(viewer.state()));
    stop = viewer_frame_step(viewer.state(), viewer.platform());
    run.frames.push_back(viewer.shown());
  }
  return run;
}

TEST(SameAnglesSameBytes, EveryFrameOfTheRunDrawnDirectlyAtItsAngles) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const SpecifiedRun run = specified_run(scene);
    ASSERT_EQ(run.frames.size(), kFrameLimit);
    // In reverse, so every frame follows another than it did in the run.
    Viewer direct(scene);
    ASSERT_TRUE(direct.started());
    int differing = 0;
    for (std::size_t n = kFrameLimit; n-- > 0;) {
      if (direct.frame_at(run.angles[n]) != run.frames[n]) ++differing;
    }
    EXPECT_EQ(differing, 0);
    // And as the first frame of a viewer just started.
    for (const std::size_t n : {1u, 2u, 499u, 999u}) {
      SCOPED_TRACE(n + 1);
      Viewer fresh(scene);
      EXPECT_EQ(fresh.frame_at(run.angles[n]), run.frames[n]);
    }
  }
}

// Past the triangle set-up's limits a face can be wider on another line than on its middle one,
// and the span filler then reads texture offsets that earlier faces left: there a frame is the
// one at its angles drawn over the same texture offset table. Nothing else carries over.
TEST(SameAnglesSameBytes, PastTheLimitsWithTheTextureOffsetsEarlierFacesLeft) {
  const Scene scene{"random", test_support::object_image_bytes(test_support::make_random_mesh()),
                    test_support::picture_file()};
  Viewer run(scene);
  ASSERT_TRUE(run.started());
  std::vector<Angles> angles;
  std::vector<TextureOffsetTable> offsets;
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t n = 0; n < kFrameLimit; ++n) {
    angles.push_back(angles_of(run.state()));
    offsets.push_back(run.state().texture_offset_table);
    ASSERT_FALSE(viewer_frame_step(run.state(), run.platform(), angles.back(), true));
    frames.push_back(run.shown());
  }
  Viewer direct(scene);
  ASSERT_TRUE(direct.started());
  int differing = 0;
  for (std::size_t n = kFrameLimit; n-- > 0;) {
    direct.state().texture_offset_table = offsets[n];
    if (direct.frame_at(angles[n]) != frames[n]) ++differing;
  }
  EXPECT_EQ(differing, 0);
}

// Turns the explorer to `target`'s x and y with a drag and the arrow keys, as a hand would.
HandTurns turns_to(Angles from, Angles target) {
  const auto steps = [](std::uint16_t a, std::uint16_t b) {
    return (std::int32_t{b} - std::int32_t{a} + 1024 + 512) % 1024 - 512;  // the shorter way
  };
  const std::int32_t y = steps(from.y, target.y);
  const std::int32_t x = -steps(from.x, target.x);  // a drag down turns angle x down
  HandTurns turns;
  turns.arrows_x = y / kStepsPerArrowPress;
  turns.arrows_y = x / kStepsPerArrowPress;
  turns.drag_x = (y % kStepsPerArrowPress) / kStepsPerDraggedPixel;
  turns.drag_y = (x % kStepsPerArrowPress) / kStepsPerDraggedPixel;
  return turns;
}

// Hands that play a script: each frame's turns come from a function of the frame's number.
class ScriptedTurns final : public TurnSource {
 public:
  explicit ScriptedTurns(std::function<HandTurns(int)> script) : script_(std::move(script)) {}
  HandTurns take_turns() override { return last = script_(frame_++); }
  HandTurns last;

 private:
  std::function<HandTurns(int)> script_;
  int frame_ = 0;
};

// One explore frame step; gives the angles the frame was drawn at.
Angles explore_step(Viewer& viewer, Explorer& explorer, ScriptedTurns& hands) {
  Explorer before = explorer;
  EXPECT_FALSE(explore_frame_step(viewer.state(), viewer.platform(), explorer, hands, false));
  before.take(hands.last);
  EXPECT_EQ(explorer.shown(), before.angles());
  return explorer.shown();
}

TEST(SameAnglesSameBytes, FramesTurnedByHandAreTheFramesAtTheirAngles) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const SpecifiedRun run = specified_run(scene);
    Viewer explored(scene);
    Viewer direct(scene);
    ASSERT_TRUE(explored.started() && direct.started());
    Explorer explorer({});
    // Drags and keys of every size and both ways; every tenth frame the hand turns the model
    // back to where the specified run stands then (angle z turns on its own, as in the run).
    ScriptedTurns hands([&](int n) {
      if (n % 10 == 9) return turns_to(explorer.angles(), run.angles[static_cast<std::size_t>(n)]);
      return HandTurns{.drag_x = (n * 37) % 23 - 11,
                       .drag_y = (n * 11) % 9 - 4,
                       .arrows_x = n % 3 - 1,
                       .arrows_y = (n / 3) % 3 - 1};
    });
    int differing = 0;
    for (std::size_t n = 0; n < 400; ++n) {
      const Angles drawn = explore_step(explored, explorer, hands);
      const std::vector<std::uint8_t> shown = explored.shown();
      if (shown != direct.frame_at(drawn)) ++differing;
      if (n % 10 == 9) {
        SCOPED_TRACE(n + 1);
        ASSERT_EQ(drawn, run.angles[n]) << "turned back to the run's angles";
        EXPECT_EQ(shown, run.frames[n]);
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(SameAnglesSameBytes, APausedModelStaysAndTurnsOnWhenResumed) {
  const Scene scene = scenes().front();
  Viewer viewer(scene);
  ASSERT_TRUE(viewer.started());
  Explorer explorer({});
  ScriptedTurns hands([](int n) { return HandTurns{.pauses = n == 5 || n == 9 ? 1 : 0}; });
  std::vector<Angles> drawn;
  std::vector<std::vector<std::uint8_t>> frames;
  for (int n = 0; n < 12; ++n) {
    drawn.push_back(explore_step(viewer, explorer, hands));
    frames.push_back(viewer.shown());
  }
  // Space before frame 6: it is drawn where the turn had reached, and frames 7 to 10 stay
  // there; Space again before frame 10, which is still drawn there, and frame 11 turns on.
  EXPECT_EQ(drawn[5], (Angles{40, 20, 10})) << "the run's own sixth angles";
  for (std::size_t n = 6; n < 10; ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(drawn[n], drawn[5]);
    EXPECT_EQ(frames[n], frames[5]);
  }
  EXPECT_EQ(drawn[10], (Angles{48, 24, 12}));
  EXPECT_NE(frames[10], frames[9]);
  EXPECT_NE(frames[5], frames[4]);
}

TEST(ExploreMode, LoopGoesPastFrameOneThousandAndEscStillStops) {
  const Scene scene = scenes().front();
  for (const bool explore : {false, true}) {
    SCOPED_TRACE(explore ? "explore" : "specified");
    test_support::FakePlatform fake;
    fake.files.files[kObjectImageFileName] = scene.object;
    fake.files.files[kPictureFileName] = scene.picture;
    fake.keyboard.escape_from_poll = 1500;
    Platform platform = fake.view();
    GatheredTurns no_hands;
    EXPECT_EQ(viewer_main(platform, {.explore = explore, .loop = true}, no_hands), 0);
    EXPECT_EQ(fake.display.presents, 1500);
    EXPECT_TRUE(fake.console.out.ends_with("03: Terminated by user\r\n")) << fake.console.out;
  }
  // Without the loop, explore mode stops at frame 1000 as the specified run does.
  test_support::FakePlatform fake;
  fake.files.files[kObjectImageFileName] = scene.object;
  fake.files.files[kPictureFileName] = scene.picture;
  Platform platform = fake.view();
  GatheredTurns no_hands;
  EXPECT_EQ(viewer_main(platform, {.explore = true, .start = {512, 256, 6}}, no_hands), 0);
  EXPECT_EQ(fake.display.presents, 1000);
  EXPECT_TRUE(fake.console.out.ends_with("04: Auto termination \r\n")) << fake.console.out;
}

}  // namespace
}  // namespace kxl
