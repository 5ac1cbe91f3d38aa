// "t cal -vigtool": one vignette gain table from a flat-field raw frame copied to the card
// ("d:\vig.raw"), every setting of the computation taken from a small script instead of the
// VIGNETTE site's calibration arguments. The table goes into slot 0 of the VIGNETTE site buffer,
// is applied alone, and the four pipeline tables it gives are written to "d:\vig00.bin".
#include <stdlib.h>
#include <string.h>

#include "app3/app_pipe.h"
#include "app3/app_stream.h"
#include "calib/calib_codes.h"
#include "calib/calib_vignette.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"
#include "tcal_internal.h"

namespace {

using namespace tcal;

constexpr UW MIB = 1024u * 1024u;
constexpr UB GEO_CAL_BIT = 1, GEO_STILL_BIT = 2;
constexpr UB DARK_CORNER = 15;   // grid cells

// Which GEO lines the script gave (bit 0 GEO_CAL, bit 1 GEO_STILL). A run starts with none, so
// the line of an earlier script never pairs with the other line of a later one.
UB geo_from_script;

struct script {
    UH width, height;
    UB lookup_shift;
    UH threshold;
    UB save_flag;
    UH comp;
    H black;
    UB s3d;
    UB bayer;
    W geo_cal[4], geo_still[4];   // width, height, x, y
};

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// Value i of a line (after its keyword); a value the line lacks is 0.
long value(char **tok, int n, int i) { return i + 1 < n ? atol(tok[i + 1]) : 0; }

void on_line(char **tok, int n, void *ctx)
{
    script &s = *static_cast<script *>(ctx);
    if (strcmp(tok[0], "VIGNETTE") == 0) {
        s.width = UH(value(tok, n, 0)), s.height = UH(value(tok, n, 1)), s.lookup_shift = UB(value(tok, n, 2));
        s.threshold = UH(value(tok, n, 3)), s.save_flag = UB(value(tok, n, 4)), s.comp = UH(value(tok, n, 5));
        s.black = H(value(tok, n, 6)), s.s3d = UB(value(tok, n, 7)), s.bayer = UB(value(tok, n, 8));
    } else if (strcmp(tok[0], "GEO_CAL") == 0 || strcmp(tok[0], "GEO_STILL") == 0) {
        const bool cal = tok[0][4] == 'C';
        W *g = cal ? s.geo_cal : s.geo_still;
        for (int i = 0; i < 4; i++) g[i] = W(value(tok, n, i));
        geo_from_script |= cal ? GEO_CAL_BIT : GEO_STILL_BIT;
        log_printf_color(COLOR_MAGENTA, "geo_from_script = %d", geo_from_script);
    }
}

// What a run holds from the 3A switch-off on: every exit puts the 3A record back and gives the
// DSP memory back.
struct held {
    UB aaa[8] = {};
    UW dsp = 0;
    bool aaa_back = false;
    void release()
    {
        if (dsp) app_dsp_mem_util_release(dsp);
        dsp = 0;
        if (!aaa_back) VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(aaa), 0);
        aaa_back = true;
    }
    ~held() { release(); }
};

// A failure once the 3A is off: the record back, a second for the 3A to settle, -1.
int fail_late(held &h)
{
    h.release();
    dly_tsk(1000);
    return -1;
}

