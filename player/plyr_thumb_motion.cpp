// Motion thumbnails: the ring of queued motion pages with their display groups, the display step
// that composes one key frame of the head page from the decoded slot buffers on the outputs with
// MULTI_SCENE_DISPLAY, and the "Player thumb motion task" that runs it once per frame.
#include <cstring>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/cmd_dec.h"
#include "dsp/iav_status.h"
#include "dsp/sync.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "plyr_thumb_int.h"
#include "zq4/dsp_cmd_fields.h"

plyr_thumb_page G_plyr_thumb_ring[PLYR_THM_RING];

namespace {

namespace MSD = dsp_wire::multi_scene_display;
template <dsp_wire::field_name N>
constexpr const dsp_field &F = dsp_wire::field<MSD::fields, N>;

constexpr UB UNSET = 255;
constexpr W UNITS = 10000;
constexpr int DISPLAY_SCENES = 4;
constexpr UW REQ_BASE = 4;   // a request's byte 0 is the command's byte 4
constexpr UW REQ_SIZE = 124;
constexpr TMO FRAME_TMO = 3000;
constexpr UW MOTION_STACK = 8192;
constexpr PRI MOTION_PRI = 43;
constexpr UW RATIO_UNIT = 1000;
constexpr UW TYPE_LAST = 2;             // the slot buffer of type 2 (the last slot)
constexpr UH NO_QUEUE = 0xffff;         // a queue the DSP does not report counts as empty
constexpr UH RESCALE_LIMIT = 60;
constexpr int AFTER_LAST_FRAMES = 5, BEFORE_NEXT_FRAMES = 4;
constexpr TMO FRAMES_TMO = 1000;
constexpr UB PRELOAD_RETRIES = 2;        // past these a preload's wait holds no more display steps

UW motion_stack[MOTION_STACK / 4];

// One display entry: the slot buffer and its window on the main and the second output.
struct shown {
    UW type, index, rotation;
    W main[4], sec[4];
    UH in_w, in_h;
};

bool enabled(int ch) { return VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(ch), D1_LAYER_VIDEO) > 0; }

void put_scene(UB *r, int i, const shown &s)
{
    // The scene records of the display command lie 28 bytes apart.
    UB *rec = r + 28 * i;
    auto put = [&](const dsp_field &f, UW v) { dsp_field_put(rec, f, v, REQ_BASE); };
    put(F<"scene[0].input_width">, s.in_w);
    put(F<"scene[0].input_height">, s.in_h);
    put(F<"scene[0].main_output_offset_x">, UW(s.main[0]));
    put(F<"scene[0].main_output_offset_y">, UW(s.main[1]));
    put(F<"scene[0].main_output_width">, UW(s.main[2]));
    put(F<"scene[0].main_output_height">, UW(s.main[3]));
    put(F<"scene[0].sec_output_offset_x">, UW(s.sec[0]));
    put(F<"scene[0].sec_output_offset_y">, UW(s.sec[1]));
    put(F<"scene[0].sec_output_width">, UW(s.sec[2]));
    put(F<"scene[0].sec_output_height">, UW(s.sec[3]));
    put(F<"scene[0].main_rotation">, s.rotation);
    put(F<"scene[0].sec_rotation">, s.rotation);
    put(F<"scene[0].thumbnail_id">, s.index);
    put(F<"scene[0].thumbnail_type">, s.type);
}

// Sends the entries four to a command; the last carries the page's extra buffers.
void send_display(const shown *e, int n, const plyr_thumb_page_hdr &h)
{
    for (int first = 0; first < n; first += DISPLAY_SCENES) {
        const int cnt = n - first < DISPLAY_SCENES ? n - first : DISPLAY_SCENES;
        const bool last = first + cnt == n;
        UB r[REQ_SIZE] = {};
        dsp_field_put(r, F<"total_scenes">, UW(n), REQ_BASE);
        dsp_field_put(r, F<"start_scene_num">, UW(first), REQ_BASE);
        dsp_field_put(r, F<"scene_num">, UW(cnt), REQ_BASE);
        dsp_field_put(r, F<"end">, last ? 1 : 0, REQ_BASE);
        for (int i = 0; i < cnt; i++) put_scene(r, i, e[first + i]);
        if (last) {
            dsp_field_put(r, F<"main_osd_daddr">, h.extra1, REQ_BASE);
            dsp_field_put(r, F<"sec_osd_daddr">, h.extra2, REQ_BASE);
        }
        dsp_multi_scene_display(r);
    }
}

