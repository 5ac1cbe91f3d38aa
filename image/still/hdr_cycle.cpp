// The HDR per-frame cycles: once per DSP frame the image-algorithm task programs the next frame of
// the pass (its validity, mixer, exposure record and local-exposure table, and the pipeline
// mode's settings copied to the frame path); a completed pass loads the tone preset and sends the
// tone curve (see hdr.h).
#include <string.h>

#include <core/print.h>

#include "hdr_internal.h"

namespace imghdr {
// Runs an HDR pass as a small state machine that advances one frame per call. Each call fills the
// frame's validity, mixer, exposure and local-exposure entries in the shared record, and
// img_hdr_program_frame then sends them with the pipeline's settings to the frame path. When the
// frame index wraps, the pass is marked complete, and the next call sends only the tone curve, so
// a three-frame pass takes four calls. Still and video share this flow but differ in where the
// pipeline mode and tone values come from. The exposure records here are the input that each frame
// copies.
img_hdr_exp_rec still_exp[3];
}

using namespace imghdr;

// The buffer is allocated in units of HDR_EXP_SIZE but indexed by the struct in frame_exp, so the
// two sizes must agree.
static_assert(sizeof(img_hdr_exp_rec) == HDR_EXP_SIZE);

namespace {

// The scratch a get / set pair copies through (the largest record of the pairs fits).
UW scratch[1024];

UW scratch_addr() { return addr_of(scratch); }

// Whatever the get leaves in the scratch is what the set sends, so the two commands of a pair must
// use the same record layout.
void copy_pair(UW get, UW set, UW from, UW to)
{
    send_simg(get, from, scratch_addr());
    send_simg(set, to, scratch_addr());
}

img_hdr_exp_rec *frame_exp(UW frame) { return reinterpret_cast<img_hdr_exp_rec *>(rec.exp) + frame; }

// Whether a frame has enough shadow to be mixed.
UH shadow_valid(const UW *h)
{
    int64_t s = 0, t = 0;
    int k = 0;
    if (ctl.shadow_sum) {
        for (; k < HDR_HIST_BINS; k++) {
            s += h[k];
            // The bin that reaches the limit is already in s, so k moves past it to keep the total
            // below from counting it twice.
            if (s >= ctl.shadow_sum) { k++; break; }
        }
    } else {
        for (; k < int(param.shadow_count) && k < HDR_HIST_BINS; k++) s += h[k];
    }
    t = s;
    for (; k < HDR_HIST_BINS; k++) t += h[k];
    return s >= t * param.shadow_perct / 100 ? 1 : 0;
}

// Sends the tone curve of a completed pass to the high- or mid-ISO chain.
void send_tone_curve()
{
    // Other pipeline modes have no tone command here, so the curve is not even computed for them.
    if (ctl.pipe != 3 && ctl.pipe != 4) return;
    UH *curve = img_hdr_update_tone_curve();
    send_simg(ctl.pipe == 3 ? SIMG_HISO_TONE : SIMG_MISO_TONE, ctl.pipe, addr_of(curve));
}

// The video cycle's frame record: the sensor-image layer may ask for another frame count.
void send_frame_record()
{
    // The record goes by address, so the count may come back changed; the code below compares it
    // with 3.
    send_simg(SIMG_HDR_FRAMES, addr_of(&rec), 0);
    if (rec.count > 3) {
        // Saved first, because img_hdr_free clears the whole record, count included.
        const UW want = rec.count;
        log_printf_color(COLOR_RED, "[HDR] Desired frame count(%d) is less than tunivo file input frame count(%d)", 3,
                         int(want));
        const UW keep = decision;
        img_hdr_free();
        decision = keep;
        if (img_hdr_alloc_frames(want) == 0) {
            ctl.allocated = 1;
            send_simg(SIMG_HDR_FRAMES, addr_of(&rec), 0);
        }
    } else if (rec.count < 3) {
        log_printf("[HDR] Desired frame count(%d) is larger than tunivo file input frame count(%d)", 3, int(rec.count));
        rec.count = 3;
    }
}

// Steps 1 to 5 of a cycle; `still` is 0 for the video cycle.
void cycle(bool still)
{
    // Handled on the call after the last frame. It returns early, so no frame is programmed in
    // this call and the frame index stays 0.
    if (ctl.complete) {
        ctl.complete = 0;
        if (still) {
            working = presets[decision == 1 ? 1 : 0];
        } else {
            UW t[4] = {};
            send_simg(SIMG_HDR_TONE_TRIPLE, addr_of(t), 0);
            working = {W(t[0]), W(t[1]), W(t[2])};
            log_printf("alpha = %d, low = %d, high = %d", int(t[0]), int(t[1]), int(t[2]));
        }
        send_tone_curve();
        return;
    }
    // Done only at the start of a pass, so the settings do not change between its frames.
    if (ctl.frame == 0 && ctl.toggle) img_hdr_refresh_params();
    if (!ctl.allocated) {
        const UW keep = decision;
        // Drops buffers taken outside the cycle, so the pass starts from zeroed ones. If the
        // allocation fails, the next call tries again.
        img_hdr_free();
        if (img_hdr_alloc_frames(3) != 0) return;
        decision = keep;
        ctl.allocated = 1;
        ctl.frame = 0;
    }
    if (!still) send_frame_record();
    const UW f = ctl.frame;
    const UW mode = UW(send_algo(IMG_ALGO_AAA_MODE, 0, 0));
    // In single mode with decision 2, the pipeline mode and the validity flags keep their earlier
    // values.
    if (!(mode == AAA_MODE_HDR_SINGLE && decision == 2)) {
        if (still) {
            // The still pipeline mode: the mode word of the 3A store's still exposure record.
            ae_exp_record exp{};
            // A failed read leaves the previous pipeline mode in place.
            if (send_algo(IMG_ALGO_AAA_RECORD, IMG_EXPOSURE_STILL, addr_of(&exp)) == 0) ctl.pipe = exp.mode;
        } else {
            ctl.pipe = UH(send_algo(IMG_ALGO_VIDEO_PIPE, 0, 0));
            if (ctl.debug_step) {
                log_printf("##### %d %s #####", int(ctl.debug_step), "hdr_debug_step");
                log_printf("##### hdr_debug_step_id %d debug_round %d debug_step_id %d #####", int(ctl.debug_step), 1,
                           int(ctl.debug_step));
            }
        }
        if (f == 0) {
            // Single mode keeps the offsets the smart decision stored; other modes start each pass
            // without motion.
            if (mode != AAA_MODE_HDR_SINGLE) gmv = {};
            for (UW i = 0; i < rec.count; i++) rec.valid[i] = 0;
        } else if (mode == AAA_MODE_HDR_SINGLE && decision == 1) {
            rec.valid[f] = 0;
        } else if (fetch_raw_stat(raw_hist) == 0 && !ctl.toggle) {
            // Validity carries forward: once one frame passes the shadow test, the later frames of
            // the pass inherit its 1 without being tested.
            rec.valid[f] = rec.valid[f - 1];
            if (rec.valid[f] == 0) rec.valid[f] = shadow_valid(raw_hist);
        }
    }
    // The frame's mixer, exposure record and local-exposure table.
    idsp_hdr_mixer m = mixers[f < 3 ? f : 2];
    if (rec.valid[f] == 0) m.threshold = 0, m.thresh_delta = 0;
    else if (rec.valid[f] == 2) m.threshold = 16500, m.thresh_delta = 0;
    rec.mixer[f] = m;
    img_hdr_exp_rec *src = &still_exp[f < 3 ? f : 2];
    memcpy(frame_exp(f), src, HDR_EXP_SIZE);
    // Cleared after the copy, so the frame's own record still carries the pending mark while the
    // source is ready for a new one.
    src->pending = 0;
    memcpy(rec.le_info + f * HDR_LE_SIZE, le_tables[decision == 1 ? 1 : 0][f < 3 ? f : 2], HDR_LE_SIZE);
    // Must follow the copies above, because it sends addresses inside the record.
    img_hdr_program_frame(ctl.toggle, f, still ? 1 : 0);
    ctl.frame = (f + 1) % rec.count;
    if (ctl.frame == 0) {
        ctl.complete = 1;
        // Flipping only at the end of a pass gives all its frames the same toggle, and passes
        // alternate.
        if (mode == AAA_MODE_HDR_TOGGLE) {
            ctl.toggle ^= 1;
            send_simg(SIMG_HDR_TABLE, img_hdr_get_table_addr(), UW(param.strength));
        }
    }
}

}  // namespace

