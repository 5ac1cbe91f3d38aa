// The AV recorder's still-capture commands: the JPEG qualities of the main picture, the
// thumbnail, the screen-nail and the motion-JPEG encode, each turned into quantisation tables
// and loaded into the DSP's table blocks (0 main, 1 thumbnail, 2 screen-nail); the still capture
// record; the JPEG bit-rate control and capture-memory callbacks; the raw-buffer slots.
#include <string.h>

#include <core/print.h>
#include <dsp/idsp_batch.h>
#include <mwsys/registry.h>

#include "recorder/av_recorder.h"
#include "recorder/av_still.h"
#include "recorder/av_still_flow.h"
#include "recorder/photo_pipe.h"
#include "recorder/raw_cap.h"
#include "recorder/rec_codes.h"
#include "recorder/still_jpeg.h"
#include "recorder/still_mem.h"

namespace {

template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

constexpr unsigned BLOCK_MAIN = 0, BLOCK_THM = 1, BLOCK_SCR = 2;
constexpr UB VIN_MODE_HALF_FIRST = 1, VIN_MODE_HALF_LAST = 3;
constexpr UW UH_MAX = 0xffffu;

av_still_settings settings[AV_MAX_INSTANCES];

bool quality_ok(UW q, bool base_allowed)
{
    if (q <= REC_JPEG_QUALITY_MAX || (base_allowed && q == REC_JPEG_QUALITY_BASE))
        return true;
    log_printf("AV_REC: JPEG quality %u out of range", static_cast<unsigned>(q));
    return false;
}

// The tables of the blocks given (null: that block is left as it is) to the DSP; refused while
// the DSP's table blocks are not set up, so that a quality is never reported as loaded when
// it is not.
int load(const UB *const tables[IDSP_QMATRIX_SLOTS])
{
    const idsp_batch_area *a = idsp_batch_area_get();
    for (unsigned i = 0; i < IDSP_QMATRIX_SLOTS; i++)
        if (tables[i] && !a->jpeg_qmatrix[i].buf) {
            log_printf("AV_REC: JPEG table block %u not set up", i);
            return -1;
        }
    dsp_set_batch_cfg_blocks(tables);
    return 0;
}

// Quality 255 of the main picture is the base tables unscaled.
void scale(UB *out, UW q) { jpeg_qtable_scale(out, q == REC_JPEG_QUALITY_BASE ? -1 : static_cast<int>(q)); }

int set_quality(av_still_settings &s, unsigned block, UW q)
{
    if (!quality_ok(q, block == BLOCK_MAIN))
        return -1;
    UB table[JPEG_QTABLE_BYTES];
    scale(table, q);
    const UB *tables[IDSP_QMATRIX_SLOTS] = {};
    tables[block] = table;
    if (load(tables) != 0)
        return -1;
    switch (block) {
    case BLOCK_MAIN:
        s.main_quality = static_cast<UB>(q);
        s.base_table = q == REC_JPEG_QUALITY_BASE;
        break;
    case BLOCK_THM:
        s.thm_quality = static_cast<UB>(q);
        s.thm_table_set = 1;
        break;
    default:
        s.scr_quality = static_cast<UB>(q);
        s.scr_table_set = 1;
        break;
    }
    return 0;
}

// The motion-JPEG encode takes the main block; the still qualities stay as they were set.
int set_mjpeg_quality(av_still_settings &s, UW q)
{
    if (!quality_ok(q, false))
        return -1;
    UB table[JPEG_QTABLE_BYTES];
    scale(table, q);
    const UB *tables[IDSP_QMATRIX_SLOTS] = {table, nullptr, nullptr};
    if (load(tables) != 0)
        return -1;
    s.mjpeg_quality = static_cast<UB>(q);
    return 0;
}

bool doubles(UH w) { return 2u * w <= UH_MAX; }

// 0xba0010d5: checked whole before anything is kept or loaded.
int set_capture(av_still_settings &s, UW param)
{
    const rec_still_cap_record *r = ptr<const rec_still_cap_record>(param);
    if (!r)
        return -1;
    if (!quality_ok(r->thm_quality, false) || !quality_ok(r->scr_quality, false) || !quality_ok(r->main_quality, true))
        return -1;
    const bool half = r->vin_mode >= VIN_MODE_HALF_FIRST && r->vin_mode <= VIN_MODE_HALF_LAST;
    if (half && !(doubles(r->main_w) && doubles(r->scr_w) && doubles(r->scr_act_w) && doubles(r->thm_w) &&
                  doubles(r->thm_act_w))) {
        log_printf("AV_REC: still capture width too large for vin mode %u", static_cast<unsigned>(r->vin_mode));
        return -1;
    }
    UB tables[IDSP_QMATRIX_SLOTS][JPEG_QTABLE_BYTES];
    scale(tables[BLOCK_MAIN], r->main_quality);
    scale(tables[BLOCK_THM], r->thm_quality);
    scale(tables[BLOCK_SCR], r->scr_quality);
    const UB *all[IDSP_QMATRIX_SLOTS] = {tables[BLOCK_MAIN], tables[BLOCK_THM], tables[BLOCK_SCR]};
    if (load(all) != 0)
        return -1;
    const UH k = half ? 2 : 1;
    s.count = r->count;
    s.main_w = static_cast<UH>(r->main_w * k);
    s.main_h = r->main_h;
    s.scr_w = static_cast<UH>(r->scr_w * k);
    s.scr_h = r->scr_h;
    s.scr_act_w = static_cast<UH>(r->scr_act_w * k);
    s.scr_act_h = r->scr_act_h;
    s.thm_w = static_cast<UH>(r->thm_w * k);
    s.thm_h = r->thm_h;
    s.thm_act_w = static_cast<UH>(r->thm_act_w * k);
    s.thm_act_h = r->thm_act_h;
    s.vin_mode = r->vin_mode;
    s.scr_on = r->scr_w != 0 && r->scr_h != 0;
    s.main_quality = r->main_quality;
    s.base_table = r->main_quality == REC_JPEG_QUALITY_BASE;
    s.thm_quality = r->thm_quality;
    s.scr_quality = r->scr_quality;
    s.thm_table_set = s.scr_table_set = 1;
    return 0;
}

av_still_settings *settings_of(UW index) { return index < AV_MAX_INSTANCES ? &settings[index] : nullptr; }

// 0xba001073: the kind the shot's post-processing takes, told to the sensor-image manager and
// kept for the still set-up. A kind outside the four changes nothing.
int set_pp_kind(av_still_settings &s, UW kind)
{
    if (kind != PP_KIND_NONE && kind != PP_KIND_HISO && kind != PP_KIND_LISO && kind != PP_KIND_MISO) {
        log_printf("REC: post-process kind %u refused", static_cast<unsigned>(kind));
        return -1;
    }
    s.pp_kind = static_cast<UB>(kind);
    VQP_sensor_img_cmd(SIMG_CMD_STILL_PIPE_MODE, kind, 0);
    return 0;
}

}  // namespace

