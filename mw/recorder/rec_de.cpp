// Digital-effect batches and video overlay blending.
#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>
#include <dsp/iav_imgproc.h>
#include <dsp/iav_still.h>
#include <dsp/idsp_api.h>
#include <mwsys/registry.h>

#include "recorder/rec_de.h"
#include "recorder/rec_enc.h"

namespace {

int slot_state_driver(UB index) { return set_idsp_slot_state(index); }

constexpr de_iav_ops driver_ops = {
    .slot_state = slot_state_driver,
    .flush = flush_idsp_api,
    .r2y = iav_idsp_api_r2y,
    .y2y = iav_idsp_api_y2y,
    .blend = iav_idsp_api_blend,
    .setup = setup_de,
    .osd_blend = set_osd_blend_info,
};
const de_iav_ops *iav = &driver_ops;

constexpr UW DE_SETUP_SLOTS = 6;
UW de_toggle;
UB de_pending[40];   // the pending DE set-up of the preview pipeline (its first word)

// Offsets in a job request (the IDSP API command from its byte 4).
constexpr unsigned JOB_SIZE = 256;
constexpr unsigned JOB_PIPELINE_WORD = 4;    // pipeline id in bits 4..11
constexpr unsigned JOB_IN_Y = 16, JOB_IN_UV = 44;
constexpr unsigned R2Y1_Y_OUT = 84, R2Y1_UV_OUT = 112, R2Y3_Y_OUT = 144, R2Y3_UV_OUT = 188;
constexpr unsigned Y2Y_Y_OUT = 72, Y2Y_UV_OUT = 100;
constexpr unsigned BLEND_ALPHA = 16, BLEND_IN1 = 44, BLEND_IN2 = 72, BLEND_OUT = 100;

unsigned stage_len(UW code)
{
    if (code == DE_STAGE_BLEND)
        return DE_BLEND_STAGE_LEN;
    if (code == DE_STAGE_R2Y || code == DE_STAGE_Y2Y || (code >= DE_STAGE_NOJOB_FIRST && code <= DE_STAGE_NOJOB_LAST))
        return DE_STAGE_LEN;
    return 0;
}

UW scale16(UW out, UW in) { return in ? (out << 16) / in : 0; }

// A buffer descriptor of the raw-to-YUV and YUV-to-YUV jobs: one plane.
void put_plane(UB *j, unsigned at, const de_buf &b, UW addr, UW x, UW y, UW w, UW h, UW zx, UW zy)
{
    wr_le32(j + at, b.is_420 & 1);
    wr_le32(j + at + 4, addr);
    wr_le16(j + at + 8, b.pitch);
    wr_le16(j + at + 10, b.height);
    wr_le16(j + at + 12, x);
    wr_le16(j + at + 14, y);
    wr_le16(j + at + 16, w);
    wr_le16(j + at + 18, h);
    wr_le32(j + at + 20, zx);
    wr_le32(j + at + 24, zy);
}

// A buffer descriptor of the blend job.
void put_blend_buf(UB *j, unsigned at, const de_buf &b)
{
    j[at] = static_cast<UB>((b.is_420 & 1) << 7);
    wr_le32(j + at + 4, b.y);
    wr_le32(j + at + 8, b.uv);
    wr_le16(j + at + 12, b.pitch);
    wr_le16(j + at + 14, b.pitch);
    wr_le16(j + at + 24, b.height);
    wr_le16(j + at + 26, b.width);
}

void put_in_out(UB *j, const de_stage &s, unsigned y_out, unsigned uv_out)
{
    const UW cx = s.crop_w ? s.crop_x : 0, cy = s.crop_w ? s.crop_y : 0;
    const UW cw = s.crop_w ? s.crop_w : s.in.width, ch = s.crop_w ? s.crop_h : s.in.height;
    const UW ow = s.out.width > DE_MAX_OUT_WIDTH ? DE_MAX_OUT_WIDTH : s.out.width;
    const UW zx = scale16(ow, cw), zy = scale16(s.out.height, ch);
    put_plane(j, JOB_IN_Y, s.in, s.in.y, cx, cy, cw, ch, 0x10000, 0x10000);
    put_plane(j, JOB_IN_UV, s.in, s.in.uv, cx, cy, cw, ch, 0x10000, 0x10000);
    put_plane(j, y_out, s.out, s.out.y, 0, 0, ow, s.out.height, zx, zy);
    put_plane(j, uv_out, s.out, s.out.uv, 0, 0, ow, s.out.height, zx, zy);
}

}  // namespace

