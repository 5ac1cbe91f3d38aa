// Preload: pictures of the slot table decoded into their multi-scene slot buffers ahead of the
// motion pages that show them. Each listed slot in use and not yet decoded is demuxed into the
// bits FIFO (a movie's frame or a JPEG's picture of its mode) and decoded into its buffer, three
// to a MULTI_SCENE_DECODE_ADV_2 command, at the size of its picture in the slot (the buffer's
// size when the record gives none) and cut to the record's crop; once the decoder's decoded-picture
// number has moved by the pictures sent the slots count as decoded. A preload waits for the
// motion task to have shown the queued pages first, and stops at a pending substitution.
// The slicing preload does the same for JPEG slots only, their main pictures read in slices.
#include <cstring>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/cmd_dec.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "plyr_thumb_int.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace {

namespace ADV = dsp_wire::multi_scene_decode_adv_2;
template <dsp_wire::field_name N>
constexpr const dsp_field &F = dsp_wire::field<ADV::fields, N>;
constexpr UW REQ_BASE = 4;     // a request's byte 0 is the command's byte 4
constexpr UW SCENE_STRIDE = 36;
constexpr int SCENES = 3;
constexpr UW KIND_MOVIE = 1;
constexpr UW ROT_SHIFT = 12, ROT_MASK = 0xf;
constexpr UW SIZE_MASK = 0xffffff;
constexpr int DECODE_ONLY_FRAMES = 300;
constexpr int RING_FRAMES = 200;   // bounds the wait for the motion task to empty the ring
constexpr TMO FRAME_TMO = 50;
constexpr UB ABORT = 1;

void put_scene(UB *r, int i, const plyr_thumb_dec_entry &e, int direction)
{
    auto put = [&](const dsp_field &f, UW v) { dsp_field_put(r + SCENE_STRIDE * i, f, v, REQ_BASE); };
    put(F<"scene[0].input_offset_x">, e.crop[0]);
    put(F<"scene[0].input_offset_y">, e.crop[1]);
    put(F<"scene[0].input_width">, e.crop[2]);
    put(F<"scene[0].input_height">, e.crop[3]);
    put(F<"scene[0].main_output_offset_x">, UW(e.main[0]) & 0xffff);
    put(F<"scene[0].main_output_offset_y">, UW(e.main[1]) & 0xffff);
    put(F<"scene[0].main_output_width">, UW(e.main[2]));
    put(F<"scene[0].main_output_height">, UW(e.main[3]));
    if (e.has_sec) {
        put(F<"scene[0].sec_output_offset_x">, UW(e.sec[0]) & 0xffff);
        put(F<"scene[0].sec_output_offset_y">, UW(e.sec[1]) & 0xffff);
        put(F<"scene[0].sec_output_width">, UW(e.sec[2]));
        put(F<"scene[0].sec_output_height">, UW(e.sec[3]));
    }
    put(F<"scene[0].source_base">, e.bits ? dsp_addr(e.bits) : 0);
    put(F<"scene[0].source_size">, e.size & SIZE_MASK);
    put(F<"scene[0].source_type">, e.h264);
    put(F<"scene[0].main_rotation">, e.rotation);
    put(F<"scene[0].sec_rotation">, e.rotation);
    put(F<"scene[0].thumbnail_id">, e.index);
    put(F<"scene[0].thumbnail_type">, e.type);
    put(F<"scene[0].decode_only">, e.show ? 0 : 1);
    put(F<"scene[0].decode_buf_flag">, UW(direction & 1));
}

// The decode-only wait: frame by frame (300 frames at most) until the decoder's decoded-picture
// number stands `count` past `base`: 0; -1 when a substitution under way aborted the JPEG decode
// instead; -2 after the time-out (with its line).
int wait_pictures(plyr_thumb_pipe *p, UW base, UW count, const char *late)
{
    for (int f = 0; f < DECODE_ONLY_FRAMES; f++) {
        if (p->subst) {
            dsp_jpeg_decode_abort(ABORT);
            return -1;
        }
        const int n = get_decode_pic_number();
        if (n >= 0 && UW(n) - base >= count) return 0;
        plyr_wait_frame(FRAME_TMO);
    }
    log_printf("%s", late);
    return -2;
}

