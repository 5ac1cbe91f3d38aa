// The SBR encoder's time grid (see sbr_grid.h).
#include "aucodec/aacenc/sbr_grid.h"

#include <string.h>

#include "aucodec/aacenc/basic_ops.h"

namespace {

// A border list with its resolutions in parallel (1 = high).
struct border_list {
    int32_t n;
    int32_t b[SBRENC_GRID_LIST], r[SBRENC_GRID_LIST];
};

void push_back(border_list &l, int32_t b, int32_t r)
{
    if (l.n >= SBRENC_GRID_LIST) return;
    int32_t n = l.n;
    aacenc_list_append(l.b, &l.n, b);
    aacenc_list_append(l.r, &n, r);
}

void push_front(border_list &l, int32_t b, int32_t r)
{
    if (l.n >= SBRENC_GRID_LIST) return;
    int32_t n = l.n;
    aacenc_list_push_front(l.b, &l.n, b);
    aacenc_list_push_front(l.r, &n, r);
}

void pop_front(border_list &l)
{
    if (l.n == 0) return;
    l.n--;
    memmove(l.b, l.b + 1, sizeof(int32_t) * (size_t)l.n);
    memmove(l.r, l.r + 1, sizeof(int32_t) * (size_t)l.n);
}

int32_t min(int32_t a, int32_t b) { return a < b ? a : b; }

// The width of n envelopes over x slots: even, at least 2.
int32_t step(int32_t n, int32_t x) { return 2 + 2 * ((x / n - 2) / 2); }

// Borders in front of the list's first border filling the distance d before it (envelopes of
// equal width, at most 8 slots, until what is left is within the maximum distance).
void front_fill(border_list &l, int32_t d, int32_t max_dist)
{
    int32_t n = 1, r = d, w = 0;
    while (r > max_dist && n < SBRENC_GRID_LIST) {
        n++;
        w = min(step(n, d), 8);
        r = d - (n - 1) * w;
    }
    const int32_t first = l.b[0];
    for (int32_t i = 1; i < n; i++) push_front(l, first - i * w, 1);
}

// Borders after the last one up to the end of the next frame: the envelope count n (1 when
// nothing was added) and the remainder.
int32_t end_fill(const sbrenc_frame_gen &g, border_list &l, int32_t limit, int32_t *remainder)
{
    const int32_t rest = g.start_offset + 2 * g.slots - l.b[l.n - 1];
    if (rest <= 0) {
        l.n--;
        *remainder = rest;
        return 1;
    }
    int32_t n = 1, r = rest, w = 0;
    while (r > g.max_dist && n < SBRENC_GRID_LIST) {
        n++;
        w = min(step(n, rest), limit);
        r = rest - (n - 1) * w;
    }
    const int32_t last = l.b[l.n - 1];
    for (int32_t i = 1; i < n; i++) push_back(l, last + i * w, 1);
    *remainder = r;
    return n;
}

// A final envelope shorter than the minimum distance: spread into the next frame, dropped, or
// made two slots longer at the cost of its resolution.
void spread(sbrenc_frame_gen &g, border_list &l, int32_t n, int32_t remainder)
{
    if (n != 1 || remainder >= g.min_final || l.n == 0) return;
    if (g.spreading_setting) {
        g.spreading = 1;
        push_back(l, l.b[l.n - 1] + 8, 1);
    } else if (remainder == 1) {
        l.n--;
    } else if (l.n >= 2 && l.b[l.n - 1] - l.b[l.n - 2] > 2) {
        l.b[l.n - 1] -= 2;
        l.r[l.n - 1] = 0;
    }
}

// The carried borders in front of a new transient list (a VARVAR frame without spreading): the
// index of the last carried border.
int32_t carry(sbrenc_frame_gen &g, border_list &l)
{
    int32_t m = g.n_carried;
    if (g.carry_count >= 1 && m > g.carry_count) m = g.carry_count;
    const int32_t t1 = l.b[0];
    while (m > 1 && g.carried[m - 1] >= t1) m--;
    if (m >= 1 && g.carried[0] >= t1) {
        // Even the first carried border lies after the transient: it stays, and the new list keeps
        // only the borders after it.
        int32_t keep = 0;
        while (keep < l.n && l.b[keep] <= g.carried[0]) keep++;
        for (int32_t i = 0; i < keep; i++) pop_front(l);
    } else if (m >= 1) {
        const int32_t d = t1 - g.carried[m - 1];
        const bool close = g.slots == 9 ? d <= g.min_final : d < g.min_final;
        if (d > g.max_dist) front_fill(l, d, g.max_dist);
        else if (close && m > 1) m--;
        else if (close) pop_front(l);
    }
    // The kept carried borders in front of the new list.
    if (l.n + m <= SBRENC_GRID_LIST) {
        int32_t n = l.n;
        aacenc_list_push_front_many(l.b, &l.n, g.carried, m);
        aacenc_list_push_front_many(l.r, &n, g.carried_res, m);
    }
    return m - 1;
}

// The envelope borders, the frequency resolutions and the noise-floor borders that the grid
// fields stand for.
void fill_borders(sbrenc_frame_info &f, int32_t slots)
{
    int32_t lead = 0, trail = slots;
    if (f.frame_class == SBRENC_VARFIX || f.frame_class == SBRENC_VARVAR) lead = f.var_bord[0];
    if (f.frame_class == SBRENC_FIXVAR || f.frame_class == SBRENC_VARVAR) trail = slots + f.var_bord[1];
    f.borders[0] = lead;
    f.borders[f.n_env] = trail;
    for (int32_t i = 0; i < f.n_rel[0]; i++) f.borders[i + 1] = f.borders[i] + f.rel[0][i];
    for (int32_t i = 0; i < f.n_rel[1]; i++) f.borders[f.n_env - 1 - i] = f.borders[f.n_env - i] - f.rel[1][i];
    f.n_noise = f.n_env > 1 ? 2 : 1;
    f.noise_borders[0] = f.borders[0];
    f.noise_borders[f.n_noise] = f.borders[f.n_env];
    if (f.n_noise == 2) {
        int32_t middle;
        switch (f.frame_class) {
        case SBRENC_FIXFIX: middle = f.n_env / 2; break;
        case SBRENC_VARFIX: middle = f.pointer == 0 ? 1 : f.pointer == 1 ? f.n_env - 1 : f.pointer - 1; break;
        default: middle = f.pointer > 1 ? f.n_env + 1 - f.pointer : f.n_env - 1; break;
        }
        f.noise_borders[1] = f.borders[middle];
    }
}

// The FIXFIX templates: borders of 1, 2 and 4 envelopes for 16, 18, 15 and 9 time slots.
struct fixfix_template {
    int32_t slots;
    int32_t two, four[3];   // the inner borders
};
const fixfix_template templates[] = {
    {16, 8, {4, 8, 12}}, {18, 9, {5, 9, 14}}, {15, 8, {4, 8, 12}}, {9, 5, {2, 5, 7}},
};

sbrenc_frame_info fixfix(const sbrenc_frame_gen &g, int32_t n_env)
{
    sbrenc_frame_info f;
    memset(&f, 0, sizeof f);
    f.frame_class = SBRENC_FIXFIX;
    if (n_env != 2 && n_env != 4) n_env = 1;
    f.n_env = n_env;
    f.borders[n_env] = g.slots;
    for (const fixfix_template &t : templates)
        if (t.slots == g.slots) {
            if (n_env == 2) f.borders[1] = t.two;
            if (n_env == 4)
                for (int32_t i = 0; i < 3; i++) f.borders[i + 1] = t.four[i];
        }
    for (int32_t i = 0; i < n_env; i++) f.freq_res[i] = g.freq_res_setting;
    f.n_noise = n_env > 1 ? 2 : 1;
    f.noise_borders[0] = 0;
    f.noise_borders[f.n_noise] = g.slots;
    if (f.n_noise == 2) f.noise_borders[1] = f.borders[n_env / 2];
    return f;
}

}  // namespace

