// The IDSP parameter printers.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_cmd_fields.h>
#include <zq4/dsp_fir.h>

#include "idsp/idsp_dump.h"

namespace {

// "name = v0 v1 ..." of n values.
template <typename T>
void row(const char *name, const T *v, int n)
{
    // snprintf returns the length it wanted to write, so "at" may pass the end of the buffer. The
    // loop test stops before the remaining size could go negative; a long row is cut short but
    // stays terminated.
    char line[256];
    int at = snprintf(line, sizeof line, "%s =", name);
    for (int i = 0; i < n && at < int(sizeof line); i++) at += snprintf(line + at, sizeof line - at, " %d", int(v[i]));
    log_printf("%s", line);
}

// The raw unsigned contents; value() applies the sign.
UW field(const UB *cmd, const dsp_field &f) { return dsp_field_get(cmd, f); }

// A field's value as its table prints it (signed where the field is).
int value(const UB *cmd, const dsp_field &f)
{
    const UW v = field(cmd, f);
    // Signed fields are sign-extended from their width in bytes: a one-byte 0xf0 is 240 and prints
    // as -16. A four-byte field skips the subtraction, because shifting 1u by 32 is undefined and
    // the plain conversion already carries the sign.
    if (f.flags == DSP_F_SDEC) {
        const unsigned bits = 8u * f.width;
        return bits < 32 && (v >> (bits - 1)) ? int(v) - int(1u << bits) : int(v);
    }
    return int(v);
}

// Finds a field by its exact name. A name that is not in the table yields the first field, so the
// lists of names below must match the field tables letter for letter.
template <size_t N>
const dsp_field &named(const dsp_field (&fields)[N], const char *name)
{
    for (const dsp_field &f : fields)
        if (strcmp(f.name, name) == 0) return f;
    return fields[0];
}

}  // namespace

