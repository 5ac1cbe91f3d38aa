// The OV4689 driver: register access over I2C, the full and short mode changes, staged frame-rate
// switches, gain and shutter through the group hold, and the records the layer's commands return.
#include "aaa/ov4689.h"

#include <string.h>

#include <initializer_list>

#include <arch/hal.h>
#include <core/print.h>
#include <peripheral/gpio.h>
#include <peripheral/idc.h>
#include <peripheral/peripheral.h>

#include "aaa/vin_hw.h"
#include "aaa/vin_if.h"
#include "ov4689_internal.h"

using namespace ov4689;

namespace {

// Debug flag bits.
constexpr UH DBG_DEV = 1u << 0;
// DBG_IO traces each register access in wr and rd. The trace is printed before the result is
// tested, so a failed transfer shows up in the log as well.
constexpr UH DBG_IO = 1u << 1;
constexpr UH DBG_MODE = 1u << 4;
constexpr UH DBG_CFG = 1u << 5;

// Registers the driver writes by name.
constexpr UH REG_STREAM = 0x0100;
// Group-hold control: a start code opens a group, the writes that follow are held in it, and the
// end and launch codes make them take effect together.
constexpr UH REG_GROUP = 0x3208;
constexpr UH REG_EXP1 = 0x3500;
constexpr UH REG_EXP2 = 0x350a;
constexpr UH REG_AGAIN1 = 0x3508;
constexpr UH REG_AGAIN2 = 0x350e;
constexpr UH REG_DGAIN1 = 0x500c;
constexpr UH REG_DGAIN2 = 0x5012;
constexpr UH REG_VTS_HI = 0x380e;
constexpr UH REG_VTS_LO = 0x380f;
constexpr UH REG_FLIP = 0x3820;
constexpr UH REG_MIRROR = 0x3821;
constexpr UH REG_MIPI_CTRL = 0x4800;
constexpr UH REG_SC_CTRL = 0x301a;
constexpr UH REG_MIPI_CTRL5 = 0x4805;
// Gain changes use group 0 and shutter changes group 1, so the two kinds of update do not share a
// hold buffer. The low digit of each code is the group number.
constexpr UB GROUP0_START = 0x00, GROUP0_END = 0x10, GROUP0_LAUNCH = 0xe0;
constexpr UB GROUP1_START = 0x01, GROUP1_END = 0x11, GROUP1_LAUNCH = 0xe1;
// Longest frame length the driver programs, 32767 lines. Both the slow shutter and the frame-rate
// change clamp to it.
constexpr UW FRAME_MAX = 0x7fff;

// Driver-wide values kept outside S, so the memset in drv_init does not touch them and it sets
// first_init and stage_offset by hand. While first_init is set, sensor_init takes the reset and
// power-up route. stage_offset carries the result of a prepare event to the stage event after it.
struct revision {
    UB first_init;
    INT stage_offset;
    const char *date;
    const char *tag;
};
revision rev = {1, -1, "20140409", "ov4689_ZQ01"};

// One instance holds everything the commands share. The request command leaves its answer in ans,
// the script command fills script and restarts msg, and mode_switch works from all three. The gain
// and shutter records act as a cache of what was last written to the sensor.
struct drv_state {
    UH initialised;
    UH debug;
    // Set by shutter_convert when a slow shutter made the frame longer than the mode's own.
    // stop_streaming then restores the frame length, waits out the long exposure and clears it.
    UH ss_pending;
    UH pending_shutter;
    UH revision;
    // A set flag makes the next shutter_set or gain_set for that exposure write the registers even
    // if the index is unchanged. It is cleared once the write has succeeded.
    UH shutter_force[2];
    UH gain_force[2];
    UW switch_word;
    sensor_reflection_timing rt;
    sensor_status status;
    sensor_hw_spec hw;
    sensor_capabilities cap;
    sensor_gain_rec gain[2];
    sensor_shutter_rec shutter[2];
    sensor_mode_switch_ans ans;
    sensor_mode_switch_msg msg;
    sensor_mode_switch_script script;
    // Copy of the mode's table record with the frame length and rate of a frame-rate switch. It
    // counts as the current record just while its valid field is set. The tables themselves stay
    // unmodified, so the next mode change starts from clean timing.
    window_rec runtime;
};
drv_state G_sensor_status;
drv_state &S = G_sensor_status;

bool dbg(UH bit) { return (S.debug & bit) != 0; }

int wr(UH addr, UB v)
{
    const int r = idc_write(OV4689_I2C_BUS, OV4689_I2C_TYPE, OV4689_I2C_ADDR, addr, &v, 1);
    if (dbg(DBG_IO)) log_printf("[OV4689][DBG]ADDR = 0x%04X, Write = 0x%02x", addr, v);
    return r == 0 ? 0 : -1;
}

// On failure *v is left as it was, so a caller must test the result before using the value.
int rd(UH addr, UB *v)
{
    UB b = 0;
    const int r = idc_read(OV4689_I2C_BUS, OV4689_I2C_TYPE, OV4689_I2C_ADDR, addr, &b, 1);
    if (dbg(DBG_IO)) log_printf("[OV4689][DBG]ADDR = 0x%04X, Read = 0x%02x", addr, b);
    if (r != 0) return -1;
    *v = b;
    return 0;
}

// Writes in order, stopping at the first that fails.
int wr_list(const reg_val *l, unsigned n)
{
    for (unsigned i = 0; i < n; i++)
        if (wr(l[i].addr, l[i].val) != 0) return -1;
    return 0;
}

// Writes a 16-bit value high byte first into two neighbouring registers: 0x0640 to REG_VTS_HI puts
// 0x06 in 0x380e and 0x40 in 0x380f. The low byte is not attempted when the high one fails.
int wr16(UH hi_addr, UW v) { return wr(hi_addr, UB(v >> 8)) == 0 && wr(UH(hi_addr + 1), UB(v)) == 0 ? 0 : -1; }

void wait_ms(UW ms)
{
    if (ms) dly_tsk(ms);
}

// The record of a mode id (bit 31: the second table), null when the mode is none.
window_rec *rec_of(INT mode)
{
    // Worked on as unsigned, because a second-table id has bit 31 set and is negative as an INT.
    // An ordinary negative id also has that bit, and its remaining bits then fail the bounds check
    // instead of indexing before the table.
    const UW m = UW(mode);
    const mode_entry *e = nullptr;
    if (m & SENSOR_MODE_SECOND_TABLE) {
        if ((m & ~SENSOR_MODE_SECOND_TABLE) < SECOND_MODES) e = &second_modes[m & ~SENSOR_MODE_SECOND_TABLE];
    } else if (m < MAIN_MODES)
        e = &main_modes[m];
    // A mode may list up to four windows and default_window picks one. An index outside 0 to 3, an
    // empty slot and a record not marked valid all end as null, so callers have a single test to
    // make.
    if (!e || e->default_window < 0 || e->default_window > 3) return nullptr;
    window_rec *r = e->windows[int(e->default_window)];
    return r && r->valid ? r : nullptr;
}

// The record of the current mode: the run-time copy when a frame-rate switch made it valid.
window_rec *cur_rec()
{
    if (S.runtime.valid) return &S.runtime;
    return rec_of(S.status.mode);
}

UW frame_ms(const window_rec *r)
{
    // Frame period from a rate kept as units over time_scale: 1001 over 30000 gives 1001000 /
    // 30000 = 33 ms, truncated. A missing record or a zero time_scale gives 0, which wait_ms turns
    // into no wait.
    if (!r || !r->rate.time_scale) return 0;
    return UW(r->rate.units) * 1000u / r->rate.time_scale;
}

void not_ready(INT mode) { log_printf("[OV4689][WRN] sensor mode 0x%x not ready yet !", unsigned(mode)); }

// The five clock fields of a record; the row time multiplied first, in 64 bits, and truncated once.
void compute_clocks(window_rec &r)
{
    // Indexed by io_class. Class 0 and classes above 3 give a clock of 0, and set_clocks then
    // leaves the reference clock alone.
    static constexpr UW io_clk[4] = {0, 420000000u, 300000000u, 120000000u};
    r.array_clk = r.master_clk * 5;
    r.array_pix_rate = r.master_clk * 20;
    r.io_clk = r.io_class < 4 ? io_clk[r.io_class] : 0;
    // The division comes before the lane count: at 420 MHz each lane gives 84,000,000, and four
    // lanes 336,000,000. The doubled clock, 840,000,000, still fits in 32 bits.
    r.io_pix_rate = r.lanes * (r.io_clk * 2 / 10);
    // With a 24 MHz master clock the pixel rate is 480,000,000, so a line of 10,000 lasts 20,833
    // ns. With no master clock the field keeps its stored value and the division by zero is
    // avoided.
    if (r.array_pix_rate) r.row_time_ns = UW(1000000000ull * r.line_length_pck / r.array_pix_rate);
}

// Turns the line limit of each of the two exposures into an index in shutter_table. Needs
// row_time_ns, so compute_clocks has to run on the record first.
void compute_hdr_limits(window_rec &r)
{
    for (int k = 0; k < 2; k++) {
        // Exposure time in the table's unit of 1/512 microsecond, with each HDR line lasting two
        // row times. A 20,000 ns row and 100 lines give 4,000 microseconds, which is 2,048,000.
        // The product is formed in 64 bits.
        const uint64_t t = uint64_t(r.row_time_ns) * r.max_lines[k] * 2 / 1000 * 512;
        UW limit;
        // The table runs from the longest time at index 0 to the shortest at the end. Times beyond
        // either end clamp to that end. In between, the scan stops at the first entry no longer
        // than t, so the index found does not exceed the line limit.
        if (t >= shutter_table[0].time) limit = 0;
        else if (t <= shutter_table[OV4689_SHUTTER_ENTRIES - 1].time) limit = OV4689_SHUTTER_ENTRIES - 1;
        else {
            limit = 0;
            while (limit < OV4689_SHUTTER_ENTRIES - 1 && shutter_table[limit].time > t) limit++;
        }
        // Each limit is stored twice: exposure 1 fills entries 0 and 2, exposure 2 entries 1 and
        // 3. cfg_shutter_limits hands out the array in this layout.
        r.hdr_limits[k] = limit;
        r.hdr_limits[k + 2] = limit;
    }
}

// Walks the record's register column as if writing it, collects the timing and size registers, and
// compares them with the figures stored in the record. Both describe the same mode, so an edit to
// one has to be made to the other. A record that is invalid or has no usable column passes, since
// there is nothing to compare.
bool self_test_rec(const window_rec &r)
{
    if (!r.valid || !r.table || r.column == 0 || r.column > r.table->cols) return true;
    UW vts = 0, hts = 0, w = 0, h = 0;
    for (const reg_row &row : r.table->rows) {
        // Columns are numbered from 1, with 0 meaning none, so column 3 is val[2].
        const UH v = row.val[r.column - 1];
        if (v == SKIP) continue;
        // Each half is merged without disturbing the other, so the high and low rows may come in
        // either order in the table.
        switch (row.addr) {
        case 0x380e: vts = (vts & 0xff) | UW(v) << 8; break;
        case 0x380f: vts = (vts & 0xff00) | v; break;
        case 0x380c: hts = (hts & 0xff) | UW(v) << 8; break;
        case 0x380d: hts = (hts & 0xff00) | v; break;
        case 0x3808: w = (w & 0xff) | UW(v) << 8; break;
        case 0x3809: w = (w & 0xff00) | v; break;
        case 0x380a: h = (h & 0xff) | UW(v) << 8; break;
        case 0x380b: h = (h & 0xff00) | v; break;
        }
    }
    bool ok = true;
    if (vts != r.frame_length_lines) {
        ok = false;
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]frame_length_lines %d, sensor frame_length_lines %d", r.frame_length_lines, int(vts));
    }
    // The record counts a line in units four times finer than the register: a register value of
    // 2,500 must go with a line_length_pck of 10,000.
    if (4 * hts != r.line_length_pck) {
        ok = false;
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]line_length_pck %d, %d", r.line_length_pck, int(4 * hts));
    }
    if (w != r.max_src_width) {
        ok = false;
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]max_src_width %d %d", r.max_src_width, int(w));
    }
    if (h != r.max_src_height) {
        ok = false;
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]max_src_height %d %d", r.max_src_height, int(h));
    }
    return ok;
}

