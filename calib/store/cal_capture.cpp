// The calibration capture: the context with its event flag, the recorder's postprocessing hooks,
// the preview-to-still cycle with its waits, the tuning tool's dump captures, and the still
// capture into a chosen JPEG name with the rename queue.
#include <stdio.h>
#include <string.h>

#include "app3/app_dmf.h"
#include "app3/app_pipe.h"
#include "app3/app_photo.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/tunivo.h"
#include "calib/tunivo_regs.h"
#include "core/heap.h"
#include "core/print.h"
#include "mw/stream.h"
#include "mwsys/registry.h"
#include "storage/ff.h"

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// Recorder pipe types that carry the hooks, and the six handlers in id order.
constexpr UW pipe_types[3] = {2, 32, 1};
enum { PP_RAW, PP_YUV, PP_HDR, PP_RAW_DUMP, PP_YUV_DUMP, PP_STAT_DUMP, PP_COUNT };
int (*const pp_fns[PP_COUNT])(UW, UW) = {_raw_postproc, _yuv_postproc, calib_hdr_postproc,
                                         calib_dump_raw2, calib_dump_yuv, calib_dump_stat};

struct capture_ctx {
    ID flag;
    UW active;
    UW flags;
    UW tuner_active;
    INT dump_mode, dump_param;
    INT pp_id[3][PP_COUNT];
    UB pp_enabled[3][PP_COUNT];
    INT null_stream;
    INT still_priority;
    UW blc_stat_dump, hdr_debug, bmp_dump;
};
capture_ctx ctx;
TMO capture_timeout = CALCAP_TIMEOUT_MS;
calib_pic_info raw_info, yuv_info;

constexpr INT system_still_priority = 2;

char cur_name[CALCAP_NAME_LEN] = "A:\\";
char jpg_prefix[CALCAP_PREFIX_LEN];

// Waits for every bit of `bits`, then clears them (unless `keep`).
int wait_bits(FLGPTN bits, const char *who, bool keep = false)
{
    FLGPTN got = 0;
    const ER e = twai_flg(ctx.flag, bits, TWF_ANDW, &got, capture_timeout);
    if (e != E_OK) {
        log_printf_color(1, "%s wait flag failed ErrorCode: %d %x", who, int(e), unsigned(got));
        return -1;
    }
    if (!keep) clr_flg(ctx.flag, ~bits);
    return 0;
}

int pipe_index(UW type)
{
    for (int i = 0; i < 3; i++)
        if (pipe_types[i] == type) return i;
    return -1;
}

// The current recorder pipe's type: that of the pipe set-up, the photo pipe when it names none
// of the three.
UW current_pipe(void)
{
    app_pipe_setup_rec s{};
    if (app_pipe_get_setup(&s) == 0 && pipe_index(s.rec_type) >= 0) return s.rec_type;
    return 2;
}

// The recorder's handle of a pipe type (commands take it as their first argument).
UW handle_of(UW type) { return UW(app_pipe_get_rec_pipe(type)); }

int pp_enable(UW pipe, int which, UW kind)
{
    const int p = pipe_index(pipe);
    if (p < 0 || ctx.pp_id[p][which] < 0) return -1;
    const UW rec[3] = {UW(ctx.pp_id[p][which]), kind, 0};
    const int r = VQP_recorder_cmd(REC_POSTPROC_ENABLE, handle_of(pipe), u(rec));
    if (r == 0) ctx.pp_enabled[p][which] = kind != POSTPROC_KIND_OFF;
    return r;
}

void pp_disable_all(void)
{
    for (int p = 0; p < 3; p++)
        for (int w = 0; w < PP_COUNT; w++)
            if (ctx.pp_enabled[p][w]) pp_enable(pipe_types[p], w, POSTPROC_KIND_OFF);
}

void set_still_priority(INT value)
{
    const UW rec[2] = {2, UW(value)};
    VQP_recorder_cmd(REC_STILL_PRIORITY, handle_of(1), u(rec));
    VQP_recorder_cmd(REC_STILL_PRIORITY, handle_of(2), u(rec));
}

