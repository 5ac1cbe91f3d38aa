// Applying a loaded tuning to the image pipeline: each register is checked against the parameters
// the file gave, its table files are read, and its record goes to the pipeline's parameter command,
// in an order fixed by the pipeline mode and the tuning mode. The apply never stops early: every
// failure is ORed into its result and the remaining registers are still sent.
#include <stdint.h>
#include <string.h>

#include "aaa/exp_index.h"
#include "calib/tunivo_apply.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "storage/ff.h"
#include "tunivo_internal.h"

namespace {

tunivo_ctx &g = tunivo_context;

// The pipeline commands take addresses as UW, so whatever is passed here has to lie at an address
// a UW can hold.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The tables kept beside the register records.
struct tables {
    // Indexed by quick view and then by gain table: red, green even, green odd, blue. Records sent
    // to the pipeline hold addresses into this struct, which is why it has static storage and not
    // a place on the stack.
    UB vig[2][4][TUNIVO_VIG_TABLE_BYTES];
    // The gain pointers in these sets refer to `vig` above; vignette() sets them again at each
    // apply.
    tunivo_vig_set vig_set[2];
    UB cc_reg[TUNIVO_CC_REG_BYTES];
    UB cc_3d[TUNIVO_CC_3D_BYTES];
    UB warp[2][2][TUNIVO_WARP_TABLE_BYTES];   // [quick view][horizontal, vertical]
    UB warp_hor[2][TUNIVO_WARP_TABLE_BYTES];  // high-ISO luma and chroma
    // Same indexing as `warp`: quick view, then horizontal and vertical.
    UB ca[2][2][TUNIVO_CA_TABLE_BYTES];
};
tables t;

// The map description the pipeline answers with its buffer.
struct bpc_map {
    // This struct is exchanged with the pipeline by raw address, so the order and width of its
    // fields are part of the command's interface.
    UB enable;
    UB pad;
    UH width, height, pitch;
    UW buffer;     // the pipeline's map buffer
    UW capacity;   // its bytes
};

int send(UW code, UW p1, UW p2)
{
    // The top byte of the code selects the service: 0xc5 goes to the image algorithm, anything
    // else to the sensor image driver. Callers can therefore mix both kinds of code in one table.
    return (code >> 24) == 0xc5u ? VQP_img_algo_cmd(code, p1, p2) : VQP_sensor_img_cmd(code, p1, p2);
}

tunivo_reg *reg(const char *name) { return tunivo_find_reg(name); }

// Bit i of `received` stands for parameter i. With three parameters the mask is 7. From 32 on the
// mask is written out, because shifting a 32-bit value by 32 is undefined. A register without
// parameters does not count as received.
bool all_received(const tunivo_reg *r)
{
    const UW all = r->count >= 32 ? 0xffffffffu : (1u << r->count) - 1u;
    return r->count > 0 && (r->received & all) == all;
}

// The check's value: the record's first field when it is `enable`, `fir_strength` or
// `specify_firs` (by the type of parameter 0), else 0.
W first_value(const tunivo_reg *r)
{
    // Accepts a null register, so callers can pass on the result of reg() before tunivo_check_reg
    // has looked at it.
    if (r == nullptr || r->count == 0 || r->data == nullptr) return 0;
    const char *p0 = r->params[0].name;
    if (strcmp(p0, "enable") != 0 && strcmp(p0, "fir_strength") != 0 && strcmp(p0, "specify_firs") != 0) return 0;
    // Relies on parameter 0 lying at the start of the record. The signed types keep their sign,
    // which matters because a fir_strength of -1 has a meaning of its own.
    const void *d = r->data;
    switch (r->params[0].type) {
    case TUNIVO_U8: return *static_cast<const UB *>(d);
    case TUNIVO_S8: return *static_cast<const B *>(d);
    case TUNIVO_U16: return *static_cast<const UH *>(d);
    case TUNIVO_S16: return *static_cast<const H *>(d);
    case TUNIVO_U32:
    case TUNIVO_S32: {
        W v;
        memcpy(&v, d, sizeof v);
        return v;
    }
    default: return 0;
    }
}

// Used by tunivo_check_reg to leave out the warnings about single parameters.
bool preview_mode() { return tunivo_user_mode_index(g.system.tuning_mode) == 6; }

// Checks the register and, when it applies, sends its record with p1 = mode.
void apply_reg(W *result, const char *name, UW code, UW p1, W value)
{
    tunivo_reg *r = reg(name);
    // `value` decides what happens to a register the file does not mention at all: with 1 it is
    // skipped quietly, with 0 it makes the result -1. In both cases nothing is sent.
    if (tunivo_check_reg(r, result, value)) *result |= send(code, p1, addr(r->data));
}
// The same with the record's first field as the check's value.
void apply_first(W *result, const char *name, UW code, UW p1)
{
    tunivo_reg *r = reg(name);
    // The record's own first field takes the place of a fixed value. An untouched register is
    // therefore skipped when its enable field reads 1 and reported as missing when it reads 0.
    // Registers whose first parameter is not one of the three known names count as 0.
    if (tunivo_check_reg(r, result, first_value(r))) *result |= send(code, p1, addr(r->data));
}

// A table file into `dest`, `size` bytes; a failure keeps the previous table.
int read_into(char *path, UW size, void *dest, UW cap, const char *msg)
{
    // The size is often worked out from grid dimensions in the tuning file, so it is compared with
    // the room at the destination before anything is read.
    if (size > cap) {
        log_printf("[Error] %s table of %u bytes exceeds the pipeline's %u", path, unsigned(size), unsigned(cap));
        return -1;
    }
    // The file is read here first, so that a short read cannot leave `dest` half overwritten.
    // Being static, the buffer is shared by all calls and the function is not reentrant.
    static UB scratch[TUNIVO_CC_REG_BYTES > TUNIVO_WARP_TABLE_BYTES ? TUNIVO_CC_REG_BYTES : TUNIVO_WARP_TABLE_BYTES];
    if (tunivo_read_table(path, size, scratch) != 0) {
        log_printf("%s", msg);
        return -1;
    }
    memcpy(dest, scratch, size);
    return 0;
}

void aaa_and_exposure(W *result, UW mode)
{
    // A file that leaves this register out is no error, but the old record is then zeroed so that
    // no earlier switch settings stay behind. The same happens to an incomplete record, which also
    // makes the result -1.
    tunivo_reg *r = reg("aaa_function");
    if (tunivo_check_reg(r, result, 1)) {
        *result |= send(TUNIVO_IMG_AAA_SWITCH, addr(r->data), 0);
    } else if (r != nullptr) {
        memset(r->data, 0, sizeof(tunivo_aaa_function));
    }
    dly_tsk(33);
    r = reg("ae_info");
    if (tunivo_check_reg(r, result, 0)) {
        // Modes 1 to 4 get kind 3 and a log line, all others kind 1. The exposure record is sent
        // either way.
        UW kind = 1;
        if (mode >= 1 && mode <= 4) {
            log_printf("IA2-EXP module doesn't support still parameters");
            kind = 3;
        }
        // channel 0's record pair first, then the kind
        const tunivo_ae_info *a = static_cast<const tunivo_ae_info *>(r->data);
        // Only the first of the two records is filled; the second goes out as zeros. The indexes
        // are narrowed to 16 bits on the way.
        ae_exp_record pair[2] = {};
        pair[0].shutter = H(a->shutter_index), pair[0].agc = H(a->agc_index), pair[0].iris = H(a->iris_index);
        pair[0].dgain = UW(a->dgain);
        *result |= send(TUNIVO_IMG_AE_VIDEO, addr(pair), kind);
    }
    apply_reg(result, "ae_statistics_info", TUNIVO_SIMG_AE_STAT, mode, 1);
    apply_reg(result, "awb_statistics_info", TUNIVO_SIMG_AWB_STAT, mode, 1);
    r = reg("af_statistics_info");
    if (tunivo_check_reg(r, result, 1)) {
        *result |= send(TUNIVO_SIMG_AF_STAT, mode, addr(r->data));
        const tunivo_af_statistics_info *a = static_cast<const tunivo_af_statistics_info *>(r->data);
        // The second AF command takes just the tile geometry, as eight consecutive 16-bit values,
        // so the order of this list is part of the command.
        UH ex[8] = {a->af_tile_col_start,   a->af_tile_row_start,   a->af_tile_width,   a->af_tile_height,
                    a->af_tile_active_width, a->af_tile_active_height, a->af_tile_num_col, a->af_tile_num_row};
        *result |= send(TUNIVO_SIMG_AF_STAT_EX, mode, addr(ex));
    }
    r = reg("vin_sensor_info");
    if (tunivo_check_reg(r, result, 0)) {
        // Read, change and write back: the current block is fetched first so that replacing byte 0
        // leaves the other fields as the pipeline reported them.
        UB vin[16] = {};
        send(TUNIVO_SIMG_VIN_INFO_GET, 0, addr(vin));
        vin[0] = *static_cast<const UB *>(r->data);   // the sensor id
        *result |= send(TUNIVO_SIMG_VIN_INFO_SET, 0, addr(vin));
        // The task waits only when sensor information was sent, before the bad pixel map is
        // handled.
        dly_tsk(500);
    }
    r = reg("static_bad_pixel_correction");
    if (tunivo_check_reg(r, result, first_value(r))) {
        tunivo_static_bad_pixel_correction *b = static_cast<tunivo_static_bad_pixel_correction *>(r->data);
        // The pipeline owns the map buffer. The two calls below fill in its address and capacity,
        // so they must come before any test of `map`.
        bpc_map map{};
        send(TUNIVO_SIMG_BPC_MAP_ALLOC, mode, addr(&map));
        send(TUNIVO_SIMG_BPC_MAP_GET, mode, addr(&map));
        if (map.buffer == 0) {
            log_printf("[Error] Failed to allocate static_bad_pixel map buffer, buffer pointer is NULL!!");
            *result = -1;
        } else if (b->enable) {
            // Multiplied in 64 bits, since a product that wrapped round could pass the capacity
            // test: in 32 bits, 65536 by 65536 gives 0.
            const unsigned long long bytes = (unsigned long long)b->pixel_map_pitch * b->pixel_map_height;
            log_printf("%s %s", "map_path", b->map_path);
            // The map is read straight into the pipeline's buffer, so this test is what keeps the
            // file from running past its end. A map of zero bytes is refused as well.
            if (bytes == 0 || bytes > map.capacity) {
                log_printf("[Error] static_bad_pixel map of %llu bytes does not fit the pipeline's %u", bytes,
                           unsigned(map.capacity));
                *result = -1;
            } else if (tunivo_read_table(b->map_path, UW(bytes), reinterpret_cast<void *>(uintptr_t(map.buffer))) != 0) {
                log_printf("[Error] static_bad_pixel map file open or read fails!");
                *result = -1;
            }
        }
        map.enable = b->enable, map.width = b->pixel_map_width, map.height = b->pixel_map_height;
        map.pitch = b->pixel_map_pitch;
        *result |= send(TUNIVO_SIMG_BPC_MAP_SET, mode, addr(&map));
        *result |= send(TUNIVO_IMG_BPC_DONE, 8, 0);
    }
}

void vignette(W *result, UW mode, int qv)
{
    // `qv` picks both the register and the table set, so the normal and quick view gains are kept
    // apart.
    tunivo_reg *r = reg(qv ? "vignette_compensation_qv" : "vignette_compensation");
    tunivo_vig_set &set = t.vig_set[qv];
    send(TUNIVO_SIMG_VIG_GET, mode, addr(&set));
    // Done after the GET, which is handed the whole set to fill, so the pointers lead to our own
    // tables whatever the pipeline answered.
    for (int i = 0; i < 4; i++) set.gain[i] = t.vig[qv][i];
    const W en = first_value(r);
    // The check also returns 1 for a register that is given but disabled, hence the second test of
    // `en`. A missing, incomplete or disabled register ends in the else branch and is sent as
    // switched off.
    if (tunivo_check_reg(r, result, en) && en) {
        tunivo_vignette_compensation *v = static_cast<tunivo_vignette_compensation *>(r->data);
        set.enable = v->enable, set.gain_shift = v->gain_shift;
        // The read changes all four gain tables or none, so after a failure the set goes out with
        // the gains from before.
        if (tunivo_read_vignette(v->gain_path, &set) != 0) *result = -1;
    } else {
        set.enable = 0, set.gain_shift = 0;
    }
    *result |= send(TUNIVO_SIMG_VIG_SET, mode, addr(&set));
    *result |= send(TUNIVO_SIMG_VIG_STILL, mode != 0, 0);
}

// A grid has one more point than cells in each direction, at two bytes a point. For 32 by 48 cells
// that is 2 * 33 * 49 = 3234 bytes. The casts come before the additions, so a width of 255 gives
// 256 and not 0.
UW warp_bytes(UB w, UB h) { return 2u * (UW(w) + 1u) * (UW(h) + 1u); }

void warp(W *result, UW mode, int qv)
{
    tunivo_reg *r = reg(qv ? "warp_compensation_qv" : "warp_compensation");
    tunivo_reg *z = reg(qv ? "dzoom_qv" : "dzoom");
    const W en = first_value(r);
    if (!tunivo_check_reg(r, result, en)) return;
    // Called for its log line and its effect on the result. The zoom record's address is passed on
    // below even when this check fails, and a missing zoom register is passed as address 0.
    tunivo_check_reg(z, result, 1);
    tunivo_warp_compensation *w = static_cast<tunivo_warp_compensation *>(r->data);
    const char *msg = qv ? "[Error] Warp qv table file open fails!" : "[Error] Warp table file open fails!";
    // A disabled warp reads no files but is still sent, so that the pipeline learns it is off.
    if (w->enable) {
        if (read_into(w->warp_horizontal_table_path, warp_bytes(w->grid_array_width, w->grid_array_height),
                      t.warp[qv][0], TUNIVO_WARP_TABLE_BYTES, msg) != 0)
            *result = -1;
        if (w->vert_warp_enable &&
            read_into(w->warp_vertical_table_path,
                      warp_bytes(w->vert_warp_grid_array_width, w->vert_warp_grid_array_height), t.warp[qv][1],
                      TUNIVO_WARP_TABLE_BYTES, msg) != 0)
            *result = -1;
    }
    // The addresses are stored in the register's own record, which the pipeline receives by
    // address. They are set whether or not a new table was read, so after a failure they lead to
    // the previous table.
    w->horz_table_addr = addr(t.warp[qv][0]);
    w->vert_table_addr = addr(t.warp[qv][1]);
    // Both warp commands take this pair: the warp record, then the digital zoom record.
    UW h[2] = {addr(w), addr(z ? z->data : nullptr)};
    *result |= send(TUNIVO_SIMG_WARP_H, mode, addr(h));
    *result |= send(TUNIVO_SIMG_WARP_V, mode, addr(h));
}

void aberration(W *result, UW mode, int qv)
{
    tunivo_reg *r = reg(qv ? "chromatic_aberration_correction_qv" : "chromatic_aberration_correction");
    UB cfg[64] = {};
    if (send(TUNIVO_SIMG_CA_GET, mode, addr(cfg)) < 0) {
        log_printf("[Error] Failed to get ca warp config.");
        *result = -1;
    }
    const W en = first_value(r);
    if (!tunivo_check_reg(r, result, en)) return;
    tunivo_chromatic_aberration_correction *c = static_cast<tunivo_chromatic_aberration_correction *>(r->data);
    const char *msg = qv ? "[Error] CA qv table file open fails!" : "[Error] CA table file open fails!";
    if (c->enable) {
        // Each pass has its own flag, and its table file is needed only when that flag is set.
        // Both table addresses go into the request regardless.
        if (c->horz_warp_enable &&
            read_into(c->warp_horz_table_path, warp_bytes(c->horz_pass_grid_array_width, c->horz_pass_grid_array_height),
                      t.ca[qv][0], TUNIVO_CA_TABLE_BYTES, msg) != 0)
            *result = -1;
        if (c->vert_warp_enable &&
            read_into(c->warp_vert_table_path, warp_bytes(c->vert_pass_grid_array_width, c->vert_pass_grid_array_height),
                      t.ca[qv][1], TUNIVO_CA_TABLE_BYTES, msg) != 0)
            *result = -1;
    }
    UW rec[3] = {addr(c), addr(t.ca[qv][0]), addr(t.ca[qv][1])};
    *result |= send(TUNIVO_SIMG_CA_SET, mode, addr(rec));
}

void color_correction(W *result, UW mode)
{
    tunivo_reg *r = reg("color_correction");
    // Checked with 0, so a file without this register makes the result -1 and none of the colour
    // commands below are sent.
    if (!tunivo_check_reg(r, result, 0)) return;
    tunivo_color_correction *c = static_cast<tunivo_color_correction *>(r->data);
    log_printf("%s %s", "reg_path", c->reg_path);
    // Both table files have fixed sizes. If one cannot be read, its previous contents are sent
    // again and the error shows only in the result.
    if (read_into(c->reg_path, TUNIVO_CC_REG_BYTES, t.cc_reg, TUNIVO_CC_REG_BYTES,
                  "[Error] color_correction cc_reg file read or open error!") != 0)
        *result = -1;
    log_printf("%s %s", "three_d_path", c->three_d_path);
    if (read_into(c->three_d_path, TUNIVO_CC_3D_BYTES, t.cc_3d, TUNIVO_CC_3D_BYTES,
                  "[Error] color_correction cc_3d file read or open error!") != 0)
        *result = -1;
    *result |= send(TUNIVO_SIMG_CC_REG, mode, addr(t.cc_reg));
    *result |= send(TUNIVO_SIMG_CC_3D, mode, addr(t.cc_3d));
    // The colour correction goes out as a request: the 3-D file's address and a word.
    UW req[2] = {0, 0};
    *result |= send(TUNIVO_SIMG_CC_ENABLE, mode, addr(req));
    req[0] = addr(t.cc_3d), req[1] = 0;
    *result |= send(TUNIVO_SIMG_CC_SET, mode, addr(req));
}

// A high or medium sharpening FIR whose strength is -1 takes its coefficients from the internal
// register when they sum (in absolute value) above 0.
void sharp_fir(W *result, const char *name, UW code, UW mode, const H *internal)
{
    tunivo_reg *r = reg(name);
    if (!tunivo_check_reg(r, result, first_value(r))) return;
    tunivo_sharpening_fir *f = static_cast<tunivo_sharpening_fir *>(r->data);
    // A strength of -1 gets this far only when all parameters were received, because the check
    // lets an incomplete FIR through only for other strengths.
    if (f->fir_strength == -1) {
        int sum = 0;
        // Absolute values are summed because coefficients of opposite sign would cancel: 4 and -4
        // add up to 0 although a filter is set, while their absolute sum is 8.
        for (int i = 0; i < 10; i++) sum += internal[i] < 0 ? -internal[i] : internal[i];
        if (sum > 0) {
            memcpy(f->fir_coefs, internal, sizeof f->fir_coefs);
        } else {
            // The internal register holds no filter either. The record is still sent as it stands
            // and the failure is kept in the result.
            log_printf("[Error] %s is not set fir!", name);
            *result = -1;
        }
    }
    *result |= send(code, mode, addr(f));
}

// Pairs a register name with the command that takes its record. The order of entries in the tables
// below is the order in which the records are sent.
struct reg_code {
    const char *name;
    UW code;
};

void apply_list(W *result, const reg_code *list, size_t n, UW mode)
{
    for (size_t i = 0; i < n; i++) apply_first(result, list[i].name, list[i].code, mode);
}

// Sent in all modes of the full sequence except 3, which uses the high-ISO tables instead.
const reg_code main_sharpening[] = {
    {"spatial_filter", TUNIVO_SIMG_SPATIAL},
    {"directional_sharpening", TUNIVO_SIMG_DIR_SHARP},
    {"sharpening_fir", TUNIVO_SIMG_SHARP_FIR},
    {"sharpening_coring", TUNIVO_SIMG_SHARP_CORING},
    {"sharpening_signal_retain_level", TUNIVO_SIMG_SHARP_RETAIN},
    {"sharpening_level_minimum", TUNIVO_SIMG_SHARP_MIN},
    {"sharpening_level_overall", TUNIVO_SIMG_SHARP_OVERALL},
    {"sharpening_max_change", TUNIVO_SIMG_SHARP_MAX_CHANGE},
};

// The mode 3 registers are split over three tables because the high and medium FIR records go out
// between them, and those need sharp_fir rather than the plain apply.
const reg_code high_iso_filters[] = {
    {"advanced_spatial_filter", TUNIVO_SIMG_ASF},
    {"low_advanced_spatial_filter", TUNIVO_SIMG_LOW_ASF},
    {"med_advanced_spatial_filter", TUNIVO_SIMG_MED_ASF},
    {"high_advanced_spatial_filter", TUNIVO_SIMG_HIGH_ASF},
    {"chroma_advanced_spatial_filter", TUNIVO_SIMG_CHROMA_ASF},
    {"luma_detail_preservation", TUNIVO_SIMG_LUMA_DETAIL},
    {"high_iso_chroma_filt", TUNIVO_SIMG_HISO_CHROMA_FILT},
    {"high_iso_chroma_filter_pre", TUNIVO_SIMG_HISO_CF_PRE},
    {"high_iso_chroma_filter_high", TUNIVO_SIMG_HISO_CF_HIGH},
    {"high_iso_chroma_filter_med", TUNIVO_SIMG_HISO_CF_MED},
    {"high_iso_chroma_filter_low", TUNIVO_SIMG_HISO_CF_LOW},
    {"high_iso_chroma_filter_very_low", TUNIVO_SIMG_HISO_CF_VERY_LOW},
    {"high_directional_sharpening", TUNIVO_SIMG_HIGH_DIR_SHARP},
    {"high_spatial_filter", TUNIVO_SIMG_HIGH_SPATIAL},
};
const reg_code high_sharpening[] = {
    {"high_sharpening_coring", TUNIVO_SIMG_HIGH_SHARP_CORING},
    {"high_sharpening_signal_retain_level", TUNIVO_SIMG_HIGH_SHARP_RETAIN},
    {"high_sharpening_level_minimum", TUNIVO_SIMG_HIGH_SHARP_MIN},
    {"high_sharpening_level_overall", TUNIVO_SIMG_HIGH_SHARP_OVERALL},
    {"high_sharpening_max_change", TUNIVO_SIMG_HIGH_SHARP_MAX_CHANGE},
    {"med_directional_sharpening", TUNIVO_SIMG_MED_DIR_SHARP},
    {"med_spatial_filter", TUNIVO_SIMG_MED_SPATIAL},
};
const reg_code med_sharpening[] = {
    {"med_sharpening_coring", TUNIVO_SIMG_MED_SHARP_CORING},
    {"med_sharpening_signal_retain_level", TUNIVO_SIMG_MED_SHARP_RETAIN},
    {"med_sharpening_level_minimum", TUNIVO_SIMG_MED_SHARP_MIN},
    {"med_sharpening_level_overall", TUNIVO_SIMG_MED_SHARP_OVERALL},
    {"med_sharpening_max_change", TUNIVO_SIMG_MED_SHARP_MAX_CHANGE},
};

void hor_warp(W *result, const char *name, UW mode, const char *msg)
{
    tunivo_reg *r = reg(name);
    if (!tunivo_check_reg(r, result, 0)) return;
    // The chroma register is read through the luma type as well, so the two records must keep the
    // same layout.
    tunivo_warp_hor_luma_compensation *w = static_cast<tunivo_warp_hor_luma_compensation *>(r->data);
    // A name containing "chroma" selects table 1, anything else table 0, so the two steps do not
    // overwrite each other's tables.
    UB *table = t.warp_hor[strstr(name, "chroma") != nullptr];
    if (read_into(w->warp_horizontal_table_path, warp_bytes(w->grid_array_width, w->grid_array_height), table,
                  TUNIVO_WARP_TABLE_BYTES, msg) != 0)
        *result = -1;
    // Here the second word is the table itself, whereas warp() passes the zoom record in that
    // place.
    UW h[2] = {addr(w), addr(table)};
    *result |= send(TUNIVO_SIMG_WARP_H, mode, addr(h));
}

void short_sequence(W *result, UW mode)
{
    // The sequence for the R2R stage. It stops after the white balance gains, so no warp, colour
    // or sharpening registers are sent.
    aaa_and_exposure(result, mode);
    vignette(result, mode, 0);
    tunivo_reg *r = reg("chromatic_aberration_correction");
    UB cfg[64] = {};
    send(TUNIVO_SIMG_CA_GET, mode, addr(cfg));
    if (tunivo_check_reg(r, result, first_value(r))) {
        tunivo_chromatic_aberration_correction *c = static_cast<tunivo_chromatic_aberration_correction *>(r->data);
        // Aberration correction is forced off for this stage. The flags are cleared in the loaded
        // record itself, not in a copy, so they stay cleared for a later apply until the register
        // is filled again.
        c->enable = 0, c->horz_warp_enable = 0, c->vert_warp_enable = 0;
        *result |= send(TUNIVO_SIMG_CA_SET, mode, addr(c));
    }
    apply_first(result, "static_black_level", TUNIVO_SIMG_BLACK_LEVEL, mode);
    apply_first(result, "auto_bad_pixel_correction", TUNIVO_SIMG_AUTO_BPC, mode);
    apply_first(result, "anti_aliasing", TUNIVO_SIMG_ANTI_ALIASING, mode);
    apply_first(result, "cfa_leakage_filter", TUNIVO_SIMG_CFA_LEAKAGE, mode);
    r = reg("global_dgain");
    // The gain goes by value in p1, unlike most records, which go by address.
    if (tunivo_check_reg(r, result, 0)) *result |= send(TUNIVO_IMG_GLOBAL_DGAIN, *static_cast<const UW *>(r->data), 0);
    apply_reg(result, "wb_gains", TUNIVO_IMG_WB_GAINS, mode, 0);
}

void full_sequence(W *result, UW mode, int qv)
{
    if (mode == 5) {
        tunivo_reg *r = reg("night_portrait");
        if (r != nullptr) {
            // These two parameters may be left out of the file. Marking them as received before
            // the check keeps their absence from making the register incomplete.
            for (UW i = 0; i < r->count; i++)   // radius and table count as given
                if (strcmp(r->params[i].name, "radius") == 0 || strcmp(r->params[i].name, "table") == 0)
                    r->received |= 1u << i;
            if (tunivo_check_reg(r, result, 0)) {
                tunivo_night_portrait *n = static_cast<tunivo_night_portrait *>(r->data);
                *result |= send(TUNIVO_SIMG_NIGHT_PORTRAIT, mode, addr(n));
                // The four input images take slots 0 to 3 of ext_raw_info in this order: first
                // luma, first chroma, second luma, second chroma.
                char *paths[4] = {n->first_luma_path, n->first_chroma_path, n->second_luma_path, n->second_chroma_path};
                for (int i = 0; i < 4; i++) {
                    tunivo_fix_drive(paths[i]);
                    strncpy(tunivo_data.ext_raw_info[i].raw_path, paths[i], sizeof tunivo_data.ext_raw_info[i].raw_path - 1);
                }
                *result |= send(TUNIVO_SIMG_NP_TABLE, mode, addr(n->table));
            }
        }
    }
    aaa_and_exposure(result, mode);
    vignette(result, mode, 0);
    // Quick view variants follow directly after their normal counterparts, and only when the
    // pipeline reported a usable quick view size.
    if (qv) vignette(result, mode, 1);
    warp(result, mode, 0);
    if (qv) warp(result, mode, 1);
    aberration(result, mode, 0);
    if (qv) aberration(result, mode, 1);
    apply_first(result, "static_black_level", TUNIVO_SIMG_BLACK_LEVEL, mode);
    apply_first(result, "auto_bad_pixel_correction", TUNIVO_SIMG_AUTO_BPC, mode);
    apply_first(result, "anti_aliasing", TUNIVO_SIMG_ANTI_ALIASING, mode);
    apply_first(result, "cfa_leakage_filter", TUNIVO_SIMG_CFA_LEAKAGE, mode);
    apply_first(result, "cfa_noise_filter", TUNIVO_SIMG_CFA_NOISE, mode);
    tunivo_reg *r = reg("global_dgain");
    if (tunivo_check_reg(r, result, 0)) *result |= send(TUNIVO_IMG_GLOBAL_DGAIN, *static_cast<const UW *>(r->data), 0);
    apply_reg(result, "wb_gains", TUNIVO_IMG_WB_GAINS, mode, 0);
    apply_reg(result, "dgain_saturation_level", TUNIVO_SIMG_DGAIN_SAT, mode, 0);
    apply_first(result, "local_exposure", TUNIVO_SIMG_LOCAL_EXPOSURE, mode);
    color_correction(result, mode);
    apply_reg(result, "tone_curve", TUNIVO_SIMG_TONE_CURVE, mode, 0);
    apply_reg(result, "rgb_to_yuv_matrix", TUNIVO_SIMG_RGB_TO_YUV, mode, 0);
    apply_first(result, "chroma_scale", TUNIVO_SIMG_CHROMA_SCALE, mode);
    apply_first(result, "chroma_median_filter", TUNIVO_SIMG_CHROMA_MEDIAN, mode);
    apply_first(result, "demosaic", TUNIVO_SIMG_DEMOSAIC, mode);
    apply_first(result, "gb_gr_mismatch_correct", TUNIVO_SIMG_GBGR, mode);
    if (mode == 0) {
        r = reg("video_mctf");
        // Saved before the check, which can itself add bits to `received`, so that this tells what
        // the file really gave.
        const UW got = r ? r->received : 0;
        if (tunivo_check_reg(r, result, first_value(r))) {
            *result |= send(TUNIVO_SIMG_VIDEO_MCTF, mode, addr(r->data));
        } else if (got != 0) {
            // An incomplete video_mctf is sent anyway, although the check has already set the
            // result to -1. A non-zero `got` also proves that r is not null here.
            log_printf("[Compatibility Execute] %s", r->name);
            *result |= send(TUNIVO_SIMG_VIDEO_MCTF, mode, addr(r->data));
        }
    }
    if (mode == 0 || mode == 2 || mode == 4) apply_first(result, "chroma_filt", TUNIVO_SIMG_CHROMA_FILT, mode);
    if (mode == 3) {
        apply_list(result, high_iso_filters, sizeof high_iso_filters / sizeof high_iso_filters[0], mode);
        // The internal coefficients are passed along for the case of strength -1.
        sharp_fir(result, "high_sharpening_fir", TUNIVO_SIMG_HIGH_SHARP_FIR, mode, g.internal.high_sharpening_fir_fir_coefs);
        apply_list(result, high_sharpening, sizeof high_sharpening / sizeof high_sharpening[0], mode);
        sharp_fir(result, "med_sharpening_fir", TUNIVO_SIMG_MED_SHARP_FIR, mode, g.internal.med_sharpening_fir_fir_coefs);
        apply_list(result, med_sharpening, sizeof med_sharpening / sizeof med_sharpening[0], mode);
        hor_warp(result, "warp_hor_luma_compensation", mode, "[Error] Warp table file open fails!(Luma step)");
        hor_warp(result, "warp_hor_chroma_compensation", mode, "[Error] Warp table file open fails!(Chroma step)");
    } else {
        if (mode == 4) {
            apply_first(result, "color_dependent_noise_reduction", TUNIVO_SIMG_CDNR, mode);
            // The same register as in the mode 3 table, but mode 4 sends it under a different
            // command.
            apply_first(result, "advanced_spatial_filter", TUNIVO_SIMG_ADV_ASF, mode);
        }
        apply_list(result, main_sharpening, sizeof main_sharpening / sizeof main_sharpening[0], mode);
    }
    // Multi-frame high ISO is switched on for these two tuning modes and explicitly off for the
    // rest, so no setting survives from an earlier apply. The MCTF record is sent in both cases.
    const int tm = g.tuning_mode;
    if (tm == TUNIVO_MULTI_SHOT_MF_HISO || tm == TUNIVO_MULTI_SHOT_FULL_MFHISO) {
        *result |= send(TUNIVO_SIMG_MF_HISO_ON, 1, 0);
        *result |= send(TUNIVO_SIMG_MF_HISO_MCTF, mode, addr(tunivo_data.ext_mf_hiso_mctf));
    } else {
        *result |= send(TUNIVO_SIMG_MF_HISO_ON, 0, 0);
        *result |= send(TUNIVO_SIMG_MF_HISO_MCTF, mode, addr(tunivo_data.ext_mf_hiso_mctf));
    }
    *result |= send(TUNIVO_SIMG_BATCH_START, 0, 0);
    tunivo_reg *ca = tunivo_find_ext_reg("chromatic_aberration_correction");
    // Comes last: after the batch start, the aberration settings are read back from the pipeline
    // into the extra register, if there is one.
    if (ca != nullptr) *result |= send(TUNIVO_SIMG_CA_GET, mode, addr(ca->data));
}

}  // namespace

