// The WARP and CA sites' calibrate operation: for each zoom step a fixed or automatic exposure, a
// raw still of the chart (dots for the warp, edges for CA) and the chart analysis in the
// image-algorithm task into the step's table slot; and the test entry that runs the warp analysis
// on a raw file of the card.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/lens.h"
#include "aaa/sensor.h"
#include "app3/app_image.h"
#include "app3/app_photo.h"
#include "calib/calib_ae.h"
#include "calib/calib_ca.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/calib_warp.h"
#include "calib/tcal.h"
#include "core/heap.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "recorder/still_mem.h"
#include "storage/ff.h"

namespace {

// Counts the arguments after the command name, so argc must be 21.
constexpr int ARGS = 20;
constexpr int SLOT_LIMIT = 5;
constexpr UW APP_MEMORY = WARP_SITE_SIZE;
// The status block holds one word per operation number 0 to 7; a larger number gets no word of its
// own.
constexpr int OP_WORDS = 8;


// The driver commands and request records carry addresses as 32-bit words, so the pointer is
// narrowed to UW here.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// What every failure exit of chart_calibrate needs: where to report, which operation word to clear
// and which 3A switches to put back.
struct run {
    char *reply;
    UB *status;
    UW sub;
    UB aaa_saved[8];
    // Becomes true once aaa_saved holds the real switch state; until then fail() must not write
    // the array back.
    bool aaa_held = false;

    // Reports the message to the reply and the log, clears the status words and restores the
    // switches if they were saved. It returns -1 so that a caller can end with "return
    // R.fail(msg)".
    int fail(const char *msg)
    {
        snprintf(reply, CAL_REPLY_LEN, "%s", msg);
        log_printf_color(COLOR_RED, "%s", msg);
        wr_le32(status + CAL_ST_STATUS, 0);
        if (sub < OP_WORDS) wr_le32(status + CAL_ST_OPERATION + 4 * sub, 0);
        if (aaa_held) VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(aaa_saved), 0);
        return -1;
    }
};

// The lens to the step's zoom position (half its zoom speed) and the focus to its far point.
void move_lens(UW position)
{
    // A lens whose information can't be read, or whose capability bit 0 is clear, is left where it
    // stands and the calibration goes on.
    UB info[LENS_INFO_BYTES] = {};
    if (lens_get_info(info) != 0 || !(info[LENS_INFO_CAPS] & 1)) return;
    lens_zoom_status z{};
    lens_get_zoom_status(&z);
    const UW speed = z.speed / 2;
    if (z.point < position)
        lens_zoom_in(speed, position - z.point);
    else if (z.point > position)
        lens_zoom_out(speed, z.point - position);
    // Polls every 10 ms until the motor stops or the status can't be read, for at most 3000 rounds
    // or about 30 seconds. Running out of rounds is not reported.
    for (int i = 0; i < 3000; i++) {
        if (lens_get_zoom_status(&z) != 0 || z.motor == 0) break;
        dly_tsk(10);
    }
    lens_focus_status f{};
    lens_get_focus_status(&f);
    lens_focus_far(f.speed, 0xffffffffu);
    for (int i = 0; i < 3000; i++) {
        if (lens_get_focus_status(&f) != 0 || f.motor == 0) break;
        dly_tsk(10);
    }
}