// Uses stored record fields and not the derived clocks, so it can run before they are computed.
// Results go to the log alone, and the details need DBG_CFG to be set.
void self_test()
{
    log_printf("[OV4689] Sensor built-in self test");
    for (unsigned i = 0; i < DICT_60; i++) {
        const bool ok = self_test_rec(G_window_dictionary[i]);
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]G_window_dictionary[%d] %s", int(i), ok ? "OK" : "error");
    }
    for (unsigned i = 0; i < DICT_50; i++) {
        const bool ok = self_test_rec(G_window_dictionary_PAL[i]);
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]G_window_dictionary_PAL[%d] %s", int(i), ok ? "OK" : "error");
    }
    if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]Sensor built-in self test done");
}

int drv_init()
{
    // A driver chosen afresh starts from the sensor's power-up state.
    const UH debug = S.debug;
    // Wipes the cached gain and shutter, the script, the status and the run-time record in one go.
    // The debug flags are carried across it, so tracing switched on earlier also covers this
    // initialisation.
    memset(&S, 0, sizeof S);
    S.debug = debug;
    S.status.mode = 0;
    // Makes the next sensor_init pulse the reset pin and write the common register list again,
    // matching the state just cleared.
    rev.first_init = 1;
    rev.stage_offset = -1;
    self_test();
    log_printf("[OV4689][INF] Calculate sensor built-in tables");
    // Has to come before the loop below, because compute_hdr_limits searches shutter_table.
    build_gain_shutter_tables();
    // One loop covers both dictionaries, and the pointer decides which length applies. Records not
    // marked valid are left without derived clocks, which is harmless as rec_of does not return
    // them.
    for (window_rec *d : {G_window_dictionary, G_window_dictionary_PAL}) {
        const unsigned n = d == G_window_dictionary ? DICT_60 : DICT_50;
        for (unsigned i = 0; i < n; i++) {
            if (!d[i].valid) continue;
            compute_clocks(d[i]);
            // After compute_clocks, whose row time it uses.
            if (d[i].hdr) compute_hdr_limits(d[i]);
        }
    }
    log_printf("[OV4689][INF] [OV4689] Calculate sensor built-in tables done");
    S.hw = {OV4689_I2C_ADDR, 0, 2, 0, 200, 200, 2688, 1520, 2688, 1520, 1, 0};
    log_printf("[OV4689][INF] Completed dev_info_init.");
    S.cap = {};
    S.cap.word6 = 1;
    const UB b[6] = {1, 2, 2, 1, 1, 1};
    memcpy(S.cap.bytes, b, sizeof b);
    S.cap.word8 = 1;
    S.cap.word9 = 2;
    S.cap.gain_entries = OV4689_GAIN_ENTRIES;
    S.cap.gain_steps = 64;
    S.cap.gain_unity = OV4689_GAIN_UNITY;
    S.cap.shutter_entries = OV4689_SHUTTER_ENTRIES;
    S.cap.shutter_850 = 850;
    S.cap.shutter_steps = 128;
    S.cap.shutter_1_30 = 1012;
    S.cap.shutter_1_25 = 978;
    if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]Completed capability_init.");
    S.rt = {0, 0, 2, 1, {0, 0, 0, 0}};
    log_printf("[OV4689][INF] Completed reflection_timing_init.");
    memset(&S.script, 0, sizeof S.script);
    log_printf("[OV4689] Completed drv_init.");
    return 0;
}

void drv_deinit() {}

