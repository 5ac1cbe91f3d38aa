// The sensor driver layer (see aaa/sensor.h): the driver chosen per channel, the command
// wrappers, the status report and the mode summary printed when a staged switch completes.
#include "aaa/sensor.h"

#include <math.h>
#include <string.h>

#include <core/print.h>
#include <system/cmdline.h>

#include "aaa/ov4689.h"

namespace {

// Routes commands for each sensor channel to the driver bound to it, and turns the driver's status
// into reports. sensor_select_driver binds an entry of drv_list into cur_drv; before that, and
// after a release, the wrappers answer SENSOR_ERR_NO_DRIVER. A mode switch takes two steps:
// sensor_cfg_set hands over the script and notes its stage count in pending_total, then
// sensor_mode_set runs the stages and prints the summary once the driver's count reaches it. The
// report functions read through the same wrappers as outside callers.
sensor_drv_list drv_list = {2, {&ov4689_drv, nullptr}};
// A null entry means the channel has no driver; forward checks for it before it touches a slot.
const sensor_drv *cur_drv[SENSOR_CHANNELS];
// Stage count of the script last handed over, or -1 when no summary is due. One value serves all
// channels.
INT pending_total = -1;

// The wrapper rules: bad channel, no driver, empty slot; then the driver's answer.
template <typename Op>
int forward(UW ch, Op sensor_drv::*slot, UW cmd, const void *in, void *out)
{
    if (ch >= SENSOR_CHANNELS) return SENSOR_ERR_CHANNEL;
    const sensor_drv *d = cur_drv[ch];
    if (!d) return SENSOR_ERR_NO_DRIVER;
    if (!(d->*slot)) return SENSOR_ERR_UNSUPPORTED;
    return (d->*slot)(d, ch, cmd, in, out);
}

const char *bayer_name(UW b)
{
    static const char *const names[] = {"RG", "BG", "GR", "GB"};
    // The bound keeps an unexpected code from the driver from indexing past the four names.
    return b < 4 ? names[b] : "unknown";
}

// Gain doubles each time the index drops by gain_steps below gain_unity. With 64 steps, 64 below
// unity gives 2^1 = 2 and 64 above gives 2^-1 = 0.5. The operands become double before the
// subtraction, since an unsigned one would wrap for an index above unity. A step count of 0 is
// taken as 1 to avoid dividing by zero.
double gain_magnitude(const sensor_capabilities &c, UW idx)
{
    const double steps = c.gain_steps ? c.gain_steps : 1;
    return pow(2.0, (double(c.gain_unity) - double(idx)) / steps);
}

void print_mode_summary(UW ch)
{
    sensor_status st;
    memset(&st, 0, sizeof st);
    if (sensor_cfg_get(ch, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st) != 0) {
        log_printf("Unable to print sensor mode info");
        pending_total = -1;
        return;
    }
    // Nanoseconds to microseconds; the blanking times below are in microseconds too.
    const double row = st.row_time_ns / 1000.0;
    // Vertical blanking is the lines of the frame outside the capture window times the row time:
    // 1554 lines with 1520 captured at 21.471 us give 34 x 21.471 = 730.014 us.
    const double vb = (double(st.frame_length_lines) - st.window.cap_height) * row;
    // Horizontal blanking is the uncaptured pixels of a line over the pixel rate, or 0 when the
    // rate is unknown.
    const double hb = st.io_pix_rate ? (double(st.line_length_io) - st.window.cap_width) * 1000000.0 / st.io_pix_rate : 0;
    log_printf("================== Sensor mode info ==================");
    log_printf(" Sensor mode: 0x%X,\tDownsample: (H) %2u:%u (V) %2u:%u", unsigned(st.mode), st.h_num, st.h_den, st.v_num,
               st.v_den);
    log_printf(" [sensor window]\tW: %4u, H: %4u", st.src_width, st.src_height);
    log_printf(" [capture window]\tW: %4u, H: %4u", st.window.cap_width, st.window.cap_height);
    log_printf(" frame_length_lines: %5u,\tline_length_pck: %5u", unsigned(st.frame_length_lines),
               unsigned(st.line_length_io));
    log_printf(" row_time: %3.4f us, VB: %3.4f us, HB: %3.4f us", row, vb, hb);
    log_printf("======================================================");
}

}  // namespace