// The recorder's fourth operation: (0, setting code, value).
void rec_setting(UW code, UW value)
{
    const UW a[3] = {0, code, value};
    mw_module_set(UW(mw_role_word[MW_ROLE_RECORDER]), a);
}

bool in_preview(UW pipe) { return VQP_recorder_cmd(REC_IS_PREVIEW, handle_of(pipe), 0) == 1; }

int start_cycle(UW flags, const calib_still_req *req, bool dumps)
{
    const UW pipe = current_pipe();
    ctx.active = 1;
    ctx.flags = flags;
    clr_flg(ctx.flag, 0);
    if (dumps) {
        if (flags & CALCAP_RAW) pp_enable(pipe, PP_RAW_DUMP, POSTPROC_KIND_RAW);
        if (flags & CALCAP_YUV) pp_enable(pipe, PP_YUV_DUMP, POSTPROC_KIND_YUV);
        if (ctx.blc_stat_dump) pp_enable(pipe, PP_STAT_DUMP, POSTPROC_KIND_RAW);
    } else {
        if (flags & CALCAP_RAW) pp_enable(pipe, PP_RAW, POSTPROC_KIND_RAW);
        if (flags & CALCAP_YUV) pp_enable(pipe, PP_YUV, POSTPROC_KIND_YUV);
    }
    set_still_priority(flags & CALCAP_PRIORITY ? system_still_priority : ctx.still_priority);
    if (in_preview(pipe)) {
        const int r = req ? calib_still_capture_start(0, req->p1, req->p2, req->p3) : calib_still_capture_start(0, -1, -1, 0);
        if (r < 0) return -1;
    }
    return 0;
}

// The rename queue: names of the JPEG files a capture created, each a heap copy.
ID rename_q;
VP_INT rename_q_words[10];

int queue_name(const char *name)
{
    char *copy = static_cast<char *>(fw_malloc(CALCAP_NAME_LEN));
    if (!copy) {
        log_printf("ERR %s() %d, malloc() fail", "_calib_send_rename_queue", __LINE__);
        return -1;
    }
    snprintf(copy, CALCAP_NAME_LEN, "%s", name);
    if (rename_q <= 0 || psnd_dtq(rename_q, VP_INT(copy)) != E_OK) {
        log_printf("ERR %s() %d, send queue fail", "_calib_send_rename_queue", __LINE__);
        fw_free(copy);
        return -1;
    }
    return 0;
}

// The name up to its extension.
size_t stem_len(const char *name)
{
    const char *dot = strrchr(name, '.');
    const char *bs = strrchr(name, '\\');
    return dot && (!bs || dot > bs) ? size_t(dot - name) : strlen(name);
}

int replace_file_part(const char *prefix)
{
    char *bs = strrchr(cur_name, '\\');
    if (!bs) {
        log_printf("ERR %s() line %d invalid cur_fn", "_calib_replace_filename", __LINE__);
        return -1;
    }
    const size_t dir = size_t(bs - cur_name) + 1;
    if (dir + strlen(prefix) + 4 >= CALCAP_NAME_LEN) {
        log_printf("ERR %s() line %d name too long for %s", "_calib_replace_filename", __LINE__, prefix);
        return -1;
    }
    snprintf(cur_name + dir, CALCAP_NAME_LEN - dir, "%s.JPG", prefix);
    return 0;
}

}  // namespace

extern "C" int calib_capture_init(void)
{
    if (ctx.flag > 0) del_flg(ctx.flag);
    memset(&ctx, 0, sizeof ctx);
    const T_CFLG cf = {TA_WMUL, 0};
    const ER_ID id = acre_flg(&cf);
    if (id <= 0) return -1;
    ctx.flag = id;
    for (auto &row : ctx.pp_id)
        for (INT &i : row) i = -1;
    ctx.null_stream = -1;
    ctx.dump_mode = -1;
    capture_timeout = CALCAP_TIMEOUT_MS;
    snprintf(cur_name, sizeof cur_name, "A:\\");
    jpg_prefix[0] = '\0';
    return 0;
}

