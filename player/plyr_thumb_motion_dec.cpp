// The motion routine of motion mode 0: the flow-control task works the queued motion pages
// through itself. For each key frame of a page, layer by layer, each entry's picture is demuxed
// into the bits FIFO (unless its slot holds it already and the key frame does not ask for it
// again), decoded into its slot buffer and shown at the key frame's windows, three scenes to a
// MULTI_SCENE_DECODE_ADV_2 command; the next key frame follows a frame later. Each page done posts
// 0xc0000012, the end of the run 0xc0000008.
#include <cstring>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/sync.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "plyr_thumb_int.h"

namespace {

constexpr UB KIND_MOVIE = 1;
constexpr UW ROT_SHIFT = 12, ROT_MASK = 0xf;
constexpr TMO FRAME_TMO = 100;         // ms: the wait for the frame between two key frames
constexpr RELTIM VOUT_RETRY_MS = 10;
constexpr UW JPEG_QUEUE_LIMIT = 60;   // an output change pending: the run is asked again after it

void set_state(plyr_thumb_pipe *p, W s)
{
    plyr_flag_wait(PLYR_FLG_THUMB_LOCK);
    p->pipe_state = s;
    plyr_flag_set(PLYR_FLG_THUMB_LOCK);
}

bool enabled(int ch) { return VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(ch), D1_LAYER_VIDEO) > 0; }

// The display channels of the enabled outputs: the main one is channel 1 when it runs.
struct outputs {
    d1_chan cm = {}, c0 = {};
    bool both = false;
    int main_ch = 1;
};

// What one key frame sends: its scenes and the slots whose pictures it decodes.
struct key_batch {
    plyr_thumb_dec_entry e[PLYR_THM_PAGE_ENTRIES];
    int decoding[PLYR_THM_PAGE_ENTRIES];
    int n = 0, pictures = 0;
};

int slot_of(const plyr_thumb_pipe *p, UW type, UW id)
{
    if (type == 2) return int(p->slots - 1);
    return plyr_thumb_slot_of(p, type, id);
}

// Entry `e` at key frame k as a scene of the batch (nothing when it is empty, its slot unused or
// its windows lie wholly outside the outputs).
void gather_entry(plyr_thumb_pipe *p, const plyr_thumb_page &pg, const plyr_thumb_entry &e, int k, const outputs &o, key_batch &b)
{
    const plyr_thumb_key &key = e.key[k];
    if (e.type > 2 || (e.slot_id & p->id_mask) == p->id_mask) return;
    loc_mtx(p->mutex_id);
    const int slot = p->pools_ready ? slot_of(p, e.type, e.slot_id) : -1;
    if (slot < 0 || !p->used[slot]) {
        unl_mtx(p->mutex_id);
        return;
    }
    // Another file in the slot than the one it holds: its picture is decoded again.
    if (p->param[slot].file_id != e.file_id) {
        p->param[slot].file_id = e.file_id;
        p->decoded[slot] = 0;
    }
    const plyr_thumb_param prm = p->param[slot];
    const bool held = p->decoded[slot] && key.decode == 0;
    plyr_thumb_pic pic = {};
    std::memcpy(pic.name, p->names[slot], sizeof pic.name);
    pic.name[sizeof pic.name - 1] = '\0';
    unl_mtx(p->mutex_id);
    plyr_thumb_dec_entry &x = b.e[b.n];
    x = plyr_thumb_dec_entry{};
    x.type = e.type;
    x.index = e.type == 2 ? 0 : e.slot_id;
    x.rotation = UB(plyr_combine_rotation(prm.flags, UW(pg.hdr.rotation) << PLYR_ROT_SHIFT) & ROT_MASK);
    plyr_thumb_motion_window(p, key.win[o.main_ch], prm.ratio, x.rotation, o.cm, x.main);
    if (o.both) plyr_thumb_motion_window(p, key.win[0], prm.ratio, x.rotation, o.c0, x.sec);
    x.has_sec = o.both ? 1 : 0;
    if (plyr_thumb_outside(x.main, o.cm) && (!o.both || plyr_thumb_outside(x.sec, o.c0))) return;
    x.show = 1;
    if (!held) {
        pic.kind = UB(prm.kind);
        pic.mode = prm.pic_mode;
        pic.module_id = prm.module_id;
        pic.rotation = UB(prm.flags >> ROT_SHIFT & ROT_MASK);
        p->dmx.stream_word[0] = prm.stream1, p->dmx.stream_word[1] = prm.stream2;
        p->dmx.playlist_id = UW(prm.playlist_id);
        // A picture that cannot be demuxed (and has no open-fail image) is left out.
        if (plyr_thumb_demux_picture(p, pic) < 0) return;
        x.bits = p->dmx.placed_at, x.size = p->dmx.placed_size;
        x.h264 = pic.kind == KIND_MOVIE ? 1 : 0;
        if (prm.crop_w && prm.crop_h) {
            x.crop[0] = prm.crop_x, x.crop[1] = prm.crop_y;
            x.crop[2] = prm.crop_w, x.crop[3] = prm.crop_h;
        }
        b.decoding[b.pictures++] = slot;
    }
    b.n++;
}