// Automatic exposure to the target: false when the light is too strong.
bool auto_exposure(int target, int flicker, ae_info *ae)
{
    // params keeps the exposure settings as found, while only the copy in adjusted is changed, so
    // the originals can be written back after the measurement.
    UB params[CAL_AE_PARAM_SIZE] = {}, adjusted[CAL_AE_PARAM_SIZE];
    VQP_img_algo_cmd(IMG_CMD_AE_GET, addr(params), 0);
    const UB on[8] = {1, 1, 0, 1, 0, 0, 0, 0};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(on), 0);
    UB anti_flicker[4] = {};
    VQP_img_algo_cmd(IMG_CMD_ADJ_GET, addr(anti_flicker), 0);
    memcpy(adjusted, params, sizeof adjusted);
    wr_le16(adjusted + CAL_AE_PARAM_TARGET, UH(target));
    adjusted[CAL_AE_PARAM_TARGET_MODE] = 1;
    VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(adjusted), 0);
    // Only the first byte changes and the other three go back as they were read. The caller has
    // already refused every value but 50 and 60, so the 2 stands for 50.
    anti_flicker[0] = flicker == 60 ? 1 : 2;
    VQP_img_algo_cmd(IMG_CMD_ADJ_SET, addr(anti_flicker), 0);
    // Gives the automatic exposure five seconds to settle. Each reading overwrites the one before,
    // so the last one counts.
    for (int i = 0; i < 5; i++) {
        dly_tsk(1000);
        calib_ae_read_video(ae);
    }
    sensor_capabilities cap{};
    const bool have_limit = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap) == 0;
    // The limit is the shutter code for 1/30 s at 60 Hz or 1/25 s at 50 Hz, each a whole number of
    // mains periods. A code above it means a shorter exposure, hence too much light. Without
    // capabilities or with a zero limit the test is skipped.
    const int limit = flicker == 60 ? cap.shutter_1_30 : cap.shutter_1_25;
    // Written back before the test so that both return paths leave the exposure parameters as they
    // were found.
    VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(params), 0);
    if (have_limit && limit && ae->sht > limit) {
        dly_tsk(1000);
        return false;
    }
    dly_tsk(100);
    return true;
}

// Writes whole rows including their padding. It returns -1 if the file can't be opened or is
// written short; chart_calibrate ignores the result, so a failed dump doesn't stop a calibration.
int dump_raw(const char *file, int counter, const UH *raw, int pitch_bytes, int height)
{
    char path[CAL_SPEC_LINE];
    snprintf(path, sizeof path, "L:\\%s_cal_%d.raw", file, counter);
    ff_file *f = ff_fopen(path, "w");
    if (!f) {
        log_printf("ff_fopen %s fail.", path);
        return -1;
    }
    const UW n = UW(pitch_bytes) * UW(height);
    const bool ok = ff_fwrite(raw, 1, n, f) == n;
    ff_fclose(f);
    return ok ? 0 : -1;
}

// What the two chart calibrations differ in: their name in the messages, the correction switched
// off first, the analysis command, the raw dump's file name and the table slots.
struct chart_kind {
    const char *name;      // "WARP", "CA"
    const char *file;      // raw dumps "<file>_cal_<n>.raw"
    UW analysis;           // the image-algorithm command of the chart analysis
    void (*off)(void);
    // A pointer, so that the constant record can still advance its counter.
    int *dump_counter;
};

// The counters run on from one calibration to the next and start at 0 with the program, so later
// runs reuse the names and overwrite older dumps.
int g_warp_dumps, g_ca_dumps;
void warp_off() { calib_warp_apply(0, 0, 0, 0x10000, 0); }
void ca_off() { calib_ca_apply(0, 0, 0, 0x10000, 0); }
const chart_kind WARP_KIND = {"WARP", "warp", IMG_WARP_CHART, warp_off, &g_warp_dumps};
const chart_kind CA_KIND = {"CA", "ca", IMG_CA_CHART, ca_off, &g_ca_dumps};

// The site buffers of both share their layout: two words, then five 12388-byte tables whose
// largest magnitudes lie at their own offsets.
static_assert(sizeof(ca_table) == sizeof(warp_table) && offsetof(ca_site, table) == offsetof(warp_site, table),
              "the CA site mirrors the WARP site");
// chart_calibrate fills both sites through warp_site and warp_table pointers, which holds only as
// long as sizes and table offsets agree.
static_assert(sizeof(ca_site) == sizeof(warp_site), "the CA site mirrors the WARP site");