void post(UW id) { mw_msgmgr_post(id, 0, 0); }

// A preload waiting for its pictures holds the display steps: the wait ends when the picture
// counter's low byte is the expected one, or after more than 2 retries.
bool preload_holds(plyr_thumb_pipe *p)
{
    if (!p->preload_waiting) return false;
    const int n = get_decode_pic_number();
    if ((n >= 0 && UB(n) == p->preload_expect) || p->preload_retry > PRELOAD_RETRIES) {
        p->preload_waiting = 0, p->preload_retry = 0;
        return false;
    }
    p->preload_retry++;
    return true;
}

void vdsp_task(VP_INT)
{
    for (;;) {
        while (plyr_wait_frame(FRAME_TMO) != 0) log_printf("plyr_thumb_vdsp_task(): lost VDSP for more than 3000ms!");
        dly_tsk(7);
        plyr_thumb_pipe *p = G_plyr_thumb;
        if (p == nullptr) continue;
        if (preload_holds(p)) continue;
        const int r = plyr_thumb_motion_step();
        if (p->stop_request && (r == PLYR_THM_STEP_EMPTY || r == PLYR_THM_STEP_VOUT_CHANGE)) {
            iav_wait_vcap_2(1, 2000);
            loc_mtx(p->mutex_id);
            p->head = p->tail;
            p->key = 0;
            unl_mtx(p->mutex_id);
            plyr_stop_decode(PLYR_STOP_CLEAR);
            p->stop_request = 0;
        }
    }
}

}  // namespace

void plyr_thumb_motion_reset(plyr_thumb_pipe *p)
{
    p->head = p->tail = 0;
    p->key = 0;
    p->shown_type2 = 0;
    for (plyr_thumb_group &g : p->group) g.first = g.last = UNSET;
    p->group_w = p->group_r = 0;
}

int plyr_thumb_queue_page(plyr_thumb_pipe *p, const plyr_thumb_page_hdr *hdr, bool one_rect)
{
    // A page's entries and key frames are bounded by the ring's page record.
    if (hdr == nullptr || hdr->entries > PLYR_THM_PAGE_ENTRIES || hdr->keys < 1 || hdr->keys > PLYR_THM_KEYS ||
        (hdr->entries > 0 && hdr->entries_addr == 0)) {
        log_printf("plyr_thumb_queue_page: page refused (%u entries, %u key frames)", hdr ? unsigned(hdr->entries) : 0u,
                   hdr ? unsigned(hdr->keys) : 0u);
        return -1;
    }
    loc_mtx(p->mutex_id);
    const UB next = UB((p->tail + 1) % PLYR_THM_RING);
    if (next == p->head) {
        unl_mtx(p->mutex_id);
        return -1;
    }
    plyr_thumb_page &pg = G_plyr_thumb_ring[p->tail];
    pg.hdr = *hdr;
    pg.hdr.entries_addr = UW(uintptr_t(pg.entry));
    const auto *src = reinterpret_cast<const plyr_thumb_entry *>(uintptr_t(hdr->entries_addr));
    for (int i = 0; i < hdr->entries; i++) {
        pg.entry[i] = src[i];
        if (one_rect)
            for (plyr_thumb_key &k : pg.entry[i].key) std::memcpy(k.win[1], k.win[0], sizeof k.win[0]);
    }
    plyr_thumb_group &g = p->group[p->group_w];
    if (hdr->type == 1 && g.first == UNSET) {
        g.first = p->tail;
    } else if (hdr->type == 0 && g.first != UNSET) {
        g.last = p->tail;
        p->group_w = UB((p->group_w + 1) % PLYR_THM_GROUPS);
        p->group[p->group_w].first = p->group[p->group_w].last = UNSET;
    }
    p->tail = next;
    unl_mtx(p->mutex_id);
    mq_snd_msg(G_plyr_stmgr.queue_id, PLYR_THM_MOTION_START, UW(p->pipe_id), 0);
    return 0;
}

