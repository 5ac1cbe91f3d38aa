// The still stage launchers: each fills one DSP still command from the capture's buffers and
// geometry, records its stage code before the command and takes a DSP job slot after it. Widths
// and pitches are rounded up to 32 (a zero size stays 0); UV planes follow their Y planes at half
// the Y size unless the parameters give a UV base.
#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>
#include <dsp/cmd_still.h>
#include <dsp/iav_status.h>
#include <dsp/idsp_batch.h>
#include <mwsys/registry.h>
#include <zq4/dsp_cmd_fields.h>

#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_de.h"
#include "recorder/still_mem.h"

namespace {

namespace R2R = dsp_wire::still_raw2raw;
namespace FS = dsp_wire::still_raw_frame_subtraction;
namespace R2Y = dsp_wire::still_raw2yuv;
namespace Y2Y = dsp_wire::still_yuv2yuv;
namespace BL = dsp_wire::still_blend;
namespace CB = dsp_wire::still_combine;
using dsp_wire::field;

// Size in bytes of the request each launcher builds on its stack. The launchers zero it first, so
// a field they do not put goes to the DSP as 0.
constexpr UW REQ = 64;
constexpr UW UNITY_GAIN = 0x10000;
constexpr UW ENCODE_BATCH_BYTES = 0x2000;
// The distance is fixed, so Y (out_pitch times out_h) must fit in 0x1fa400, that is 2073600 bytes,
// or it would run into the UV plane.
constexpr UW NATURE_QV_UV = 0x1fa400;   // the small quick view's UV from its Y

void put(UB *req, const dsp_field &f, UW v) { dsp_field_put(req, f, v, 4); }

constexpr UW align4(UW v) { return (v + 3u) & ~3u; }
constexpr UW align16(UW v) { return (v + 15u) & ~15u; }

// The UV plane of a main picture: the parameters' UV base, else half a Y plane after the Y.
UW main_uv(const photo_still_params &p) { return p.uv_base ? p.uv_base : p.y_base + p.y_size / 2; }

void launch(photo_instance &in, UB stage, int (*op)(const void *), const UB *req, const char *what)
{
    photofctl_cap &c = in.cap;
    // The code has to be in place before op runs, since photofctl_stage_done chooses the next step
    // from it when the command has finished.
    c.stage_code = stage;
    if (op(req) != 0)
        log_printf("[PH_FCL] %s refused", what);
    rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
}

// The raw pitch of the raw-to-raw correction: compressed raw 27/32 of the width, 12-bit packing
// 1.5 times, otherwise twice the width; rounded up to 32.
UW r2r_pitch(const photo_instance &in)
{
    const UW w = in.sp.raw_w;
    // Compression is tested first and so wins over raw_pack. With raw_w 4000 the pitch is 3375
    // rounded up to 3392 when compressed, 6000 rounded up to 6016 when packed, and 8000 otherwise.
    // photofctl_single_stage_done calls this again to report the pitch, so both must see the same
    // packing and raw_pack.
    if (in.sp.packing & 4)
        return photofctl_align32(w * 27 / 32);
    if (in.cap.raw_pack & 3)
        return photofctl_align32(w * 3 / 2);
    return photofctl_align32(2 * w);
}

}  // namespace

// Describes a whole resample in 4:2:0 with interleaved UV: each chroma plane takes the width and
// pitch of its Y plane and half its height. Nothing is rounded here, so callers pass pitches that
// are already aligned, and r must be zeroed beforehand because only these fields are written.
void photofctl_y2y_fill(UB *r, UW in_y, UW in_uv, UW iw, UW ih, UW ip, UW out_y, UW out_uv, UW ow, UW oh, UW op)
{
    put(r, field<Y2Y::fields, "src_l_addr">, in_y);
    put(r, field<Y2Y::fields, "src_c_addr">, in_uv);
    put(r, field<Y2Y::fields, "dst_l_addr">, out_y);
    put(r, field<Y2Y::fields, "dst_c_addr">, out_uv);
    put(r, field<Y2Y::fields, "src_l_width">, iw);
    put(r, field<Y2Y::fields, "src_l_pitch">, ip);
    put(r, field<Y2Y::fields, "src_l_height">, ih);
    put(r, field<Y2Y::fields, "src_c_width">, iw);
    put(r, field<Y2Y::fields, "src_c_pitch">, ip);
    put(r, field<Y2Y::fields, "src_c_height">, ih / 2);
    put(r, field<Y2Y::fields, "dst_l_width">, ow);
    put(r, field<Y2Y::fields, "dst_l_pitch">, op);
    put(r, field<Y2Y::fields, "dst_l_height">, oh);
    put(r, field<Y2Y::fields, "dst_c_width">, ow);
    put(r, field<Y2Y::fields, "dst_c_pitch">, op);
    put(r, field<Y2Y::fields, "dst_c_height">, oh / 2);
}

