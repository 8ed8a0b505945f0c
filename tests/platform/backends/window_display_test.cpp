// The SDL2 window backend: the retrace schedule and the letterbox as tables, and the real window
// on an X server (Xvfb, started here when no DISPLAY is set), checked through screenshots of the
// root window and through key and close events sent over X.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, True...) would break its headers.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/fakes/window_probe.h"
#include "platform/host/host_platform.h"
#include "platform/refresh.h"
#include "platform/window/window_display.h"

extern char** environ;

// LeakSanitizer and the libraries SDL loads for a window. Mesa's driver (and some of what SDL
// loads and unloads) keeps memory that only its own globals point to; once SDL unloads it, the
// scan no longer sees those globals and reports the memory as leaks of "<unknown module>",
// which no suppression can name. So libraries stay loaded in this test program: unloading is a
// no-op here (a definition in the executable comes before libc's for every library).
extern "C" int dlclose(void*) { return 0; }

// What is left is D-Bus's own, allocated inside libdbus: third-party frames only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace kxl {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

// ---- The schedule and the letterbox ----

TEST(NextRetrace, KeepsTheScheduleAndResynchronisesWhenAFrameBehind) {
  const SteadyTime t0{std::chrono::seconds(1000)};
  // One refresh is 20/1007 s = 19,860,973.19 ns.
  struct Case {
    const char* name;
    std::int64_t last_index;
    nanoseconds now;  // after t0
    bool resynchronised;
    nanoseconds next;  // after t0, when not resynchronised
  };
  constexpr Case kCases[] = {
      {"early: wait for the next tick", 0, nanoseconds(5'000'000), false, nanoseconds(19'860'973)},
      {"right at the last tick", 0, nanoseconds(0), false, nanoseconds(19'860'973)},
      {"late, less than a refresh: keep the schedule", 0, nanoseconds(39'000'000), false,
       nanoseconds(19'860'973)},
      {"late by just under a refresh", 0, nanoseconds(39'721'945), false, nanoseconds(19'860'973)},
      {"late by exactly a refresh: resynchronise", 0, nanoseconds(39'721'946), true,
       nanoseconds(0)},
      {"far behind: resynchronise", 5, nanoseconds(2'000'000'000), true, nanoseconds(0)},
      {"tick 1006 to 1007 lands on 20 s exactly", 1006, nanoseconds(19'980'000'000), false,
       nanoseconds(20'000'000'000)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SteadyTime now = t0 + c.now;
    const RetraceTick next = next_retrace({t0, c.last_index}, now);
    if (c.resynchronised) {
      EXPECT_EQ(next.anchor, now);
      EXPECT_EQ(next.index, 0);
      EXPECT_EQ(retrace_time(next), now) << "the late frame goes out at once";
    } else {
      EXPECT_EQ(next.anchor, t0);
      EXPECT_EQ(next.index, c.last_index + 1);
      EXPECT_EQ(retrace_time(next), t0 + c.next);
    }
  }
}

TEST(NextRetrace, OnTimeCallersNeverDrift) {
  // A caller that always arrives half a refresh early: after 1007 * 3 refreshes it is exactly
  // 60 s on, where adding a period rounded to the nanosecond would be off by 0.6 us.
  const SteadyTime t0{std::chrono::seconds(77)};
  RetraceTick tick{t0, 0};
  for (int i = 0; i < 1007 * 3; ++i) {
    const SteadyTime now = retrace_time(tick) + nanoseconds(9'000'000);
    tick = next_retrace(tick, now);
    ASSERT_GT(retrace_time(tick), now) << "refresh " << i << " would not wait";
  }
  EXPECT_EQ(retrace_time(tick), t0 + std::chrono::seconds(60));
}

TEST(Letterbox, LargestCentredSquare) {
  struct Case {
    int width, height;
    Letterbox box;
  };
  constexpr Case kCases[] = {
      {512, 512, {0, 0, 512}},  // the default window, 2x
      {256, 256, {0, 0, 256}},
      {800, 600, {100, 0, 600}},  // wide: bars left and right, a fractional scale
      {600, 801, {0, 100, 600}},  // tall: bars above and below; the odd pixel goes below
      {1, 1, {0, 0, 1}},
      {0, 300, {0, 150, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const Letterbox box = letterbox(c.width, c.height);
    EXPECT_EQ(box.x, c.box.x);
    EXPECT_EQ(box.y, c.box.y);
    EXPECT_EQ(box.side, c.box.side);
  }
}

TEST(DraggedFramePixels, WholePixelsOfTheFrameWithTheRestCarried) {
  struct Case {
    const char* name;
    int side;
    std::vector<std::int32_t> moves;  // window pixels, one call each
    std::vector<std::int32_t> whole;  // frame pixels each call gives
  };
  const Case kCases[] = {
      {"1x", 256, {3, -2}, {3, -2}},
      {"2x: two window pixels a frame pixel", 512, {1, 1, 3, -1, -2}, {0, 1, 1, 0, -1}},
      {"letterboxed at 600: nothing lost over many small moves",
       600,
       {1, 1, 1, 1, 1, 1, 1},
       {0, 0, 1, 0, 1, 0, 0}},
      {"a quarter of a pixel, back and forth", 1024, {1, -1, 1, -1}, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::int32_t carried = 0;
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
      EXPECT_EQ(dragged_frame_pixels(c.moves[i], c.side, carried), c.whole[i]) << i;
    }
  }
}

// ---- Environment and the X server ----

// Sets or clears environment variables for one scope.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old == nullptr ? std::nullopt : std::optional<std::string>(old)});
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(OpenWindowBackend, DriversThatShowNothingCountAsNoDisplay) {
  struct Case {
    const char* driver;
    const char* display;  // a display that answers nobody, or none
  };
  constexpr Case kCases[] = {{"offscreen", nullptr}, {"dummy", nullptr}, {"offscreen", ":7391"}};
  for (const auto& [driver, x_display] : kCases) {
    SCOPED_TRACE(std::string(driver) + " with DISPLAY " +
                 (x_display == nullptr ? "unset" : x_display));
    ScopedEnvironment environment;
    environment.set("DISPLAY", x_display);
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("SDL_VIDEODRIVER", driver);
    std::string why;
    const WindowBackend backend = open_window_backend("hidden", why);
    EXPECT_EQ(backend.display, nullptr);
    EXPECT_EQ(backend.keyboard, nullptr);
    EXPECT_NE(why.find(driver), std::string::npos) << why;

    environment.set("VIEWER_RECORD", nullptr);
    environment.set("VIEWER_DUMP", nullptr);
    environment.set("VIEWER_ESC_AFTER", nullptr);
    environment.set("VIEWER_DISPLAY", "auto");
    // The host opens its window through the module, which this test program is not beside.
    const char* binary_dir = std::getenv("KXL_BINARY_DIR");
    ASSERT_NE(binary_dir, nullptr);
    const std::string modules = std::string(binary_dir) + "/lib/korvander-xl";
    environment.set("VIEWER_MODULES", modules.c_str());
    {
      HostPlatform host(1000);  // a whole run's frames, for a video's progress line
      EXPECT_EQ(host.error(), "");
      EXPECT_NE(dynamic_cast<HeadlessDisplay*>(&host.view().display), nullptr) << "auto falls back";
    }
    environment.set("VIEWER_DISPLAY", "window");
    const HostPlatform host(1000);
    EXPECT_EQ(host.error(), "VIEWER_DISPLAY=window, but no window can be opened: " + why);
  }
}

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "/usr/bin:/bin" : path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// Xvfb on a display number it picks itself (-displayfd), for the life of the object.
class VirtualScreen {
 public:
  // Empty on success, else what went wrong.
  std::string start(const std::string& xvfb) {
    int ready[2];
    if (::pipe(ready) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end goes first: it may itself be descriptor 3.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    if (ready[1] != 3) posix_spawn_file_actions_addclose(&actions, ready[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd",  "3",         "-screen",
                                     "0",    "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(ready[0]);
      return "cannot start " + xvfb;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char ch = 0;
    while (::poll(&wait, 1, 20000) == 1 && ::read(ready[0], &ch, 1) == 1 && ch != '\n')
      number.push_back(ch);
    ::close(ready[0]);
    if (number.empty()) return "Xvfb did not report a display number";
    display_ = ":" + number;
    return {};
  }
  ~VirtualScreen() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* out) {
  *out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A screenshot of the whole root window, read from a binary PPM.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

std::optional<Screenshot> take_screenshot(const std::string& importer, const fs::path& path) {
  const std::string command =
      importer + " -window root -depth 8 ppm:" + path.string() + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  Screenshot shot;
  in >> magic >> shot.width >> shot.height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255 || shot.width <= 0 || shot.height <= 0) return std::nullopt;
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3);
  in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
  if (!in) return std::nullopt;
  return shot;
}

// Palette colours as 6-bit values, some above 63 to show that only six bits count, and the
// 8-bit colours they must show as.
constexpr std::uint8_t kSixBit[5][3] = {
    {10, 20, 30}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {40, 96, 21}};
constexpr Rgb kShown[5] = {{40, 80, 121}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {161, 129, 85}};

// Sets the mode with those colours (0 to 4) and paints the test frame: quadrants of colours 1
// (top left), 2, 3, 4 over rows 0 to 254; row 255 is left as set_mode made it (colour 0), as the
// viewer leaves it.
void set_up_test_frame(Display& display) {
  Palette palette{};
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t c = 0; c < 3; ++c) palette[3 * i + c] = kSixBit[i][c];
  }
  display.set_mode(palette);
  DisplayMemory& memory = display.memory();
  for (std::size_t y = 0; y < 255; ++y) {
    for (std::size_t x = 0; x < kScreenSide; ++x) {
      memory[y * kScreenSide + x] =
          static_cast<std::uint8_t>(1 + (x >= 128 ? 1 : 0) + (y >= 128 ? 2 : 0));
    }
  }
}

// A window pixel and the colour it must show.
struct Probe {
  const char* name;
  int x, y;
  Rgb colour;
};

class WindowOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      const auto xvfb = find_program("Xvfb");
      if (!xvfb) GTEST_SKIP() << "Xvfb is not installed and DISPLAY is not set";
      const std::string problem = screen_.start(*xvfb);
      ASSERT_EQ(problem, "");
      environment_.set("DISPLAY", screen_.display().c_str());
    }
    environment_.set("SDL_VIDEODRIVER", nullptr);
    std::string why;
    backend_ = open_window_backend("kxl window test", why);
    ASSERT_NE(backend_.display, nullptr) << why;
    window_ = window_of(*backend_.display);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (backend_.display) {
      backend_.display->restore_text_mode();
      EXPECT_EQ(window_of(*backend_.display), nullptr) << "restore_text_mode closes the window";
    }
    backend_ = {};
  }

  fs::path artefact(const std::string& name) const {
    const char* binary = std::getenv("KXL_BINARY_DIR");
    return fs::path(binary == nullptr ? fs::temp_directory_path().string() : binary) / name;
  }

  // Presents the frame until a screenshot shows every probe's colour (the server shows a frame
  // when it gets to it), then checks each probe in that screenshot. The probes are window
  // pixels, or the screen's with `on_screen`.
  void expect_shown(const std::string& importer, const fs::path& path,
                    std::span<const Probe> probes, bool on_screen = false) {
    std::optional<Screenshot> shot;
    int left = 0;
    int top = 0;
    const auto all_shown = [&] {
      for (const Probe& p : probes) {
        if (shot->at(left + p.x, top + p.y) != p.colour) return false;
      }
      return true;
    };
    for (int attempt = 0; attempt < 50; ++attempt) {
      backend_.display->wait_vertical_retrace();
      backend_.display->present();
      if (!on_screen) SDL_GetWindowPosition(window_, &left, &top);
      shot = take_screenshot(importer, path);
      if (shot && all_shown()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(shot) << "no screenshot";
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.name);
      EXPECT_EQ(shot->at(left + p.x, top + p.y), p.colour);
    }
  }

  VirtualScreen screen_;
  ScopedEnvironment environment_;
  WindowBackend backend_;
  SDL_Window* window_ = nullptr;
};

TEST_F(WindowOnX, ShowsTheFrameDoubledThenLetterboxedWhenResized) {
  const auto importer = find_program("import");
  if (!importer) GTEST_SKIP() << "ImageMagick's import is not installed: no screenshots";
  Display& display = *backend_.display;
  set_up_test_frame(display);

  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  // At 2x, frame pixel (x, y) covers window pixels 2x..2x+1, 2y..2y+1: the probes on either side
  // of the quadrant edges show the scaling is exact and unfiltered.
  const Probe doubled[] = {
      {"top left centre", 128, 128, kShown[1]},
      {"top right centre", 384, 128, kShown[2]},
      {"bottom left centre", 128, 384, kShown[3]},
      {"bottom right centre", 384, 384, kShown[4]},
      {"left of the middle", 255, 100, kShown[1]},
      {"right of the middle", 256, 100, kShown[2]},
      {"above the middle", 100, 255, kShown[1]},
      {"below the middle", 100, 256, kShown[3]},
      {"row 254", 300, 509, kShown[4]},
      {"row 255, as set_mode left it", 300, 510, kShown[0]},
      {"last window pixel", 511, 511, kShown[0]},
  };
  expect_shown(*importer, artefact("window_display_test_2x.ppm"), doubled);

  // Wider than tall: a 600 x 600 square, centred, black bars either side.
  SDL_SetWindowPosition(window_, 0, 0);
  SDL_SetWindowSize(window_, 800, 600);
  // Frame pixel (x, y) now starts at window (100 + x * 600 / 256, y * 600 / 256).
  constexpr Rgb kBlack{0, 0, 0};
  const Probe letterboxed[] = {
      {"left bar", 50, 300, kBlack},
      {"right bar", 750, 300, kBlack},
      {"left bar's last column", 99, 10, kBlack},
      {"right bar's first column", 700, 10, kBlack},
      {"top left centre", 250, 150, kShown[1]},
      {"top right centre", 550, 150, kShown[2]},
      {"bottom left centre", 250, 450, kShown[3]},
      {"bottom right centre", 550, 450, kShown[4]},
      {"first frame column", 101, 300, kShown[3]},
      {"last frame column", 698, 300, kShown[4]},
      {"row 255", 300, 598, kShown[0]},
  };
  expect_shown(*importer, artefact("window_display_test_800x600.ppm"), letterboxed);
  SDL_GetWindowSize(window_, &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
}

// Our own connection to the X server, to send the window what a user or a window manager would.
class XClient {
 public:
  XClient() : display_(XOpenDisplay(nullptr)) {}
  ~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ::Display* get() const { return display_; }

  void send_key(Window window, KeySym key, bool down) {
    XEvent event{};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = display_;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display_);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display_, key);
    XSendEvent(display_, window, True, down ? KeyPressMask : KeyReleaseMask, &event);
    XSync(display_, False);
  }

  // Where the server really has the window, whatever SDL believes.
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
  };
  Geometry geometry(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    Geometry g{0, 0, attributes.width, attributes.height};
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
    return g;
  }

  // What a window manager sends when the user clicks the close button.
  void request_close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

 private:
  ::Display* display_;
};

// Polls until the keyboard answers `wanted` (events take a moment to come back from the server).
bool polls_to(Keyboard& keyboard, bool wanted) {
  for (int i = 0; i < 200; ++i) {
    if (keyboard.poll_escape() == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Window x11_window_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

TEST_F(WindowOnX, EscFromTheServerAndCloseHoldsIt) {
  Keyboard& keyboard = *backend_.keyboard;
  XClient x;
  ASSERT_NE(x.get(), nullptr);
  const Window window = x11_window_of(window_);
  ASSERT_NE(window, 0u);
  EXPECT_FALSE(keyboard.poll_escape());

  x.send_key(window, XK_Escape, true);
  EXPECT_TRUE(polls_to(keyboard, true)) << "Esc sent to the window was not seen";
  x.send_key(window, XK_Escape, false);
  EXPECT_TRUE(polls_to(keyboard, false)) << "the Esc release was not seen";

  x.request_close(window);
  EXPECT_TRUE(polls_to(keyboard, true)) << "the close request was not seen";
  x.send_key(window, XK_Escape, false);
  x.send_key(window, XK_a, true);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(keyboard.poll_escape()) << "a closed window reads as Esc held down";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(WindowOnX, OnlyTheLastKeyEventCounts) {
  Keyboard& keyboard = *backend_.keyboard;
  const auto key = [](Uint32 type, SDL_Keycode sym, SDL_Scancode code) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = code;
    return event;
  };
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  const SDL_Event esc_down = key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  const SDL_Event esc_up = key(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  const SDL_Event a_down = key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
  const SDL_Event a_up = key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
  const SDL_Event f11_down = key(SDL_KEYDOWN, SDLK_F11, SDL_SCANCODE_F11);
  const SDL_Event f11_up = key(SDL_KEYUP, SDLK_F11, SDL_SCANCODE_F11);
  const SDL_Event f12_down = key(SDL_KEYDOWN, SDLK_F12, SDL_SCANCODE_F12);
  const SDL_Event f12_up = key(SDL_KEYUP, SDLK_F12, SDL_SCANCODE_F12);
  const SDL_Event print_down = key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
  SDL_Event alt_enter = key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN);
  alt_enter.key.keysym.mod = KMOD_LALT;
  const SDL_Event enter = key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN);
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    bool escape;
  };
  const Case cases[] = {
      {"Esc down", {esc_down}, true},
      {"nothing new: still Esc", {}, true},
      {"another key after Esc", {a_down}, false},
      {"Esc after another key", {a_down, esc_down}, true},
      {"Esc released", {esc_down, esc_up}, false},
      {"another key released after Esc", {esc_down, a_up}, false},
      {"not a key event", {esc_down, motion}, true},
      {"pressed and released before the poll", {a_up, esc_down, esc_up}, false},
      // The window's own keys are not key events for the viewer: they neither hide nor show Esc.
      {"screenshot keys after Esc", {esc_down, f12_down, f12_up, print_down}, true},
      {"fullscreen keys after Esc", {esc_down, f11_down, f11_up, alt_enter}, true},
      {"window keys after another key", {a_down, f11_down, f12_down}, false},
      {"Enter without Alt is a key like any other", {esc_down, enter}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (SDL_Event event : c.events) ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    EXPECT_EQ(keyboard.poll_escape(), c.escape);
  }
}

TEST_F(WindowOnX, DragsArrowsAndSpaceAreTheHandsTurns) {
  TurnSource& hands = *backend_.turns;
  const auto push = [](SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); };
  const auto key = [&](SDL_Scancode code, bool repeat = false) {
    SDL_Event event{};
    event.type = event.key.type = SDL_KEYDOWN;
    event.key.keysym.scancode = code;
    event.key.repeat = repeat ? 1 : 0;
    push(event);
  };
  const auto motion = [&](int dx, int dy, Uint32 buttons) {
    SDL_Event event{};
    event.type = event.motion.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(window_);
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    event.motion.state = buttons;
    push(event);
  };
  // The window is 512 wide: two window pixels a frame pixel.
  motion(7, -4, SDL_BUTTON_LMASK);
  motion(1, 0, SDL_BUTTON_LMASK);
  motion(40, 40, 0);  // no button held: not a drag
  key(SDL_SCANCODE_RIGHT);
  key(SDL_SCANCODE_RIGHT, true);
  key(SDL_SCANCODE_UP);
  key(SDL_SCANCODE_SPACE);
  key(SDL_SCANCODE_SPACE, true);  // a held Space toggles once
  const HandTurns turns = hands.take_turns();
  EXPECT_EQ(turns.drag_x, 4);
  EXPECT_EQ(turns.drag_y, -2);
  EXPECT_EQ(turns.arrows_x, 2);
  EXPECT_EQ(turns.arrows_y, -1);
  EXPECT_EQ(turns.pauses, 1);
  const HandTurns none = hands.take_turns();
  EXPECT_EQ(none.drag_x, 0);
  EXPECT_EQ(none.arrows_x, 0);
  EXPECT_EQ(none.pauses, 0) << "taken once";
  EXPECT_FALSE(backend_.keyboard->poll_escape());
}

// A PNG file's RGB pixels, row after row.
struct Png {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
};

std::optional<Png> read_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return std::nullopt;
  Png png;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    png.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  return png;
}

// Runs the test body in a scratch working directory, where screenshots are written.
class ScratchDirectory {
 public:
  ScratchDirectory()
      : previous_(fs::current_path()),
        path_(fs::temp_directory_path() / ("kxl_window_keys_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::current_path(path_);
  }
  ~ScratchDirectory() {
    fs::current_path(previous_);
    fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path previous_;
  fs::path path_;
};

TEST_F(WindowOnX, F12WritesTheFrameAsShownAndItsWindowScale) {
  const ScratchDirectory scratch;
  Display& display = *backend_.display;
  set_up_test_frame(display);
  const DisplayMemory presented = display.memory();
  display.wait_vertical_retrace();
  display.present();

  XClient x;
  ASSERT_NE(x.get(), nullptr);
  const Window window = x11_window_of(window_);
  ASSERT_NE(window, 0u);
  x.send_key(window, XK_F12, true);
  x.send_key(window, XK_F12, false);
  // The key is acted on at the next retrace that has seen it; the frame shown is the last one.
  for (int i = 0; i < 200 && !fs::exists(scratch.path() / "viewer-0001-window.png"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    display.wait_vertical_retrace();
  }
  const std::optional<Png> frame = read_png(scratch.path() / "viewer-0001.png");
  const std::optional<Png> shown = read_png(scratch.path() / "viewer-0001-window.png");
  ASSERT_TRUE(frame) << "no viewer-0001.png";
  ASSERT_TRUE(shown) << "no viewer-0001-window.png";
  ASSERT_EQ(frame->width, 256);
  ASSERT_EQ(frame->height, 256);
  ASSERT_EQ(shown->width, 512) << "the window's 2x";
  ASSERT_EQ(shown->height, 512);
  int wrong_frame = 0;
  int wrong_shown = 0;
  for (std::size_t y = 0; y < 512; ++y) {
    for (std::size_t x2 = 0; x2 < 512; ++x2) {
      const Rgb want = kShown[presented[(y / 2) * kScreenSide + x2 / 2]];
      if (shown->pixels[y * 512 + x2] != want) ++wrong_shown;
      if (y % 2 == 0 && x2 % 2 == 0 && frame->pixels[(y / 2) * 256 + x2 / 2] != want) ++wrong_frame;
    }
  }
  EXPECT_EQ(wrong_frame, 0);
  EXPECT_EQ(wrong_shown, 0);
  EXPECT_FALSE(fs::exists(scratch.path() / "viewer-0002.png")) << "one press, one screenshot";

  // Print does the same, under the next free number.
  SDL_Event print{};
  print.type = print.key.type = SDL_KEYDOWN;
  print.key.keysym.scancode = SDL_SCANCODE_PRINTSCREEN;
  print.key.keysym.sym = SDLK_PRINTSCREEN;
  ASSERT_EQ(SDL_PushEvent(&print), 1);
  display.wait_vertical_retrace();
  EXPECT_TRUE(fs::exists(scratch.path() / "viewer-0002.png"));
  EXPECT_TRUE(fs::exists(scratch.path() / "viewer-0002-window.png"));
  EXPECT_FALSE(backend_.keyboard->poll_escape());
}

// Fullscreen as the server shows it: no window manager runs on the test's Xvfb, so nobody but
// the window itself can cover the screen (SDL's own request would leave it where it was while
// drawing for the screen's size: a slice of the frame in a black window).
TEST_F(WindowOnX, F11AndAltEnterCoverTheScreenAndGoBack) {
  const auto importer = find_program("import");
  if (!importer) GTEST_SKIP() << "ImageMagick's import is not installed: no screenshots";
  Display& display = *backend_.display;
  set_up_test_frame(display);
  XClient x;
  ASSERT_NE(x.get(), nullptr);
  const Window window = x11_window_of(window_);
  ASSERT_NE(window, 0u);
  SDL_Rect screen{};
  ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen), 0) << SDL_GetError();
  ASSERT_EQ(screen.w, 1024) << "the probes below are for the 1024 x 768 screen";
  ASSERT_EQ(screen.h, 768);
  display.wait_vertical_retrace();
  display.present();
  XClient::Geometry windowed{};
  for (int i = 0; i < 100 && windowed.width != 512; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    windowed = x.geometry(window);
  }
  ASSERT_EQ(windowed.width, 512);
  const auto settles_to = [&](const XClient::Geometry& wanted) {
    for (int i = 0; i < 200; ++i) {
      display.wait_vertical_retrace();
      display.present();
      if (x.geometry(window) == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const XClient::Geometry whole_screen{0, 0, 1024, 768};
  // The frame letterboxed in the screen: a 768-pixel square from x = 128, black either side.
  constexpr Rgb kBlack{0, 0, 0};
  const Probe covering[] = {
      {"left bar", 64, 384, kBlack},
      {"right bar", 960, 384, kBlack},
      {"top left", 320, 192, kShown[1]},
      {"top right", 704, 192, kShown[2]},
      {"bottom left", 320, 576, kShown[3]},
      {"bottom right", 704, 576, kShown[4]},
      {"the frame's first column", 129, 100, kShown[1]},
      {"the frame's last column", 894, 100, kShown[2]},
  };
  // Back in the window, at its place.
  const Probe windowed_probes[] = {
      {"top left", windowed.x + 128, windowed.y + 128, kShown[1]},
      {"bottom right", windowed.x + 384, windowed.y + 384, kShown[4]},
      {"left of the window", windowed.x - 10, windowed.y + 128, kBlack},
  };

  SDL_Event alt_enter{};
  alt_enter.type = alt_enter.key.type = SDL_KEYDOWN;
  alt_enter.key.keysym.scancode = SDL_SCANCODE_RETURN;
  alt_enter.key.keysym.sym = SDLK_RETURN;
  alt_enter.key.keysym.mod = KMOD_RALT;
  const std::function<void()> presses[] = {
      [&] {
        x.send_key(window, XK_F11, true);
        x.send_key(window, XK_F11, false);
      },
      [&] { ASSERT_EQ(SDL_PushEvent(&alt_enter), 1); },
  };
  for (std::size_t k = 0; k < std::size(presses); ++k) {
    SCOPED_TRACE(k == 0 ? "F11" : "Alt+Enter");
    presses[k]();
    ASSERT_TRUE(settles_to(whole_screen)) << "the window does not cover the screen";
    expect_shown(*importer, artefact("window_display_test_fullscreen.ppm"), covering, true);
    presses[k]();
    ASSERT_TRUE(settles_to(windowed)) << "the window did not come back to its place and size";
    expect_shown(*importer, artefact("window_display_test_back.ppm"), windowed_probes, true);
  }
  EXPECT_FALSE(backend_.keyboard->poll_escape()) << "none of this is a key for the viewer";
}

}  // namespace
}  // namespace kxl