void plyr_thumb_fit_motion(const plyr_thumb_pipe *, const W win[4], W ratio, UW rotation, const d1_chan &c, W out[4])
{
    int64_t pw = ratio > 0 ? ratio : W(RATIO_UNIT), ph = W(RATIO_UNIT);
    if (rotation == PLYR_ROT_90 || rotation == PLYR_ROT_270) {
        const int64_t t = pw;
        pw = ph, ph = t;
    }
    // The output's pixels need not be square (an LCD of 960 x 240 for a 16:9 screen): the
    // picture's aspect in pixels is its aspect over the pixel aspect (width over height).
    const int64_t par = c.pixel_ar > 0.0f ? int64_t(c.pixel_ar * float(RATIO_UNIT) + 0.5f) : 0;
    if (par > 0) pw *= RATIO_UNIT, ph *= par;
    W w = win[2], h = win[3];
    if (w > 0 && h > 0) {
        // Fit the picture's aspect inside the window, keeping the smaller side.
        if (int64_t(w) * ph > int64_t(h) * pw) w = W(int64_t(h) * pw / ph);
        else h = W(int64_t(w) * ph / pw);
        w = (w + 1) & ~1, h = (h + 1) & ~1;
        if (w > win[2]) w = win[2] & ~1;
        if (h > win[3]) h = win[3] & ~1;
    }
    out[0] = win[0] + (win[2] - w) / 2;
    out[1] = win[1] + (win[3] - h) / 2;
    out[2] = w;
    out[3] = h;
}

bool plyr_thumb_outside(const W w[4], const d1_chan &c)
{
    if (w[2] == 0 || w[3] == 0) return false;
    return w[0] >= W(c.vout_w) || w[1] >= W(c.vout_h) || w[0] + w[2] <= 0 || w[1] + w[3] <= 0;
}

void plyr_thumb_motion_window(const plyr_thumb_pipe *p, const W src[4], W ratio, UW rotation, const d1_chan &c, W out[4])
{
    if (p->coord_pixels) {
        std::memcpy(out, src, 4 * sizeof(W));
    } else {
        const W px[4] = {
            W(int64_t(src[0]) * c.vout_w / UNITS), W(int64_t(src[1]) * c.vout_h / UNITS),
            W(int64_t(src[2]) * c.vout_w / UNITS), W(int64_t(src[3]) * c.vout_h / UNITS),
        };
        plyr_thumb_fit_motion(p, px, ratio, rotation, c, out);
    }
    out[0] &= ~1;
    out[1] &= ~1;
}

