// The console's AE options of "t ia2 -ae" (see aaa/aaa_shell.h): the AE state printed, and the
// debug overrides the still capture takes in place of its exposure-program settings.
#include "aaa/aaa_shell.h"

#include <stdlib.h>
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/adj_color.h"
#include "aaa/ae.h"
#include "aaa/ae_still.h"
#include "aaa/ae_video.h"
#include "aaa/lens.h"
#include "aaa/scene.h"
#include "ae_internal.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_dzoom.h"
#include "imgalgo/img_param.h"
#include "imgalgo/img_svc.h"
#include "mwsys/registry.h"

namespace {

// What the console commands set stays here for later stills, until another command or
// ae_shell_reset changes it.
ae_shell_debug D;
bool D_ready;

// A zeroed D would not be neutral, since p_mode 0 counts as an override in ae_still_shell. The
// first access therefore runs ae_shell_reset to put in the -1 and -1000 markers. The reset writes
// D directly, because going through dbg() before D_ready is set would recurse.
ae_shell_debug &dbg()
{
    if (!D_ready) ae_shell_reset();
    return D;
}

// A missing argument reads as an empty string, so the callers can hand the result to strcmp and
// atoi without a null check.
const char *arg(int argc, char **argv, int i) { return i < argc && argv[i] ? argv[i] : ""; }
bool empty(int argc, char **argv, int i) { return !*arg(argc, argv, i); }
// A missing or non-numeric argument gives 0, the same as a typed 0; commands that must tell the
// two apart ask empty() first.
int num(int argc, char **argv, int i) { return atoi(arg(argc, argv, i)); }

// The ISO codes of the standard steps (another value stays as typed).
int iso_code(int iso)
{
    // A typed 800 becomes code 10, which iso_of_code in the exposure program turns back into 800.
    // An unlisted 250 stays 250, for which iso_of_code gives 0 and the fixed gain becomes unity.
    static const int steps[][2] = {{3, 2},       {6, 3},       {12, 4},       {25, 5},      {50, 6},
                                   {100, 7},     {200, 8},     {400, 9},      {800, 10},    {1600, 11},
                                   {3200, 12},   {6400, 13},   {12800, 14},   {25600, 15},  {51200, 16},
                                   {102400, 17}, {204800, 18}};
    for (const auto &s : steps)
        if (s[0] == iso) return s[1];
    return iso;
}

int set_ae_enable(UB on)
{
    aaa_enable_rec e{};
    // The record is read before it is written back so that switching the AE leaves its other
    // enable fields as they were.
    aaa_get_enable(&e);
    e.ae = on;
    return aaa_set_enable(&e) < 0 ? -1 : 0;
}

void print_long_shutter(const ae_channel *r)
{
    // The print stops after 2048 rows, whatever ls_rows says.
    for (UW i = 0; i < r->ls_rows && i <= 2047; i++)
        log_printf("%6d,   %6d,  %6d,   %6d", int(i), int(r->ls[i].shutter), int(r->ls[i].factor),
                   int(r->ls[i].value));
}

void print_record(const char *name, const ae_exp_record &e)
{
    log_printf(" %s : mode:%5d, ev_index:%5d, nf_index:%5d, agc:%5d, dgain:%5d, sht:%5d, iris:%5d, ISO:%5d, "
               "flash:%5d",
               name, int(e.mode), int(e.ev), int(e.nf), int(e.agc), int(e.dgain), int(e.shutter), int(e.iris),
               int(e.iso), int(e.flash));
}

void shell_info()
{
    for (UW ch = 0; ch < AE_CHANNELS; ch++) {
        log_printf("vin_num : %d, lv_no : %d", int(ch), int(ae_lv_rounded(ch)));
        log_printf("vin_num : %d, lv : %d\n", int(ch), int(ae_lv(ch)));
    }
    const UB mode = img_get_curr_mode();
    log_printf_nonl("%s", mode == 1 || mode == 6 || mode == 8 ? " IMG_MODE_STILL\n " : " IMG_MODE_VIDEO\n ");
    UB row = 0;
    UW key = 0;
    img_adj_get_table_sel(&row, &key);
    log_printf(" video_adj_table : %d, video_mode_def : %d\n", int(row), int(img_adj_get_mode_def()));
    const ae_channel *r = ae_get_channel(0);
    print_record("video ae", r->rec);
    // Before the first still is published ae_still_get_exposure fails and leaves the record alone,
    // so the zeros set here are what gets printed.
    ae_exp_record still{};
    ae_still_get_exposure(0, &still);
    print_record("still ae", still);
    // The rows are tried from the shortest shutter down, and some depend on the ISO as well. Index
    // 1012 at ISO 200 reports 120 fps, but at ISO 400 it falls through to no change; index 1250
    // reports 100 fps at any ISO.
    const int s = r->rec.shutter, iso = r->rec.iso;
    if (s > 1268) log_printf("\nfps change to 240fps ");
    else if (s == 1268 || s == 1140 || (s == 1012 && iso < 400)) log_printf("\nfps change to 120fps ");
    else if ((s >= 1234 && s <= 1267) || (s == 1106 && iso < 800)) log_printf("\nfps change to 100fps ");
    else log_printf("\nfps no change ");
}

// The image-algorithm queries of "zoom": the stabiliser's status record and its motion record
// {pix_x, pix_y, max_pix_x, max_pix_y, ang_x, ang_y, max_ang_x, max_ang_y}, the digital zoom's
// {total steps, max ratio}.
constexpr UW IMG_Q_EIS_STATUS = 0xc5001c02u;
constexpr UW IMG_Q_EIS_MOTION = 0xc5001c11u;
constexpr UW IMG_Q_DZOOM_STEPS = 0xc5001030u;

// The command interface takes addresses as UW arguments. Where UW is narrower than a pointer, the
// upper address bits are lost, so the object must lie within the range a UW can hold.
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// The stabiliser's motion ranges (of the motion source its status names), the digital and the
// optical zoom steps, and channel 0's current aperture value.
void shell_zoom()
{
    // The status has to come first because its req_mode is the argument of the motion query. If it
    // fails, the motion query is skipped and the ranges print as 0.
    img_eis_state st{};
    W motion[8] = {};
    if (VQP_img_algo_cmd(IMG_Q_EIS_STATUS, addr(&st), 0) >= 0)
        VQP_img_algo_cmd(IMG_Q_EIS_MOTION, st.req_mode, addr(motion));
    log_printf("\n  motion total_steps x : %5d, y : %5d", int(motion[2]), int(motion[3]));
    log_printf("  motion total_steps x : 128, y : 128\n");
    // The return codes of the next two queries are not looked at; the records start zeroed, so a
    // query that writes nothing shows as 0.
    UW steps[2] = {};
    img_dzoom_status dz{};
    VQP_img_algo_cmd(IMG_Q_DZOOM_STEPS, addr(steps), 0);
    VQP_img_algo_cmd(IMG_Q_DZOOM_INFO, addr(&dz), 0);
    log_printf("  dzoom total_steps : %5d, current_step : %5d", int(steps[0]), int(dz.step));
    lens_zoom_status z{};
    lens_get_zoom_status(&z);
    log_printf("  ozoom total_steps : %5d, current_step : %5d", int(z.range), int(z.point));
    log_printf("\n  aperture value current_EV : %5d\n", int(ae_get_channel(0)->cur.av));
}

void shell_iris()
{
    for (UW ch = 0; ch < AE_CHANNELS; ch++) {
        const ae_channel *r = ae_get_channel(ch);
        lens_zoom_status z{};
        // The lens call takes no channel, so the same zoom step is printed under every channel.
        lens_get_zoom_status(&z);
        log_printf("\n\t  zoom_step : %d", int(z.point));
        if (r->prog.iris_type == 0) {
            log_printf("\n\t  No Iris");
            continue;
        }
        // Both ends belong to the range: 3 to 10 makes 8 indexes. With the ends reversed the count
        // prints as 0 and the loop below does not run.
        const UW lo = r->prog.iris_range[0], hi = r->prog.iris_range[1];
        log_printf(r->prog.cont_iris ? "\n\t  Continuous Iris" : "\n\t  Interchange Iris");
        log_printf("\t  total_idx : %5d", int(hi >= lo ? hi - lo + 1 : 0));
        log_printf("\n\t  min_index : %d,max_index : %d\n", int(lo), int(hi));
        for (UW i = lo; i <= hi; i++) {
            // Both values are cleared for each index, so a query that writes nothing cannot show
            // the previous index's aperture value.
            UH fno = 0, av = 0;
            lens_iris_query(i, &fno, &av);
            log_printf("\t  iris_min_index : %d,ev_value : %d", int(i), int(av));
        }
    }
}

// These are the numbers the pm command stores as typed. In ae_prog_pmode_trade only ISO_SHUTTER
// and SHUTTER_ISO move anything; the other modes end in its default case.
void shell_pm_list()
{
    log_printf("\t  AE_P_MODE_OFF           0");
    log_printf("\t  AE_P_MODE_ISO_IRIS      1");
    log_printf("\t  AE_P_MODE_ISO_SHUTTER   2");
    log_printf("\t  AE_P_MODE_IRIS_ISO      3");
    log_printf("\t  AE_P_MODE_IRIS_SHUTTER  4");
    log_printf("\t  AE_P_MODE_SHUTTER_ISO   5");
    log_printf("\t  AE_P_MODE_SHUTTER_IRIS  6");
}

// The sensor's gain steps from its highest gain down, every 3 dB, and the shutter indexes of the
// frame periods.
void shell_sensor(const ae_channel *r)
{
    // gain_steps is the number of index steps per 6 dB, with 64 taken when the channel has none;
    // this also keeps the divisions below from dividing by zero.
    const int steps = r->gain_steps ? r->gain_steps : 64;
    log_printf("\n agc : %d steps", int(r->gain_unity) + 1);
    // The start is the full range in dB rounded down to a multiple of 3. With gain_unity 400 and
    // 64 steps, 400 * 6 / 64 is 37, so the list starts at 36 dB with index 400 - 384 = 16 and ends
    // at 0 dB with index 400.
    for (int db = int(r->gain_unity) * 6 / steps / 3 * 3; db >= 0; db -= 3) {
        const int index = int(r->gain_unity) - db * steps / 6;
        // Whole multiples of 6 dB, each a doubling of the gain, stand out in red.
        if (db % 6 == 0)
            log_printf_color(COLOR_RED, "\t%3ddb : %d", db, index);
        else
            log_printf("\t%3ddb : %d", db, index);
    }
    log_printf("\n shutter : %d steps", int(r->max_shutter) + 1);
    static const struct {
        UH fps;
        const char *text;
        bool red;
    } rates[] = {{240, "\t 240fps : %d", false}, {200, "\t 200fps : %d", false}, {120, "\t 120fps : %d", true},
                 {100, "\t 100fps : %d", false}, {60, "\t  60fps : %d", true},   {50, "\t  50fps : %d", false},
                 {30, "\t  30fps : %d", true},   {25, "\t  25fps : %d", false},  {15, "\t  15fps : %d", true},
                 {12, "\t12.5fps : %d\n", false}};
    for (const auto &k : rates) {
        const int index = ae::ae_sensor_fps_limit(r, k.fps);
        if (k.red)
            log_printf_color(COLOR_RED, k.text, index);
        else
            log_printf(k.text, index);
    }
}

// The AGC split table of a frame rate's group, one row per AGC step: the row, the sensor's gain
// index and the digital gain (4096 = x1). -1 for a rate that is not one of the table's.
int shell_vagc(const ae_channel *r, int fps)
{
    // The rates 30, 15 and 8 share the last group's table, while 240, 120 and 60 have one each.
    const ae_agc_split *sp;
    switch (fps) {
    case 240: sp = &r->split[0]; break;
    case 120: sp = &r->split[1]; break;
    case 60: sp = &r->split[2]; break;
    case 30:
    case 15:
    case 8: sp = &r->split[3]; break;
    default: return -1;
    }
    // Both bounds are needed: rows is the filled length, and AE_SPLIT_ROWS keeps a larger count
    // from reading past the arrays.
    for (UW i = 0; i < sp->rows && i < AE_SPLIT_ROWS; i++)
        log_printf("%5d, %5d, %5d,", int(i), int(sp->sensor[i]), int(sp->dgain[i]));
    return 0;
}

void shell_help()
{
    log_printf("\tt ia2 -ae video :\tshow video AE info");
    log_printf("\tt ia2 -ae still :\tshow still AE info");
    log_printf("\tt ia2 -ae info :\tshow AE status");
    log_printf("\tt ia2 -ae sensor :\tshow sensor gain and shutter steps");
    log_printf("\tt ia2 -ae luma [vin_num] :\tshow luma and LV");
    log_printf("\tt ia2 -ae exp[iso|agc][-shutter_idx][mode] :\tset still exposure");
    log_printf("\tt                                             mode 0 : ISO, mode 1 : agc");
    log_printf("\tt ia2 -ae pm [mode] [strange] :\tset P mode");
    log_printf("\tt ia2 -ae [on|off] :\tturn on/off AE");
}

ae_face_luma_set_fn face_luma_set;   // the calibration layer's, null before it registers

}  // namespace

