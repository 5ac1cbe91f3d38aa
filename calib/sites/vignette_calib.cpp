// The VIGNETTE site's calibrate operation: for each of up to ten optical zoom positions it fixes
// the exposure, captures a still raw frame of a flat white target and computes that step's gain
// table; the LOAD_RAW form computes table 0 from a raw file on the card.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/lens.h"
#include "aaa/sensor.h"
#include "app3/app_dzoom.h"
#include "app3/app_image.h"
#include "app3/app_pipe.h"
#include "app3/app_photo.h"
#include "app3/app_rec.h"
#include "app3/app_sensor.h"
#include "app3/app_stream.h"
#include "app3/applib.h"
#include "calib/calib_capture.h"
#include "calib/calib_ae.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/calib_vignette.h"
#include "calib/tcal.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"

namespace {

constexpr int ARGS_NORMAL = 26, ARGS_LOAD_RAW = 11;
constexpr int DARK_CORNER = 15;
constexpr UW MIB = 1024u * 1024u;
// The anti-flicker record's buffer.
constexpr UW ADJ_REC = APP_IMG_REC_SIZE;
// The sensor configuration record: the flicker-free shutter limit index.
constexpr UW CFG_SHT_LIMIT = 0;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

struct vig_ctl {
    UB sub_site, s3d, dump_gain, dump_raw, gain_shift;
    UH threshold, comp;
    H ae_target;
    UB flicker;
    UH agc, sht, iris;
    H black;
    UB start, steps;
    W zoom[CAL_VIG_TABLES];
};

int reply_fail(char *reply, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int reply_fail(char *reply, int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(reply, CAL_REPLY_LEN, fmt, ap);
    va_end(ap);
    log_printf_color(COLOR_RED, "%s", reply);
    return code;
}

// Checks the gain shift and lowers the threshold to what it allows: 0 or -8.
int check_shift(int shift, UH *threshold, char *reply)
{
    const int lim = calib_vig_shift_limit(shift);
    if (lim < 0)
        return reply_fail(reply, VIG_E_SHIFT, "Vignette calibration NG: Unknown gain shift value(%d),it should be 0/1/2/3/255 ",
                          shift);
    if (*threshold > lim) *threshold = UH(lim);
    return 0;
}

int parse_normal(int argc, char **argv, vig_ctl *c, char *reply)
{
    if (argc != ARGS_NORMAL)
        return reply_fail(reply, VIG_E_ARGS, "Vignette calibration NG: calibration paramter number(%d) != %d", argc - 1,
                          ARGS_NORMAL - 1);
    const auto a = [&](int i) { return atoi(argv[i]); };
    c->sub_site = UB(a(1)), c->s3d = UB(a(2)), c->dump_gain = UB(a(3)), c->dump_raw = UB(a(4)), c->gain_shift = UB(a(5));
    c->threshold = UH(a(6)), c->comp = UH(a(7)), c->ae_target = H(a(8)), c->flicker = UB(a(9));
    c->agc = UH(a(10)), c->sht = UH(a(11)), c->iris = UH(a(12)), c->black = H(a(13));
    c->start = UB(a(14)), c->steps = UB(a(15));
    for (int i = 0; i < CAL_VIG_TABLES; i++) c->zoom[i] = a(16 + i);
    if (c->sub_site != c->start)
        return reply_fail(reply, VIG_E_SUB_SITE, "Vignette calibration NG: cal_sub_site_id (%d)!= cal_step_start_offset(%d)",
                          c->sub_site, c->start);
    const int last = int(c->start) + int(c->steps) - 1;
    if (last >= CAL_VIG_TABLES)
        return reply_fail(reply, VIG_E_STEPS, "Vignette calibration NG: cal_start_id (%d) + cal_step_num (%d) exceeds limit (%d)",
                          c->start, c->steps, CAL_VIG_TABLES);
    for (int i = 1; i < c->steps; i++)
        if (c->zoom[i] < c->zoom[i - 1])
            return reply_fail(reply, VIG_E_ZOOM, "Vignette calibration NG: vignette calibration ozoom step must be increasing");
    if (last * int(CAL_VIG_TABLE_SIZE) + 16108 > int(VIG_SITE_SIZE))
        return reply_fail(reply, VIG_E_MEMORY, "Vignette calibration NG: calibration data require more memory than app allocated(%d)!",
                          int(VIG_SITE_SIZE));
    if (c->flicker != 50 && c->flicker != 60)
        return reply_fail(reply, VIG_E_FLICKER, "Vignette calibration NG: vignette calibration flicker mode (%d) must be 50 or 60",
                          c->flicker);
    return 0;
}

// The still-capture geometry: x, y, width, height and the sampling word; 0 or -1.
int still_geometry(UW *x, UW *y, UW *w, UW *h, UW *sampling)
{
    UW result[6] = {};
    UW block[3] = {SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, addr(result)};
    const int r = VQP_sensor_img_cmd(SIMG_STILL_GEO, 0, addr(block));
    *x = result[0], *y = result[1], *w = result[2], *h = result[3], *sampling = result[5];
    return r < 0 ? -1 : 0;
}

// The exposure of the run into ae_info and the black levels: 0 or -7.
int set_exposure(const vig_ctl &c, ae_info *aei, H *black, char *reply)
{
    UB ae[CAL_AE_PARAM_SIZE] = {};
    VQP_img_algo_cmd(IMG_CMD_AE_GET, addr(ae), 0);
    if (c.ae_target <= 0) {
        ae[CAL_AE_PARAM_ENABLE] = 0;
        VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(ae), 0);
        aei->sht = c.sht, aei->agc = c.agc, aei->iris = c.iris;
        aei->dgain = 4096, aei->flash = 0;
        for (int k = 0; k < 4; k++) black[k] = c.black;
    } else {
        UB sw[8] = {1, 1, 0, 1, 0, 0, 0, 0};
        VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(sw), 0);
        UB flicker[ADJ_REC] = {};
        VQP_img_algo_cmd(IMG_CMD_ADJ_GET, addr(flicker), 0);
        UB target[CAL_AE_PARAM_SIZE];
        memcpy(target, ae, sizeof target);
        wr_le16(target + CAL_AE_PARAM_TARGET, UH(c.ae_target));
        target[CAL_AE_PARAM_TARGET_MODE] = 1;
        VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(target), 0);
        VQP_img_algo_cmd(IMG_CMD_ADJ_SET, c.flicker == 60 ? 1 : 2, addr(flicker));
        ae_info video{};
        for (int i = 0; i < 5; i++) {
            dly_tsk(1000);
            calib_ae_read_video(&video);
        }
        UB cfg[64] = {};
        sensor_cfg_get(0, SENSOR_CFG_CAPS, nullptr, cfg);
        const UW limit = rd_le32(cfg + CFG_SHT_LIMIT);
        if (limit != 0 && UW(video.sht) > limit) {
            VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(ae), 0);
            dly_tsk(1000);
            return reply_fail(reply, VIG_E_LIGHT,
                              "Vignette calibration NG: Lighting too strong. Please adjust the light source or use ND filter");
        }
        aei->sht = video.sht, aei->agc = video.agc, aei->iris = video.iris;
        aei->dgain = 4096;
        UB levels[8] = {};
        VQP_sensor_img_cmd(SIMG_BLACK_LEVEL_GET, 0, addr(levels));
        for (int k = 0; k < 4; k++) black[k] = H(rd_le16(levels + 2 * k));
        VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(ae), 0);
        dly_tsk(100);
    }
    aei->mode = 2;
    UB move[7] = {1, 1, 0};
    wr_le32(move + 3, 3000);
    VQP_img_algo_cmd(DZOOM_CMD_MOVE, addr(move), 0);
    dly_tsk(1000);
    return 0;
}

