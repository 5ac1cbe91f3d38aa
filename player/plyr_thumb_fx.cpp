// Effects on decoded pictures in memory: blending pairs of pictures through alpha tables with one
// MULTI_SCENE_BLENDING command, and rescaling a picture into memory with RESCALE_DRAM_TO_DRAM;
// each waits for its DSP counter. A blend always ends with its message (0xc0000014), so that its
// caller never waits forever.
#include <cstring>

#include "core/print.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/sync.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "plyr_thumb_int.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace {

namespace BL = dsp_wire::multi_scene_blending;
namespace RS = dsp_wire::rescale_dram_to_dram;
template <dsp_wire::field_name N>
constexpr const dsp_field &BF = dsp_wire::field<BL::fields, N>;
template <dsp_wire::field_name N>
constexpr const dsp_field &RF = dsp_wire::field<RS::fields, N>;
constexpr UW CMD_WORD = 4;
constexpr UW BLEND_CMD = 8 + 24 * PLYR_THM_BLEND_MAX;
constexpr UW BLEND_STRIDE = 24;
constexpr UW RESCALE_CMD = 44;
constexpr UW ALPHA_VALUE_MAX = 255;   // an address at or below this is a plain alpha value
constexpr int BLEND_FRAMES = 180, RESCALE_FRAMES = 30;
constexpr TMO FRAME_TMO = 50;
constexpr UW COUNTER_WRAP = 255;

// One frame of waiting (50 ms when frames do not come).
void frame_wait()
{
    if (iav_wait_vcap_2(1, FRAME_TMO) != 0) dly_tsk(FRAME_TMO);
}

}  // namespace

int plyr_thumb_blend_files(plyr_thumb_pipe *, const plyr_thumb_blend_req *req)
{
    int r = -1;
    if (req == nullptr || req->count == 0 || req->count > UW(PLYR_THM_BLEND_MAX)) {
        log_printf("plyr_thumb_blend_files: %u entries refused", req ? unsigned(req->count) : 0u);
    } else {
        bool values = false;
        for (UW i = 0; i < req->count; i++) values = values || req->entry[i].alpha <= ALPHA_VALUE_MAX;
        if (values) {
            log_printf_color(COLOR_RED, "Err: Please send a alpha table address, not just an alpha value");
        } else {
            UB cmd[BLEND_CMD] = {};
            dsp_field_put(cmd, BF<"total">, req->count);
            for (UW i = 0; i < req->count; i++) {
                const plyr_thumb_blend_entry &e = req->entry[i];
                const unsigned base = unsigned(i * BLEND_STRIDE);
                dsp_field_put(cmd + base, BF<"scene[0].src1">, dsp_addr(e.src1));
                dsp_field_put(cmd + base, BF<"scene[0].src2">, dsp_addr(e.src2));
                dsp_field_put(cmd + base, BF<"scene[0].target">, dsp_addr(e.target));
                dsp_field_put(cmd + base, BF<"scene[0].alpha">, dsp_addr(e.alpha));
                dsp_field_put(cmd + base, BF<"scene[0].width">, e.width);
                dsp_field_put(cmd + base, BF<"scene[0].height">, e.height);
                dsp_field_put(cmd + base, BF<"scene[0].pitch">, e.pitch);
            }
            const UW before = get_thumbnail_blend_done_num();
            start_multi_scene_blending(cmd + CMD_WORD);
            int n = 0;
            while (n < BLEND_FRAMES && UB(get_thumbnail_blend_done_num() - before) < req->count) {
                frame_wait();
                n++;
            }
            if (n == BLEND_FRAMES) log_printf_color(COLOR_RED, "plyr_thumb_blend_files: time out");
            r = 0;
        }
    }
    mw_msgmgr_post(PLYR_THM_MSG_BLENDED, 0, 0);
    return r;
}

int plyr_thumb_rescale(plyr_thumb_pipe *p, const plyr_thumb_rescale_req *req) { return plyr_thumb_rescale_window(p, req, nullptr); }

int plyr_thumb_rescale_window(plyr_thumb_pipe *, const plyr_thumb_rescale_req *req, const UH *window)
{
    if (req == nullptr) return -1;
    UB cmd[RESCALE_CMD] = {};
    auto size = [](UW word, UW *w, UW *h, UW *fmt) {
        *w = word & 0xffff, *fmt = word >> 16 & 3, *h = word >> 18;
    };
    UW sw, sh, sf, tw, th, tf;
    size(req->src_size, &sw, &sh, &sf);
    size(req->dst_size, &tw, &th, &tf);
    dsp_field_put(cmd, RF<"input_y_daddr">, dsp_addr(req->src_y));
    dsp_field_put(cmd, RF<"input_uv_daddr">, dsp_addr(req->src_uv));
    if (window) {
        dsp_field_put(cmd, RF<"input_offset_x">, window[0]);
        dsp_field_put(cmd, RF<"input_offset_y">, window[1]);
        sw = window[2], sh = window[3];
    }
    dsp_field_put(cmd, RF<"input_pic_width">, sw);
    dsp_field_put(cmd, RF<"input_pic_height">, sh);
    dsp_field_put(cmd, RF<"input_pic_dpitch">, req->src_pitch);
    dsp_field_put(cmd, RF<"input_ch_fmt">, sf);
    dsp_field_put(cmd, RF<"output_y_daddr">, dsp_addr(req->dst_y));
    dsp_field_put(cmd, RF<"output_uv_daddr">, dsp_addr(req->dst_uv));
    dsp_field_put(cmd, RF<"output_pic_width">, tw);
    dsp_field_put(cmd, RF<"output_pic_height">, th);
    dsp_field_put(cmd, RF<"output_pic_dpitch">, req->dst_pitch);
    dsp_field_put(cmd, RF<"output_ch_fmt">, tf);
    const UW before = get_rescale_done_num();
    start_rescale_to_memory(cmd + CMD_WORD);
    // A counter at 255 counts as moved by any other value.
    auto moved = [&] {
        const UW now = get_rescale_done_num();
        return before == COUNTER_WRAP ? now != before : now > before;
    };
    int n = 0;
    while (n < RESCALE_FRAMES && !moved()) {
        frame_wait();
        n++;
    }
    if (n == RESCALE_FRAMES) {
        log_printf("plyr_thumb_rescale: time out");
        return -1;
    }
    return 0;
}