void photofctl_raw2raw(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    UB r[REQ] = {};
    // The correction works in place: source and destination are both raw_base, with the same size,
    // pitch and compression flag. Bit 2 of packing is that flag, the same bit r2r_pitch tests as
    // packing & 4.
    const UW compr = p.packing >> 2 & 1, pitch = r2r_pitch(in);
    put(r, field<R2R::fields, "src_compr">, compr);
    put(r, field<R2R::fields, "dst_compr">, compr);
    // Bit 0 of raw_pack describes the packing read and bit 1 the packing written. r2r_pitch looks
    // at both bits, so one pitch serves both sides.
    put(r, field<R2R::fields, "input_12bit_pack">, in.cap.raw_pack & 1);
    put(r, field<R2R::fields, "output_12bit_pack">, in.cap.raw_pack >> 1 & 1);
    put(r, field<R2R::fields, "AAA_enb">, (in.cap.progress & PHOTO_PROGRESS_TWO_FRAME_HDR) ? 1 : 0);
    put(r, field<R2R::fields, "src_addr">, p.raw_base);
    put(r, field<R2R::fields, "dst_addr">, p.raw_base);
    put(r, field<R2R::fields, "src_width">, p.raw_w);
    put(r, field<R2R::fields, "src_pitch">, pitch);
    put(r, field<R2R::fields, "src_height">, p.raw_h);
    put(r, field<R2R::fields, "dst_pitch">, pitch);
    put(r, field<R2R::fields, "dst_width">, p.raw_w);
    put(r, field<R2R::fields, "dst_height">, p.raw_h);
    launch(in, PHOTO_STAGE_RAW2RAW, photofctl_dsp()->raw2raw, r, "raw to raw");
}

void photofctl_frame_subtraction(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    UB r[REQ] = {};
    put(r, field<FS::fields, "src_addr1">, p.raw_base);
    // The second raw lies one raw_size after the first. The result goes to the work buffer, so
    // both inputs stay as they were, and photofctl_single_stage_done looks for it there.
    put(r, field<FS::fields, "src_addr2">, p.raw_base + p.raw_size);
    put(r, field<FS::fields, "dst_addr">, p.work_buf);
    put(r, field<FS::fields, "pitch">, photofctl_align32(2u * p.raw_w));
    put(r, field<FS::fields, "width">, p.raw_w);
    put(r, field<FS::fields, "height">, p.raw_h);
    launch(in, PHOTO_STAGE_SUBTRACT, photofctl_dsp()->subtract, r, "frame subtraction");
}

void photofctl_raw2yuv(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    UB r[REQ] = {};
    put(r, field<R2Y::fields, "src_addr">, p.raw_base);
    put(r, field<R2Y::fields, "src_width">, p.raw_w);
    put(r, field<R2Y::fields, "src_pitch">, photofctl_align32(2u * p.raw_w));
    put(r, field<R2Y::fields, "src_height">, p.raw_h);
    put(r, field<R2Y::fields, "dst_l_addr">, p.work_buf);
    // UV starts two full main areas after Y, not one: for a 1920x1080 picture that is 4147200
    // bytes into the work buffer.
    put(r, field<R2Y::fields, "dst_c_addr">, p.work_buf + UW(p.main_w) * p.main_h * 2);
    put(r, field<R2Y::fields, "dst_width">, p.main_w);
    put(r, field<R2Y::fields, "dst_pitch">, photofctl_align32(p.main_w));
    put(r, field<R2Y::fields, "dst_height">, p.main_h);
    // The motion plane is asked for only when the second output has both a width and a height;
    // otherwise the me1 fields stay 0. In this stage uv_base is the address of that plane, not of
    // a UV plane.
    if (p.out2_w && p.out2_h) {
        put(r, field<R2Y::fields, "me1_addr">, p.uv_base);
        put(r, field<R2Y::fields, "me1_width">, p.out2_w);
        put(r, field<R2Y::fields, "me1_pitch">, photofctl_align32(p.out2_w));
        put(r, field<R2Y::fields, "me1_height">, p.out2_h);
    }
    launch(in, PHOTO_STAGE_RAW2YUV, photofctl_dsp()->raw2yuv, r, "raw to YUV");
}

