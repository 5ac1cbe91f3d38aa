// Scene modes and scene detection: the scene sets and the user's scene mode, the detection
// parameters (checked when they are stored), the per-frame scene step, the rules with their
// four-evaluation confirmation, the luma-histogram helpers and the raw-to-raw still 3A step.
#include "aaa/scene.h"

#include <stdlib.h>
#include <string.h>

#include <core/print.h>

#include "aaa/adj_ct.h"
#include "aaa/ae.h"
#include "aaa/ae_still.h"
#include "aaa/awb.h"
#include "aaa/lens.h"
#include "imgalgo/img_svc.h"
#include "mwsys/registry.h"

namespace {

// The initialisers are the state after a reset: reload is raised so the first step picks up stored
// parameters, and countdown lets 120 calls of scene_auto_detect pass before the first evaluation.
struct scene_state_t {
    UB reload = 1;
    UB immediate = 0;
    UB countdown = 120;
    UB spare = 0;
    W last = SCENE_AUTO;
} S;

// stable counts how often the candidate in S.last has been repeated; scene_confirm holds it at 2.
UB print_on, stable;
// Scratch shared by the histogram helpers, so a sum must be taken before the next reading
// overwrites it.
UH hist_buf[256];
// stored holds the last accepted parameters and copy the ones in use. The two are separate so that
// a store between steps can't change the rules in the middle of one.
scene_detect_param copy, stored;
bool have_stored;
const UB *sets;
UW set_count;
// A mode is the user's choice and may be SCENE_AUTO; an index is the scene set in use. Element 0
// or 1 is the channel.
UB mode_video[2], mode_still[2], index_video[2], index_still[2];
UB face_rec[SCENE_FACE_REC_SIZE];
bool face_given;
// The colour adjustment's EV steps and its HDR control.
void ev_wb_step(UW ch, UW ev, const UB *block, const void *rows, const void *colour)
{
    adj_ev_wb_control(ch, ev, block, static_cast<const UB *>(rows), static_cast<const UB *>(colour));
}
void ev_ae_step(UW ev, const UB *block, void *rows) { adj_ev_ae_weights(ev, block, static_cast<const UB *>(rows)); }
void hdr_step(UW ch, UW ev, const UB *table, const void *rows, W ratio)
{
    adj_hdr_control(ch, ev, table, static_cast<const UB *>(rows), ratio);
}
constexpr scene_adj_sink COLOUR_STEPS = {ev_wb_step, hdr_step, ev_ae_step};
scene_adj_sink sink = COLOUR_STEPS;
bool sink_said;

struct hist_query {
    UB request;
    UB pad[3];
    W bins;
    UW *data;
};
UW bin_buf[64];

UW ch_of(UW ch) { return ch < 2 ? ch : 0; }
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
// Reads low byte first, one byte at a time, so the offset needs no alignment: bytes 34 12 (hex)
// give 0x1234.
UH u16_at(const UB *p, UW off) { return static_cast<UH>(p[off] | p[off + 1] << 8); }

// Indexed by scene number, so the order must follow the SCENE_ constants.
const char *const names[SCENE_CAR_DV + 1] = {
    "SCENE_OFF", "SCENE_FLASH", "SCENE_TV_OFF", "SCENE_AV_OFF", "SCENE_SV_OFF", "SCENE_TV_ONLY", "SCENE_AV_ONLY",
    "SCENE_SV_ONLY", "SCENE_NIGHT", "SCENE_NIGHT_PORTRAIT", "SCENE_SPORTS", "SCENE_LANDSCAPE", "SCENE_PORTRAIT",
    "SCENE_SUNSET", "SCENE_SAND_SNOW", "SCENE_FLOWER", "SCENE_FIRE_WORK", "SCENE_WATER", "SCENE_BACK_LIGHT",
    "SCENE_BACK_LIGHT_PORTRAIT", "SCENE_TRIPOD", "SCENE_BLUE_SKY", "SCENE_MACRO", "SCENE_MACRO_TEXT", "SCENE_ARENA",
    "SCENE_D_LIGHTING", "SCENE_MUSEUM", "SCENE_BEACH", "SCENE_CHILDREN", "SCENE_PARTY", "SCENE_FISHEYE",
    "SCENE_INDOOR", "SCENE_THROUGH_GLASS", "SCENE_PANNING", "SCENE_PHOTO_FRAME", "SCENE_LOMO", "SCENE_SELF_PORTRAIT",
    "SCENE_CAR_DV",
};
UW series_awb_weight;

// Keeps both ends usable as indexes into a 256-entry histogram. A bin_lo above bin_hi also passes,
// and such a range sums to 0.
bool range_ok(const scene_hist_range &r) { return r.bin_lo <= 255 && r.bin_hi >= 0 && r.bin_hi <= 255; }

// Both ends are inclusive. Histograms from scene_luma_histogram total at most 4096, so the 16-bit
// sum can't overflow with them.
UH hist_sum(UW lo, W hi, const UH *h)
{
    UH s = 0;
    for (W i = static_cast<W>(lo); i <= hi && i < 256; i++) s = static_cast<UH>(s + h[i]);
    return s;
}

void not_built(const char *what)
{
    // Logged once only, since the steps may come here every frame; setting a sink or resetting
    // arms the message again.
    if (!sink_said) log_printf("scene %s to the colour adjustment not built", what);
    sink_said = true;
}

void reload_if_raised()
{
    // Without an accepted store the flag is still cleared and copy stays as it was.
    if (S.reload != 1) return;
    if (have_stored) copy = stored;
    S.reload = 0;
}

// The scene set's tables to the colour adjustment of channel 0's still scene.
void apply_still_scene(W scene)
{
    // Only the index changes here; the set itself is looked up when scene_frame_step next runs in
    // mode 1.
    index_still[0] = static_cast<UB>(scene);
    if (print_on) scene_print_mode(scene);
}

}  // namespace

