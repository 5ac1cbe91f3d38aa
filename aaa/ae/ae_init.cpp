// AE initialisation: the frame-rate and flicker codes, the gain limits per binning case, the
// AGC split tables, the EV limits and the conversions from a table entry to the exposure index
// record.

#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "aaa/ae.h"
#include "ae_internal.h"
#include "ae_store.h"

namespace {

// The state of the channels, handed out by pointer through ae_get_channel. Tables, limits and the
// current entry live here between calls, so the functions below depend on what the last successful
// ae_init left.
ae_channel g_ch[AE_CHANNELS];
// At 3 the next ae_init clears the channel and sets defaults. A completed init counts down by one,
// and until zero is reached it also takes over the stored EV.
UB g_countdown[AE_CHANNELS] = {3, 3};

// Gain limits of the five binning cases (none, 2x, 4x, 8x, photo preview): sensor AGC and
// digital gain in dB of the groups 240, 120, 60, 30, 15 and 8 fps. Calibration data of the
// OV4689 on this camera.
constexpr ae_gain_limits k_limits[AE_BINNING_CASES] = {
    {{24, 24, 30, 30, 30, 30}, {0, 0, 0, 6, 6, 6}},
    {{24, 24, 24, 30, 30, 30}, {0, 0, 0, 0, 6, 6}},
    {{24, 24, 24, 30, 30, 30}, {0, 0, 0, 0, 6, 6}},
    {{24, 24, 24, 30, 30, 30}, {0, 0, 0, 0, 6, 6}},
    {{18, 18, 24, 24, 24, 24}, {0, 0, 0, 0, 0, 0}},
};

// The command calls take addresses as UW, so this holds where a pointer fits in one.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }


// What an initialisation changes before its table build, restored when it fails.
struct init_snapshot {
    UH fr_code, main_fps, fps_shutter, units;
    UB sensor_fps, flicker_mode, binning_case, target_mode;
    UH g[AE_GROUPS];
    ae_gain_limits limits;
    UH cand[AE_SLOTS];
    // Must run before ae_init writes the channel. A field added here needs its counterpart in put.
    // flicker_mode is included because ae_flicker_rate_code can overwrite it through its pointer,
    // and g because ae_gain_limit_indexes refills it before the table build can fail.
    void take(const ae_channel *r)
    {
        fr_code = r->fr_code, main_fps = r->main_fps, fps_shutter = r->fps_shutter, units = r->units;
        sensor_fps = r->sensor_fps, flicker_mode = r->flicker_mode, binning_case = r->binning_case;
        target_mode = r->target_mode;
        memcpy(g, r->g, sizeof g);
        limits = r->limits;
        memcpy(cand, r->ev_low_cand, sizeof cand);
    }
    void put(ae_channel *r) const
    {
        r->fr_code = fr_code, r->main_fps = main_fps, r->fps_shutter = fps_shutter, r->units = units;
        r->sensor_fps = sensor_fps, r->flicker_mode = flicker_mode, r->binning_case = binning_case;
        r->target_mode = target_mode;
        memcpy(r->g, g, sizeof g);
        r->limits = limits;
        memcpy(r->ev_low_cand, cand, sizeof cand);
    }
};

// A null snapshot means that the fields it would cover have not been changed yet. Otherwise they
// are put back before the in-progress flag drops.
int init_error(ae_channel *r, const init_snapshot *s)
{
    log_printf(AE_INIT_ERROR_TEXT);
    if (s)
        s->put(r);
    r->init_in_progress = 0;
    return -1;
}

// Compares raw bytes, so a member that brings padding into ae_gain_limits could make equal limits
// look different and force rebuilds.
bool same_limits(const ae_gain_limits &a, const ae_gain_limits &b) { return memcmp(&a, &b, sizeof a) == 0; }

// The slot of a frame rate (the starting slot for 12 fps and below).
int slot_of_fps(UW x, int start)
{
    // The slots index ev_low_cand and do not follow the order of the rates: 30 fps is slot 5, 15
    // fps slot 1. The rewritten rates 1396 and 1362 from ae_frame_rate_code still land in slot 4,
    // like 240 and 200.
    if (x >= 200)
        return 4;
    if (x >= 100)
        return 3;
    if (x >= 45)
        return 2;
    if (x >= 25)
        return 5;
    if (x >= 13)
        return 1;
    return start;
}

}  // namespace