namespace {

// Raw k of the raw area to the first or the second picture (with a motion plane at me1 of the
// second output's size when me1 is not 0), after the IDSP configuration of the still pipeline.
void raw2yuv_to_picture(photo_instance &in, UW k, UW second, UW me1, const char *what)
{
    const photo_still_params &p = in.sp;
    // second is 0 or 1 and moves the target by whole pictures. With y_size 0x400000 and no
    // uv_base, the second picture has Y at y_base + 0x400000 and UV at y_base + 0x600000. With a
    // uv_base, the UV planes are uv_size apart instead.
    const UW y = p.y_base + second * p.y_size;
    const UW uv = p.uv_base ? p.uv_base + second * p.uv_size : y + p.y_size / 2;
    const UW begin[4] = {7, 0, 0, 0};
    VQP_sensor_img_cmd(SIMG_DE_FLUSH_BATCH, static_cast<UW>(reinterpret_cast<uintptr_t>(begin)), 0);
    VQP_sensor_img_cmd(SIMG_DE_PROCESS_BATCH, 4096, 0);
    UB r[REQ] = {};
    // Raws lie one after another in the raw area, raw_size bytes apart, so k must stay below the
    // number of raws the area was laid out for.
    put(r, field<R2Y::fields, "src_addr">, p.raw_base + k * p.raw_size);
    put(r, field<R2Y::fields, "src_width">, p.raw_w);
    put(r, field<R2Y::fields, "src_pitch">, photofctl_align32(2u * p.raw_w));
    put(r, field<R2Y::fields, "src_height">, p.raw_h);
    put(r, field<R2Y::fields, "dst_l_addr">, y);
    put(r, field<R2Y::fields, "dst_c_addr">, uv);
    put(r, field<R2Y::fields, "dst_width">, p.main_w);
    put(r, field<R2Y::fields, "dst_pitch">, photofctl_align32(p.main_w));
    put(r, field<R2Y::fields, "dst_height">, p.main_h);
    if (me1 && p.out2_w && p.out2_h) {
        put(r, field<R2Y::fields, "me1_addr">, me1);
        put(r, field<R2Y::fields, "me1_width">, p.out2_w);
        put(r, field<R2Y::fields, "me1_pitch">, photofctl_align32(p.out2_w));
        put(r, field<R2Y::fields, "me1_height">, p.out2_h);
    }
    launch(in, PHOTO_STAGE_RAW2YUV, photofctl_dsp()->raw2yuv, r, what);
}

// Raw k of the raw area (by the ISP stages finished) to the first or second picture; k.
UW multi_frame_raw2yuv(photo_instance &in, const char *what)
{
    const photofctl_cap &c = in.cap;
    // Raw k of the raw area by the ISP stages finished so far: each frame after the first takes a
    // raw-to-YUV, a resample and a motion estimation per stripe pair.
    const UW isp = c.isp_count, stripes = c.stripe >> 4 ? c.stripe >> 4 : 1u;
    // The first two raws are direct cases: count 0 takes raw 0 to the first picture and count 1
    // takes raw 1 to the second. They also keep isp - 2 below from wrapping, as the count is
    // unsigned.
    UW k = isp, second = isp == 1;
    if (isp > 1) {
        // With one stripe pair a frame spans 4 finished stages: counts 2 to 5 give q 0 and raw 1,
        // 6 to 9 give q 1 and raw 2, 10 to 13 give raw 3. With two pairs the span is 6. Odd raws
        // go to the second picture and even ones to the first, so neighbouring frames never share
        // a target.
        const UW q = (isp - 2) / (2 * stripes + 2);
        k = q + 1;
        second = (q & 1) == 0;
    }
    // Bit raw2yuv_issued modulo 32 of mf_second remembers which picture this raw-to-YUV writes.
    // The bit is cleared as well as set, because number 32 reuses bit 0 and would otherwise
    // inherit an old value. The count itself is not advanced here.
    const UW bit = 1u << (c.raw2yuv_issued & 31);
    in.cap.mf_second = second ? in.cap.mf_second | bit : in.cap.mf_second & ~bit;
    raw2yuv_to_picture(in, k, second, 0, what);
    return k;
}

}  // namespace