// Sends the record's column of the register table in row order and stops at the first failed
// write, which leaves the earlier rows applied. A missing table or a column out of range gives -1
// before anything is sent.
int write_column(const window_rec &r)
{
    const reg_table *t = r.table;
    if (!t || r.column == 0 || r.column > t->cols) return -1;
    for (const reg_row &row : t->rows) {
        const UH v = row.val[r.column - 1];
        // SKIP marks a register this mode does not set. It keeps the value it already has in the
        // sensor.
        if (v == SKIP) continue;
        if (wr(row.addr, UB(v)) != 0) return -1;
    }
    return 0;
}

int write_hdr_fixups(const window_rec &r)
{
    reg_val fix[HDR_FIXUP_WRITES];
    // The argument call fills fix and returns how many entries it used, and both happen before
    // wr_list starts. A count of zero means no writes and success. The array must hold the largest
    // set hdr_fixups can produce.
    return wr_list(fix, hdr_fixups(r, fix));
}

// A zero frequency means the record does not define that clock, and the previous setting stays.
// The last call puts the clock pad in the same mode as the power-on command.
void set_clocks(const window_rec &r)
{
    if (r.master_clk) hal_set_sensor_clock_freq(r.master_clk);
    if (r.io_clk) hal_save_sensor_ref_clock(r.io_clk);
    hal_set_sensor_clock_pad_mode(0);
}

// Resets the receiver's PHY and sets it for the new lane count. The count is passed as one less
// than the number of lanes, 1 for two lanes and 3 for four, and config_vin uses the same coding in
// its record.
void set_lanes(const window_rec &r)
{
    mipi_reset_phy();
    const UH map = r.lanes == 2 ? 0x1948 : 0x7948;
    mipi_set_lane_count(r.lanes == 2 ? 1 : 3);
    mipi_set_lane_map(&map);
}

int stop_streaming()
{
    // Works on the mode being left, so it must run before update_status stores the new one.
    const window_rec *r = rec_of(S.status.mode);
    if (S.ss_pending && r) {
        // A stretched frame is cut back first: the mode's own frame length returns and the
        // exposure registers are rewritten, so the sensor does not stay in a very long frame while
        // it is being stopped.
        const UW fll = r->frame_length_lines;
        if (wr16(REG_VTS_HI, fll) || wr(REG_EXP1, 0) || wr16(REG_EXP1 + 1, fll - 8)) return -1;
        // Table times are in 1/512 microsecond, so dividing by 512000 gives milliseconds. A
        // shutter of 1/10 s is stored as 51,200,000 and gives a wait of 200 ms, two such
        // exposures.
        wait_ms(2 * shutter_table[S.pending_shutter].time / 512000u);
        S.ss_pending = 0;
    }
    // The MIPI control change goes ahead of the stream stop with 1 ms between them.
    // start_streaming_short undoes the two steps in the opposite order.
    if (wr(REG_MIPI_CTRL, 0x24)) return -1;
    wait_ms(1);
    return wr(REG_STREAM, 0x00);
}

// Restart for a sensor that has already been brought up once. It does not wait for the receiver
// lanes, unlike the first start in sensor_init.
int start_streaming_short()
{
    if (wr(REG_STREAM, 0x01)) return -1;
    wait_ms(1);
    return wr(REG_MIPI_CTRL, 0x04);
}

// Sets up the receiving side for the mode: the configuration record, then the capture window and
// the minimum active size, and the enables last, so the input does not start on the previous
// mode's geometry.
void config_vin(INT mode, const window_rec &r)
{
    UB rec[VIN_CFG_REC_SIZE];
    memset(rec, 0, sizeof rec);
    rec[1] = 1;
    rec[9] = 1;
    rec[11] = 1;
    rec[VIN_CFG_CTRL] = 6;
    // Same coding as in set_lanes: lane count less one.
    rec[VIN_CFG_LANES] = r.lanes == 2 ? 1 : 3;
    rec[VIN_CFG_SERIAL] = 1;
    rec[42] = r.io_class == 3 ? 0x20 : 0x23;
    rec[VIN_CFG_DATA_TYPE] = 0x2b;
    rec[VIN_CFG_WORD_51] = 0x08, rec[VIN_CFG_WORD_51 + 1] = 0x81;
    rec[VIN_CFG_WORD_53] = 0x40, rec[VIN_CFG_WORD_53 + 1] = 0x08;
    vin_config_set(rec);
    // The window's end is inclusive, so a width of 2688 from column 0 ends at 2687.
    const UW ex = r.cap_x + r.cap_width - 1u, ey = r.cap_y + r.cap_height - 1u;
    vin_set_capture_window(r.cap_x, r.cap_y, ex, ey);
    // Twenty pixels and twenty lines of slack: a 2688 x 1520 window needs at least 2668 x 1500 to
    // be active.
    vin_set_min_active(r.cap_width - 20u, r.cap_height - 20u);
    vin_enable();
    // The input section itself on: the DSP captures the stream from its next encode frame.
    vin_hw_enable();
    if (dbg(DBG_MODE))
        log_printf("[OV4689][DBG]Mode=%d, Capture window information: (%d, %d) (%d, %d)", int(mode), r.cap_x, r.cap_y, int(ex), int(ey));
}

// After a mode change the cached indexes no longer prove what the sensor's registers hold. Without
// this, a request for the same index would be skipped and the old setting would not be written
// again.
void force_all()
{
    S.gain_force[0] = S.gain_force[1] = 1;
    S.shutter_force[0] = S.shutter_force[1] = 1;
}

// The fields a mode's record gives to the status and to the mode information alike.
template <typename Rec>
void fill_mode_fields(Rec &d, const window_rec &r)
{
    d.data_bits = r.data_bits;
    d.bayer = r.bayer;
    d.readout = r.readout;
    d.start_x = r.src_x;
    d.start_y = r.src_y;
    d.src_width = r.max_src_width;
    d.src_height = r.max_src_height;
    // One factor serves both directions, as a ratio over 1. Kind 0 stands for no downsampling and
    // 3 for any other factor.
    d.h_num = d.v_num = UB(r.downsample);
    d.h_den = d.v_den = 1;
    d.downsample_kind = r.downsample == 1 ? 0 : 3;
    d.master_clk = r.master_clk;
    d.io_clk = r.io_clk;
    d.io_pix_rate = r.io_pix_rate;
    d.line_length_io = r.line_length_io;
    d.frame_length_lines = r.frame_length_lines;
    d.row_time_ns = r.row_time_ns;
    d.window = {r.rate, r.aspect, r.max_src_width, r.max_src_height, r.cap_x, r.cap_y, r.cap_width, r.cap_height, 0};
}

// Two routes. SENSOR_MODE_CURRENT keeps the mode and refreshes the status from the run-time
// record, which must be valid. Any other id becomes the new mode and drops the run-time record, so
// the table's timing applies again.
int update_status(INT mode, UW arg)
{
    if (mode == SENSOR_MODE_CURRENT) {
        if (!S.runtime.valid) {
            log_printf("[OV4689][WRN] can not update G_sensor_status");
            return SENSOR_ERR_ARG;
        }
    } else {
        S.status.mode = mode;
        S.runtime.valid = 0;
    }
    const window_rec *r = S.runtime.valid ? &S.runtime : rec_of(S.status.mode);
    if (!r) return SENSOR_ERR_ARG;
    if (!S.runtime.valid) S.status.rate = r->rate;
    // An aspect value not listed here leaves the previous one in the status.
    switch (r->aspect) {
    case SENSOR_ASPECT_4_3:
    case SENSOR_ASPECT_16_9:
    case SENSOR_ASPECT_3_2:
    case SENSOR_ASPECT_1_1:
    case SENSOR_ASPECT_21_9: S.status.aspect = r->aspect; break;
    }
    sensor_status &st = S.status;
    fill_mode_fields(st, *r);
    st.init_arg = arg;
    st.shutter_idx[0] = S.shutter[0].index;
    st.shutter_idx[1] = S.shutter[1].index;
    st.gain_idx[0] = S.gain[0].index;
    st.gain_idx[1] = S.gain[1].index;
    // From here on, queries about the current mode are answered. Before it, cfg_geometry and
    // cfg_shutter_limits refuse them.
    S.initialised = 1;
    return 0;
}

