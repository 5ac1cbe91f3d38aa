// The HDMI transmitter's register layer: power and PHY, the hot-plug and receiver-sense lines,
// the packet shadows and their slots, audio clock regeneration and the I2S input, the video unit
// (the transmitter's own CEA-861 timing generator) and the hot-plug, E-EDID and video-unit
// sequence that decides the sink's cable status. Also the display-data channel: the sink's
// E-EDID read over E-DDC on IDC bus 1 (segment pointer 0x60, EDID address 0xA0/0xA1) and the
// DDC clock set-up.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

struct edid_sink;

// Packet buffer: 32 cells of one byte each: type, version, length, scratch, PB0 (checksum),
// PB1 onward.
#define HDMI_PKT_CELLS 32
typedef struct hdmi_packet_buf {
    UH cell[HDMI_PKT_CELLS];
} hdmi_packet_buf;

// Packet send kinds.
#define HDMI_SEND_STOP 0
#define HDMI_SEND_ONCE 1
#define HDMI_SEND_EVERY_FRAME 2

// Clock and reset, default audio and video unit (disabled) for format 0; -1 when the clock
// does not start ("HDMI clock isn't ON after enable it.").
int hdmitx_power_on(void);
// 0 for an HDMI sink, else -1; the cable status and result code land in s.
int hdmitx_hotplug_edid_sequence(struct edid_sink *s, UH format_word);
void hdmitx_apply_video_unit(const struct edid_sink *s);
void hdmitx_default_audio_video(int format, int not_cea, int enable);
void hdmitx_set_vunit_timing(int format);
void hdmitx_restart(int format);
// The video unit's porches, syncs and active size as given (the 3D timings).
void hdmitx_set_vunit(UW v_front, UW v_sync, UW v_back, UW h_front, UW h_sync, UW h_back, UW lines, UW pixels);
// Clears the six channel-status words and writes the first two.
void hdmitx_set_channel_status(UW w0, UW w1);
// Bit 31 of the packet send control: the packets are written.
void hdmitx_mark_packets_written(void);
int hdmitx_store_packet(int type, const hdmi_packet_buf *pkt);
void hdmitx_flush_packets(void);
void hdmitx_set_packet_send(int type, int kind);
void hdmitx_set_av_mute(int on);
void hdmitx_phy_off(void);
void hdmitx_phy_start(void);
// Drive setting 0, 1 or 2.
void hdmitx_phy_setting(int which);
int hdmi_reg_read(UW address, UW *out);
// The packet's checksum (PB0) over the type, version, length and its n body bytes.
void hdmitx_packet_checksum(hdmi_packet_buf *pkt, int n);

// Smaller operations.
int hdmitx_hpd_level(void);
int hdmitx_rxsense_level(void);
int hdmitx_clock_is_on(void);
void hdmitx_clock(int on);
void hdmitx_hdmi_mode(int on);
void hdmitx_output_enable(void);
void hdmitx_output_disable(void);
void hdmitx_test_pattern(int on);
void hdmitx_video_unit_enable(int on);
void hdmitx_set_n_cts(UW n, UW cts);
void hdmitx_acr_packet(int on);
void hdmitx_audio_clock_code(int code);
void hdmitx_sample_layout(int multichannel);
void hdmitx_i2s_input(int input, int on);
void hdmitx_audio_fifo_reset(void);
void hdmitx_audio_fifo_run(int run);
void hdmitx_copy_i2s_format(void);
// The sample rate a pixel clock (10 kHz units) gives with N and CTS, snapped to the standard
// rates (Hz; 0 when none is near).
UW hdmitx_rate_of_n_cts(UW pclk_10khz, UW n, UW cts);
// The column of a rate (kHz) in the N table: 32, 44, 48, 88, 96, 176, 192 give 0 to 6; 255.
int hdmitx_rate_column(int khz);
// The hot-plug level under the name the shell uses.
int hdmi_hpd_high(void);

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