extern "C" {

// The caller must pass a valid level; it is read without a null test. img_dump_asf uses this for
// its nested level as well.
void img_dump_idsp_level(const char *title, const hiso_level *r)
{
    log_printf("---- Dump idsp level: %s ----", title);
    log_printf("low = %d", r->low);
    log_printf("low_delta = %d", r->low_delta);
    log_printf("low_strength = %d", r->low_strength);
    log_printf("mid_strength = %d", r->mid_strength);
    log_printf("high = %d", r->high);
    log_printf("high_delta = %d", r->high_delta);
    log_printf("high_strength = %d", r->high_strength);
}

// Prints one sharpening set, then its level adjustment under the same title.
void img_dump_asf(const char *title, const hiso_asf *r)
{
    UH t[HISO_ASF_THRESHOLDS];
    // The two directional thresholds are worked out from the set by this call rather than printed
    // from a member, so the dump shows the derived values.
    img_high_iso_asf_thresholds(r, t);
    log_printf("---- Dump asf: %s ----", title);
    log_printf("specify_firs = %d", r->fir_select);
    // Only the first two coefficients and the one at index 224 are shown, to keep the line short.
    log_printf("fir_coefs = %d %d ... %d", r->fir_coeff[0], r->fir_coeff[1], r->fir_coeff[224]);
    row("iso_strengths", r->iso_strengths, 9);
    row("dir_strengths", r->dir_strengths, 9);
    log_printf("iso_strength = %d", r->iso_strength);
    log_printf("max_change = %d", r->max_change);
    log_printf("directional_decide_t0 = %d", t[0]);
    log_printf("directional_decide_t1 = %d", t[1]);
    log_printf("wide_edge_detect = %d", r->wide_edge_detect);
    img_dump_idsp_level(title, &r->level_str_adjust);
}

// Reads a built command image, not the request it came from, so it shows what was packed into the
// fields. The label and the lookup name are kept apart because they can differ: low_delta is
// stored as low_delt.
void img_dump_level_control(const char *title, const UB *cmd)
{
    namespace L = dsp_wire::luma_sharpening_level_control;
    // The fields in the order an engineer reads them, under the names the tuning files use.
    static const struct { const char *shown, *field; } order[] = {
        {"select", "select"}, {"group_index", "group_index"}, {"area", "area"}, {"low", "low"}, {"low_0", "low_0"},
        {"low_delta", "low_delt"}, {"low_val", "low_val"}, {"high", "high"}, {"high_0", "high_0"},
        {"high_delta", "high_delta"}, {"high_val", "high_val"}, {"base_val", "base_val"},
        {"level_control_clip_low", "level_control_clip_low"}, {"level_control_clip_low2", "level_control_clip_low2"},
        {"level_control_clip_high", "level_control_clip_high"}, {"level_control_clip_high2", "level_control_clip_high2"},
    };
    log_printf("---- Dump level control: %s ----", title);
    // Each label is paired with its field through named(), and value() turns the stored bytes into
    // a signed or unsigned number.
    for (const auto &o : order) log_printf("%s = %d", o.shown, value(cmd, named(L::fields, o.field)));
    log_printf("-------------------------------------");
}

void img_dump_chroma_noise(const char *title, const UB *cmd)
{
    namespace C = dsp_wire::chroma_noise_filter;
    // Only the fields listed here are printed, in this order; a field added to the command's table
    // has to be added here too.
    static const char *const order[] = {"enable", "mode", "shift_center_u", "shift_center_v", "shift_ring1",
                                        "shift_ring2", "target_u", "target_v", "thresh_u", "thresh_v"};
    // The first little-endian word of a command image is its code, ahead of the fields.
    log_printf("%s.cmd_code = 0x%x", title, unsigned(rd_le32(cmd)));
    for (const char *n : order) log_printf("%s.%s = %d", title, n, value(cmd, named(C::fields, n)));
}

void img_dump_cfa_noise(const char *title, const UB *cmd)
{
    log_printf("%s.cmd_code = 0x%x", title, unsigned(rd_le32(cmd)));
    // Walks the whole field table, so a new field shows up without a change here.
    for (const dsp_field &f : dsp_wire::cfa_noise_filter::fields) log_printf("%s.%s = %d", title, f.name, value(cmd, f));
    // These three 16-bit values are read at fixed byte offsets instead of through the field table,
    // so they do not follow a change of layout. The image must be at least 34 bytes long.
    log_printf("%s.enable_grgb_mismatch_correction = %d", title, int(rd_le16(cmd + 28)));
    log_printf("%s.thresh_grgb_mismatch_wide = %d", title, int(rd_le16(cmd + 30)));
    log_printf("%s.thresh_grgb_mismatch_reject = %d", title, int(rd_le16(cmd + 32)));
}

// Prints a whole parameter set by way of the helpers above. The set must be valid; nothing here
// tests for null.
void img_dump_high_iso_input(const hiso_param_set *p)
{
    log_printf("-----   Dumping HighISO Input Params Start  ------");
    // Paired by index with p->asf, so the order must follow the band numbering. If the band count
    // grew without a new name, the extra entry would be a null title.
    static const char *const asf_names[HISO_ASF_BANDS] = {"asf_info fullview", "asf_info quickview", "low_asf_info",
                                                          "medium_asf_info", "high_asf_info", "chroma_asf_info"};
    for (int i = 0; i < HISO_ASF_BANDS; i++) img_dump_asf(asf_names[i], &p->asf[i]);
    // The minimum and overall levels are printed for the high and medium bands only.
    img_dump_idsp_level("high_sharp_level_min", &p->level_min[HISO_HIGH]);
    img_dump_idsp_level("high_sharp_level_overall", &p->level_overall[HISO_HIGH]);
    img_dump_idsp_level("med_sharp_level_min", &p->level_min[HISO_MED]);
    img_dump_idsp_level("med_sharp_level_overall", &p->level_overall[HISO_MED]);
    const hiso_chroma_edge &e = p->chroma_edge;
    log_printf("high_iso_chroma_filt = %d %d %d %d", int(e.edge_start_cb), int(e.edge_start_cr), int(e.edge_end_cb), int(e.edge_end_cr));
    log_printf("chroma_filter_pre = %d %d", int(p->chroma_pre.noise_level_cb), int(p->chroma_pre.noise_level_cr));
    log_printf("chroma_filter_high = %d %d", int(p->chroma_high.noise_level_cb), int(p->chroma_high.noise_level_cr));
    // These three filters share one type with adaptation and maximum change, so one loop prints
    // them; the pre and high filters above print only noise levels.
    const struct { const char *n; const hiso_chroma_adapt *a; } adapt[] = {
        {"chroma_filter_med", &p->chroma_med}, {"chroma_filter_low", &p->chroma_low}, {"chroma_filter_very_low", &p->chroma_very_low}};
    for (const auto &c : adapt)
        log_printf("%s = %d %d %d %d %d %d", c.n, int(c.a->noise_level_cb), int(c.a->noise_level_cr), int(c.a->adaptation_cb),
                   int(c.a->adaptation_cr), int(c.a->maxchange_cb), int(c.a->maxchange_cr));
    // View 0 is the full view and view 1 the quick view, the same order as the first two
    // sharpening names.
    static const char *const views[2] = {"fullview", "quickview"};
    for (int v = 0; v < 2; v++) {
        const hiso_detail &d = p->detail[v];
        log_printf("luma_detail_preservation %s: edge_thresh = %d, bp = %d, coarse_strength = %d, wide_edge_detect = %d, "
                   "cfa_noise_filter_strength = %d",
                   views[v], d.edge_thresh, int(d.bp), int(d.coarse_strength), d.wide_edge_detect, d.cfa_noise_filter_strength);
        row("luma_detail_preservation attenuate", d.attenuate, 9);
    }
    // The chain keeps no multi-frame motion vectors or MCTF channel settings of its own: the
    // section stays empty.
    log_printf("-----   Dumping Multiframe related Input Params ------");
    log_printf("-----   Dumping HighISO Input Params End  ------");
}

// Unpacks a packed filter table: one block per direction, then a word of shifts. Each direction
// prints as one line with the centre tap last.
void img_util_dump_fir(const UB *table)
{
    log_printf("Dump FIR");
    for (unsigned d = 0; d < dsp_fir::dirs; d++) {
        const UB *blk = table + d * dsp_fir::block_size;
        char line[256];
        int at = 0;
        for (unsigned i = 0; i < dsp_fir::taps; i++) {
            int v;
            // The last tap is stored apart from the others, as a 9-bit signed number in the low
            // bits of the block's first word: 0x1f0 is 496 and prints as -16.
            if (i == dsp_fir::taps - 1) {
                const UW c = rd_le32(blk) & 0x1ffu;
                v = c & 0x100u ? int(c) - 512 : int(c);
            } else {
                // Every other tap has its own byte after that first word, at a position given by
                // the tap map and with a width that depends on the byte. The mask drops the bits
                // above the width, and the sign is then extended: in a 6-bit tap, 0x3f reads as
                // -1.
                const unsigned b = dsp_fir::fir_tap_byte[i], bits = dsp_fir::fir_tap_bits(b);
                const UW raw = blk[4 + b] & ((1u << bits) - 1);
                v = raw >> (bits - 1) ? int(raw) - int(1u << bits) : int(raw);
            }
            at += snprintf(line + at, sizeof line - at, "%4d ", v);
        }
        log_printf("%s", line);
    }
    // One word holds all the shifts, three bits per direction from the bottom up: 0x53 reads as 3,
    // 2, 1 for the first three directions.
    const UW sw = rd_le32(table + dsp_fir::shift_word_off);
    char line[64];
    int at = 0;
    for (unsigned d = 0; d < dsp_fir::dirs; d++) at += snprintf(line + at, sizeof line - at, "%4d ", int((sw >> (3 * d)) & 7u));
    log_printf("%s", line);
    log_printf("Dump FIR end");
}

// Expands the half-stored symmetric kernel into the full square. k holds plain signed taps, not
// the packed form that img_util_dump_fir reads.
void img_util_print_fir_table(const W *k)
{
    // The 7x7 from the first 24 taps in raster order, the centre, and their mirrors.
    W m[7][7] = {};
    for (unsigned i = 0; i < dsp_fir::taps - 1; i++) {
        // Tap offsets are relative to the centre, so adding 3 makes them indices. Offset row -1,
        // column 2 lands in [2][5], and its mirror through the centre is [4][1].
        const int r = dsp_fir::tap_row(i) + 3, c = dsp_fir::tap_col(i) + 3;
        m[r][c] = k[i];
        m[6 - r][6 - c] = k[i];
    }
    // The 24 taps and their mirrors fill 48 of the 49 cells; the centre is its own mirror and
    // comes from the last tap.
    m[3][3] = k[dsp_fir::taps - 1];
    for (int r = 0; r < 7; r++) {
        char line[64];
        int at = 0;
        for (int c = 0; c < 7; c++) at += snprintf(line + at, sizeof line - at, "%2d ", int(m[r][c]));
        log_printf("%s", line);
    }
}

}  // extern "C"