namespace ae {

// The shutter index of a frame period: from the sensor's 1/30 s index for the 60 Hz family,
// its 1/25 s index for the 50 Hz family.
UH ae_sensor_fps_limit(const ae_channel *r, UH fps)
{
    // Zero has to leave first: it would pass the fps % 25 test below and end up as the argument of
    // a logarithm.
    if (fps == 0)
        return r->shutter_30;
    const bool pal = fps % 25 == 0 || fps == 12 || fps == 13 || fps == 6;
    // 12 and 13 share one index exactly a stop (128) longer than 1/25 s. Other rates add the log
    // ratio to their base: 60 fps gives shutter_30 + 128, 100 fps gives shutter_25 + 256.
    if (fps == 12 || fps == 13)
        return static_cast<UH>(r->shutter_25 - 128);
    const UW base = pal ? 25 : 30;
    return static_cast<UH>((pal ? r->shutter_25 : r->shutter_30) + ev_calc_delta(base, fps, 128));
}

// Splits total gain into sensor and digital gain, one row per EV unit below unity. It reads g,
// limits, units and gain_unity, so ae_gain_limit_indexes has to run first.
void ae_table_prepare(ae_channel *r)
{
    const INT U = r->units ? r->units : 128;
    const INT steps = r->gain_steps ? r->gain_steps : 64;
    UH lowest = AE_AGC_UNITY;
    for (UH g : r->g)
        if (g < lowest)
            lowest = g;
    // The extra row is for unity gain itself. A 36 dB limit with 128 units per 6 dB makes 768 + 1
    // = 769 rows.
    UW rows = AE_AGC_UNITY - lowest + 1;
    if (rows > AE_SPLIT_ROWS)
        rows = AE_SPLIT_ROWS;
    // Groups 240, 120, 50 and above, below 50 take the AGC limits of 240, 120, 60 and 30 fps.
    for (int grp = 0; grp < 5; grp++) {
        ae_agc_split &sp = grp < 4 ? r->split[grp] : r->split_still;
        const int lim = grp < 4 ? grp : 3;
        INT n = r->limits.agc_db[lim] * steps / 6;
        // The sensor index is gain_unity minus the steps, so more steps than gain_unity would wrap
        // below zero.
        if (n > r->gain_unity) {
            log_printf_color(COLOR_RED, "----- ae max_agc_db error !! -----");
            n = r->gain_unity;
        }
        sp.rows = static_cast<UH>(rows);
        for (UW i = 0; i < rows; i++) {
            // Sensor gain takes whole steps and digital gain the remainder. With 128 units, 64
            // steps and 30 dB (n = 320), row 129 gives 64 steps and rest 1. Row 700 would need 350
            // steps, so it stays at 320 and leaves rest = 700 - 640 = 60.
            const INT gs = static_cast<INT>(i) * steps / U;
            INT sensor_steps = gs, rest = static_cast<INT>(i) - gs * U / steps;
            if (gs > n)
                sensor_steps = n, rest = static_cast<INT>(i) - n * U / steps;
            sp.sensor[i] = static_cast<UH>(r->gain_unity - sensor_steps);
            // 4096 is unity; the UH holds the result while rest stays under four stops.
            sp.dgain[i] = static_cast<UH>(ev_apply_delta(4096, rest, static_cast<UW>(U)));
        }
    }
}

}  // namespace ae

