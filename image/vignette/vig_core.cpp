// The vignette core: the path slots, the full-view maps and the 33 x 33 table computation.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <core/print.h>

#include "imgvig/vignette.h"

namespace {

constexpr int VIDEO_SLOTS = 2, STILL_SLOTS = 3;
const char *const video_names[VIDEO_SLOTS] = {"video_left", "video_right"};
const char *const still_names[STILL_SLOTS] = {"still_fv", "still_qv", "still_r2r"};
// This channel order is the index order of vig_fv_map::table and of the address lists built below;
// all of them must change together.
const char *const channel_names[VIG_CHANNELS] = {"RED", "GREEN_EVEN", "GREEN_ODD", "BLUE"};

// The last record stored for one path. It holds the addresses of the gain tables, not the gains,
// so the tables must outlive the slot's use. Until updated is set, reading or applying the slot
// fails.
struct slot {
    UB updated;
    idsp_vignette rec;
};

// Settings that the next table computation reads; changing them recomputes nothing by itself.
// strength counts 0x10000 as full and ratio, one per map, counts 256 as full.
struct control {
    UB mode = 255;   // 1 manual pattern, 0 flat, other: the map unchanged
    UB pattern = 0;
    UB manual_shift = 0;
    UW strength = 0x10000;
    UW ratio[2] = {256, 256};
};

struct core_state {
    slot video[VIDEO_SLOTS];
    slot still[STILL_SLOTS];
    vig_fv_map map[2];
    control ctl;
};
core_state S;

// Addresses travel through the command interface as 32-bit words; this turns one back into a
// pointer.
template <class T> T *ptr(UW a) { return reinterpret_cast<T *>(uintptr_t(a)); }
UH *table(const vig_fv_map &m, int c) { return ptr<UH>(m.table[c]); }

// The low four bits can hold 0 to 15, so the entry points reject anything above 10 before they
// look up a slot.
UW mode_of(img_path_id id) { return id & 0xfu; }

// The slot of a path: the channel's video slot for image mode 0, the still slot of the mode
// otherwise (modes 5-7 quick view, 10 raw-to-raw, the rest full view).
slot &slot_of(img_path_id id, const char **name)
{
    const UW mode = mode_of(id);
    if (mode == 0) {
        // Path 0x10a00 has mode 0 and 1 in bits 16 to 23, so it selects the right video slot; path
        // 0 selects the left one.
        const int ch = ((id >> 16) & 0xffu) ? 1 : 0;
        *name = video_names[ch];
        return S.video[ch];
    }
    const int s = (mode >= 5 && mode <= 7) ? 1 : mode == 10 ? 2 : 0;
    *name = still_names[s];
    return S.still[s];
}

// A sampling word with an empty upper half uses its low byte for both axes. Otherwise bits 8 to 15
// are horizontal and bits 0 to 7 vertical: 2 means 2 by 2, 0x10201 means 2 across and 1 down.
UW vfac(UW d) { return d & 0xffu; }
UW hfac(UW d) { return (d >> 16) ? (d >> 8) & 0xffu : d & 0xffu; }

// True when the user window lies within the map's window and is sampled no finer on either axis.
// Edges are compared in unsampled pixels, in 64 bits so the products cannot wrap. With a map 2688
// wide at factor 1, a window starting at 384 with width 1152 and factor 2 ends exactly at 2688 and
// passes; width 1153 ends at 2690 and fails.
bool inside(const vig_geo &fv, const vig_geo &u)
{
    const uint64_t fh = hfac(fv.decim), fvv = vfac(fv.decim), uh = hfac(u.decim), uv = vfac(u.decim);
    if (fh > uh || fvv > uv) return false;
    if (u.start_x < fv.start_x || u.start_y < fv.start_y) return false;
    if (u.start_x + uint64_t(u.width) * uh > fv.start_x + uint64_t(fv.width) * fh) return false;
    if (u.start_y + uint64_t(u.height) * uv > fv.start_y + uint64_t(fv.height) * fvv) return false;
    return true;
}

void fill(UH *t, UW n, UH v)
{
    for (UW i = 0; i < n; i++) t[i] = v;
}

// Overwrites the map tables in place. The core holds just their addresses, so the owner's loaded
// gains are replaced and come back only when the owner writes them again.
void apply_manual(const vig_fv_map &m)
{
    const UB mode = S.ctl.mode;
    for (int c = 0; c < VIG_CHANNELS; c++) {
        UH *t = table(m, c);
        if (mode == 0) {
            fill(t, VIG_MAP_ENTRIES, 0x80);
            continue;
        }
        // Starts from a flat map at gain 1, which is 128 shifted by the gain shift: 1024 for shift
        // 3. An unknown pattern number leaves this flat map.
        fill(t, VIG_MAP_ENTRIES, UH(1u << (S.ctl.manual_shift + 7)));
        switch (S.ctl.pattern) {
        case 0:
            // Zero gain along column 32 and row 24, the middle of the 65 x 49 grid, draws a cross.
            for (int r = 0; r < VIG_MAP_H; r++) t[r * VIG_MAP_W + 32] = 0;
            for (int k = 0; k < VIG_MAP_W; k++) t[24 * VIG_MAP_W + k] = 0;
            break;
        case 1:
            for (int k = 0; k < VIG_MAP_W; k++) {
                // The four channels get the same ramp, so it is printed for the first one alone.
                if (c == 0) log_printf("column %d gain = %d", k, k * 16);
                for (int r = 0; r < VIG_MAP_H; r++) t[r * VIG_MAP_W + k] = UH(k * 16);
            }
            break;
        case 2:
            for (int r = 0; r < VIG_MAP_H; r++) {
                if (c == 0) log_printf("row %d gain = %d", r, r * 16);
                for (int k = 0; k < VIG_MAP_W; k++) t[r * VIG_MAP_W + k] = UH(r * 16);
            }
            break;
        case 3: fill(t, VIG_MAP_ENTRIES, 0); break;
        default:
            if (c == 0) log_printf_color(COLOR_RED, "Invalid manual_pattern_id, chech again.");
            break;
        }
    }
}

// Sample positions along one axis: the map index and the weight (of 16) of that index.
struct sample {
    int idx, w;
};
// Places the 33 output points on the map's grid in units of 1/16384 of a cell. step_num is the
// number of cells times 16384: 1 << 20 for 64 columns, 0xc0000 for 48 rows. full, user and offset
// are in unsampled pixels, and full must not be zero; the caller has checked its factors.
void positions(sample *out, UW step_num, UW full, UW user, W offset, int limit)
{
    // Rounded up so that the far edge reaches the last grid point: for 2688 pixels the step is
    // 391, and pixel 2688 lands at 1051008, which is index 64.
    const int64_t step = int64_t(step_num / full) + 1;
    for (int k = 0; k < VIG_OUT_N; k++) {
        const int64_t p = step * (int64_t((uint64_t(k) * user + 16) / 32) + offset);
        int idx = int(p >> 14);
        const int frac = int(p & 0x3fff);
        // Rounds the fraction to sixteenths. In the middle of a 2688-pixel window p is 525504:
        // index 32, fraction 1216, so index 32 weighs 15 and its neighbour 1. A fraction close to
        // a whole cell gives weight 0, all of it on the neighbour.
        int w = 16 - ((frac + 0x200) >> 10);
        // At or past the last grid point there is no neighbour to blend with, so the clamped index
        // takes the full weight.
        if (frac == 0 || idx >= limit) w = 16;
        if (idx > limit) idx = limit;
        if (idx < 0) idx = 0;
        out[k] = {idx, w};
    }
}

}  // namespace