extern "C" int calib_postproc_register(void)
{
    for (int p = 0; p < 3; p++)
        if (ctx.pp_id[p][PP_RAW] >= 0 || ctx.pp_id[p][PP_YUV] >= 0) {
            log_printf("postproc id already exist! RAW:%d YUV:%d", int(ctx.pp_id[p][PP_RAW]), int(ctx.pp_id[p][PP_YUV]));
            return -1;
        }
    // Checked before anything is registered, so that a repeated call leaves the first one's ids.
    if (ctx.null_stream >= 0) {
        log_printf("null steam id already exist!:%d", int(ctx.null_stream));
        return -1;
    }
    static const char *const raw_fail[3] = {"register raw postproc function fails!",
                                            "register dsc raw postproc function fails!",
                                            "register av raw postproc function fails!"};
    static const char *const yuv_fail[3] = {"register yuv postproc function fails!",
                                            "register dsc yuv postproc function fails!",
                                            "register av yuv postproc function fails!"};
    int result = 0;
    for (int p = 0; p < 3; p++) {
        if (app_pipe_get_rec_pipe(pipe_types[p]) < 0) continue;
        for (int w = 0; w < PP_COUNT; w++) {
            // {handler, kind}: the recorder copies it and answers the handler's id.
            const UW reg[2] = {UW(reinterpret_cast<uintptr_t>(pp_fns[w])), 0};
            const int id = VQP_recorder_cmd(REC_POSTPROC_REGISTER, handle_of(pipe_types[p]), u(reg));
            if (id < 0) {
                if (w == PP_RAW || w == PP_YUV) log_printf("%s", w == PP_RAW ? raw_fail[p] : yuv_fail[p]);
                result = -1;
                continue;
            }
            ctx.pp_id[p][w] = INT(id);
        }
    }
    // The stream that drops every write (the measuring null stream is the application's own); its
    // back-end refuses a second registration.
    UW sid = 0;
    if (VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_discard_ops), u(&sid)) == 0)
        ctx.null_stream = INT(sid);
    else
        result = -1;
    return result;
}

extern "C" int calib_set_dump_mode(int mode, int param)
{
    ctx.dump_mode = mode;
    ctx.dump_param = param;
    // The tuning engine takes the mode as its user mode and the parameter as its tuning mode, with
    // its process flag set; switching dumping off leaves the engine's modes as they are.
    if (mode >= 0) tunivo_set_modes(mode, 1, param);
    return VQP_img_algo_cmd(IMG_DUMP_MODE, UW(mode), UW(param));
}

extern "C" int calib_set_capture_timeout(int ms)
{
    capture_timeout = ms;
    return 0;
}

extern "C" int calib_preview_to_capture(UW flags, const calib_still_req *req)
{
    if (start_cycle(flags, req, false) < 0) return -1;
    if (flags & CALCAP_RAW) return wait_bits(CALEV_RAW_READY, "calib_preview_to_capture");
    // The YUV frame's bit stays for calib_get_yuv_picture, which waits for it again.
    if (flags & CALCAP_YUV) return wait_bits(CALEV_YUV_READY, "calib_get_yuv_picture", true);
    return 0;
}

extern "C" int calib_raw_capture(int dump_mode, calib_pic_info *out)
{
    calib_set_dump_mode(dump_mode, 0);
    const UB keep = app_photo_get_raw_capture();
    app_photo_set_raw_capture(1);
    int r = calib_preview_to_capture(CALCAP_RAW, nullptr);
    app_photo_set_raw_capture(keep);
    if (r >= 0) r = calib_get_raw_info(out);
    return r;
}

extern "C" int calib_get_raw_info(calib_pic_info *out)
{
    if (!(ctx.flags & CALCAP_RAW)) {
        log_printf("capture mode doesn't support RAW output");
        return -1;
    }
    *out = raw_info;
    return 0;
}

