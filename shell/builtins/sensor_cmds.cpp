// "t sensor": the image sensor driver from the console: register reads and writes on a chosen
// sub-channel, gain and shutter by index, mode, frame-rate and zoom changes (the driver's staged
// mode switch), the device and mode information, the current status and the driver's own dumps.
#include <stdlib.h>
#include <string.h>

#include <aaa/sensor.h>
#include <core/print.h>
#include <dsp/vin_cfg.h>

#include "dev_tests.h"

namespace {

// The mode, gain, shutter, status and dump commands all talk to this channel; the choice kept in
// g_sub_chan steers register reads and writes alone.
constexpr UW SENSOR_CH = 0;
constexpr int MINFO_MODES_MAX = 64;   // modes -minfo all asks for before it stops
// Sub-channels: 0 the single sensor (or the current one of a pair), 1 left, 2 right, 3 both.
constexpr long SUB_CHAN_BOTH = 3;
// Kept between commands: -sub_chan sets it and later register commands use it. It starts at 0, and
// sub_chan() lets in nothing but 0 to 3, which first_chan() and the loop in write_reg() rely on.
long g_sub_chan;

// Continues the line help() prints last, which ends with the -winfo option, so the first sentence
// here is that option's description.
const char k_help_tail[] =
    "Print sensor preview/capture/calibration window list.\n\t\033[1m-reg_dump\t\t    \033[0mRegister dump provided by sensor.\n"
    "\t\033[1m-debug [mask]\t\t    \033[0mVerbosity control for sensor debug purpose.\n"
    "\t\033[1m-minfo [mode number]\t\t    \033[0mPrint the information of sensor modes.\n"
    "\t\033[1m-sub_chan [id]\t\t    \033[0mForce the sub_channel to be accessed.\n";

void help(zelqsh_env *env, const char *cmd)
{
    zelqsh_printf(env, "\nSYNOPSIS\n\tt %s \033[4mOPTION\033[0m [\033[4mARGUMENT\033[0m]\n\nDESCRIPTION\n", cmd);
    zelqsh_printf(env,
                  "\tImmediately manipulate sensor driver according to \033[4mOPTION\033[0m:\n\n"
                  "\t\033[1m-r [reg_addr] [num_regs]    \033[0mRead sensor registers.\n"
                  "\t\033[1m-w [reg_addr] [reg_data]    \033[0mWrite one sensor register.\n"
                  "\t\033[1m-gain [gain_idx]\t\t    \033[0mSet sensor gain with the virtual gain index.\n"
                  "\t\033[1m-shr [mode] [shr_idx]\t    \033[0mSet integration time with the shutter speed index.\n"
                  "\t\033[1m-mode [mode]\t\t    \033[0mChange sensor mode.\n"
                  "\t\033[1m-fps [num] [den]\t\t    \033[0mChange frame rate of the current sensor mode.\n"
                  "\t\033[1m-dzoom [dzoom_level]\t\t    \033[0mChange dzoom level of the current sensor mode.\n"
                  "\t\033[1m-brief\t\t\t    \033[0mPrint sensor current setting in brief.\n"
                  "\t\033[1m-detail\t\t\t    \033[0mPrint sensor current setting in detail.\n"
                  "\t\033[1m-winfo [item] [type] \033[0m");
    zelqsh_printf(env, "%s", k_help_tail);
}

// Base 0 reads 0x10 as 16 and 010 as 8. A word with no number at its start gives 0 and trailing
// letters are ignored, so a caller that must tell numbers from words uses whole_num().
long num(const char *w) { return strtol(w, nullptr, 0); }
// A number strtol reads whole (base 0).
bool whole_num(const char *w, long *out)
{
    // An empty word has to be refused here: strtol would stop on its terminator and the test at
    // the end would take it for a valid 0.
    if (!w || !*w) return false;
    char *end = nullptr;
    *out = strtol(w, &end, 0);
    // strtol leaves end on the first character it did not use. For 0x3012 that is the terminator,
    // so the word is a number; for -r it is the dash, so the word is not.
    return *end == 0;
}

// The driver channels a register access on the sub-channel goes to.
UW first_chan() { return g_sub_chan == 2 ? 1 : 0; }

// Reads n consecutive addresses and stops at the first failure with the driver's code; the lines
// printed before it stand.
int read_regs(zelqsh_env *env, long addr, long n)
{
    // A count of 0 or below still reads one register.
    if (n < 1) n = 1;
    for (long i = 0; i < n; i++) {
        // Addresses are cut to 16 bits, so a run past the end wraps: start 0xfffe with n 3 reads
        // 0xfffe, 0xffff and 0x0000.
        const UH a = UH(addr + i);
        UH v = 0;
        const int rc = sensor_reg_read(first_chan(), SENSOR_CMD_REG_READ, &a, &v);
        if (rc != 0) return rc;
        zelqsh_printf(env, " 0x%04xh: 0x%04X (%u)\n", unsigned(a), unsigned(v), unsigned(v));
    }
    return 0;
}

// Writes the value, then reads the register back and prints both, so that the operator can compare
// what was sent with what the register answers.
int write_reg(zelqsh_env *env, long addr, long data)
{
    const sensor_reg_write_rec w{UW(addr), UW(data)};
    // With sub-channel 3 the loop runs from 0 to 1 and writes both channels; with 2 it starts and
    // ends at 1, and with 0 or 1 at 0. A failure on the first channel leaves the second unwritten.
    for (UW ch = first_chan(); ch <= (g_sub_chan == SUB_CHAN_BOTH ? 1u : first_chan()); ch++) {
        const int rc = sensor_reg_write(ch, SENSOR_CMD_REG_WRITE, &w);
        if (rc != 0) return rc;
    }
    const UH a = UH(addr);
    UH v = 0;
    // The read-back uses the first channel alone, so after a write to both the second channel's
    // answer is not shown.
    const int rc = sensor_reg_read(first_chan(), SENSOR_CMD_REG_READ, &a, &v);
    if (rc != 0) return rc;
    zelqsh_printf(env, " 0x%04xh: 0x%04X (%u), response 0x%04X (%u)\n", unsigned(a), unsigned(data), unsigned(data),
                  unsigned(v), unsigned(v));
    return 0;
}

// The staged mode switch of the driver: the query, the script from its answer, its stages.
int change(zelqsh_env *env, UW kind, long value, long den)
{
    // Zeroed so that the fields of the other two kinds stay 0: the script below copies rate,
    // window and target mode without looking at the kind.
    sensor_mode_switch_req q{};
    q.flags = kind;
    if (kind == SENSOR_SWITCH_MODE) q.target_mode = INT(value);
    if (kind == SENSOR_SWITCH_FRAME_RATE) q.rate = {UW(value), UH(den), 1};
    if (kind == SENSOR_SWITCH_WINDOW) q.window = INT(value);
    sensor_mode_switch_ans a{};
    // The query has to come first, because its answer supplies the stage count and the staged flag
    // that the script carries.
    const int rc = sensor_mode_get(SENSOR_CH, SENSOR_CMD_MODE_REQUEST_MODE_SWITCH, &q, &a);
    if (rc != 0) {
        zelqsh_printf(env, kind == SENSOR_SWITCH_MODE         ? "Cannot switch mode for mode change\n"
                           : kind == SENSOR_SWITCH_FRAME_RATE ? "Cannot switch mode for fps change\n"
                                                              : "Cannot switch mode for dzoom change\n");
        return rc;
    }
    // The query can succeed and still decline the switch. At this point no script has been set and
    // no event sent, so returning needs no undo.
    if (!a.accepted) {
        zelqsh_printf(env, "Cannot switch mode without reprogramming vin\n");
        return SENSOR_ERR_ARG;
    }
    sensor_mode_switch_script s{};
    s.total_stages = a.stages;
    s.staged = a.staged;
    s.flags = kind;
    s.rate = q.rate;
    s.window.index = q.window;
    s.target_mode = q.target_mode;
    // The events in the loop carry nothing but an event code, so what to switch to must reach the
    // driver through this script before the first of them.
    sensor_cfg_set(SENSOR_CH, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s);
    for (UW i = 0; i < a.stages; i++) {
        // A frame-rate change sends a stage event between its stages: three stages give prepare,
        // stage, prepare, stage, prepare. Mode and zoom changes send prepare alone.
        if (kind == SENSOR_SWITCH_FRAME_RATE && i > 0) {
            const UW sof = SENSOR_EVENT_STAGE;
            sensor_mode_set(SENSOR_CH, SENSOR_CMD_MODE_SWITCH, &sof);
        }
        const UW prep = SENSOR_EVENT_PREPARE;
        sensor_mode_set(SENSOR_CH, SENSOR_CMD_MODE_SWITCH, &prep);
        sensor_mode_switch_msg m{};
        sensor_mode_get(SENSOR_CH, SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG, nullptr, &m);
        if (m.reserved[0]) set_iav_vin_config();   // the driver asks for the VIN window again
    }
    return 0;
}

// A rate is the quotient of two numbers: 30000 over 1001 gives 29.97. Zero units, as in a cleared
// record, give 0.0 instead of a division by zero.
double fps_of(const sensor_frame_rate &r) { return r.units ? double(r.time_scale) / r.units : 0.0; }

// Joins two driver records: main_fps and its flag come from the current mode's information, the
// other values from the status record.
int brief(zelqsh_env *env)
{
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    const int rc = sensor_cfg_get(SENSOR_CH, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi);
    // A failed mode query does not end the command. The record is cleared again, so main_fps
    // prints as 0 with flag 0 and the status values still follow.
    if (rc != 0) {
        zelqsh_printf(env, "Cannot query mode info, rval = %d", rc);
        mi = sensor_mode_info{};
    }
    sensor_status st{};
    sensor_cfg_get(SENSOR_CH, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
    zelqsh_printf(env,
                  "      readout_mode: 0x%05x\n          main_fps: %f (valid %d)\n           cur_fps: %f (valid %d)\n"
                  "   cur_shutter_idx: %d\n       sensor_mode: %d\n  act_still_config: %d\n        binning(H): %d:%d\n"
                  "        binning(V): %d:%d\n         data_bits: %d\n     bayer_pattern: %d\n",
                  unsigned(st.readout), fps_of(mi.rate), int(mi.rate.flag), fps_of(st.rate), int(st.rate.flag),
                  int(st.shutter_idx[0]), int(st.mode), int(st.init_arg), int(st.h_num), int(st.h_den), int(st.v_num),
                  int(st.v_den), int(st.data_bits), int(st.bayer));
    return 0;
}

int spec(zelqsh_env *env)
{
    sensor_hw_spec hw{};
    const int rc = sensor_dev_get(SENSOR_CH, SENSOR_CMD_DEV_GET_HW_SPEC, nullptr, &hw);
    if (rc != 0) return rc;
    static const char *const kinds[] = {"Single CMOS sensor\n", "Single CCD sensor\n", "Dual CMOS sensors\n"};
    // Guards the table lookup: a kind of 3 or more prints no sensor type, and the remaining lines
    // are still shown.
    if (hw.word1 < 3) zelqsh_printf(env, "%s", kinds[hw.word1]);
    zelqsh_printf(env, "ID: %d\n", int(hw.word2));
    zelqsh_printf(env, "Total pixels: %ux%u (effective %ux%u)", unsigned(hw.array_width), unsigned(hw.array_height),
                  unsigned(hw.full_view_width), unsigned(hw.full_view_height));
    zelqsh_printf(env, "Cell size: %ux%u", unsigned(hw.cell_width), unsigned(hw.cell_height));
    return 0;
}

// The driver's own dump with the log's time stamps off meanwhile.
int driver_dump(UW cmd)
{
    log_set_timestamp(0);
    const int rc = sensor_cfg_get(SENSOR_CH, cmd, nullptr, nullptr);
    // Runs before the result is returned, so a failing dump does not leave the log without time
    // stamps. The setting becomes 1 whatever it was before.
    log_set_timestamp(1);
    return rc;
}

int debug(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 4) {
        zelqsh_printf(env, "Usage: t sensor -debug <grp> <enable>\n<grp>:    DEV / IO / GAIN / ESHR / MODE / CFG\n<enable>: 0 / 1\n");
        return -1;
    }
    // The record sent to the driver holds one group's bit and its new state: "-debug GAIN 1" sends
    // bit 4 with value 1. Names are compared with their case.
    static const struct { const char *name; UH bit; } groups[] = {
        {"DEV", 1}, {"IO", 2}, {"GAIN", 4}, {"ESHR", 8}, {"MODE", 16}, {"CFG", 32}};
    const long on = num(argv[3]);
    for (const auto &g : groups) {
        if (strcmp(argv[2], g.name) != 0) continue;
        // A number other than 0 or 1 sends nothing and still returns 0, as an unknown group does.
        // A word without a number reads as 0 and so switches the group off.
        if (on != 0 && on != 1) return 0;
        const sensor_debug_flags f{g.bit, UH(on)};
        return sensor_cfg_set(SENSOR_CH, SENSOR_CMD_CFG_SET_DEBUG_FLAGS, &f);
    }
    return 0;   // an unknown group does nothing
}

void minfo_head(const sensor_hw_spec &hw)
{
    const int w = int(hw.full_view_width), h = int(hw.full_view_height);
    log_printf("\n===================== Window mode Info =====================");
    log_printf("* Effective pixels: [ %dx%d ]", w, h);
    log_printf("* The view angle percentage is releated to each aspect ratio.");
    // The largest window of each aspect ratio inside the effective area.
    const auto fit = [&](int an, int ad, int *fw, int *fh) {
        *fw = w, *fh = w * ad / an;
        // Full width is tried first and the height then limits it. On 4096x2160, 16:9 would need
        // 2304 lines, so the height becomes 2160 and the width 3840; on 4000x3000 the first try,
        // 4000x2250, fits.
        if (*fh > h) *fh = h, *fw = h * an / ad;
    };
    int fw, fh;
    fit(16, 9, &fw, &fh);
    log_printf("   100%% view angle of 16:9 is [ %dx%d ]", fw, fh);
    fit(4, 3, &fw, &fh);
    log_printf("   100%% view angle of  4:3 is [ %dx%d ]", fw, fh);
    fit(3, 2, &fw, &fh);
    log_printf("   100%% view angle of  3:2 is [ %dx%d ]", fw, fh);
    log_printf("* Code definiton of the following table.");
    log_printf("   ID: window id\tVA: view angle: capture pixel size/sensor effective pixel size");
    log_printf("   CW: width of capture window\tCH: height of capture window");
    log_printf("   BP: pixel bit depth");
    log_printf("   DH: horizontal downsampling ratio\tDV: vertical downsampling ratio");
    log_printf("   AS: aspect ratio\tFPS: frame rate");
    log_printf("   tR: row time (in ns)\ttVB: vb time (in us)");
    log_printf("   DmW: width of dummy window\tDmH: height of dummy window");
    log_printf("-----------------------------------------------------------------------------------------");
    // The column widths follow the two row formats in minfo_row(); a change to one needs the same
    // change in the others.
    log_printf(" ID       VA         CW   CH  DmW  DmH  BP    DH    DV  AS       FPS      tR   tVB");
    log_printf("-----------------------------------------------------------------------------------------");
}

// One row of the table; false when the driver has no such mode.
bool minfo_row(INT mode, const sensor_hw_spec &hw)
{
    sensor_mode_info m{};
    // A refused mode returns before it prints anything, and this false is what ends the loop of
    // "-minfo all".
    if (sensor_cfg_get(SENSOR_CH, SENSOR_CMD_CFG_GET_MODE_INFO, &mode, &m) != 0) return false;
    const sensor_frame_window &win = m.window;
    // A full view width of 0 is replaced by 1 so that the division below cannot trap; the
    // percentage then means nothing.
    const UW eff = hw.full_view_width ? hw.full_view_width : 1;
    // The share is taken on the width alone: a source 1920 wide on a sensor 3840 wide prints 50%.
    const int va = int(UW(m.src_width) * 100u / eff);
    // The aspect ratio is packed into two bytes: 0x1009 gives 16 and 9.
    const UW asp_n = win.aspect >> 8, asp_d = win.aspect & 0xff;
    // Lines beyond the source height are the blanking; the comparison keeps the unsigned
    // subtraction from wrapping. With 1125 frame lines, 1080 source lines and a row time of 29630
    // ns, 45 lines remain and tvb is 1333.35 us.
    const UW vb_lines = m.frame_length_lines > m.src_height ? m.frame_length_lines - m.src_height : 0;
    const double tvb = double(vb_lines) * m.row_time_ns / 1000.0;
    // When both denominators are 1, the numerators print alone in five characters, the width of
    // the "%2d/%2d" form, so the columns stay aligned.
    const bool whole = m.h_den == 1 && m.v_den == 1;
    if (whole)
        log_printf(" %2d %3d%%(%4dx%4d) %4d %4d %4d %4d %2d %5d %5d %2d:%d %6d/%-4d %5d %f", int(mode), va, int(m.src_width),
                   int(m.src_height), int(win.cap_width), int(win.cap_height), int(win.max_src_width), int(win.max_src_height),
                   int(m.data_bits), int(m.h_num), int(m.v_num), int(asp_n), int(asp_d), int(m.rate.time_scale),
                   int(m.rate.units), int(m.row_time_ns), tvb);
    else
        log_printf(" %2d %3d%%(%4dx%4d) %4d %4d %4d %4d %2d %2d/%2d %2d/%2d %2d:%d %6d/%-4d %5d %f", int(mode), va,
                   int(m.src_width), int(m.src_height), int(win.cap_width), int(win.cap_height), int(win.max_src_width),
                   int(win.max_src_height), int(m.data_bits), int(m.h_num), int(m.h_den), int(m.v_num), int(m.v_den),
                   int(asp_n), int(asp_d), int(m.rate.time_scale), int(m.rate.units), int(m.row_time_ns), tvb);
    return true;
}

int minfo(zelqsh_env *env, const char *cmd, int argc, char **argv)
{
    if (argc < 3) {
        zelqsh_printf(env,
                      "Usage: t %s -minfo <mode id> <backend max width>\n<mode id>:  all / <sensor_mode_id>\n"
                      "<backend max width>:  optional\n",
                      cmd);
        return -1;
    }
    // Cleared first because the query's result is not looked at: if nothing is filled in, the
    // heading shows 0x0 sizes and minfo_row() uses its substitute width.
    sensor_hw_spec hw{};
    sensor_dev_get(SENSOR_CH, SENSOR_CMD_DEV_GET_HW_SPEC, nullptr, &hw);
    minfo_head(hw);
    if (strcmp(argv[2], "all") == 0) {
        // The list ends at the first mode the driver refuses. A mode numbered after a gap does not
        // appear here but can still be asked for by its own number.
        for (INT m = 0; m < MINFO_MODES_MAX && minfo_row(m, hw); m++) {}
        return 0;
    }
    return minfo_row(INT(num(argv[2])), hw) ? 0 : -1;
}

int sub_chan(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) {
        zelqsh_printf(env, "Usage: t sensor -sub_chan <id>\n<id>: 0: signal or s3d_current, 1: Left, 2: Right, 3: Both\n");
        return -1;
    }
    long v;
    // The order matters: v holds a usable value once whole_num() has accepted the word. A refused
    // id leaves the earlier choice in force.
    if (!whole_num(argv[2], &v) || v < 0 || v > SUB_CHAN_BOTH) {
        zelqsh_printf(env, "sub_chan id is invalid\n");
        return -1;
    }
    g_sub_chan = v;
    return 0;
}

}  // namespace