extern "C" const char *vig_channel_name(int c) { return (c >= 0 && c < VIG_CHANNELS) ? channel_names[c] : "?"; }

extern "C" void img_vignette_core_reset(void) { S = core_state{}; }

// Stores the record for a path; nothing goes to the DSP until img_set_vignette_by_mode. The checks
// come first, so a rejected record leaves the slot as it was.
extern "C" int img_update_vignette(img_path_id id, const idsp_vignette *r)
{
    if (mode_of(id) > 10) {
        log_printf_color(COLOR_RED, "Update Vignette Error! Unknown vignette mode %d !", int(mode_of(id)));
        return -1;
    }
    if (!r || !r->tile_gain_addr || !r->tile_gain_addr_green_even || !r->tile_gain_addr_green_odd ||
        !r->tile_gain_addr_blue) {
        log_printf_color(COLOR_RED, "Update Vignette Error! Invalid vignette gain table!");
        return -1;
    }
    if (r->gain_shift > 3) {
        log_printf_color(COLOR_RED, "Update Vignette Error! Invalid vignette gain shift!");
        return -1;
    }
    const char *name;
    slot &s = slot_of(id, &name);
    s.rec = *r;
    s.updated = 1;
    return 0;
}

extern "C" int img_get_vignette(img_path_id id, idsp_vignette *out)
{
    if (mode_of(id) > 10) {
        log_printf_color(COLOR_RED, "Get Vignette Error! Unknown vignette mode %d !", int(mode_of(id)));
        return -1;
    }
    if (!out) {
        log_printf_color(COLOR_RED, "Get Vignette Error! Invalid vignette gain table address!");
        return -1;
    }
    const char *name;
    const slot &s = slot_of(id, &name);
    if (!s.updated) {
        log_printf_color(COLOR_RED, "Get Vignette Error! Please update %s vignette before getting it!", name);
        return -1;
    }
    *out = s.rec;
    return 0;
}