void rec_de_set_iav(const de_iav_ops *ops) { iav = ops ? ops : &driver_ops; }
UW rec_de_pending_setup(void) { return rd_le32(de_pending); }

int rec_de_get_stage(const UB *list, unsigned index, UW *code, const UB **record)
{
    const UB *p = list;
    for (unsigned i = 0;; i++) {
        UW c;
        memcpy(&c, p, sizeof c);
        const unsigned len = stage_len(c);
        if (!len) {
            log_printf("Unknown code 0x%x", static_cast<unsigned>(c));
            log_printf("get_stage_info fail, r %d", -1);
            return -1;
        }
        if (i == index) {
            *code = c;
            *record = p;
            return 0;
        }
        p += len;
    }
}

int rec_de_gen_dsp_desc(const UB *stage)
{
    UW code;
    memcpy(&code, stage, sizeof code);
    UB job[JOB_SIZE] = {};
    switch (code) {
    case DE_STAGE_R2Y: {
        de_stage s;
        memcpy(&s, stage, sizeof s);
        if (s.pipeline != 1 && s.pipeline != 3) {
            log_printf("Unknown r2y pipeline_id %d", s.pipeline);
            return -1;
        }
        wr_le32(job + JOB_PIPELINE_WORD, static_cast<UW>(s.pipeline) << 4);
        if (s.pipeline == 1)
            put_in_out(job, s, R2Y1_Y_OUT, R2Y1_UV_OUT);
        else
            put_in_out(job, s, R2Y3_Y_OUT, R2Y3_UV_OUT);
        memcpy(job + IDSP_API_R2Y_SLOT, s.routing, 3);
        return iav->r2y(job);
    }
    case DE_STAGE_Y2Y: {
        de_stage s;
        memcpy(&s, stage, sizeof s);
        put_in_out(job, s, Y2Y_Y_OUT, Y2Y_UV_OUT);
        memcpy(job + IDSP_API_Y2Y_SLOT, s.routing, 3);
        return iav->y2y(job);
    }
    case DE_STAGE_BLEND: {
        de_blend_stage s;
        memcpy(&s, stage, sizeof s);
        put_blend_buf(job, BLEND_ALPHA, s.alpha);
        put_blend_buf(job, BLEND_IN1, s.in1);
        put_blend_buf(job, BLEND_IN2, s.in2);
        put_blend_buf(job, BLEND_OUT, s.out);
        memcpy(job + IDSP_API_BLEND_SLOT, s.routing, 3);
        return iav->blend(job);
    }
    default:
        if (stage_len(code))
            return 0;   // accepted in a list, no job
        log_printf("Unknown code 0x%x", static_cast<unsigned>(code));
        return -1;
    }
}

int rec_de(UW pipe, const de_request *req)
{
    if (req->mode != 0)
        return -1;
    struct stage_ref {
        UW code;
        const UB *rec;
    };
    stage_ref st[32];
    const unsigned n = req->stage_count < 32 ? req->stage_count : 32;
    for (unsigned i = 0; i < n; i++) {
        const int r = rec_de_get_stage(req->stages, i, &st[i].code, &st[i].rec);
        if (r < 0) {
            log_printf("rec_de(): get_stage_info fail, r %d", r);
            return -1;
        }
    }
    UB index = 0;
    if (req->double_buf == 0) {
        de_toggle = 0;
    } else {
        de_toggle++;
        index = static_cast<UB>(de_toggle & 1);
    }
    iav->slot_state(index);
    iav->flush(static_cast<int>(pipe));
    for (unsigned i = 0; i < n; i++) {
        const int r = rec_de_gen_dsp_desc(st[i].rec);
        if (r < 0) {
            log_printf("rec_de(): gen_dsp_desc fail, r %d", r);
            return r;
        }
    }
    const UW word = DE_SETUP_SLOTS | (req->param[0] & 0x3fu) << 3 | (req->param[1] & 0x3fu) << 9;
    if (req->double_buf)
        iav->setup(word);
    else
        wr_le32(de_pending, word);
    for (unsigned i = 0; i < n; i++) {
        UW arg[2] = {pipe, i};
        if (VQP_sensor_img_cmd(SIMG_DE_FLUSH_BATCH, static_cast<UW>(reinterpret_cast<uintptr_t>(arg)), 0) < 0) {
            log_printf("rec_de_flush_batch(): digital_effect_flush_batch  fail");
            break;
        }
    }
    if (req->preproc)
        for (unsigned i = 0; i < n; i++) {
            de_cb_arg a = {pipe, {}, 0};
            memcpy(a.routing, st[i].rec + stage_len(st[i].code) - 3, 3);
            const int r = req->preproc(&a);
            if (r < 0) {
                log_printf("rec_de(): preproc callback on stage %d fail, r = %d", static_cast<int>(i), r);
                return r;
            }
        }
    for (unsigned i = 0; i < n; i++) {
        UW arg[5] = {0, 0, 0x1000, pipe, i};
        if (VQP_sensor_img_cmd(SIMG_DE_PROCESS_BATCH, static_cast<UW>(reinterpret_cast<uintptr_t>(arg)), 0) < 0) {
            log_printf("rec_de_process_batch(): digital_effect_process_batch  fail");
            break;
        }
    }
    if (req->postproc)
        log_printf("rec_de(): preview de does not support postproc callback function");
    return 0;
}