// Key frame k of the page: its entries layer by layer (layers 0 to 5; others are never drawn).
void gather(plyr_thumb_pipe *p, const plyr_thumb_page &pg, int k, const outputs &o, key_batch &b)
{
    b.n = b.pictures = 0;
    for (int layer = 0; layer < PLYR_THM_LAYERS; layer++)
        for (int i = 0; i < pg.hdr.entries && b.n < PLYR_THM_PAGE_ENTRIES; i++)
            if (pg.entry[i].key[k].layer == layer) gather_entry(p, pg, pg.entry[i], k, o, b);
}

}  // namespace

int plyr_thumb_motion(plyr_thumb_pipe *p)
{
    if (p->vout_changed) {
        dly_tsk(VOUT_RETRY_MS);
        mq_snd_msg(G_plyr_stmgr.queue_id, PLYR_THM_MOTION_START, UW(p->pipe_id), 0);
        return -1;
    }
    const bool on1 = enabled(1), on0 = enabled(0);
    if (!on1 && !on0) {
        log_printf("plyr_thumb_motion(): Vout_enable[0] %x, Vout_enable[1] %x, no Vout, no decode.", 0u, 0u);
        return 0;
    }
    if (!p->pools_ready || p->iav_obj <= 0) return -1;
    outputs o;
    o.main_ch = on1 ? 1 : 0;
    o.both = on1 && on0;
    plyr_get_vout_info(o.main_ch, &o.cm, 1);
    if (o.both) plyr_get_vout_info(0, &o.c0, 1);
    set_state(p, PLYR_THM_PS_OPENING);
    plyr_thumb_jpeg_settings(p, UH(o.cm.vout_w), UH(o.cm.vout_h));
    loc_mtx(p->mutex_id);
    // An empty ring shows the last page again, with its last key frame only.
    const bool again = p->head == p->tail;
    unl_mtx(p->mutex_id);
    static key_batch b;
    bool unwaited = false;
    UW before = 0;
    for (;;) {
        loc_mtx(p->mutex_id);
        if (!again && p->head == p->tail) {
            unl_mtx(p->mutex_id);
            break;
        }
        // The page stays where it is until head moves past it (queueing writes at the tail).
        const plyr_thumb_page &pg = G_plyr_thumb_ring[again ? (p->head + PLYR_THM_RING - 1) % PLYR_THM_RING : p->head];
        unl_mtx(p->mutex_id);
        const int keys = pg.hdr.keys > PLYR_THM_KEYS ? PLYR_THM_KEYS : pg.hdr.keys;
        for (int k = again ? keys - 1 : 0; k >= 0 && k < keys; k++) {
            if (k > 0 && !again) {
                iav_wait_vcap_2(1, FRAME_TMO);
                plyr_check_jpeg_queue(JPEG_QUEUE_LIMIT);
            }
            gather(p, pg, k, o, b);
            // The force-stop substitution drops this key frame and the page's others.
            if (p->subst == 1) break;
            if (b.n == 0) continue;
            before = plyr_thumb_decoded_count();
            plyr_thumb_send_adv2(b.e, b.n, 0, b.pictures == 0);
            unwaited = true;
            if (b.pictures == 0) continue;
            plyr_thumb_wait_decode(before);
            unwaited = false;
            loc_mtx(p->mutex_id);
            for (int i = 0; i < b.pictures; i++) p->decoded[b.decoding[i]] = 1;
            unl_mtx(p->mutex_id);
        }
        if (!again) {
            loc_mtx(p->mutex_id);
            p->head = UB((p->head + 1) % PLYR_THM_RING);
            p->pages_shown++;
            unl_mtx(p->mutex_id);
        }
        mw_msgmgr_post(PLYR_THM_MSG_PAGE_STEP, 0, 0);
        if (again) break;
    }
    if (unwaited) plyr_thumb_wait_decode(before);
    set_state(p, PLYR_THM_PS_SHOWN);
    mw_msgmgr_post(PLYR_THM_MSG_SHOWN, 0, 0);
    return 0;
}