// Points to the live source record; a change is picked up when the cycle next reaches that frame.
extern "C" img_hdr_exp_rec *img_hdr_still_exposure(UW frame) { return frame < 3 ? &still_exp[frame] : nullptr; }
extern "C" UW img_hdr_frame_index(void) { return ctl.frame; }
extern "C" UB img_hdr_toggle(void) { return ctl.toggle; }

extern "C" void img_hdr_still_cycle(void) { cycle(true); }
extern "C" void img_hdr_video_cycle(void) { cycle(false); }

// Copies the current pipeline mode's settings to the path HDR_FRAME_PATH above it, then adds the
// frame's own records. A frame outside the allocated count is refused, as its addresses would lie
// beyond the buffers.
extern "C" void img_hdr_program_frame(UB toggle, UW frame, UB still)
{
    if (!rec.count || frame >= rec.count) {
        log_printf_color(COLOR_RED, "[HDR] frame %u outside the %u frames taken", unsigned(frame), unsigned(rec.count));
        return;
    }
    const UW mode = ctl.pipe;
    const UW path = mode + HDR_FRAME_PATH;
    img_hdr_exp_rec *e = frame_exp(frame);
    copy_pair(SIMG_BLACK_LEVEL_GET, SIMG_BLACK_LEVEL_SET, mode, path);
    copy_pair(SIMG_LEAKAGE_GET, SIMG_LEAKAGE_SET, mode, path);
    // Unlike the neighbouring pairs, this one reads from 1 and not from the pipeline mode.
    copy_pair(SIMG_VIGNETTE_READ, SIMG_VIGNETTE_SET, 1, path);
    copy_pair(SIMG_GBGR_GET, SIMG_GBGR_SET, mode, path);
    copy_pair(SIMG_BAD_PIXEL_GET, SIMG_BAD_PIXEL_SET, mode, path);
    send_simg(SIMG_LOCAL_EXPOSURE_SET, path, addr_of(rec.le_info + frame * HDR_LE_SIZE));
    send_simg(SIMG_EXPOSURE_SET, path, addr_of(e));
    // Cleared so that leftovers of the previous pair cannot pass for an enable flag in the low
    // byte tested below.
    scratch[0] = 0;
    send_simg(SIMG_DBP_READ, 1, scratch_addr());
    if (scratch[0] & 0xff) send_simg(SIMG_DBP_SET, path, scratch_addr());
    copy_pair(SIMG_DGAIN_GET, SIMG_DGAIN_SET, mode, path);
    copy_pair(SIMG_RGB2YUV_GET, SIMG_RGB2YUV_SET, mode, path);
    if (toggle) {
        static const int shift[3] = {4, 2, 0};
        // Frame 0's gain is kept because its record is overwritten on the next line, and the later
        // frames derive theirs from the same base. A base of 100 gives 1599, 399 and 99.
        if (frame == 0) ctl.gain = e->gain;
        e->gain = (ctl.gain << shift[frame < 3 ? frame : 2]) - 1;
        send_algo(IMG_ALGO_WORD_SEL, 3, 0);
        send_algo(IMG_ALGO_WORD_SET, path, 0);
    }
    if (still) {
        send_simg(SIMG_CA_PATH, path, 0);
        send_simg(SIMG_CA_RECORD, 10, addr_of(e));
    } else {
        send_simg(SIMG_HDR_FRAMES, addr_of(&rec), 0);
    }
    if (e->flag) send_simg(SIMG_CA_SWITCH, HDR_CA_SWITCH_ID, 0);
    copy_pair(SIMG_TONE_GET, SIMG_TONE_SET, mode, path);
    copy_pair(SIMG_STAT_GET, SIMG_STAT_SET, mode, path);
    const UW offsets[4] = {1, e->offset[0], e->offset[1], e->offset[2]};
    send_simg(SIMG_OFFSETS, path, addr_of(offsets));
    send_algo(IMG_ALGO_WORD_SEL, 3, 0);
    send_algo(IMG_ALGO_WORD_SET, path, 0);
    img_dsp_set_hdr_mixer(path, &rec.mixer[frame]);
    const UW stage[6] = {0, 0, 4096, 7, 0, 0};
    send_simg(SIMG_MIXER_STAGE, path, addr_of(stage));
}