// ---- picture effects ----

namespace {

// The decoded-picture adjustment on (1) or off (0).
int picture_adjust(UW on)
{
    UB rec[4] = {};
    rec[0] = UB(on);
    return start_dec_adv_pic_adj(rec);
}

constexpr UW FORMAT_MASK = 3;

// A stage picture's luma size word of a rescale request (width, format, height).
UW size_word(const plyr_thumb_stage_pic &pic) { return UW(pic.w) | (~pic.flags & FORMAT_MASK) << 16 | UW(pic.h) << 18; }

// The code and length of stage `i` of the chain at `list` (the stages lie back to back), or -1.
int stage_at(const UB *list, UW count, UW i, const UB **rec)
{
    const UB *at = list;
    for (UW n = 0; n < count; n++) {
        UW code;
        std::memcpy(&code, at, sizeof code);
        UW len;
        switch (code) {
        case PLYR_THM_STAGE_R2Y:
            log_printf_color(COLOR_RED, "Not surpport R2Y tyoe 0x%X in decode mode", unsigned(code));
            return -1;
        case PLYR_THM_STAGE_RESCALE: len = PLYR_THM_STAGE_LEN; break;
        case PLYR_THM_STAGE_BLEND: len = PLYR_THM_BLEND_STAGE_LEN; break;
        default: log_printf("Unknown code 0x%x", unsigned(code)); return -1;
        }
        if (n == i) {
            *rec = at;
            return 0;
        }
        at += len;
    }
    return -1;
}

}  // namespace

int plyr_thumb_image_effect(const plyr_thumb_effect_req *req)
{
    if (req == nullptr) return -1;
    switch (req->type) {
    case PLYR_THM_FX_ADJUST: return picture_adjust(req->param) < 0 ? -1 : 0;
    case PLYR_THM_FX_COLOR: {
        const auto *t = reinterpret_cast<const UW *>(uintptr_t(req->param));
        if (t == nullptr) return -1;
        return plyr_apply_color_tables(t[0], t[1]) < 0 ? -1 : 0;
    }
    default: log_printf("plyr_thumb_image_effect: function not supported"); return -1;
    }
}

int rec_de(plyr_thumb_pipe *p, const plyr_thumb_de_req *req)
{
    if (req == nullptr || req->stages == nullptr) return -1;
    // Every stage is looked at first: a chain with a stage that cannot run is refused whole.
    W last_blend = -1;
    int blends = 0;
    for (UW i = 0; i < req->count; i++) {
        const UB *rec = nullptr;
        const int r = stage_at(req->stages, req->count, i, &rec);
        if (r != 0) {
            log_printf_color(COLOR_RED, "rec_de(): get_stage_info fail, r %d", r);
            return r;
        }
        UW code;
        std::memcpy(&code, rec, sizeof code);
        if (code == PLYR_THM_STAGE_BLEND) last_blend = W(i), blends++;
    }
    if (blends > PLYR_THM_BLEND_MAX) {
        log_printf_color(COLOR_RED, "rec_de(): %d blend stages, a blend takes %d", blends, PLYR_THM_BLEND_MAX);
        return -1;
    }
    plyr_thumb_blend_req blend{};
    int result = 0;
    for (UW i = 0; i < req->count; i++) {
        const UB *rec = nullptr;
        stage_at(req->stages, req->count, i, &rec);
        UW code;
        std::memcpy(&code, rec, sizeof code);
        picture_adjust(1);
        if (req->stage_cb) req->stage_cb(rec);
        if (code == PLYR_THM_STAGE_RESCALE) {
            plyr_thumb_rescale_stage st;
            std::memcpy(&st, rec, sizeof st);
            const plyr_thumb_stage_pic &s = st.pic[0], &t = st.pic[1];
            const plyr_thumb_rescale_req rq = {s.luma, s.chroma, s.pitch, size_word(s), t.luma, t.chroma, t.pitch, size_word(t)};
            if (plyr_thumb_rescale_window(p, &rq, st.crop == 1 ? st.crop_win : nullptr) != 0) result = -1;
        } else {
            plyr_thumb_blend_stage st;
            std::memcpy(&st, rec, sizeof st);
            plyr_thumb_blend_entry &e = blend.entry[blend.count++];
            e.alpha = st.pic[0].luma, e.src1 = st.pic[1].luma, e.src2 = st.pic[2].luma, e.target = st.pic[3].luma;
            e.width = st.pic[3].w, e.height = st.pic[3].h, e.pitch = UH(st.pic[3].pitch);
            if (W(i) == last_blend && plyr_thumb_blend_files(p, &blend) != 0) result = -1;
        }
        picture_adjust(0);
        if (p) plyr_set_yuv_identity(p);
    }
    return result;
}