// Decides whether a register's record is to be sent, returning 1 for yes. It may complete the
// received bits for parameters that can be left out, and a register it finds incomplete sets the
// result to -1. A null register returns 0 and leaves the result alone.
extern "C" int tunivo_check_reg(tunivo_reg *r, W *result, W value)
{
    if (r == nullptr) return 0;
    if (all_received(r)) {
        log_printf("[Execute] %s", r->name);
        return 1;
    }
    // Reached only by incomplete registers. With no parameter given and a value of 1, the register
    // is simply not in use, so the result stays as it is.
    if (r->received == 0 && value == 1) {
        log_printf("[Skip] %s", r->name);
        return 0;
    }
    // From here on an incomplete register can still pass, but only if its first parameter was
    // given, since that one says which others are needed.
    if (r->count > 0 && (r->received & 1u)) {
        const char *p0 = r->params[0].name;
        // Switching a block off needs no parameters beyond `enable`, so the incomplete record is
        // good enough to send.
        if (strcmp(p0, "enable") == 0 && value == 0) {
            log_printf("[Disable] %s", r->name);
            return 1;
        }
        if (strcmp(p0, "fir_strength") == 0 && value != -1) {
            log_printf("[Execute] %s", r->name);
            return 1;
        }
        if (strcmp(p0, "specify_firs") == 0) {
            // Marks the parameters that the chosen variant does not need: value 0 covers
            // parameters 1 to 3 (mask 0xe), value 1 only parameter 1 (mask 0x2). With any other
            // value all parameters must have been given.
            r->received |= value == 0 ? 0xeu : value == 1 ? 0x2u : 0u;
            if (all_received(r)) {
                log_printf("[Execute] %s", r->name);
                return 1;
            }
        }
    }
    // These three registers share one record type and may leave out the level-based strength
    // settings.
    const bool spatial = strcmp(r->name, "spatial_filter") == 0 || strcmp(r->name, "high_spatial_filter") == 0 ||
                         strcmp(r->name, "med_spatial_filter") == 0;
    if (spatial) {
        for (UW i = 0; i < r->count; i++)
            if (strcmp(r->params[i].name, "level_str_adjust_not_T0T1_level_based") == 0 && !(r->received & (1u << i))) {
                r->received |= 0x7f80u;   // parameters 7 to 14
                // The default that goes with the parameters just marked. Everything outside that
                // group must still have come from the file, which the next test checks.
                static_cast<tunivo_spatial_filter *>(r->data)->level_str_adjust_not_T0T1_level_based = 0;
            }
        if (all_received(r)) {
            log_printf("[Execute] %s", r->name);
            return 1;
        }
    }
    // Names the missing parameters one by one, except in preview mode. The bound of 32 keeps the
    // shift defined. The result becomes -1 with or without the warnings.
    if (!preview_mode())
        for (UW i = 0; i < r->count && i < 32; i++)
            if (!(r->received & (1u << i))) log_printf("[Warning] %s.%s not set!", r->name, r->params[i].name);
    *result = -1;
    return 0;
}