// --- overlay -----------------------------------------------------------------------------------

int rec_osd_check_areas(UB kind, rec_overlay_request *req)
{
    if (kind != 1 && kind != 2)
        return -1;
    if (kind == 1 && !G_rec_video.overlay_on)
        return -1;
    for (unsigned a = 0; a < req->count && a < OB_MAX_AREAS; a++) {
        if (!req->enable[a] || !req->block[a])
            continue;
        const UB *b = req->block[a];
        bool fits = true;
        for (const osd_area_at &s : OSD_AREAS) {
            if (!b[s.enable])
                continue;
            const UW x = rd_le16(b + s.x), y = rd_le16(b + s.y), h = rd_le16(b + s.height);
            const UW pitch = rd_le16(b + (s.pitch == 0xff ? s.width : s.pitch));
            if (x + pitch > req->width) {
                log_printf("ERR: area[%d] offset_x %d + pitch %d > encode_w %d !", static_cast<int>(a),
                           static_cast<int>(x), static_cast<int>(pitch), static_cast<int>(req->width));
                fits = false;
            }
            if (y + h > req->height) {
                log_printf("ERR: area[%d] offset_y %d + height %d > encode_h %d !", static_cast<int>(a),
                           static_cast<int>(y), static_cast<int>(h), static_cast<int>(req->height));
                fits = false;
            }
        }
        // An area that does not fit would be blended outside the picture: it is not sent.
        if (!fits)
            req->enable[a] = 0;
    }
    return 1;
}

int rec_osd_blend(const rec_overlay_request *in)
{
    rec_overlay_request req = *in;
    if (req.kind == 1 || req.kind == 3)
        if (rec_osd_check_areas(1, &req) < 0)
            return -1;
    if (req.kind == 2 || req.kind == 3)
        if (rec_osd_check_areas(2, &req) < 0)
            return -1;
    if (req.kind < 1 || req.kind > 3)
        return -1;
    int rv = 0;
    for (unsigned a = 0; a < req.count && a < OB_MAX_AREAS; a++)
        if (req.enable[a] && req.block[a])
            rv |= iav->osd_blend(req.block[a]);
    return rv < 0 ? -1 : 0;
}

int dispatch_unissued_video_ob(rec_ob_set *set)
{
    set->busy = 1;
    for (unsigned i = 0; i < set->count && i < OB_MAX_PENDING; i++) {
        rec_ob_pending &p = set->pending[i];
        if (p.issued)
            continue;
        if (p.mode < 1 || p.mode > 5) {
            log_printf("ERR: blending mode %d in dispatch_unissued_video_ob is not allowed!", p.mode);
            set->busy = 0;
            return -1;
        }
        rec_overlay_request r = {};
        r.kind = p.mode <= 2 ? 1 : 2;
        r.count = 1;
        r.enable[0] = 1;
        r.width = set->width[p.mode - 1];
        r.height = set->height[p.mode - 1];
        r.block[0] = p.block;
        rec_osd_blend(&r);
        p.issued = 1;
    }
    set->busy = 0;
    return 0;
}