void wait_idle_zoom()
{
    lens_zoom_status z{};
    for (int i = 0; i < 100000 && lens_get_zoom_status(&z) == 0 && z.motor != 0; i++) dly_tsk(10);
}
void wait_idle_focus()
{
    lens_focus_status f{};
    for (int i = 0; i < 100000 && lens_get_focus_status(&f) == 0 && f.motor != 0; i++) dly_tsk(10);
}

// The zoom and focus of one step, the table's header and the sensor input.
void prepare_step(const vig_ctl &c, int i, UB *site, UB *table, const UB *aaa_sw)
{
    site[VIG_SITE_ENABLE] = 1;
    site[VIG_SITE_COUNT] = UB(c.start + c.steps);
    UB info[LENS_INFO_BYTES] = {};
    if (lens_get_info(info) == 0 && (info[LENS_INFO_CAPS] & 1) != 0) {
        lens_zoom_status z{};
        lens_get_zoom_status(&z);
        const W want = c.zoom[i], at = W(z.point);
        if (want > at) lens_zoom_in(z.speed / 2u, UW(want - at));
        else if (want < at) lens_zoom_out(z.speed / 2u, UW(at - want));
        wait_idle_zoom();
        lens_focus_status f{};
        lens_get_focus_status(&f);
        lens_focus_far(f.speed, 0);
        wait_idle_focus();
    }
    wr_le32(table + VIG_T_ZOOM, UW(c.zoom[i]));
    wr_le32(table + VIG_T_STEPS, c.steps);
    UB sw[8];
    memcpy(sw, aaa_sw, sizeof sw);
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(sw), 0);
    const int vin = c.s3d & 0x7f;
    if (vin == 0 || vin == 1) {
        app_set_vin_mode(UB(vin));
        app_rec_set_vin_mode(UW(vin));
        app_sys_snd_msg(HMSG_VIN_MODE_CHANGED, 0, 0);
        dly_tsk(500);
        table[VIG_T_SIDE] = UB(vin);
        UW dev[8] = {};
        const bool two = sensor_dev_get(0, SENSOR_DEV_INPUTS, nullptr, dev) >= 0 && dev[1] == 2;
        table[VIG_T_3D] = two ? 1 : 0;
        log_printf_color(COLOR_BLUE, "%s", !two ? "Vignette 2D calibration"
                                     : vin == 0 ? "Vignette 3D Right side calibration"
                                                : "Vignette 3D Left side calibration");
    }
    UB off[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
}