void sbrenc_frame_gen_init(sbrenc_frame_gen *g, int32_t spreading, int32_t fixed_envelopes, int32_t fixed_grid,
                           int32_t slots, int32_t freq_res)
{
    memset(g, 0, sizeof *g);
    g->prev_class = SBRENC_FIXFIX;
    g->carried_transient = SBRENC_NO_INDEX;
    g->slots = slots;
    switch (slots) {
    case 16: g->transient_offset = 4, g->min_final = 4, g->max_dist = 12; break;
    case 9: g->transient_offset = 4, g->min_final = 2, g->max_dist = 8; break;
    case 15: g->transient_offset = 8, g->min_final = 4, g->max_dist = 11; break;
    case 18: g->transient_offset = 8, g->min_final = 4, g->max_dist = 15; break;
    default: break;
    }
    g->start_offset = 0;
    g->spreading_setting = spreading;
    g->fixed_grid = fixed_grid;
    g->fixed_envelopes = fixed_envelopes;
    g->freq_res_setting = freq_res;
}

sbrenc_frame_info sbrenc_frame_generate(sbrenc_frame_gen *g, sbrenc_transient transient)
{
    const int32_t s = g->slots;
    if (g->fixed_grid) {
        g->prev_class = SBRENC_FIXFIX;
        return fixfix(*g, g->fixed_envelopes);
    }
    int32_t cls;
    if (g->prev_class == SBRENC_FIXFIX || g->prev_class == SBRENC_VARFIX) {
        cls = transient.flag ? SBRENC_FIXVAR : SBRENC_FIXFIX;
    } else if (transient.flag) {
        cls = SBRENC_VARVAR;
        g->spreading = 0;
    } else {
        cls = g->spreading ? SBRENC_VARVAR : SBRENC_VARFIX;
    }
    g->prev_class = cls;
    if (cls == SBRENC_FIXFIX) return fixfix(*g, !transient.flag && transient.position ? 2 : 1);

    sbrenc_frame_info f;
    memset(&f, 0, sizeof f);
    f.frame_class = cls;
    if (!transient.flag) {
        // From the borders the previous frame carried: VARFIX, or VARVAR while spreading.
        const int32_t m = g->n_carried;
        const int32_t *c = g->carried;
        if (cls == SBRENC_VARVAR && m >= 2) {
            f.var_bord[0] = c[0];
            f.var_bord[1] = c[m - 1] - s;
            f.n_rel[0] = min(m - 2, 2);
            f.n_rel[1] = m - 2 - f.n_rel[0];
            for (int32_t i = 0; i < f.n_rel[0]; i++) f.rel[0][i] = c[i + 1] - c[i];
            for (int32_t i = 0; i < f.n_rel[1]; i++) f.rel[1][i] = c[m - 1 - i] - c[m - 2 - i];
            f.n_env = m - 1;
            for (int32_t i = 0; i < m - 1; i++) f.freq_res[i] = g->carried_res[i];
            f.pointer = g->carried_transient < 1 ? 0 : m - g->carried_transient;
            g->spreading = 0;
            g->carried[0] = c[m - 1] - s;
            g->carried_res[0] = 1;
            g->n_carried = 1;
            g->carried_transient = SBRENC_NO_INDEX;
        } else {
            f.frame_class = SBRENC_VARFIX;
            f.var_bord[0] = m >= 1 ? c[0] : 0;
            f.n_rel[0] = m >= 1 ? m - 1 : 0;
            for (int32_t i = 0; i < f.n_rel[0]; i++) f.rel[0][i] = c[i + 1] - c[i];
            f.n_env = f.n_rel[0] + 1;
            for (int32_t i = 0; i < f.n_env; i++) f.freq_res[i] = m >= 1 ? g->carried_res[i] : 1;
            f.pointer = g->carried_transient < 0 ? 0 : g->carried_transient + 1;
        }
        fill_borders(f, s);
        return f;
    }

    // A transient: the border at it and two after it, then fill in front and to the end.
    const int32_t p = transient.position;
    const int32_t t = p + g->transient_offset + g->start_offset;
    border_list l = {};
    push_back(l, t, 0);
    push_back(l, t + 2, 0);
    push_back(l, t + 6, 1);
    const int32_t limit = p < 4 ? 6 : p < 6 ? 4 : 8;
    int32_t k = -1;
    if (cls == SBRENC_FIXVAR) front_fill(l, l.b[0] - g->start_offset, g->max_dist);
    else k = carry(*g, l);
    int32_t remainder = 0;
    const int32_t n = end_fill(*g, l, limit, &remainder);
    spread(*g, l, n, remainder);

    // Split at the frame's end: what lies beyond is carried to the next frame.
    int32_t i0 = 0;
    while (i0 < l.n && l.b[i0] < g->start_offset + s) i0++;
    if (i0 == l.n) i0 = 0;
    int32_t c = 0;
    while (c < l.n && l.b[c] < t) c++;
    if (c == l.n) c = SBRENC_NO_INDEX;
    g->n_carried = l.n - i0;
    for (int32_t i = i0; i < l.n; i++) {
        g->carried[i - i0] = l.b[i] - s;
        g->carried_res[i - i0] = l.r[i];
    }
    g->carried_transient = c == SBRENC_NO_INDEX ? SBRENC_NO_INDEX : c - i0;
    g->carry_count = l.n - n - i0 + 1;

    const int32_t pointer = c == SBRENC_NO_INDEX || c > i0 ? 0 : i0 - c + 1;
    if (cls == SBRENC_FIXVAR) {
        f.var_bord[1] = l.b[i0] - s;
        f.n_rel[1] = i0;
        for (int32_t i = 0; i < i0; i++) f.rel[1][i] = l.b[i0 - i] - l.b[i0 - i - 1];
        f.n_env = i0 + 1;
        f.freq_res[0] = 1;
        for (int32_t i = 0; i < i0; i++) f.freq_res[i + 1] = l.r[i];
    } else {
        f.var_bord[0] = l.b[0];
        f.var_bord[1] = l.b[i0] - s;
        f.n_rel[0] = k;
        f.n_rel[1] = i0 - k - 1;
        for (int32_t i = 0; i < f.n_rel[0]; i++) f.rel[0][i] = l.b[i + 1] - l.b[i];
        for (int32_t i = 0; i < f.n_rel[1]; i++) f.rel[1][i] = l.b[i0 - i] - l.b[i0 - i - 1];
        f.n_env = i0;
        for (int32_t i = 0; i < i0; i++) f.freq_res[i] = l.r[i];
    }
    f.pointer = pointer;
    fill_borders(f, s);
    return f;
}