// Tells the kinds apart by address, so k must be the CA_KIND object itself; a copy of it would be
// read as a warp table.
void table_max(const chart_kind &k, const void *t, int *mx, int *my)
{
    if (&k == &CA_KIND)
        *mx = static_cast<const ca_table *>(t)->max_x, *my = static_cast<const ca_table *>(t)->max_y;
    else
        *mx = static_cast<const warp_table *>(t)->max_x, *my = static_cast<const warp_table *>(t)->max_y;
}

// Checks all arguments before touching the hardware, then saves the 3A switches, fixes the
// exposure and runs move, capture and analysis once per zoom step. The tables go straight into the
// site's dram_shadow. Returns 0, or -1 with the reason in reply.
int chart_calibrate(const chart_kind &K, int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    run R{reply, status, 0xff, {}, false};
    char msg[CAL_REPLY_LEN];
    if (argc != ARGS + 1) {
        snprintf(reply, CAL_REPLY_LEN, "%s calibration NG: calibration paramter number(%d) != %d", K.name, argc - 1, ARGS);
        log_printf_color(COLOR_RED, "%s", reply);
        wr_le32(status + CAL_ST_STATUS, 0);
        return -1;
    }
    long a[ARGS + 1];
    // Text that is not a number becomes 0 without an error. The casts below keep the low bits, so
    // 256 given for a byte argument turns into 0.
    for (int i = 1; i <= ARGS; i++) a[i] = strtol(argv[i], nullptr, 10);
    R.sub = UW(a[1] & 0xff);
    const UB dump = UB(a[3]), block_exp = UB(a[4]), tile_x = UB(a[5]), tile_y = UB(a[6]), arg2 = UB(a[2]);
    const UH thr_x = UH(a[7]), thr_y = UH(a[8]);
    const int ae_target = H(a[9]);
    const int flicker = UB(a[10]);
    const int start = UB(a[14]), steps = UB(a[15]);
    UW zoom[5];
    for (int i = 0; i < 5; i++) zoom[i] = UW(a[16 + i]);

    // Slots are 0 to 4: start 3 with 2 steps ends at slot 4 and passes, with 3 steps it ends at 5
    // and fails. As start can't be negative, this also keeps steps within the five entries of
    // zoom.
    if (start + steps - 1 >= SLOT_LIMIT) {
        snprintf(msg, sizeof msg, "%s calibration NG: cal_start_id (%d) + cal_step_num (%d) exceeds limit (%d)", K.name, start,
                 steps, SLOT_LIMIT);
        return R.fail(msg);
    }
    // Equal neighbours pass; only a position below the one before it is refused.
    for (int i = 1; i < steps; i++)
        if (zoom[i] < zoom[i - 1]) {
            snprintf(msg, sizeof msg, "%s calibration NG: %s calibration ozoom step must be increasing", K.name, K.name);
            return R.fail(msg);
        }
    // The last table's offset, its size and the 8 bytes of the two leading words must fit into the
    // site buffer.
    if (UW(start + steps - 1) * sizeof(warp_table) + sizeof(warp_table) + 8 > APP_MEMORY) {
        snprintf(msg, sizeof msg, "%s calibration NG: calibration data require more memory than app allocated(%d)!", K.name,
                 int(APP_MEMORY));
        return R.fail(msg);
    }
    if (flicker != 50 && flicker != 60) {
        snprintf(msg, sizeof msg, "%s calibration NG: %s calibration flicker mode (%d) must be 50 or 60", K.name, K.name,
                 flicker);
        return R.fail(msg);
    }

    // The correction goes off before any capture, as the chart has to be measured without it.
    K.off();
    VQP_img_algo_cmd(IMG_AAA_SWITCH_GET, addr(R.aaa_saved), 0);
    // From here on each failure has to go through R.fail, which puts the saved switches back.
    R.aaa_held = true;

    ae_info ae{};
    // A target of zero or below selects the fixed exposure of arguments 11 to 13; a positive one
    // is metered by auto_exposure.
    if (ae_target <= 0) {
        ae.sht = W(UH(a[12])), ae.agc = W(UH(a[11])), ae.iris = W(UH(a[13])), ae.dgain = 1024;
    } else if (!auto_exposure(ae_target, flicker, &ae)) {
        snprintf(msg, sizeof msg, "%s calibration NG: Lighting too strong. Please adjust the lighting or use ND filter", K.name);
        return R.fail(msg);
    }
    ae.mode = 1;
    warp_site *ws = reinterpret_cast<warp_site *>(site->dram_shadow);
    ws->enable = 1;
    // Counts from slot 0, not from start: start 2 with 1 step gives 3, and slots 0 and 1 keep what
    // they held.
    ws->count = UW(start + steps);
    struct {
        UB on;
        UH step;
        UW ms;
    } dzoom = {1, 1, 3000};
    VQP_img_algo_cmd(IMG_DZOOM_MOVE, addr(&dzoom), 0);
    dly_tsk(1000);

    int max_x = 0, max_y = 0;
    for (int i = 0; i < steps; i++) {
        move_lens(zoom[i]);
        const UB off[8] = {};
        // All switches go off before the still exposure is set. auto_exposure leaves some of them
        // on, and they would work against the fixed values.
        VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
        warp_table *t = &ws->table[start + i];   // a ca_table in the CA site (the same layout)
        calib_ae_set_still(&ae);
        // Replaces the capture's wait limit for this still; both ways out of the step set 20000
        // again before they return to preview.
        calib_set_capture_timeout(-1);
        const UB keep = app_photo_get_raw_capture();
        app_photo_set_raw_capture(1);
        const int cap = calib_preview_to_capture(CALCAP_RAW, nullptr);
        // Restored before the result is looked at, so a failed capture also leaves the photo
        // setting unchanged.
        app_photo_set_raw_capture(keep);
        calib_pic_info info{};
        if (cap < 0 || calib_get_raw_info(&info) < 0) {
            calib_set_capture_timeout(20000);
            calib_back_to_preview();
            snprintf(msg, sizeof msg, "%s calibration NG: Raw capture error", K.name);
            return R.fail(msg);
        }
        // Takes the first entry that holds a buffer; the bound keeps the index inside raw_addr.
        int buf = 0;
        while (buf < CALCAP_RAW_BUFS - 1 && info.raw_addr[buf] == CALCAP_NO_BUF) buf++;
        // The sensor's status record (136 bytes) names its Bayer order.
        sensor_status st{};
        const int order = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st) < 0 ? 0 : int(st.bayer);
        warp_chart_req req = {info.raw_addr[buf], info.raw_width, info.raw_height, UB(order), block_exp, tile_x, tile_y, arg2,
                              thr_x, thr_y, addr(t)};
        // Advances for each analysed still, dumped or not, so the numbers in the dump names can
        // have gaps.
        const int counter = (*K.dump_counter)++;
        // The dump must come before the analysis, because the warp analysis turns the frame into
        // its dot mask in place.
        if (dump & 1) {
            // Rows are padded to 16 pixels of two bytes: a width of 4008 gives 4016 pixels or 8032
            // bytes.
            const int pitch = ((info.raw_width + 15) & ~15) * 2;
            dump_raw(K.file, counter, reinterpret_cast<const UH *>(static_cast<uintptr_t>(req.raw_addr)), pitch, info.raw_height);
        }
        // The command gets the address of a record whose first word points to the request, which
        // is why calib_warp_chart_run takes a pointer to a pointer.
        UW rec[16] = {addr(&req)};
        const int r = VQP_img_algo_cmd(K.analysis, 0, addr(rec));
        // The capture's wait limit is back before the return to preview waits on it.
        calib_set_capture_timeout(20000);
        calib_back_to_preview();
        int tx = 0, ty = 0;
        table_max(K, t, &tx, &ty);
        // Any nonzero result ends the run, so the remaining zoom steps are not done.
        if (r != 0) {
            snprintf(msg, sizeof msg, "%s calibration NG: Max %s vector (%d,%d) exceed threshold (%d,%d)!", K.name, K.name, tx,
                     ty, thr_x, thr_y);
            return R.fail(msg);
        }
        if (tx > max_x) max_x = tx;
        if (ty > max_y) max_y = ty;
    }
    // The success path restores the switches itself, as fail() does on the other exits.
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(R.aaa_saved), 0);
    snprintf(reply, CAL_REPLY_LEN, "%s calibration OK: Max %s vector(%d,%d)", K.name, K.name, max_x, max_y);
    log_printf_color(COLOR_BLUE, "%s", reply);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    if (R.sub < OP_WORDS) wr_le32(status + CAL_ST_OPERATION + 4 * R.sub, CAL_STATUS_OK);
    return 0;
}

}  // namespace