// Steps after the computation: the capture window of the table, the table alone in the pipeline
// and its four pipeline tables on the card. 0, or -1.
int dump_tables(const script &s, UB *table)
{
    const bool both = (geo_from_script & (GEO_CAL_BIT | GEO_STILL_BIT)) == (GEO_CAL_BIT | GEO_STILL_BIT);
    log_printf_color(COLOR_MAGENTA, "geo_from_script = %d", geo_from_script);
    if (both) {
        log_printf_color(COLOR_RED, "set calibration geometry from the script");
        wr_le32(table + VIG_T_X, UW(s.geo_cal[2]));
        wr_le32(table + VIG_T_Y, UW(s.geo_cal[3]));
        wr_le32(table + VIG_T_W, UW(s.geo_cal[0]));
        wr_le32(table + VIG_T_H, UW(s.geo_cal[1]));
    } else {
        log_printf_color(COLOR_RED, "set calibration geometry with default setting start_x 0");
        wr_le32(table + VIG_T_X, 0);
        wr_le32(table + VIG_T_Y, 0);
        wr_le32(table + VIG_T_W, s.width);
        wr_le32(table + VIG_T_H, s.height);
    }
    heap_buf bufs[4];
    for (heap_buf &b : bufs)
        if (!b.get(VIG_RAWENC_TABLE)) {
            log_printf_color(COLOR_RED, "t cal -vigtool: no memory for the pipeline tables");
            return -1;
        }
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "d:\\vig00.bin");
    ff_file *f = ff_fopen(path, "w");
    if (f == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s vig_gain_table  fail", path);
        return -1;
    }
    calib_vig_apply_single(table, 0);
    UB req[20] = {1, table[VIG_T_SHIFT]};
    for (int k = 0; k < 4; k++) {
        memset(bufs[k].p, 0, VIG_RAWENC_TABLE);
        wr_le32(req + 4 + 4 * k, addr(bufs[k].p));
    }
    log_printf_color(COLOR_MAGENTA, "geo_from_script = %d", geo_from_script);
    UW window[5] = {0, 0, s.width, s.height, 1};
    if (both) {
        log_printf_color(COLOR_RED, "set still geometry from the script");
        window[0] = UW(s.geo_still[2]), window[1] = UW(s.geo_still[3]);
        window[2] = UW(s.geo_still[0]), window[3] = UW(s.geo_still[1]);
        geo_from_script = 0;
    } else {
        log_printf_color(COLOR_RED, "set still geometry with default setting start_x 0");
    }
    VQP_sensor_img_cmd(SIMG_VIG_TABLES, addr(req), addr(window));
    bool ok = true;
    for (heap_buf &b : bufs) ok = ff_fwrite(b.p, 1, VIG_RAWENC_TABLE, f) == VIG_RAWENC_TABLE && ok;
    if (ff_fclose(f) != 0 || !ok) {
        log_printf_color(COLOR_RED, "ff_fwrite fail.");
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int test_cal_vigtool(void *env, int argc, char **argv)
{
    if (argc != 3) {
        zelqsh_printf(static_cast<zelqsh_env *>(env), "t cal -vigtool script_name\n");
        return -1;
    }
    geo_from_script = 0;
    script s{};
    if (spec_read(argv[2], on_line, &s) != 0) return -1;

    heap_buf mem(sizeof(vig_calib_ctx));
    if (mem.p == nullptr) return -1;
    vig_calib_ctx *ctx = reinterpret_cast<vig_calib_ctx *>(mem.p);
    *ctx = vig_calib_ctx{};
    log_printf("[VIG_CAL PARAM] s3d_cal_info: %d", s.s3d);
    log_printf("[VIG_CAL PARAM] save_file_flag_MW: %d", s.save_flag);
    log_printf("[VIG_CAL PARAM] lookup_shift: %d", s.lookup_shift);
    log_printf("[VIG_CAL PARAM] threshold: %d", s.threshold);
    log_printf("[VIG_CAL PARAM] compensate_ratio: %d", s.comp);
    log_printf("[VIG_CAL PARAM] manual_black_level: %d", s.black);

    held h;
    VQP_img_algo_cmd(IMG_AAA_SWITCH_GET, addr(h.aaa), 0);
    const UB off[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
    cal_site *site = calib_get_site(CAL_SITE_VIGNETTE);
    if (site == nullptr || site->dram_shadow == nullptr) return fail_late(h);
    UB *table = site->dram_shadow + VIG_TABLE_AT(0);
    wr_le32(table + VIG_T_ZOOM, 0);
    wr_le32(table + VIG_T_STEPS, 1);
    const int ceiling = calib_vig_shift_limit(s.lookup_shift);
    if (ceiling < 0) return fail_late(h);
    ctx->threshold = s.threshold > ceiling ? UH(ceiling) : s.threshold;
    ctx->debug = s.save_flag, ctx->gain_shift = s.lookup_shift, ctx->compensation_ratio = s.comp;
    for (H &b : ctx->black) b = s.black;
    ctx->table = table;

    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "d:\\vig.raw");
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s vig_raw  fail", path);
        return fail_late(h);
    }
    // The computation reads the frame at its line pitch (the width rounded up to 16 samples):
    // memory and read cover that.
    const UW size = UW((s.width + 15u) & ~15u) * s.height * 2u;
    app_dsp_mem_slot slot{};
    slot.size = (size + 2 * MIB - 1) / (2 * MIB) * 2 * MIB;
    slot.unit = APP_DSP_MEM_UNIT_BYTE;
    const int pipe = app_pipe_get_rec_pipe(APP_PIPE_REC_CURRENT);
    if (size == 0 || pipe < 0 || app_dsp_mem_util_get(UW(pipe), &slot) <= 0 || slot.addr == 0) {
        ff_fclose(f);
        log_printf_color(COLOR_RED, "t cal -vigtool: no DSP memory for a %d x %d frame", s.width, s.height);
        return fail_late(h);
    }
    h.dsp = slot.addr;
    void *raw = reinterpret_cast<void *>(static_cast<uintptr_t>(slot.addr));
    const UW got = ff_fread(raw, 4, size / 4, f) * 4;
    ff_fclose(f);
    if (got != size) {
        log_printf_color(COLOR_RED, "t cal -vigtool: %s holds %u bytes of the %u of a %d x %d frame", path, unsigned(got),
                         unsigned(size), s.width, s.height);
        return fail_late(h);
    }
    log_printf("[t_app] Get size = %d, addr = 0x%x", int(size), unsigned(slot.addr));
    log_printf_color(COLOR_BLUE, "RAW data addr:0x%8x width %d height(%d)", unsigned(slot.addr), s.width, s.height);
    ctx->raw = static_cast<UH *>(raw);
    ctx->width = s.width, ctx->height = s.height, ctx->bayer = s.bayer;
    ctx->dark_corner = (s.s3d & 0x80) ? DARK_CORNER : 0;
    log_printf_color(COLOR_BLUE, "s3d_cal_info= %d DARK_CORNER_CHECK = %d", s.s3d & 0x80, 128);

    char reply[CAL_REPLY_LEN] = "";
    const int computed = calib_vig_compute(ctx, reply);
    if (h.dsp) app_dsp_mem_util_release(h.dsp);
    h.dsp = 0;
    const int dumped = dump_tables(s, table);
    if (computed != 0) return fail_late(h);
    return dumped;
}
