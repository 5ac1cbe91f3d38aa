// The capture profiler and the shutter-lag profiler.
#include <string.h>

#include <core/print.h>

#include "recorder/cap_prof.h"
#include "recorder/recorder.h"

namespace {

// Stamps the steps of a capture in milliseconds and prints the time between pairs of stamps.
// rec_cap_prof_mark reads the clock once and lets P.kind choose the handler, which stores the
// stamp in the picture's record through cap_prof_set or prints a report. Records are taken on
// demand, and one marker value, CAP_PROF_FREE, stands both for an unused record and for an anchor
// not yet stamped. The shutter-lag profiler shares only the clock: it holds a single shot in S,
// with a flag for each stamp, and reports when stage 1 is marked.
struct prof_state {
    cap_prof_record table[CAP_PROF_RECORDS];
    UW cfg;
    UB kind;
    UB debug;
    UB enabled;
    UB table_clean;   // 0 until the first use fills the table with 0xff
    UW sd_start;      // anchor 9, kept apart from the table
    UW frames;        // frame-rate kind: frames counted between anchors 31 and 32
};
prof_state P;

UW (*clock_fn)(void) = rec_now_ms;

void ensure_table()
{
    // P starts out as zeros, and a zeroed record would pass for picture 0 with every anchor
    // stamped at time 0, so the fill has to come before the first search.
    if (!P.table_clean) {
        memset(P.table, 0xff, sizeof P.table);
        P.table_clean = 1;
    }
}

// Searching for CAP_PROF_FREE yields the first unused record, which is how cap_prof_set allocates.
// cap_prof_get and cap_prof_clear therefore turn that number away before they search.
cap_prof_record *find(UW pic)
{
    ensure_table();
    for (cap_prof_record &r : P.table)
        if (r.pic_idx == pic)
            return &r;
    return nullptr;
}

bool stamped(const cap_prof_record &r, UW a) { return r.anchor[a] != CAP_PROF_FREE; }
// The earlier anchor goes first. Neither helper checks that its anchors are stamped; that is left
// to the caller.
int d(const cap_prof_record &r, UW a, UW b) { return static_cast<int>(cap_prof_diff(r.anchor[a], r.anchor[b])); }
int d_to(const cap_prof_record &r, UW a, UW now) { return static_cast<int>(cap_prof_diff(r.anchor[a], now)); }

// A line appears only when the anchors it needs are stamped, so a capture that skipped a step
// merely lacks that line. The record is left unchanged and can be reported again.
void report_normal(const cap_prof_record &r, UW now)
{
    const int p = static_cast<int>(r.pic_idx);
    if ((P.cfg & CAP_CFG_FAST_AF) && stamped(r, 11) && stamped(r, 13) && stamped(r, 14))
        log_printf("[CAP_PROF] Pic%d  S1->FAF change Delay(%dms) Cost(%dms)", p, d(r, 11, 13), d(r, 13, 14));
    if (stamped(r, 15) && stamped(r, 16)) {
        if (stamped(r, 11))
            log_printf("[CAP_PROF] Pic%d  S1->AF Delay(%dms) Cost(%dms)", p, d(r, 11, 15), d(r, 15, 16));
        else
            log_printf("[CAP_PROF] Pic%d  AF Cost(%dms)", p, d(r, 15, 16));
    }
    if ((P.cfg & CAP_CFG_FAST_PREFLASH) && stamped(r, 12) && stamped(r, 17) && stamped(r, 18))
        log_printf("[CAP_PROF] Pic%d  S2->F_Preflash change Delay(%dms) Cost(%dms)", p, d(r, 12, 17), d(r, 17, 18));
    if (stamped(r, 19) && stamped(r, 20)) {
        if (stamped(r, 12))
            log_printf("[CAP_PROF] Pic%d  S2->Preflash Delay(%dms) Cost(%dms)", p, d(r, 12, 19), d(r, 19, 20));
        else
            log_printf("[CAP_PROF] Pic%d  Preflash Cost(%dms)", p, d(r, 19, 20));
    }
    if (stamped(r, 1) && stamped(r, 2)) {
        // The delay needs the configuration bit as well as anchor 0; with either missing, only the
        // cost from 1 to 2 is printed.
        if ((P.cfg & CAP_CFG_SHLAG_DELAY) && stamped(r, 0))
            log_printf("[CAP_PROF] Pic%d  shutter_lag Delay(%dms) Cost(%dms)", p, d(r, 0, 1), d(r, 1, 2));
        else
            log_printf("[CAP_PROF] Pic%d  shutter_lag Cost(%dms)", p, d(r, 1, 2));
    }
    if (stamped(r, 2) && stamped(r, 3))
        log_printf("[CAP_PROF] Pic%d  Exposure Cost(%dms)", p, d(r, 2, 3));
    if (stamped(r, 21) && stamped(r, 22))
        log_printf("[CAP_PROF] Pic%d  Raw2Raw DSP Cost %dms", p, d(r, 21, 22));
    if (stamped(r, 3) && stamped(r, 4))
        log_printf("[CAP_PROF] Pic%d  Raw_Readout Cost(%dms)", p, d(r, 3, 4));
    // With anchor 4 at 100, 5 at 130 and 6 at 210 this prints a delay of 30 and a cost of 80.
    // Without anchor 5 the waiting time cannot be told apart, and the cost becomes 110.
    if (stamped(r, 4) && stamped(r, 6)) {
        if (stamped(r, 5))
            log_printf("[CAP_PROF] Pic%d  RAW2YUV Delay(%dms) Cost(%dms)", p, d(r, 4, 5), d(r, 5, 6));
        else
            log_printf("[CAP_PROF] Pic%d  RAW2YUV Cost(%dms)", p, d(r, 4, 6));
    }
    if (stamped(r, 6) && stamped(r, 8)) {
        if (stamped(r, 7))
            log_printf("[CAP_PROF] Pic%d  YUV2JPG Delay(%dms) Cost(%dms)", p, d(r, 6, 7), d(r, 7, 8));
        else
            log_printf("[CAP_PROF] Pic%d  YUV2JPG Cost(%dms)", p, d(r, 6, 8));
    }
    // There is no anchor for the end of this step: the moment of the report mark serves as one, so
    // the mark belongs where the preview is back.
    if (stamped(r, 8))
        log_printf("[CAP_PROF] Pic%d  Back2Preview Cost(%dms)", p, d_to(r, 8, now));
}

void report_fast_qv(const cap_prof_record &r, UW now)
{
    const int p = static_cast<int>(r.pic_idx);
    if (stamped(r, 15) && stamped(r, 16))
        log_printf("[CAP_PROF] Pic%d  AF Cost(%dms)", p, d(r, 15, 16));
    if (stamped(r, 19) && stamped(r, 20))
        log_printf("[CAP_PROF] Pic%d  Preflash Cost(%dms)", p, d(r, 19, 20));
    // Here the delay counts from anchor 30 without a configuration bit, and without anchor 30 the
    // whole line is left out, unlike in report_normal.
    if (stamped(r, 30) && stamped(r, 1) && stamped(r, 2))
        log_printf("[CAP_PROF] Pic%d  shutter_lag Delay(%dms) Cost(%dms)", p, d(r, 30, 1), d(r, 1, 2));
    if (stamped(r, 2) && stamped(r, 3))
        log_printf("[CAP_PROF] Pic%d  Exposure Cost(%dms)", p, d(r, 2, 3));
    if (stamped(r, 3) && stamped(r, 29))
        log_printf("[CAP_PROF] Pic%d  FastQV Cost(%dms)", p, d(r, 3, 29));
    // Anchor 29 both ends the FastQV line above and starts this one.
    if (stamped(r, 29))
        log_printf("[CAP_PROF] Pic%d  Back2Preview Cost(%dms)", p, d_to(r, 29, now));
    if (stamped(r, 11))
        log_printf("[CAP_PROF] C2C Cost S1->Preview (%dms)", d_to(r, 11, now));
    if (stamped(r, 12))
        log_printf("[CAP_PROF] C2C Cost S2->Preview (%dms)", d_to(r, 12, now));
}

int mark_normal(UW pic, UW anchor, UW now, bool fast_qv)
{
    if (anchor == CAP_A_SD_START) {
        // One value for all pictures: pic is ignored, and a second start before the end mark
        // replaces the first.
        P.sd_start = now;
        return 0;
    }
    if (anchor == CAP_A_SD_END) {
        log_printf("[CAP_PROF] JPG2SD Cost(%dms)", static_cast<int>(cap_prof_diff(P.sd_start, now)));
        // Empties the records of all pictures, not just this one, so a report mark has to come
        // before the end mark or it finds no record.
        cap_prof_reset();
        return 0;
    }
    if (anchor == CAP_A_REPORT) {
        const cap_prof_record *r = find(pic);
        if (!r) {
            log_printf("[CAP_PROF]Wrong pic_idx(%d) or anchor(%d)", static_cast<int>(pic), static_cast<int>(anchor));
            return -1;
        }
        if (fast_qv)
            report_fast_qv(*r, now);
        else
            report_normal(*r, now);
        return 0;
    }
    // Anchors that the kind does not use are dropped with 0, not an error, so a caller can mark
    // every step whatever the kind. Anchor 21, for instance, is stored for the normal kind and
    // ignored for fast_qv.
    const bool kept = fast_qv ? (anchor <= 4 || (anchor >= 11 && anchor <= 20) || anchor == 29 || anchor == 30)
                              : (anchor <= 8 || (anchor >= 11 && anchor <= 22));
    return kept ? cap_prof_set(pic, anchor, now) : 0;
}

int mark_processing(UW pic, UW anchor, UW now)
{
    const bool mfhiso = P.kind == CAP_KIND_MFHISO;
    // Both kinds share anchors 23 and 24 and then part: 25 and 26 for MFHISO, 27 and 28 for HDR.
    const bool kept = mfhiso ? (anchor >= 23 && anchor <= 26) : (anchor == 23 || anchor == 24 || anchor == 27 || anchor == 28);
    if (!kept)
        return 0;
    if (cap_prof_set(pic, anchor, now) != 0)
        return -1;
    // Cannot be null, as cap_prof_set has just found or made the record.
    const cap_prof_record *r = find(pic);
    if (mfhiso && anchor == CAP_A_BLEND_END) {
        log_printf("****************************************");
        log_printf("[CAP_PROF_MFHISO] GMV Cost(%dms)", d(*r, 23, 24));
        log_printf("[CAP_PROF_MFHISO] MFHISO blending Cost(%dms)", d(*r, 25, 26));
        // Runs from the first anchor to the last, so it also holds the gap between 24 and 25 that
        // the two lines above leave out.
        log_printf("[CAP_PROF_MFHISO] Processing Cost(%dms)", d(*r, 23, 26));
        log_printf("****************************************");
    } else if (!mfhiso && anchor == CAP_A_HDR_END) {
        log_printf("++++++++++++++++++++++++++++++++++++++++");
        log_printf("[CAP_PROF_SHDR] GMV Cost(%dms)", d(*r, 23, 24));
        log_printf("[CAP_PROF_SHDR] HDR/WDR Cost(%dms)", d(*r, 27, 28));
        log_printf("[CAP_PROF_SHDR] Processing Cost(%dms)", d(*r, 23, 28));
        log_printf("++++++++++++++++++++++++++++++++++++++++");
    }
    return 0;
}

int mark_frate(UW pic, UW anchor, UW now)
{
    log_printf("~~~~ add(%d) %d, tm %u", static_cast<int>(pic), static_cast<int>(anchor), static_cast<unsigned>(now));
    if (anchor == CAP_A_FRAME_FIRST) {
        // The first frame only opens the interval and is not counted; each later mark of the last
        // anchor adds one, moves the end and prints the rate so far.
        P.frames = 0;
        return cap_prof_set(pic, anchor, now);
    }
    if (anchor != CAP_A_FRAME_LAST)
        return 0;
    P.frames++;
    if (cap_prof_set(pic, anchor, now) != 0)
        return -1;
    const cap_prof_record *r = find(pic);
    if (!stamped(*r, CAP_A_FRAME_FIRST))
        return 0;
    const int time = d(*r, CAP_A_FRAME_FIRST, CAP_A_FRAME_LAST);
    // With the first mark at 1000 and the 30th last mark at 2000, 30 / 1000 * 1000 gives 30.0. Two
    // marks within the same millisecond print 0.0 instead of dividing by zero.
    const double frate = time > 0 ? static_cast<double>(P.frames) / time * 1000.0 : 0.0;
    log_printf("[CAP_PROF_C2C_THIN_Y2J_FRATE] Frame=%d, Time=%dms, Frate=%f", static_cast<int>(P.frames), time, frate);
    return 0;
}

// --- shutter lag --------------------------------------------------------------------------------

struct sh_lag_state {
    UW stamp[SH_LAG_STAGES];
    // Tells whether a stage was stamped, so no time value has to be set aside as a marker, unlike
    // in the capture table.
    UB flag[SH_LAG_STAGES];
    UB in_use;
};
sh_lag_state S;

struct sh_line {
    const char *text;
    UB from, to;   // to 0xff: the report time
};
constexpr UB REPORT = 0xff;
// Each text is itself the format string and must hold exactly one %d. Lines come out in table
// order, not in order of time.
constexpr sh_line sh_lines[] = {
    {"[SH_LAG] Set IRIS %dms", 28, 29},          {"[SH_LAG] IDSP calc %dms", 33, 34},
    {"[SH_LAG] EXIF calc %dms", 30, 31},         {"[SH_LAG] Still Preproc %dms", 5, 6},
    {"[SH_LAG] Set IDSP %dms", 7, 8},            {"[SH_LAG] SENSOR HOLDSTREAM %dms", 15, 16},
    {"[SH_LAG] TIMER_MODE ACT %dms", 2, 4},      {"[SH_LAG] SENSOR_INIT %dms", 9, 10},
    {"[SH_LAG] SENSOR_AGC %dms", 11, 12},        {"[SH_LAG] SYS_OP %dms", 13, 14},
    {"[SH_LAG] STILL_CAP %dms", 17, 18},         {"[SH_LAG] STILL_CAP_ACT %dms", 17, 19},
    {"[SH_LAG] SENSOR_SH_IDX %dms", 20, 21},     {"[SH_LAG] SENSOR_START_STREAM %dms", 22, 23},
    {"[SH_LAG] SENSOR_NORMAL_FRAME %dms", 24, 25}, {"[SH_LAG] SENSOR_TRAIN_FRAME %dms", 26, 27},
    {"[SH_LAG] Expsoure time %dms", 32, REPORT},
};

void sh_report(UW now)
{
    for (const sh_line &l : sh_lines) {
        // REPORT is not a stage, so it is ruled out before l.to is used as an index into flag.
        if (!S.flag[l.from] || (l.to != REPORT && !S.flag[l.to]))
            continue;
        const UW end = l.to == REPORT ? now : S.stamp[l.to];
        log_printf(l.text, static_cast<int>(cap_prof_diff(S.stamp[l.from], end)));
    }
    // The exposure starts after the stream start, the training frames or the normal frames.
    const UB start = S.flag[27] ? 27 : S.flag[25] ? 25 : 23;
    // With 23, 25 and 27 all stamped the delay counts from 27. With none of them start is 23,
    // whose flag is clear, and nothing is printed.
    if (S.flag[start] && S.flag[32])
        log_printf("[SH_LAG] Exposure_delay %dms", static_cast<int>(cap_prof_diff(S.stamp[start], S.stamp[32])));
    if (S.flag[0] && S.flag[32])
        log_printf("[SH_LAG] Shutter lag time %dms (until exposure start)",
                   static_cast<int>(cap_prof_diff(S.stamp[0], S.stamp[32])));
}

}  // namespace