void photofctl_mfhiso_raw2yuv(photo_instance &in) { multi_frame_raw2yuv(in, "multi-frame raw to YUV"); }

// The lowest bit of n selects everything: raw 0 goes to the first picture and raw 1 to the second,
// each with its own motion plane in the work buffer. With a 480x270 second output the pitch is
// 480, so the second plane starts 129600 bytes in. The work buffer has to hold both planes.
void photofctl_study_raw2yuv(photo_instance &in, UW n)
{
    const photo_still_params &p = in.sp;
    const UW t = n & 1u;
    raw2yuv_to_picture(in, t, t, p.work_buf + t * photofctl_align32(p.out2_w) * p.out2_h, "motion-study raw to YUV");
}

void photofctl_shdr_raw2yuv(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    // The launch comes first because the same call picks k. The HDR algorithm and the dump below
    // must use that very index to stay with the raw just sent.
    const UW k = multi_frame_raw2yuv(in, "S-HDR raw to YUV");
    VQP_img_algo_cmd(IMG_CMD_HDR_FRAME, 1, k);
    if (photofctl_still_dump_on()) {
        char name[] = "A:\\SHDR__.RAW";
        // Index 8 is the second underscore, so raw 3 is dumped as SHDR_3.RAW. Only the last digit
        // is kept, which gives raws 3 and 13 the same name.
        name[8] = static_cast<char>('0' + k % 10);
        photofctl_dump(name, -1, p.raw_base + k * p.raw_size, photofctl_align32(2u * p.raw_w), p.raw_h);
    }
}

void photofctl_hdr_proc(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    UB r[REQ] = {};
    // The two sources are the picture at screen_base and the first main picture; the result goes
    // to the capture area, away from both. All three use one layout, with UV half of y_size after
    // Y, and uv_base plays no part.
    const UW out_y = p.cap_area, out_uv = p.cap_area + p.y_size / 2;
    put(r, field<CB::fields, "src1_l_addr">, p.screen_base);
    put(r, field<CB::fields, "src1_c_addr">, p.screen_base + p.y_size / 2);
    put(r, field<CB::fields, "src2_l_addr">, p.y_base);
    put(r, field<CB::fields, "src2_c_addr">, p.y_base + p.y_size / 2);
    put(r, field<CB::fields, "dst_l_addr">, out_y);
    put(r, field<CB::fields, "dst_c_addr">, out_uv);
    put(r, field<CB::fields, "chroma_is_420">, 1);
    put(r, field<CB::fields, "src_width">, p.main_w);
    put(r, field<CB::fields, "src_pitch">, photofctl_align32(p.main_w));
    // Heights are rounded up to 16, so 1080 lines become 1088. The planes must have room for the
    // extra lines.
    put(r, field<CB::fields, "src_height">, align16(p.main_h));
    put(r, field<CB::fields, "dst_width">, p.main_w);
    put(r, field<CB::fields, "dst_pitch">, photofctl_align32(p.main_w));
    put(r, field<CB::fields, "dst_height">, align16(p.main_h));
    // 0x10000 is a factor of 1, so the second source is combined without scaling.
    put(r, field<CB::fields, "src2_zoom_factor_x">, UNITY_GAIN);
    put(r, field<CB::fields, "src2_zoom_factor_y">, UNITY_GAIN);
    // The output planes and the new phase are recorded before the launch, like the stage code, so
    // they are already right when the DSP finishes.
    c.hdr_out_y = out_y;
    c.hdr_out_uv = out_uv;
    c.phase_index++;
    launch(in, PHOTO_STAGE_COMBINE, photofctl_dsp()->combine, r, "HDR combine");
}