extern "C" int calib_get_yuv_picture(calib_pic_info *out)
{
    if (!(ctx.flags & CALCAP_YUV)) {
        log_printf("dump mode doesn't support YUV output");
        return -1;
    }
    if ((ctx.flags & CALCAP_RAW) && ctx.dump_param != 2 && ctx.dump_param != 3 && ctx.dump_param != 4)
        set_flg(ctx.flag, CALEV_RAW_RELEASED);
    if (wait_bits(CALEV_YUV_READY, "calib_get_yuv_picture") < 0) return -1;
    *out = yuv_info;
    if (ctx.tuner_active) {
        static tunivo_system sys;
        tunivo_get_system(&sys);
        out->width = sys.main_width;
        out->height = sys.main_height;
    }
    return 0;
}

extern "C" int calib_back_to_preview(void)
{
    FLGPTN release = 0;
    if (ctx.flags & CALCAP_RAW) release |= CALEV_RAW_RELEASED;
    if (ctx.flags & CALCAP_YUV) release |= CALEV_YUV_RELEASED;
    if (release) set_flg(ctx.flag, release);
    PRI old = 0;
    get_pri(TSK_SELF, &old);
    chg_pri(TSK_SELF, 55);
    const UW pipe = current_pipe();
    int r = 0;
    // Bounded by the capture time-out: a recorder that never returns to preview fails the cycle.
    TMO waited = 0;
    while (!in_preview(pipe)) {
        if (waited >= capture_timeout) {
            log_printf_color(1, "calib_back_to_preview: no preview after %d ms", int(waited));
            r = -1;
            break;
        }
        dly_tsk(30);
        waited += 30;
    }
    if (r == 0) dly_tsk(2000);
    chg_pri(TSK_SELF, old);
    pp_disable_all();
    set_still_priority(ctx.still_priority);
    rec_setting(REC_CALIB_STILL, 0);
    rec_setting(REC_CALIB_CYCLE_END, 0);
    ctx.active = 0;
    return r;
}

extern "C" int calib_wait_raw_ready(void) { return wait_bits(CALEV_RAW_READY, "calib_wait_raw_ready"); }
extern "C" int calib_wait_yuv_ready(void) { return wait_bits(CALEV_YUV_READY, "calib_wait_yuv_ready"); }
extern "C" int calib_wait_back_to_preview(void) { return wait_bits(CALEV_PREVIEW, "calib_wait_back_to_preview"); }
extern "C" int calib_yuv_release(void) { return set_flg(ctx.flag, CALEV_YUV_RELEASED) == E_OK ? 0 : -1; }

namespace {
int hook(UW info, calib_pic_info *copy, FLGPTN ready, FLGPTN released, const char *who)
{
    if (info) memcpy(copy, reinterpret_cast<const void *>(static_cast<uintptr_t>(info)), sizeof *copy);
    set_flg(ctx.flag, ready);
    if (wait_bits(released, who) < 0) return -1;
    clr_flg(ctx.flag, ~(ready | released));
    return 0;
}
}  // namespace

extern "C" int _raw_postproc(UW info, UW) { return hook(info, &raw_info, CALEV_RAW_READY, CALEV_RAW_RELEASED, "_raw_postproc"); }
extern "C" int _yuv_postproc(UW info, UW) { return hook(info, &yuv_info, CALEV_YUV_READY, CALEV_YUV_RELEASED, "_yuv_postproc"); }
extern "C" int calib_hdr_postproc(UW info, UW) { return VQP_img_algo_cmd(IMG_HDR_POSTPROC, info, 0); }

extern "C" int calib_capture_dump_start(UW flags, const calib_still_req *req) { return start_cycle(flags, req, true); }

extern "C" int calib_capture_dump_exit(void)
{
    calib_set_dump_mode(-1, 0);
    pp_disable_all();
    set_still_priority(ctx.still_priority);
    rec_setting(REC_CALIB_CYCLE_END, 0);
    ctx.active = 0;
    return 0;
}