// Sends the stored record to the DSP, so an update must come first. As the slot holds addresses,
// the gains sent are those in the tables now, even if they were rewritten after the update.
extern "C" int img_set_vignette_by_mode(img_path_id id)
{
    if (mode_of(id) > 10) {
        log_printf_color(COLOR_RED, "Set Vignette Error! Unknown vignette mode %d !", int(mode_of(id)));
        return -1;
    }
    const char *name;
    slot &s = slot_of(id, &name);
    if (!s.updated) {
        log_printf_color(COLOR_RED, "Set Vignette Error! Please update %s vignette before issuing command!", name);
        return -1;
    }
    // The DSP reads the four tables: they leave the data cache before their addresses go out.
    const UW t[VIG_CHANNELS] = {s.rec.tile_gain_addr, s.rec.tile_gain_addr_green_even, s.rec.tile_gain_addr_green_odd,
                                s.rec.tile_gain_addr_blue};
    for (UW a : t) cache_clean_d_range(ptr<const void>(a), VIG_OUT_ENTRIES * sizeof(UH));
    idsp_vignette rec = s.rec;   // the setter repairs its argument in place; the slot keeps what was stored
    return img_dsp_set_vignette_compensation(id, &rec);
}

// Replaces map 0, the one VIG_CMD_CALC uses. The descriptor is copied but the tables stay with the
// caller and must remain in place; null changes nothing.
extern "C" void img_vignette_core_set_fv_map(const vig_fv_map *m)
{
    if (m) S.map[0] = *m;
}

extern "C" void img_vignette_core_set_fv_map_2ch(const vig_fv_map *m0, const vig_fv_map *m1)
{
    if (m0) S.map[0] = *m0;
    if (m1) S.map[1] = *m1;
}

// Mode 0 or 1 makes later computations overwrite the map tables; any other value leaves them
// alone.
extern "C" void img_vignette_core_set_manual(UB mode, UB gain_shift, UB pattern)
{
    S.ctl.mode = mode;
    S.ctl.manual_shift = gain_shift;
    S.ctl.pattern = pattern;
}

// 0x10000 applies the map in full, and 0 gives gain 1 everywhere. It acts on both maps.
extern "C" void img_vignette_core_set_strength(UW strength) { S.ctl.strength = strength; }

extern "C" int img_vignette_core_set_ratio(UW ratio, UW map)
{
    if (map > 1) {
        log_printf_color(COLOR_RED, "Vignette Core Error: no full-view map %u", unsigned(map));
        return -1;
    }
    S.ctl.ratio[map] = ratio;
    return 0;
}

