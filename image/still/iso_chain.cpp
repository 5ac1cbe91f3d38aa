// The low-, mid- and high-ISO chains' steps (see iso_chain.h): bin allocation, init, size update,
// pre-execute, execute, post white balance, the configuration address and the debug step.
#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/print.h>
#include <idsp/fir.h>
#include <idsp/hiso.h>
#include <idsp/idsp.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_cc.h>
#include <zq4/dsp_cmd_fields.h>

#include "imgstill/still_setup.h"
#include "iso_internal.h"

namespace ds = dsp_still;
using ds::chain;

namespace iso {

const chain_info chains[ds::CHAINS] = {
    {"low", IMG_MODE_LISO, IMG_MODE_QV_LISO, 'L'},
    {"mid", IMG_MODE_MISO, IMG_MODE_QV_MISO, 'M'},
    {"high", IMG_MODE_HISO, IMG_MODE_QV_HISO, 'H'},
};

namespace {

// The bin tables, one per chain and view (the low quick view shares the full view's).
struct tables {
    img_iso_bin low[23], mid[26], mid_qv[1], high[64], high_qv[4];
    bool made;
};
tables g_tab;

// The seven high-ISO tables of the read-only file system (entries numbered from 1).
const struct {
    int entry;
    const char *name;
} hiso_files[] = {
    {8, "z:\\ZQ4_high_iso\\08_cc_reg_l4c_edge.bin"}, {9, "z:\\ZQ4_high_iso\\09_cc_3d_l4c_edge.bin"},
    {17, "z:\\ZQ4_high_iso\\17_fir1_mix_4x.bin"},   {18, "z:\\ZQ4_high_iso\\18_fir1_mix_2x.bin"},
    {31, "z:\\ZQ4_high_iso\\31_fir1_l4c_edge.bin"}, {32, "z:\\ZQ4_high_iso\\32_coring_l4c_edge.bin"},
    {35, "z:\\ZQ4_high_iso\\35_alpha_unity.bin"},
};

void fill(img_iso_bin *e, ds::bin_list b)
{
    for (UW i = 0; i < b.count; i++) {
        e[i] = img_iso_bin{};
        e[i].allocate = 1;
        e[i].size = b.size[i];
    }
}

void make_tables()
{
    if (g_tab.made) return;
    fill(g_tab.low, ds::bins(ds::LOW, 0));
    fill(g_tab.mid, ds::bins(ds::MID, 0));
    fill(g_tab.mid_qv, ds::bins(ds::MID, 1));
    fill(g_tab.high, ds::bins(ds::HIGH, 0));
    fill(g_tab.high_qv, ds::bins(ds::HIGH, 1));
    for (const auto &f : hiso_files) {
        img_iso_bin &e = g_tab.high[f.entry - 1];
        e.from_file = 1;
        snprintf(e.name, sizeof e.name, "%s", f.name);
    }
    g_tab.made = true;
}

// The two view blocks (the chains share each view's space).
alignas(32) UB g_block[2][1472];

// The image-DSP library state per view.
struct lib_view {
    UB initialised;
    UH debug_step;
    UH radius;
    bool warp;   // the pre-execute's warp bit
};
lib_view g_lib[2];

// The high-ISO state: the working copy of the parameter set and the processing window.
hiso_param_set g_hiso_work;
bool g_hiso_work_valid;

UB *blk(UW view) { return g_block[view ? 1 : 0]; }

void clean(const void *p, UW n) { cache_clean_d_range(p, n); }

// The colour tables that pass their input through (the formats of zq4/dsp_cc.h): the register
// table's thirds at the node positions, the 3-D table's nodes at their own level, the tone
// table's entries at their 10-bit input.
void identity_reg(UB *p)
{
    memset(p, 0, dsp_cc::reg_size);
    for (UW t = 0; t < 3; t++)
        for (UW n = 0; n < dsp_cc::reg_values / 2; n++)
            wr_le32(p + t * dsp_cc::reg_third + 4 * n, UW(dsp_cc::node_position(int(2 * n))) | UW(dsp_cc::node_position(int(2 * n + 1))) << 12);
}
void identity_cube(UB *p)
{
    auto level = [](UW i) { return (i * 1023 + 7) / 15; };
    for (UW i = 0; i < 16; i++)
        for (UW j = 0; j < 16; j++)
            for (UW k = 0; k < 16; k++) wr_le32(p + 4 * (i * 256 + j * 16 + k), level(i) | level(j) << 10 | level(k) << 20);
}
void identity_tone(UB *p)
{
    for (UW i = 0; i < dsp_cc::tone_entries; i++) wr_le32(p + 4 * i, 4 * i | (4 * i) << 10 | (4 * i) << 20);
}

void fir_table(UB *p, int strength);

// The high-ISO tables of the read-only file system, built in: this system ships no such files, so
// each holds what its name says from the start (entries numbered from 0 here): the edge stage's
// colour tables pass through, the two mixing FIRs and the edge FIR sharpen at quarter, half and
// full strength, the edge coring cores nothing, the blending alpha is the full weight.
constexpr UW ALPHA_FULL = 64;
void builtin_table(UW entry, UB *p, UW size)
{
    switch (entry) {
    case 7: identity_reg(p); break;
    case 8: identity_cube(p); break;
    case 16: fir_table(p, 64); break;
    case 17: fir_table(p, 128); break;
    case 30: fir_table(p, 256); break;
    case 34:
        for (UW i = 0; i < size / 2; i++) wr_le16(p + 2 * i, ALPHA_FULL);
        break;
    default: break;   // entry 31, the coring: zeros
    }
}

// Bin allocation: the entries still missing, from pool 1 without waiting.
void allocate(chain c, UW view)
{
    make_tables();
    const bin_table t = table(c, view);
    const ID pool = mpl_get_id(MPL_IDX_CACHED);
    for (UW i = 0; i < t.count; i++) {
        img_iso_bin &e = t.e[i];
        if (c == ds::HIGH) e.allocate |= e.from_file;
        if (e.addr || e.allocate != 1) continue;
        // Whole cache lines of their own: the DSP reads every line of a bin.
        void *p = nullptr, *raw = nullptr;
        if (get_mpl_align_buf(&p, &raw, (e.size + 31u) & ~31u, 32, pool) != 0 || !p) {
            T_RMPL r{};
            ref_mpl(pool, &r);
            if (c == ds::LOW) log_printf("Error: low iso bin buffer memory allocation fail. Required %d, available %d", int(e.size), int(r.fmplsz));
            else log_printf("Error: %s iso%s bin buffer memory allocation fail. Required %d, available %d", chains[c].name,
                            view ? " qv" : "", int(e.size), int(r.fmplsz));
            return;
        }
        e.allocate = 0;
        memset(p, 0, e.size);
        e.addr = addr_of(p);
        if (e.from_file) builtin_table(i, static_cast<UB *>(p), e.size);
    }
}

void put16(UB *b, UW off, UW v) { wr_le16(b + off, v); }
void put32(UB *b, UW off, UW v) { wr_le32(b + off, v); }

// A command image at `off`: its code, then its fields.
UW image(UB *b, UW off, UW code, UW size)
{
    memset(b + off, 0, size);
    put32(b, off, code);
    return off + size;
}

}  // namespace

// The command images of a chain, at their places after the bin addresses.
image_places places(chain c)
{
    image_places p{};
    UW o = ds::images_offset(c);
    if (c == ds::HIGH) {
        p.blc = o, o += 32;
        p.h_cfa = o, o += 28;
        p.h_level = o, o += 32;
        p.h_warp = o, o += 80;
        p.y2r = o;
        return p;
    }
    p.rgb_gain = o, o += 24;
    p.cfa = o, o += 28;
    p.chroma = o, o += 24;
    p.ca_warp = o, o += 28;
    p.warp = o, o += 80;
    if (c == ds::MID) p.level[0] = o, p.level[1] = o + 32;
    return p;
}

namespace {

// The chroma radius of the still parameters of a mode (the slot's chroma-filter record).
UH still_radius(UW mode)
{
    idsp_chroma_filter r{};
    if (img_dsp_get_chroma_filter(IMG_ID_MAKE(0, 0, 0, mode), &r) == 0 && (r.radius == 32 || r.radius == 64 || r.radius == 128))
        return r.radius;
    return 128;
}

void write_defaults(chain c, UW view, UB *b)
{
    namespace W = dsp_wire;
    const image_places p = places(c);
    if (c == ds::HIGH) {
        image(b, p.blc, W::black_level_global_offset::code, 32);
        image(b, p.h_cfa, W::cfa_noise_filter::code, 28);
        image(b, p.h_level, W::luma_sharpening_level_control::code, 32);
        put16(b, ds::OFF_IN_W, 640), put16(b, ds::OFF_IN_H, 480);
        put16(b, ds::OFF_H_OUT_W, 640), put16(b, ds::OFF_H_OUT_H, 480);
        put16(b, ds::OFF_H_WIN_W, 640), put16(b, ds::OFF_H_WIN_H, 480);
        static const H y2r[9] = {306, 601, 117, -173, -339, 512, 512, -429, -83};
        for (int i = 0; i < 9; i++) put16(b, p.y2r + 2 * i, UH(y2r[i]));
        return;
    }
    image(b, p.rgb_gain, W::rgb_gain_adjustment::code, 24);
    put32(b, p.rgb_gain + 4, 65536), put32(b, p.rgb_gain + 8, 65536), put32(b, p.rgb_gain + 12, 65536),
        put32(b, p.rgb_gain + 16, 65536);
    image(b, p.cfa, W::cfa_noise_filter::code, 28);
    image(b, p.chroma, W::chroma_noise_filter::code, 24);
    image(b, p.ca_warp, W::chromatic_aberration_warp_control::code, 28);
    image(b, p.warp, W::set_warp_control::code, 80);
    if (c == ds::MID)
        for (UW k = 0; k < 2; k++) image(b, p.level[k], W::luma_sharpening_level_control::code, 32);
    (void)view;
}

const char *fn_name(chain c, UW view, const char *step)
{
    static char s[64];
    if (c == ds::HIGH && !view && !strcmp(step, "execute")) return "high_iso_execute";
    snprintf(s, sizeof s, "img_%s_iso_%s%s", chains[c].name, view ? "qv_" : "", step);
    return s;
}

int init(chain c, UW view)
{
    view = view ? 1 : 0;
    allocate(c, view);
    UB *b = blk(view);
    memset(b, 0, ds::block_size[c]);
    if (view) {
        // The full-view block of the chain the full view is set to links to this one.
        const UB fv = img_iso_select(IMG_VIEW_FV);
        const chain fc = fv == IMG_MODE_LISO ? ds::LOW : fv == IMG_MODE_MISO ? ds::MID : fv == IMG_MODE_HISO ? ds::HIGH : ds::CHAINS;
        if (fc != ds::CHAINS) {
            put32(blk(0), ds::tail(fc) + ds::TAIL_QV, addr_of(b));
            clean(blk(0), ds::block_size[fc]);
        }
    }
    write_defaults(c, view, b);
    lib_view &l = g_lib[view];
    l.initialised = 1;
    l.radius = still_radius(view ? chains[c].qv_select : chains[c].fv_select);
    l.warp = false;
    put16(b, ds::OFF_DEBUG_STEP, l.debug_step);
    const bin_table t = table(c, view);
    for (UW i = 0; i < t.count; i++) put32(b, ds::bins_offset(c) + 4 * i, t.e[i].addr);
    b[ds::tail(c) + ds::TAIL_RADIUS] = UB(l.radius);
    put32(b, ds::tail(c) + ds::TAIL_SELF, addr_of(b));
    UH qw = 0, qh = 0;
    img_get_qv_src_size(&qw, &qh);
    put16(b, ds::tail(c) + ds::TAIL_QV_W, qw), put16(b, ds::tail(c) + ds::TAIL_QV_H, qh);
    put32(b, ds::enable_offset(c), 0);   // the reserved enable bits among them
    clean(b, ds::block_size[c]);
    return 0;
}

// A radius lowered to the scaling ratio: L = min(out_h x 192 / in_h, out_w x 192 / in_w), >= 32.
UH lowered_radius(UH radius, UW in_w, UW in_h, UW out_w, UW out_h)
{
    if (!in_w || !in_h) return radius;
    UW l = out_h * 192 / in_h;
    const UW lw = out_w * 192 / in_w;
    if (lw < l) l = lw;
    if (l < 32) l = 32;
    if (radius <= l) return radius;
    return l >= 128 ? 128 : l >= 64 ? 64 : 32;
}

void size_low_mid(chain c, UW view, const img_iso_size *s)
{
    if (!s || !selected(c, view, fn_name(c, view, "update_size_info"))) return;
    UB *b = blk(view);
    UW in_w = s->in_w, in_h = s->in_h, out_w = s->out_w, out_h = s->out_h;
    if (view) {
        in_w = s->qv_w, in_h = s->qv_h;
        if (out_w > in_w) out_w = in_w;
        if (out_h > in_h) out_h = in_h;
    }
    put16(b, ds::OFF_IN_W, in_w), put16(b, ds::OFF_IN_H, in_h);
    put16(b, ds::OFF_OUT_W, out_w), put16(b, ds::OFF_OUT_H, out_h);
    lib_view &l = g_lib[view];
    l.radius = lowered_radius(l.radius, in_w, in_h, out_w, out_h);
    b[ds::tail(c) + ds::TAIL_RADIUS] = UB(l.radius);
    // The filter's extents: the output in units of the radius.
    put16(b, ds::OFF_EXT_W, (out_w + l.radius - 1) / l.radius);
    put16(b, ds::OFF_EXT_H, (out_h + l.radius - 1) / l.radius);
    put16(b, ds::tail(c) + ds::TAIL_QV_W, s->qv_w), put16(b, ds::tail(c) + ds::TAIL_QV_H, s->qv_h);
    clean(b, ds::block_size[c]);
}

UW round16(UW v) { return (v + 8) / 16 * 16; }

// The processing window's side from the input side and the override word.
UW hiso_side(UW side, W override)
{
    if (override < 0) return (UW(side) * 8192 / UW(-override * 16) + 15) / 16 * 16;
    if (override > 0) return round16(UW(override));
    return round16((side * 782 + 4000) / 8000 * 8);
}

void size_high(UW view, const img_iso_size *s)
{
    if (!s || !selected(ds::HIGH, view, fn_name(ds::HIGH, view, "update_size_info"))) return;
    UB *b = blk(view);
    const UW in_w = view ? s->qv_w : s->in_w, in_h = view ? s->qv_h : s->in_h;
    put16(b, ds::OFF_IN_W, in_w), put16(b, ds::OFF_IN_H, in_h);
    put16(b, ds::OFF_H_OUT_W, s->out_w), put16(b, ds::OFF_H_OUT_H, s->out_h);
    const W ow = hiso_params.size_override[0] == -1 ? 0 : hiso_params.size_override[0];
    const W oh = hiso_params.size_override[1] == -1 ? 0 : hiso_params.size_override[1];
    const UW w = hiso_side(in_w, ow), h = hiso_side(in_h, oh);
    put16(b, ds::OFF_H_WIN_W, w), put16(b, ds::OFF_H_WIN_H, h);
    UW bw = (w / 2 + 15) / 16 * 16, bh = (h / 2 + 31) / 32 * 32;
    put16(b, ds::OFF_H_BLK_W, bw < 128 ? 128 : bw), put16(b, ds::OFF_H_BLK_H, bh < 32 ? 32 : bh);
    put16(b, ds::tail(ds::HIGH) + ds::TAIL_QV_W, s->qv_w), put16(b, ds::tail(ds::HIGH) + ds::TAIL_QV_H, s->qv_h);
    clean(b, ds::block_size[ds::HIGH]);
}

void pre_execute(chain c, UW view)
{
    if (!selected(c, view, fn_name(c, view, "pre_execute"))) return;
    UB *b = blk(view);
    const image_places p = places(c);
    const UW at_warp = c == ds::HIGH ? p.h_warp : p.warp;
    image(b, at_warp, dsp_wire::set_warp_control::code, 80);
    // The warp core's warp (and, but for the high chain, CA) control of the view's code as its
    // last update left them; without an update the warp stays off.
    UB warp[76], ca[24];
    const UW code = view ? chains[c].qv_select : chains[c].fv_select;
    const int on = img_still_warp_block_images(code, warp, ca);
    if (on >= 0) {
        memcpy(b + at_warp + 4, warp, sizeof warp);
        if (c != ds::HIGH) memcpy(b + p.ca_warp + 4, ca, sizeof ca);
    }
    g_lib[view].warp = on > 0;
    clean(b, ds::block_size[c]);
}

// Identity curve of `n` 16-bit knots over 0-1023.
void identity_curve(UB *p, UW bytes)
{
    const UW n = bytes / 2;
    for (UW i = 0; i < n; i++) wr_le16(p + 2 * i, n > 1 ? i * 1023 / (n - 1) : 0);
}

// A 256-byte sharpening FIR table of a strength, all nine directions.
void fir_table(UB *p, int strength)
{
    for (int dir = 0; dir < 9; dir++) {
        UB shift = 0;
        W k[25];
        img_util_fir_by_strength(strength, 1, FIR_HIGH_PASS, dir, &shift, k);
        img_util_set_fir(p, dir, shift, k);
    }
}

// The chroma edge ramps: 256 words, three 10-bit ramps each.
void chroma_ramps(UB *p, const hiso_chroma_edge &e)
{
    auto ramp = [](int i, int lo, int hi) -> UW {
        if (hi <= lo) return i >= hi ? 1023u : 0u;
        const int v = i < lo ? lo : i > hi ? hi : i;
        return UW(((v - lo) * 1023 * 2 + (hi - lo)) / (2 * (hi - lo)));
    };
    for (int i = 0; i < 256; i++) {
        const UW w = ramp(i, 3 * e.edge_start_cb / 4, 3 * e.edge_end_cb / 4) |
                     ramp(i, e.edge_start_cb, e.edge_end_cb) << 10 | ramp(i, e.edge_start_cr, e.edge_end_cr) << 20;
        wr_le32(p + 4 * i, w);
    }
}

// A tone/alpha curve from a level record: knots rising from low to high with the strengths.
void level_curve(UB *p, UW bytes, const hiso_level &l)
{
    const UW n = bytes / 2;
    for (UW i = 0; i < n; i++) {
        const UW x = i * 255 / (n > 1 ? n - 1 : 1);
        UW s = x <= l.low ? l.low_strength : x >= l.high ? l.high_strength : l.mid_strength;
        wr_le16(p + 2 * i, s * 1023 / 255 > 1023 ? 1023 : s * 1023 / 255);
    }
}

// The colour stage's bins: 0 the register table, 1 the 3-D table, 2 the tone table; -1 another.
int colour_role(chain c, UW i)
{
    if (c != ds::HIGH) return i < 3 ? int(i) : -1;
    return i == 36 || i == 5 ? 0 : i == 37 || i == 6 ? 1 : i == 38 ? 2 : -1;
}

// A colour bin from the mode's colour correction as it stands, or passing its input through
// while the mode has none.
void colour_bin(UB *p, int role, const idsp_color_tables &t)
{
    const UB *src = role == 0 ? t.reg : role == 1 ? t.cube : t.tone;
    const UW n = role == 0 ? dsp_cc::reg_size : role == 1 ? dsp_cc::cube_size : dsp_cc::tone_size;
    if (src) {
        memcpy(p, src, n);
    } else if (role == 0) {
        identity_reg(p);
    } else if (role == 1) {
        identity_cube(p);
    } else {
        identity_tone(p);
    }
}

idsp_color_tables colour_of(UW mode)
{
    idsp_color_tables t{};
    if (img_dsp_get_color_tables(IMG_ID_MAKE(0, 0, 0, mode), &t) != 0) t = idsp_color_tables{};
    return t;
}

// Fills the bins of a low or mid block with the tables of the still parameters of `mode`.
void fill_bins(chain c, const bin_table &t, UW mode)
{
    const idsp_color_tables ct = colour_of(mode);
    for (UW i = 0; i < t.count; i++) {
        UB *p = at(t.e[i].addr);
        const UW n = t.e[i].size;
        if (colour_role(c, i) >= 0) colour_bin(p, colour_role(c, i), ct);
        else if (n == 256 && c != ds::HIGH) fir_table(p, 128);
        else if (n == 2304 || n == 1024 || n == 768 || n == 512) identity_curve(p, n);
        else if (n == 528) level_curve(p, n, hiso_params.level_overall[i % 2]);
    }
}

bool bins_ready(chain c, UW view, const char *fn)
{
    const bin_table t = table(c, view);
    for (UW i = 0; i < t.count; i++)
        if (!t.e[i].addr) {
            log_printf("%s(): bin %d missing", fn, int(i));
            return false;
        }
    return true;
}

void clean_all(chain c, UW view)
{
    const bin_table t = table(c, view);
    for (UW i = 0; i < t.count; i++) clean(at(t.e[i].addr), t.e[i].size);
    clean(blk(view), ds::block_size[c]);
}

int execute(chain c, UW view)
{
    const char *fn = fn_name(c, view, "execute");
    if (!selected(c, view, fn)) return -1;
    if (!bins_ready(c, view, fn)) return -1;
    UB *b = blk(view);
    const bin_table t = table(c, view);
    UW enable = g_lib[view].warp ? 2u : 0u;
    if (c == ds::HIGH) {
        // The parameter set's working copy, taken when the set changed.
        if (!g_hiso_work_valid || memcmp(&g_hiso_work, &hiso_params, sizeof g_hiso_work) != 0) {
            memcpy(&g_hiso_work, &hiso_params, sizeof g_hiso_work);
            g_hiso_work_valid = true;
        }
        const hiso_param_set &w = g_hiso_work;
        const idsp_color_tables ct = colour_of(view ? chains[c].qv_select : chains[c].fv_select);
        UW fir = 0;
        for (UW i = 0; i < t.count; i++) {
            UB *p = at(t.e[i].addr);
            const UW n = t.e[i].size;
            // The tables of the read-only file system keep what they were loaded with.
            if (t.e[i].from_file) continue;
            if (!view && colour_role(c, i) >= 0) {
                colour_bin(p, colour_role(c, i), ct);
            } else if (n == 256) {
                const int strength = fir < HISO_ASF_BANDS ? w.asf[fir].iso_strength : w.fir[fir % 2].fir_strength;
                fir_table(p, strength < 0 ? 0 : strength > 256 ? 256 : strength);
                fir++;
            } else if (n == 528) {
                level_curve(p, n, i < 5 ? w.level_min[i % 2] : w.level_overall[i % 2]);
            } else if (n == 1024 && i == 9) {
                chroma_ramps(p, w.chroma_edge);
            } else if (n == 8712 || n == 6144 || n == 3072) {
                memcpy(p, w.asf_table[i % HISO_ASF_BANDS], n < 1108 ? n : 1108);
            } else if (n == 2304 || n == 1024 || n == 768 || n == 512) {
                identity_curve(p, n);
            }
        }
        UW band_bit = 1u << 4;
        for (const hiso_asf &a : w.asf) {
            if (a.fir_select) enable |= band_bit;
            band_bit <<= 1;
        }
        enable |= (w.dir_shp[0].enable ? 1u : 0u) << 12 | (w.dir_shp[1].enable ? 1u : 0u) << 13;
    } else {
        const UW mode = view ? chains[c].qv_select : chains[c].fv_select;
        fill_bins(c, t, mode);
        idsp_chroma_filter r{};
        if (img_dsp_get_chroma_filter(IMG_ID_MAKE(0, 0, 0, mode), &r) == 0) {
            const image_places p = places(c);
            b[p.chroma + 4] = r.enable;
            b[p.chroma + 5] = UB(g_lib[view].radius);
            put16(b, p.chroma + 8, r.noise_level[0]), put16(b, p.chroma + 10, r.noise_level[1]);
            enable |= r.enable ? 1u : 0u;
        }
        enable |= 0xfu << 4;   // the stages with bins: colour, tone, sharpening, resampling
    }
    put32(b, ds::enable_offset(c), enable);
    clean_all(c, view);
    return 0;
}

int post_wb(UW view)
{
    const char *fn = view ? "img_high_iso_qv_execute_post_wb" : "img_high_iso_execute_post_wb";
    if (!selected(ds::HIGH, view, fn)) return -1;
    if (!bins_ready(ds::HIGH, view, fn)) return -1;
    const bin_table t = table(ds::HIGH, view);
    // The chroma stages follow the final white balance: the edge ramps again from the working set.
    if (!view && t.count > 9) chroma_ramps(at(t.e[9].addr), g_hiso_work.chroma_edge);
    clean_all(ds::HIGH, view);
    return 0;
}

int regs_addr(chain c, UW *out)
{
    const char *fn = c == ds::LOW ? "img_low_iso_get_regs_addr" : c == ds::MID ? "img_mid_iso_get_regs_addr" : "img_high_iso_get_regs_addr";
    if (!selected(c, 0, fn)) return -1;
    if (c != ds::HIGH && !g_lib[0].initialised) {
        log_printf("Error: Start %s ISO before init IMGDSP library!", chains[c].name);
        return -1;
    }
    if (!out) return -1;
    clean(blk(0), ds::block_size[c]);
    *out = addr_of(blk(0));
    return 0;
}

void set_debug_step(chain c, UH step)
{
    g_lib[0].debug_step = step;
    put16(blk(0), ds::OFF_DEBUG_STEP, step);
    clean(blk(0), ds::block_size[c]);
}

}  // namespace

bin_table table(chain c, UW view)
{
    make_tables();
    switch (c) {
    case ds::LOW: return {g_tab.low, 23};
    case ds::MID: return view ? bin_table{g_tab.mid_qv, 1} : bin_table{g_tab.mid, 26};
    default: return view ? bin_table{g_tab.high_qv, 4} : bin_table{g_tab.high, 64};
    }
}

UB *block(UW view) { return blk(view); }

bool selected(chain c, UW view, const char *fn)
{
    const UB want = view ? chains[c].qv_select : chains[c].fv_select;
    const UB have = img_iso_select(view ? IMG_VIEW_QV : IMG_VIEW_FV);
    if (have == want) return true;
    log_printf("%s(): Incorrect iso_select %d, should set_%s_mode correctly first", fn, int(have), view ? "quickview" : "fullview");
    return false;
}

}  // namespace iso

