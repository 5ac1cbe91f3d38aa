// The HDMI transmitter's register layer (see hdmi_tx.h).
#include "vout/hdmi_tx.h"

#include <string.h>

#include <arch/hal.h>
#include <zq4/io.h>
#include <zq4/regs/dai.h>
#include <zq4/regs/hdmi.h>

#include "core/print.h"
#include "vout/hdmi_edid.h"

namespace {

// Drives the HDMI transmitter through offsets from one register base, mostly by read-modify-write
// helpers that leave the neighbouring bits alone. Packets take two steps: they are stored in
// static shadows, then a flush copies the shadows into the hardware slots and turns on repeated
// sending. Power-on starts the clock, resets the block and loads default audio and video settings
// with the video unit off. The hot-plug sequence then samples the status line, has the E-EDID read
// and parsed, and sets up the video unit for the cable state it decided. That sequence keeps its
// debounce state in statics, so successive calls depend on each other.
UW rd(UW off) { return readl(HDMI_BASE + off); }
void wr(UW off, UW v) { writel(HDMI_BASE + off, v); }
void set_bits(UW off, UW bits) { wr(off, rd(off) | bits); }
void clear_bits(UW off, UW bits) { wr(off, rd(off) & ~bits); }
void field(UW off, UW mask, UW v) { wr(off, (rd(off) & ~mask) | (v & mask)); }

// The 64-byte shadows of the four InfoFrame packets.
struct shadow {
    UB type;
    UW slot;
    hdmi_packet_buf pkt;
};
shadow shadows[] = {{0x84, HDMI_SLOT_AUDIO, {}}, {0x82, HDMI_SLOT_AVI, {}}, {0x83, HDMI_SLOT_SPD, {}},
                    {0x81, HDMI_SLOT_VENDOR, {}}};

// The sequence's stable count and previous hot-plug value: they carry over from one sequence
// to the next.
int stable_count;
int prev_hotplug;

// Gives the send-enable bit of a packet type; the bit above it is the repeat bit, so each type
// owns a pair. Types 5 and 6 share one pair and cannot be started or stopped separately.
int send_bit_of(int type)
{
    switch (type) {
    case 3: return 0;
    case 4: return 2;
    case 5: case 6: return 4;
    case 0x82: return 6;
    case 0x83: return 8;
    case 0x84: return 10;
    case 0x85: return 12;
    case 0x81: return 16;
    default: return -1;
    }
}

void write_slot(UW slot, const hdmi_packet_buf &p)
{
    auto c = [&p](int i) { return UW(p.cell[i] & 0xff); };
    wr(slot, c(0) | c(1) << 8 | c(2) << 16);
    for (int k = 0; k < 4; k++) {
        // Cell 3 is skipped because it is scratch. Each pass packs seven body bytes as a word of
        // four and a word of three; for k = 3, b is 25 and the last byte is cell 31, the end of
        // the buffer.
        const int b = 4 + 7 * k;   // PB(7k) sits in cell 4 + 7k
        wr(slot + 4 + 8 * k, c(b) | c(b + 1) << 8 | c(b + 2) << 16 | c(b + 3) << 24);
        wr(slot + 8 + 8 * k, c(b + 4) | c(b + 5) << 8 | (b + 6 < HDMI_PKT_CELLS ? c(b + 6) << 16 : 0));
    }
}

void soft_reset(RELTIM wait_ms)
{
    wr(HDMI_SOFT_RESET, 0);
    dly_tsk(wait_ms);
    wr(HDMI_SOFT_RESET, 1);
}

int status_sample()
{
    const UW st = rd(HDMI_STATUS);
    log_printf("Status Value = %#x", unsigned(st));
    return int(st);
}

}  // namespace