extern "C" void img_vignette_core_dump_geo(const vig_geo *fv, const vig_geo *user)
{
    const vig_geo *g[2] = {fv, user};
    const char *head[2] = {"-- Full View  Geo info --", "-- User Input Geo info --"};
    for (int i = 0; i < 2; i++) {
        log_printf("%s", head[i]);
        if (!g[i]) continue;
        log_printf("\tstart_x    %d", int(g[i]->start_x));
        log_printf("\tstart_y    %d", int(g[i]->start_y));
        log_printf("\twidth      %d", int(g[i]->width));
        log_printf("\theight     %d", int(g[i]->height));
        log_printf("\tdownsample %d", int(g[i]->decim));
    }
    log_printf("-------");
}

extern "C" void img_vignette_core_dump_tables(void)
{
    const vig_fv_map &m = S.map[0];
    for (int c = 0; c < VIG_CHANNELS; c++) {
        log_printf("----  %s  ----", channel_names[c]);
        const UH *t = table(m, c);
        if (!t) continue;
        for (int r = 0; r < VIG_MAP_H; r++) {
            char line[VIG_MAP_W * 8 + 1];
            size_t n = 0;
            for (int k = 0; k < VIG_MAP_W; k++) n += size_t(snprintf(line + n, sizeof line - n, "%4d ", t[r * VIG_MAP_W + k]));
            log_printf("%s\n", line);
        }
    }
}

// Computes four 33 x 33 tables for the user window by bilinear interpolation in the full-view map.
// The caller supplies the output tables through the addresses already in out. The checks precede
// the first write, so a refused request leaves out and its tables unchanged. enable is not
// touched.
extern "C" int img_vignette_core_calc_from_fv(idsp_vignette *out, const vig_geo *user, UW map)
{
    if (!out || !user || map > 1) {
        log_printf_color(COLOR_RED, "Vignette Core Error: invalid computation request");
        return -1;
    }
    const vig_fv_map &m = S.map[map];
    // The product keeps 0x10000 as full effect: ratio 128 with full strength gives 0x8000, half
    // the correction.
    const int64_t s = (int64_t(S.ctl.ratio[map]) * S.ctl.strength) >> 8;
    if (!m.valid || !m.geo.width || !m.geo.height || !hfac(m.geo.decim) || !vfac(m.geo.decim) ||
        !hfac(user->decim) || !vfac(user->decim)) {
        log_printf_color(COLOR_RED, "Vignette Core Error: Sensor full-view map does not exist or is not valid");
        return -1;
    }
    for (int c = 0; c < VIG_CHANNELS; c++)
        if (!m.table[c]) {
            log_printf_color(COLOR_RED, "Vignette Core Error: Sensor full-view map does not exist or is not valid");
            return -1;
        }
    UW *dst[VIG_CHANNELS] = {&out->tile_gain_addr, &out->tile_gain_addr_green_even, &out->tile_gain_addr_green_odd,
                             &out->tile_gain_addr_blue};
    for (int c = 0; c < VIG_CHANNELS; c++)
        if (!*dst[c]) {
            log_printf_color(COLOR_RED, "Vignette Core Error: invalid computation request");
            return -1;
        }
    if (!inside(m.geo, *user)) {
        img_vignette_core_dump_geo(&m.geo, user);
        return -1;
    }
    UB gain_shift = m.gain_shift;
    // The manual patterns go into the map itself and then take the normal path through
    // interpolation. Mode 1 also brings its own gain shift, because its flat level was built from
    // it.
    if (S.ctl.mode == 1 || S.ctl.mode == 0) {
        apply_manual(m);
        if (S.ctl.mode == 1) gain_shift = S.ctl.manual_shift;
    }
    // Gain 1 in the units of the chosen shift, the level that strength and ratio scale around.
    const int64_t u = int64_t(1) << (gain_shift + 7);
    const UW fw = m.geo.width * hfac(m.geo.decim), fh = m.geo.height * vfac(m.geo.decim);
    const UW uw = user->width * hfac(user->decim), uh = user->height * vfac(user->decim);
    sample cols[VIG_OUT_N], rows[VIG_OUT_N];
    positions(cols, 1u << 20, fw, uw, W(user->start_x - m.geo.start_x), VIG_MAP_W - 1);
    positions(rows, 0xc0000u, fh, uh, W(user->start_y - m.geo.start_y), VIG_MAP_H - 1);
    for (int c = 0; c < VIG_CHANNELS; c++) {
        const UH *t = table(m, c);
        UH *o = ptr<UH>(*dst[c]);
        for (int k = 0; k < VIG_OUT_N; k++) {
            // The last row and column are their own neighbour, which keeps the reads inside the
            // table.
            const int r0 = rows[k].idx, r1 = r0 < VIG_MAP_H - 1 ? r0 + 1 : r0;
            const int64_t wy = rows[k].w;
            for (int l = 0; l < VIG_OUT_N; l++) {
                const int c0 = cols[l].idx, c1 = c0 < VIG_MAP_W - 1 ? c0 + 1 : c0;
                const int64_t wx = cols[l].w;
                const int64_t a = t[r0 * VIG_MAP_W + c0], b = t[r0 * VIG_MAP_W + c1];
                const int64_t cc = t[r1 * VIG_MAP_W + c0], d = t[r1 * VIG_MAP_W + c1];
                // Both weights are out of 16, so v carries 256 in total and is shifted down by 8.
                // With gains 200 and 216 in both rows and wx = 15, top and bottom are 3216 and v
                // is 201.
                const int64_t top = wx * (a - b) + 16 * b, bottom = wx * (cc - d) + 16 * d;
                const int64_t v = (wy * (top - bottom) + 16 * bottom) >> 8;
                // Scales the distance from gain 1, not the gain: with u = 1024, v = 1536 and s =
                // 0x8000 the result is 1280.
                o[k * VIG_OUT_N + l] = UH(u + ((s * (v - u)) >> 16));
            }
        }
    }
    out->gain_shift = gain_shift;
    return 0;
}