// Has nothing to set up: the driver list is initialised statically and every channel starts out
// null, so a driver can be selected straight away.
extern "C" int sensor_if_init(void) { return 0; }

// Hands out the live list, not a copy, so a change made through the pointer affects the next
// sensor_select_driver.
extern "C" sensor_drv_list *sensor_get_drv_list(void) { return &drv_list; }

extern "C" int sensor_select_driver(UW ch, const char *name)
{
    if (ch >= SENSOR_CHANNELS) return SENSOR_ERR_CHANNEL;
    // Cleared before the search, so a null or unknown name leaves the channel without a driver
    // instead of keeping the former one. The former driver's drv_deinit is not called here; that
    // is sensor_release_driver's work.
    cur_drv[ch] = nullptr;
    if (!name) return SENSOR_ERR_NO_DRIVER;
    // The second bound is the size of the array and holds even if the count in the shared list is
    // raised.
    for (UW i = 0; i < drv_list.count && i < 2; i++) {
        const sensor_drv *d = drv_list.drv[i];
        // Compares at most SENSOR_NAME_MATCH characters, so names that differ only after that
        // point count as equal, and the first match wins. Empty list slots are skipped.
        if (d && strncmp(d->name, name, SENSOR_NAME_MATCH) == 0) {
            cur_drv[ch] = d;
            break;
        }
    }
    if (!cur_drv[ch]) return SENSOR_ERR_NO_DRIVER;
    if (cur_drv[ch]->drv_init) cur_drv[ch]->drv_init();
    // This has to follow the binding, because sensor_cfg_set reaches the driver through cur_drv.
    // Its result is dropped: a driver that refuses the flags stays selected.
    if (cmdline_exists("sensor_dbg_io", "on")) {
        const sensor_debug_flags f = {2, 1};
        sensor_cfg_set(ch, SENSOR_CMD_CFG_SET_DEBUG_FLAGS, &f);
    }
    return 0;
}

extern "C" int sensor_release_driver(UW ch)
{
    if (ch >= SENSOR_CHANNELS) return SENSOR_ERR_CHANNEL;
    // drv_deinit is optional and runs while the driver is still bound. Releasing a channel that
    // has none succeeds.
    if (cur_drv[ch] && cur_drv[ch]->drv_deinit) cur_drv[ch]->drv_deinit();
    cur_drv[ch] = nullptr;
    return 0;
}

// The getters differ only in the slot they name; the meaning of cmd, in and out is left to the
// driver.
extern "C" int sensor_dev_get(UW ch, UW cmd, const void *in, void *out) { return forward(ch, &sensor_drv::dev_get, cmd, in, out); }
extern "C" int sensor_reg_read(UW ch, UW cmd, const void *in, void *out) { return forward(ch, &sensor_drv::reg_read, cmd, in, out); }
extern "C" int sensor_gain_get(UW ch, UW cmd, const void *in, void *out) { return forward(ch, &sensor_drv::gain_get, cmd, in, out); }
extern "C" int sensor_eshr_get(UW ch, UW cmd, const void *in, void *out) { return forward(ch, &sensor_drv::eshr_get, cmd, in, out); }
extern "C" int sensor_mode_get(UW ch, UW cmd, const void *in, void *out) { return forward(ch, &sensor_drv::mode_get, cmd, in, out); }