int gain_set(const sensor_gain_rec &g)
{
    // Gain indexes run from 0 to OV4689_GAIN_UNITY, both included. Anything above is refused
    // before the table is read.
    if (g.index > OV4689_GAIN_UNITY) return SENSOR_ERR_ARG;
    const int e = g.sub_channel == 1 ? 1 : 0;
    // Nothing is sent when the index is already in place, unless a mode or rate change has set the
    // force flag.
    if (!S.gain_force[e] && S.gain[e].index == g.index) return 0;
    const gain_entry &t = gain_table[g.index];
    const UH again = e ? REG_AGAIN2 : REG_AGAIN1, dgain = e ? REG_DGAIN2 : REG_DGAIN1;
    // The digital gain pair is written three times to consecutive registers, 0x500c to 0x5011 for
    // exposure 1 and 0x5012 to 0x5017 for exposure 2. The group hold keeps analogue and digital
    // gain in step, so no frame gets one without the other.
    const reg_val seq[] = {
        {REG_GROUP, GROUP0_START},
        {again, UB(t.again_hi)}, {UH(again + 1), UB(t.again_lo)},
        {dgain, UB(t.dgain_hi)}, {UH(dgain + 1), UB(t.dgain_lo)},
        {UH(dgain + 2), UB(t.dgain_hi)}, {UH(dgain + 3), UB(t.dgain_lo)},
        {UH(dgain + 4), UB(t.dgain_hi)}, {UH(dgain + 5), UB(t.dgain_lo)},
        {REG_GROUP, GROUP0_END}, {REG_GROUP, GROUP0_LAUNCH},
    };
    if (wr_list(seq, sizeof seq / sizeof seq[0])) return -1;
    const UW old = S.gain[e].index;
    // The cache changes after the whole list has gone out. After a failure the old index stays, so
    // asking for the new one again still reaches the sensor.
    S.gain[e] = g;
    S.gain_force[e] = 0;
    S.status.gain_idx[e] = g.index;
    if (dbg(DBG_DEV))
        log_printf("[OV4689][DBG]Completed cmd_gain_set_level_idx. gainlv_idx=%d, sub_channel=%d->%d", int(g.index), int(old), int(g.index));
    return 0;
}

// Exposure lines and frame length of a shutter; -5 for what the sensor cannot do.
int shutter_convert(UW index, UW type, int e, UW *lines, UW *fll)
{
    // The current record, run-time copy included, so after a frame-rate switch the limits follow
    // the new frame length.
    const window_rec *r = cur_rec();
    if (!r || !r->row_time_ns) return SENSOR_ERR_ARG;
    const uint64_t t = shutter_table[index].time;
    // Length of one row in the unit of shutter_table. A 20,000 ns row is 10,240, so 1/100 s,
    // stored as 5,120,000, comes to 500 lines.
    uint64_t unit = uint64_t(r->row_time_ns) * 512 / 1000;
    UW frame = r->frame_length_lines;
    // In HDR modes an exposure line lasts two row times, and the frame length is halved to be
    // counted in the same lines. frame_rate_stage1 halves it likewise before writing it.
    if (r->hdr) unit *= 2, frame /= 2;
    if (!unit) return SENSOR_ERR_ARG;
    UW n = UW(t / unit);
    if (type == SENSOR_SHUTTER_GRR) {
        log_printf("[OV4689][WRN] GRR is not yet supported.");
        return SENSOR_ERR_ARG;
    }
    if (type == SENSOR_SHUTTER_NORMAL) {
        // A normal shutter may not change the frame rate, so the line count is cut to what fits:
        // the exposure's own limit in HDR, else the frame length less 8 lines.
        const UW limit = r->hdr ? r->max_lines[e] : frame - 8;
        if (n > limit) n = limit;
    } else if (n > frame - 8) {
        // A slow shutter lengthens the frame to suit: with a frame of 1,600 lines, an exposure of
        // 3,200 gives a frame of 3,208. At the maximum the frame is 32,767 and the exposure
        // 32,759. Exposures that fit leave the frame length unchanged.
        frame = n + 8;
        if (frame > FRAME_MAX) frame = FRAME_MAX, n = FRAME_MAX - 8;
        // Noted for stop_streaming, which has to wait for this long exposure before the next mode
        // change.
        S.ss_pending = 1;
        S.pending_shutter = UH(index);
    }
    *lines = n;
    *fll = frame;
    return 0;
}

int shutter_set(const sensor_shutter_rec &s)
{
    if (s.index >= OV4689_SHUTTER_ENTRIES) return SENSOR_ERR_ARG;
    const int e = s.sub_channel == 1 ? 1 : 0;
    if (!S.shutter_force[e] && S.shutter[e].index == s.index) return 0;
    UW lines = 0, fll = 0;
    if (shutter_convert(s.index, s.type, e, &lines, &fll)) return SENSOR_ERR_ARG;
    // The exposure registers count sixteenths of a line, spread over three bytes. 1,000 lines
    // become 16,000, or 0x3e80, sent as 0x00, 0x3e and 0x80. The longest exposure, 32,759 lines,
    // still fits in the 20 bits.
    const UW v = lines * 16;
    const UH at = e ? REG_EXP2 : REG_EXP1;
    if (wr(REG_GROUP, GROUP1_START)) return -1;
    // Frame length and exposure go into one group, so the sensor does not see a long exposure with
    // the short frame. A normal shutter leaves the frame length as it is.
    if (s.type == SENSOR_SHUTTER_SLOW && wr16(REG_VTS_HI, fll)) return -1;
    const reg_val seq[] = {
        {at, UB(v >> 16 & 0x0f)}, {UH(at + 1), UB(v >> 8)}, {UH(at + 2), UB(v)},
        {REG_GROUP, GROUP1_END}, {REG_GROUP, GROUP1_LAUNCH},
    };
    if (wr_list(seq, sizeof seq / sizeof seq[0])) return -1;
    const UW old = S.shutter[e].index;
    // Stored after a complete write, for the same reason as in gain_set.
    S.shutter[e] = s;
    S.shutter_force[e] = 0;
    S.status.shutter_idx[e] = s.index;
    if (dbg(DBG_DEV))
        log_printf("[OV4689][DBG]Completed cmd_eshr_set_speed_idx. type=%d, eshrspd_idx=%d, sub_channel=%d->%d", int(s.type),
                   int(s.index), int(old), int(s.index));
    return 0;
}

// Mode change with the script's gain and shutter programmed before streaming resumes, so the first
// frames already carry them. sensor_init comes here when the script's init_kind is 1 or 2.
int set_sensor_mode(INT mode, UW kind)
{
    const window_rec *r = rec_of(mode);
    if (!r) {
        not_ready(mode);
        return -1;
    }
    set_lanes(*r);
    if (stop_streaming()) return -1;
    // Two frame times of the mode being left. S.status.mode still names it, as update_status comes
    // further down.
    wait_ms(2 * frame_ms(rec_of(S.status.mode)));
    set_clocks(*r);
    wait_ms(1);
    wait_ms(3);
    if (write_column(*r) || write_hdr_fixups(*r)) return -1;
    // Ahead of the gain and shutter calls, because shutter_convert takes its row time and frame
    // length from the current record.
    update_status(mode, kind);
    config_vin(mode, *r);
    force_all();
    const sensor_gain_rec g = {S.script.gain_idx, 0, 0};
    const sensor_shutter_rec s = {S.script.shutter_idx, kind == 2 ? SENSOR_SHUTTER_GRR : SENSOR_SHUTTER_SLOW, 0, 0};
    // A bus failure, -1, ends the change here. An index refused as out of range does not.
    if (gain_set(g) == -1) return -1;
    shutter_set(s);
    if (start_streaming_short()) return -1;
    if (dbg(DBG_MODE)) log_printf("[OV4689][DBG]set_sensor_mode(), mode=%d", int(mode));
    return 0;
}