UW dump_counter = 1;

void dump_raw(const calib_pic_info &info)
{
    char name[64];
    snprintf(name, sizeof name, "d:\\vigcal_%u.raw", unsigned(dump_counter++));
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, name);
    ff_file *f = ff_fopen(path, "w");
    if (f == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s fail, the raw frame is not dumped", path);
        return;
    }
    const UW n = UW(info.raw_pitch) * info.raw_height;
    if (ff_fwrite(reinterpret_cast<void *>(static_cast<uintptr_t>(info.raw_addr[0])), 1, n, f) != n)
        log_printf_color(COLOR_RED, "ff_fwrite fail.");
    ff_fclose(f);
}

// Captures the step's raw frame into the context and the table's geometry: 0 or -10.
int capture(const vig_ctl &c, const ae_info *aei, vig_calib_ctx *ctx, UB *table, calib_pic_info *info, char *reply)
{
    calib_ae_set_still(aei);
    UW x, y, w, h, sampling;
    still_geometry(&x, &y, &w, &h, &sampling);
    const UB keep = app_photo_get_raw_capture();
    app_photo_set_raw_capture(1);
    int r = calib_preview_to_capture(CALCAP_RAW, nullptr);
    app_photo_set_raw_capture(keep);
    if (r >= 0) r = calib_get_raw_info(info);
    if (r < 0) return reply_fail(reply, VIG_E_CAPTURE, "Vignette calibration NG: Raw capture error");
    ctx->raw = reinterpret_cast<UH *>(static_cast<uintptr_t>(info->raw_addr[0]));
    ctx->width = info->raw_width, ctx->height = info->raw_height;
    sensor_summary s{};
    sensor_get_status(&s);
    ctx->bayer = UB(s.bayer);
    wr_le32(table + VIG_T_X, x);
    wr_le32(table + VIG_T_Y, y);
    wr_le32(table + VIG_T_W, w);
    wr_le32(table + VIG_T_H, h);
    wr_le32(table + VIG_T_SAMPLING, sampling);
    if (c.dump_raw & 1) dump_raw(*info);
    ctx->dark_corner = (c.s3d & 0x80) ? DARK_CORNER : 0;
    log_printf("dark corner size = %d", ctx->dark_corner);
    return 0;
}

// The pipeline's own four tables of the new table, written to d:\vig00.bin: 0 or -9.
int dump_gain_table(const UB *table, char *reply)
{
    calib_vig_apply_single(table, 0);
    UW x, y, w, h, sampling;
    still_geometry(&x, &y, &w, &h, &sampling);
    log_printf("width = %d height = %d ", int(w), int(h));
    dly_tsk(5000);
    heap_buf bufs[4];
    UB req[20] = {1, table[VIG_T_SHIFT]};
    for (int k = 0; k < 4; k++) {
        if (!bufs[k].get(VIG_RAWENC_TABLE)) return reply_fail(reply, VIG_E_WORK_BUF, "Vignette calibration NG: no memory for the pipeline tables");
        memset(bufs[k].p, 0, VIG_RAWENC_TABLE);
        wr_le32(req + 4 + 4 * k, addr(bufs[k].p));
    }
    UW window[5] = {x, y, w, h, sampling};
    VQP_sensor_img_cmd(SIMG_VIG_TABLES, addr(req), addr(window));
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "d:\\vig00.bin");
    ff_file *f = ff_fopen(path, "w");
    if (f == nullptr) return reply_fail(reply, VIG_E_DUMP, "ff_fopen %s vig_gain_table  fail", path);
    for (heap_buf &b : bufs) ff_fwrite(b.p, 1, VIG_RAWENC_TABLE, f);
    ff_fclose(f);
    return 0;
}

