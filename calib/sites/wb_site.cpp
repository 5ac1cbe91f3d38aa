// The WB site: the stored low and high colour-temperature compensation handed to the
// image-algorithm service at start-up (out-of-range values reset to unity), the pair gains of a
// two-sensor unit, and the calibration that measures a grey target and stores the result.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/sensor.h"
#include "app3/app_3a_hooks.h"
#include "app3/app_image.h"
#include "app3/app_rec.h"
#include "app3/applib.h"
#include "calib/calib_ae.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/calib_wb.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

// Goes into the status block when a measuring run passes; a failed or test run leaves the stored
// version as it was.
constexpr UW WB_VERSION = 0x20091005u;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
// The index w counts 32-bit words, not bytes: word 3 is read from bytes 12 to 15.
UW word(const UB *image, int w) { return rd_le32(image + 4 * w); }
void set_word(UB *image, int w, UW v) { wr_le32(image + 4 * w, v); }
UH rq(const UB *req, UW at) { return rd_le16(req + at); }
// A request field is 16 bits wide, so the cast keeps only the low half of v.
void set_rq(UB *req, UW at, UW v) { wr_le16(req + at, UH(v)); }
void set_op(UB *status, int n, UW v) { wr_le32(status + CAL_ST_OPERATION + 4 * n, v); }
UW get_op(const UB *status, int n) { return rd_le32(status + CAL_ST_OPERATION + 4 * n); }

// The stored triple and its reference, checked: measured x 4096 / reference from 2048 to 8192
// with a reference other than 0; anything else (or nothing stored) gives unity for both.
void compensation(const UB *image, int measured, int reference, bool stored, UW out[6])
{
    // Unity goes in first, so either early return below leaves a complete set of six values.
    for (int i = 0; i < 6; i++) out[i] = WB_UNITY;
    if (!stored) return;
    for (int c = 0; c < 3; c++) {
        const uint64_t m = word(image, measured + c), r = word(image, reference + c);
        // The product is formed in 64 bits so that a large stored word cannot wrap. With unity at
        // 4096, measured 3000 against reference 4000 gives 3072 and is accepted, while 1000
        // against 4000 gives 1024 and resets the whole set.
        const uint64_t ratio = r ? m * WB_UNITY / r : 0;
        if (!r || ratio < 2048 || ratio > 8192) {
            log_printf("wb compensation values has error, reset it");
            return;
        }
    }
    // Copying waits until all three channels have passed, so stored and unity values never mix in
    // one set.
    for (int c = 0; c < 3; c++) out[c] = word(image, measured + c), out[3 + c] = word(image, reference + c);
}

void send_compensation(UB type, const UW v[6])
{
    UB req[WB_REQ_SIZE] = {};
    req[WB_RQ_TYPE] = type;
    // The order must match v: measured red, green, blue, then the reference in the same order.
    const UW at[6] = {WB_RQ_R, WB_RQ_G, WB_RQ_B, WB_RQ_TARGET_R, WB_RQ_TARGET_G, WB_RQ_TARGET_B};
    for (int i = 0; i < 6; i++) set_rq(req, at[i], v[i]);
    VQP_img_algo_cmd(IMG_WB_CALIB, addr(req), 0);
}

// A two-sensor unit: the pair gains the service read, each in the slot of its side, to the
// sensor driver.
void apply_pair_gains()
{
    UB reading[WB_PAIR_READING_SIZE] = {};
    // On a failed read the driver is not called at all, so no zero gains reach it.
    if (VQP_img_algo_cmd(IMG_WB_PAIR_GAIN, addr(reading), 0) < 0) return;
    const int side = reading[0] ? 1 : 0;
    UB rec[WB_PAIR_GAIN_SIZE] = {};
    wr_le32(rec, WB_PAIR_GAIN_KIND);
    // Each gain has two adjacent half-words, one per side. For side 1 the first gain lands at byte
    // 6 and the second at byte 10; the other side's half-words stay zero.
    wr_le16(rec + 4 + 2 * side, rd_le16(reading + 2));
    wr_le16(rec + 8 + 2 * side, rd_le16(reading + 4));
    sensor_cfg_set(0, SENSOR_CMD_CFG_SET_CALIBRATION, rec);
}

const char *type_name(int type)
{
    static const char *const names[] = {"Test", "LCT", "HCT", "3D LCT", "3D HCT"};
    // Any type outside the table is named as a test, which matches how calib_wb_calibrate runs it.
    return type >= 0 && type <= WB_3D_HCT ? names[type] : names[0];
}