// Holds the reset pin low for 3 ms and then gives the sensor 10 ms before the first register
// access. set_clocks must have run before this, and sensor_init calls them in that order.
int reset_pulse()
{
    gpio_config_pin(OV4689_RESET_GPIO, GPIO_FUNC_OUT);
    gpio_clr_pin(OV4689_RESET_GPIO);
    wait_ms(3);
    gpio_set_pin(OV4689_RESET_GPIO);
    wait_ms(10);
    if (dbg(DBG_MODE)) log_printf("[OV4689][DBG]Sensor HW Reset");
    return 0;
}

int sensor_init(INT mode, UW arg)
{
    // From here the mode tables decide the timing, and a rate left from an earlier switch no
    // longer applies.
    S.runtime.valid = 0;
    const UW t0 = sensor_time_ms();
    const window_rec *r = rec_of(mode);
    if (!r) {
        not_ready(mode);
        return SENSOR_ERR_ARG;
    }
    if (S.script.init_kind == 1 || S.script.init_kind == 2) return set_sensor_mode(mode, S.script.init_kind);
    set_lanes(*r);
    // The first start resets the sensor and loads the common list, while later ones stop the
    // stream and rewrite just the mode's registers.
    const bool first = rev.first_init != 0;
    if (first) {
        set_clocks(*r);
        wait_ms(1);
        wait_ms(3);
        log_printf("[OV4689] *================ Sensor Driver Rev Info ================*");
        log_printf("[OV4689] OV4689_Rev_0x%x_%s_%s", S.revision, rev.tag, rev.date);
        log_printf("[OV4689] sensor_init, mode = %d, time=%d ms", int(mode), int(t0));
        reset_pulse();
        if (wr_list(common_list, COMMON_WRITES)) return -1;
    } else {
        if (stop_streaming()) return -1;
        // stop_streaming and this wait both use the old mode's record, which is why update_status
        // is left to the end of the function.
        wait_ms(2 * frame_ms(rec_of(S.status.mode)));
        set_clocks(*r);
        wait_ms(1);
        wait_ms(3);
    }
    if (write_column(*r) || write_hdr_fixups(*r)) return -1;
    if (first) {
        if (wr(REG_MIPI_CTRL, 0x24) || wr(REG_STREAM, 0x01)) return -1;
        if (mipi_wait_lanes_ready() != 0) {
            // Nothing reached the receiver: the sensor goes quiet again and the next change powers it up afresh.
            wr(REG_STREAM, 0x00);
            return -1;
        }
        if (wr(REG_MIPI_CTRL, 0x04)) return -1;
        // Cleared once the lanes have come up and the control write has succeeded. After any
        // earlier failure the flag is still set and the next attempt repeats the whole power-up.
        rev.first_init = 0;
    } else if (start_streaming_short())
        return -1;
    config_vin(mode, *r);
    force_all();
    update_status(mode, arg);
    if (dbg(DBG_MODE)) log_printf("[OV4689][DBG]Sensor_init, mode = %d, time = %d ms", int(mode), int(sensor_time_ms() - t0));
    return 0;
}

// Frame-rate stage 1: the new frame length for the script's rate, then the script's shutter.
int frame_rate_stage1(UW ch)
{
    // Starts from the mode's table record and not from the run-time copy, so rounding does not
    // build up over successive switches.
    const window_rec *m = rec_of(S.status.mode);
    if (!m) return SENSOR_ERR_ARG;
    const sensor_frame_rate &want = S.script.rate;
    UW fll = m->frame_length_lines;
    const bool same = want.time_scale == S.status.rate.time_scale && want.units == S.status.rate.units &&
                      want.flag == S.status.rate.flag;
    if (!same) {
        // Both are divisors in the formula below.
        if (!want.time_scale || !m->rate.units) return SENSOR_ERR_ARG;
        log_printf("[OV4689] frame_rate_den: %d, frame_rate_num: %d, line length pck: %d, frame length lines: %d",
                   int(want.units), int(want.time_scale), m->line_length_pck, m->frame_length_lines);
        // Scales the frame length by old rate over new rate, a rate being time_scale over units.
        // Going from 30000/1001 to 15000/1001 turns 1,600 lines into 3,200. Worked in floating
        // point because the products could exceed 32 bits. The result is truncated and held to
        // FRAME_MAX.
        const double f = double(m->frame_length_lines) * m->rate.time_scale / want.time_scale * want.units / m->rate.units;
        fll = f >= FRAME_MAX ? FRAME_MAX : UW(f);
    }
    if (wr16(REG_VTS_HI, m->hdr ? fll / 2 : fll)) return -1;
    // The copy has to be valid before shutter_set runs, since the exposure is limited by the frame
    // length found through cur_rec.
    S.runtime = *m;
    S.runtime.valid = 1;
    S.runtime.frame_length_lines = UH(fll);
    S.runtime.extra_lines = UH(fll - m->frame_length_lines);
    if (!same) S.runtime.rate = want;
    // The same shutter index can mean a different number of lines under the new frame length, so
    // it is written again even if unchanged.
    S.shutter_force[0] = S.shutter_force[1] = 1;
    if (dbg(DBG_MODE)) log_printf("[OV4689][DBG][Sensor %d] configure shutter", int(ch));
    const sensor_shutter_rec s = {S.script.shutter_idx, SENSOR_SHUTTER_NORMAL, 0, 0};
    // A bus failure alone fails the stage. A shutter refused for its arguments lets the switch go
    // on.
    return shutter_set(s) == -1 ? -1 : 0;
}

// Writes the script's gain again, forced, one stage after the shutter. As in stage 1, a bus
// failure is the one error that counts.
int frame_rate_stage2(UW ch)
{
    S.gain_force[0] = S.gain_force[1] = 1;
    if (dbg(DBG_MODE)) log_printf("[OV4689][DBG][Sensor %d] configure agc", int(ch));
    const sensor_gain_rec g = {S.script.gain_idx, 0, 0};
    return gain_set(g) == -1 ? -1 : 0;
}

// Stage 0 is an idle step that succeeds without touching the sensor. Stages without a handler are
// logged and also count as done, so the switch can still reach its total.
int run_stage(UW ch, INT stage)
{
    switch (stage) {
    case 0: return 0;
    case 1: return frame_rate_stage1(ch);
    case 2: return frame_rate_stage2(ch);
    default: log_printf("[OV4689][DBG]not support the stage of switch_ss_ratio"); return 0;
    }
}

void clear_script() { memset(&S.script, 0, sizeof S.script); }