void banner(const char *reply)
{
    static const char stars[] = "************************************************************";
    log_printf_color(COLOR_RED, "%s", stars);
    log_printf_color(COLOR_RED, "%s", reply);
    log_printf_color(COLOR_RED, "%s", stars);
}

int run_normal(int argc, char **argv, char *reply, cal_site *site, vig_calib_ctx *ctx, const UB *aaa_sw, UW *max_ratio)
{
    vig_ctl c{};
    int r = parse_normal(argc, argv, &c, reply);
    if (r != 0) return r;
    ae_info aei{};
    H black[4] = {};
    r = set_exposure(c, &aei, black, reply);
    if (r != 0) return r;
    for (int i = 0; i < c.steps; i++) {
        UB *table = site->dram_shadow + VIG_TABLE_AT(c.start + i);
        prepare_step(c, i, site->dram_shadow, table, aaa_sw);
        UH thr = c.threshold;
        r = check_shift(c.gain_shift, &thr, reply);
        if (r != 0) return r;
        *ctx = vig_calib_ctx{};
        ctx->table = table, ctx->threshold = thr, ctx->debug = c.dump_gain, ctx->gain_shift = c.gain_shift;
        ctx->compensation_ratio = c.comp;
        memcpy(ctx->black, black, sizeof black);
        calib_pic_info info{};
        r = capture(c, &aei, ctx, table, &info, reply);
        if (r != 0) return r;
        r = calib_vig_compute(ctx, reply);
        calib_back_to_preview();
        if (r < 0) return r;
        if (c.dump_gain & 1) {
            r = dump_gain_table(table, reply);
            if (r != 0) return r;
        }
        if (ctx->max_ratio > *max_ratio) *max_ratio = ctx->max_ratio;
    }
    return 0;
}

int run_load_raw(int argc, char **argv, char *reply, cal_site *site, vig_calib_ctx *ctx)
{
    if (argc != ARGS_LOAD_RAW)
        return reply_fail(reply, VIG_E_LOAD_ARGS, "Vignette calibration NG:LOAD_RAW witdh height gain_shift threshold debug "
                                                  "compensation_ratio black_level s3d_cal_info bayer");
    const auto a = [&](int i) { return atoi(argv[i]); };
    const int width = a(2), height = a(3);
    UH thr = UH(a(5));
    int r = check_shift(a(4), &thr, reply);
    if (r != 0) return r;
    if (width < 2 || height < 2 || width > 0xffff || height > 0xffff)
        return reply_fail(reply, VIG_E_ARGS, "Vignette calibration NG: raw size %d x %d", width, height);
    UB *table = site->dram_shadow + VIG_TABLE_AT(0);
    *ctx = vig_calib_ctx{};
    ctx->width = UH(width), ctx->height = UH(height), ctx->gain_shift = UB(a(4)), ctx->threshold = thr;
    ctx->debug = UB(a(6)), ctx->compensation_ratio = UH(a(7));
    for (H &b : ctx->black) b = H(a(8));
    ctx->dark_corner = (a(9) & 0x80) ? DARK_CORNER : 0;
    ctx->bayer = UB(a(10));
    ctx->table = table;
    wr_le32(table + VIG_T_ZOOM, 0);
    wr_le32(table + VIG_T_STEPS, 1);

    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "d:\\vig.raw");
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) return reply_fail(reply, VIG_E_NO_RAW, "Vignette calibration NG:open raw image fail");
    // The frame is stored at its line pitch, the width rounded up to 16 pixels.
    const UW bytes = UW((width + 15) & ~15) * UW(height) * 2u;
    app_dsp_mem_slot slot{};
    slot.size = (bytes + 2 * MIB - 1) / (2 * MIB) * 2u;
    slot.unit = APP_DSP_MEM_UNIT_MB;
    if (app_dsp_mem_util_get(app_pipe_handles[APP_PH_AV], &slot) <= 0 || slot.addr == 0) {
        ff_fclose(f);
        return reply_fail(reply, VIG_E_DSP_MEM, "Vignette calibration NG: DSP memory utility get error");
    }
    void *raw = reinterpret_cast<void *>(static_cast<uintptr_t>(slot.addr));
    const UW got = ff_fread(raw, 1, bytes, f);
    ff_fclose(f);
    if (got != bytes) {
        app_dsp_mem_util_release(slot.addr);
        return reply_fail(reply, VIG_E_NO_RAW, "Vignette calibration NG: raw image of %u bytes, %u expected", unsigned(got),
                          unsigned(bytes));
    }
    log_printf("RAW data addr:0x%8x width %d height(%d)", unsigned(slot.addr), width, height);
    wr_le32(table + VIG_T_X, 0);
    wr_le32(table + VIG_T_Y, 0);
    wr_le32(table + VIG_T_W, UW(width));
    wr_le32(table + VIG_T_H, UW(height));
    const UB sampling[4] = {1, 1, 1, 0};
    memcpy(table + VIG_T_SAMPLING, sampling, 4);
    ctx->raw = static_cast<UH *>(raw);
    r = calib_vig_compute(ctx, reply);
    app_dsp_mem_util_release(slot.addr);
    if (r != 0) return r;
    site->dram_shadow[VIG_SITE_ENABLE] = 1;
    site->dram_shadow[VIG_SITE_COUNT] = 1;
    return 0;
}

}  // namespace