extern "C" int sensor_cfg_get(UW ch, UW cmd, const void *in, void *out)
{
    // The dump is printed before the driver sees the command, and the driver's answer is still
    // what the caller gets. sensor_print_status comes back through sensor_cfg_get, but with other
    // commands, so the nesting ends there.
    if (cmd == SENSOR_CMD_CFG_STATUS_DUMP && ch < SENSOR_CHANNELS && cur_drv[ch]) sensor_print_status(ch);
    return forward(ch, &sensor_drv::cfg_get, cmd, in, out);
}

// The setters pass a null out, so a driver's set functions have nowhere to return data except
// their result code.
extern "C" int sensor_dev_set(UW ch, UW cmd, const void *in) { return forward(ch, &sensor_drv::dev_set, cmd, in, nullptr); }
extern "C" int sensor_reg_write(UW ch, UW cmd, const void *in) { return forward(ch, &sensor_drv::reg_write, cmd, in, nullptr); }
extern "C" int sensor_gain_set(UW ch, UW cmd, const void *in) { return forward(ch, &sensor_drv::gain_set, cmd, in, nullptr); }
extern "C" int sensor_eshr_set(UW ch, UW cmd, const void *in) { return forward(ch, &sensor_drv::eshr_set, cmd, in, nullptr); }

// After each successful switch command the driver is asked how many stages are done, and the
// summary is printed when that equals the script's total. With a total of 1, the call that
// completes the first stage prints it. Neither the query nor the printing changes the returned
// result.
extern "C" int sensor_mode_set(UW ch, UW cmd, const void *in)
{
    const int rv = forward(ch, &sensor_drv::mode_set, cmd, in, nullptr);
    if (rv != 0 || cmd != SENSOR_CMD_MODE_SWITCH) return rv;
    sensor_mode_switch_msg msg;
    memset(&msg, 0, sizeof msg);
    // Testing for >= 0 first matters: -1 cast to UW would be a huge count, not "none".
    if (sensor_mode_get(ch, SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG, nullptr, &msg) == 0 && pending_total >= 0 &&
        msg.stages_done == UW(pending_total)) {
        print_mode_summary(ch);
        // Clearing it keeps later switch events from printing the same summary again.
        pending_total = -1;
    }
    return rv;
}

extern "C" int sensor_cfg_set(UW ch, UW cmd, const void *in)
{
    // The script is read here, so it must be non-null and the channel must have a driver;
    // otherwise the total stays as it was and forward reports the error.
    if (cmd == SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT && in && ch < SENSOR_CHANNELS && cur_drv[ch])
        pending_total = INT(static_cast<const sensor_mode_switch_script *>(in)->total_stages);
    return forward(ch, &sensor_drv::cfg_set, cmd, in, nullptr);
}