// Runs the stored script. An unstaged script is a full change done in one call on a timer event. A
// staged one advances over several calls: a prepare event works out the step and the following
// stage event carries it out. The script is cleared at the end, so a new one must be set before
// the next switch.
int mode_switch(UW ch, UW event)
{
    sensor_mode_switch_script &sc = S.script;
    if (!sc.staged) {
        if (event != SENSOR_EVENT_TIMER) {
            log_printf("[OV4689][ERR] normal mode switch case should be executed under timer mode");
            return SENSOR_ERR_ARG;
        }
        if (sc.flags & SENSOR_SWITCH_MODE) {
            const window_rec *r = rec_of(sc.target_mode);
            if (!r) {
                not_ready(sc.target_mode);
                clear_script();
                return SENSOR_ERR_ARG;
            }
            S.runtime.valid = 0;
            const int rv = sensor_init(sc.target_mode, sc.init_kind);
            if (rv != 0) {
                clear_script();
                return rv;
            }
            // The record is copied but left invalid, so cur_rec goes on using the table until a
            // frame-rate switch fills the copy.
            S.runtime = *r;
            S.runtime.valid = 0;
        }
        S.msg.stages_done++;
        clear_script();
        if (dbg(DBG_MODE)) log_printf("[OV4689][DBG]Completed cmd_mode_switch.");
        return 0;
    }
    if (S.msg.stages_done >= sc.total_stages) {
        if (sc.total_stages) log_printf("[OV4689][ERR] Exceed total required stages for mode switch.");
        return 0;
    }
    int rv = 0;
    // Aligns the work with the last stages of the total. With a total of 3 and an answer of 3,
    // offsets 0, 1 and 2 give the idle step, the shutter step and the gain step. With an answer of
    // 2, the first offset is -1 and nothing runs yet.
    if (event == SENSOR_EVENT_PREPARE) rev.stage_offset = INT(S.msg.stages_done) - INT(sc.total_stages - S.ans.stages);
    if (sc.flags & SENSOR_SWITCH_FRAME_RATE) {
        if (event == SENSOR_EVENT_STAGE) {
            // A one-stage answer has no room for the idle step, so it goes straight to stage 1,
            // the frame length and shutter.
            if (rev.stage_offset >= 0) rv = run_stage(ch, S.ans.stages == 1 ? 1 : rev.stage_offset);
            // Progress counts on success alone. A failed stage leaves the number as it was and is
            // tried again on a later stage event.
            if (rv == 0) S.msg.stages_done++;
        }
    }
    if (sc.flags & SENSOR_SWITCH_WINDOW) {
        if (sc.window.index > 0 || sc.window.index < -1)
            log_printf("[OV4689] Sensor mode %d, window #%d, is not supported", int(sc.target_mode), int(sc.window.index));
    }
    // After the last stage the status takes its timing from the run-time record, which stage 1
    // made valid.
    if (rv == 0 && S.msg.stages_done == sc.total_stages) {
        update_status(SENSOR_MODE_CURRENT, S.status.init_arg);
        clear_script();
    }
    if (dbg(DBG_MODE)) log_printf("[OV4689][DBG]Completed cmd_mode_switch.");
    return rv;
}

// --- the operations -----------------------------------------------------------------------------

int op_dev_get(const sensor_drv *, UW, UW cmd, const void *, void *out)
{
    switch (cmd) {
    case SENSOR_CMD_DEV_GET_HW_SPEC:
        memcpy(out, &S.hw, sizeof S.hw);
        if (dbg(DBG_DEV)) log_printf("[OV4689][DBG]Completed cmd_dev_get_hw_spec.");
        return 0;
    case SENSOR_CMD_GET_REFLECTION_TIMING:
        memcpy(out, &S.rt, sizeof S.rt);
        if (dbg(DBG_DEV)) log_printf("[OV4689][DBG]Completed cmd_get_reflection_timing.");
        return 0;
    default: return SENSOR_ERR_UNKNOWN_CMD;
    }
}

int op_dev_set(const sensor_drv *, UW, UW cmd, const void *, void *)
{
    int rv = 0;
    switch (cmd) {
    case SENSOR_CMD_DEV_SET_POWER_ON:
        hal_set_sensor_clock_pad_mode(0);
        if (dbg(DBG_DEV)) log_printf("[OV4689][DBG]Completed cmd_dev_set_power_on.");
        return 0;
    case SENSOR_CMD_DEV_SET_POWER_OFF:
        hal_set_sensor_clock_pad_mode(1);
        if (dbg(DBG_DEV)) log_printf("[OV4689][DBG]Completed cmd_dev_set_power_off.");
        return 0;
    case SENSOR_CMD_DEV_SET_STANDBY_ON:
        if (wr(REG_STREAM, 0x00)) return -1;
        // One frame at the current rate, run-time rate included, so the frame in progress can end
        // before the next registers are written.
        wait_ms(frame_ms(cur_rec()));
        rv = wr(REG_SC_CTRL, 0xf9) || wr(REG_MIPI_CTRL5, 0x03) ? -1 : 0;
        if (dbg(DBG_DEV)) log_printf("[OV4689][DBG]Completed cmd_dev_set_standby_on.");
        return rv;
    case SENSOR_CMD_DEV_SET_STANDBY_OFF:
        // The chain stops at the first write that fails. Streaming is switched back on first, and
        // the remaining control registers follow after 10 ms.
        if (wr(REG_STREAM, 0x01) || wr(REG_SC_CTRL, 0xf9)) return -1;
        wait_ms(10);
        rv = wr(REG_SC_CTRL, 0xf1) || wr(REG_MIPI_CTRL5, 0x00) || wr(REG_SC_CTRL, 0xf0) ? -1 : 0;
        if (dbg(DBG_DEV)) log_printf("[OV4689][DBG]Completed cmd_dev_set_standby_off.");
        return rv;
    case SENSOR_CMD_DEV_SET_STREAMING_ON:
        if (dbg(DBG_DEV)) log_printf("[OV4689][DBG]cmd_dev_set_streaming_on is not supported!");
        return SENSOR_ERR_UNSUPPORTED;
    case SENSOR_CMD_DEV_SET_STREAMING_OFF:
        if (dbg(DBG_DEV)) log_printf("[OV4689][DBG]cmd_dev_set_streaming_off is not supported!");
        return SENSOR_ERR_UNSUPPORTED;
    default: return SENSOR_ERR_UNKNOWN_CMD;
    }
}

int op_reg_read(const sensor_drv *, UW, UW cmd, const void *in, void *out)
{
    if (cmd != SENSOR_CMD_REG_READ) return SENSOR_ERR_UNKNOWN_CMD;
    UH addr;
    memcpy(&addr, in, sizeof addr);
    UB v = 0;
    if (rd(addr, &v)) return -1;
    // The answer is 16 bits wide although a register holds 8, so the caller's buffer must take two
    // bytes. It is not written when the read fails.
    const UH w = v;
    memcpy(out, &w, sizeof w);
    return 0;
}

int op_reg_write(const sensor_drv *, UW, UW cmd, const void *in, void *)
{
    if (cmd != SENSOR_CMD_REG_WRITE) return SENSOR_ERR_UNKNOWN_CMD;
    sensor_reg_write_rec w;
    memcpy(&w, in, sizeof w);
    // Just the low 16 bits of the address and the low 8 bits of the value are used.
    return wr(UH(w.addr), UB(w.value));
}

// The stored record of exposure 2 when the input word is 1, else of exposure 1.
template <typename Rec>
int get_exposure_state(const void *in, void *out, const Rec (&state)[2])
{
    // With no input the selector stays 0, which means exposure 1.
    UW sel = 0;
    if (in) memcpy(&sel, in, sizeof sel);
    memcpy(out, &state[sel == 1 ? 1 : 0], sizeof(Rec));
    return 0;
}

template <typename Rec>
int set_from(const void *in, int (*set)(const Rec &))
{
    // Copied into a typed local, so the caller's buffer needs no particular alignment and is not
    // referred to after the call.
    Rec r;
    memcpy(&r, in, sizeof r);
    return set(r);
}

int op_gain_get(const sensor_drv *, UW, UW cmd, const void *in, void *out)
{
    return cmd == SENSOR_CMD_GAIN_GET ? get_exposure_state(in, out, S.gain) : SENSOR_ERR_UNKNOWN_CMD;
}

int op_gain_set(const sensor_drv *, UW, UW cmd, const void *in, void *)
{
    return cmd == SENSOR_CMD_GAIN_SET_LEVEL_IDX ? set_from(in, gain_set) : SENSOR_ERR_UNKNOWN_CMD;
}

int op_eshr_get(const sensor_drv *, UW, UW cmd, const void *in, void *out)
{
    return cmd == SENSOR_CMD_ESHR_GET ? get_exposure_state(in, out, S.shutter) : SENSOR_ERR_UNKNOWN_CMD;
}

int op_eshr_set(const sensor_drv *, UW, UW cmd, const void *in, void *)
{
    return cmd == SENSOR_CMD_ESHR_SET_SPEED_IDX ? set_from(in, shutter_set) : SENSOR_ERR_UNKNOWN_CMD;
}