extern "C" {

int hdmitx_hpd_level(void) { return rd(HDMI_STATUS) & HDMI_STATUS_HOTPLUG ? 1 : 0; }
int hdmi_hpd_high(void) { return hdmitx_hpd_level(); }
int hdmitx_rxsense_level(void) { return rd(HDMI_STATUS) & HDMI_STATUS_RXSENSE ? 1 : 0; }
int hdmitx_clock_is_on(void) { return rd(HDMI_CLOCK) & 1; }
void hdmitx_clock(int on) { on ? set_bits(HDMI_CLOCK, 1) : clear_bits(HDMI_CLOCK, 1); }
// Switching off writes the whole control register to 0, so it drops the output enable as well as
// the HDMI mode bit.
void hdmitx_hdmi_mode(int on) { on ? set_bits(HDMI_CTRL, HDMI_CTRL_HDMI_MODE) : wr(HDMI_CTRL, 0); }
void hdmitx_output_disable(void) { clear_bits(HDMI_CTRL, HDMI_CTRL_OUTPUT); }
void hdmitx_video_unit_enable(int on) { on ? set_bits(HDMI_VU_ENABLE, 1) : clear_bits(HDMI_VU_ENABLE, 1); }
void hdmitx_acr_packet(int on) { on ? set_bits(HDMI_ACR_CTRL, 2) : clear_bits(HDMI_ACR_CTRL, 2); }
void hdmitx_audio_clock_code(int code) { wr(HDMI_AUDIO_CLOCK, UW(code)); }
void hdmitx_sample_layout(int multichannel) { wr(HDMI_SAMPLE_LAYOUT, multichannel ? 1 : 0); }
void hdmitx_phy_off(void) { clear_bits(HDMI_PHY_CTRL, 1u | 1u << 6); }

void hdmitx_output_enable(void)
{
    if (rd(HDMI_CTRL) & HDMI_CTRL_OUTPUT) {
        log_printf("TX is already enable");
        return;
    }
    log_printf("Enable TX");
    set_bits(HDMI_CTRL, HDMI_CTRL_OUTPUT);
}

void hdmitx_test_pattern(int on)
{
    on ? set_bits(HDMI_TEST_PATTERN, 3) : clear_bits(HDMI_TEST_PATTERN, 3);
    log_printf("Test mode reg = %#x", unsigned(rd(HDMI_TEST_PATTERN)));
}

void hdmitx_set_n_cts(UW n, UW cts)
{
    wr(HDMI_ACR_N, n);
    wr(HDMI_ACR_CTS, cts & 0xfffff);
    set_bits(HDMI_ACR_CTRL, 1);   // software CTS
}

void hdmitx_i2s_input(int input, int on)
{
    if (input < 0 || input > 3) return;
    const UW bit = 1u << input;
    const bool is_on = rd(HDMI_I2S_INPUTS) & bit;
    if (bool(on) == is_on) return;   // not written again
    on ? set_bits(HDMI_I2S_INPUTS, bit) : clear_bits(HDMI_I2S_INPUTS, bit);
}

// Does nothing while the transmitter clock is off. Otherwise it pulses bit 0 for the reset and
// leaves the FIFO in the run state, the same value 2 that hdmitx_audio_fifo_run writes.
void hdmitx_audio_fifo_reset(void)
{
    if (!hdmitx_clock_is_on()) return;
    wr(HDMI_AUDIO_FIFO, 1);
    dly_tsk(1);
    wr(HDMI_AUDIO_FIFO, 0);
    wr(HDMI_AUDIO_FIFO, 2);
}

void hdmitx_audio_fifo_run(int run) { wr(HDMI_AUDIO_FIFO, run ? 2 : 0); }

// Mirrors the DAI's current format into the transmitter's I2S input so that both ends agree; call
// it again after the DAI settings change. Single flags move between bit positions: bit 6 of the
// transmit control, for example, lands in bit 2 of HDMI_I2S_FLAGS.
void hdmitx_copy_i2s_format(void)
{
    const UW mode = readl(DAI_BASE + DAI_MODE), len = readl(DAI_BASE + DAI_WORD_LEN);
    const UW pos = readl(DAI_BASE + DAI_WORD_POS), tx = readl(DAI_BASE + DAI_TX_CTRL);
    const UW clk = readl(DAI_BASE + DAI_CLK_CTRL);
    field(HDMI_I2S_FMT0, 0x7, mode);
    field(HDMI_I2S_FMT1, 0x1f, len);
    field(HDMI_I2S_FMT2, 0x1f, pos);
    field(HDMI_I2S_FLAGS, 0x1, tx >> 4 & 1);
    field(HDMI_I2S_FLAGS, 0x4, (tx >> 6 & 1) << 2);
    field(HDMI_I2S_FLAG5, 0x20, (clk >> 6 & 1) << 5);
    clear_bits(HDMI_I2S_FLAGS, 0x2);
}

// For type 0x82 the pair is bits 6 and 7: stop clears 0xc0, once sets 0x40 and clears 0x80, and
// any other kind sets both. An unknown type is ignored without a message.
void hdmitx_set_packet_send(int type, int kind)
{
    const int bit = send_bit_of(type);
    if (bit < 0) return;
    const UW en = 1u << bit, rep = 1u << (bit + 1);
    UW v = rd(HDMI_PACKET_SEND);
    if (kind == HDMI_SEND_STOP) v &= ~(en | rep);
    else if (kind == HDMI_SEND_ONCE) v = (v | en) & ~rep;
    else v |= en | rep;
    wr(HDMI_PACKET_SEND, v);
}

void hdmitx_set_av_mute(int on)
{
    // Sending stops while the packet contents change and resumes afterwards. Bits 0 and 4 are the
    // set and clear requests, so both are removed before exactly one is put in.
    hdmitx_set_packet_send(3, HDMI_SEND_STOP);
    UW g = rd(HDMI_GCP) & ~0x11u;
    g |= on ? 0x01u : 0x10u;
    wr(HDMI_GCP, g);
    hdmitx_set_packet_send(3, HDMI_SEND_EVERY_FRAME);
}

// Makes the header, PB0 and body bytes add up to 0 modulo 256. A header of 0x82, 2, 13 with a zero
// body sums to 0x91, so PB0 becomes 0x6f. The old PB0 and the scratch cell are left out, and the
// loop stops at the buffer's end if n is above 27.
void hdmitx_packet_checksum(hdmi_packet_buf *pkt, int n)
{
    if (!pkt) return;
    unsigned sum = (pkt->cell[0] & 0xff) + (pkt->cell[1] & 0xff) + (pkt->cell[2] & 0xff);
    for (int i = 1; i <= n && 4 + i < HDMI_PKT_CELLS; i++) sum += pkt->cell[4 + i] & 0xff;
    pkt->cell[4] = UH((256 - (sum & 0xff)) & 0xff);
}

// Changes only the shadow; the sink sees nothing until hdmitx_flush_packets. A null packet fails
// in the same way as an unknown type.
int hdmitx_store_packet(int type, const hdmi_packet_buf *pkt)
{
    for (shadow &s : shadows)
        if (s.type == type && pkt) {
            s.pkt = *pkt;
            return 0;
        }
    log_printf("Unknow packet type");
    return -1;
}

// Rewrites all four slots and sets each one repeating, whichever was stored last. Each is stopped
// first so that it is not sent half written.
void hdmitx_flush_packets(void)
{
    for (shadow &s : shadows) {
        hdmitx_set_packet_send(s.type, HDMI_SEND_STOP);
        write_slot(s.slot, s.pkt);
        hdmitx_set_packet_send(s.type, HDMI_SEND_EVERY_FRAME);
    }
}

void hdmitx_phy_start(void)
{
    wr(HDMI_PHY_CTRL, 0);
    dly_tsk(10);
    wr(HDMI_PHY_CTRL, 1);
    dly_tsk(1);
    wr(HDMI_PHY_CTRL, 0x40);
    dly_tsk(1);
    wr(HDMI_PHY_CTRL, 0x41);
}

void hdmitx_phy_setting(int which)
{
    static const UW drive[3] = {0x0a02ad0a, 0x0a03530a, 0x1403510a};
    if (which < 0 || which > 2) return;
    // The new drive value is written before the PHY is cycled off and through its start steps.
    wr(HDMI_PHY_DRIVE, drive[which]);
    dly_tsk(5);
    hdmitx_phy_off();
    hdmitx_phy_start();
}

// Takes a full address, not an offset from HDMI_BASE as the helpers above do.
int hdmi_reg_read(UW address, UW *out)
{
    if (out) *out = readl(address);
    return 0;
}

void hdmitx_set_vunit_timing(int format)
{
    const edid_format *f = edid_format_at(format);
    if (!f) return;
    // These VICs are interlaced, and the line register takes the lines of one field: a v_active of
    // 1080 is written as 540.
    const bool halve = f->vic == 5 || f->vic == 6 || f->vic == 7 || f->vic == 20 || f->vic2 == 21 || f->vic2 == 22;
    wr(HDMI_VU_V_FRONT, f->v_front & 0x3fff);
    wr(HDMI_VU_V_SYNC, f->v_sync & 0x3fff);
    wr(HDMI_VU_V_BACK, f->v_back & 0x3fff);
    wr(HDMI_VU_H_FRONT, f->h_front & 0x3fff);
    wr(HDMI_VU_H_SYNC, f->h_sync & 0x3fff);
    wr(HDMI_VU_H_BACK, f->h_back & 0x3fff);
    wr(HDMI_VU_LINES, UW(halve ? f->v_active / 2 : f->v_active) & 0x3fff);
    wr(HDMI_VU_PIXELS, f->h_active & 0x7fff);
    const UW il = f->flags & EDID_FMT_INTERLACED ? 1 : 0;
    // The two sync bits are inverted against the table's flags: both syncs positive and
    // progressive gives 0, both negative gives 3, and interlaced adds 4.
    wr(HDMI_VU_POLARITY, il << 2 | (f->flags & 2 ? 0u : 1u) << 1 | (f->flags & 1 ? 0u : 1u));
}

// Writes the values as given: lines is not halved here, and the polarity register keeps its
// earlier setting.
void hdmitx_set_vunit(UW v_front, UW v_sync, UW v_back, UW h_front, UW h_sync, UW h_back, UW lines, UW pixels)
{
    wr(HDMI_VU_V_FRONT, v_front & 0x3fff);
    wr(HDMI_VU_V_SYNC, v_sync & 0x3fff);
    wr(HDMI_VU_V_BACK, v_back & 0x3fff);
    wr(HDMI_VU_H_FRONT, h_front & 0x3fff);
    wr(HDMI_VU_H_SYNC, h_sync & 0x3fff);
    wr(HDMI_VU_H_BACK, h_back & 0x3fff);
    wr(HDMI_VU_LINES, lines & 0x3fff);
    wr(HDMI_VU_PIXELS, pixels & 0x7fff);
}

void hdmitx_set_channel_status(UW w0, UW w1)
{
    for (UW i = 0; i < 6; i++) wr(HDMI_CHANNEL_STATUS + 4 * i, 0);
    wr(HDMI_CHANNEL_STATUS, w0);
    wr(HDMI_CHANNEL_STATUS + 4, w1);
}

void hdmitx_mark_packets_written(void) { set_bits(HDMI_PACKET_SEND, HDMI_PACKET_WRITTEN); }

// The audio part is set up in every case. With not_cea the function returns before touching the
// video unit, which keeps its previous timing and enable state. Only an enable of exactly 1 turns
// the unit on.
void hdmitx_default_audio_video(int format, int not_cea, int enable)
{
    hdmitx_hdmi_mode(1);
    wr(HDMI_ACR_N, 6144);
    clear_bits(HDMI_ACR_CTRL, 1);   // the transmitter measures CTS
    hdmitx_acr_packet(1);
    hdmitx_audio_clock_code(1);
    clear_bits(HDMI_AUDIO_MISC, 1);
    wr(HDMI_AUDIO_FIFO, 1);
    dly_tsk(10);
    wr(HDMI_AUDIO_FIFO, 0);
    field(HDMI_I2S_FMT0, 0x7, 4);
    field(HDMI_I2S_FMT1, 0x1f, 15);
    field(HDMI_I2S_FMT2, 0x1f, 0);
    clear_bits(HDMI_I2S_FLAGS, 0x7);
    set_bits(HDMI_I2S_FLAG5, 0x20);
    if (not_cea) {
        log_printf("HDMI VUNIT receive the CEA861 format only!");
        return;
    }
    hdmitx_set_vunit_timing(format);
    hdmitx_video_unit_enable(enable == 1);
}

int hdmitx_power_on(void)
{
    hal_set_hdmi_clock_setting(0);
    hdmitx_output_disable();
    dly_tsk(100);
    if (!hdmitx_clock_is_on()) hdmitx_clock(1);
    // The clock bit is read back, and a clock that stayed off ends power-on before the reset and
    // the defaults.
    if (!hdmitx_clock_is_on()) {
        log_printf("HDMI clock isn't ON after enable it.");
        return -1;
    }
    soft_reset(10);
    hdmitx_default_audio_video(0, 0, 0);
    return 0;
}

void hdmitx_restart(int format)
{
    hdmitx_phy_off();
    hdmitx_phy_start();
    set_bits(HDMI_VU_RESTART, 1);
    hdmitx_set_vunit_timing(format);
    wr(HDMI_RESTART_CTRL, 0x80000010u);
    hdmitx_hdmi_mode(1);
}

void hdmitx_apply_video_unit(const edid_sink *s)
{
    if (!s) return;
    // The format word carries the table index in its low byte only.
    const int f = s->format & 0xff;
    if (s->cable == HDMI_CABLE_HDMI) {
        hdmitx_hdmi_mode(1);
        hdmitx_default_audio_video(f, s->not_cea, 1);
    } else if (s->cable == HDMI_CABLE_DVI) {
        wr(HDMI_CTRL, 0);
        if (s->not_cea) {
            log_printf("HDMI VUNIT receive the CEA861 format only!");
            return;
        }
        hdmitx_set_vunit_timing(f);
        hdmitx_video_unit_enable(1);
    }
}

// Acts on the result left in s: EDID_OK reapplies the known sink without sampling or reading,
// EDID_UNREAD runs the full detection, and any other code is treated as DVI. After a failure the
// caller must therefore set the result back to EDID_UNREAD to get a new detection.
int hdmitx_hotplug_edid_sequence(edid_sink *s, UH format_word)
{
    if (!s) return -1;
    s->format = format_word;
    if (s->result == EDID_OK) {
        hdmitx_apply_video_unit(s);
        return s->cable == HDMI_CABLE_HDMI ? 0 : -1;
    }
    if (s->result != EDID_UNREAD) {
        s->cable = HDMI_CABLE_DVI;
        hdmitx_apply_video_unit(s);
        return -1;
    }
    s->result = EDID_OK;
    s->signal = 0;
    s->cable = HDMI_CABLE_UNPLUGGED;
    // From a cold start with the line high, the first sample only sets prev_hotplug, the next
    // three raise stable_count to 3, and the fifth selects HDMI_CABLE_CHECK_EDID. In a later call
    // the count is still 3, so the first high sample is enough.
    for (int i = 0; i < 5; i++) {
        const int hp = status_sample() & int(HDMI_STATUS_HOTPLUG) ? 1 : 0;
        if (hp) {
            if (hp == prev_hotplug && s->cable == HDMI_CABLE_UNPLUGGED) {
                if (stable_count == 3) s->cable = HDMI_CABLE_CHECK_EDID;
                else stable_count++;
            }
            prev_hotplug = hp;
        } else {
            s->cable = HDMI_CABLE_UNPLUGGED;
            // One low sample fails the whole call, because later high samples do not restore the
            // result.
            s->result = EDID_UNREAD;
            stable_count = 0;
        }
    }
    if (s->result != EDID_OK) {
        log_printf("Hot plug detection failed");
        s->result = EDID_HOTPLUG_FAILED;
        return -1;
    }
    if (edid_read(s) != 0) {
        log_printf("EDID read failed");
        s->result = EDID_READ_FAILED;
        return -1;
    }
    if (s->cable == HDMI_CABLE_CHECK_EDID) {
        const int rc = edid_parse(s);
        const int st = status_sample();
        if (rc == EDID_OK) {
            s->cable = s->signal == EDID_SIGNAL_HDMI ? HDMI_CABLE_HDMI : HDMI_CABLE_DVI;
        } else {
            log_printf("EDID Error 0x%x", unsigned(s->result));
            s->signal = EDID_SIGNAL_PARSE_ERROR;
            // Without a usable E-EDID, the receiver-sense line decides whether DVI output is set
            // up; HDMI_CABLE_DVI_NO_RX makes hdmitx_apply_video_unit do nothing.
            s->cable = st & int(HDMI_STATUS_RXSENSE) ? HDMI_CABLE_DVI : HDMI_CABLE_DVI_NO_RX;
        }
        hdmitx_apply_video_unit(s);
    }
    return s->signal == EDID_SIGNAL_HDMI ? 0 : -1;
}

UW hdmitx_rate_of_n_cts(UW pclk_10khz, UW n, UW cts)
{
    if (cts == 0) return 0;
    // The rate is clock * N / (128 * CTS). A clock of 7425 with N 6144 and CTS 74250 gives 480,
    // which snaps to 48000. The product needs 64 bits: at 14850 it already exceeds 32.
    const unsigned long long r = 100ull * pclk_10khz * n / (128ull * cts);   // in 100 Hz
    if (r >= 471 && r <= 489) return 48000;
    if (r >= 311 && r <= 329) return 32000;
    if (r >= 431 && r <= 449) return 44100;
    if (r >= 871 && r <= 889) return 88200;
    if (r >= 951 && r <= 969) return 96000;
    if (r >= 1701 && r <= 1799) return 176400;
    if (r >= 1801 && r <= 1999) return 192000;
    return 0;
}

int hdmitx_rate_column(int khz)
{
    switch (khz) {
    case 32: return 0;
    case 44: return 1;
    case 48: return 2;
    case 88: return 3;
    case 96: return 4;
    case 176: return 5;
    case 192: return 6;
    default: return 255;
    }
}

}  // extern "C"
