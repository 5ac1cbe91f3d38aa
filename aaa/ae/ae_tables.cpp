// The exposure tables A and B: gain and shutter segments laid out so that every filled row keeps
// shutter index + AGC index = row + K, the builders of each frame-rate code, the lowest-EV-index
// candidates, and the AGC split tables.

#include <string.h>

#include <core/print.h>

#include "aaa/ae.h"
#include "ae_internal.h"

namespace {

constexpr INT X = AE_AGC_UNITY;
enum : UB { TAB_A = 0, TAB_B = 1 };
enum : UB { SEG_GAIN, SEG_SHUTTER };

// One segment: a gain segment keeps the shutter `s` and raises the AGC from `g` (to `end`, or,
// when open, until `overlap` rows into the next segment); a shutter segment keeps the AGC `g`
// and raises the shutter from `s` to `end`.
struct segment {
    UB tab, kind;
    INT s, g, end;
    bool open;
    INT overlap;
};

constexpr int MAX_SEGMENTS = 12;

struct layout {
    segment seg[MAX_SEGMENTS];
    int n = 0;
    void gain(UB tab, INT s, INT g, INT overlap) { seg[n++] = {tab, SEG_GAIN, s, g, 0, true, overlap}; }
    void gain_to(UB tab, INT s, INT g, INT end) { seg[n++] = {tab, SEG_GAIN, s, g, end, false, 0}; }
    void shutter(UB tab, INT from, INT to, INT g) { seg[n++] = {tab, SEG_SHUTTER, from, g, to, false, 0}; }
};

// The work area the builders fill; copied into the channel only when the build succeeds.
ae_table g_work[2];

bool put(INT row, UB tab, INT s, INT a, UH iris, INT *top)
{
    if (row < 0 || row >= AE_TABLE_ROWS || s <= 0 || s > 0xffff || a < 0 || a > 0xffff)
        return false;
    g_work[tab].shutter[row] = static_cast<UH>(s);
    g_work[tab].agc[row] = static_cast<UH>(a);
    g_work[tab].iris[row] = iris;
    if (row > *top)
        *top = row;
    return true;
}

// Writes the segments; the number of rows, or -1 when a row falls outside the table.
INT ae_table_assemble(const layout &l, UH iris)
{
    memset(g_work, 0, sizeof g_work);
    const INT K = l.seg[0].s + l.seg[0].g;
    INT top = -1;
    for (int i = 0; i < l.n; i++) {
        const segment &sg = l.seg[i];
        const INT start = sg.s + sg.g - K;
        if (sg.kind == SEG_SHUTTER) {
            for (INT s = sg.s; s <= sg.end; s++)
                if (!put(s + sg.g - K, sg.tab, s, sg.g, iris, &top))
                    return -1;
            continue;
        }
        INT last;
        if (sg.open) {
            if (i + 1 >= l.n)
                return -1;
            const segment &nx = l.seg[i + 1];
            last = nx.s + nx.g - K + sg.overlap - 1;
        } else {
            last = start + (sg.end - sg.g);
        }
        for (INT r = start; r <= last; r++)
            if (!put(r, sg.tab, sg.s, sg.g + (r - start), iris, &top))
                return -1;
    }
    return top + 1;
}

// Group indexes of r->g.
enum { G240, G120, G60, G30, G15, G8 };

void ae_build_four_step(layout &l, const ae_channel *r, INT S, INT U, INT M)
{
    l.gain(TAB_B, S - 3 * U, r->g[G8], U / 2);
    l.gain(TAB_A, S - 2 * U, r->g[G15], U / 2);
    l.gain(TAB_B, S - U, r->g[G30], U / 2);
    l.gain_to(TAB_A, S, r->g[G60], X);
    l.gain_to(TAB_B, S + U, X - 3 * U / 2 + 1, X);
    l.shutter(TAB_B, S + U + 1, M, X);
}

void ae_build_low_rate(layout &l, const ae_channel *r, INT S, INT U, INT M)
{
    l.gain(TAB_A, S - 2 * U, r->g[G8], U / 2);
    l.gain(TAB_B, S - U, r->g[G15], U / 2);
    l.gain_to(TAB_A, S, r->g[G30], X);
    l.gain_to(TAB_B, S + U, X - 3 * U / 2 + 2, X);
    l.gain_to(TAB_A, S + 2 * U, X - 3 * U / 2 + 1, X);
    l.shutter(TAB_A, S + 2 * U + 1, M, X);
}

void ae_build_five_step(layout &l, const ae_channel *r, INT S, INT U, INT M)
{
    l.gain(TAB_A, S - 4 * U, r->g[G8], U / 2);
    l.gain(TAB_B, S - 3 * U, r->g[G15], U / 2);
    l.gain(TAB_A, S - 2 * U, r->g[G30], U / 2);
    l.gain(TAB_B, S - U, r->g[G60], U / 2);
    l.gain_to(TAB_A, S, r->g[G120], X);
    l.shutter(TAB_A, S + 1, M, X);
}

void ae_build_six_step(layout &l, const ae_channel *r, INT S, INT U, INT M)
{
    l.gain(TAB_A, S - 5 * U, r->g[G8], U / 2);
    l.gain(TAB_B, S - 4 * U, r->g[G15], U / 2);
    l.gain(TAB_A, S - 3 * U, r->g[G30], U / 2);
    l.gain(TAB_B, S - 2 * U, r->g[G60], U / 2);
    l.gain_to(TAB_A, S - U, r->g[G120], r->g[G240]);
    l.shutter(TAB_A, S - U + 1, S, r->g[G240]);
    l.gain_to(TAB_A, S, r->g[G240] + 1, X);
    l.shutter(TAB_A, S + 1, M, X);
}

// Six shutter steps s0 > ... > s5 with four overlaps; the steps shorter than S are used only
// from unity gain down.
void ae_build_listed(layout &l, const ae_channel *r, const UH (&s)[6], const UB (&o)[4], INT S, INT M)
{
    INT g[6] = {r->g[G240], r->g[G120], r->g[G60], r->g[G30], r->g[G15], r->g[G8]};
    for (int k = 1; k <= 4; k++) {
        const INT alt = X - (s[k] - s[k + 1]) - o[k - 1] + 1;
        if (alt < g[k] || s[k] > S)
            g[k] = alt;
    }
    if (s[0] > S)
        g[0] = X;
    if (s[5] > S)
        g[5] = X;
    l.gain(TAB_A, s[5], g[5], o[3]);
    l.gain(TAB_B, s[4], g[4], o[2]);
    l.gain(TAB_A, s[3], g[3], o[1]);
    l.gain(TAB_B, s[2], g[2], o[0]);
    l.gain_to(TAB_A, s[1], g[1], g[0]);
    l.shutter(TAB_A, s[1] + 1, s[0], g[0]);
    l.gain_to(TAB_A, s[0], g[0], X);
    l.shutter(TAB_A, s[0] + 1, M, X);
}

// The first row (either table) whose shutter is s; 0 when none.
UH first_row_at(UH s, INT rows)
{
    for (INT i = 0; i < rows; i++)
        if (g_work[0].shutter[i] == s || g_work[1].shutter[i] == s)
            return static_cast<UH>(i);
    return 0;
}

// Candidates by slot: 0, 1, 5, 2, 3, 4 given as shutters (0: row 0).
void set_candidates(ae_channel *r, INT rows, UH s0, UH s1, UH s5, UH s2, UH s3, UH s4)
{
    const UH v[AE_SLOTS] = {s0, s1, s2, s3, s4, s5};
    for (int k = 0; k < AE_SLOTS; k++)
        r->ev_low_cand[k] = v[k] ? first_row_at(v[k], rows) : 0;
}

struct listed_set {
    UH s[6];
    UB o[4];
    UH S;
};
constexpr listed_set L1100_FREE = {{1524, 1234, 1106, 1031, 903, 760}, {65, 33, 65, 65}, 1234};
constexpr listed_set L1050_LOCKED = {{1362, 1234, 1106, 1031, 903, 760}, {33, 33, 65, 65}, 1106};
constexpr listed_set L1050_FREE = {{1524, 1234, 1106, 1031, 903, 760}, {33, 33, 65, 65}, 1031};
constexpr listed_set L45_FREE = {{1524, 1268, 1140, 1012, 959, 756}, {65, 33, 33, 0}, 1140};
constexpr listed_set L1045_FREE = {{1524, 1215, 1087, 959, 884, 756}, {33, 65, 65, 65}, 1087};

}  // namespace