extern "C" int calib_tuner_raw_start(int mode, const char *file)
{
    if (!file || tunivo_load(file) < 0) return -1;
    UW flags = CALCAP_YUV;
    // Mode 6 is the raw-to-raw run, which needs the raw dump; a raw-encode run cannot dump raw.
    if (mode == 6)
        flags |= CALCAP_RAW;
    else
        log_printf("[Tunivo]Raw encode doesn't support dump RAW");
    ctx.tuner_active = 1;
    return calib_capture_dump_start(flags, nullptr);
}

extern "C" int calib_set_blc_stat_dump(int on)
{
    if (on != 0 && on != 1) return -1;
    ctx.blc_stat_dump = UW(on);
    return 0;
}
extern "C" int calib_set_hdr_debug(int on)
{
    if (on != 0 && on != 1) return -1;
    ctx.hdr_debug = UW(on);
    return 0;
}
extern "C" int calib_set_tuner_active(int on)
{
    ctx.tuner_active = UW(on);
    return 0;
}

// The HDR debug dump's buffers: six zeroed, 32-byte aligned buffers sized from the video size
// (the long and short exposures' Y and UV planes, their blend map and a statistics block).
namespace {
void *hdr_buf[6], *hdr_raw[6];
}
extern "C" int calib_video_hdr_debug(void)
{
    UW size[4] = {};
    VQP_sensor_img_cmd(SIMG_VIDEO_SIZE, u(size), 0);
    const UW w = size[0], h = size[1];
    log_printf("%s() %d, w: %d h: %d", "calib_video_hdr_debug", __LINE__, int(w), int(h));
    const UW sizes[6] = {w * h, w * h, w * h, w * h, w * h / 4, 12672};
    for (int i = 0; i < 6; i++) {
        if (hdr_raw[i]) rel_mpl_align_buf_heap(hdr_raw[i], 1), hdr_raw[i] = hdr_buf[i] = nullptr;
        if (get_mpl_align_buf_heap(&hdr_buf[i], &hdr_raw[i], sizes[i], 32, 1) != 0) {
            log_printf("%s() %d, call get_mpl_align_buf() i = %d , size = %d", "calib_video_hdr_debug", __LINE__, i,
                       int(sizes[i]));
            hdr_raw[i] = hdr_buf[i] = nullptr;
            return -1;
        }
        memset(hdr_buf[i], 0, sizes[i]);
    }
    return 0;
}

extern "C" int calib_set_bmp_dump(UB enable)
{
    log_printf("Set tunivo dump bmp enable =%d ", enable);
    ctx.bmp_dump = enable;
    return 0;
}
extern "C" int calib_get_bmp_dump(void) { return int(ctx.bmp_dump); }

// --- still capture into a chosen name --------------------------------------------------------

extern "C" const char *calib_cur_name(void) { return cur_name; }
extern "C" int calib_set_cur_name(const char *name)
{
    if (strlen(name) >= sizeof cur_name) return -1;
    snprintf(cur_name, sizeof cur_name, "%s", name);
    return 0;
}

extern "C" int calib_set_jpg_prefix(const char *text, int length)
{
    if (!text) {
        jpg_prefix[0] = '\0';
        return 0;
    }
    const int n = length < 0 ? 0 : length > CALCAP_PREFIX_LEN - 1 ? CALCAP_PREFIX_LEN - 1 : length;
    memcpy(jpg_prefix, text, size_t(n));
    jpg_prefix[n] = '\0';
    return 0;
}

extern "C" int calib_dump_still_raw(void)
{
    if (app_dmf_pre_create_file(0, 0, u("JPG"), u(cur_name), 0) < 0) {
        log_printf("calib_dump_still_raw: app_dmf_pre_create_file fails");
        return -1;
    }
    cur_name[sizeof cur_name - 1] = '\0';
    return 0;
}

