// The still DSP-engine stage runner of the descriptor capture modes (120-126): one stage of the
// application's descriptor buffer at a time, each once the previous one has ended; with dumping on,
// the previous stage's output and the IDSP configuration go to files named with the stage number.
#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>
#include <dsp/iav_still.h>
#include <dsp/iav_enc.h>
#include <mwsys/registry.h>
#include <zq4/dsp_cmd_fields.h>

#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_de.h"
#include "recorder/rec_shutter.h"
#include "recorder/still_mem.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/iav_status.h"
#include "dsp/vdsp.h"

namespace {

namespace D = still_de;
namespace ADV = dsp_wire::still_capture_adv;
namespace R2Y = dsp_wire::still_raw2yuv;
namespace Y2Y = dsp_wire::still_yuv2yuv;
namespace BL = dsp_wire::still_blend;
namespace VW = dsp_wire::still_vwarp;
using dsp_wire::field;

// The statistics handed to 3A: ready once two entries were delivered.
int aaa_stat_ready(UW *rgb, UW *cfa) { return get_aaa_stat_ptr(rgb, cfa, 0) > 0 ? 0 : -1; }

constexpr photo_dsp_ops iav_ops = {
    .capture_adv = still_cap_adv,
    .raw2yuv = start_still_raw2yuv,
    .resample_yuv = start_still_resample_yuv,
    .blend = setup_mctf_blend,
    .vwarp = setup_mctf_vwarp,
    .raw2raw = start_still_raw2raw,
    .subtract = start_still_raw_frame_subtraction,
    .combine = setup_mctf_combin,
    .timer_mode = set_video_timer_mode,
    .release = stop_jpeg_codec,
    .capture_start = photofctl_capture_start,
    .raw_info = get_raw_pic_info,
    .encode_state = get_dsp_encode_state,
    .aaa_stat = aaa_stat_ready,
    .multi_roi = setup_aaa_multi_roi,
    .mctf_me = dsp_still_mctf_me,
};
const photo_dsp_ops *dsp_ops = &iav_ops;
photo_dsp_ops merged_ops;

constexpr UW REQ_BYTES = 64;   // the largest of the requests saved
constexpr UW IDSP_COMMIT_BYTES = 4096;

// The runner (one per system).
struct runner {
    UB mode;                      // 1: the raw is captured, processed by the capture advance
    UB dump;                      // the running stage's dump flag
    UW ids[3];
    still_de_done_cb done;
    UB saved[7][REQ_BYTES];       // the last request per descriptor type (1-6)
    UB rawcap[D::RC_BYTES];
};
runner de;
UW de_buffer;

template <typename T>
T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

// Requests are command bodies: request byte 0 is command byte 4.
void put(UB *req, const dsp_field &f, UW v) { dsp_field_put(req, f, v, 4); }
UW get(const UB *req, const dsp_field &f) { return dsp_field_get(req, f, 4); }

UW type_index(UW type) { return type - STILL_DE_RAW2YUV + 1; }

// Descriptor n of the buffer (records of 128 bytes, 256 for a blend), null past a bad record.
const UB *descriptor(UW buffer, UW n)
{
    UW off = 0;
    for (UW i = 0; i < n; i++)
        off += rd_le32(at<UB>(buffer + off)) == STILL_DE_BLEND ? STILL_DE_BLEND_REC : STILL_DE_REC;
    return at<const UB>(buffer + off);
}

// The previous stage's output planes: Y, UV, pitch and height.
struct planes {
    UW y, uv, pitch, h, w;
};
bool output_of(UW type, planes &o)
{
    const UB *r = de.saved[type_index(type) & 7];
    switch (type) {
    case STILL_DE_RAW2YUV:
        if (de.mode == 1)
            o = {get(r, field<ADV::fields, "y_buf_addr">), get(r, field<ADV::fields, "uv_buf_addr">),
                 get(r, field<ADV::fields, "yuv_buf_pitch">), get(r, field<ADV::fields, "yuv_buf_height">),
                 get(r, field<ADV::fields, "yuv_buf_width">)};
        else
            o = {get(r, field<R2Y::fields, "dst_l_addr">), get(r, field<R2Y::fields, "dst_c_addr">),
                 get(r, field<R2Y::fields, "dst_pitch">), get(r, field<R2Y::fields, "dst_height">),
                 get(r, field<R2Y::fields, "dst_width">)};
        return true;
    case STILL_DE_YUV2YUV:
        o = {get(r, field<Y2Y::fields, "dst_l_addr">), get(r, field<Y2Y::fields, "dst_c_addr">),
             get(r, field<Y2Y::fields, "dst_l_pitch">), get(r, field<Y2Y::fields, "dst_l_height">),
             get(r, field<Y2Y::fields, "dst_l_width">)};
        return true;
    case STILL_DE_BLEND:
        o = {get(r, field<BL::fields, "dst_l_addr">), get(r, field<BL::fields, "dst_c_addr">),
             get(r, field<BL::fields, "dst_l_pitch">), get(r, field<BL::fields, "img_l_height">),
             get(r, field<BL::fields, "img_l_width">)};
        return true;
    case STILL_DE_WARP:
        o = {get(r, field<VW::fields, "dst_l_addr">), get(r, field<VW::fields, "dst_c_addr">),
             get(r, field<VW::fields, "dst_l_pitch">), get(r, field<VW::fields, "dst_l_height">),
             get(r, field<VW::fields, "width">)};
        return true;
    default: return false;
    }
}

// The ARM address of a DSP address field (the DSP sees the top three bits cleared).
UW arm(UW a) { return a ? (a | 0xc0000000u) : 0; }

void dump_stage(const photofctl_cap &c, UW stage)
{
    const int n = static_cast<int>(stage);
    planes o{};
    if (c.de_last_type == STILL_DE_RAWCAP_SETUP) {
        photofctl_dump("A:\\DE_OUT___.raw", n, rd_le32(de.rawcap + D::RC_RAW - D::RC_FIELDS),
                       rd_le16(de.rawcap + D::RC_PITCH - D::RC_FIELDS), rd_le16(de.rawcap + D::RC_H - D::RC_FIELDS));
    } else if (output_of(c.de_last_type, o)) {
        photofctl_dump("A:\\DE_OUT___.y", n, arm(o.y), o.pitch, o.h);
        photofctl_dump("A:\\DE_OUT___.uv", n, arm(o.uv), o.pitch, o.h);
    } else {
        return;   // a capture stage: nothing of its own to dump
    }
    char name[32];
    if (photofctl_dump_name(name, sizeof name, "A:\\DE_CFG___.bin", n) == 0) {
        log_printf("Dump %s ...", name);
        VQP_sensor_img_cmd(SIMG_CMD_TUNING_WRITE, static_cast<UW>(reinterpret_cast<uintptr_t>(name)), 0);
    }
}

void report_stage(const photofctl_cap &c, const photo_still_params &p)
{
    UB rec[STILL_DE_PIC_RECORD] = {};
    planes o{};
    namespace P = still_de_pic;
    if (output_of(c.de_last_type, o)) {
        wr_le32(rec + P::Y, arm(o.y));
        wr_le32(rec + P::UV, arm(o.uv));
        wr_le16(rec + P::W, static_cast<UH>(o.w));
        wr_le16(rec + P::H, static_cast<UH>(o.h));
        wr_le16(rec + P::PITCH, static_cast<UH>(o.pitch));
    }
    if (c.de_last_type == STILL_DE_RAW2YUV && de.mode == 1) {
        const UB *r = de.saved[type_index(STILL_DE_RAW2YUV)];
        wr_le32(rec + P::RAW, arm(get(r, field<ADV::fields, "raw_buf_addr">)));
        wr_le16(rec + P::RAW_PITCH, static_cast<UH>(get(r, field<ADV::fields, "raw_buf_pitch">)));
        wr_le16(rec + P::RAW_W, static_cast<UH>(get(r, field<ADV::fields, "raw_buf_width">)));
        wr_le16(rec + P::RAW_H, static_cast<UH>(get(r, field<ADV::fields, "raw_buf_height">)));
        rec[P::BAYER] = p.bayer;
    }
    de.done(de.ids[0], de.ids[1], de.ids[2], rec);
}

void forget_stage(photofctl_cap &c)
{
    c.de_last_type = 0;
    de.dump = 0;
    de.done = nullptr;
}

// The IDSP configuration of a stage: begun with its identifiers, the application's part, committed.
void idsp_configure(const photo_still_params &p)
{
    UW begin[4] = {de.ids[0], de.ids[1], de.ids[2], 0};
    VQP_sensor_img_cmd(SIMG_DE_FLUSH_BATCH, static_cast<UW>(reinterpret_cast<uintptr_t>(begin)), 0);
    if (p.de_cfg)
        p.de_cfg(de.ids[0], de.ids[1], de.ids[2]);
    VQP_sensor_img_cmd(SIMG_DE_PROCESS_BATCH, IDSP_COMMIT_BYTES, 0);
}

bool dumping() { return de.dump || photofctl_still_dump_on(); }

void take_job(photofctl_cap &c) { rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask); }