extern "C" int calib_vig_shift_limit(int shift)
{
    switch (shift) {
    case 0:
    case 255: return 9216;
    case 1: return 5120;
    case 2: return 3072;
    case 3: return 2048;
    default: return -1;
    }
}

extern "C" int calib_vig_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    heap_buf mem(sizeof(vig_calib_ctx));
    if (mem.p == nullptr) return -1;
    vig_calib_ctx *ctx = reinterpret_cast<vig_calib_ctx *>(mem.p);
    *ctx = vig_calib_ctx{};
    UB saved_sw[8] = {};
    VQP_img_algo_cmd(IMG_CMD_3A_GET, addr(saved_sw), 0);
    const bool load_raw = argc > 1 && strcmp(argv[1], "LOAD_RAW") == 0;
    UW max_ratio = 0;
    UB sub_site = 0;
    int r;
    if (load_raw) {
        r = run_load_raw(argc, argv, reply, site, ctx);
        max_ratio = ctx->max_ratio;
    } else {
        r = run_normal(argc, argv, reply, site, ctx, saved_sw, &max_ratio);
        if (argc == ARGS_NORMAL) sub_site = UB(atoi(argv[1]));
    }
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(saved_sw), 0);
    if (r < 0) {
        banner(reply);
        wr_le32(status + CAL_ST_STATUS, 0);
        if (sub_site < CAL_OPERATIONS) wr_le32(status + CAL_ST_OPERATION + 4u * sub_site, 0);
        return r;
    }
    snprintf(reply, CAL_REPLY_LEN, "Vignette calibration OK: Max shading ratio(%d)", int(max_ratio));
    log_printf_color(COLOR_BLUE, "%s", reply);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    if (sub_site < CAL_OPERATIONS) wr_le32(status + CAL_ST_OPERATION + 4u * sub_site, CAL_STATUS_OK);
    return 0;
}

extern "C" int calib_vig_capture_raw_file(void)
{
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "e:\\vigcal.raw");
    const int slot = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
    scardmgr_slot_info si{};
    if (slot < 0 || scardmgr_get_slot_info(slot, &si) != 0 || si.letter == '\0') {
        log_printf_color(COLOR_RED, "can not detect SD card");
        return -1;
    }
    const UB keep = app_photo_get_raw_capture();
    app_photo_set_raw_capture(1);
    int r = calib_preview_to_capture(CALCAP_RAW, nullptr);
    app_photo_set_raw_capture(keep);
    calib_pic_info info{};
    if (r >= 0) r = calib_get_raw_info(&info);
    if (r >= 0) {
        log_printf("RAW data addr:0x%8x width %d(%d) height(%d)", unsigned(info.raw_addr[0]), info.raw_width, info.raw_pitch,
                   info.raw_height);
        ff_file *f = ff_fopen(path, "w");
        const UW n = UW(info.raw_pitch) * info.raw_height;
        if (f == nullptr || ff_fwrite(reinterpret_cast<void *>(static_cast<uintptr_t>(info.raw_addr[0])), 1, n, f) != n) r = -1;
        if (f != nullptr && ff_fclose(f) != 0) r = -1;
        if (r < 0) log_printf_color(COLOR_RED, "ff_fopen %s fail.", path);
    }
    calib_back_to_preview();
    return r < 0 ? -1 : 0;
}