extern "C" void img_hdr_refresh_params(void)
{
    static const UW pairs[][2] = {
        {SIMG_HISO_TABLE_GET, SIMG_HISO_TONE}, {SIMG_BLACK_LEVEL_GET, SIMG_BLACK_LEVEL_SET},
        {SIMG_WB_GAIN_GET, SIMG_WB_GAIN_SET},  {SIMG_LOCAL_EXPOSURE_GET, SIMG_LOCAL_EXPOSURE_SET},
        {SIMG_DBP_GET, SIMG_DBP_SET},          {SIMG_BAD_PIXEL_GET, SIMG_BAD_PIXEL_SET},
        {SIMG_CFA_NOISE_GET, SIMG_CFA_NOISE_SET}, {SIMG_LEAKAGE_GET, SIMG_LEAKAGE_SET},
        {SIMG_EXPOSURE_GET, SIMG_EXPOSURE_SET}, {SIMG_VIGNETTE_GET, SIMG_VIGNETTE_SET},
        {SIMG_GBGR_GET, SIMG_GBGR_SET},
    };
    // Each setting is read from mode 3 and written back to mode 3; the apply command comes after
    // all the pairs are set.
    for (const auto &p : pairs) copy_pair(p[0], p[1], 3, 3);
    send_simg(SIMG_HISO_APPLY, 3, 0);
}