bool issued(int (*op)(const void *), const UB *req, const char *what)
{
    const int r = op(req);
    if (r != 0)
        log_printf("[PH_FEAT] %s refused (%d)", what, r);
    return r == 0;
}

UW w32(const UB *d, UW off) { return rd_le32(d + off); }
UW w16(const UB *d, UW off) { return rd_le16(d + off); }

// 0xc0000001: the raw to YUV (mode 1: the captured raw through the capture advance).
bool stage_raw2yuv(photo_instance &in, const UB *d)
{
    photofctl_cap &c = in.cap;
    UB *r = de.saved[type_index(STILL_DE_RAW2YUV)];
    memset(r, 0, REQ_BYTES);
    const UW raw = w32(d, D::R2Y_RAW), pitch = w16(d, D::R2Y_RAW_PITCH), h = w16(d, D::R2Y_RAW_H);
    if (d[D::MODE] == 1) {
        if (in.sp.de_cfg)
            in.sp.de_cfg(de.ids[0], de.ids[1], de.ids[2]);
        put(r, field<ADV::fields, "adv_raw2yuv">, 1);
        put(r, field<ADV::fields, "raw_buf_addr">, raw);
        put(r, field<ADV::fields, "raw_buf_width">, w16(d, D::R2Y_RAW_W));
        put(r, field<ADV::fields, "raw_buf_pitch">, pitch);
        put(r, field<ADV::fields, "raw_buf_height">, h);
        put(r, field<ADV::fields, "y_buf_addr">, w32(d, D::R2Y_Y));
        put(r, field<ADV::fields, "uv_buf_addr">, w32(d, D::R2Y_UV));
        put(r, field<ADV::fields, "yuv_buf_width">, w16(d, D::R2Y_W));
        put(r, field<ADV::fields, "yuv_buf_height">, w16(d, D::R2Y_H));
        put(r, field<ADV::fields, "yuv_buf_pitch">, w16(d, D::R2Y_PITCH));
        if (dumping())
            photofctl_dump("A:\\DE_INP___.raw", c.de_stage, raw, pitch, h);
        if (de.done)
            de.mode = 1;
        if (!issued(dsp_ops->capture_adv, r, "capture advance"))
            return false;
        take_job(c);
        rec_slot64_take_give(1, c.yuv_slots, &c.yuv_mask);
        c.isp_count++;
        return true;
    }
    idsp_configure(in.sp);
    const UW w = w16(d, D::R2Y_W), oh = w16(d, D::R2Y_H);
    put(r, field<R2Y::fields, "src_addr">, raw);
    put(r, field<R2Y::fields, "src_width">, w16(d, D::R2Y_RAW_W));
    put(r, field<R2Y::fields, "src_pitch">, pitch);
    put(r, field<R2Y::fields, "src_height">, h);
    put(r, field<R2Y::fields, "dst_l_addr">, w32(d, D::R2Y_Y));
    put(r, field<R2Y::fields, "dst_c_addr">, w32(d, D::R2Y_UV));
    put(r, field<R2Y::fields, "dst_width">, w);
    put(r, field<R2Y::fields, "dst_pitch">, w16(d, D::R2Y_PITCH));
    put(r, field<R2Y::fields, "dst_height">, oh);
    put(r, field<R2Y::fields, "me1_width">, w / 4);
    put(r, field<R2Y::fields, "me1_pitch">, photofctl_align32(w / 4));
    put(r, field<R2Y::fields, "me1_height">, oh / 4);
    if (dumping())
        photofctl_dump("A:\\DE_INP___.raw", c.de_stage, raw, pitch, h);
    de.mode = 0;
    return issued(dsp_ops->raw2yuv, r, "raw to YUV");
}