int rec_still_table_command(av_still_settings &s, UW c, UW param, int *r)
{
    switch (c) {
    case REC_CMD_JPEG_QUALITY: *r = set_quality(s, BLOCK_MAIN, param); return 1;
    case REC_CMD_THM_QUALITY: *r = set_quality(s, BLOCK_THM, param); return 1;
    case REC_CMD_SCR_QUALITY: *r = set_quality(s, BLOCK_SCR, param); return 1;
    case REC_CMD_STILL_CAPTURE: *r = set_capture(s, param); return 1;
    case REC_CMD_JPEG_BPP: s.bpp = param; *r = 0; return 1;
    // 0 and 1 switch the size control; the capture algorithms' settings are other records.
    case REC_CMD_JPEG_BRC:
        if (param > 1)
            return 0;
        s.brc_on = static_cast<UB>(param);
        *r = 0;
        return 1;
    case REC_CMD_JPEG_TABLE: {
        const UB *own = ptr<const UB>(param);
        const UB *tables[IDSP_QMATRIX_SLOTS] = {own, nullptr, nullptr};
        *r = own ? load(tables) : -1;
        return 1;
    }
    case REC_CMD_PP_KIND: *r = set_pp_kind(s, param); return 1;
    default: return 0;
    }
}

const av_still_settings *av_still_settings_of(UW index) { return settings_of(index); }

