// The HDMI transmitter's display-data channel: the sink's E-EDID read over E-DDC on IDC bus 1
// (segment pointer 0x60, EDID address 0xA0/0xA1) and the DDC clock set-up.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads n bytes of segment g from offset o into dst. 0, or -1 when the sink did not answer or no
// work buffer could be had (dst is then left as it was and must not be used).
int hdmitx_read_edid(int segment, int offset, UB *dst, int n);
// Creates the DDC semaphore and sets the DDC clock for 400 kHz. 0 or -1.
int hdmitx_ddc_init(void);
// The same under its other name.
int hdmi_ddc_setup(void);
// The E-EDID read under its other name.
int hdmi_edid_read(int segment, int offset, UB *dst, int n);

#ifdef __cplusplus
}
#endif
