// "t hdmi": the HDMI transmitter from the console: the sink's E-EDID read and saved as a ".edi"
// text file, the transmitter's video-unit timing, its interrupt enables, the internal video test
// pattern and the output clocks. Everything goes to the calling job.
//
// The E-EDID comes from the HDMI sink, that is from outside the camera: its extension count is
// bounded by the save buffer, every block's checksum is checked, and the file name taken from
// the monitor-name descriptor keeps only letters, digits, '_' and '-'.
#include <stdio.h>
#include <string.h>

#include <arch/hal.h>
#include <storage/ff.h>
#include <vout/hdmi_dev.h>
#include <vout/hdmi_drv.h>
#include <vout/hdmi_edid.h>
#include <vout/hdmi_tx.h>
#include <zq4/regs/hdmi.h>

#include "dev_tests.h"

namespace {

constexpr int HDMI_CH = 1;
constexpr int TEST_PATTERN_CTRL = 5;   // the device's test mode: the internal video pattern
constexpr UW NAME_MAX_CHARS = 13;      // a monitor-name descriptor holds 13 characters

// Names of the interrupt status bits, bit 25 first.
const char *const k_isr_names[26] = {
    "PHY_RX_SENSE_REMOVE", "HDMISE_IDLE",       "P2P_EXCEED_UB",      "P2P_BELOW_LB",     "P2P_REMEPTY and P2P_REMEPTY_EN",
    "P2P_WFULL_EN",        "CTS_CHANGE",        "I2S_RX_IDLE",        "I2S_RX_GTH_VALID", "I2S_RX_FIFO_OVER",
    "I2S_RX_FIFO_FULL",    "I2S_RX_FIFO_EMPTY", "PHY_RX_SENSE",       "HDCP_AKSV_READY",  "HDCP_AUTH_STAT_GOT",
    "HDCP_INVALID_BKSV",   "HDCP_PJ_READY",     "HDCP_RI_READY",      "HDCP_AN_READY",    "HDCP_V_READY",
    "CEC_TX_INT_OK",       "CEC_TX_INT_FAIL",   "CEC_RX_INT",         "HOT_PLUG_LOSS",    "HOT_PLUG_DETECT",
    "VSYNC_ACTIVE_DETECT",
};

int usage(zelqsh_env *env, const char *cmd)
{
    zelqsh_printf(env, "Usage:\n");
    zelqsh_printf(env, "\t%s edid [get/save]\n", cmd);
    zelqsh_printf(env, "\t%s get video_freq\n", cmd);
    zelqsh_printf(env, "\t%s timing hdmi\n", cmd);
    zelqsh_printf(env, "\t%s timing vout\n", cmd);
    zelqsh_printf(env, "\t%s set test_pattern [on/off]\n", cmd);
    zelqsh_printf(env, "\t%s get hdmi_phy\n", cmd);
    zelqsh_printf(env, "\t%s set hdmi_phy [0/10/20/30](pre-emphasis:%c)", cmd, '%');
    zelqsh_printf(env, " [0/0.6/1.2/1.8](sink current:mA)\n");
    zelqsh_printf(env, "\t%s get hdmi_hpd_detection_mode\n", cmd);
    zelqsh_printf(env, "\t%s dump hdmi_isr\n", cmd);
    return -1;
}

UW reg(UW off)
{
    UW v = 0;
    hdmi_reg_read(HDMI_BASE + off, &v);
    return v;
}

// ---- E-EDID ----

void print_block(zelqsh_env *env, const UB *b)
{
    zelqsh_printf(env, "All numbers are Hex, omitted the prefix 0x\r\n");
    zelqsh_printf(env, "H:L ");
    for (int c = 0; c < 16; c++) zelqsh_printf(env, " %x ", c);
    zelqsh_printf(env, "\r\n");
    for (int r = 0; r < EDID_BLOCK / 16; r++) {
        zelqsh_printf(env, " %x: ", r);
        for (int c = 0; c < 16; c++) zelqsh_printf(env, "%02x ", b[r * 16 + c]);
        zelqsh_printf(env, "\r\n");
    }
}

// Reads the base block and as many extension blocks as the buffer holds into buf; the number of
// blocks read, or -1.
int read_edid(zelqsh_env *env, UB *buf)
{
    hdmi_ddc_setup();
    int want = 1;
    for (int n = 0; n < want; n++) {
        const int segment = n / 2, offset = (n % 2) * EDID_BLOCK;
        UB *b = buf + n * EDID_BLOCK;
        if (hdmi_edid_read(segment, offset, b, EDID_BLOCK) != 0) {
            zelqsh_printf(env, "E-EDID block %d cannot be read\r\n", n);
            return n ? n : -1;
        }
        if (n == 0) {
            want = 1 + b[126];
            if (want > DEV_EDID_BLOCKS) {
                zelqsh_printf(env, "E-EDID names 0x%02x extension blocks, only %d are read\r\n", b[126],
                                   DEV_EDID_BLOCKS - 1);
                want = DEV_EDID_BLOCKS;
            }
        }
        zelqsh_printf(env, "Segment Point = 0x%02x, ", segment);
        zelqsh_printf(env, "Word Offset = 0x%02x, ", offset);
        zelqsh_printf(env, "extension block = 0x%02x\r\n", buf[126]);
        if (edid_block_checksum(b) != 0) zelqsh_printf(env, "E-EDID block %d checksum error\r\n", n);
        print_block(env, b);
        if (want - n - 1 > 0) zelqsh_printf(env, "There is/are another 0x%02x block need to read\r\n", want - n - 1);
    }
    return want;
}

}  // namespace