extern "C" {

// Passing null takes the entry away again, after which the face command reports that it is not
// built and returns -1.
void ae_shell_set_face_luma_entry(ae_face_luma_set_fn fn) { face_luma_set = fn; }

void aaa_version_print(UB force)
{
    if (!force) return;
    // The table starts with two little-endian 32-bit words, the struct version and then the
    // parameter version. Without a table both read as 0.
    const UB *t = img_param_aaa_table;
    const unsigned sv = t ? unsigned(rd_le32(t)) : 0u, pv = t ? unsigned(rd_le32(t + 4)) : 0u;
    log_printf("\n aaa version number");
    // Only the struct version decides whether the table matches; the parameter version is printed
    // for information in both cases.
    if (sv != AAA_PARAM_VERSION) {
        log_printf_color(COLOR_RED, "-------- aaa struct version_number Mismatch !! MW: %x --------",
                         unsigned(AAA_PARAM_VERSION));
        log_printf_color(COLOR_RED, "-------- aaa version_number, struct : %x, param : %x --------\n", sv, pv);
        return;
    }
    log_printf("-------- aaa version_number, struct : %x, param : %x --------\n", sv, pv);
}

void ae_shell_reset(void)
{
    D = ae_shell_debug{};
    D.print_ch = -1;
    // ae_still_shell applies these three only when they are above 0, so -1 leaves the program's
    // own settings in force.
    D.still_iso = D.still_shutter = D.still_iris = -1;
    D.p_mode = -1;
    D.p_strength = -1;
    // -1000 marks that no value was typed, the same marker the flash commands store when called
    // without an argument.
    D.flash_psg = D.flash_fbc = -1000;
    D_ready = true;
    ae_set_print_channel(-1);
    // The still AE uses this gain only when it is above 0, so 0 gives the pre-flash its normal
    // gain back.
    for (UW ch = 0; ch < AE_CHANNELS; ch++) ae_still_get(ch)->luma_gain_override = 0;
}

// The pointer is to the live record, so a caller that keeps it sees later console commands too.
const ae_shell_debug *ae_shell_get_debug(void) { return &dbg(); }

void ae_set_test_mode(H mode, H value)
{
    // The access through dbg() has to come first: it may run the pending reset, which would wipe a
    // test_value written before it.
    dbg().test_mode = mode;
    D.test_value = value;
}

// The still capture with the console's overrides in place of the program settings; the
// settings are the channel's own again afterwards.
int ae_still_shell(ae_channel *r)
{
    const ae_shell_debug &d = dbg();
    // The whole settings record is saved, not just the fields overridden below. Putting it back
    // also undoes what the still writes there itself, such as the shutter pairs filled in by
    // program_defaults.
    const ae_prog_settings saved = r->prog;
    // The cap keeps a large typed value from wrapping in the UB field. From 2 up the value makes
    // ae_pmode_gain choose the fixed-ISO rule, where 0 and 1 select automatic ones.
    if (d.still_iso > 0) r->prog.iso_setting = UB(d.still_iso > 255 ? 255 : d.still_iso);
    if (d.still_shutter > 0) r->prog.shutter_setting = UH(d.still_shutter);
    if (d.still_iris > 0) r->prog.iris_setting = UH(d.still_iris);
    // Mode 0 is a real choice, switching the trade off, so the test admits it and only a negative
    // value means no override.
    if (d.p_mode >= 0) r->prog.p_mode = UB(d.p_mode);
    if (d.p_strength > 0) r->prog.p_strength = d.p_strength;
    const int rc = ae_still(r);
    r->prog = saved;
    return rc;
}

int ae_shell_onoff(int argc, char **argv)
{
    const char *o = arg(argc, argv, 2);
    if (!strcmp(o, "on")) return set_ae_enable(1);
    if (!strcmp(o, "off")) return set_ae_enable(0);
    return -1;
}

void ae_shell_knee(void)
{
    UB curve[128];
    ae_knee_curve(192, curve);
    log_printf("---192");
    for (int i = 0; i < 128; i++) log_printf("%6d    %6d", i, int(curve[i]));
    // The input runs over the 14-bit range in steps of 100, so the last row printed is 16300.
    for (int v = 0; v <= 16383; v += 100) log_printf("%6d    %6d", v, int(ae_curve_lookup(UW(v), curve)));
}

void ae_shell_stat(void)
{
    W third = 0;
    log_printf("-- ae_luma_stat = %5d ---", int(ae_tile_luma(0, 128, &third)));
}

void ae_shell_luma(UW ch)
{
    const ae_channel *r = ae_get_channel(ch);
    const UW li = ae_luma_index(&r->cur);
    log_printf("\n luma_idx : %d, ev_index : %d", int(li), int(r->ev_index));
    log_printf(" current_outdoor_luma_idx : %d", int(r->luma_thr[0]));
    log_printf(" LV : %d", int(ae_lv_of(ch, li)));
}

// The word in argv[2] selects the command and its own arguments start at argv[3]. The result is 0
// when the command was carried out and -1 when it is unknown or failed.
int ae_shell(int argc, char **argv)
{
    ae_shell_debug &d = dbg();
    const char *o = arg(argc, argv, 2);
    if (!strcmp(o, "exp")) {
        // Without arguments the ISO and shutter overrides are dropped; an iris override stays.
        if (empty(argc, argv, 3)) {
            d.still_iso = d.still_shutter = -1;
            return 0;
        }
        d.still_shutter = H(num(argc, argv, 4));
        // A missing mode reads as 0 and so takes argument 3 as an ISO, storing 800 as code 10. A
        // missing shutter was stored as 0 just before, which ae_still_shell ignores.
        if (num(argc, argv, 5) != 1) d.still_iso = H(iso_code(num(argc, argv, 3)));
        return 0;
    }
    if (!strcmp(o, "test")) {
        for (UW iso = 25; iso <= 12800; iso *= 2) log_printf("\tiso  %10d  %10d", int(iso), int(ae_nf_step(0, iso)));
        return 0;
    }
    if (!strcmp(o, "scene")) {
        const char *which = arg(argc, argv, 3);
        // scene_set_mode takes both modes together, so the current pair is read first and only the
        // named one is replaced. Without a name the pair is just printed.
        UB video = scene_get_video_mode(0), still = scene_get_still_mode(0);
        if (!strcmp(which, "video")) video = UB(num(argc, argv, 4));
        else if (!strcmp(which, "still")) still = UB(num(argc, argv, 4));
        else if (*which) return -1;
        if (*which) scene_set_mode(0, video, still);
        log_printf("\n video scene mode : %d", int(scene_get_video_mode(0)));
        log_printf(" still scene mode : %d", int(scene_get_still_mode(0)));
        return 0;
    }
    if (!strcmp(o, "video")) {
        d.print_ch = empty(argc, argv, 3) ? H(-1) : H(num(argc, argv, 3));
        ae_set_print_channel(d.print_ch);
        return 0;
    }
    if (!strcmp(o, "still")) {
        ae_still_state *s = ae_still_get(0);
        // Each call flips the switch, so the command turns the still prints of channel 0 on and
        // then off again.
        s->debug ^= 1;
        return 0;
    }
    if (!strcmp(o, "chk")) {
        // A failed table build is only reported here and the test mode is set all the same, while
        // the com command stops with -1.
        if (ae_long_shutter_table_build(0) != 0) log_printf("-- long shutter table: no sensor shutter found --");
        ae_set_test_mode(H(num(argc, argv, 3)), H(num(argc, argv, 4)));
        return 0;
    }
    if (!strcmp(o, "knee")) {
        ae_shell_knee();
        return 0;
    }
    if (!strcmp(o, "prt")) {
        const ae_channel *r = ae_get_channel(0);
        // ev_high is itself a valid row, hence the inclusive bound; AE_TABLE_ROWS still limits the
        // read. Table 0 prints on the left and table 1 on the right.
        for (UW i = 0; i <= r->ev_high && i < AE_TABLE_ROWS; i++)
            log_printf("%6d%6d%6d    %6d%6d%6d", int(r->table[0].shutter[i]), int(r->table[0].agc[i]),
                       int(r->table[0].iris[i]), int(r->table[1].shutter[i]), int(r->table[1].agc[i]),
                       int(r->table[1].iris[i]));
        return 0;
    }
    if (!strcmp(o, "luma")) {
        const int ch = num(argc, argv, 3);
        // An index outside the channels falls back to channel 0.
        ae_shell_luma(ch >= 0 && ch < AE_CHANNELS ? UW(ch) : 0);
        return 0;
    }
    if (!strcmp(o, "info")) {
        shell_info();
        return 0;
    }
    if (!strcmp(o, "still_iso") || !strcmp(o, "still_shutter") || !strcmp(o, "still_iris")) {
        // The letters after "still_" tell the three apart: "is" is the ISO, "s" the shutter,
        // anything else the iris. The ISO is stored as a code without conversion, so 800 is
        // entered here as 10. A missing value gives 0, which counts as no override.
        const H v = H(num(argc, argv, 3));
        (o[6] == 'i' && o[7] == 's' ? d.still_iso : o[6] == 's' ? d.still_shutter : d.still_iris) = v;
        return 0;
    }
    if (!strcmp(o, "pm")) {
        if (empty(argc, argv, 3)) {
            shell_pm_list();
            return 0;
        }
        d.p_mode = H(num(argc, argv, 3));
        // A missing strength becomes 0, and ae_still_shell then keeps the channel's own
        // p_strength.
        d.p_strength = H(num(argc, argv, 4));
        log_printf("\n\t  p_mode : %d, p_mode_str : %d", int(d.p_mode), int(d.p_strength));
        return 0;
    }
    if (!strcmp(o, "on") || !strcmp(o, "off")) return ae_shell_onoff(argc, argv);
    if (!strcmp(o, "flash_psg")) {
        d.flash_psg = empty(argc, argv, 3) ? -1000 : num(argc, argv, 3);
        // 1024 stands for x1, so 2048 doubles the measured pre-flash luma. Zero and negative
        // values, -1000 among them, leave the normal gain in use.
        for (UW ch = 0; ch < AE_CHANNELS; ch++) ae_still_get(ch)->luma_gain_override = d.flash_psg;
        log_printf("\t preflash_strength_gain : %d", int(d.flash_psg));
        return 0;
    }
    if (!strcmp(o, "com")) {
        if (ae_long_shutter_table_build(0) != 0) {
            log_printf("-- long shutter table: no sensor shutter found --");
            return -1;
        }
        print_long_shutter(ae_get_channel(0));
        return 0;
    }
    if (!strcmp(o, "aaee")) {
        shell_help();
        return 0;
    }
    if (!strcmp(o, "stat")) {
        ae_shell_stat();
        return 0;
    }
    if (!strcmp(o, "iris")) {
        shell_iris();
        return 0;
    }
    if (!strcmp(o, "flash_fbc")) {
        d.flash_fbc = empty(argc, argv, 3) ? -1000 : num(argc, argv, 3);
        log_printf("\t flash_base_calibration : %d", int(d.flash_fbc));
        return 0;
    }
    if (!strcmp(o, "sensor")) {
        shell_sensor(ae_get_channel(0));
        return 0;
    }
    if (!strcmp(o, "vagc")) return shell_vagc(ae_get_channel(0), num(argc, argv, 3));
    if (!strcmp(o, "zoom")) {
        shell_zoom();
        return 0;
    }
    if (!strcmp(o, "vr")) {
        aaa_version_print(1);
        return 0;
    }
    if (!strcmp(o, "face")) {
        // The entry is null until it is registered, so it must be tested before the call.
        if (!face_luma_set) {
            log_printf("t ia2 -ae %s not built", o);
            return -1;
        }
        face_luma_set(UB(num(argc, argv, 3)));
        return 0;
    }
    // An absent command word arrives as an empty string, matches nothing above and ends here too.
    return -1;
}

}  // extern "C"