int op_mode_get(const sensor_drv *, UW, UW cmd, const void *in, void *out)
{
    switch (cmd) {
    // Plans a switch without touching the sensor. The answer is returned and also kept in S.ans,
    // whose stage count mode_switch relies on later. A refused request leaves the previous answer
    // in place.
    case SENSOR_CMD_MODE_REQUEST_MODE_SWITCH: {
        sensor_mode_switch_req q;
        memcpy(&q, in, sizeof q);
        sensor_mode_switch_ans a = {};
        if (q.flags & SENSOR_SWITCH_MODE) {
            a = {1, 3, 0, {0, 0, 0}};
            const window_rec *r = rec_of(q.target_mode);
            if (!r) {
                not_ready(q.target_mode);
                return SENSOR_ERR_ARG;
            }
            // Window 0 and -1 are the two values accepted together with a mode change.
            if ((q.flags & SENSOR_SWITCH_WINDOW) && q.window != -1 && q.window != 0) {
                log_printf("[OV4689][ERR] Sensor mode %d is invalid/not supported.", int(q.target_mode));
                return SENSOR_ERR_ARG;
            }
        } else if (q.flags & SENSOR_SWITCH_FRAME_RATE) {
            a = {1, q.restart ? 3u : 1u, 1, {0, 0, 0}};
        }
        S.ans = a;
        memcpy(out, &a, sizeof a);
        if (dbg(DBG_MODE)) log_printf("[OV4689][DBG]Completed cmd_mode_request_mode_switch.");
        return 0;
    }
    case SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG: memcpy(out, &S.msg, sizeof S.msg); return 0;
    default: return SENSOR_ERR_UNKNOWN_CMD;
    }
}

// The input is one word, the event. The channel number goes no further than the debug messages.
int op_mode_set(const sensor_drv *, UW ch, UW cmd, const void *in, void *)
{
    if (cmd != SENSOR_CMD_MODE_SWITCH) return SENSOR_ERR_UNKNOWN_CMD;
    UW event;
    memcpy(&event, in, sizeof event);
    return mode_switch(ch, event);
}

void fill_geometry(sensor_geometry &g, const window_rec &r, int hdr_window)
{
    const UW ds = r.downsample;
    if (r.hdr) {
        // Window offsets are in output pixels, so they are scaled up before the source offset is
        // added: factor 2, offset 8 and source start 16 give 32. Width and height stay in output
        // pixels.
        g.start_x = ds * r.hdr_x[hdr_window] + r.src_x;
        g.start_y = ds * r.hdr_y[hdr_window] + r.src_y;
        g.width = r.hdr_width;
        g.height = r.hdr_height;
    } else {
        g.start_x = ds * r.cap_x + r.src_x;
        g.start_y = ds * r.cap_y + r.src_y;
        g.width = r.cap_width;
        g.height = r.cap_height;
    }
    g.aspect = r.aspect;
    g.h_num = g.v_num = UB(ds);
    g.h_den = g.v_den = 1;
    g.downsample_kind = ds == 1 ? 0 : 3;
}

int cfg_geometry(const void *in, void *out)
{
    sensor_geometry_query q;
    memcpy(&q, in, sizeof q);
    INT mode = q.mode;
    // The current mode is looked up in the tables, not in the run-time copy. A frame-rate switch
    // alters timing and not geometry, so both give the same answer.
    if (mode == SENSOR_MODE_CURRENT) {
        if (!S.initialised) {
            log_printf("[OV4689][ERR] Cannot get runtime geometry info.");
            return SENSOR_ERR_ARG;
        }
        mode = S.status.mode;
    } else if (q.kind == 2)
        mode = INT(UW(mode) | SENSOR_MODE_SECOND_TABLE);
    const window_rec *r = rec_of(mode);
    if (!r) {
        not_ready(mode);
        return SENSOR_ERR_ARG;
    }
    sensor_geometry g[2];
    memset(g, 0, sizeof g);
    // Kind 8 asks for both HDR exposure windows and writes two records, so the output buffer must
    // hold two. The other kinds write one.
    if (q.kind == 8) {
        if (!r->hdr) {
            log_printf("[OV4689][ERR] Cannot get hdr geometry info of non hdr modes. ");
            return SENSOR_ERR_ARG;
        }
        fill_geometry(g[0], *r, 0);
        fill_geometry(g[1], *r, 1);
        memcpy(out, g, sizeof g);
    } else {
        fill_geometry(g[0], *r, 0);
        memcpy(out, g, sizeof g[0]);
    }
    if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]Completed cmd_cfg_get_geometry_info.");
    return 0;
}

int cfg_mode_info(const void *in, void *out)
{
    INT mode;
    memcpy(&mode, in, sizeof mode);
    // The current mode goes through cur_rec, so after a frame-rate switch the answer shows the new
    // rate and frame length.
    const window_rec *r = mode == SENSOR_MODE_CURRENT ? cur_rec() : rec_of(mode);
    if (!r) {
        not_ready(mode);
        return SENSOR_ERR_ARG;
    }
    sensor_mode_info m;
    memset(&m, 0, sizeof m);
    m.rate = r->rate;
    fill_mode_fields(m, *r);
    m.hdr = r->hdr;
    memcpy(out, &m, sizeof m);
    if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]Completed cfg_get_mode_info.");
    return 0;
}

int cfg_translated(const void *in, void *out)
{
    UW idx;
    memcpy(&idx, in, sizeof idx);
    if (idx >= OV4689_SHUTTER_ENTRIES) return SENSOR_ERR_ARG;
    sensor_translated_shutter t;
    memset(&t, 0, sizeof t);
    t.time = shutter_table[idx].time;
    t.num = shutter_table[idx].num;
    t.den = shutter_table[idx].den;
    // Before the first mode is set there is no row time to convert with, so the line count stays 0
    // while the time and its fraction are still returned.
    if (S.initialised) {
        // The conversion for the answer only: it must not stretch the frame.
        const UH pending = S.ss_pending, pidx = S.pending_shutter;
        UW lines = 0, fll = 0;
        if (shutter_convert(idx, SENSOR_SHUTTER_NORMAL, 0, &lines, &fll) == 0) t.lines = lines;
        S.ss_pending = pending, S.pending_shutter = pidx;
    }
    if (dbg(DBG_CFG))
        log_printf("[OV4689][DBG][OV4689] GET_TRANSLATED_ESHR_SPEED idx: %d, \t  exp_line_num: %d, time_num: %d, time_den: %d",
                   int(idx), int(t.lines), t.num, t.den);
    memcpy(out, &t, sizeof t);
    return 0;
}

int cfg_shutter_limits(const void *in, void *out)
{
    INT mode;
    memcpy(&mode, in, sizeof mode);
    if (mode == SENSOR_MODE_CURRENT) {
        if (!S.initialised) {
            log_printf("[OV4689][ERR] Cannot get runtime shutter limitation info.");
            return SENSOR_ERR_ARG;
        }
        mode = S.status.mode;
    }
    const window_rec *r = rec_of(mode);
    // The limits are computed in drv_init for HDR records alone, so other modes are refused.
    if (!r || !r->hdr) {
        log_printf("[OV4689][ERR] Not support with non hdr modes. ");
        return SENSOR_ERR_ARG;
    }
    memcpy(out, r->hdr_limits, sizeof r->hdr_limits);
    return 0;
}