// The flicker frequency of the mains (50 selects 50 Hz, anything else 60 Hz).
void set_flicker(int mains)
{
    UB rec[4] = {};
    // Read, change, write back: only byte 0 is replaced, the other three return as they were read.
    VQP_img_algo_cmd(IMG_CMD_ADJ_GET, addr(rec), 0);
    rec[0] = mains == 50 ? 2 : 1;
    VQP_img_algo_cmd(IMG_CMD_ADJ_SET, addr(rec), 0);
}

// Saves the latest measurement in the pair fields, where each colour holds left and right in
// neighbouring half-words (side 1 is two bytes further on).
void copy_rgb(UB *req, UW r_at, UW g_at, UW b_at, int side)
{
    set_rq(req, r_at + 2 * side, rq(req, WB_RQ_R));
    set_rq(req, g_at + 2 * side, rq(req, WB_RQ_G));
    set_rq(req, b_at + 2 * side, rq(req, WB_RQ_B));
}

// Both sensors of a two-sensor unit measured in turn; the left values end in the measured fields.
int measure_pair(UB *req, int type, int r_tol, int b_tol, int th)
{
    const bool lct = type == WB_3D_LCT;
    const UW r_at = lct ? WB_RQ_3D_LCT_R : WB_RQ_3D_HCT_R, g_at = lct ? WB_RQ_3D_LCT_G : WB_RQ_3D_HCT_G,
             b_at = lct ? WB_RQ_3D_LCT_B : WB_RQ_3D_HCT_B;
    app_set_vin_mode(2);
    app_rec_set_vin_mode(2);
    app_sys_snd_msg(HMSG_VIN_MODE_CHANGED, 0, 0);
    // The wait follows the mode message, so its receivers have this time to act before the first
    // measurement.
    dly_tsk(1000);
    req[WB_RQ_SENSOR] = WB_SENSOR_LEFT;
    VQP_img_algo_cmd(IMG_WB_CALIB, addr(req), 0);
    // Both measurements use the same request, so the left result must be saved and checked before
    // the right one is taken.
    copy_rgb(req, r_at, g_at, b_at, 0);
    // The result is kept rather than returned at once, so the right sensor is measured even when
    // the left one fails.
    const int first = calib_wb_check(req, r_tol, b_tol, th, 0);
    req[WB_RQ_SENSOR] = WB_SENSOR_RIGHT;
    VQP_img_algo_cmd(IMG_WB_CALIB, addr(req), 0);
    copy_rgb(req, r_at, g_at, b_at, 1);
    // The final check, the reply and store() all read the measured fields, which therefore have to
    // hold the left values again.
    set_rq(req, WB_RQ_R, rq(req, r_at));
    set_rq(req, WB_RQ_G, rq(req, g_at));
    set_rq(req, WB_RQ_B, rq(req, b_at));
    // The right sensor is judged only against the left one, through th; the target comparison here
    // uses the left values.
    return first == 0 ? calib_wb_check(req, r_tol, b_tol, th, 1) : -1;
}

// The measured triples and their targets into the image, for a successful calibration.
void store(UB *image, const UB *req, int type)
{
    // A 3D type fills the same common words as its single-sensor counterpart, which is why
    // wb_init_func accepts either flag for them.
    const bool lct = type == WB_LCT || type == WB_3D_LCT;
    const int m = lct ? WB_W_LCT : WB_W_HCT, ref = lct ? WB_W_LCT_REF : WB_W_HCT_REF;
    const UW target[3] = {rq(req, WB_RQ_TARGET_R), WB_UNITY, rq(req, WB_RQ_TARGET_B)};
    for (int c = 0; c < 3; c++) {
        // Relies on red, green and blue being consecutive half-words from WB_RQ_R on.
        set_word(image, m + c, rq(req, WB_RQ_R + 2 * UW(c)));
        set_word(image, ref + c, target[c]);
    }
    if (type == WB_3D_LCT || type == WB_3D_HCT) {
        const int m3 = lct ? WB_W_3D_LCT : WB_W_3D_HCT, ref3 = lct ? WB_W_3D_LCT_REF : WB_W_3D_HCT_REF;
        const UW at[3] = {lct ? WB_RQ_3D_LCT_R : WB_RQ_3D_HCT_R, lct ? WB_RQ_3D_LCT_G : WB_RQ_3D_HCT_G,
                          lct ? WB_RQ_3D_LCT_B : WB_RQ_3D_HCT_B};
        for (int side = 0; side < 2; side++)
            for (int c = 0; c < 3; c++) {
                // Six words per type, left triple then right: the right blue goes to word m3 + 5.
                // Both sides are stored with the same target.
                set_word(image, m3 + 3 * side + c, rq(req, at[c] + 2 * UW(side)));
                set_word(image, ref3 + 3 * side + c, target[c]);
            }
    }
    static const UB flag[] = {0, WB_FLAG_LCT, WB_FLAG_HCT, WB_FLAG_3D_LCT, WB_FLAG_3D_HCT};
    // Or-ing keeps the flags of calibrations done earlier. The table is indexed by type, so only
    // the four measuring types may come here.
    image[WB_FLAGS] |= flag[type];
}