void photofctl_yuv_resample(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    UB r[REQ] = {};
    // A given screen pitch is used as it stands; otherwise it comes from the width. UV follows a
    // full Y plane here, not half of y_size: a screen of 850x480 has pitch 864 and UV 414720 bytes
    // after Y.
    const UW sp = p.screen_pitch ? p.screen_pitch : photofctl_align32(p.screen_w);
    photofctl_y2y_fill(r, p.y_base, main_uv(p), p.main_w, p.main_h, photofctl_align32(p.main_w), p.screen_base,
               p.screen_base + sp * p.screen_h, p.screen_w, p.screen_h, sp);
    // Bit 7 of zoom asks for rotation. The low seven bits are tested separately by
    // photofctl_stage_done to decide whether a zoomed picture starts the next phase.
    put(r, field<Y2Y::fields, "if_rotate">, in.cap.zoom >> 7);
    launch(in, PHOTO_STAGE_RESAMPLE, photofctl_dsp()->resample_yuv, r, "YUV resample");
}

void photofctl_nature_small_qv(photo_instance &in, UW out_w, UW out_h, UW out_pitch)
{
    const photo_still_params &p = in.sp;
    // The source is the second main picture, one y_size after the first, with its UV half of
    // y_size further on. The rounded width serves as both source width and pitch.
    const UW y = p.y_base + p.y_size, w = photofctl_align32(p.main_w);
    UB r[REQ] = {};
    photofctl_y2y_fill(r, y, y + p.y_size / 2, w, p.main_h, w, p.screen_base, p.screen_base + NATURE_QV_UV, out_w, out_h,
                       out_pitch);
    // A large reduction passes through an intermediate picture of a quarter of the size. The
    // division drops the remainder: from a width of 4000, an output of 1000 gives 4 and takes the
    // step, while 1280 gives 3 and does not. Testing out_w first avoids a division by zero.
    if (out_w && p.main_w / out_w > 3) {
        put(r, field<Y2Y::fields, "inter_width">, p.main_w / 4);
        put(r, field<Y2Y::fields, "inter_height">, p.main_h / 4);
    }
    launch(in, PHOTO_STAGE_RESAMPLE, photofctl_dsp()->resample_yuv, r, "small quick view");
}

void photofctl_encode_resample(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
    // The source is whatever picture the encoder side reports, not one from the still parameters.
    // This stage rounds widths and pitches to 4 rather than 32, so 1922 becomes 1924.
    get_encode_pic_info(&y, &uv, &pitch, &w, &h);
    UB r[REQ] = {};
    photofctl_y2y_fill(r, y, uv, align4(w), h, align4(pitch), p.work_buf, p.work_buf + UW(p.main_w) * p.main_h,
               align4(p.main_w), p.main_h, align4(p.main_w));
    // This command carries an IDSP batch: the value returned by wr_idsp_batch_grp goes in as its
    // address and the size is fixed at 8192 bytes. Both are written by byte offset, after the
    // resample fields are filled.
    wr_le32(r + STILL_YUV2YUV_REQ_BATCH_ADDR, wr_idsp_batch_grp(5, 0, 0));
    wr_le16(r + STILL_YUV2YUV_REQ_BATCH_SIZE, ENCODE_BATCH_BYTES);
    launch(in, PHOTO_STAGE_RESAMPLE, photofctl_dsp()->resample_yuv, r, "encode resample");
}