extern "C" {

// The structure is copied, so the caller needn't keep it. Null selects the built-in colour
// adjustment steps.
void scene_set_adj_sink(const scene_adj_sink *s)
{
    sink = s ? *s : COLOUR_STEPS;
    sink_said = false;
}

void scene_reset(void)
{
    S = scene_state_t{};
    print_on = 0, stable = 0;
    memset(hist_buf, 0, sizeof hist_buf);
    memset(&copy, 0, sizeof copy);
    memset(&stored, 0, sizeof stored);
    have_stored = false;
    sets = nullptr, set_count = 0;
    for (UW c = 0; c < 2; c++) {
        mode_video[c] = mode_still[c] = SCENE_AUTO;
        index_video[c] = index_still[c] = 0;
        adj_set_scene_inputs(c, -1, -1, -1);
    }
    // Dropping the flag is enough: scene_rule_check reads face_rec only while it is set.
    face_given = false;
    series_awb_weight = 0;
    // Leaves no steps in place, so adjustment calls are skipped until scene_set_adj_sink is
    // called.
    sink = scene_adj_sink{};
    sink_said = false;
}

// Only the pointer is kept, so the table must outlive its use here. Null clears the count, which
// makes scene_get_set return null.
void scene_register_sets(const UB *s, UW count)
{
    sets = s;
    set_count = s ? (count > SCENE_SETS ? SCENE_SETS : count) : 0;
}

const UB *scene_get_set(UW index)
{
    if (!sets || set_count == 0) return nullptr;
    // An index past the end falls back to the last set: with 5 sets registered, index 9 gives set
    // 4.
    if (index >= set_count) index = set_count - 1;
    return sets + index * SCENE_SET_SIZE;
}

// Everything is checked before anything is stored, so a refusal leaves the earlier parameters in
// force. Accepted ones take effect at the next frame or AE step. Ranges are checked even when
// their enable is off.
int scene_store_detect_param(const scene_detect_param *p)
{
    if (!p) return -1;
    if (p->count < 1 || p->count > SCENE_ENTRIES) {
        log_printf("scene_detect_param refused: %d entries (1 .. %d)", int(p->count), int(SCENE_ENTRIES));
        return -1;
    }
    for (const auto &t : p->tone)
        for (const scene_hist_range &r : t)
            if (!range_ok(r)) {
                log_printf("scene_detect_param refused: histogram range %d .. %d beyond 0 .. 255", int(r.bin_lo), int(r.bin_hi));
                return -1;
            }
    for (const scene_hist_range &r : p->hdr)
        if (!range_ok(r)) {
            log_printf("scene_detect_param refused: histogram range %d .. %d beyond 0 .. 255", int(r.bin_lo), int(r.bin_hi));
            return -1;
        }
    // The last entry has no rule to check, because detection uses only its scene, as the fallback.
    // A count of 4 checks rules 0 to 2.
    for (UW i = 0; i + 1 < p->count; i++) {
        const scene_rule &r = p->rule[i];
        if (r.dark_hi < 0 || r.dark_hi > 255 || r.bright_lo > 255) {
            log_printf("scene_detect_param refused: rule %d histogram index beyond 0 .. 255", int(i));
            return -1;
        }
    }
    stored = *p;
    have_stored = true;
    return scene_set_reload();
}

int scene_set_reload(void)
{
    S.reload = 1;
    return 0;
}

void scene_set_mode(UW ch, UB video, UB still)
{
    mode_video[ch_of(ch)] = video;
    mode_still[ch_of(ch)] = still;
    // SCENE_AUTO leaves the index alone, so the previous scene stays in use until something else
    // sets it; for stills that is a confirmed detection on channel 0.
    if (video != SCENE_AUTO) index_video[ch_of(ch)] = video;
    if (still != SCENE_AUTO) index_still[ch_of(ch)] = still;
}
UB scene_get_still_mode(UW ch) { return mode_still[ch_of(ch)]; }
UB scene_get_video_mode(UW ch) { return mode_video[ch_of(ch)]; }
UB scene_get_still_index(UW ch) { return index_still[ch_of(ch)]; }
UB scene_get_video_index(UW ch) { return index_video[ch_of(ch)]; }
void scene_set_video_index(UW ch, UB index) { index_video[ch_of(ch)] = index; }

void scene_set_face_record(const UB *rec)
{
    face_given = rec != nullptr;
    if (rec) memcpy(face_rec, rec, sizeof face_rec);
}

void scene_set_print(UB on) { print_on = on; }
UB scene_get_print(void) { return print_on; }
// SCENE_CAR_DV1 and SCENE_AUTO have no entry in the table and are tested separately; other numbers
// give an empty string.
const char *scene_get_name(UW scene) { return scene <= SCENE_CAR_DV ? names[scene] : scene == SCENE_CAR_DV1 ? "SCENE_CAR_DV1" : scene == SCENE_AUTO ? "SCENE_AUTO" : ""; }
void scene_set_series_awb_weight(UW w) { series_awb_weight = w; }

void scene_print_mode(W scene)
{
    if (scene == SCENE_AUTO)
        log_printf("-------- scene_mode : SCENE_AUTO, %3d -------", int(scene));
    else if (scene >= 0 && scene <= SCENE_CAR_DV)
        log_printf("-------- scene_mode : %s, %3d -------", names[scene], int(scene));
}

// Spreads up to 64 hardware bins over 256 levels and scales them to a total of 4096, so thresholds
// don't depend on the sample count. A bin with 500 of 2000 samples becomes 1024. Rounding down can
// leave the total slightly below 4096.
void scene_luma_histogram(UW ch, UH out[256])
{
    hist_query q{};
    q.request = 1;
    q.data = bin_buf;
    memset(bin_buf, 0, sizeof bin_buf);
    VQP_img_algo_cmd(IMG_Q_LUMA_HIST, ch, addr(&q));
    memset(out, 0, 256 * sizeof(UH));
    const W n = q.bins > 64 ? 64 : q.bins;
    uint64_t total = 0;
    for (W k = 0; k < n; k++) total += bin_buf[k];
    // No samples leave the output all zero. The test on n also keeps the next line from dividing
    // by zero when there is one bin.
    if (total == 0 || n < 2) return;
    // 64 bins give a step of 4, so bin 63 lands on level 252 and the levels between bins stay 0.
    const W step = 255 / (n - 1);
    for (W k = 0; k < n; k++) out[step * k] = static_cast<UH>(uint64_t(bin_buf[k]) * 4096 / total);
}

// Maps a sum to 0..1024 in two ramps with a plateau at 512 between b and c. With a, b, c, d = 100,
// 200, 300, 400, a sum of 150 gives 256, 250 gives 512 and 350 gives 768.
UW scene_hist_ratio(UW s, const scene_hist_range *r)
{
    const UW a = r->a, b = r->b, c = r->c, d = r->d;
    if (s <= a) return 0;
    if (s >= d) return 1024;
    if (b <= s && s <= c) return 512;
    if (a < s && s < b) return 512 * (s - a) / (b - a);
    if (c < s && s < d) return (512 * (d - s) + 1024 * (s - c)) / (d - c);
    return 0;
}

void scene_tone_inputs(UW ch, const scene_hist_range triple[3], W *third, W *gamma, W *le)
{
    W *out[3] = {third, gamma, le};
    bool any = false;
    for (int i = 0; i < 3; i++) any = any || triple[i].enable == 1;
    // One reading serves all three ranges, and none is made when all are disabled. A disabled
    // range yields -100, distinct from the -1 that scene_frame_step passes when the set names no
    // tone rule.
    if (any) scene_luma_histogram(ch, hist_buf);
    for (int i = 0; i < 3; i++) {
        const scene_hist_range &r = triple[i];
        *out[i] = r.enable == 1 ? static_cast<W>(scene_hist_ratio(hist_sum(r.bin_lo, r.bin_hi, hist_buf), &r)) : -100;
    }
}

UW scene_hist_rule_ratio(UW ch, const scene_hist_range *r)
{
    if (r->enable != 1) return 0;
    scene_luma_histogram(ch, hist_buf);
    return scene_hist_ratio(hist_sum(r->bin_lo, r->bin_hi, hist_buf), r);
}

void scene_range_limit(scene_range *r)
{
    if (r->lo < 0) r->lo = 0;
    if (r->lo > 255) r->lo = 255;
    if (r->hi < 0) r->hi = 0;
    if (r->hi > 255) r->hi = 255;
}

UH scene_range_sum(const scene_range *r, const UH hist[256])
{
    // Limits a local copy, so the caller's range stays unchanged.
    scene_range x = *r;
    scene_range_limit(&x);
    return hist_sum(static_cast<UW>(x.lo), x.hi, hist);
}

UH scene_stat_range_sum(const scene_range *r)
{
    scene_luma_histogram(0, hist_buf);
    return scene_range_sum(r, hist_buf);
}

// Every condition in use must hold. A zero bound is open, and a condition with both bounds zero is
// skipped. A rule with no condition in use returns 0, so an empty rule never matches.
int scene_rule_check(const scene_rule *r)
{
    int matched = 0;
    if (r->face) {
        const UH faces = face_given ? u16_at(face_rec, 0) : 0;
        if (faces == 0) return 0;
        matched = 1;
    }
    if (r->lv_lo || r->lv_hi) {
        const UW lv = ae_lv(0);
        if ((r->lv_lo && lv < r->lv_lo) || (r->lv_hi && lv > r->lv_hi)) return 0;
        matched = 1;
    }
    if (r->focus_lo || r->focus_hi) {
        UW dist[4] = {};
        lens_get_focus_distance(dist);
        log_printf("-------- focus_distance : %5d -------", int(dist[0]));
        // A distance of 0 neither fails the rule nor counts as a match, so a rule with focus
        // bounds alone doesn't match then.
        if (dist[0] != 0) {
            if ((r->focus_lo && dist[0] < r->focus_lo) || (r->focus_hi && dist[0] > r->focus_hi)) return 0;
            matched = 1;
        }
    }
    if (r->motion_lo || r->motion_hi) {
        // Motion stays 0 when there is no EIS or a divisor is 0. That fails a rule with motion_lo
        // set but passes one with only motion_hi.
        W motion = 0;
        const mw_component_ops *eis = img_algo_has_eis() ? img_algo_eis() : nullptr;
        if (eis && eis->command) {
            img_eis_state st{};
            // The status comes first because its req_mode is an argument of the motion query.
            eis->command(EIS_Q_STATUS, addr(&st), 0);
            W m[8] = {};
            eis->command(EIS_Q_MOTION, st.req_mode, addr(m));
            if (m[6] != 0 && m[7] != 0) {
                // Each axis is a fraction in 1/128 units, and the two are averaged: 30 of 60 gives
                // 64, 15 of 60 gives 32, so motion is 48.
                const W qx = static_cast<W>(static_cast<UW>(m[4]) * 128u / static_cast<UW>(m[6]));
                const W qy = static_cast<W>(static_cast<UW>(m[5]) * 128u / static_cast<UW>(m[7]));
                motion = static_cast<W>(static_cast<H>((abs(qx) + abs(qy)) / 2));
            }
        }
        const UW mv = static_cast<UW>(motion < 0 ? 0 : motion);
        if ((r->motion_lo && mv < r->motion_lo) || (r->motion_hi && mv > r->motion_hi)) return 0;
        matched = 1;
    }
    // Each test needs both its fields non-zero. The minimum is a share of 4096: dark_min 1024 asks
    // for about a quarter of the samples at levels 0 to dark_hi.
    const bool dark = r->dark_min && r->dark_hi, bright = r->bright_min && r->bright_lo;
    if (dark || bright) {
        scene_luma_histogram(0, hist_buf);
        if (dark && hist_sum(0, r->dark_hi, hist_buf) < r->dark_min) return 0;
        if (bright && hist_sum(r->bright_lo, 255, hist_buf) < r->bright_min) return 0;
        matched = 1;
    }
    return matched;
}

// A new candidate restarts the count and three repeats must follow, so it is applied on its fourth
// evaluation in a row. Candidates that keep alternating are never applied.
void scene_confirm(W scene)
{
    if (scene != S.last) {
        S.last = scene;
        stable = 0;
        return;
    }
    stable++;
    if (stable > 2) {
        // Held at 2 so the byte can't wrap to 0; each further repeat then applies the scene again.
        stable = 2;
        apply_still_scene(scene);
    }
}

void scene_auto_detect(const scene_detect_param *p)
{
    if (VQP_img_algo_cmd(IMG_Q_SCENE_RUN, 0, 0) == 0 || mode_still[0] != SCENE_AUTO) {
        // While detection is halted or the user has chosen a still scene, the wait is renewed, so
        // 60 more calls pass before evaluation resumes.
        S.countdown = 60;
        return;
    }
    if (S.countdown) {
        S.countdown--;
        return;
    }
    // The call that finds 0 does the evaluation, so an interval of 30 means one evaluation in 31
    // calls.
    S.countdown = p->interval;
    const UW n = p->count >= 1 && p->count <= SCENE_ENTRIES ? p->count : 1;
    W candidate = p->scene[n - 1];
    // The first matching rule wins, so the order of entries is their priority; the last scene is
    // taken when none matches.
    for (UW i = 0; i + 1 < n; i++)
        if (scene_rule_check(&p->rule[i])) {
            candidate = p->scene[i];
            break;
        }
    scene_confirm(candidate);
}

int scene_frame_step(UW ch, UW mode, UW ev, UW, const UB *, const void *rows, const void *colour)
{
    reload_if_raised();
    UW set_index, block;
    if (mode == 8) {
        set_index = 1, block = SCENE_SET_STILL_EV;
    } else if (mode == 1) {
        // Runs before index_still is read, so a scene confirmed now is already used in this frame.
        scene_auto_detect(&copy);
        set_index = index_still[0], block = SCENE_SET_STILL_EV;
    } else {
        set_index = index_video[ch_of(ch)], block = SCENE_SET_VIDEO_EV;
    }
    const UB *set = scene_get_set(set_index);
    if (!set) return 0;
    W third = -1, gamma = -1, le = -1;
    const UH tri = u16_at(set, SCENE_SET_TONE_RULE);
    // The set's field selects one of eight triples of ranges; any other value leaves the three
    // inputs at -1.
    if (tri != 255 && tri < 8) scene_tone_inputs(ch, copy.tone[tri], &third, &gamma, &le);
    adj_set_scene_inputs(ch, third, gamma, le);
    if (sink.ev_wb_control)
        sink.ev_wb_control(ch, ev, set + block, rows, colour);
    else
        not_built("EV block");
    const UH k = u16_at(set, SCENE_SET_HDR_RULE);
    // The field counts from 1, so 3 selects hdr[2]. For 0 or values above 8 the HDR step isn't
    // called.
    if (k >= 1 && k <= 8) {
        const W ratio = static_cast<W>(scene_hist_rule_ratio(ch, &copy.hdr[k - 1]));
        if (sink.hdr_control)
            sink.hdr_control(ch, ev, set + SCENE_SET_HDR_TABLE, rows, ratio);
        else
            not_built("HDR table");
    }
    return 0;
}

int scene_ev_ae_step(UW ev, void *table)
{
    reload_if_raised();
    // Takes the video EV block of set 0, whatever scene is selected.
    const UB *set = scene_get_set(0);
    if (!set) return 0;
    if (sink.ev_ae_weights)
        sink.ev_ae_weights(ev, set + SCENE_SET_VIDEO_EV, table);
    else
        not_built("AE weights");
    return 0;
}

int scene_r2r_3a(UB *flags)
{
    const int shots = VQP_img_algo_cmd(IMG_Q_SHOT_COUNT, 0, 0);
    log_printf_color(COLOR_RED, "\n shot_count = %d", shots);
    ae_channel *r = ae_get_channel(0);
    const ae_still_state *st = ae_still_get(0);
    // The AE speed and the AWB weight of a series; a single shot gives -1 to both.
    const INT speed = shots >= 2 ? st->p.post_speed : -1;
    const W weight = shots >= 2 ? static_cast<W>(series_awb_weight) : -1;
    ae_exp_record before[AE_SAVED_RECORDS], after[AE_SAVED_RECORDS];
    // Must be read before the post run, as the noise figure below is scaled from the gain saved at
    // this point.
    ae_still_get_saved(0, before);
    ae_post_run_print(r, speed);
    ae_still_get_saved(0, after);
    ae_exp_record post{};
    ae_still_get_exposure(0, &post);
    // Scales nf by the change in digital gain: nf 100 with dgain going from 1024 to 2048 becomes
    // 200. The product is formed in 64 bits, and a saved gain of 0 leaves nf alone.
    if (before[0].dgain) before[0].nf = static_cast<UH>(uint64_t(before[0].nf) * post.dgain / before[0].dgain);
    awb_post_still(static_cast<UW>(weight));
    VQP_img_algo_cmd(IMG_CMD_ADJ_DONE, 0, 0);
    UW gains[3] = {};
    VQP_img_algo_cmd(IMG_Q_STILL_WB, 1, addr(gains));
    UH dz[4] = {};
    VQP_img_algo_cmd(IMG_Q_DZOOM_INFO, addr(dz), 0);
    struct {
        UW word;
        ae_exp_record rec;
        UW gains[3];
        UH zoom;
        UB last;
        UB pad;
    } req{};
    // Carries the earlier record with its scaled nf, not the one from after the post run.
    req.rec = before[0];
    memcpy(req.gains, gains, sizeof gains);
    req.zoom = dz[1];
    VQP_img_algo_cmd(IMG_CMD_STILL_ISO_ADJ, addr(before), addr(&req));
    (void)after;
    // The caller's buffer needs room for two bytes; null is accepted.
    if (flags) flags[0] = flags[1] = 0;
    return 0;
}

}  // extern "C"