// The meaning of p1 and p2 changes with the command: path commands take the path in p1, while the
// map, manual and map-calculation requests come by address in p2. Unknown commands return -1.
extern "C" int img_vignette_core_cmd(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case VIG_CMD_UPDATE: return img_update_vignette(p1, ptr<const idsp_vignette>(p2));
    case VIG_CMD_GET: return img_get_vignette(p1, ptr<idsp_vignette>(p2));
    case VIG_CMD_APPLY: return img_set_vignette_by_mode(p1);
    case VIG_CMD_DUMP_TABLES: img_vignette_core_dump_tables(); return 0;
    case VIG_CMD_SET_FV_MAP: img_vignette_core_set_fv_map(ptr<const vig_fv_map>(p2)); return 0;
    case VIG_CMD_SET_FV_MAP_2CH:
        img_vignette_core_set_fv_map_2ch(ptr<const vig_fv_map>(p1), ptr<const vig_fv_map>(p2));
        return 0;
    case VIG_CMD_CALC: return img_vignette_core_calc_from_fv(ptr<idsp_vignette>(p1), ptr<const vig_geo>(p2), 0);
    case VIG_CMD_CALC_MAP: {
        const vig_calc_req *q = ptr<const vig_calc_req>(p2);
        if (!q) return -1;
        return img_vignette_core_calc_from_fv(ptr<idsp_vignette>(q->record), ptr<const vig_geo>(q->geo), q->map);
    }
    case VIG_CMD_SET_MANUAL: {
        const vig_manual_req *q = ptr<const vig_manual_req>(p2);
        if (!q) return -1;
        img_vignette_core_set_manual(UB(p1), UB(q->gain_shift), UB(q->pattern));
        return 0;
    }
    case VIG_CMD_SET_STRENGTH: img_vignette_core_set_strength(p1); return 0;
    case VIG_CMD_SET_RATIO: return img_vignette_core_set_ratio(p1, p2);
    default: return -1;
    }
}