extern "C" {

// Pointers from ae_get_channel stay valid, but their contents are zero until the next ae_init,
// which then runs as a first one.
void ae_global_reset(void)
{
    memset(g_ch, 0, sizeof g_ch);
    for (UB &c : g_countdown)
        c = 3;
}

// An out-of-range channel falls back to channel 0, so the result is not null.
ae_channel *ae_get_channel(UW ch) { return &g_ch[ch < AE_CHANNELS ? ch : 0]; }

// Maps near rates to ones the rest can handle (24 and 12 to 25, 48 to 50, 15 to 30). 0 marks an
// unsupported rate and makes ae_init fail.
UH ae_main_fps_normalise(UH fps)
{
    switch (fps) {
    case 30:
    case 60:
    case 25:
    case 50:
    case 120:
    case 240:
    case 100:
    case 200:
    case 45: return fps;
    case 24:
    case 12: return 25;
    case 48: return 50;
    case 15: return 30;
    default: return 0;
    }
}

// Turns main rate and flicker mode into a layout code; 0 is the error value. Mode 2 selects the
// 25/50/100 family below 120 fps, so 30 fps gives 1050 there but 30 in mode 1. Rates above 120
// return before the setting is looked at, leaving *mode untouched.
UH ae_flicker_rate_code(UB *mode, UB setting, UH main_fps)
{
    if (main_fps > 120)
        return 65535;
    switch (setting) {
    case 0: break;   // automatic: the detected mode stays
    case 1:
    case 2: *mode = setting; break;
    default: log_printf(AE_INIT_ERROR_TEXT); return 0;
    }
    // With no mode detected yet nothing is stored, and the rate itself serves as the code.
    if (*mode == 0)
        return main_fps == 45 ? 1045 : main_fps;
    ae_store_set_flicker_mode(*mode);
    log_printf_nonl("------Frame rate : %3d.-----\n", main_fps);
    const bool pal = *mode == 2 && main_fps < 120;
    switch (main_fps) {
    case 6: return pal ? 6 : 8;
    case 8: return pal ? 1008 : 8;
    case 13: return pal ? 13 : 15;
    case 15: return pal ? 1025 : 15;
    case 24:
    case 25: return pal ? 25 : 30;
    case 30: return pal ? 1050 : 30;
    case 45: return pal ? 50 : 45;
    case 48:
    case 50: return pal ? 50 : 60;
    case 100: return pal ? 100 : 120;
    case 120:
    case 200:
    case 240: return main_fps;
    default: return pal ? 1100 : 60;
    }
}

UH ae_frame_rate_code(ae_channel *r)
{
    // Rewrites main_fps as well as returning a code. The new values still exceed 120, so a
    // repeated call takes this branch again.
    if (r->main_fps > 120) {
        if (r->main_fps == 240)
            r->main_fps = 1396;
        else if (r->main_fps == 200)
            r->main_fps = 1362;
        return 65535;
    }
    return ae_flicker_rate_code(&r->flicker_mode, r->flicker_setting, r->main_fps);
}

// The result indexes k_limits, so an unknown binning code has to fall back to a valid case, here
// 0.
UB ae_binning_case(UB binning, int special_mode)
{
    if (special_mode == 1)
        return 4;
    switch (binning) {
    case 0: return 0;
    case 1: return 1;
    case 3: return 2;
    case 7: return 3;
    default: log_printf("----- sensor status binning info is error!! -----"); return 0;
    }
}

void ae_gain_limit_indexes(ae_channel *r)
{
    enum { G240, G120, G60, G30, G15, G8 };
    INT d[AE_GROUPS];
    for (int k = 0; k < AE_GROUPS; k++)
        d[k] = r->limits.agc_db[k] + r->limits.dgain_db[k];
    // Faster groups never get more gain than slower ones.
    for (int k = G15; k >= G240; k--)
        if (d[k] > d[k + 1])
            d[k] = d[k + 1];
    const INT U = r->units ? r->units : 128;
    for (int k = 0; k < AE_GROUPS; k++)
        r->g[k] = static_cast<UH>(AE_AGC_UNITY - d[k] * U / 6);
}

// Gathers rate and sensor units, rebuilds the tables if something they depend on changed, then
// derives the current entry and record from the EV index. The last_ fields are updated after a
// successful build, so a failed init leaves them old and the next call tries again.
int ae_init(ae_channel *r)
{
    const UW ch = r->ch < AE_CHANNELS ? r->ch : 0;
    if (g_countdown[ch] == 3) {
        // Clears settings made before the first init as well, which is why the channel number is
        // written back.
        memset(r, 0, sizeof *r);
        r->ch = static_cast<UB>(ch);
        // Values that the real settings do not take, so the comparison below fails and the tables
        // get built.
        r->last_binning = r->last_flicker = r->last_target = r->last_stat = r->last_program = r->last_locked = 0xff;
        r->last_flicker_mode = 0xff;
        r->last_main_fps = 0xffff;
        r->target = 60;
        r->on = 1;
        r->program = 1;
    }
    r->init_in_progress = 1;
    ae_frame_status fs = {};
    VQP_img_algo_cmd(IMG_Q_FRAME_STATUS, addr(&fs), 0);
    log_printf("----- vin_num : %d !! -----", static_cast<int>(ch));
    UH main = fs.main_fps;
    if (VQP_img_algo_cmd(IMG_Q_ALGO_MODE, 0, 0) == 3) {
        // A multi-input sensor: the sensor layer knows this channel's main rate.
        UH m = 0;
        if (VQP_sensor_img_cmd(SIMG_Q_MAIN_FPS, ch, addr(&m)) == 0 && m)
            main = m;
        log_printf("----- main_fps : %d !! -----", main);
    }
    main = ae_main_fps_normalise(main);
    if (main == 0)
        return init_error(r, nullptr);
    if (r->flicker_setting > 2)
        return init_error(r, nullptr);
    // The still pre-capture (image or capture mode 6) keeps the tables it runs on.
    UB modes[2] = {0, 0};
    VQP_img_algo_cmd(IMG_Q_PIPE_STATE, addr(&modes[0]), addr(&modes[1]));
    // This exit comes before the countdown, so such a call does not use up one of the first inits.
    if (modes[0] == 6 || modes[1] == 6) {
        r->init_in_progress = 0;
        return 0;
    }

    init_snapshot snap;
    snap.take(r);
    // The sensor's units, through the image-algorithm task.
    ae_step_info st = {};
    VQP_img_algo_cmd(IMG_Q_STEP_INFO, addr(&st), 0);
    ae_shutter_info si = {};
    VQP_img_algo_cmd(IMG_Q_SHUTTER_INFO, addr(&si), 0);
    const int special = VQP_img_algo_cmd(IMG_Q_SENSOR_FLAG, 0, 0);
    // The structs start zeroed, so an unanswered query is caught here. Zero shutter_entries would
    // otherwise wrap max_shutter.
    if (st.steps_per_octave == 0 || si.shutter_steps == 0 || si.shutter_entries == 0)
        return init_error(r, &snap);
    r->binning_case = ae_binning_case(fs.binning, special);
    r->limits = k_limits[r->binning_case];
    r->units = st.steps_per_octave;
    r->shutter_30 = si.shutter_1_30;
    r->shutter_25 = si.shutter_1_25;
    r->gain_steps = static_cast<UB>(si.gain_steps);
    r->gain_unity = si.gain_unity;
    r->max_shutter = static_cast<UH>(si.shutter_entries - 1);
    r->main_fps = main;
    r->sensor_fps = static_cast<UB>(fs.sensor_fps);

    // The inputs of the table build; a new input has to be added here and recorded below, or a
    // change to it would leave stale tables. Target 22 rebuilds on each pass that gets this far.
    const bool same = r->target != 22 && r->last_stat == r->stat_mode && r->last_binning == r->binning_case &&
                      r->last_main_fps == main && r->last_target == r->target &&
                      r->last_flicker == r->flicker_setting && r->last_program == r->program &&
                      r->last_locked == r->fps_locked && r->last_flicker_mode == r->flicker_mode &&
                      r->last_max_shutter == r->max_shutter &&
                      same_limits(r->last_limits, r->limits);
    if (!same) {
        if (r->last_flicker != r->flicker_setting || r->last_binning != r->binning_case)
            r->target_mode = r->flicker_setting;
        // Needs the shutter indexes set above; the main rate stands in when no sensor rate is
        // reported.
        r->fps_shutter = ae::ae_sensor_fps_limit(r, fs.sensor_fps ? fs.sensor_fps : main);
        r->fr_code = ae_frame_rate_code(r);
        if (r->fr_code == 0)
            return init_error(r, &snap);
        ae_gain_limit_indexes(r);
        log_printf_nonl("\n\n----- max_agc_db : %d,%d,%d,%d,%d,%d -----", r->limits.agc_db[0], r->limits.agc_db[1],
                        r->limits.agc_db[2], r->limits.agc_db[3], r->limits.agc_db[4], r->limits.agc_db[5]);
        log_printf_nonl("----- max_dgain_db : %d,%d,%d,%d,%d,%d -----\n\n", r->limits.dgain_db[0],
                        r->limits.dgain_db[1], r->limits.dgain_db[2], r->limits.dgain_db[3], r->limits.dgain_db[4],
                        r->limits.dgain_db[5]);
        // Codes without a table layout (1008; 45, 1045, 200, 240 and 65535 frame-rate locked)
        // would leave an empty table: they fail the initialisation and the old tables stay.
        if (ae_table_build(r) != 0)
            return init_error(r, &snap);
        r->last_limits = r->limits;
        r->last_max_shutter = r->max_shutter;
    }
    if (g_countdown[ch] != 0) {
        UH ev = 0;
        VQP_img_algo_cmd(IMG_Q_STORED_EV, addr(&ev), 0);
        // Zero means no stored EV, and the index from before stays.
        if (ev)
            r->ev_index = ev;
        g_countdown[ch]--;
    }
    r->cur.ev = static_cast<UH>(r->ev_index < 0 ? 0 : r->ev_index);
    ae_entry_from_ev(r, 0, &r->cur);
    // Reads the index back because ae_entry_from_ev may have clamped it to the EV limits.
    r->ev_index = r->cur.ev;
    ae_entry_to_record(r, 0, &r->cur, &r->rec);
    r->last_binning = r->binning_case;
    // Takes main, not r->main_fps, which may hold 1396 by now. Storing that would make a 240 fps
    // channel rebuild at each init.
    r->last_main_fps = main;
    r->last_flicker = r->flicker_setting;
    r->last_target = r->target;
    r->last_stat = r->stat_mode;
    r->last_program = r->program;
    r->last_locked = r->fps_locked;
    r->last_flicker_mode = r->flicker_mode;
    INT flag;
    ae_ev_limit(r, r->ev_index, 0, &flag);
    r->init_in_progress = 0;
    return 0;
}

// Clamps an EV index and reports the end it met. Reaching a limit exactly sets the flag too: with
// high 900, both 900 and 901 give 900 and flag 1. A video call also stores the low limit in
// ev_low, while stills start from 0.
INT ae_ev_limit(ae_channel *r, INT ev, int still, INT *limit_flag)
{
    INT low = 0;
    const INT high = r->ev_high;
    if (!still) {
        int slot = slot_of_fps(r->main_fps, 2);
        if (r->flicker_state == 10 || r->flicker_state == 11)
            slot = 2;
        low = r->ev_low_cand[slot];
        r->ev_low = static_cast<UH>(low);
    }
    INT flag = 0;
    if (ev >= high)
        ev = high, flag = 1;
    else if (ev <= low)
        ev = low, flag = -1;
    if (limit_flag)
        *limit_flag = flag;
    return ev;
}

// e->ev is both input and output. Both tables are read at the clamped index, so ev_high has to
// stay inside them. The one with the larger shutter index, the shorter exposure, wins; a tie goes
// to table 0.
void ae_entry_from_ev(ae_channel *r, int still, ae_entry *e)
{
    INT flag;
    const INT ev = ae_ev_limit(r, e->ev, still, &flag);
    const ae_table &a = r->table[0], &b = r->table[1];
    const ae_table &t = a.shutter[ev] < b.shutter[ev] ? b : a;
    e->ev = static_cast<UH>(ev);
    e->shutter = t.shutter[ev];
    e->agc = t.agc[ev];
    e->iris = t.iris[ev];
    // The lens layer is not built: with no lens no aperture value is known.
    e->av = 0;
}

// Looks up the sensor and digital gain for the entry's AGC index. With no rows prepared, it falls
// back to unity for both.
void ae_entry_to_record(ae_channel *r, int still, const ae_entry *e, ae_exp_record *out)
{
    const ae_agc_split *sp;
    if (still)
        sp = &r->split_still;
    else if (r->sensor_fps >= 240)
        sp = &r->split[0];
    else if (r->sensor_fps >= 120)
        sp = &r->split[1];
    else if (r->sensor_fps >= 50)
        sp = &r->split[2];
    else
        sp = &r->split[3];
    // The row is the gain in EV units: an agc of AE_AGC_UNITY - 129 reads row 129. An index above
    // unity has no row and uses 0.
    INT row = AE_AGC_UNITY - static_cast<INT>(e->agc);
    if (row < 0)
        row = 0;
    if (sp->rows && row >= sp->rows)
        row = sp->rows - 1;
    out->ev = e->ev;
    out->shutter = static_cast<H>(e->shutter);
    out->iris = static_cast<H>(e->iris);
    out->agc = static_cast<H>(sp->rows ? sp->sensor[row] : r->gain_unity);
    out->dgain = sp->rows ? sp->dgain[row] : 4096;
    out->mode = still ? 2 : 0;
    // Comes last, because ae_nf_index reads the shutter and gains just set. In video it also uses
    // the luma, target and third already in the record, so the caller has to supply those.
    out->nf = static_cast<UH>(ae_nf_index(r->ch, still, out));
}

// Shortens the exposure to the limit and makes up for it with gain, keeping shutter + agc
// constant. Shutter 1000, agc 1500 and limit 1128 become 1128 and 1372. With a floor of 1400 agc
// stops there and 28 units of exposure are lost.
void ae_shift_entry_to_limit(INT floor, UH limit, ae_entry *e)
{
    if (e->shutter >= limit)
        return;
    if (floor < 0)
        floor = 1;
    INT agc = static_cast<INT>(e->agc) - (limit - e->shutter);
    if (agc < floor)
        agc = floor;
    e->agc = static_cast<UH>(agc);
    e->shutter = limit;
}

// Expects the plain rate, not the 1396 or 1362 that r->main_fps can hold.
void ae_entry_for_fps(ae_channel *r, UH main_fps, ae_entry *e)
{
    INT down;
    // The amounts cancel the rate's own offset: 30, 60, 120 and 240 end at a floor of shutter_30 -
    // 128, and 50, 100 and 200 at shutter_25.
    switch (main_fps) {
    case 30:
    case 50: down = 128; break;
    case 60:
    case 100: down = 256; break;
    case 120:
    case 200: down = 384; break;
    case 240: down = 512; break;
    default: down = 0; break;
    }
    const UH limit = ae::ae_sensor_fps_limit(r, main_fps);
    INT floor = static_cast<INT>(limit) - down;
    if (floor < 1)
        floor = 1;
    ae_shift_entry_to_limit(floor, limit, e);
}

void ae_publish(ae_channel *r, int mode, ae_exp_record *rec)
{
    // Runs before the store so that the stored record carries the table's shutter index and its
    // extra digital gain. rec is modified, so the same record should not be published twice.
    ae_extend_long_shutter(r->ch, rec);
    if (r->ch <= 1)
        ae_store_put_exposure(r->ch, mode == 100 ? 100 : 1, rec);
}

}  // extern "C"