// The order of planes is a contract with the callers: first source, second source, alpha and
// destination, each as Y then UV. Swapping entries would send the blend to the wrong memory
// without an error. As in the resample, UV planes have the full width and half the height.
void photofctl_blend_fill(UB *r, const UW planes[8], UW w, UW h, UW pitch)
{
    static constexpr const dsp_field *plane[8] = {
        &field<BL::fields, "src1_l_addr">, &field<BL::fields, "src1_c_addr">, &field<BL::fields, "src2_l_addr">,
        &field<BL::fields, "src2_c_addr">, &field<BL::fields, "alpha_l_addr">, &field<BL::fields, "alpha_c_addr">,
        &field<BL::fields, "dst_l_addr">,  &field<BL::fields, "dst_c_addr">};
    for (UW i = 0; i < 8; i++)
        put(r, *plane[i], planes[i]);
    put(r, field<BL::fields, "img_l_width">, w);
    put(r, field<BL::fields, "img_c_width">, w);
    put(r, field<BL::fields, "img_l_height">, h);
    put(r, field<BL::fields, "img_c_height">, h / 2);
    put(r, field<BL::fields, "alpha_l_width">, w);
    put(r, field<BL::fields, "alpha_l_height">, h);
    put(r, field<BL::fields, "alpha_c_width">, w);
    put(r, field<BL::fields, "alpha_c_height">, h / 2);
    // This list has the destination before alpha, unlike the plane list. That is harmless only
    // because one pitch goes to all eight; separate pitches would have to follow this order.
    static constexpr const dsp_field *pitches[8] = {
        &field<BL::fields, "src1_l_pitch">, &field<BL::fields, "src1_c_pitch">, &field<BL::fields, "src2_l_pitch">,
        &field<BL::fields, "src2_c_pitch">, &field<BL::fields, "dst_l_pitch">,  &field<BL::fields, "dst_c_pitch">,
        &field<BL::fields, "alpha_l_pitch">, &field<BL::fields, "alpha_c_pitch">};
    for (const dsp_field *f : pitches)
        put(r, *f, pitch);
}

void photofctl_mctf_blend(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    UB r[REQ] = {};
    UW planes[8];
    // Three pictures lie back to back from y_base, each taking y_size bytes with UV in its second
    // half: the two sources, then alpha. With y_size 0x600000, alpha Y is at y_base + 0xC00000 and
    // alpha UV at y_base + 0xF00000.
    for (UW i = 0; i < 6; i++)
        planes[i] = p.y_base + i * (p.y_size / 2);
    // The blended picture is packed into the work buffer, with UV right after main_w times main_h
    // bytes of Y. Cases 3 and 6 of photofctl_single_stage_done compute the same two addresses, so
    // change them together.
    planes[6] = p.work_buf;
    planes[7] = p.work_buf + UW(p.main_w) * p.main_h;
    photofctl_blend_fill(r, planes, p.main_w, p.main_h, photofctl_align32(p.main_w));
    launch(in, PHOTO_STAGE_BLEND, photofctl_dsp()->blend, r, "blend");
}

// ---- the end of a stage -----------------------------------------------------------------------------

namespace {

// The studied stage's output for the callbacks, as the descriptor runner's picture record.
void single_stage_record(const photo_instance &in, UB *rec, UW y, UW uv, UW w, UW pitch, UW h)
{
    namespace P = still_de_pic;
    wr_le32(rec + P::Y, y);
    wr_le32(rec + P::UV, uv);
    // Width, height and pitch have 16 bits each in the record, so they must stay below 65536.
    wr_le16(rec + P::W, w);
    wr_le16(rec + P::H, h);
    wr_le16(rec + P::PITCH, pitch);
    rec[P::BAYER] = in.sp.bayer;
}

}  // namespace

