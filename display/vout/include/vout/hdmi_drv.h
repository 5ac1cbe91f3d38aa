// The HDMI output driver on display channel 1: the device record it registers (slot 1, "ZELV"),
// the debounced hot-plug monitor and its listeners, the sink check, the output mode with its AVI
// and vendor-specific InfoFrames and 3D structure (DVI signalling for a sink that is not HDMI),
// the pixel encoding, the audio path with clock regeneration, and the output timing of channel 1
// from the sink's own timing entry, 2D and 3D.
#pragma once

#include <itron.h>

#include "vout/hdmi_dev.h"
#include "vout/hdmi_edid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HDMI_MODE_3D 0x8000u

// Start-up: fills and registers the record in slot 1, starts the hot-plug monitor.
int hdmi_drv_init_zelq(void);
int hdmi_check(hdmi_dev *dev);
int hdmi_set_mode(hdmi_dev *dev, int mode_word, int aspect);
int hdmi_set_audio(hdmi_dev *dev, int allocation, int rate);
void hdmi_shutdown(hdmi_dev *dev);
UH hdmi_set_encoding(hdmi_dev *dev, int encoding);
UW hdmi_get_3d_caps(hdmi_dev *dev, int mode, int aspect);
int hdmi_add_listener(hdmi_dev *dev, hdmi_listener_fn fn);
int hdmi_remove_listener(hdmi_dev *dev, hdmi_listener_fn fn);
// The registry's mode set for the HDMI channel: the digital path, the polarity, the mode, the
// timing, the audio and the mode information.
int hdmi_registry_set_mode(int ch, int mode_word, int aspect);
int hdmi_set_tx_timing(int ch, int mode_word);
int hdmi_find_interlaced_timing(int ch, int format);
// The test mode under the name the shell uses (value 5: the test pattern).
int hdmi_dev_ctrl(int ch, int value);
// The driver's sink description (for checks and the shell).
edid_sink *hdmi_drv_sink(void);
// The audio subsystem's over-sampling ratio for a rate; until one is set every ratio is
// unknown and the audio path is not set up.
typedef int (*hdmi_oversampling_fn)(int rate);
void hdmi_set_oversampling_source(hdmi_oversampling_fn fn);
// The vout 1 image of the display registers under the name the shell uses.
const UW *vout_db_regs(void);
// One mode's row (name, format, VIC 16:9 and 4:3, clock, line length, polarity, audio class); -1
// for a mode without one.
typedef struct hdmi_mode_row {
    const char *name;
    int format;
    UB vic_wide, vic_narrow;
    UW pclk;
    UH line;
    UB polarity, audio_class;
} hdmi_mode_row;
int hdmi_mode_row_of(int mode, hdmi_mode_row *out);
// N and CTS of an audio clock class at a rate (the 48 kHz column for another rate).
void hdmi_n_cts(int audio_class, int rate, UW *n, UW *cts);

#ifdef __cplusplus
}
#endif
