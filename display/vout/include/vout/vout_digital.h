// The digital output device: programs a vout for a digital video interface (the parallel or
// HDMI-transmitter path, and the digital LCD path with its BT.656 and BT.601 8-bit variants)
// through the register layer: pixel clock, frame size, syncs, active windows, output control,
// control code, the digital-path colour conversion and the vout's mode information.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The pixel clock of a clock id (the mode ids, with a few shared; any other id the custom clock
// when it is not 0, else 27 MHz) to the LCD PLL for vout 0 or the VOUT PLL for vout 1. 0.
int vout_digital_set_clock(int vout, int clock_id, UW custom_hz);
// Mode `mode` on the caller's path (0 digital, 2 HDMI). A non-zero format asks for the BT.656
// variant of modes 5 and 6 (and is refused for 18 and 20 with a message and 0). "Format %d is not
// supported" and -1 for an id the device has no timing for; nothing is programmed then.
int vout_digital_set_mode(int vout, int mode, int unused, int format, int path);
int vout_digital_set_bt656_525i(int vout, int path);
int vout_digital_set_bt656_625i(int vout, int path);
// The digital LCD set-ups (8-bit RGB through the BT.601 conversion, its alternative output mode,
// and YCbCr), at the panel's clock (27 MHz when 0).
int vout_digital_set_lcd_rgb(int vout, int scan, int unused, UW custom_hz);
int vout_digital_set_lcd_rgb_alt(int vout, int scan, int unused, UW custom_hz);
int vout_digital_set_lcd_ycc(int vout, int scan, UW custom_hz);

#ifdef __cplusplus
}
#endif
