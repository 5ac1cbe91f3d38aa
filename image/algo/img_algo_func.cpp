// img_algo_func: the image-algorithm command dispatcher (codes 0xc5001xxx). The component's own
// cases run here; the forwarded codes reach the operation groups of img_forward.cpp.
#include <string.h>

#include <core/print.h>

#include "aaa/sensor.h"
#include "dsp/dsp.h"
#include "img_forward.h"
#include "peripheral/evtpool.h"
#include "img_internal.h"

namespace imgalgo {

namespace {

// Decodes a command word whose low 12 bits select the operation and carries it out or passes it
// on. img_algo_func checks the prefix, then tries own_case, the zoom map, the stabilisation map
// and the forwarding groups in that order, so a code handled early never reaches a later stage.
// Parameters are 32-bit words that often hold addresses. Warp and chromatic-aberration commands
// keep their tables and sizes in G_ia, and the records sent to the sensor are built from that
// stored state. Several helpers call img_algo_func again to use other commands.
template <typename T>
T *ptr(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

// An entry of the predicted-exposure table.
struct pred_ae {
    // The fields must keep this order: f2 brings dgain to offset 12, a multiple of four, so no
    // hidden padding arises, and rest fills the entry from byte 22 to 32.
    H ev, f1;
    H shutter, agc, iris;
    H f2;
    W dgain;
    H iso, flash, mode;
    UB rest[10];
};
static_assert(sizeof(pred_ae) == PRED_AE_ENTRY, "a predicted-exposure entry is 32 bytes");

// Does not check i; both users compare it with PRED_AE_ENTRIES first. Entry 3 starts 96 bytes
// after PRED_AE_OFFSET.
pred_ae *pred_entry(UW i) { return reinterpret_cast<pred_ae *>(work_b + PRED_AE_OFFSET + i * PRED_AE_ENTRY); }

// Command 0x017: the ten-word hook table.
void copy_hook_table(const UW *t)
{
    // A zero word keeps the hook already stored, so this table can replace hooks but not remove
    // them. Word 2 replaces the default gyro-start hook set by img_algo_init.
    if (!t) return;
    UW *const words[3] = {&G_ia.vin_change_hook, &G_ia.second_hook, &G_ia.gyro_start_hook};
    for (int i = 0; i < 3; i++)
        if (t[i]) *words[i] = t[i];
    // Word and slot numbers differ: words 3, 4 and 5 go to slots 0, 1 and 2, word 7 to 4, word 9
    // to 6 and word 8 to 5, the slot that command 0xe27 runs. Word 6 is not read.
    constexpr struct { UB word, slot; } slots[] = {{3, 0}, {4, 1}, {5, 2}, {7, 4}, {9, 6}, {8, 5}};
    for (const auto &s : slots) {
        if (s.word == 8 && !t[8]) break;
        if (t[s.word]) G_ia.app_hooks[s.slot] = t[s.word];
    }
}

int wait_mode_bits(UW bits, UW ms)
{
    FLGPTN got = 0;
    // TWF_ANDW waits until every requested bit is set, and a timeout clears none of them. After
    // success just these bits are cleared, so the next wait needs a new event and other waiters'
    // bits survive.
    const ER e = twai_flg(G_task.mode_flag, bits, TWF_ANDW, &got, TMO(ms));
    if (e != E_OK) {
        log_printf("img_ia wait flag failed ErrorCode: %d %x", int(e), unsigned(bits));
        return -1;
    }
    clr_flg(G_task.mode_flag, ~FLGPTN(bits));
    return 0;
}

int predicted_ae(UW p1, UW p2)
{
    const img_aaa_service *s = aaa();
    // Entry 0 serves unless a case below applies. In the bracketing case p1 wraps by the count: p1
    // = 4 with 3 exposures gives entry 1. In still mode 107 the last exposure gets entry 1 and the
    // others 0: with 3 exposures, p1 = 2 gives 1. Mode 110 uses p1 directly.
    UW idx = 0;
    if (s->still_flags && (s->still_flags() & 0x08u)) {
        const UW n = s->aeb_count ? s->aeb_count() : 0;
        idx = n ? p1 % n : 0;
        if (idx > 9) {
            log_printf("Incorrect ae_idx:%d for AEB mode!", int(p1));
            idx = 0;
        }
    } else if (G_mode.still_mode == 107) {
        const UW count = s->exposure_count ? s->exposure_count() : 0;
        idx = count && p1 == count - 1 ? 1 : 0;
    } else if (G_mode.still_mode == 110) {
        idx = p1;
    }
    // Mode 110 brings the caller's number here unchanged, so without this test it could read past
    // the table.
    if (idx >= PRED_AE_ENTRIES) {
        log_printf_color(1, "Incorrect ae_idx:%d, table holds %d entries", int(p1), int(PRED_AE_ENTRIES));
        return -1;
    }
    pred_ae *out = ptr<pred_ae>(p2);
    if (!out) return -1;
    // The caller gets a copy, so the HDR call and the shutter correction below leave the stored
    // entry as it was.
    memcpy(out, pred_entry(idx), sizeof *out);
    const UW m = G_mode.still_mode;
    if (m == 4 || m == 106 || m == 111) {
        log_printf_color(3, "HDR exposure setting!!!");
        img_target_call(IMG_TGT_HDR, IMG_ALGO_CMD(0xd0a), p1 & 0xffu, p2);
        if (out->shutter == 0) out->shutter = 1;
    }
    // The value from command 0xf13 is needed before the flash record can be built; its low byte
    // travels with the entry's flash field to command 0xe3d.
    if (out->flash) {
        UW v = 0;
        img_algo_func(IMG_ALGO_CMD(0xf13), addr(&v), 0);
        struct { UB value, zero; UH flash; UW z[2]; } rec{UB(v), 0, UH(out->flash), {0, 0}};
        img_algo_func(IMG_ALGO_CMD(0xe3d), addr(&rec), 0);
    }
    log_printf_color(2, "Get predicted AE info: ae_idx:%d, ev=%d, shutter=%d, agc=%d, iris=%d, dgain=%d, iso=%d, "
                        "flash=%d, mode=%d",
                     int(idx), out->ev, out->shutter, out->agc, out->iris, int(out->dgain), out->iso, out->flash,
                     out->mode);
    return 0;
}

int multi_aaa(UW p1, UW p2)
{
    // p2 picks one of two exclusive flags: 1 sets swa, 2 sets vhdr, and another value clears both.
    // The vhdr flag also decides how tables_2ch sends its records.
    G_IA.multi_ae = UB(p1);
    G_IA.multi_ae_copy = UB(p1);
    G_IA.swa = p2 == 1;
    G_IA.vhdr = p2 == 2;
    sensor_cmd(SIMG_MULTI_REQ, p1, 0);
    log_printf_color(2, "[IA] Multi AAA Flag request (%d, %d)", int(p1), int(p2));
    return 0;
}

// Warp (ca false) or chromatic-aberration sizes of a mode by the selector.
int table_sizes(bool ca, UW mode, UW sel)
{
    if (mode > 1) {
        log_printf_color(1, ca ? "ASSERT! ca mode %d incorrect." : "ASSERT! warp mode %d incorrect.", int(mode));
        return -1;
    }
    static constexpr UW warp_sizes[2][3][2] = {{{32, 48}, {32, 30}, {32, 18}}, {{64, 48}, {64, 24}, {32, 12}}};
    static constexpr UW ca_sizes[2][3][2] = {{{32, 48}, {32, 30}, {32, 18}}, {{48, 32}, {48, 16}, {48, 10}}};
    // A selector above 2 keeps the current sizes and still returns 0. Warp mode 1 with selector 1
    // stores 64 and 24; the sizes reach the sensor with the next table load of that mode.
    if (sel > 2) return 0;
    const UW *s = ca ? ca_sizes[mode][sel] : warp_sizes[mode][sel];
    control_words &c = ca ? G_ia.ca_ctl[mode] : G_ia.warp_ctl[mode];
    c.size1 = s[0];
    c.size2 = s[1];
    return 0;
}

// 0x0e4: the further 48-byte table record.
int extra_table(UW p1)
{
    const UW *req = ptr<UW>(p1);
    if (!req) return -1;
    static constexpr UW sizes[3] = {32, 16, 10};
    // A selector above 2 leaves the sizes of the previous request in force.
    if (req[2] <= 2) {
        G_ia.extra_size1 = 48;
        G_ia.extra_size2 = sizes[req[2]];
    }
    UW table = 0;
    // The table is copied into G_ia, so the address sent on does not depend on the caller's
    // buffer. Without a table the copy is zeroed and address 0 is sent.
    if (req[1]) {
        memcpy(G_ia.extra_table, ptr<void>(req[1]), sizeof G_ia.extra_table);
        table = addr(G_ia.extra_table);
    } else {
        memset(G_ia.extra_table, 0, sizeof G_ia.extra_table);
    }
    const UW rec[4] = {req[0], table, G_ia.extra_size1, G_ia.extra_size2};
    return sensor_cmd(SIMG_EXTRA_TABLE, addr(rec), 0);
}

// Warp (ca false) or chromatic-aberration tables of one channel: {mode, table 1, table 2, A, B}.
// Each table is handed over as the address of a pair {descriptor, vectors}: the component keeps
// the descriptor's 64 bytes and the vectors' address as its own 68-byte grid record, the form the
// warp core reads.
int store_tables(bool ca, UW ch, const UW *req)
{
    if (!req) return -1;
    const UW mode = req[0];
    if (mode > 1) {
        log_printf_color(1, ca ? "ASSERT! ca mode %d incorrect." : "ASSERT! warp mode %d incorrect.", int(mode));
        return -1;
    }
    table_rec *dst[2] = {ca ? &G_ia.ca1[ch][mode] : &G_ia.warp1[ch][mode], ca ? &G_ia.ca2[ch][mode] : &G_ia.warp2[ch][mode]};
    for (int i = 0; i < 2; i++) {
        // Zeroing first means that a missing pair or descriptor leaves zeros and not the previous
        // load's table.
        memset(dst[i], 0, sizeof(table_rec));
        const UW *pair = ptr<const UW>(req[1 + i]);
        if (!pair) continue;
        if (pair[0]) memcpy(dst[i]->table, ptr<void>(pair[0]), sizeof dst[i]->table);
        // Only the address of the vectors is kept, so they must stay in place as long as the
        // stored record is in use.
        dst[i]->word = pair[1];
    }
    // Control words exist per mode, not per channel: when both channels load the same mode, those
    // of channel 1 end up in both records.
    control_words &c = ca ? G_ia.ca_ctl[mode] : G_ia.warp_ctl[mode];
    c.a = req[3];
    c.b = req[4];
    return 0;
}

// The first word of a warp or CA request is the mode its tables serve: 0 the video, 1 the still
// capture (whose sizes 0x0e1 / 0x0e3 set apart). A mode-1 record goes to the warp core on the
// still path, where it is kept for the still pipeline and never checked against the video grid; a
// mode-0 record goes on the channel's video path. Callers that send mode 0 then mode 1 (the shell's
// two records, the calibration's load with enable 0 then 1) thus give the video and the still
// capture the same tables, which is what a camera with one input needs.
UW path_of(UW ch, UW mode) { return mode == 1 ? STILL_PATH : ch ? SECOND_VIDEO_PATH : 0; }

warp_record record_of(bool ca, UW ch, UW mode)
{
    // The record points at the tables in G_ia, so it must be built after store_tables has filled
    // them and its control words.
    const control_words &c = ca ? G_ia.ca_ctl[mode] : G_ia.warp_ctl[mode];
    return {addr(ca ? &G_ia.ca1[ch][mode] : &G_ia.warp1[ch][mode]), addr(ca ? &G_ia.ca2[ch][mode] : &G_ia.warp2[ch][mode]),
            c.a, c.b, c.size1, c.size2, path_of(ch, mode)};
}

// The zoom sent again for the warp when stabilisation gives its offsets: the last applied zoom,
// scaled by the stabilisation margin when there is one.
void resend_zoom_for_warp()
{
    img_eis_pair off{}, vel{};
    // If the stabilisation gives no offsets, or no zoom has been applied yet, nothing is sent and
    // the warp goes on without a new zoom.
    if (G_ia.eis->command(EIS_CMD_OFFSETS, addr(&off), addr(&vel)) != 0) return;
    UW factor = 0;
    W pan_x = 0, pan_y = 0;
    if (img_dzoom_get_applied(&factor, &pan_x, &pan_y) != 0) return;
    img_eis_state st{};
    G_ia.eis->command(EIS_CMD_STATE, addr(&st), 0);
    // The margin is a 16.16 factor: zoom 0x20000 with margin 0x18000 gives 0x30000, that is 2 x
    // 1.5 = 3. The product already needs more than 32 bits here, hence the 64-bit step.
    if (st.margin) factor = UW((uint64_t(factor) * st.margin) >> 16);
    const UW rec[8] = {0, factor, factor, UW(off.x + pan_x), UW(off.y + pan_y), 0, 0, 0};
    sensor_cmd(SIMG_WARP_ZOOM, addr(rec), 0);
}

int warp_tables_1ch(UW p1)
{
    const UW *req = ptr<UW>(p1);
    if (!req) return -1;
    // A wrong mode goes to store_tables for its message and its -1, before the stabilisation is
    // told that a warp change begins.
    if (req[0] > 1) return store_tables(false, 0, req);
    if (req[0] == 0) G_ia.eis->command(EIS_CMD_WARP_BEGIN, 2, 0);
    store_tables(false, 0, req);
    resend_zoom_for_warp();
    const warp_record rec = record_of(false, 0, req[0]);
    const int r = sensor_cmd(SIMG_WARP_INFO, addr(&rec), 0);
    // Sent even if the sensor refused the record, so each begin has its end; the sensor's result
    // is what the caller gets.
    if (req[0] == 0) G_ia.eis->command(EIS_CMD_WARP_END, 2, 0);
    return r;
}

int tables_2ch(bool ca, UW p1, UW p2)
{
    const UW *req[2] = {ptr<UW>(p1), ptr<UW>(p2)};
    for (UW ch = 0; ch < 2; ch++) {
        if (!req[ch]) return -1;
        if (!ca) {
            log_printf("%s,chan == %d", "img_algo_func", int(ch));
            log_printf("p_warp1=0x%x,p_warp2=0x%x", unsigned(req[ch][1]), unsigned(req[ch][2]));
        } else {
            log_printf("p_ca1=0x%x,p_ca2=0x%x", unsigned(req[ch][1]), unsigned(req[ch][2]));
        }
        // A refused channel ends the command before anything is sent to the sensor, but tables
        // already stored for channel 0 remain.
        if (store_tables(ca, ch, req[ch]) < 0) return -1;
    }
    // One channel in mode 0 is enough to bracket the whole load with the stabilisation's begin and
    // end; aberration tables are sent without them.
    const bool mode0 = !ca && (req[0][0] == 0 || req[1][0] == 0);
    if (mode0) G_ia.eis->command(EIS_CMD_WARP_BEGIN, 2, 0);
    if (!ca) resend_zoom_for_warp();
    const warp_record r0 = record_of(ca, 0, req[0][0]), r1 = record_of(ca, 1, req[1][0]);
    const UW one = ca ? SIMG_CA_INFO : SIMG_WARP_INFO;
    int r;
    // With video HDR on, the channels go out as two single records, the second only if the first
    // was accepted; otherwise one command carries both.
    if (G_IA.vhdr) {
        r = sensor_cmd(one, addr(&r0), 0);
        if (r >= 0) r = sensor_cmd(one, addr(&r1), 0);
    } else {
        r = sensor_cmd(ca ? SIMG_CA_INFO_2CH : SIMG_WARP_INFO_2CH, addr(&r0), addr(&r1));
    }
    if (mode0) G_ia.eis->command(EIS_CMD_WARP_END, 2, 0);
    return r;
}

int ca_tables_1ch(UW p1)
{
    const UW *req = ptr<UW>(p1);
    // store_tables rejects a null request and a mode above 1, so req[0] can be read and used as an
    // index afterwards.
    if (store_tables(true, 0, req) < 0) return -1;
    const warp_record rec = record_of(true, 0, req[0]);
    return sensor_cmd(SIMG_CA_INFO, addr(&rec), 0);
}

// 0x0d7: the sensor's SOF distance in ms ((frame lines - active lines) x line time / 1000).
int sensor_timing(UW p1, UW p2)
{
    const UW req[3] = {0xffffffffu, 0xffffffffu, p1};
    UW timing[3] = {};   // frame-length lines, active lines, line time
    UW *out = ptr<UW>(p2);
    if (sensor_cmd(SIMG_MODE_TIMING, addr(req), addr(timing)) < 0) {
        if (out) *out = 0xffffffffu;
        return -1;
    }
    // With 1250 frame lines, 1080 active lines and a line time of 20, this is 170 x 20 = 3400, and
    // the division leaves 3. Dividing last matters: 20 / 1000 alone would be 0.
    if (out) *out = (timing[0] - timing[1]) * timing[2] / 1000;
    return 0;
}


// 0x025: the digital-zoom VIN change.
int dzoom_vin_changed(UW p1, UW p2)
{
    static int last_hr_idx = -1;
    sensor_status st{};
    sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
    int r = G_ia.dzoom->command(DZ_CMD_VIN_CHANGED, p1, p2);
    if (r < 0) {
        log_printf("Cannot MW_EZ_DZ_VIN_CHANGED. r %d", r);
        return -1;
    }
    const int idx = G_ia.dzoom->command(DZ_CMD_GET_HRZOOM_IDX, 0, 0);
    if (idx < 0) {
        log_printf("Cannot MW_IA_DZ_GET_HRZOOM_IDX. r %d", idx);
        return -1;
    }
    // The index starts at -1, so the first successful call always takes this branch; later ones do
    // so only when the index changed. The window the sensor writes from geo + 2 on is handed back
    // as the capture window.
    if (idx != last_hr_idx) {
        last_hr_idx = idx;
        UW geo[8] = {1, 0};
        sensor_cmd(SIMG_GEOMETRY, addr(geo), 0);
        sensor_cmd(SIMG_CAP_WINDOW, 0, addr(geo + 2));
        img_algo_func(IMG_CMD_VIGNETTE, 0xfd, 0);
    }
    return G_ia.dzoom->command(DZ_CMD_APPLY, 0, 0);
}

// 0x0f2: the slow-shutter frame rate with the given upsample ratio.
int change_to_ssh_frate(UW p1)
{
    log_printf_color(1, " MW_IA_CHANGE_TO_SSH_FRATE start, upsample ratio = %d", int(p1));
    // These four words are read with 0x041 and written back with 0x040 at the end; meanwhile zeros
    // stand in their place while the exposure request is made. An early return in between would
    // leave the zeros in force.
    UW saved[4] = {};
    img_algo_func(IMG_ALGO_CMD(0x041), addr(saved), 0);
    const UW cleared[4] = {};
    img_algo_func(IMG_ALGO_CMD(0x040), addr(cleared), 0);
    UW v1 = 0, v2 = 0;
    sensor_cmd(SIMG_SS_VALUE_1, addr(&v1), 0);
    sensor_cmd(SIMG_SS_VALUE_2, addr(&v2), 0);
    struct { UH v2; UH pad; UW v1, zero, unity; } rec{UH(v2), 0, v1, 0, 0x1000};
    // The request takes half the ratio: 4 becomes 2, and 1 becomes 0.
    if (aaa()->exp_ss_request) aaa()->exp_ss_request(p1 >> 1, &rec);
    else log_printf("exposure module not built");
    img_algo_func(IMG_ALGO_CMD(0x040), addr(saved), 0);
    return 0;
}

// 0xe71: the still capture, optical-black and effective windows of sensor mode p1.
int still_windows(UW p1)
{
    // kind asks for 1, the capture window, 4, optical black, or 8, the effective window; the
    // sensor fills win, which goes back under window numbers 1, 0x41 and 0x81.
    struct geo_req { UW kind, mode; UW win[6]; };
    geo_req g{1, p1, {}};
    int r = sensor_cmd(SIMG_GEOMETRY, addr(&g), 0);
    if (r < 0) {
        log_printf("Cannot get still geo. r %d", r);
        return r;
    }
    log_printf("[IA] CAP (x,y,w,h) = (%d,%d,%d,%d)", int(g.win[0]), int(g.win[1]), int(g.win[2]), int(g.win[3]));
    r = sensor_cmd(SIMG_CAP_WINDOW, 1, addr(g.win));
    if (r < 0) log_printf("Cannot set still cap geo. r %d", r);
    geo_req ob{4, p1, {}};
    r = sensor_cmd(SIMG_GEOMETRY, addr(&ob), 0);
    // A failed query or an empty window counts as no optical black: it is switched off and the
    // function carries on, since the effective window is still needed.
    if (r < 0 || ob.win[2] == 0 || ob.win[3] == 0) {
        log_printf("[IA] OB is not supported. r %d", r);
        sensor_cmd(SIMG_OB_SWITCH, 0, 0);
    } else {
        sensor_cmd(SIMG_OB_SWITCH, 1, 0);
        log_printf("[IA] OB (x,y,w,h) = (%d,%d,%d,%d)", int(ob.win[0]), int(ob.win[1]), int(ob.win[2]), int(ob.win[3]));
        r = sensor_cmd(SIMG_CAP_WINDOW, 0x41, addr(ob.win));
        if (r < 0) log_printf("Cannot set still ob geo. r %d", r);
    }
    geo_req ef{8, p1, {}};
    r = sensor_cmd(SIMG_GEOMETRY, addr(&ef), 0);
    if (r < 0) {
        log_printf("Cannot get still effective geo. r %d", r);
        return r;
    }
    log_printf("[IA] EFC (x,y,w,h) = (%d,%d,%d,%d)", int(ef.win[0]), int(ef.win[1]), int(ef.win[2]), int(ef.win[3]));
    r = sensor_cmd(SIMG_CAP_WINDOW, 0x81, addr(ef.win));
    if (r < 0) log_printf("Cannot set still effective geo. r %d", r);
    return r;
}

// 0xe8f: the adjustment of a low- or high-ISO still.
int still_iso_request(UW p1)
{
    log_printf_color(1, "MW_IA_COMPU_ADJ_STILL_ISO_REQ: %d", int(p1));
    struct { UW iso; UW ae[4]; UW flags; } req{};
    img_algo_func(IMG_ALGO_CMD(0x056), addr(&req.iso), 0);
    img_algo_func(IMG_ALGO_CMD(0x058), addr(req.ae), 0);
    img_algo_func(IMG_ALGO_CMD(0x033), addr(&req.ae[2]), 0);
    static constexpr UW bits[] = {0x4000, 0x8000, 0xc000};
    // Checked before the subtraction below, which would wrap for p1 under 2. The values 2, 3 and 4
    // select 0x4000, 0x8000 and 0xc000.
    if (p1 < 2 || p1 > 4) {
        log_printf("Param error. For computing LOW_ISO_STILL or HIGH_ISO_STILL only");
        return 0;
    }
    req.flags |= bits[p1 - 2];
    const int ev = evtpool_alloc(1);
    img_algo_func(IMG_ALGO_CMD(0x05f), addr(&req), UW(ev));
    if (ev >= 0) evtpool_free(UW(ev));
    return 0;
}

int own_case(UW low, UW p1, UW p2, bool *handled)
{
    *handled = true;
    switch (low) {
    case 0x007:
        if (set_flg(G_task.enable_flag, IMG_FLG_VALID) != E_OK) {
            log_printf("IMG_ALGO set VALID flag error");
            return -1;
        }
        return 0;
    case 0x008:
        // The gate is shut before stabilisation is switched off, so the task starts no further
        // ordinary message while the state is being taken down.
        if (clr_flg(G_task.enable_flag, ~FLGPTN(IMG_FLG_VALID)) != E_OK) {
            log_printf("IMG_ALGO clear VALID flag error");
            return -1;
        }
        eis_switch_off();
        G_ia.vin_valid = 0;
        G_ia.aaa_valid = 0;
        return 0;
    case 0x015: log_printf("MW_IA_REGISTER_AAA_ALGORITHM is not supported now"); return 0;
    // This and the next four cases store p1 as it is, so 0 removes a hook, unlike the table of
    // 0x017.
    case 0x016: G_ia.app_hooks[7] = p1; return 0;
    case 0x018: G_ia.app_hooks[8] = p1; return 0;
    case 0x019: G_ia.app_hooks[9] = p1; return 0;
    case 0x01e: G_ia.app_hooks[10] = p1; return 0;
    case 0x01a: G_ia.app_hooks[11] = p1; return 0;
    case 0x017: copy_hook_table(ptr<const UW>(p1)); return 0;
    case 0x020: return img_algo_set_camera_mode(p1, p2);
    case 0x022: return vin_invalid(p1, p2);
    case 0x023: return vin_changed(p1);
    case 0x024: return vin_valid();
    case 0x026: {
        G_ia.eis->command(EIS_CMD_WARP_TIME, G_ia.vdsp_time, 0);
        img_algo_func(IMG_CMD_WARP_NOTE, 2, 0);
        const int r = sensor_cmd(SIMG_WARP_SET, p1, 0);
        if (r < 0) log_printf("Cannot set warp. r %d", r);
        return r;
    }
    case 0x027: clr_flg(G_task.mode_flag, ~FLGPTN(p1)); return 0;
    case 0x028: return wait_mode_bits(p1, p2);
    case 0x029: G_mode.still_mode = p1; return 0;
    case 0x02a:
        if (p1) *ptr<UW>(p1) = G_mode.still_mode;
        return 0;
    case 0x02b:
        G_mode.aaa_hold = UB(p1);
        // Lifting the hold in sub-mode 6 runs the vdsp handler at once in the caller's task
        // instead of waiting for a message; direct_call is set just for that call.
        if (p1 == 0 && G_mode.sub_mode == 6) {
            G_mode.mode = 6;
            log_printf("Call vdsp_handler() directly!!!");
            G_mode.direct_call = 1;
            aaa_vdsp_handler(aaa_vdsp_seq, 0);
            G_mode.direct_call = 0;
        }
        return 0;
    case 0x0f0: return G_ia.frc->command(FRC_CMD_CHANGE, p1, p2);
    case 0x05b: return predicted_ae(p1, p2);
    case 0x05d:
        // The table has PRED_AE_ENTRIES entries; an index past it would write outside the area.
        if (p1 >= PRED_AE_ENTRIES || !p2) {
            log_printf_color(1, "Incorrect ae_idx:%d, table holds %d entries", int(p1), int(PRED_AE_ENTRIES));
            return -1;
        }
        memcpy(pred_entry(p1), ptr<void>(p2), PRED_AE_ENTRY);
        return 0;
    case 0x06d: G_mode.app_word = p1; return 0;
    case 0xe0b: return int(G_mode.app_word);
    case 0x07e: return int(G_ia.vin_status.channel & 0xffu);
    case 0x0b0: return sensor_cmd(SIMG_STATE_W, p1, p2);
    case 0x0b1: return sensor_cmd(SIMG_STATE_X, p1, p2);
    case 0x0d0: {
        const UB *recs = ptr<const UB>(p1);
        if (!recs) return -1;
        // The channel is the upper half of p2: 0x10000 means channel 1, whose 64 bytes are kept at
        // work_a + 64.
        const UW ch = p2 >> 16;   // 0 or 1: the channel whose two records these are
        if (ch > 1) {
            log_printf_color(1, "IMG_ALGO: exposure channel %u out of range", unsigned(ch));
            return -1;
        }
        // The source may lie inside work_a, hence memmove, and no copy when it is already in
        // place.
        if (recs != work_a + ch * 64) memmove(work_a + ch * 64, recs, 64);
        const img_aaa_service *s = aaa();
        if (!s->exp_send) {
            log_printf("exposure module not built");
            return -1;
        }
        return s->exp_send(p2, work_a + ch * 64);
    }
    case 0x0d7: return sensor_timing(p1, p2);
    case 0x0e0: return warp_tables_1ch(p1);
    case 0x0e1: return table_sizes(false, p1, p2);
    case 0x0e2: return ca_tables_1ch(p1);
    case 0x0e3: return table_sizes(true, p1, p2);
    case 0x0e4: return extra_table(p1);
    case 0x0e6: return tables_2ch(false, p1, p2);
    case 0x0e7: return tables_2ch(true, p1, p2);
    case 0xc0c: eis_switch_off(); return 0;
    case 0xc0d: return eis_start();
    case 0xc14:
        G_ia.eis->command(EIS_CMD_SET_8, 2, 0);
        G_ia.eis->command(EIS_CMD_25, 0, 0);
        G_ia.eis->command(EIS_CMD_26, 0, 0);
        return G_ia.eis->command(EIS_CMD_27, 0, 0);
    case 0xe24: return multi_aaa(p1, p2);
    case 0xe4e:
        // Switching off what is not on does nothing, so it cannot clear a multi-AE setting made by
        // 0xe24. With p1 = 1, p2 is replaced by 2, which turns video HDR on.
        if (!G_IA.vhdr && p1 == 0) return 0;
        return multi_aaa(p1, p1 == 1 ? 2 : p2);
    case 0xe4a:
        // The result names the active scheme: 3 for video HDR, then 1 for multi-AE, 2 for swa and
        // 0 for none. HDR is tested first because multi_ae may be set along with it.
        if (G_IA.vhdr) {
            if (p1) *ptr<UW>(p1) = G_IA.multi_ae_copy == 0 ? 1 : 0;
            return 3;
        }
        return G_IA.multi_ae ? 1 : G_IA.swa ? 2 : 0;
    case 0xe4d: G_IA.multi_req = 1; return 0;
    case 0xe27: run_hook1(G_ia.app_hooks[5], p1 & 0xffu); return 0;
    case 0xe70: return img_adj_set_hooks(p1, p2);
    case 0x025: return dzoom_vin_changed(p1, p2);
    case 0x0f2: return change_to_ssh_frate(p1);
    case 0xe71: return still_windows(p1);
    case 0xe8f: return still_iso_request(p1);
    case 0xf0b: return int(G_mode.param_word);
    // These codes are accepted without effect; listing them keeps them from the forwarding stages
    // and from the unknown-command message.
    case 0x021: case 0x049: case 0x069: case 0x06a: case 0x06b: case 0x081: case 0x082: case 0x084:
    case 0x085: case 0x088: case 0x089: case 0x08a: case 0x0a0: case 0x0a1: case 0x0a9: case 0x0aa:
    case 0x0d1: case 0xd04: case 0xd05: case 0xe11:
        return 0;
    default:
        *handled = false;
        return 0;
    }
}

}  // namespace

}  // namespace imgalgo

using namespace imgalgo;

extern "C" int img_algo_func(UW cmd, UW p1, UW p2)
{
    if ((cmd & 0xfffff000u) != 0xc5001000u) {
        log_printf_color(3, "IMG_ALGO: command ID wrong");
        return -1;
    }
    // The command 0xc5001e0a gives 0xe0a here. handled tells a result of 0 from a code own_case
    // does not know.
    const UW low = cmd & 0xfffu;
    bool handled = false;
    const int r = own_case(low, p1, p2, &handled);
    if (handled) return r;
    if (const UW dz = dzoom_cmd_of(low)) return G_ia.dzoom->command(dz, p1, p2);
    UW ecmd = 0;
    // eis_forward gets the addresses of p1 and p2, so it can supply other parameters for the
    // stabilisation command.
    if (eis_forward(low, &ecmd, &p1, &p2)) return G_ia.eis->command(ecmd, p1, p2);
    const int t = forward_target(low);
    // The forwarding groups receive the full command word, not the 12-bit code. A code without a
    // group is logged and returns 0, so callers cannot tell it from success.
    if (t >= 0) return img_target_call(img_target(t), cmd, p1, p2);
    log_printf("IMG_ALGO cannot handle cmd %d", int(low));
    return 0;
}