void partner_hint(const UB *status, int type)
{
    static const int partner[] = {0, WB_HCT, WB_LCT, WB_3D_HCT, WB_3D_LCT};
    static const char *const hint[] = {
        "", "[CAL]Don't WB(HCT)calibration!,WB(LCT)finish!", "[CAL]Don't WB(LCT)calibration!,WB(HCT)finish!",
        "[CAL]Don't WB(WB_CAL_3D_HCT)calibration!,WB(WB_CAL_3D_LCT)finish!",
        "[CAL]Don't WB(WB_CAL_3D_LCT)calibration!,WB(WB_CAL_3D_HCT)finish!"};
    // Only a log reminder that the other colour temperature is still to be done; the result of the
    // run does not change.
    if (get_op(status, partner[type]) != CAL_STATUS_OK) log_printf("%s", hint[type]);
}

}  // namespace

extern "C" int wb_init_func(cal_site *site)
{
    UB *image = site->dram_shadow;
    VQP_img_algo_cmd(IMG_WB_IMAGE, addr(image), 0);
    const UB flags = image[WB_FLAGS];
    UW v[6];
    // With neither flag set, unity is sent instead of being skipped, so the service gets a request
    // for both temperatures at each start.
    compensation(image, WB_W_LCT, WB_W_LCT_REF, flags & (WB_FLAG_LCT | WB_FLAG_3D_LCT), v);
    send_compensation(WB_STORE_LCT, v);
    compensation(image, WB_W_HCT, WB_W_HCT_REF, flags & (WB_FLAG_HCT | WB_FLAG_3D_HCT), v);
    send_compensation(WB_STORE_HCT, v);
    UW mode = 0;
    VQP_sensor_img_cmd(SIMG_3D_MODE, addr(&mode), 0);
    const int s3d = int(mode & 0xff);
    log_printf("%s,s3d mode==%d", "wb_init_func", s3d);
    if (s3d) apply_pair_gains();
    VQP_img_algo_cmd(IMG_CMD_3A_STEP, 2, 0);
    return 0;
}

// Returns 0 for a pass and -1 otherwise. Only red and blue are compared, since green is not
// tested. The target tolerances are inclusive: with r_tol 50 a difference of 50 passes and 51
// fails.
extern "C" int calib_wb_check(const UB *req, int r_tol, int b_tol, int th, int check_3d)
{
    const int type = req[WB_RQ_TYPE];
    if (type == WB_TEST) return 0;
    if (abs(int(rq(req, WB_RQ_R)) - int(rq(req, WB_RQ_TARGET_R))) > r_tol ||
        abs(int(rq(req, WB_RQ_B)) - int(rq(req, WB_RQ_TARGET_B))) > b_tol)
        return -1;
    if (!check_3d) return 0;
    const bool lct = type == WB_3D_LCT;
    log_printf("%s", lct ? "------------WB_CAL_3D_LCT--------------" : "------------WB_CAL_3D_HCT--------------");
    const UW r_at = lct ? WB_RQ_3D_LCT_R : WB_RQ_3D_HCT_R, b_at = lct ? WB_RQ_3D_LCT_B : WB_RQ_3D_HCT_B;
    // Left against right is a strict limit, unlike the tolerances above: with th 50 a difference
    // of 49 passes and 50 fails.
    if (abs(int(rq(req, r_at)) - int(rq(req, r_at + 2))) < th && abs(int(rq(req, b_at)) - int(rq(req, b_at + 2))) < th)
        return 0;
    log_printf("%s", lct ? "Warning!!,WB_CAL_3D_LCT,Left/Right Sensor color different too larger!! "
                         : "Warning!!,WB_CAL_3D_HCT,Left/Right Sensor color different too larger!! ");
    return -1;
}