int plyr_thumb_motion_step(void)
{
    plyr_thumb_pipe *p = G_plyr_thumb;
    if (p == nullptr) return PLYR_THM_STEP_EMPTY;
    if (p->vout_changed) return PLYR_THM_STEP_VOUT_CHANGE;
    // In motion mode 0 the motion routine works the ring through; the step leaves it alone.
    if (p->motion_mode == 0) return PLYR_THM_STEP_EMPTY;
    loc_mtx(p->mutex_id);
    if (p->head == p->tail) {
        unl_mtx(p->mutex_id);
        return PLYR_THM_STEP_EMPTY;
    }
    if (p->group_r != p->group_w) {
        p->group_r = UB((p->group_r + 1) % PLYR_THM_GROUPS);
    } else if (p->group[p->group_r].first == p->head) {
        unl_mtx(p->mutex_id);
        return PLYR_THM_STEP_GROUP_OPEN;
    }
    const bool on1 = enabled(1), on0 = enabled(0);
    if (!on1 && !on0) {
        unl_mtx(p->mutex_id);
        log_printf("plyr_thumb_motion(): Vout_enable[0] %x, Vout_enable[1] %x, no Vout, no decode.", 0u, 0u);
        return 0;
    }
    d1_chan c_main = {}, c_sec = {};
    plyr_get_vout_info(on1 ? 1 : 0, &c_main, 1);
    const bool both = on1 && on0;
    if (both) plyr_get_vout_info(0, &c_sec, 1);
    const int main_ch = on1 ? 1 : 0;
    plyr_thumb_page &pg = G_plyr_thumb_ring[p->head];
    const int k = p->key;
    shown list[PLYR_THM_PAGE_ENTRIES];
    int n = 0;
    for (int layer = 0; layer < PLYR_THM_LAYERS; layer++) {
        for (int i = 0; i < pg.hdr.entries; i++) {
            const plyr_thumb_entry &e = pg.entry[i];
            const plyr_thumb_key &key = e.key[k];
            if (key.layer != layer || key.decode != 0 || (e.slot_id & p->id_mask) == p->id_mask) continue;
            const int slot = p->pools_ready ? plyr_thumb_slot_of(p, e.type, e.slot_id) : -1;
            if (slot < 0 || !p->used[slot] || !p->decoded[slot]) continue;
            const plyr_thumb_param &prm = p->param[slot];
            shown s = {};
            s.type = e.type;
            s.index = e.type == 2 ? 0 : e.slot_id;
            s.rotation = plyr_combine_rotation(prm.flags, UW(pg.hdr.rotation) << PLYR_ROT_SHIFT);
            s.in_w = prm.w, s.in_h = prm.h;
            plyr_thumb_motion_window(p, key.win[main_ch], prm.ratio, s.rotation, c_main, s.main);
            if (both) plyr_thumb_motion_window(p, key.win[0], prm.ratio, s.rotation, c_sec, s.sec);
            if (!pg.hdr.keep && plyr_thumb_outside(s.main, c_main) && (!both || plyr_thumb_outside(s.sec, c_sec))) continue;
            list[n++] = s;
        }
    }
    if (p->subst == 1) {
        p->key = 0;
        p->head = p->tail;
        unl_mtx(p->mutex_id);
        return PLYR_THM_STEP_SKIPPED;
    }
    // The JPEG decoder must have room: after a step that showed the last slot's buffer both its
    // queues must have drained (then four frames more), else the CABAC queue must be empty and
    // the rescale queue hold at most 60 entries; otherwise the step is tried again next frame.
    UH cabac = 0, rescale = 0;
    plyr_jpeg_queues(&cabac, &rescale);
    const bool cabac_empty = cabac == 0 || cabac == NO_QUEUE, rescale_empty = rescale == 0 || rescale == NO_QUEUE;
    if (p->shown_type2) {
        if (!cabac_empty || !rescale_empty) {
            unl_mtx(p->mutex_id);
            return PLYR_THM_STEP_SKIPPED;
        }
        iav_wait_vcap_2(BEFORE_NEXT_FRAMES, FRAMES_TMO);
    } else if (!cabac_empty || (rescale != NO_QUEUE && rescale > RESCALE_LIMIT)) {
        unl_mtx(p->mutex_id);
        return PLYR_THM_STEP_SKIPPED;
    }
    send_display(list, n, pg.hdr);
    bool last_slot = false;
    for (int i = 0; i < n; i++) last_slot = last_slot || list[i].type == TYPE_LAST;
    p->shown_type2 = last_slot ? 1 : 0;
    bool done = false, empty = false;
    if (++p->key >= pg.hdr.keys) {
        p->key = 0;
        p->head = UB((p->head + 1) % PLYR_THM_RING);
        p->pages_shown++;
        done = true;
        empty = p->head == p->tail;
    }
    unl_mtx(p->mutex_id);
    if (last_slot) iav_wait_vcap_2(AFTER_LAST_FRAMES, FRAMES_TMO);
    if (done) post(PLYR_THM_MSG_PAGE_STEP);
    if (empty) {
        post(PLYR_THM_MSG_SHOWN);
        return PLYR_THM_STEP_EMPTY;
    }
    return 0;
}

int plyr_thumb_task_create(plyr_thumb_pipe *p)
{
    if (p->task_created) {
        if (!p->task_running) rsm_tsk(p->motion_task);
        p->task_running = 1;
        return 0;
    }
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(vdsp_task), MOTION_PRI, sizeof motion_stack, motion_stack};
    const ER_ID id = acre_tsk(&ct);
    if (id <= 0) {
        log_printf_color(COLOR_RED, "plyr_thumb_task_create: can't get task id");
        return -1;
    }
    task_name_set(id, "Player thumb motion task");
    p->motion_task = UH(id);
    p->task_created = 1;
    p->task_running = 1;
    return 0;
}