extern "C" int calib_warp_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    return chart_calibrate(WARP_KIND, argc, argv, reply, status, site);
}

// The site passed in must be the CA site, though its buffer is filled through the warp types.
extern "C" int calib_ca_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    return chart_calibrate(CA_KIND, argc, argv, reply, status, site);
}

// Overwrites slot 0 of the warp site with the result. Returns the analysis result, or -1 if the
// site, the memory or the complete file is not available.
extern "C" int calib_warp_chart_test(void)
{
    // 4000 is a multiple of 16, so rows of the file carry no padding and match the pitch the
    // analysis computes. SIZE is 24,000,000 bytes.
    constexpr UW W = 4000, H = 3000, SIZE = W * H * 2;
    const char *path = "L:\\Ability.raw";
    cal_site *site = calib_get_site(CAL_SITE_WARP);
    if (!site || !site->dram_shadow) return -1;
    UB aaa[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_GET, addr(aaa), 0);
    const UB off[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
    void *raw = nullptr, *buf = nullptr;
    bool dsp = false;
    T_RMPL st{};
    const ID pool = mpl_get_id(MPL_IDX_NCACHED);
    // The pool is asked only if its largest free block can hold the frame. Success needs nothing
    // more, hence the empty branch; otherwise the DSP memory is tried.
    if (ref_mpl(pool, &st) == E_OK && st.fblksz >= SIZE && get_mpl_align_buf(&buf, &raw, SIZE, 32, pool) == 0 && buf) {
    } else {
        UW at = 0;
        // Clears what a failed pool request may have left, so that the release at the end doesn't
        // act on it.
        buf = nullptr, raw = nullptr;
        if (rec_get_dsp_memory(SIZE, &at) == 0 && at) buf = reinterpret_cast<void *>(static_cast<uintptr_t>(at)), dsp = true;
    }
    int r = -1;
    if (!buf) {
        log_printf_color(COLOR_RED, "Error: WARP calibration test: no memory for %u bytes", unsigned(SIZE));
    } else if (ff_file *f = ff_fopen(path, "r")) {
        const bool ok = ff_fread(buf, 1, SIZE, f) == SIZE;
        ff_fclose(f);
        if (!ok) {
            log_printf_color(COLOR_RED, "ff_fread %s fail.", path);
        } else {
            // Block exponent 2 gives 512-pixel averaging blocks and tile exponent 1 gives
            // 128-pixel tiles, a grid of 32 by 24 vectors. Zero thresholds switch the displacement
            // limits off.
            warp_chart_req req = {addr(buf), UH(W), UH(H), 2, 2, 1, 1, 0, 0, 0,
                                  addr(&reinterpret_cast<warp_site *>(site->dram_shadow)->table[0])};
            warp_chart_req *p = &req;
            r = calib_warp_chart_run(0, &p);
        }
    } else {
        log_printf("ff_fopen %s fail.", path);
    }
    // At most one of the two releases applies: dsp marks the DSP memory, a non-null raw the pool
    // block.
    if (dsp) rec_release_dsp_memory();
    if (raw) rel_mpl_align_buf(raw, pool);
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(aaa), 0);
    return r;
}