using namespace iso;

extern "C" int img_low_iso_init(UW view) { return init(ds::LOW, view); }
extern "C" int img_mid_iso_init(UW view) { return init(ds::MID, view); }
extern "C" int img_high_iso_init(UW view) { return init(ds::HIGH, view); }

extern "C" void img_low_iso_update_size_info(const img_iso_size *s) { size_low_mid(ds::LOW, 0, s); }
extern "C" void img_low_iso_qv_update_size_info(const img_iso_size *s) { size_low_mid(ds::LOW, 1, s); }
extern "C" void img_mid_iso_update_size_info(const img_iso_size *s) { size_low_mid(ds::MID, 0, s); }
extern "C" void img_mid_iso_qv_update_size_info(const img_iso_size *s) { size_low_mid(ds::MID, 1, s); }
extern "C" void img_high_iso_update_size_info(const img_iso_size *s) { size_high(0, s); }
extern "C" void img_high_iso_qv_update_size_info(const img_iso_size *s) { size_high(1, s); }

extern "C" void img_low_iso_pre_execute(void) { pre_execute(ds::LOW, 0); }
extern "C" void img_low_iso_qv_pre_execute(void) { pre_execute(ds::LOW, 1); }
extern "C" void img_mid_iso_pre_execute(void) { pre_execute(ds::MID, 0); }
extern "C" void img_mid_iso_qv_pre_execute(void) { pre_execute(ds::MID, 1); }
extern "C" void img_high_iso_pre_execute(void) { pre_execute(ds::HIGH, 0); }
extern "C" void img_high_iso_qv_pre_execute(void) { pre_execute(ds::HIGH, 1); }

