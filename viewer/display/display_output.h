// Display output: the 256 x 256 mode, the retrace wait, the present and the way back to text.
#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"
#include "viewer/viewer_state.h"

namespace kxl {

// One register write of the mode switch. index_port 0: a plain port (miscellaneous output);
// otherwise the index goes to index_port and the value to data_port.
struct RegisterWrite {
  std::uint16_t index_port;
  std::uint16_t data_port;
  std::uint8_t index;
  std::uint8_t value;
};

// The writes that turn the 320 x 200 mode into 256 x 256 at about 50.35 Hz, in order. No VGA
// is programmed here: the table is the source of the mode the display layer stands in for, and
// the window's refresh period (kRefreshSeconds / kRefreshesPerPeriod) is its dots per frame
// over its dot clock; a test holds the two together.
inline constexpr std::array<RegisterWrite, 24> kModeRegisterTable{{
    {0x000, 0x3C2, 0x00, 0xE3},  // miscellaneous output: 25.175 MHz, negative syncs, 3Dxh
    {0x3D4, 0x3D5, 0x00, 0x5F},  // horizontal total
    {0x3D4, 0x3D5, 0x01, 0x3F},  // horizontal display end
    {0x3D4, 0x3D5, 0x02, 0x40},  // start horizontal blanking
    {0x3D4, 0x3D5, 0x03, 0x82},  // end horizontal blanking
    {0x3D4, 0x3D5, 0x04, 0x4A},  // start horizontal retrace
    {0x3D4, 0x3D5, 0x05, 0x9A},  // end horizontal retrace
    {0x3D4, 0x3D5, 0x06, 0x6F},  // vertical total
    {0x3D4, 0x3D5, 0x07, 0xB2},  // overflow
    {0x3D4, 0x3D5, 0x08, 0x00},  // preset row scan
    {0x3D4, 0x3D5, 0x09, 0x61},  // maximum scan line
    {0x3D4, 0x3D5, 0x10, 0x28},  // vertical retrace start
    {0x3D4, 0x3D5, 0x11, 0x8A},  // vertical retrace end; bit 7 protects 00h..07h again
    {0x3D4, 0x3D5, 0x12, 0xFF},  // vertical display end
    {0x3D4, 0x3D5, 0x13, 0x20},  // offset
    {0x3D4, 0x3D5, 0x14, 0x40},  // underline location
    {0x3D4, 0x3D5, 0x15, 0x07},  // start vertical blanking
    {0x3D4, 0x3D5, 0x16, 0x1A},  // end vertical blanking
    {0x3D4, 0x3D5, 0x17, 0xA3},  // mode control
    {0x3C4, 0x3C5, 0x01, 0x01},  // sequencer clocking mode
    {0x3C4, 0x3C5, 0x03, 0x00},  // sequencer character map select
    {0x3C4, 0x3C5, 0x04, 0x0E},  // sequencer memory mode
    {0x3CE, 0x3CF, 0x05, 0x40},  // graphics mode
    {0x3CE, 0x3CF, 0x06, 0x05},  // graphics miscellaneous
}};

// Switches the display to the 256 x 256 mode with the palette from PictureHeader.
void set_display_mode(const ViewerState& state, Display& display);
// Returns at the start of the next display refresh.
void wait_vertical_retrace(Display& display);
// Copies BackBuffer rows 0 to 254 to display memory and refills them from Picture, in one pass.
void present_frame(ViewerState& state, Display& display);
void restore_text_mode(Display& display);

}  // namespace kxl
