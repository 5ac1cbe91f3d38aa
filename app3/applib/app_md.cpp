// Motion detection on the image pipeline's luma tiles, fed by the recorder's per-frame
// post-processing call.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/registry.h>
#include <recorder/rec_codes.h>
#include <recorder/rec_preview_proc.h>

#include "app3/app_image.h"
#include "app3/app_md.h"

namespace {

struct event_rec {
    app_md_event_state pub;
    UW quiet;
};

struct md_state {
    ID mutex = 0;                  // 0 while not created
    W handle = -1;                 // the recorder's id of the frame callback
    UW skip = 0;
    app_md_event_fn cb = nullptr;
    app_md_detect_fn detect = app_md_detect;
    app_md_roi_cfg cfg[APP_MD_REGIONS] = {};
    app_md_roi_work work[APP_MD_REGIONS] = {};
    event_rec ev[APP_MD_REGIONS] = {};
    app_img_tile_rec *luma = nullptr;   // two records: current and previous
    void *luma_raw = nullptr;
    UW cur = 0;
};
md_state md;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

class lock {
public:
    lock() { if (md.mutex) loc_mtx(md.mutex); }
    ~lock() { if (md.mutex) unl_mtx(md.mutex); }
};

int frame_cb(const preview_proc_info *info) { return app_md_frame(info); }
const preview_proc_impl frame_impl = {frame_cb};

int enable_req(UW on)
{
    const UW req[2] = {static_cast<UW>(md.handle), on};
    return VQP_recorder_cmd(REC_CMD_ENABLE_PREVIEW_PROC, 0, addr(req));
}

int rebuild(UW i)
{
    const app_md_roi_cfg &c = md.cfg[i];
    if (c.col + c.width > APP_MD_COLS || c.row + c.height > APP_MD_ROWS)
        return -1;
    app_md_roi_work &w = md.work[i];
    w = app_md_roi_work{};
    if (!c.valid)
        return 0;
    w.valid = c.valid;
    w.sensitivity = c.sensitivity;
    for (UW r = c.row; r < UW(c.row + c.height); r++)
        for (UW col = c.col; col < UW(c.col + c.width); col++) {
            w.mask[r][col] = 1;
            w.tiles++;
        }
    w.threshold = static_cast<UH>(c.threshold < APP_MD_THRESHOLD_MAX ? c.threshold : APP_MD_THRESHOLD_MAX);
    w.threshold_sq = UW(w.threshold) * w.threshold;
    w.period = 1;
    w.countdown = 0;
    return 0;
}

}  // namespace

extern "C" int app_md_detect(const app_md_roi_work *roi, const UH *cur, const UH *prev)
{
    if (roi->tiles == 0 || roi->sensitivity == 0) {
        log_printf("[Debug - MD] roi_data->tiles_num = %d", roi->tiles);
        log_printf("[Debug - MD] roi_data->sensitivity = %d", roi->sensitivity);
        return 0;
    }
    UW d[APP_MD_ROWS * APP_MD_COLS] = {};
    UW sum = 0, changed = 0;
    for (UW t = 0; t < APP_MD_ROWS * APP_MD_COLS; t++) {
        if (!roi->mask[t / APP_MD_COLS][t % APP_MD_COLS])
            continue;
        d[t] = cur[t] > prev[t] ? UW(cur[t] - prev[t]) : UW(prev[t] - cur[t]);
        if (d[t] > UW(roi->sensitivity) * (prev[t] / 100u))
            changed++;
        sum += d[t];
    }
    const uint64_t n = changed ? changed : 1;
    const int64_t mean = sum / roi->tiles;
    uint64_t acc = 0;
    for (UW t = 0; t < APP_MD_ROWS * APP_MD_COLS; t++)
        if (roi->mask[t / APP_MD_COLS][t % APP_MD_COLS] && d[t] > 0) {
            const int64_t e = int64_t(d[t]) - mean;
            acc += uint64_t(e * e);
        }
    uint64_t v = acc / (n * n);
    if (v > APP_MD_VAR_CAP)
        v = APP_MD_VAR_CAP;
    return roi->threshold_sq < v ? 1 : 0;
}

extern "C" void app_md_set_detector(app_md_detect_fn fn) { md.detect = fn ? fn : app_md_detect; }