// Reads exactly `size` bytes, returning -1 when the file cannot be opened and -2 when it is too
// short. After -2 `dest` may be partly written; read_into guards against that with its scratch
// buffer. The path is not const because tunivo_fix_drive works on it in place.
extern "C" int tunivo_read_table(char *path, UW size, void *dest)
{
    tunivo_fix_drive(path);
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        log_printf("[Error] Ext file open fails! %s", path);
        return -1;
    }
    // The whole table is requested as a single item, so a file even one byte short gives 0. The
    // file is closed before the count is looked at, which covers both outcomes.
    const UW got = ff_fread(dest, size, 1, f);
    ff_fclose(f);
    if (got != 1) {
        log_printf("[Error] Ext file read error!");
        return -2;
    }
    return 0;
}

// The file holds four gain tables of equal size back to back: red, green even, green odd and blue.
// The set's gain pointers must already lead to writable tables.
extern "C" int tunivo_read_vignette(char *path, tunivo_vig_set *set)
{
    static const char *const msgs[4] = {
        "[Error] Vignette file read red gain table error!", "[Error] Vignette file read green even table error!",
        "[Error] Vignette file read green odd gain table error!", "[Error] Vignette file read blue gain error!"};
    tunivo_fix_drive(path);
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        log_printf("[Error] Vignette file open fails!");
        return -1;
    }
    // Read whole before any table changes, so that a short file keeps the previous tables.
    static UB tmp[4][TUNIVO_VIG_TABLE_BYTES];
    int rc = 0;
    // Stops at the first failed read, so one message names the table where the file ended. The
    // close below is reached either way.
    for (int i = 0; i < 4 && rc == 0; i++)
        if (ff_fread(tmp[i], TUNIVO_VIG_TABLE_BYTES, 1, f) != 1) {
            log_printf("%s", msgs[i]);
            rc = -1;
        }
    ff_fclose(f);
    if (rc == 0)
        for (int i = 0; i < 4; i++) memcpy(set->gain[i], tmp[i], TUNIVO_VIG_TABLE_BYTES);
    return rc;
}