int rec_still_brc_apply(av_still_settings &s, rec_jpeg_brc_fn cb, UW mode, const char *who)
{
    if (!s.brc_on || !s.bpp)
        return 0;
    UB q = 0;
    UW len = 0;
    const UB *table = nullptr;
    const int r = (cb ? cb : jpgbrc)(s.bpp, mode, &q, &len, &table);
    if (r != 0 || q == 0 || q > REC_JPEG_QUALITY_MAX) {
        log_printf("%s the size control gave no quality (%d, %u), the still keeps quality %u", who, r,
                   static_cast<unsigned>(q), static_cast<unsigned>(s.main_quality));
        return -1;
    }
    log_printf("%s JPEG quality %u for %u/4096 bits a pixel", who, static_cast<unsigned>(q),
               static_cast<unsigned>(s.bpp));
    return set_quality(s, BLOCK_MAIN, q);
}

int av_still_brc_apply(UW index)
{
    av_instance *in = av_inst(index);
    av_still_settings *s = settings_of(index);
    if (!in || !s)
        return -1;
    return rec_still_brc_apply(*s, in->still->jpeg_brc, 0, "[AV_FCL]");
}

void av_still_defaults(av_instance &in, UW index)
{
    in.still->jpeg_brc = jpgbrc;
    in.still->cap_mem = dft_cap_mem_calc;
    if (av_still_settings *s = settings_of(index))
        *s = av_still_settings{};
}

int av_still_command(UW index, UW c, UW param, int *r)
{
    av_instance *in = av_inst(index);
    av_still_settings *s = settings_of(index);
    if (!in || !s)
        return 0;
    switch (c) {
    case REC_CMD_JPEG_QUALITY:
    case REC_CMD_THM_QUALITY:
    case REC_CMD_SCR_QUALITY:
    case REC_CMD_STILL_CAPTURE:
    case REC_CMD_JPEG_BPP:
    case REC_CMD_JPEG_BRC:
    case REC_CMD_PP_KIND: return rec_still_table_command(*s, c, param, r);
    // The records stay the caller's: the still flow reads them at its next capture.
    case REC_CMD_QV_RECORD: s->qv_record = param; *r = 0; return 1;
    case REC_CMD_STILL_PROC_RECORD: s->proc_record = param; *r = 0; return 1;
    case REC_CMD_MJPEG_QUALITY: *r = set_mjpeg_quality(*s, param); return 1;
    // A null callback gives the recorder's own back (a null pointer would be called).
    case REC_CMD_JPEG_BRC_CB:
        in->still->jpeg_brc = param ? ptr<int(UW, UW, UB *, UW *, const UB **)>(param) : jpgbrc;
        *r = 0;
        return 1;
    case REC_CMD_CAP_MEM_CB:
        in->still->cap_mem = param ? ptr<int(dft_cap_mem_req *)>(param) : dft_cap_mem_calc;
        *r = 0;
        return 1;
    case REC_CMD_RAW_SLOT_FULL: *r = rec_slot_full(s->raw_num, s->raw_mask); return 1;
    // A shot's still capture start {training frames, 0, out}: the DSP's still capture begins; out
    // stays 0 (no extra frame is asked for). The start reaches every pipe: one whose still
    // sequence is not under way starts nothing (the shot is another recorder's).
    case REC_CMD_STILL_START: {
        UW *req = ptr<UW>(param);
        if (!req) {
            *r = -1;
            return 1;
        }
        req[2] = 0;
        *r = av_still_dsp_start(index);
        return 1;
    }
    default: return 0;
    }
}

void av_still_raw_slots_setup(UW index, UW n)
{
    if (av_still_settings *s = settings_of(index)) {
        s->raw_num = static_cast<UB>(n > CAP_MAX_RAW ? CAP_MAX_RAW : n);
        s->raw_mask = 0;
    }
}

int av_still_raw_slot_take(UW index)
{
    av_still_settings *s = settings_of(index);
    return s ? rec_slot_take_give(1, s->raw_num, &s->raw_mask) : -1;
}

int av_still_raw_slot_give(UW index)
{
    av_still_settings *s = settings_of(index);
    return s ? rec_slot_take_give(0, s->raw_num, &s->raw_mask) : -1;
}

int rec_jpeg_table_to_dsp(unsigned block, const UB *table)
{
    if (block >= IDSP_QMATRIX_SLOTS || !table)
        return -1;
    const UB *tables[IDSP_QMATRIX_SLOTS] = {};
    tables[block] = table;
    return load(tables);
}