// Condenses channel 0's status into a sensor_summary. The result is 0 whether or not the driver
// could be read.
extern "C" int sensor_get_status(void *out)
{
    sensor_summary s;
    memset(&s, 0, sizeof s);
    sensor_status st;
    // Zeroed first: a failed read or an aspect code without a readout offset leaves zeros.
    memset(&st, 0, sizeof st);
    sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
    s.binning = st.h_num == 2 ? 1 : st.h_num == 4 ? 5 : 0;
    if (st.rate.flag) {
        UW units = st.rate.units;
        if (!units) {
            log_printf("[W4W] sensor_get_status: main_frate zero");
            units = 1;
        }
        // Rounds up, so fractional rates show their nominal value: 30000/1001 gives (30000 + 1000)
        // / 1001 = 30.
        s.main_fps = UH((st.rate.time_scale + units - 1) / units);
    }
    const sensor_frame_rate &fr = st.window.rate;
    if (fr.flag) {
        // For units of 1001, dividing by 1000 gives the nominal rate: 30000 / 1000 = 30, where
        // 30000 / 1001 would truncate to 29. Other units divide exactly as given and truncate.
        if (fr.units == 1001) s.frame_fps = UH(fr.time_scale / 1000);
        else {
            UW units = fr.units;
            if (!units) {
                log_printf("[W4W] sensor_get_status: frate_info zero");
                units = 1;
            }
            s.frame_fps = UH(fr.time_scale / units);
        }
    }
    s.shutter_idx = UH(st.shutter_idx[0]);
    s.mode = UB(st.mode);
    // Each aspect has its own offset of 0, 4 or 8 added to the readout code, so readout 1 becomes
    // 1, 5 or 9.
    switch (st.window.aspect) {
    case SENSOR_ASPECT_4_3: s.readout = UB(st.readout); break;
    case SENSOR_ASPECT_16_9: s.readout = UB(st.readout + 4); break;
    case SENSOR_ASPECT_3_2: s.readout = UB(st.readout + 8); break;
    default: s.readout = 0; break;
    }
    s.h_factor = UB(st.h_num - 1);
    s.two = 2;
    // Window rate over main rate, cross-multiplied and truncated: 60000/1001 over 30000/1001 gives
    // 2, and a window rate below the main rate gives 0. All four terms must be nonzero, which also
    // rules out a zero divisor; 64 bits keep the products from overflowing.
    if (st.rate.time_scale && st.rate.units && fr.time_scale && fr.units)
        s.ratio = UB(uint64_t(st.rate.units) * fr.time_scale / (uint64_t(st.rate.time_scale) * fr.units));
    s.data_bits = UB(st.data_bits);
    s.bayer = UB(st.bayer);
    // Copies only up to and including the bayer byte, so the caller's buffer must hold that many
    // bytes and nothing beyond them is written.
    memcpy(out, &s, offsetof(sensor_summary, bayer) + 1);
    return 0;
}