// The motion task shows the queued pages first (it alone empties the ring; without it running
// there is nothing to wait for).
void wait_ring_empty(plyr_thumb_pipe *p)
{
    for (int f = 0; f < RING_FRAMES && p->task_running && p->head != p->tail; f++) plyr_wait_frame(FRAME_TMO);
    if (p->task_running && p->head != p->tail) log_printf("plyr_thumb_preload_file_ext_zq4: motion pages still queued");
}

}  // namespace

void plyr_thumb_send_adv2(const plyr_thumb_dec_entry *e, int n, int direction, bool no_picture)
{
    for (int first = 0; first < n; first += SCENES) {
        const int cnt = n - first < SCENES ? n - first : SCENES;
        UB r[IAV_ADV2_REC_SIZE] = {};
        auto put = [&](const dsp_field &f, UW v) { dsp_field_put(r, f, v, REQ_BASE); };
        put(F<"total_scenes">, UW(n));
        put(F<"start_scene_num">, UW(first));
        put(F<"scene_num">, UW(cnt));
        put(F<"end">, first + cnt == n ? 1 : 0);
        put(F<"buffer_source_only">, no_picture ? 1 : 0);
        for (int i = 0; i < cnt; i++) put_scene(r, i, e[first + i], direction);
        start_multi_scene_decode_adv_2(r);
    }
}

namespace {

// The slot's buffer type and index within it (type 2: the last slot).
int slot_of(const plyr_thumb_pipe *p, UW type, UW id)
{
    if (type == 2) return int(p->slots - 1);
    return plyr_thumb_slot_of(p, type, id);
}

void set_state(plyr_thumb_pipe *p, W s)
{
    plyr_flag_wait(PLYR_FLG_THUMB_LOCK);
    p->pipe_state = s;
    plyr_flag_set(PLYR_FLG_THUMB_LOCK);
}

}  // namespace