bool stage_yuv2yuv(photo_instance &in, const UB *d, bool warp)
{
    photofctl_cap &c = in.cap;
    idsp_configure(in.sp);
    UB *r = de.saved[type_index(warp ? STILL_DE_WARP : STILL_DE_YUV2YUV)];
    memset(r, 0, REQ_BYTES);
    const UW in_y = w32(d, D::Y2Y_IN_Y), in_uv = w32(d, D::Y2Y_IN_UV), pitch = w16(d, D::Y2Y_PITCH);
    const UW iw = w16(d, D::Y2Y_IN_W), ih = w16(d, D::Y2Y_IN_H), ow = w16(d, D::Y2Y_OUT_W), oh = w16(d, D::Y2Y_OUT_H);
    if (warp) {
        put(r, field<VW::fields, "src_l_addr">, in_y);
        put(r, field<VW::fields, "src_c_addr">, in_uv);
        put(r, field<VW::fields, "dst_l_addr">, w32(d, D::Y2Y_OUT_Y));
        put(r, field<VW::fields, "dst_c_addr">, w32(d, D::Y2Y_OUT_UV));
        put(r, field<VW::fields, "width">, ow);
        put(r, field<VW::fields, "src_l_pitch">, pitch);
        put(r, field<VW::fields, "src_l_height">, ih);
        put(r, field<VW::fields, "src_c_pitch">, pitch);
        put(r, field<VW::fields, "src_c_height">, ih / 2);
        put(r, field<VW::fields, "dst_l_pitch">, pitch);
        put(r, field<VW::fields, "dst_l_height">, oh);
        put(r, field<VW::fields, "dst_c_pitch">, pitch);
        put(r, field<VW::fields, "dst_c_height">, oh / 2);
    } else {
        photofctl_y2y_fill(r, in_y, in_uv, iw, ih, pitch, w32(d, D::Y2Y_OUT_Y), w32(d, D::Y2Y_OUT_UV), ow, oh, pitch);
        put(r, field<Y2Y::fields, "if_rotate">, d[D::Y2Y_SCALE]);
    }
    if (dumping()) {
        photofctl_dump("A:\\DE_INP___.y", c.de_stage, in_y, pitch, ih);
        photofctl_dump("A:\\DE_INP___.uv", c.de_stage, in_uv, pitch, ih);
    }
    if (!issued(warp ? dsp_ops->vwarp : dsp_ops->resample_yuv, r, warp ? "warp" : "YUV to YUV"))
        return false;
    take_job(c);
    return true;
}