extern "C" const sensor_cc_table *sensor_get_cc_table_list(void)
{
// Builds the ten names of one table, five video and five still, by turning the argument into text:
// CC_FILES(1) starts with "ZQ2_CC_3d_color_1_video_0.bin".
#define CC_FILES(c)                                                                                             \
    {"ZQ2_CC_3d_color_" #c "_video_0.bin", "ZQ2_CC_3d_color_" #c "_video_1.bin", "ZQ2_CC_3d_color_" #c "_video_2.bin", \
     "ZQ2_CC_3d_color_" #c "_video_3.bin", "ZQ2_CC_3d_color_" #c "_video_4.bin", "ZQ2_CC_3d_color_" #c "_still_0.bin", \
     "ZQ2_CC_3d_color_" #c "_still_1.bin", "ZQ2_CC_3d_color_" #c "_still_2.bin", "ZQ2_CC_3d_color_" #c "_still_3.bin", \
     "ZQ2_CC_3d_color_" #c "_still_4.bin"}
    // The entry with id -1 ends the list; readers must stop there, as no count is returned. Being
    // static, the table stays valid after the call.
    static const sensor_cc_table list[] = {
        {0, CC_FILES(0)},
        {1, CC_FILES(1)},
        {-1, {}},
    };
#undef CC_FILES
    return list;
}

extern "C" void sensor_print_status(UW ch)
{
    sensor_hw_spec hw;
    sensor_status st;
    sensor_geometry geo[2];
    sensor_capabilities cap;
    sensor_reflection_timing rt;
    // Results of the queries below are not checked, so everything is zeroed first and a failed
    // query prints as zeros.
    memset(&hw, 0, sizeof hw);
    memset(&st, 0, sizeof st);
    memset(geo, 0, sizeof geo);
    memset(&cap, 0, sizeof cap);
    memset(&rt, 0, sizeof rt);
    const sensor_geometry_query q = {0, SENSOR_MODE_CURRENT};
    sensor_dev_get(ch, SENSOR_CMD_DEV_GET_HW_SPEC, nullptr, &hw);
    sensor_cfg_get(ch, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
    sensor_cfg_get(ch, SENSOR_CMD_CFG_GET_GEOMETRY_INFO, &q, geo);
    sensor_cfg_get(ch, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap);
    sensor_dev_get(ch, SENSOR_CMD_GET_REFLECTION_TIMING, nullptr, &rt);

    log_printf("\n========== Sensor Device Info ==========");
    log_printf(" full_view_width:\t%d", int(hw.full_view_width));
    log_printf(" full_view_height:\t%d", int(hw.full_view_height));
    // The cell size is held in hundredths of a micrometre: 200 prints as 2.00 um.
    log_printf(" sensor_cell_width:\t%.2f um", hw.cell_width / 100.0);
    log_printf(" sensor_cell_height:\t%.2f um", hw.cell_height / 100.0);

    log_printf("\n========== General Info ================");
    log_printf(" Sensor mode:\t\t%d", int(st.mode));
    log_printf(" Sbrg config:\t\t%d", int(st.sbrg_config));
    log_printf(" Readout mode:\t\t0x%05X", unsigned(st.readout));
    log_printf(" data bits:\t\t%d bits", int(st.data_bits));
    log_printf(" Bayer pattern:\t\t%s", bayer_name(st.bayer));
    log_printf(" Main frame rate:\t%f fps", st.rate.units ? double(st.rate.time_scale) / st.rate.units : 0.0);
    log_printf(" Sampling factor(hori):\t%2u:%u", st.h_num, st.h_den);
    log_printf(" Sampling factor(vert):\t%2u:%u", st.v_num, st.v_den);

    // Zero denominators, as after a failed status read, become 1 so the end points below can be
    // worked out.
    const UW hden = st.h_den ? st.h_den : 1, vden = st.v_den ? st.v_den : 1;
    log_printf("\n========== Sensor Output Status ========");
    log_printf(" Line_length_pck:\t%d (HB = %d)", int(st.line_length_io), int(st.line_length_io) - st.src_width);
    log_printf(" Frame_length_lines:\t%d (VB = %d)", int(st.frame_length_lines), int(st.frame_length_lines) - st.src_height);
    log_printf(" Source start_x:\t%d", st.start_x);
    log_printf(" Source start_y:\t%d", st.start_y);
    // Output width is scaled back to array pixels by the sampling factor, and -1 makes the end
    // inclusive: from 0, 1344 pixels at 2:1 cover 2688 and end at 2687.
    log_printf(" Source end_x:\t\t%d", int(st.start_x + st.src_width * st.h_num / hden) - 1);
    log_printf(" Source end_y:\t\t%d", int(st.start_y + st.src_height * st.v_num / vden) - 1);
    log_printf(" Source width:\t\t%d", st.src_width);
    log_printf(" Source height:\t\t%d", st.src_height);

    log_printf("\n========== Vin Status ==================");
    log_printf(" Capture start_x:\t%d", st.window.cap_x);
    log_printf(" Capture start_y:\t%d", st.window.cap_y);
    log_printf(" Capture width:\t\t%d", st.window.cap_width);
    log_printf(" Capture height:\t%d", st.window.cap_height);

    const sensor_geometry &g = geo[0];
    const UW gh = g.h_den ? g.h_den : 1, gv = g.v_den ? g.v_den : 1;
    log_printf("\n========== Vin Window in Pixel Array ===");
    log_printf(" start point:\t\t(%d, %d)", int(g.start_x), int(g.start_y));
    log_printf(" end point:\t\t(%d, %d)", int(g.start_x + g.width * g.h_num / gh) - 1, int(g.start_y + g.height * g.v_num / gv) - 1);
    log_printf(" center point:\t\t(%d, %d)", int(g.start_x + g.width * g.h_num / gh / 2), int(g.start_y + g.height * g.v_num / gv / 2));

    const double rate = st.io_pix_rate;
    // Both helpers return microseconds and take the active size as an argument, so they serve the
    // sensor output and the capture window alike. Without a pixel rate they return 0.
    const auto hb = [&](double w) { return rate ? (double(st.line_length_io) - w) * 1000000.0 / rate : 0.0; };
    const auto vb = [&](double h) {
        // Blank lines times pixels per line over the pixel rate; here the row time is derived, not
        // taken from row_time_ns.
        return rate ? (double(st.frame_length_lines) - h) * st.line_length_io * 1000000.0 / rate : 0.0;
    };
    log_printf("\n========== Actual Frame Timing =========");
    log_printf(" Pixel/Bit clock:\t%9d Hz", int(st.io_clk));
    log_printf(" Pixel rate (I/O):\t%9d pixel/sec", int(st.io_pix_rate));
    log_printf(" Frame rate:\t\t%.6f frame/sec",
               st.line_length_io && st.frame_length_lines ? rate / (double(st.line_length_io) * st.frame_length_lines) : 0.0);
    log_printf(" Row time:\t\t%f us", st.row_time_ns / 1000.0);
    log_printf(" Vin HB time:\t\t%f us", hb(st.src_width));
    log_printf(" Vin VB time:\t\t%f us", vb(st.src_height));
    log_printf(" Vcap HB time:\t\t%f us", hb(st.window.cap_width));
    log_printf(" Vcap VB time:\t\t%f us", vb(st.window.cap_height));

    // The exposures in use follow the bridge configuration: 0 or 1 the first, 2 the second, else both.
    const bool first = st.sbrg_config != 2, second = st.sbrg_config > 1;
    log_printf("\n========== AGC Info ====================");
    for (int e = 0; e < 2; e++) {
        if (!(e == 0 ? first : second)) continue;
        const double m = gain_magnitude(cap, st.gain_idx[e]);
        // Decibels are 20 x log10 of the magnitude, so a gain of 2 shows as about 6.02 dB.
        log_printf(" Virtual AGC index[%d]:\t%d (Gain magnitude = %fX, %f dB)", e, int(st.gain_idx[e]), m, 20 * log10(m));
    }
    log_printf(" AGC take effect time:\t%d", rt.gain_latency);
    log_printf(" Gain table: ");
    log_printf(" \tEntry number:\t%u", unsigned(cap.gain_entries));
    log_printf(" \tStep number:\t%u", cap.gain_steps);
    log_printf(" \tUnit index:\t%u", cap.gain_unity);
    // Index 0 is the largest gain, as the magnitude falls with a rising index.
    const double maxg = gain_magnitude(cap, 0);
    log_printf(" MAX gain:\t\t%.0f (%f dB)", maxg, 20 * log10(maxg));

    log_printf("\n========== Shutter Info ================");
    for (int e = 0; e < 2; e++) {
        if (!(e == 0 ? first : second)) continue;
        sensor_translated_shutter ts;
        memset(&ts, 0, sizeof ts);
        const UW idx = st.shutter_idx[e];
        sensor_cfg_get(ch, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &idx, &ts);
        // The time is in 1/512 us: 17066667 / 512 / 1000 is 33.333 ms.
        log_printf(" Shutter index[%d]:\t\t%d  (Exposure time = %.3f ms)", e, int(idx), ts.time / 512.0 / 1000.0);
    }
    log_printf(" Shutter take effect:\t%d vsync", rt.shutter_latency);
    log_printf(" Shutter table:");
    log_printf(" \tEntry number:\t%u", unsigned(cap.shutter_entries));
    log_printf(" \tStep number:\t%u", cap.shutter_steps);
    sensor_translated_shutter longest;
    memset(&longest, 0, sizeof longest);
    // Shutter index 0 stands for the longest exposure. It needs a variable because the command
    // takes the index by pointer.
    const UW zero = 0;
    sensor_cfg_get(ch, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &zero, &longest);
    log_printf(" Longest exposure time:\t%f ms", longest.time / 512.0 / 1000.0);
}

// Returns only ltime of the system time. Take elapsed time as the unsigned difference of two
// readings, which stays right across a wrap: 5 - 0xfffffffb = 10.
extern "C" UW sensor_time_ms(void)
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}