extern "C" int app_md_register_cb(app_md_event_fn cb)
{
    md.cb = cb;
    return 0;
}

extern "C" int app_md_init(void)
{
    if (!md.luma) {
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, &md.luma_raw, 2 * sizeof(app_img_tile_rec), 32, 1) == 0 && a) {
            md.luma = static_cast<app_img_tile_rec *>(a);
            memset(md.luma, 0, 2 * sizeof(app_img_tile_rec));
        }
    }
    if (!md.mutex) {
        const T_CMTX c = {TA_TFIFO, 0};
        const ER_ID m = acre_mtx(&c);
        md.mutex = m > 0 ? static_cast<ID>(m) : 0;
    }
    if (md.handle < 0) {
        const int h = VQP_recorder_cmd(REC_CMD_PREVIEW_PROC_REGISTER, 0, addr(&frame_impl));
        md.handle = h >= 0 ? h : -1;
    }
    return 0;
}

extern "C" int app_md_enable(void)
{
    if (md.skip == 0)
        md.skip = 1;
    return enable_req(1);
}

extern "C" int app_md_disable(void) { return enable_req(0); }

extern "C" int app_md_finish(void)
{
    enable_req(0);
    if (md.mutex)
        del_mtx(md.mutex);
    md.mutex = 0;
    if (md.luma_raw)
        rel_mpl_align_buf_heap(md.luma_raw, 1);
    md.luma = nullptr;
    md.luma_raw = nullptr;
    return 0;
}

extern "C" int app_md_set_roi(UW index, const app_md_roi_cfg *cfg)
{
    if (index >= APP_MD_REGIONS || !cfg)
        return -1;
    lock l;
    const app_md_roi_cfg old = md.cfg[index];
    md.cfg[index] = *cfg;
    const int r = rebuild(index);
    if (r < 0)
        md.cfg[index] = old;   // a region outside the grid leaves the previous one
    return r;
}

extern "C" int app_md_get_roi(UW index, app_md_roi_cfg *out)
{
    if (index >= APP_MD_REGIONS || !out)
        return -1;
    lock l;
    *out = md.cfg[index];
    return 0;
}

extern "C" int app_md_get_event(UW index, app_md_event_state *out)
{
    if (index >= APP_MD_REGIONS || !out)
        return -1;
    lock l;
    *out = md.ev[index].pub;
    return 0;
}

extern "C" int app_md_get_work(UW index, app_md_roi_work *out)
{
    if (index >= APP_MD_REGIONS || !out)
        return -1;
    lock l;
    *out = md.work[index];
    return 0;
}

extern "C" int app_md_frame(const void *)
{
    if (!md.luma)
        return -1;
    bool changed = false;
    {
        lock l;
        md.cur ^= 1u;
        app_img_tile_rec &cur = md.luma[md.cur];
        const app_img_tile_rec &prev = md.luma[md.cur ^ 1u];
        if (VQP_img_algo_cmd(IMG_CMD_TILE_LUMA, 0, addr(&cur)) < 0)
            return 0;
        if (md.skip) {
            md.skip--;
            return 0;
        }
        for (UW i = 0; i < APP_MD_REGIONS; i++) {
            app_md_roi_work &w = md.work[i];
            if (!w.valid)
                continue;
            if (w.countdown) {
                w.countdown--;
                continue;
            }
            w.countdown = static_cast<UH>(w.period - 1);
            const int motion = md.detect(&w, cur.tile, prev.tile);
            event_rec &e = md.ev[i];
            if (e.pub.state == 0) {
                if (motion == 1) {
                    e.pub = {1, 1};
                    changed = true;
                }
            } else if (motion == 0) {
                if (++e.quiet >= APP_MD_QUIET_FRAMES) {
                    e.pub = {0, 2};
                    e.quiet = 0;
                    changed = true;
                }
            } else {
                e.quiet = 0;
            }
        }
    }
    if (!changed)
        return 0;
    if (!md.cb) {
        log_printf("Motion event but no callback registered");
        return 0;
    }
    app_md_event_state copy[APP_MD_REGIONS];
    {
        lock l;
        for (UW i = 0; i < APP_MD_REGIONS; i++)
            copy[i] = md.ev[i].pub;
    }
    md.cb(copy);
    return 0;
}