extern "C" int img_low_iso_execute(void) { return execute(ds::LOW, 0); }
extern "C" int img_low_iso_qv_execute(void) { return execute(ds::LOW, 1); }
extern "C" int img_mid_iso_execute(void) { return execute(ds::MID, 0); }
extern "C" int img_mid_iso_qv_execute(void) { return execute(ds::MID, 1); }
extern "C" int high_iso_execute(void) { return execute(ds::HIGH, 0); }
extern "C" int img_high_iso_qv_execute(void) { return execute(ds::HIGH, 1); }
extern "C" int img_high_iso_execute_post_wb(void) { return post_wb(0); }
extern "C" int img_high_iso_qv_execute_post_wb(void) { return post_wb(1); }

extern "C" int img_high_iso_prepare_color_tables(idsp_hiso_hdr_ctx *ctx)
{
    if (!ctx || !ctx->reg || !ctx->cube || !ctx->tone) return -1;
    const idsp_color_tables t = colour_of(IDSP_HIGH_ISO_MODE);
    colour_bin(ctx->reg, 0, t);
    colour_bin(ctx->cube, 1, t);
    colour_bin(ctx->tone, 2, t);
    return 0;
}

extern "C" int img_low_iso_get_regs_addr(UW *out) { return regs_addr(ds::LOW, out); }
extern "C" int img_mid_iso_get_regs_addr(UW *out) { return regs_addr(ds::MID, out); }
extern "C" int img_high_iso_get_regs_addr(UW *out) { return regs_addr(ds::HIGH, out); }

extern "C" void img_low_iso_set_debug_step(UH step) { set_debug_step(ds::LOW, step); }
extern "C" void img_mid_iso_set_debug_step(UH step) { set_debug_step(ds::MID, step); }
extern "C" void img_high_iso_set_debug_step(UH step) { set_debug_step(ds::HIGH, step); }

extern "C" const img_iso_bin *img_iso_bin_table(UW chain_no, UW view, UW *count)
{
    if (chain_no >= ds::CHAINS) return nullptr;
    const bin_table t = table(chain(chain_no), view);
    if (count) *count = t.count;
    return t.e;
}

extern "C" UB *img_iso_block(UW, UW view) { return block(view); }

extern "C" UH img_iso_chroma_radius(UW view) { return g_lib[view ? 1 : 0].radius; }