extern "C" int calib_wb_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    const int type = argc > 1 ? atoi(argv[1]) : 0;
    // The counts include argv[0]: a 3D type reads up to argv[7], hence 8. Any other number, or
    // text that atoi turns into 0, is a test run and needs only the mains frequency in argv[2].
    const int need = type == WB_LCT || type == WB_HCT ? 7 : type == WB_3D_LCT || type == WB_3D_HCT ? 8 : 3;
    if (argc < need) {
        snprintf(reply, CAL_REPLY_LEN, "WB Cal Parameter Wrong!");
        log_printf("%s", reply);
        return -1;
    }
    const bool measure = type >= WB_LCT && type <= WB_3D_HCT;
    UB req[WB_REQ_SIZE] = {};
    int r_tol = 0, b_tol = 0, th = 0;
    if (measure) {
        req[WB_RQ_TYPE] = UB(type);
        set_rq(req, WB_RQ_TARGET_R, UW(atoi(argv[3])));
        set_rq(req, WB_RQ_TARGET_G, WB_UNITY);
        set_rq(req, WB_RQ_TARGET_B, UW(atoi(argv[4])));
        req[WB_RQ_SENSOR] = WB_SENSOR_NORMAL;
        r_tol = atoi(argv[5]), b_tol = atoi(argv[6]);
        if (type >= WB_3D_LCT) {
            th = atoi(argv[7]);
            // The accepted range is 1 to 1023. Both refusals come before any device setting is
            // touched, so they have nothing to restore.
            if (th <= 0) {
                snprintf(reply, CAL_REPLY_LEN, "Error!! WB calibration script set parameter equal 0 !![color_th]=%d", th);
                log_printf("%s", reply);
                return -1;
            }
            if (th > 1023) {
                snprintf(reply, CAL_REPLY_LEN,
                         "Error!! WB calibration script set parameter too larger !![color_th]=%d", th);
                log_printf("%s", reply);
                return -1;
            }
        }
    }
    UB image[WB_IMAGE_SIZE];
    // Results are built in a copy, and the shadow is overwritten only after a pass, so a failed
    // run keeps the earlier calibration.
    memcpy(image, site->dram_shadow, sizeof image);

    UB ae[CAL_AE_PARAM_SIZE] = {};
    // The exposure parameters are saved here and set again after measuring. No path returns in
    // between, so a failed measurement restores them too.
    VQP_img_algo_cmd(IMG_CMD_AE_GET, addr(ae), 0);
    set_flicker(atoi(argv[2]));
    dly_tsk(1000);
    int r = 0;
    if (type == WB_LCT || type == WB_HCT) {
        VQP_img_algo_cmd(IMG_WB_CALIB, addr(req), 0);
        r = calib_wb_check(req, r_tol, b_tol, th, 0);
    } else if (measure) {
        r = measure_pair(req, type, r_tol, b_tol, th);
    } else {
        req[WB_RQ_TYPE] = WB_TEST;
        VQP_img_algo_cmd(IMG_WB_CALIB, addr(req), 0);
    }
    VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(ae), 0);

    const UW ravg = rq(req, WB_RQ_R), bavg = rq(req, WB_RQ_B);
    if (!measure) {
        snprintf(reply, CAL_REPLY_LEN, "[OK]WB Calibration: (Test)Ravg/Bavg:%u/%u", unsigned(ravg), unsigned(bavg));
        return 0;
    }
    if (r < 0) {
        snprintf(reply, CAL_REPLY_LEN, "[NG]WB Calibration: (%s)Ravg/Bavg:%u/%u", type_name(type), unsigned(ravg),
                 unsigned(bavg));
        wr_le32(status + CAL_ST_STATUS, 0);
        // Only this type's operation word is cleared; those of the other types keep their results.
        set_op(status, type, 0);
        return -1;
    }
    wr_le32(status + CAL_ST_VERSION, WB_VERSION);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    // From here req no longer carries the plain type, so the later calls are given type itself.
    // store() still takes the measured values from req after this command.
    req[WB_RQ_TYPE] = UB(type + 4);
    VQP_img_algo_cmd(IMG_WB_CALIB, addr(req), 0);
    set_op(status, type, CAL_STATUS_OK);
    partner_hint(status, type);
    store(image, req, type);
    memcpy(site->dram_shadow, image, sizeof image);
    snprintf(reply, CAL_REPLY_LEN, "[OK]WB Calibration(%s)", type_name(type));
    return 0;
}