bool stage_blend(photo_instance &in, const UB *d)
{
    photofctl_cap &c = in.cap;
    idsp_configure(in.sp);
    UB *r = de.saved[type_index(STILL_DE_BLEND)];
    memset(r, 0, REQ_BYTES);
    UW planes[8];
    for (UW i = 0; i < 8; i++)
        planes[i] = w32(d, D::BL_PLANES + 4 * i);
    const UW h = w16(d, D::BL_H), pitch = w16(d, D::BL_PITCH);
    photofctl_blend_fill(r, planes, w16(d, D::BL_W), h, pitch);
    if (dumping()) {
        static const char *const names[6] = {"A:\\DE_INP1___.y", "A:\\DE_INP1___.uv", "A:\\DE_INP2___.y",
                                             "A:\\DE_INP2___.uv", "A:\\DE_INPa___.y", "A:\\DE_INPa___.uv"};
        for (UW i = 0; i < 6; i++)
            photofctl_dump(names[i], c.de_stage, w32(d, D::BL_PLANES + 4 * i), pitch, h);
    }
    if (!issued(dsp_ops->blend, r, "blend"))
        return false;
    take_job(c);
    return true;
}

// 0xc0000005: a new exposure into the descriptor's outputs, as a phase restart does.
void stage_capture(photo_instance &in, const UB *d)
{
    photofctl_cap &c = in.cap;
    photo_still_params &p = in.sp;
    if (p.de_cfg)
        p.de_cfg(de.ids[0], de.ids[1], de.ids[2]);
    p.y_base = w32(d, D::CAP_Y);
    p.uv_base = w32(d, D::CAP_UV);
    p.y2_base = w32(d, D::CAP_Y2);
    p.uv2_base = p.y2_base ? w32(d, D::CAP_UV2) : 0;
    p.main_w = static_cast<UH>(w16(d, D::CAP_W));
    p.main_h = static_cast<UH>(w16(d, D::CAP_H));
    photofctl_phase_reset(in, PHOTO_CAP_RAW_FLOW);
    c.raw_proc_mode = c.yuv_proc_mode = 3;
    c.phase_index++;
    photofctl_next_sequence(in);
}

}  // namespace