void cap_prof_set_clock(UW (*clock)(void)) { clock_fn = clock ? clock : rec_now_ms; }

void cap_prof_reset(void)
{
    // Only the records go: kind, configuration, frame count and sd_start keep their values.
    memset(P.table, 0xff, sizeof P.table);
    P.table_clean = 1;
}

int cap_prof_set(UW pic, UW anchor, UW time)
{
    if (anchor >= CAP_PROF_ANCHORS)
        return -1;
    cap_prof_record *r = find(pic);
    if (!r) {
        // A picture's first mark claims a free record. When none is left the mark fails until
        // cap_prof_clear, cap_prof_reset or an SD end mark releases some.
        r = find(CAP_PROF_FREE);
        if (!r || pic == CAP_PROF_FREE) {
            log_printf("[CAP_PROF]idx overload");
            return -1;
        }
        r->pic_idx = pic;
    }
    r->anchor[anchor] = time;
    return 0;
}

UW cap_prof_get(UW pic, UW anchor)
{
    const cap_prof_record *r = pic == CAP_PROF_FREE ? nullptr : find(pic);
    if (!r || anchor >= CAP_PROF_ANCHORS) {
        log_printf("[CAP_PROF]Wrong pic_idx(%d) or anchor(%d)", static_cast<int>(pic), static_cast<int>(anchor));
        // 0 can also be a real stamp, so only the log line tells the two apart. An anchor not yet
        // stamped comes back as CAP_PROF_FREE.
        return 0;
    }
    return r->anchor[anchor];
}

