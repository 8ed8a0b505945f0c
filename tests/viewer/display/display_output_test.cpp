/*
 * Checks how a finished frame and its palette reach the display, and that the mode's register
 * table describes the picture the viewer needs. The first two tests pass a hand-filled ViewerState
 * through present_frame or set_display_mode into a HeadlessDisplay, whose memory, palette and
 * counters can then be read back. The others need no display: one tries expand_6bit at its limits,
 * and the last decodes kModeRegisterTable into timings and ties them to the window's pacing
 * constants.
 */
#include "viewer/display/display_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/refresh.h"

namespace kxl {
namespace {

TEST(PresentFrame, ShowsRows0To254AndRefillsThemFromPicture) {
  auto state = std::make_unique<ViewerState>();
  for (std::size_t i = 0; i < kAreaSize; ++i) {
    // The two patterns agree in only two bytes of each 256-byte row (at column 43 both give 48),
    // so a copy taken from the wrong buffer shows up.
    state->back_buffer[i] = static_cast<std::uint8_t>(i * 13 + 1);
    state->picture[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  // Copied before the call, because present_frame overwrites the back buffer with the picture.
  const auto drawn = state->back_buffer;
  HeadlessDisplay display;
  display.set_mode(Palette{});
  display.memory()[65535] = 0x5A;  // row 255 keeps what the mode switch left
  present_frame(*state, display);

  EXPECT_EQ(display.presents, 1);
  // 65280 is 255 rows of 256 bytes, the offset at which row 255 starts.
  EXPECT_TRUE(std::equal(drawn.begin(), drawn.begin() + 65280, display.memory().begin()));
  EXPECT_TRUE(std::all_of(display.memory().begin() + 65280, display.memory().end() - 1,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(display.memory()[65535], 0x5A);
  EXPECT_TRUE(std::equal(state->picture.begin(), state->picture.begin() + 65280,
                         state->back_buffer.begin()));
  EXPECT_TRUE(std::equal(drawn.begin() + 65280, drawn.end(), state->back_buffer.begin() + 65280))
      << "row 255 of BackBuffer is neither shown nor refilled";
}

TEST(SetDisplayMode, LoadsThePaletteFromThePictureHeader) {
  ViewerState state;
  for (std::size_t i = 0; i < kPictureHeaderSize; ++i) {
    state.picture_header[i] = static_cast<std::uint8_t>(i);
  }
  HeadlessDisplay display;
  set_display_mode(state, display);
  EXPECT_TRUE(display.mode_set);
  // The palette starts 10 bytes into the header, so its last byte comes from offset 777, which the
  // fill loop stored as 777 - 768 = 9.
  EXPECT_EQ(display.palette[0], 10);
  EXPECT_EQ(display.palette[767], static_cast<std::uint8_t>(777));
}

TEST(Palette, SixBitValuesExpandAndIgnoreTheTopTwoBits) {
  EXPECT_EQ(expand_6bit(0), 0);
  EXPECT_EQ(expand_6bit(63), 255);
  // Scaling by 255/63 gives 129.5, rounded down; repeating the top bits in the low ones would give
  // 130 instead.
  EXPECT_EQ(expand_6bit(32), 129);
  EXPECT_EQ(expand_6bit(64 + 5), expand_6bit(5));
  EXPECT_EQ(expand_6bit(0xFF), 255);
}

// Reads the mode back from the register writes with the standard VGA meaning of each register.
TEST(ModeRegisterTable, DescribesA256By256ModeAt50Point35Hertz) {
  std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint8_t> reg;
  std::uint8_t misc = 0;
  for (const RegisterWrite& w : kModeRegisterTable) {
    // A zero index port marks the miscellaneous output register, which has no index. For the
    // others the map keeps the last value written, so a register written twice is judged by its
    // final state.
    if (w.index_port == 0) {
      misc = w.value;
    } else {
      reg[{w.index_port, w.index}] = w.value;
    }
  }
  auto crtc = [&](std::uint8_t index) -> unsigned { return reg.at({0x3D4, index}); };
  EXPECT_EQ(misc & 0x01, 1) << "colour I/O addresses 3Dxh";
  EXPECT_EQ((misc >> 2) & 0x03, 0) << "25.175 MHz dot clock";
  EXPECT_EQ(misc & 0xC0, 0xC0) << "negative horizontal and vertical sync";

  const unsigned dots_per_char = (reg.at({0x3C4, 0x01}) & 0x01) ? 8 : 9;
  const unsigned horizontal_total = (crtc(0x00) + 5) * dots_per_char;
  const unsigned displayed_chars = crtc(0x01) + 1;
  const bool pixel_is_two_dots = (reg.at({0x3CE, 0x05}) & 0x40) != 0;  // 256-colour shift
  EXPECT_EQ(horizontal_total, 800u);
  EXPECT_EQ(displayed_chars * dots_per_char / (pixel_is_two_dots ? 2 : 1), 256u);

  const unsigned overflow = crtc(0x07);
  // Bits 8 and 9 of the total sit in overflow bits 0 and 5, and the register holds two less than
  // the total: 625 is stored as 623, that is 6Fh with overflow bit 5 set.
  const unsigned vertical_total =
      (crtc(0x06) | ((overflow & 0x01) << 8) | ((overflow & 0x20) << 4)) + 2;
  const unsigned display_end = crtc(0x12) | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3);
  const unsigned scans_per_row = (crtc(0x09) & 0x1F) + 1;
  EXPECT_EQ(vertical_total, 625u);
  EXPECT_EQ((display_end + 1) / scans_per_row, 256u);

  const bool doubleword = (crtc(0x14) & 0x40) != 0;
  EXPECT_EQ(crtc(0x13) * 2 * (doubleword ? 4 : 1), 256u) << "row pitch in bytes";
  EXPECT_EQ(reg.at({0x3C4, 0x04}) & 0x08, 0x08) << "chain-4 addressing";
  EXPECT_EQ(crtc(0x11) & 0x80, 0x80) << "registers 00h..07h protected again at the end";

  const double refresh = 25'175'000.0 / horizontal_total / vertical_total;
  EXPECT_NEAR(refresh, 50.35, 0.005);
  // The window paces itself by this mode's refresh: its period of kRefreshSeconds over
  // kRefreshesPerPeriod must be the table's dots per frame over the dot clock, exactly.
  EXPECT_EQ(std::int64_t{25'175'000} * kRefreshSeconds,
            std::int64_t{horizontal_total} * vertical_total * kRefreshesPerPeriod);
}

}  // namespace
}  // namespace kxl