namespace ae {

int build_for_code(ae_channel *r)
{
    const INT U = r->units;
    const INT M = r->max_shutter;
    const INT S30 = r->shutter_30, S25 = r->shutter_25;
    const INT S15 = S30 - 128, S12 = S25 - 128, S60 = S30 + 128, S50 = S25 + 128, S120 = S30 + 256;
    const bool on = r->fps_locked != 0;
    layout l;
    enum { FOUR, LOW, FIVE, SIX, LIST, NONE } kind = NONE;
    INT S = 0;
    const listed_set *ls = nullptr;
    UH m_shutter = 0;
    switch (r->fr_code) {
    case 30: kind = on ? FOUR : LOW, S = on ? S30 : S15; break;
    case 25:
    case 1025: kind = on ? FOUR : LOW, S = on ? S25 : S12; break;
    case 15:
    case 8: kind = LOW, S = S15; break;
    case 13:
    case 6:
    case 1006:
    case 1013: kind = LOW, S = S12; break;
    case 60: kind = on ? FIVE : FOUR, S = on ? S60 : S30; break;
    case 50: kind = on ? FIVE : FOUR, S = on ? S50 : S25; break;
    case 120: kind = on ? SIX : FIVE, S = on ? S120 : S60; break;
    case 100: kind = on ? SIX : FIVE, S = on ? S50 + U : S50; break;
    case 1100:
        if (on)
            kind = SIX, S = S50;
        else
            kind = LIST, ls = &L1100_FREE;
        break;
    case 1050: kind = LIST, ls = on ? &L1050_LOCKED : &L1050_FREE; break;
    case 45:
        if (!on)
            kind = LIST, ls = &L45_FREE;
        break;
    case 1045:
        if (!on)
            kind = LIST, ls = &L1045_FREE;
        break;
    case 200:
    case 240:
        if (!on)
            kind = SIX, S = r->fr_code == 200 ? S50 + U : S120;
        break;
    case 65535:
        if (!on) {
            kind = LIST;
            m_shutter = r->main_fps == 200 || r->main_fps == 1362 ? 1362 : 1396;
        }
        break;
    default: break;
    }
    listed_set l65535 = {{m_shutter, 1268, 1140, 1012, 884, 756}, {65, 65, 65, 65}, m_shutter};
    if (r->fr_code == 65535 && kind == LIST)
        ls = &l65535;
    switch (kind) {
    case FOUR: ae_build_four_step(l, r, S, U, M); break;
    case LOW: ae_build_low_rate(l, r, S, U, M); break;
    case FIVE: ae_build_five_step(l, r, S, U, M); break;
    case SIX: ae_build_six_step(l, r, S, U, M); break;
    case LIST:
        S = ls->S;
        ae_build_listed(l, r, ls->s, ls->o, S, M);
        break;
    case NONE: return -1;   // no layout for this code (and setting)
    }
    const INT rows = ae_table_assemble(l, r->iris_fixed);
    if (rows <= 0)
        return -1;
    if (kind == LIST && (r->fr_code == 1050 || r->fr_code == 1100))
        r->fps_shutter = static_cast<UH>(S);
    // Lowest-EV-index candidates (slots 0, 1, 5, then 2, 3, 4), as shutters of their steps.
    const auto sh = [&](INT v) { return static_cast<UH>(v); };
    const UH s_u = sh(S - U), s_2u = sh(S - 2 * U), s_3u = sh(S - 3 * U), s_4u = sh(S - 4 * U), s_0 = sh(S);
    switch (r->fr_code) {
    case 30:
    case 25: {
        const UH a = on ? s_2u : s_u, b = on ? s_u : s_0;
        set_candidates(r, rows, 0, a, b, b, b, b);
        break;
    }
    case 1025: {
        const UH a = on ? s_2u : s_u, b = on ? s_u : s_0;
        set_candidates(r, rows, a, b, b, b, b, b);
        break;
    }
    case 15:
    case 13: set_candidates(r, rows, 0, s_u, s_u, s_u, s_u, s_u); break;
    case 8:
    case 6:
    case 1006:
        if (on)
            set_candidates(r, rows, 0, s_u, s_u, s_u, s_u, s_u);
        else
            set_candidates(r, rows, 0, 0, 0, 0, 0, 0);
        break;
    case 1013:
        if (on)
            set_candidates(r, rows, 0, s_u, s_u, s_u, s_u, s_u);
        else
            set_candidates(r, rows, s_u, s_u, s_u, s_u, s_u, s_u);
        break;
    case 60:
    case 50:
        if (on)
            set_candidates(r, rows, 0, s_3u, s_2u, s_u, s_u, s_u);
        else
            set_candidates(r, rows, 0, s_2u, s_u, s_0, s_0, s_0);
        break;
    case 120:
    case 100:
        if (on)
            set_candidates(r, rows, s_4u, s_3u, s_2u, s_u, s_0, s_0);
        else
            set_candidates(r, rows, s_3u, s_2u, s_u, s_0, s_0, s_0);
        break;
    case 1100:
        if (on)
            set_candidates(r, rows, s_4u, s_3u, s_2u, s_u, s_0, s_0);
        else
            set_candidates(r, rows, 0, ls->s[4], ls->s[3], ls->s[1], ls->s[1], ls->s[1]);
        break;
    case 1050: set_candidates(r, rows, 0, ls->s[4], ls->s[3], ls->s[3], ls->s[3], ls->s[3]); break;
    case 45: set_candidates(r, rows, 0, 0, ls->s[4], ls->s[2], ls->s[2], ls->s[2]); break;
    case 1045: set_candidates(r, rows, 0, ls->s[4], ls->s[3], ls->s[2], ls->s[2], ls->s[2]); break;
    case 200:
    case 240: set_candidates(r, rows, 0, s_4u, s_3u, s_2u, s_u, s_0); break;
    case 65535: {
        const UH a = ls->s[0];
        set_candidates(r, rows, a, a, a, a, a, a);
        break;
    }
    default: break;
    }
    return rows;
}

// Programs 2, 3 and 6: the final shutter segment alone; 0 and 4: one gain segment at F.
int build_fixed(ae_channel *r)
{
    layout l;
    l.shutter(TAB_A, r->fps_shutter, r->max_shutter - 1, X);
    l.shutter(TAB_B, r->fps_shutter, r->max_shutter - 1, X);
    return ae_table_assemble(l, r->iris_fixed);
}

int ae_table_build_plain(ae_channel *r)
{
    INT g;
    switch (r->fr_code) {
    case 100:
    case 120:
    case 1100: g = r->g[G120]; break;
    case 200:
    case 240: g = r->g[G240]; break;
    case 25:
    case 30:
    case 1025: g = r->g[G30]; break;
    case 13:
    case 15:
    case 1013: g = r->g[G15]; break;
    case 6:
    case 8:
    case 1006: g = r->g[G8]; break;
    default: g = r->g[G60]; break;
    }
    layout l;
    l.gain_to(TAB_A, r->fps_shutter, g, X);
    l.gain_to(TAB_B, r->fps_shutter, g, X);
    return ae_table_assemble(l, r->iris_fixed);
}

const ae_table *work_tables() { return g_work; }

}  // namespace ae