int cap_prof_clear(UW pic)
{
    cap_prof_record *r = pic == CAP_PROF_FREE ? nullptr : find(pic);
    if (!r) {
        log_printf("[CAP_PROF]Wrong pic_idx(%d)", static_cast<int>(pic));
        return -1;
    }
    // One fill frees the record and unstamps its anchors, so the next picture to claim it starts
    // without old times.
    memset(r, 0xff, sizeof *r);
    return 0;
}

int rec_cap_prof_mark(UW pic, UW anchor)
{
    if (anchor > CAP_A_REPORT)
        return -1;
    // Taken before the dispatch, so that the time spent searching and printing does not enter the
    // stamp.
    const UW now = clock_fn();
    switch (P.kind) {
    case CAP_KIND_FAST_QV: return mark_normal(pic, anchor, now, true);
    case CAP_KIND_MFHISO:
    case CAP_KIND_HDR: return mark_processing(pic, anchor, now);
    case CAP_KIND_FRATE: return mark_frate(pic, anchor, now);
    // A kind without a case of its own is treated as the normal one.
    default: return mark_normal(pic, anchor, now, false);
    }
}

int rec_sh_lag_mark(UW stage, UW)
{
    if (stage >= SH_LAG_STAGES)
        return -1;
    // The first mark after a report wipes the previous shot, whichever stage it is. Stages marked
    // after stage 1 thus count towards the next shot.
    if (!S.in_use) {
        memset(&S, 0, sizeof S);
        S.in_use = 1;
    }
    const UW now = clock_fn();
    S.stamp[stage] = now;
    S.flag[stage] = 1;
    if (stage == 1) {
        sh_report(now);
        S.in_use = 0;
    }
    return 0;
}

int cap_prof_enable(int on)
{
    // Only stores the switch: the mark functions here do not consult it, so a caller that wants to
    // honour it asks cap_prof_enabled first.
    P.enabled = on ? 1 : 0;
    return 0;
}
int cap_prof_enabled(void) { return P.enabled; }
void cap_prof_set_cfg(UW cfg) { P.cfg = cfg; }
UW cap_prof_get_cfg(void) { return P.cfg; }
void cap_prof_set_kind(UB kind) { P.kind = kind; }
UB cap_prof_get_kind(void) { return P.kind; }
void cap_prof_set_debug(UB level) { P.debug = level; }
UB cap_prof_get_debug(void) { return P.debug; }
cap_prof_record *cap_prof_table(void)
{
    // Hands out the live table, not a copy, and fills it first so that unused records read as
    // free.
    ensure_table();
    return P.table;
}
