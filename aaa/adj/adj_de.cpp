// The digital effects and their control slots (see aaa/adj_de.h).
#include "aaa/adj_de.h"

#include <stdint.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/adj_color.h"
#include "aaa/adj_video.h"
#include "aaa/ae.h"
#include "aaa/is2.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_svc.h"
#include "mwsys/registry.h"

namespace {

// Applies a digital effect to the image pipeline and replays stored control slots to the image
// processor. Choosing an effect loads its record and curve from a tuning section, installs them
// for video and still, then applies colour and tone again on the video channels in use. The slots
// are a separate path: img_adj_de_slot_set fills components one at a time, and the get_*_de_ctrl
// calls later send the filled ones under a mixed-mode word. Both paths share D, which holds the
// section pointers, the effect and selection per channel and the slot memory allocated on first
// use.
constexpr UW CHANNELS = ADJ_COLOR_CHANNELS;
// As a selection, this value means the channel takes the effect passed to img_adj_set_de_mode;
// another value pins the channel.
constexpr UB FOLLOW = 255;
constexpr UW IS2_CMD_DE_MODE_SET = IS2_CMD(0x065),
             IS2_CMD_DE_EXTRA_A = IS2_CMD(0x500), IS2_CMD_DE_EXTRA_B = IS2_CMD(0x501);

// The command that carries a component and the exact byte size of its record; sizes are stored
// unrounded, and rec_offset adds the padding.
struct component {
    UW cmd, size;
};
// The order fixes both the record offsets in a slot and the sending order, so it must match the
// DE_C_ indices. The 12-byte entry with command 0 is not sent by command: send_slot passes its
// three words to img_aaa_set_wb_gain.
constexpr component COMPONENTS[DE_COMPONENTS] = {
    {0, 12},                                {IS2_CMD_TONE_CURVE_SET, 1540},     {IS2_CMD_RGB2YUV_SET, 24},
    {IS2_CMD_COLOR_CORRECTION_SET, 4},      {IS2_CMD_BLACK_LEVEL_SET, 8},       {IS2_CMD_BAD_PIXEL_SET, 4},
    {IS2_CMD_CHROMA_MEDIAN_SET, 8},         {IS2_CMD_LOCAL_EXPOSURE_SET, 518},  {IS2_CMD_CHROMA_SCALE_SET, 258},
    {IS2_CMD_ANTI_ALIASING_SET, 1},         {IS2_CMD_CFA_NOISE_SET, 36},        {IS2_CMD_DEMOSAIC_SET, 10},
    {IS2_CMD_DE_MODE_SET, 1},               {IS2_CMD_DIRECTIONAL_SET, 56},      {IS2_CMD_SPATIAL_FILTER_SET, 26},
    {IS2_CMD_CORING_SET, 256},              {IS2_CMD_RETAIN_LEVEL_SET, 1},      {IS2_CMD_MAX_CHANGE_SET, 2},
    {IS2_CMD_SHARP_FIR_SET, 476},           {IS2_CMD_MIN_LEVEL_SET, 7},         {IS2_CMD_OVERALL_LEVEL_SET, 7},
    {IS2_CMD_DE_EXTRA_A, 24},               {IS2_CMD_DE_EXTRA_B, 24},
};

// A slot's records packed one after the other, each at a 4-byte boundary.
constexpr UW rec_offset(UW c)
{
    UW at = 0;
    // Sizes round up to a multiple of 4: the 518-byte record at offset 1600 takes 520 bytes, so
    // the next one starts at 2120.
    for (UW i = 0; i < c; i++) at += (COMPONENTS[i].size + 3u) & ~3u;
    return at;
}
constexpr UW SLOT_RECORDS = rec_offset(DE_COMPONENTS);

struct slot {
    UW mixed;
    // 1 marks a component whose record has been filled in; send_slot skips the rest, so a zeroed
    // slot sends nothing.
    UB valid[DE_COMPONENTS];
    alignas(4) UB rec[SLOT_RECORDS];
    UB *at(UW c) { return rec + rec_offset(c); }
};
constexpr UW SLOTS = DE_VIDEO_SLOTS + DE_STILL_SLOTS;   // the video slots, then the still ones

struct de_state {
    const UB *video = nullptr, *still = nullptr;
    UB effect[CHANNELS] = {}, select[CHANNELS] = {FOLLOW, FOLLOW};
    slot *slots = nullptr;   // from the heap when first needed, kept
};
de_state D;

// Allocates the whole slot array on first use and zeroes it, which marks the components as not
// filled. Returns null when the heap gives nothing, and a later call tries again. The index is not
// checked here, so callers must do it first.
slot *slot_of(bool still, UW index)
{
    if (!D.slots) {
        void *a = nullptr, *raw = nullptr;
        if (get_mpl_align_buf_heap(&a, &raw, sizeof(slot) * SLOTS, 4, 1) != 0 || !a) return nullptr;
        memset(a, 0, sizeof(slot) * SLOTS);
        D.slots = static_cast<slot *>(a);
    }
    // Still slots follow the video ones, so still index 0 is element DE_VIDEO_SLOTS.
    return &D.slots[(still ? DE_VIDEO_SLOTS : 0) + index];
}

// A section holds tuning once a table was registered into it (its struct version word set).
bool registered(const UB *section) { return section && rd_le32(section) != 0; }
// The sections given, else the registration's areas.
const UB *section_of(bool still)
{
    const UB *given = still ? D.still : D.video;
    return given ? given : img_algo_de_area(still ? 1 : 0);
}

void load_record(const UB *section, UW e, adj_de_rec *out)
{
    memcpy(out, section + DE_SECTION_RECORDS + sizeof(adj_de_rec) * e, sizeof *out);
}

void load_curve(const UB *section, UW index)
{
    static UH curve[3][ADJ_TONE_POINTS];
    // An index past the last curve set falls back to set 0. Within a set the three curves lie 256
    // entries, or 512 bytes, apart, so curve 1 starts at byte 512.
    const UB *c = section + DE_SECTION_CURVES + DE_CURVE_SIZE * (index > DE_CURVES - 1 ? 0 : index);
    for (UW k = 0; k < 3; k++)
        for (UW i = 0; i < ADJ_TONE_POINTS; i++) curve[k][i] = rd_le16(c + 2 * (256 * k + i));
    img_adj_set_effect_curve(curve);
}

void fallback()
{
    UW q[4] = {7, 0, 0, 0};
    VQP_sensor_img_cmd(IS2_Q_DE_FALLBACK, 0, UW(uintptr_t(q)));
    UW r[6] = {0, 0, 0x1000, 7, 0, 0};
    VQP_sensor_img_cmd(IS2_CMD_DE_FALLBACK, 0, UW(uintptr_t(r)));
}

void send_slot(slot &s, UW mixed)
{
    s.mixed = mixed;
    for (UW c = 0; c < DE_COMPONENTS; c++) {
        if (s.valid[c] != 1) continue;
        const UB *r = s.at(c);
        // The white balance gain goes through the 3A interface as three little-endian words
        // instead of as a raw record.
        if (c == DE_C_WB_GAIN) {
            aaa_wb_gain g{rd_le32(r), rd_le32(r + 4), rd_le32(r + 8)};
            img_aaa_set_wb_gain(mixed, &g);
        } else {
            VQP_sensor_img_cmd(COMPONENTS[c].cmd, mixed, UW(uintptr_t(r)));
        }
    }
}

// Checks the mixed-mode word and the slot index, then sends the slot. A bad word or index triggers
// the fallback commands and returns -1; failing to get slot memory returns -1 without them. A slot
// with nothing filled in still returns 0.
int de_ctrl(const char *name, bool still, UW mixed, UW index)
{
    const UW mode = mixed & 0xfu, theme = (mixed >> 8) & 0xfu, path = (mixed >> 16) & 0xffu, stage = mixed >> 24;
    // Video wants mode 0, path 0, a theme up to 6 and a stage below 11, so 0x0A000300 (stage 10,
    // theme 3) passes. Still wants mode 1 or 2 with theme 7, such as 0x701, and ignores path and
    // stage.
    const bool ok = still ? ((mode == 1 || mode == 2) && theme == 7) : (mode == 0 && stage < 11 && path == 0 && theme <= 6);
    if (!ok) {
        log_printf_color(COLOR_RED, "%s(): Invalid mixed_mode 0x%x (mode %d, theme_id %d, path_id %d stage_id %d)!!", name,
                         unsigned(mixed), int(mode), int(theme), int(path), int(stage));
        fallback();
        return -1;
    }
    if (index >= (still ? DE_STILL_SLOTS : DE_VIDEO_SLOTS)) {
        log_printf_color(COLOR_RED, "%s(): Incorrct index %d", name, int(index));
        fallback();
        return -1;
    }
    slot *sl = slot_of(still, index);
    if (!sl) return -1;
    send_slot(*sl, mixed);
    return 0;
}

}  // namespace