extern "C" int calib_rename_queue_add(const char *name)
{
    if (rename_q <= 0) {
        const T_CDTQ cq = {TA_TFIFO, 10, rename_q_words};
        const ER_ID q = acre_dtq(&cq);
        if (q <= 0) {
            log_printf("ERR %s() %d, create queue fail", "_calib_create_rename_queue", __LINE__);
            return -1;
        }
        rename_q = q;
    }
    return queue_name(name);
}

extern "C" int calib_still_capture_start(int burst, INT p1, INT p2, INT p3)
{
    if (calib_dump_still_raw() < 0) return -1;
    if (calib_rename_queue_add(cur_name) < 0) return -1;
    if (jpg_prefix[0] && replace_file_part(jpg_prefix) < 0) return -1;
    rec_setting(REC_CALIB_STILL, 1);
    return app_photo_still_trigger(burst, p1, p2, p3);
}

extern "C" int _calib_send_rename_queue(void)
{
    char name[CALCAP_NAME_LEN];
    const size_t want = stem_len(cur_name);
    for (int i = 0; i < 100; i++) {
        name[0] = '\0';
        if (app_dmf_get_cur_file(0, name, sizeof name) > 0) {
            name[sizeof name - 1] = '\0';
            if (stem_len(name) == want && strncmp(name, cur_name, want) == 0) return calib_rename_queue_add(name);
        }
        dly_tsk(50);
    }
    return -1;
}

extern "C" int calib_rename_jpg(const char *old_name, const char *new_name)
{
    ff_stat st{};
    if (ff_fstat(new_name, &st) == 0) {
        log_printf(" %s already exists, delete it", new_name);
        ff_remove(new_name);
    }
    if (ff_rename(old_name, new_name) < 0) {
        log_printf("rename %s as %s failed", old_name, new_name);
        return -1;
    }
    return 0;
}

extern "C" int _calib_receive_rename_queue(void)
{
    if (rename_q <= 0) return -1;
    T_RDTQ rq{};
    if (ref_dtq(rename_q, &rq) != E_OK) {
        log_printf("ERR %s() %d, get queue depth fail", "_calib_receive_rename_queue", __LINE__);
        return -1;
    }
    const UINT depth = rq.sdtqcnt;
    for (UINT i = 0; i < depth; i++) {
        VP_INT data = 0;
        if (prcv_dtq(rename_q, &data) != E_OK) {
            log_printf("ERR %s() %d, recevie queue fail", "_calib_receive_rename_queue", __LINE__);
            break;
        }
        char *old_name = reinterpret_cast<char *>(data);
        if (i + 1 < depth && jpg_prefix[0]) {
            char fresh[CALCAP_NAME_LEN + CALCAP_PREFIX_LEN + 16];
            const char *bs = strrchr(old_name, '\\');
            const int dir = bs ? int(bs - old_name) + 1 : 0;
            if (i == 0)
                snprintf(fresh, sizeof fresh, "%.*s%s.JPG", dir, old_name, jpg_prefix);
            else {
                char num[12];
                snprintf(num, sizeof num, "%d", int(i));
                snprintf(fresh, sizeof fresh, "%.*s%s%s.JPG", dir, old_name, jpg_prefix, num);
            }
            if (strlen(fresh) >= CALCAP_NAME_LEN)
                log_printf("rename %s as %s failed", old_name, fresh);
            else
                calib_rename_jpg(old_name, fresh);
        }
        fw_free(old_name);
    }
    jpg_prefix[0] = '\0';
    if (del_dtq(rename_q) != E_OK) log_printf("ERR %s() %d, destroy fail", "_calib_receive_rename_queue", __LINE__);
    rename_q = 0;
    return 0;
}

extern "C" int calib_next_file_number(void)
{
    const size_t stem = stem_len(cur_name);
    size_t i = stem;
    while (i > 0 && cur_name[i - 1] >= '0' && cur_name[i - 1] <= '9') {
        i--;
        if (cur_name[i] != '9') {
            cur_name[i]++;
            return 0;
        }
        cur_name[i] = '0';
    }
    return i == stem ? -1 : 0;
}