// The save file's name from the base block's monitor-name descriptor: up to its line feed, only
// [A-Za-z0-9_-], at most 13 characters; "EDID_DATA" when nothing remains.
extern "C" void hdmi_edid_file_name(const UB *base, char *out, UW cap)
{
    UW n = 0;
    for (int d = 54; d <= 108 && n == 0; d += 18) {
        const UB *p = base + d;
        if (p[0] || p[1] || p[3] != 0xfc) continue;
        for (int i = 5; i < 18 && p[i] != '\n' && n < NAME_MAX_CHARS && n + 1 < cap; i++) {
            const char c = char(p[i]);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out[n++] = c;
        }
    }
    if (n == 0) {
        snprintf(out, cap, "EDID_DATA");
        return;
    }
    out[n] = 0;
}

namespace {

int write_edi(zelqsh_env *env, const char *path, const UB *buf, int blocks)
{
    ff_file *f = ff_fopen(path, "w");
    if (!f) {
        zelqsh_printf(env, "%s open error\r\n", path);
        return -1;
    }
    char line[96];
    int n = snprintf(line, sizeof line, "[HEADER]\nva_type=VA-1809\nfw_ver=2.00\nComment=\n[DATA_INFO]\nblock_count=%d", blocks);
    bool ok = ff_fwrite(line, 1, UW(n), f) == UW(n);
    n = snprintf(line, sizeof line, "\n[DATA]\n;0-1-2-3-4-5-6-7-8-9-A-B-C-D-E-F\n");
    ok = ok && ff_fwrite(line, 1, UW(n), f) == UW(n);
    for (int r = 0; ok && r < blocks * EDID_BLOCK / 16; r++) {
        n = 0;
        for (int c = 0; c < 16; c++) n += snprintf(line + n, sizeof line - UW(n), "%02X", buf[r * 16 + c]);
        line[n++] = '\n';
        ok = ff_fwrite(line, 1, UW(n), f) == UW(n);
    }
    if (ff_fclose(f) < 0) ok = false;
    if (!ok) zelqsh_printf(env, "%s write error\r\n", path);
    return ok ? 0 : -1;
}

int edid(zelqsh_env *env, bool save)
{
    zelqsh_printf(env, save ? "Save E-EDID raw data\n" : "Get E-EDID raw data\n");
    if (!hdmi_hpd_high()) {
        zelqsh_printf(env, "HPD is not in high state, E-EDID cannot be read!\r\n");
        zelqsh_printf(env, "Please make sure the HDMI cable is connected\r\n");
        zelqsh_printf(env, "and HPD signal is in high state.\r\n");
        return -1;
    }
    static UB buf[DEV_EDID_BLOCKS * EDID_BLOCK];
    memset(buf, 0, sizeof buf);
    const int blocks = read_edid(env, buf);
    if (blocks < 0) return -1;
    if (!save) return 0;
    const int drive = ff_get_cur_drive();
    const char letter = char('a' + (drive >= 0 ? drive : 0));
    if (drive < 0 || ff_get_fs_type(drive) <= FF_FS_NONE) {
        zelqsh_printf(env, "No SD Card insert!\r\n");
        zelqsh_printf(env, "Please insert card first!\r\n");
        return -1;
    }
    ff_devinfo dev{};
    if (ff_getdev(letter, &dev) < 0) {
        zelqsh_printf(env, "drive %c volume is not ready!\r\n", letter);
        return -1;
    }
    // The file takes a header and 33 bytes a row: one cluster is enough for eight blocks.
    if (dev.free_clusters == 0) {
        zelqsh_printf(env, "Not enough volume\r\n");
        return -1;
    }
    char name[NAME_MAX_CHARS + 1], path[32];
    hdmi_edid_file_name(buf, name, sizeof name);
    snprintf(path, sizeof path, "%c:\\%s.edi", letter, name);
    zelqsh_printf(env, "%s\r\n", path);
    return write_edi(env, path, buf, blocks);
}

// ---- timing, interrupts, clocks ----

int timing(zelqsh_env *env, const char *what)
{
    zelqsh_printf(env, "get VOUT/HDMI timing\n");
    const bool hdmi = what && strcmp(what, "hdmi") == 0;
    if (!hdmi && !(what && strcmp(what, "vout") == 0)) {
        zelqsh_printf(env, "wrong argument!\r\n");
        return -1;
    }
    if (!hdmitx_clock_is_on()) {
        zelqsh_printf(env, "HDMI clock gate is disable\r\n");
        return 0;
    }
    if (!(reg(HDMI_CTRL) & HDMI_CTRL_OUTPUT)) {
        zelqsh_printf(env, "HDMI operation is disable\r\n");
        return 0;
    }
    const UW pixels = reg(HDMI_VU_PIXELS) & 0x7fff, hf = reg(HDMI_VU_H_FRONT) & 0x3fff, hs = reg(HDMI_VU_H_SYNC) & 0x3fff,
             hb = reg(HDMI_VU_H_BACK) & 0x3fff, lines = reg(HDMI_VU_LINES) & 0x3fff, vf = reg(HDMI_VU_V_FRONT) & 0x3fff,
             vs = reg(HDMI_VU_V_SYNC) & 0x3fff, vb = reg(HDMI_VU_V_BACK) & 0x3fff, pol = reg(HDMI_VU_POLARITY);
    zelqsh_printf(env, "H Data Enable\r\n");
    zelqsh_printf(env, "H_total    = %d\r\n", int(pixels + hf + hs + hb));
    zelqsh_printf(env, "H_active   = %d\r\n", int(pixels));
    zelqsh_printf(env, "H_font(hf) = %d\r\n", int(hf));
    zelqsh_printf(env, "H_sync     = %d\r\n", int(hs));
    zelqsh_printf(env, "H_back(hb) = %d\r\n", int(hb));
    zelqsh_printf(env, (pol & 1) ? "H_sync_pol = -\r\n" : "H_sync_pol = +\r\n");
    zelqsh_printf(env, "HDMI VUNIT field0 and field1\r\n");
    zelqsh_printf(env, "V_total    = %d\r\n", int(lines + vf + vs + vb));
    zelqsh_printf(env, "V_active   = %d\r\n", int(lines));
    zelqsh_printf(env, "V_font(hf) = %d\r\n", int(vf));
    zelqsh_printf(env, "V_sync     = %d\r\n", int(vs));
    zelqsh_printf(env, "V_back(hb) = %d\r\n", int(vb));
    zelqsh_printf(env, (pol & 2) ? "V_sync_pol = -\r\n" : "V_sync_pol = +\r\n");
    return 0;
}

int dump_isr(zelqsh_env *env)
{
    zelqsh_printf(env, "Dump HDMI ISR bit\n");
    const UW v = reg(HDMI_ENABLE_MASK);
    zelqsh_printf(env, "HDMI_INT_ENABLE_REG(0x%08x) = 0x%08x\r\n", unsigned(HDMI_BASE + HDMI_ENABLE_MASK), unsigned(v));
    for (int bit = 25; bit >= 0; bit--)
        if (v >> bit & 1) zelqsh_printf(env, "%s\r\n", k_isr_names[25 - bit]);
    return 0;
}

int on_off(const char *w) { return w && strcmp(w, "on") == 0 ? 1 : w && strcmp(w, "off") == 0 ? 0 : -1; }

}  // namespace