namespace {

// The preloads' common road; `slicing` for the slicing preload.
int preload(plyr_thumb_pipe *p, const UW *req, int direction, bool slicing)
{
    if (req == nullptr || !p->pools_ready || p->iav_obj <= 0) return -1;
    const UW count = req[0];
    const UB *ids8 = reinterpret_cast<const UB *>(uintptr_t(req[1]));
    const UW *ids32 = reinterpret_cast<const UW *>(uintptr_t(req[1]));
    const UB *types = reinterpret_cast<const UB *>(uintptr_t(req[2]));
    if (count && (req[1] == 0 || req[2] == 0)) return -1;
    // The slots are shown on pages of the primary output's size.
    d1_chan c = {};
    plyr_get_vout_info(VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, 1, D1_LAYER_VIDEO) > 0 ? 1 : 0, &c, 1);
    if (c.vout_w && c.vout_h) plyr_thumb_jpeg_settings(p, UH(c.vout_w), UH(c.vout_h));
    iavobj_flush_buffer(UW(p->iav_obj));
    wait_ring_empty(p);
    const bool bytes = p->id_mask == 0xff;
    plyr_thumb_dec_entry e[PLYR_THM_PAGE_PICS * 2];
    int slot_of_entry[PLYR_THM_PAGE_PICS * 2];
    int n = 0;
    int r = 0;
    for (UW k = 0; k < count; k++) {
        const UW id = bytes ? ids8[k] : ids32[k];
        const UW type = types[k];
        if (p->subst) {
            // A substitution is pending (an output is about to change): the rest waits.
            set_state(p, PLYR_THM_PS_SHOWN);
            break;
        }
        if (type > 2 || (id & p->id_mask) == p->id_mask) continue;
        wait_ring_empty(p);
        loc_mtx(p->mutex_id);
        const int slot = slot_of(p, type, id);
        // Ids outside the table are skipped like unused slots.
        const bool take = slot >= 0 && p->used[slot] && !p->decoded[slot];
        plyr_thumb_pic pic = {};
        plyr_thumb_param prm = {};
        if (take) {
            prm = p->param[slot];
            std::memcpy(pic.name, p->names[slot], sizeof pic.name);
            pic.name[sizeof pic.name - 1] = '\0';
        }
        unl_mtx(p->mutex_id);
        if (!take) continue;
        if (slicing && prm.kind == KIND_MOVIE) {
            log_printf("Do not support video slicing preload");
            continue;
        }
        pic.kind = UB(prm.kind);
        pic.mode = prm.pic_mode;
        pic.module_id = prm.module_id;
        pic.rotation = UB(prm.flags >> ROT_SHIFT & ROT_MASK);
        p->dmx.stream_word[0] = prm.stream1, p->dmx.stream_word[1] = prm.stream2;
        p->dmx.playlist_id = UW(prm.playlist_id);
        int got = slicing ? plyr_thumb_image_open(p, pic.name, pic.module_id, pic.mode, true) : plyr_thumb_demux_picture(p, pic);
        if (got < 0 && slicing && p->open_fail_name[0]) {
            // The open-fail image in the picture's place.
            log_printf("plyr_thumb_slicing_preload_jpeg_file: detcet OPEN_FAIL");
            std::memcpy(pic.name, p->open_fail_name, sizeof pic.name);
            pic.module_id = p->open_fail_module, pic.rotation = 0;
            got = plyr_thumb_image_open(p, pic.name, pic.module_id, pic.mode, true);
        }
        if (got < 0) {
            log_printf("%s: slot %d (%s) not decoded", slicing ? "plyr_thumb_slicing_preload_jpeg_file" : "plyr_thumb_preload_file_ext_zq4",
                       slot, pic.name);
            r = -1;
            continue;
        }
        plyr_thumb_dec_entry &x = e[n];
        x = plyr_thumb_dec_entry{};
        x.type = type;
        x.index = type == 2 ? 0 : id;
        x.bits = p->dmx.placed_at, x.size = p->dmx.placed_size;
        x.h264 = pic.kind == KIND_MOVIE ? 1 : 0;
        x.rotation = pic.rotation;
        const bool cropped = prm.crop_w && prm.crop_h;
        x.crop[0] = cropped ? prm.crop_x : 0, x.crop[1] = cropped ? prm.crop_y : 0;
        x.crop[2] = cropped ? prm.crop_w : 0, x.crop[3] = cropped ? prm.crop_h : 0;
        const bool large = type != 0;
        // Decoded only, at the size of its picture in the slot.
        x.main[2] = prm.w && prm.h ? prm.w : W(large ? p->w1 : p->w0);
        x.main[3] = prm.w && prm.h ? prm.h : W(large ? p->h1 : p->h0);
        slot_of_entry[n] = slot;
        // For turned pictures the stored ratio follows the turned picture; a ratio of 0 stays.
        if ((pic.rotation == PLYR_ROT_90 || pic.rotation == PLYR_ROT_270) && prm.ratio != 0 && prm.ratio != 1000) {
            loc_mtx(p->mutex_id);
            p->param[slot].ratio = W(1000000 / prm.ratio);
            unl_mtx(p->mutex_id);
        }
        if (++n == int(sizeof e / sizeof e[0])) break;
    }
    if (n > 0) {
        const int before = get_decode_pic_number();
        p->preload_expect = UB(before + n), p->preload_retry = 0, p->preload_waiting = 1;
        plyr_thumb_send_adv2(e, n, direction, false);
        const char *late = slicing ? "plyr_thumb_slicing_preload_jpeg_file: waiting too long... something wrong"
                                   : "plyr_thumb_preload_file_ext_zq4: waiting too long... something wrong";
        if (wait_pictures(p, UW(before), UW(n), late) == -2) dsp_jpeg_decode_abort(ABORT);
        p->preload_waiting = 0;
        loc_mtx(p->mutex_id);
        for (int i = 0; i < n; i++) p->decoded[slot_of_entry[i]] = 1;
        unl_mtx(p->mutex_id);
    }
    set_state(p, PLYR_THM_PS_SHOWN);
    if (slicing) mw_msgmgr_post(PLYR_THM_MSG_LOADED, 0, 0);
    return r;
}

}  // namespace

int plyr_thumb_preload_file_ext_zq4(plyr_thumb_pipe *p, const UW *req, int direction)
{
    return preload(p, req, direction, false);
}

int plyr_thumb_slicing_preload_jpeg_file(plyr_thumb_pipe *p, const UW *req) { return preload(p, req, 0, true); }