int op_cfg_get(const sensor_drv *, UW, UW cmd, const void *in, void *out)
{
    switch (cmd) {
    case SENSOR_CMD_CFG_STATUS_DUMP: {
        const window_rec *r = cur_rec();
        const window_rec none{};
        if (!r) r = &none;
        log_printf("[OV4689] ===== OV4689 sensor status =====");
        log_printf("[OV4689] master_clk: %u", unsigned(r->master_clk));
        log_printf("[OV4689] array_clk: %u", unsigned(r->array_clk));
        log_printf("[OV4689] array_pix_rate: %u", unsigned(r->array_pix_rate));
        log_printf("[OV4689] io_clk: %u", unsigned(r->io_clk));
        log_printf("[OV4689] io_pix_rate: %u", unsigned(r->io_pix_rate));
        return 0;
    }
    case SENSOR_CMD_CFG_REG_DUMP: {
        UH regs[DUMP_REGS];
        dump_list(regs);
        for (UH a : regs) {
            UB v = 0;
            if (rd(a, &v)) return -1;
            log_printf("[OV4689] REG= 0x%04X, 0x%04X (decimal: %u)", a, v, v);
        }
        return 0;
    }
    case SENSOR_CMD_CFG_GET_CAPABILITIES:
        memcpy(out, &S.cap, sizeof S.cap);
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]Completed cmd_cfg_get_capabilities.");
        return 0;
    case SENSOR_CMD_CFG_GET_GEOMETRY_INFO: return cfg_geometry(in, out);
    case SENSOR_CMD_CFG_GET_MODE_INFO: return cfg_mode_info(in, out);
    case SENSOR_CMD_CFG_GET_DZOOM_INFO:
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]cmd_cfg_get_dzoom_info is not supported!");
        return SENSOR_ERR_UNSUPPORTED;
    case SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED: return cfg_translated(in, out);
    case SENSOR_CMD_CFG_GET_SHUTTER_LIMIT: return cfg_shutter_limits(in, out);
    case SENSOR_CMD_CFG_GET_STILL_QUERY: return SENSOR_ERR_UNSUPPORTED;
    case SENSOR_CMD_CFG_GET_CTRL_TIMING:
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]cmd_cfg_get_ctrl_timing is not supported!");
        return SENSOR_ERR_UNSUPPORTED;
    case SENSOR_CMD_CFG_GET_STATUS: memcpy(out, &S.status, sizeof S.status); return 0;
    default: return SENSOR_ERR_UNKNOWN_CMD;
    }
}

int op_cfg_set(const sensor_drv *, UW, UW cmd, const void *in, void *)
{
    switch (cmd) {
    case SENSOR_CMD_CFG_UPDATE_DEFAULT_MODE_TABLE:
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]cmd_cfg_update_default_mode_table is not supported!");
        return SENSOR_ERR_UNSUPPORTED;
    case SENSOR_CMD_CFG_UPDATE_VCAP_WIN:
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]cmd_cfg_update_vcap_win is not supported!");
        return SENSOR_ERR_UNSUPPORTED;
    case SENSOR_CMD_CFG_UPDATE_LENS_SHADING_CORRECTION:
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]cmd_cfg_update_lens_shading_correction is not supported!");
        return SENSOR_ERR_UNSUPPORTED;
    case SENSOR_CMD_CFG_SET_SENSOR_LAYER: return SENSOR_ERR_UNSUPPORTED;
    case SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT: {
        memcpy(&S.script, in, sizeof S.script);
        sensor_mode_switch_msg &m = S.msg;
        // A new script restarts the progress count at zero. It therefore has to be set before the
        // switch events that belong to it.
        memset(&m, 0, sizeof m);
        m.flags = S.script.flags;
        if (S.script.flags & SENSOR_SWITCH_MODE) {
            m.mode = S.script.target_mode;
            // Taken from the script when it changes the mode, and left from the previous script
            // otherwise.
            S.switch_word = S.script.switch_word;
        } else
            m.mode = S.status.mode;
        if (S.script.flags & SENSOR_SWITCH_FRAME_RATE) m.rate = S.script.rate;
        if (S.script.flags & SENSOR_SWITCH_WINDOW) m.window = S.script.window;
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]Completed cmd_cfg_set_mode_switch_script.");
        return 0;
    }
    case SENSOR_CMD_CFG_SET_DEBUG_FLAGS: {
        sensor_debug_flags f;
        memcpy(&f, in, sizeof f);
        // Sets or clears just the bits in the mask, and the other debug flags keep their state.
        if (f.on) S.debug = UH(S.debug | f.mask);
        else S.debug = UH(S.debug & ~f.mask);
        return 0;
    }
    case SENSOR_CMD_CFG_SET_AUXILIARY_INFO:
        if (dbg(DBG_CFG)) log_printf("[OV4689][DBG]cmd_cfg_set_auxiliary_info is not supported!");
        return SENSOR_ERR_UNKNOWN_CMD;
    default: return SENSOR_ERR_UNKNOWN_CMD;
    }
}

// Flip and mirror bits of the format registers.
constexpr UH FLIP_BITS = 0x06;

// The two registers carry opposite settings of the same bits. Turning flip 0x00 and mirror 0x06
// gives 0x06 and 0x00, and turning back restores them. Bits outside the mask are kept.
void turn(UH &flip, UH &mirror, bool turned)
{
    if (turned) flip = UH(flip | FLIP_BITS), mirror = UH(mirror & ~FLIP_BITS);
    else flip = UH(flip & ~FLIP_BITS), mirror = UH(mirror | FLIP_BITS);
}

}  // namespace

// Changes the orientation in two places: the mode tables, so later mode changes keep it, and the
// live registers, so it shows at once. An I2C failure gives -1, but the tables have been changed
// by then and the next mode change applies the new orientation.
extern "C" int ov4689_set_orientation(UW flip)
{
    const bool turned = flip != 0;
    // Both tables: the 50 Hz modes come up turned the same way as the 60 Hz ones.
    for (reg_table *t : {&tbl_60, &tbl_50}) {
        reg_row *f = nullptr, *m = nullptr;
        for (reg_row &row : t->rows) {
            if (row.addr == REG_FLIP) f = &row;
            if (row.addr == REG_MIRROR) m = &row;
        }
        // A table lacking either row is left as it is, since the two settings have to change as a
        // pair.
        if (!f || !m) continue;
        for (UW c = 0; c < t->cols; c++) turn(f->val[c], m->val[c], turned);
    }
    int rv = 0;
    UB fv = 0, mv = 0;
    // Both registers are read before either is written, so a failed read leaves the sensor's
    // orientation untouched.
    if (rd(REG_FLIP, &fv) == 0 && rd(REG_MIRROR, &mv) == 0) {
        UH f16 = fv, m16 = mv;
        turn(f16, m16, turned);
        rv = wr(REG_FLIP, UB(f16)) || wr(REG_MIRROR, UB(m16)) ? -1 : 0;
    } else
        rv = -1;
    log_printf("\n__LINE__ = %d\n", __LINE__);
    for (UW c = 0; c < tbl_60.cols; c++) {
        log_printf("\ntbl_ov4689_ctl_reg[32][%d]=0x%x\n", int(c + 1), tbl_60.rows[ROW_FLIP].val[c]);
        log_printf("\ntbl_ov4689_ctl_reg[33][%d]=0x%x\n", int(c + 1), tbl_60.rows[ROW_MIRROR].val[c]);
    }
    return rv;
}

// The FPN modes: the full window, the 2 x 2 and the 4 x 4 binned ones of the second table (its
// first two entries are one window), each claimed only while its record is valid.
extern "C" int ov4689_fpn_modes(INT *modes, int max)
{
    static const INT claimed[] = {0, 2, 3};
    // Nothing is claimed until a mode has been set through update_status, or when there is no
    // array to fill.
    if (!S.initialised || !modes) return 0;
    int n = 0;
    // The ids are returned without the second-table bit. A geometry query of kind 2 adds that bit
    // itself. At most max entries are written, and the return value is the number stored.
    for (INT m : claimed)
        if (n < max && rec_of(INT(UW(m) | SENSOR_MODE_SECOND_TABLE))) modes[n++] = m;
    return n;
}

// The driver's entry points, one per command family. Each handler picks out its own commands and
// answers SENSOR_ERR_UNKNOWN_CMD to the rest, so a new command needs a case in the handler of its
// family. drv_init must run first, because the handlers work on the tables and state it prepares.
extern "C" const sensor_drv ov4689_drv = {
    .name = "ov4689",
    .drv_init = drv_init,
    .drv_deinit = drv_deinit,
    .dev_get = op_dev_get,
    .dev_set = op_dev_set,
    .reg_read = op_reg_read,
    .reg_write = op_reg_write,
    .gain_get = op_gain_get,
    .gain_set = op_gain_set,
    .eshr_get = op_eshr_get,
    .eshr_set = op_eshr_set,
    .mode_get = op_mode_get,
    .mode_set = op_mode_set,
    .cfg_get = op_cfg_get,
    .cfg_set = op_cfg_set,
};