void photofctl_dsp_ops_set(const photo_dsp_ops *ops)
{
    if (!ops) {
        dsp_ops = &iav_ops;
        return;
    }
    merged_ops = *ops;
    if (!merged_ops.capture_start)
        merged_ops.capture_start = iav_ops.capture_start;
    if (!merged_ops.raw_info)
        merged_ops.raw_info = iav_ops.raw_info;
    if (!merged_ops.encode_state)
        merged_ops.encode_state = iav_ops.encode_state;
    if (!merged_ops.aaa_stat)
        merged_ops.aaa_stat = iav_ops.aaa_stat;
    if (!merged_ops.multi_roi)
        merged_ops.multi_roi = iav_ops.multi_roi;
    if (!merged_ops.mctf_me)
        merged_ops.mctf_me = iav_ops.mctf_me;
    dsp_ops = &merged_ops;
}
const photo_dsp_ops *photofctl_dsp(void) { return dsp_ops; }
const photo_dsp_ops *photofctl_iav_ops(void) { return &iav_ops; }

extern "C" int photofctl_still_de_set_buffer(UW buffer)
{
    de_buffer = buffer;
    return 0;
}

extern "C" void photofctl_still_de_next(photo_instance *inp)
{
    photo_instance &in = *inp;
    photofctl_cap &c = in.cap;
    log_printf("isp_cnt %d, stage_cnt %d, last_type %X", static_cast<int>(c.isp_count), static_cast<int>(c.de_stage),
               static_cast<unsigned>(c.de_last_type));
    if (c.de_stage == 0)
        forget_stage(c);
    if (c.de_stage > 0 && dumping())
        dump_stage(c, c.de_stage - 1u);
    if (de.done && c.de_stage > 0)
        report_stage(c, in.sp);
    if (c.de_stage >= in.sp.de_stage_count) {
        forget_stage(c);
        // Every stage of the buffer has run (at once for a count of 0): a capture under way ends,
        // its DSP side released (the phase done that follows winds it up), instead of staying
        // active with nothing more to come.
        if (c.run_flags & PHOTO_RUN_ACTIVE)
            photofctl_release_capture(in);
        return;
    }
    const UW buffer = in.sp.de_buffer ? in.sp.de_buffer : de_buffer;
    if (!buffer) {
        log_printf("[PH_FEAT] no descriptor buffer");
        return;
    }
    const UB *d = descriptor(buffer, c.de_stage);
    const UW type = rd_le32(d + D::TYPE);
    if (type < STILL_DE_RAW2YUV || type > STILL_DE_WARP) {
        log_printf("Unknown code 0x%x", static_cast<unsigned>(type));
        return;
    }
    for (UW i = 0; i < 3; i++)
        de.ids[i] = rd_le32(d + D::IDS + 4 * i);
    de.dump = d[D::DUMP];
    de.done = in.sp.de_done;
    bool ok = true;
    switch (type) {
    case STILL_DE_RAW2YUV: ok = stage_raw2yuv(in, d); break;
    case STILL_DE_YUV2YUV: ok = stage_yuv2yuv(in, d, false); break;
    case STILL_DE_WARP: ok = stage_yuv2yuv(in, d, true); break;
    case STILL_DE_BLEND: ok = stage_blend(in, d); break;
    case STILL_DE_RAWCAP_SETUP:
        log_printf("[PH_FEAT] Rawcap desc is parsed!!");
        if (in.sp.de_cfg)
            in.sp.de_cfg(de.ids[0], de.ids[1], de.ids[2]);
        if (de.done) {
            memcpy(de.rawcap, d + D::RC_FIELDS, D::RC_BYTES);
            c.de_last_type = type;
        } else {
            de.dump = 0;
        }
        return;
    case STILL_DE_CAPTURE: stage_capture(in, d); break;
    default: return;
    }
    c.de_last_type = type;
    // A stage the DSP refused ends nothing: no event will come for it.
    if (ok)
        c.de_stage++;
}