extern "C" int test_hdmi(zelqsh_env *env, int argc, char **argv)
{
    const char *w1 = argc > 1 ? argv[1] : "", *w2 = argc > 2 ? argv[2] : "", *w3 = argc > 3 ? argv[3] : nullptr;
    if (strcmp(w1, "edid") == 0 && (strcmp(w2, "get") == 0 || strcmp(w2, "save") == 0)) return edid(env, w2[0] == 's');
    if (strcmp(w1, "timing") == 0) return timing(env, argc > 2 ? w2 : nullptr);
    if (strcmp(w1, "get") == 0 && strcmp(w2, "hdmi_hpd_detection_mode") == 0) {
        zelqsh_printf(env, "get HDMI interrupt mode\n");
        return 0;
    }
    if (strcmp(w1, "get") == 0 && strcmp(w2, "video_freq") == 0) {
        zelqsh_printf(env, "Get video freq\n");
        zelqsh_printf(env, "video_freq  = %d Hz\r\n", hal_get_vout_clock_freq());
        zelqsh_printf(env, "video2_freq = %d Hz\r\n", hal_get_lcd_clock_freq());
        return 0;
    }
    if (strcmp(w1, "set") == 0 && strcmp(w2, "video_test_pattern") == 0 && on_off(w3) >= 0) {
        zelqsh_printf(env, "Set HDMI internal video test pattern\n");
        if (on_off(w3)) return hdmi_dev_ctrl(HDMI_CH, TEST_PATTERN_CTRL) < 0 ? -1 : 0;
        hdmitx_test_pattern(0);
        return 0;
    }
    if (strcmp(w1, "dump") == 0 && strcmp(w2, "hdmi_isr") == 0) return dump_isr(env);
    return usage(env, argv[0]);
}