extern "C" {

void img_adj_set_de_sections(const UB *video, const UB *still) { D.video = video, D.still = still; }

void img_adj_de_reset(void)
{
    const UB *v = D.video, *s = D.still;
    // The section pointers and the slot memory outlive the reset: the slots are cleared in place,
    // so the pointer must be carried over or the allocation would be lost.
    slot *slots = D.slots;
    D = de_state{};
    D.video = v, D.still = s, D.slots = slots;
    if (slots) memset(slots, 0, sizeof(slot) * SLOTS);
}

int img_adj_apply_de_mode(UW ch, UW e)
{
    if (ch >= CHANNELS || e >= DIGITAL_EFFECTS) return -1;
    // An effect already in force is not applied again, so effect 0 right after a reset returns
    // here without touching the pipeline.
    if (e == D.effect[ch]) return 0;
    const UB *vsec = section_of(false), *ssec = section_of(true);
    // Still tuning is required even for video, because it is also the source when the video
    // section can't be used. Returning before D.effect changes lets the same request be tried
    // again later.
    if (!registered(ssec)) {
        log_printf("digital effect %d: no digital-effect tuning registered", int(e));
        return -1;
    }
    D.effect[ch] = UB(e);
    if (e >= DIGITAL_WEDDING) log_printf("digital effect %d: the special filter set-up not built", int(e));
    adj_de_rec vrec{}, srec{};
    // Video tuning is used only in mode 2, with the sensor flag at 0 and a registered video
    // section; otherwise the still record and curve serve video too.
    const bool video = img_get_curr_mode() == 2 && VQP_img_algo_cmd(IMG_Q_SENSOR_FLAG, 0, 0) == 0 && registered(vsec);
    load_record(video ? vsec : ssec, e, &vrec);
    load_record(ssec, e, &srec);
    load_curve(video ? vsec : ssec, vrec.curve_index);
    img_adj_set_de_rec(ADJ_KIND_VIDEO, ch, &vrec);
    img_adj_set_de_rec(ADJ_KIND_STILL, 0, &srec);
    // Every video input in use: a record for an input the camera lacks would be routed to the
    // first one and undo its effect.
    for (UW c = 0; c < CHANNELS && c < adj_video_channels(); c++) {
        adj_yuv_rec m{};
        img_adj_get_color_rec(ADJ_KIND_VIDEO, c, &m);
        img_adj_apply_color(c << 16, c, &m);
        static adj_tone_rec t;
        img_adj_get_tone_rec(ADJ_KIND_VIDEO, c, &t);
        img_adj_apply_tone(c << 16, c, &t);
    }
    img_adj_set_strength(vrec.sharpness, vrec.noise);
    aaa_request_adj_restart();
    return 0;
}

int img_adj_set_de_mode(UW ch, UW e)
{
    if (ch >= CHANNELS || e >= DIGITAL_EFFECTS) return -1;
    // A pinned channel reports success and keeps its effect.
    if (D.select[ch] != FOLLOW) return 0;
    return img_adj_apply_de_mode(ch, e);
}

int img_adj_set_de_select(UW ch, UW value)
{
    if (ch >= CHANNELS) return -1;
    D.select[ch] = UB(value);
    // Going back to FOLLOW passes the current effect, which returns at once, so the picture stays
    // as it is until the next img_adj_set_de_mode.
    return img_adj_apply_de_mode(ch, value == FOLLOW ? D.effect[ch] : value);
}

int img_adj_get_de(UW ch, UB *out)
{
    if (ch >= CHANNELS) return -1;
    *out = D.effect[ch];
    return 0;
}

// Stores one component for a later send; nothing reaches the hardware here. The size must equal
// the table's unpadded size, so 518 is accepted where 520 is refused. A non-zero kind selects the
// still slots.
int img_adj_de_slot_set(UW kind, UW index, UW c, const void *rec, UW size)
{
    if (c >= DE_COMPONENTS || size != COMPONENTS[c].size) return -1;
    if (index >= (kind ? DE_STILL_SLOTS : DE_VIDEO_SLOTS)) return -1;
    slot *s = slot_of(kind != 0, index);
    if (!s) return -1;
    memcpy(s->at(c), rec, size);
    s->valid[c] = 1;
    return 0;
}

int get_video_de_ctrl(UW mixed, UW index) { return de_ctrl("get_video_de_ctrl", false, mixed, index); }
int get_still_de_ctrl(UW mixed, UW index) { return de_ctrl("get_still_de_ctrl", true, mixed, index); }

}  // extern "C"