// Picks the command by its first word. Missing arguments give -1, and the commands that set
// something hand back the driver's own code.
extern "C" int test_sensor(zelqsh_env *env, int argc, char **argv)
{
    const char *cmd = argv[0];
    if (argc < 2) {
        help(env, cmd);
        return -1;
    }
    const char *o = argv[1];
    long a;
    // A bare number is taken as a register address, so "t sensor 0x3000 4" does the same as "t
    // sensor -r 0x3000 4".
    if (whole_num(o, &a)) return read_regs(env, a, argc > 2 ? num(argv[2]) : 1);
    if (strcmp(o, "-r") == 0 && argc > 2) return read_regs(env, num(argv[2]), argc > 3 ? num(argv[3]) : 1);
    if (strcmp(o, "-w") == 0) {
        if (argc < 4) return zelqsh_printf(env, "Usage: t %s -w <reg_addr> <data>\n", cmd), -1;
        return write_reg(env, num(argv[2]), num(argv[3]));
    }
    if (strcmp(o, "-gain") == 0) {
        if (argc < 3) return zelqsh_printf(env, "Usage: t %s -gain <gain_step>\n", cmd), -1;
        const sensor_gain_rec g{UW(num(argv[2])), 0, 0};
        return sensor_gain_set(SENSOR_CH, SENSOR_CMD_GAIN_SET_LEVEL_IDX, &g);
    }
    if (strcmp(o, "-shr") == 0) {
        if (argc < 4) return zelqsh_printf(env, "Usage: t %s -shr <mode> <shutter_index>\n", cmd), -1;
        // The record takes the shutter index first and the mode second, the reverse of the command
        // line.
        const sensor_shutter_rec s{UW(num(argv[3])), UW(num(argv[2])), 0, 0};
        return sensor_eshr_set(SENSOR_CH, SENSOR_CMD_ESHR_SET_SPEED_IDX, &s);
    }
    if (strcmp(o, "-mode") == 0) {
        if (argc < 3) return zelqsh_printf(env, "Usage: t %s -mode <mode>\n", cmd), -1;
        return change(env, SENSOR_SWITCH_MODE, num(argv[2]), 0);
    }
    if (strcmp(o, "-fps") == 0) {
        if (argc < 4) return zelqsh_printf(env, "Usage: t %s -fps <num> <den>\n", cmd), -1;
        return change(env, SENSOR_SWITCH_FRAME_RATE, num(argv[2]), num(argv[3]));
    }
    if (strcmp(o, "-dzoom") == 0) {
        if (argc < 3) return zelqsh_printf(env, "Usage: t %s -dzoom <dzoom_level>\n", cmd), -1;
        return change(env, SENSOR_SWITCH_WINDOW, num(argv[2]), 0);
    }
    if (strcmp(o, "-info") == 0) {
        // Probes three mode numbers and logs the driver's answer to each; the command returns 0
        // whatever those answers are.
        for (INT idx : {0, 1, 40}) {
            sensor_mode_info m{};
            const int rc = sensor_cfg_get(SENSOR_CH, SENSOR_CMD_CFG_GET_MODE_INFO, &idx, &m);
            log_printf("rval: %d, err: %d, ", rc, rc < 0 ? 1 : 0);
        }
        return 0;
    }
    if (strcmp(o, "-spec") == 0) return spec(env);
    if (strcmp(o, "-brief") == 0) return brief(env);
    if (strcmp(o, "-detail") == 0) return driver_dump(SENSOR_CMD_CFG_STATUS_DUMP);
    if (strcmp(o, "-reg_dump") == 0) return driver_dump(SENSOR_CMD_CFG_REG_DUMP);
    if (strcmp(o, "-debug") == 0) return debug(env, argc, argv);
    if (strcmp(o, "-minfo") == 0) return minfo(env, cmd, argc, argv);
    if (strcmp(o, "-sub_chan") == 0) return sub_chan(env, argc, argv);
    // Reached by an unknown option and also by -r without an address. Unlike the command with no
    // option at all, this returns 0.
    help(env, cmd);
    return 0;
}