// Entry point of the apply. The blending, raw subtraction and Y2Y stages return 1. The other
// tuning modes return the collected result, which is 0 when no register check failed and every
// counted command returned 0.
extern "C" int tunivo_apply(UW arg)
{
    // The low four bits select the pipeline mode and the rest is ignored: 0x13 gives mode 3.
    const UW mode = arg & 0xfu;
    W result = 0;
    // The blending and raw-subtraction stages only name their inputs: nothing goes to the pipeline.
    if (g.tuning_mode == TUNIVO_SINGLE_STAGE_BLENDING) {
        char *paths[6] = {tunivo_data.blending.first_luma_path,  tunivo_data.blending.first_chroma_path,
                          tunivo_data.blending.second_luma_path, tunivo_data.blending.second_chroma_path,
                          tunivo_data.blending.alpha_y_path,     tunivo_data.blending.alpha_uv_path};
        // Slot i of ext_raw_info takes path i, so the order of the list above fixes which input
        // each slot stands for.
        for (int i = 0; i < 6; i++) {
            tunivo_fix_drive(paths[i]);
            // The slot is cleared in full first, since the copy below replaces just 64 bytes. Each
            // source field must have that many bytes to read.
            memset(tunivo_data.ext_raw_info[i].raw_path, 0, sizeof tunivo_data.ext_raw_info[i].raw_path);
            memcpy(tunivo_data.ext_raw_info[i].raw_path, paths[i], 64);
        }
        return 1;
    }
    if (g.tuning_mode == TUNIVO_SINGLE_STAGE_RAW_SUBTRACTION) {
        // Slot 0 gets the main raw file and slot 1 the extra one.
        char *paths[2] = {g.system.raw_path, g.system.extra_raw_path};
        for (int i = 0; i < 2; i++) {
            tunivo_fix_drive(paths[i]);
            memset(tunivo_data.ext_raw_info[i].raw_path, 0, sizeof tunivo_data.ext_raw_info[i].raw_path);
            memcpy(tunivo_data.ext_raw_info[i].raw_path, paths[i], 64);
        }
        return 1;
    }
    // Raw size and pipeline mode are sent ahead of any register record. The answers to these
    // set-up commands do not enter the result.
    send(TUNIVO_SIMG_RAW_SIZE, g.system.raw_width, g.system.raw_height);
    send(TUNIVO_SIMG_PIPE_MODE, mode, 0);
    // A mode above 4 is reported but not refused. Mode 5 gets this line too and still runs its
    // night portrait step in full_sequence.
    if (mode > 4) log_printf("\033[31mUnknown fv_mode %d\033[0m", int(mode));
    UH qv_size[2] = {0, 0};
    // Quick view counts as present only if the query succeeds and neither dimension is 0. Starting
    // from zeros means that an answer left unfilled also reads as absent.
    const bool qv = send(TUNIVO_SIMG_QV_SIZE_GET, addr(qv_size), 0) >= 0 && qv_size[0] != 0 && qv_size[1] != 0;
    UH window[7] = {g.system.raw_bayer, 0, 0, g.system.raw_width, g.system.raw_height, 1, 1};
    send(TUNIVO_SIMG_STILL_WINDOW, 1, addr(window));

    switch (g.tuning_mode) {
    case TUNIVO_SINGLE_STAGE_Y2Y: {
        // This stage does its work in mode 4 only. In other modes the set-up commands above have
        // been sent and nothing more follows.
        if (mode != 4) return 1;
        send(TUNIVO_SIMG_BATCH_START, 5, 0);
        static const reg_code y2y[] = {
            {"sharpening_fir", TUNIVO_SIMG_SHARP_FIR},
            {"chroma_median_filter", TUNIVO_SIMG_CHROMA_MEDIAN},
            {"sharpening_coring", TUNIVO_SIMG_SHARP_CORING},
            {"spatial_filter", TUNIVO_SIMG_SPATIAL},
            {"directional_sharpening", TUNIVO_SIMG_DIR_SHARP},
            {"sharpening_signal_retain_level", TUNIVO_SIMG_SHARP_RETAIN},
            {"sharpening_level_minimum", TUNIVO_SIMG_SHARP_MIN},
            {"sharpening_level_overall", TUNIVO_SIMG_SHARP_OVERALL},
            {"sharpening_max_change", TUNIVO_SIMG_SHARP_MAX_CHANGE},
        };
        // The records are sent with 0xfefe0004 as their mode word, whose low four bits are the
        // mode 4 tested above. The run command below must come after them, so that it works with
        // the new settings.
        apply_list(&result, y2y, sizeof y2y / sizeof y2y[0], 0xfefe0004u);
        UW batch[3] = {3, 8192, 5};
        send(TUNIVO_SIMG_BATCH_RUN, addr(batch), 0);
        return 1;
    }
    case TUNIVO_SINGLE_STAGE_R2R: short_sequence(&result, mode); return result;
    // Every other tuning mode runs the full sequence, the two multi-shot high-ISO modes included;
    // those are told apart only near its end.
    default: full_sequence(&result, mode, qv); return result;
    }
}

// Returns the table kept by the last successful read. The pointer stays valid, but a later apply
// changes the contents behind it.
extern "C" const UB *tunivo_cc_table(int three_d) { return three_d ? t.cc_3d : t.cc_reg; }
extern "C" const tunivo_vig_set *tunivo_vig_table(int quick_view) { return &t.vig_set[quick_view ? 1 : 0]; }

// A quality outside 1 to 100 is replaced by 100 instead of being refused: both 0 and 101 store
// 100, and the call still returns 0.
extern "C" int tunivo_set_jpg_quality(UB quality)
{
    if (quality == 0 || quality > 100) {
        log_printf("jpg_quality should be within[1:100]");
        quality = 100;
    }
    tunivo_aux_state.jpg_quality = quality;
    // Set for a replaced value as well, so the flag says that a quality was requested, not that it
    // was in range.
    tunivo_aux_state.jpg_quality_set = 1;
    log_printf("Set internal jpg quality =%d ", quality);
    return 0;
}

extern "C" int tunivo_get_jpg_quality(void) { return tunivo_aux_state.jpg_quality; }