namespace {

// The frame-rate-locked and the free tables of the record's frame-rate code.
int ae_table_build_locked(ae_channel *r) { return ae::build_for_code(r); }
int ae_table_build_free(ae_channel *r)
{
    log_printf("----- video_frame_rate : %d !! -----", r->main_fps);
    return ae::build_for_code(r);
}

// The work tables become the channel's, with their split tables and EV limits; table A active.
void install_work(ae_channel *r, int rows)
{
    // No iris on this camera (the no-lens driver): the iris column holds the fixed iris index
    // in every row, "no change"; a lens with an iris needs its own row layout here.
    memcpy(r->table, g_work, sizeof r->table);
    ae::ae_table_prepare(r);
    r->ev_high = static_cast<UH>(rows - 1);
    r->ev_low = 0;
    r->table_active = 0;
}

}  // namespace

extern "C" int ae_table_build_fixed(ae_channel *r)
{
    const int rows = ae::build_fixed(r);
    if (rows <= 0)
        return -1;
    memset(r->ev_low_cand, 0, sizeof r->ev_low_cand);
    install_work(r, rows);
    return 0;
}

extern "C" void ae_entry_to_ev(ae_channel *r, const ae_entry *from, const ae_entry *to)
{
    const INT d = (static_cast<INT>(to->shutter) + to->agc + to->iris) -
                  (static_cast<INT>(from->shutter) + from->agc + from->iris);
    INT ev = r->ev_index + d;
    if (ev < 0)
        ev = 0;
    r->ev_index = ae_ev_limit(r, ev, 0, nullptr);
}

extern "C" int ae_table_build(ae_channel *r)
{
    int rows;
    UH cand[AE_SLOTS];
    memcpy(cand, r->ev_low_cand, sizeof cand);
    const UH fps_shutter = r->fps_shutter;
    switch (r->program) {
    case 2:
    case 3:
    case 6:
        rows = ae::build_fixed(r);
        memset(r->ev_low_cand, 0, sizeof r->ev_low_cand);
        break;
    case 0:
    case 4:
        rows = ae::ae_table_build_plain(r);
        memset(r->ev_low_cand, 0, sizeof r->ev_low_cand);
        break;
    default: rows = r->fps_locked ? ae_table_build_locked(r) : ae_table_build_free(r); break;
    }
    if (rows <= 0) {
        // Nothing is built for this code: the channel keeps its tables and limits.
        memcpy(r->ev_low_cand, cand, sizeof cand);
        r->fps_shutter = fps_shutter;
        return -1;
    }
    install_work(r, rows);
    return 0;
}