int photofctl_single_stage_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    // The record lives on this stack frame and the callbacks get its address, so it is valid only
    // until they return; a callback that needs it later has to copy it.
    UB rec[STILL_DE_PIC_RECORD] = {};
    const UW rec_addr = static_cast<UW>(reinterpret_cast<uintptr_t>(rec));
    UW kind = POSTPROC_YUV;
    switch (c.single_stage) {
    // The raw correction wrote over its input, so the result is at raw_base. A raw has a single
    // plane, hence the UV address of 0.
    case 1: {
        const UW pitch = r2r_pitch(in);
        single_stage_record(in, rec, p.raw_base, 0, p.raw_w, pitch, p.raw_h);
        kind = POSTPROC_RAW;
        log_printf("single stage R2R dump raw: addr (0x%X)", static_cast<unsigned>(p.raw_base));
        log_printf("raw compressed (%d) 12bit_pack (%d)", p.packing >> 2 & 1, c.raw_pack & 3);
        log_printf("src height (%d) width (%d) pitch (%d)", static_cast<int>(p.raw_h), static_cast<int>(p.raw_w), static_cast<int>(pitch));
        break;
    }
    // The subtracted raw is in the work buffer at two bytes a pixel, whatever the packing, so the
    // pitch does not come from r2r_pitch.
    case 7: {
        const UW pitch = photofctl_align32(2u * p.raw_w);
        single_stage_record(in, rec, p.work_buf, 0, p.raw_w, pitch, p.raw_h);
        kind = POSTPROC_RAW;
        log_printf("single stage RAW SUBTRACIOTN dump raw: addr (0x%X)", static_cast<unsigned>(p.work_buf));
        log_printf("height (%d) width (%d) pitch (%d)", static_cast<int>(p.raw_h), static_cast<int>(p.raw_w), static_cast<int>(pitch));
        break;
    }
    case 2: {
        const UW area = UW(p.main_w) * p.main_h;
        const UW uv = p.uv_base ? p.work_buf + area : p.work_buf + 2 * area;
        single_stage_record(in, rec, p.work_buf, uv, p.main_w, photofctl_align32(p.main_w), p.main_h);
        log_printf_color(1, "Dump Y");
        // The motion plane is only named in the log; the record handed to the callbacks holds the
        // Y and UV planes alone.
        if (p.out2_w && p.out2_h)
            log_printf_color(1, "Dump ME1");
        break;
    }
    case 3:
    case 6: {
        const UW area = UW(p.main_w) * p.main_h;
        single_stage_record(in, rec, p.work_buf, p.work_buf + area, p.main_w, photofctl_align32(p.main_w), p.main_h);
        log_printf(c.single_stage == 3 ? "single stage Y2Y dump yuv: y_addr (0x%X) uv_addr (0x%X)"
                                       : "single stage BLENDING dump yuv: y_addr (0x%X) uv_addr (0x%X)",
                   static_cast<unsigned>(p.work_buf), static_cast<unsigned>(p.work_buf + area));
        log_printf("height (%d) width (%d)", static_cast<int>(p.main_h), static_cast<int>(p.main_w));
        break;
    }
    default: return rec_not_built("photofctl single stage");
    }
    // The callbacks run before the capture is released, because they read the picture in its
    // buffers. Their result is held in r, so the release happens even if a callback fails.
    const int r = photofctl_run_callbacks(in, kind, rec_addr);
    photofctl_release_capture(in);
    return r;
}

// Picks the next step of the still once the DSP has finished a stage. The multi-frame modes 104
// and 111 and the study mode 200 have their own chains and leave before the switch; the other
// modes go on by the stage code that launch stored.
int photofctl_stage_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (in.cap_mode == 104 || in.cap_mode == 111)
        return photofctl_mf_stage_done(in);
    if (in.cap_mode == 200)
        return photofctl_study_stage_done(in);
    switch (c.stage_code) {
    case PHOTO_STAGE_SUBTRACT: {
        // The subtracted raw goes on to raw-to-YUV.
        c.stripe = 0;
        photofctl_advance_subtracted(in, 0);
        return 0;
    }
    case PHOTO_STAGE_COMBINE:
        // HDR in phases (106): the combined picture is in the capture area for the last phase;
        // its phase ends with the DSP's capture given back (phase done follows).
        if (in.cap_mode == 106) {
            photofctl_release_capture(in);
            return 0;
        }
        break;
    case PHOTO_STAGE_RESAMPLE:
        // Taken only at the end of phase 0 and with a zoom set. Since phase_index is raised below,
        // the next resample to finish does not come back into this branch.
        if (c.phase_index == 0 && (c.zoom & 0x7f)) {
            // The zoomed picture is in: the next phase starts without touching the DSP memory.
            photofctl_phase_reset(in, PHOTO_CAP_RAW_FLOW);
            // The picture count and phase are set after the reset, so it cannot undo them, and
            // before photofctl_next_sequence, which starts the exposures from this state.
            c.remaining = in.pic_count;
            c.phase_index++;
            photofctl_next_sequence(in);
            return 0;
        }
        if (in.cap_mode == 110)
            return rec_not_built("photofctl_nature_rer quick-view copy");
        break;
    default: break;
    }
    // In mode 110 a resample has already returned from the switch. Other stages that reach this
    // point are logged and count as handled with 0, while the remaining modes end in the not-built
    // result below.
    if (in.cap_mode == 110) {
        log_printf("[Nature_RER]Where are you from?");
        return 0;
    }
    return rec_not_built("photofctl stage chain");
}
