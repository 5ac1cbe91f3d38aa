// Capturing the image pipeline's state as a tuning: the system register filled from the camera,
// the registers read back from the pipeline with the ones that do not belong to the pipeline mode
// pruned, and the save of the text file with its table files beside it.
#include <stdint.h>
#include <string.h>

#include "calib/tunivo_apply.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "storage/ff.h"
#include "tunivo_internal.h"

namespace {

// The functions below share this context: its register lists, user and tuning modes and system
// register. tunivo_fill_system marks registers as received, tunivo_read_back fills their data and
// clears marks, and tunivo_save_tables acts on the marks that remain, so they are to run in that
// order. Filling after the read-back would set the cleared marks again.
tunivo_ctx &g = tunivo_context;

// Command parameters are UW words, so a receiving buffer is handed over as its address in one
// word; tunivo_save_tables does the reverse for its path.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int query(UW code, UW p1, UW p2)
{
    // The top byte of the code picks the driver entry: 0xc5000001 shifted right by 24 gives 0xc5
    // and goes to the image algorithm command, any other top byte to the sensor image command.
    return (code >> 24) == 0xc5u ? VQP_img_algo_cmd(code, p1, p2) : VQP_sensor_img_cmd(code, p1, p2);
}

void copy_name(char *dst, size_t n, const char *src)
{
    // Zeroing all n bytes and copying at most n - 1 keeps the field terminated even when the
    // source is too long, and leaves no remains of an older, longer name.
    memset(dst, 0, n);
    strncpy(dst, src, n - 1);
}

// Takes registers out of the capture by dropping their received mark; their data stays as it was.
// Names that are not found are skipped.
void clear_masks(const char *const *names, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        tunivo_reg *r = tunivo_find_reg(names[i]);
        if (r != nullptr) r->received = 0;
    }
}

// Pairs a register name with the command code that reads it back, so that a group of registers can
// be read by one loop.
struct reg_code {
    const char *name;
    UW code;
};

void read_list(const reg_code *list, size_t n, UW mode)
{
    for (size_t i = 0; i < n; i++) {
        tunivo_reg *r = tunivo_find_reg(list[i].name);
        // The query gets the register's own data as its destination, so the values land in place.
        // The received mark is not touched here: a register that is read but was pruned stays
        // pruned.
        if (r != nullptr) query(list[i].code, mode, addr(r->data));
    }
}

const reg_code k_main_sharpening[] = {
    {"directional_sharpening", TUNIVO_SIMG_DIR_SHARP + 1},
    {"spatial_filter", TUNIVO_SIMG_SPATIAL + 1},
    {"sharpening_fir", TUNIVO_SIMG_SHARP_FIR + 1},
    {"sharpening_coring", TUNIVO_SIMG_SHARP_CORING + 1},
    {"sharpening_signal_retain_level", TUNIVO_SIMG_SHARP_RETAIN + 1},
    {"sharpening_level_minimum", TUNIVO_SIMG_SHARP_MIN + 1},
    {"sharpening_level_overall", TUNIVO_SIMG_SHARP_OVERALL + 1},
    {"sharpening_max_change", TUNIVO_SIMG_SHARP_MAX_CHANGE + 1},
};
// Wider than the read list above because it serves pruning in mode 3. Five names, night_portrait
// and the four ending in _qv, are also in k_high_iso_names, so whichever branch tunivo_read_back
// takes, they are cleared.
const char *const k_main_sharpening_names[] = {
    "sharpening_fir",         "sharpening_coring",        "sharpening_signal_retain_level",
    "sharpening_level_minimum", "sharpening_level_overall", "sharpening_max_change",
    "directional_sharpening", "spatial_filter",           "night_portrait",
    "warp_compensation_qv",   "dzoom_qv",                 "vignette_compensation_qv",
    "chromatic_aberration_correction_qv", "color_dependent_noise_reduction",
};
// Cleared in every mode but 3. The plain advanced_spatial_filter is left out on purpose, because
// mode 4 reads it too; tunivo_read_back handles it separately.
const char *const k_high_iso_names[] = {
    "low_advanced_spatial_filter", "med_advanced_spatial_filter", "high_advanced_spatial_filter",
    "chroma_advanced_spatial_filter", "luma_detail_preservation", "high_iso_chroma_filt",
    "high_iso_chroma_filter_pre", "high_iso_chroma_filter_high", "high_iso_chroma_filter_med",
    "high_iso_chroma_filter_low", "high_iso_chroma_filter_very_low", "high_sharpening_fir",
    "high_sharpening_coring", "high_sharpening_signal_retain_level", "high_sharpening_level_minimum",
    "high_sharpening_level_overall", "high_sharpening_max_change", "high_directional_sharpening",
    "high_spatial_filter", "med_sharpening_fir", "med_sharpening_coring", "med_sharpening_signal_retain_level",
    "med_sharpening_level_minimum", "med_sharpening_level_overall", "med_sharpening_max_change",
    "med_directional_sharpening", "med_spatial_filter", "warp_hor_luma_compensation",
    "warp_hor_chroma_compensation", "night_portrait", "warp_compensation_qv", "dzoom_qv",
    "vignette_compensation_qv", "chromatic_aberration_correction_qv",
};
// Read in mode 3 only. Here advanced_spatial_filter is fetched with a different code than in mode
// 4, though both fill the same register.
const reg_code k_high_iso[] = {
    {"advanced_spatial_filter", TUNIVO_SIMG_ASF + 1},
    {"low_advanced_spatial_filter", TUNIVO_SIMG_LOW_ASF + 1},
    {"med_advanced_spatial_filter", TUNIVO_SIMG_MED_ASF + 1},
    {"high_advanced_spatial_filter", TUNIVO_SIMG_HIGH_ASF + 1},
    {"chroma_advanced_spatial_filter", TUNIVO_SIMG_CHROMA_ASF + 1},
    {"luma_detail_preservation", TUNIVO_SIMG_LUMA_DETAIL + 1},
    {"high_iso_chroma_filt", TUNIVO_SIMG_HISO_CHROMA_FILT + 1},
    {"high_iso_chroma_filter_pre", TUNIVO_SIMG_HISO_CF_PRE + 1},
    {"high_iso_chroma_filter_high", TUNIVO_SIMG_HISO_CF_HIGH + 1},
    {"high_iso_chroma_filter_med", TUNIVO_SIMG_HISO_CF_MED + 1},
    {"high_iso_chroma_filter_low", TUNIVO_SIMG_HISO_CF_LOW + 1},
    {"high_iso_chroma_filter_very_low", TUNIVO_SIMG_HISO_CF_VERY_LOW + 1},
    {"high_directional_sharpening", TUNIVO_SIMG_HIGH_DIR_SHARP + 1},
    {"high_spatial_filter", TUNIVO_SIMG_HIGH_SPATIAL + 1},
    {"high_sharpening_fir", TUNIVO_SIMG_HIGH_SHARP_FIR + 1},
    {"high_sharpening_coring", TUNIVO_SIMG_HIGH_SHARP_CORING + 1},
    {"high_sharpening_signal_retain_level", TUNIVO_SIMG_HIGH_SHARP_RETAIN + 1},
    {"high_sharpening_level_minimum", TUNIVO_SIMG_HIGH_SHARP_MIN + 1},
    {"high_sharpening_level_overall", TUNIVO_SIMG_HIGH_SHARP_OVERALL + 1},
    {"high_sharpening_max_change", TUNIVO_SIMG_HIGH_SHARP_MAX_CHANGE + 1},
    {"med_directional_sharpening", TUNIVO_SIMG_MED_DIR_SHARP + 1},
    {"med_spatial_filter", TUNIVO_SIMG_MED_SPATIAL + 1},
    {"med_sharpening_fir", TUNIVO_SIMG_MED_SHARP_FIR + 1},
    {"med_sharpening_coring", TUNIVO_SIMG_MED_SHARP_CORING + 1},
    {"med_sharpening_signal_retain_level", TUNIVO_SIMG_MED_SHARP_RETAIN + 1},
    {"med_sharpening_level_minimum", TUNIVO_SIMG_MED_SHARP_MIN + 1},
    {"med_sharpening_level_overall", TUNIVO_SIMG_MED_SHARP_OVERALL + 1},
    {"med_sharpening_max_change", TUNIVO_SIMG_MED_SHARP_MAX_CHANGE + 1},
};

// What the read-back found of the pipeline's tables (addresses in the pipeline, 0 when absent).
struct pipe_tables {
    UW cc_reg, cc_3d;
    UW map, map_bytes;
    tunivo_vig_set vig;
};
// Carries the table addresses from tunivo_read_back to tunivo_save_tables. Only addresses are
// kept, so the contents written are those found in the pipeline's memory at the time of the save.
pipe_tables pt;

// The last "." of the file name (after the last "\\" or "/"), or the end.
size_t stem_len(const char *path)
{
    const size_t n = tunivo_len(path, 64);
    size_t dot = n;
    // Scanning backwards and stopping at a separator keeps a dot in a directory name from
    // counting: "a.b/shot" gives 8, its full length, while "tune/shot.v2.txt" gives 12 and loses
    // only ".txt". The test before the decrement lets an empty path fall straight through.
    for (size_t i = n; i-- > 0;) {
        if (path[i] == '\\' || path[i] == '/') break;
        if (path[i] == '.') {
            dot = i;
            break;
        }
    }
    return dot;
}

}  // namespace

// The path with its extension replaced by suffix and ext; an empty destination when the result
// would not fit its 64 bytes.
extern "C" int tunivo_table_path(const char *path, char *dest, const char *suffix, const char *ext)
{
    // The result is put together here first, so dest may be the same buffer as path.
    char work[64];
    const size_t stem = stem_len(path);
    const size_t ls = strlen(suffix), le = strlen(ext);
    // The terminator needs a byte of its own, so 63 characters is the longest result. "A/T1.TXT"
    // with "_cc_reg" and ".bin" gives 4 + 7 + 4 = 15 characters, and 16 bytes are copied to dest.
    if (stem + ls + le >= sizeof work) {
        log_printf("[Tunivo]Path too long:%s", path);
        dest[0] = '\0';
        return -1;
    }
    memcpy(work, path, stem);
    memcpy(work + stem, suffix, ls);
    memcpy(work + stem + ls, ext, le);
    work[stem + ls + le] = '\0';
    memcpy(dest, work, stem + ls + le + 1);
    return 0;
}

// Writes the whole buffer as a single element, so success is a count of exactly 1. The file is
// closed after a failed write as well, and a failed close also makes the result -1.
extern "C" int tunivo_write_file(const char *path, UW size, const void *buf)
{
    ff_file *f = ff_fopen(path, "w");
    if (f == nullptr) {
        log_printf("[Error] Ext file open fails!");
        return -1;
    }
    int rc = 0;
    if (ff_fwrite(buf, size, 1, f) != 1) {
        log_printf("[Error] Ext file write error!");
        rc = -1;
    }
    if (ff_fclose(f) != 0) rc = -1;
    return rc;
}

extern "C" int tunivo_fill_system(const char *raw_path, const char *tuning_path, const void *frame_info)
{
    // Everything except "internal" starts out as received; tunivo_read_back later only removes
    // marks and never sets one.
    for (int i = 0; i < g.main_count; i++) g.main[i]->received = strcmp(g.main[i]->name, "internal") == 0 ? 0 : 1;
    for (int i = 0; i < g.ext_count; i++) g.ext[i]->received = 1;
    // The sensor status as the tuning reads it: bayer in byte 3, then the video and the still
    // capture sizes.
    struct {
        UB b[4];
        UH w0, h0, w1, h1;
        UB rest[48];
    } st{};
    query(TUNIVO_SIMG_SENSOR_STATUS, 0, addr(&st));
    tunivo_system &s = g.system;
    copy_name(s.chip_rev, sizeof s.chip_rev, "ZQ4");
    copy_name(s.user_mode, sizeof s.user_mode, "Normal");
    // The mode indexes a name table, so it is range checked first; a value outside the table gives
    // an empty name.
    copy_name(s.tuning_mode, sizeof s.tuning_mode,
              g.user_mode >= 0 && g.user_mode < TUNIVO_USER_MODES ? tunivo_user_mode_names[g.user_mode] : "");
    copy_name(s.tuning_mode_ext, sizeof s.tuning_mode_ext,
              g.tuning_mode >= 0 && g.tuning_mode < TUNIVO_TUNING_MODES ? tunivo_tuning_mode_names[g.tuning_mode] : "");
    copy_name(s.raw_path, sizeof s.raw_path, raw_path ? raw_path : "");
    s.dump_bmp = 0;
    memset(s.extended_cfg_path, 0, sizeof s.extended_cfg_path);
    // With a tuning mode set, the raw path is blanked and the extended configuration is named
    // instead. The suffix and extension match those in tunivo_save_tables, so the name recorded
    // here agrees with the file saved there as long as both get the same path.
    if (g.tuning_mode != 0) {
        memset(s.raw_path, 0, sizeof s.raw_path);
        tunivo_table_path(tuning_path ? tuning_path : "", s.extended_cfg_path, "_ext_cfg", ".txt");
    }
    // User mode 0 takes the video size; the other user modes take the still capture size.
    UH w = g.user_mode == 0 ? st.w0 : st.w1, h = g.user_mode == 0 ? st.h0 : st.h1;
    // The pitch is the width rounded up to 16 pixels at two bytes each: 4000 gives 250 * 32 =
    // 8000, and 4008 gives 251 * 32 = 8032.
    s.raw_width = w, s.raw_height = h, s.raw_pitch = UH(((w + 15) / 16) * 32);
    s.main_width = w, s.main_height = h;
    (void)frame_info;   // the capture utilities' frame information: their geometry wins when given
    s.raw_resolution = 14;
    s.raw_bayer = st.b[3];
    s.need_stat = 0;
    // 95 is the fallback when no quality has been set in the auxiliary state.
    s.jpg_quality = tunivo_aux_state.jpg_quality_set ? tunivo_aux_state.jpg_quality : 95;
    s.invalid_rows_top = s.invalid_cols_left = s.vin_valid_w = s.vin_valid_h = 0;
    s.input_pic_cnt = 1;
    // Tuning modes 2 and 3 count six input pictures and round the raw height up to a multiple of
    // 16, so 3000 becomes 3008. The main height was copied earlier and keeps the unrounded value.
    // Mode 4 changes only the count.
    if (g.tuning_mode == 2 || g.tuning_mode == 3) {
        s.input_pic_cnt = 6;
        s.raw_height = UH((s.raw_height + 15) / 16 * 16);
    } else if (g.tuning_mode == 4) {
        s.input_pic_cnt = 4;
    }
    s.compressed_raw = s.raw_pitch < 2 * s.raw_width;
    if (!s.compressed_raw && s.raw_pitch != 2 * s.raw_width)
        log_printf("Warning: DSP returned pitch value is wrong %d (DSP report) vs %d", s.raw_pitch,
                   (2 * s.raw_width + 31) / 32 * 32);
    // User mode 5 uses one byte of pitch per pixel of width. This has to come after the pitch test
    // above, which would take a pitch equal to the width as compressed raw.
    if (g.user_mode == 5) {
        memset(s.raw_path, 0, sizeof s.raw_path);
        s.raw_pitch = s.raw_width;
        s.compressed_raw = 0;
    }
    s.en_r2r_batch = s.en_r2r_resample = 0;
    return 0;
}

// Reads the pipeline's registers into the tuning and prunes those that do not fit the mode. The
// low four bits of arg are the mode, so 0x13 is handled as mode 3.
extern "C" int tunivo_read_back(UW arg)
{
    const UW mode = arg & 0xfu;
    // Forgets the tables of an earlier read-back, so that a query which supplies nothing leaves an
    // address of 0 and the save skips that table.
    memset(&pt, 0, sizeof pt);
    tunivo_reg *r = tunivo_find_reg("aaa_function");
    if (r) query(TUNIVO_IMG_AAA_SWITCH + 1, 0, addr(r->data));
    static const reg_code stats[] = {
        {"ae_statistics_info", TUNIVO_SIMG_AE_STAT + 1},
        {"awb_statistics_info", TUNIVO_SIMG_AWB_STAT + 1},
    };
    read_list(stats, 2, mode);
    // The bad-pixel map description: {enable, pad, width, height, pitch, buffer, bytes}.
    struct {
        UB enable, pad;
        UH width, height, pitch;
        UW buffer, capacity;
    } map{};
    // The selector here is 1 or 0 depending on the process, not the pipeline mode as in most other
    // queries.
    query(TUNIVO_SIMG_BPC_MAP_GET, g.process == 1, addr(&map));
    if ((r = tunivo_find_reg("static_bad_pixel_correction")) != nullptr) {
        tunivo_static_bad_pixel_correction *b = static_cast<tunivo_static_bad_pixel_correction *>(r->data);
        b->enable = map.enable, b->pixel_map_width = map.width, b->pixel_map_height = map.height;
        b->pixel_map_pitch = map.pitch;
        const UW bytes = UW(map.pitch) * map.height;
        // The map is kept only if its computed size fits the buffer the pipeline reports: pitch
        // 512 and height 100 need 51200 bytes. Otherwise the address stays 0 and no map file is
        // written, although the register still holds the dimensions.
        if (map.buffer != 0 && bytes <= map.capacity) pt.map = map.buffer, pt.map_bytes = bytes;
    }
    // Fills the enable flag, the shift and the gain table pointers together; the first two go into
    // the register now, the gain tables wait for tunivo_save_tables.
    query(TUNIVO_SIMG_VIG_TABLES_GET, mode, addr(&pt.vig));
    if ((r = tunivo_find_reg("vignette_compensation")) != nullptr) {
        tunivo_vignette_compensation *v = static_cast<tunivo_vignette_compensation *>(r->data);
        v->enable = pt.vig.enable, v->gain_shift = pt.vig.gain_shift;
    }
    // Mode 0 is asked for as 2 when the process is 1; in all other cases the mode is passed
    // unchanged.
    if ((r = tunivo_find_reg("chromatic_aberration_correction")) != nullptr)
        query(TUNIVO_SIMG_CA_GET, mode == 0 && g.process == 1 ? 2 : mode, addr(r->data));
    static const reg_code blocks[] = {
        {"static_black_level", TUNIVO_SIMG_BLACK_LEVEL + 1},
        {"auto_bad_pixel_correction", TUNIVO_SIMG_AUTO_BPC + 1},
        {"cfa_leakage_filter", TUNIVO_SIMG_CFA_LEAKAGE + 1},
        {"cfa_noise_filter", TUNIVO_SIMG_CFA_NOISE + 1},
        {"anti_aliasing", TUNIVO_SIMG_ANTI_ALIASING + 1},
        {"global_dgain", TUNIVO_IMG_GLOBAL_DGAIN + 1},
        {"wb_gains", TUNIVO_IMG_WB_GAINS + 1},
        {"dgain_saturation_level", TUNIVO_SIMG_DGAIN_SAT + 1},
        {"local_exposure", TUNIVO_SIMG_LOCAL_EXPOSURE + 1},
    };
    read_list(blocks, sizeof blocks / sizeof blocks[0], mode);
    // These two queries fetch only where the colour correction tables are; the contents are
    // written out in tunivo_save_tables.
    query(TUNIVO_SIMG_CC_REG, mode, addr(&pt.cc_reg));
    query(TUNIVO_SIMG_CC_ENABLE, mode, addr(&pt.cc_3d));
    static const reg_code colour[] = {
        {"tone_curve", TUNIVO_SIMG_TONE_CURVE + 1},
        {"rgb_to_yuv_matrix", TUNIVO_SIMG_RGB_TO_YUV + 1},
        {"chroma_scale", TUNIVO_SIMG_CHROMA_SCALE + 1},
        {"chroma_median_filter", TUNIVO_SIMG_CHROMA_MEDIAN + 1},
        {"gb_gr_mismatch_correct", TUNIVO_SIMG_GBGR + 1},
        {"demosaic", TUNIVO_SIMG_DEMOSAIC + 1},
    };
    read_list(colour, sizeof colour / sizeof colour[0], mode);
    // From here on each group is either read or pruned according to the mode. video_mctf belongs
    // to mode 0 alone, chroma_filt to modes 0, 2 and 4.
    if (mode == 0) {
        static const reg_code mctf[] = {{"video_mctf", TUNIVO_SIMG_VIDEO_MCTF + 1}};
        read_list(mctf, 1, mode);
    } else {
        static const char *const n[] = {"video_mctf"};
        clear_masks(n, 1);
    }
    if (mode == 0 || mode == 2 || mode == 4) {
        static const reg_code cf[] = {{"chroma_filt", TUNIVO_SIMG_CHROMA_FILT + 1}};
        read_list(cf, 1, mode);
    } else {
        static const char *const n[] = {"chroma_filt"};
        clear_masks(n, 1);
    }
    // Mode 3 uses the high ISO set and drops the main sharpening set; the other modes do the
    // opposite. Mode 4 also reads the two registers that the remaining modes prune. A register
    // added to one of these sets needs its name in the list that clears it for the other modes.
    if (mode == 3) {
        clear_masks(k_main_sharpening_names, sizeof k_main_sharpening_names / sizeof k_main_sharpening_names[0]);
        read_list(k_high_iso, sizeof k_high_iso / sizeof k_high_iso[0], mode);
    } else {
        clear_masks(k_high_iso_names, sizeof k_high_iso_names / sizeof k_high_iso_names[0]);
        if (mode == 4) {
            static const reg_code mid[] = {
                {"color_dependent_noise_reduction", TUNIVO_SIMG_CDNR + 1},
                {"advanced_spatial_filter", TUNIVO_SIMG_ADV_ASF + 1},
            };
            read_list(mid, 2, mode);
        } else {
            static const char *const n[] = {"advanced_spatial_filter", "color_dependent_noise_reduction"};
            clear_masks(n, 2);
        }
        read_list(k_main_sharpening, sizeof k_main_sharpening / sizeof k_main_sharpening[0], mode);
    }
    return 0;
}

// Writes the binary tables first and the text files last, because the table names go into register
// parameters that must be final before tunivo_save runs. It relies on the addresses left by
// tunivo_read_back. A failed table does not stop the others or the text save; it is remembered in
// failed.
extern "C" int tunivo_save_tables(UW path_word)
{
    const char *path = reinterpret_cast<const char *>(static_cast<uintptr_t>(path_word));
    int failed = 0;
    // One table file: its name into the path parameter; a table that is not written leaves the
    // parameter empty so that the text file names no missing table.
    const auto table = [&](char *param, const char *param_name, const char *suffix, UW size, UW buffer) {
        if (tunivo_table_path(path, param, suffix, ".bin") != 0) {
            failed = 1;
            return;
        }
        log_printf("%s %s", param_name, param);
        if (tunivo_write_file(param, size, reinterpret_cast<const void *>(uintptr_t(buffer))) != 0) {
            param[0] = '\0';
            failed = 1;
        }
    };
    tunivo_reg *r = tunivo_find_reg("static_bad_pixel_correction");
    // Both the address and the size must be nonzero, so a map with no rows or no pitch produces no
    // file.
    if (r && r->received && pt.map && pt.map_bytes)
        table(static_cast<tunivo_static_bad_pixel_correction *>(r->data)->map_path, "map_path", "_map_path", pt.map_bytes,
              pt.map);
    tunivo_reg *cc = tunivo_find_reg("color_correction");
    if (cc && cc->received) {
        tunivo_color_correction *c = static_cast<tunivo_color_correction *>(cc->data);
        if (pt.cc_reg) table(c->reg_path, "reg_path", "_cc_reg", TUNIVO_CC_REG_BYTES, pt.cc_reg);
        if (pt.cc_3d) table(c->three_d_path, "three_d_path", "_cc_3d", TUNIVO_CC_3D_BYTES, pt.cc_3d);
    }
    r = tunivo_find_reg("vignette_compensation");
    // The gain file is written only if the colour correction register is also received and all
    // four gain tables are present; a partial set is skipped as a whole.
    if (r && r->received && cc && cc->received && pt.vig.gain[0] && pt.vig.gain[1] && pt.vig.gain[2] && pt.vig.gain[3]) {
        char *p = static_cast<tunivo_vignette_compensation *>(r->data)->gain_path;
        if (tunivo_table_path(path, p, "_vignette_gain", ".bin") == 0) {
            ff_file *f = ff_fopen(p, "w");
            int ok = f != nullptr;
            if (!ok) log_printf("[Error] Vignette file open fails!");
            // The four tables go into one file back to back, table i starting at i *
            // TUNIVO_VIG_TABLE_BYTES, which is why the single-buffer helper is not used. The first
            // failure ends the loop through ok, and the file is still closed below.
            for (int i = 0; ok && i < 4; i++)
                if (ff_fwrite(pt.vig.gain[i], TUNIVO_VIG_TABLE_BYTES, 1, f) != 1) {
                    log_printf("[Error] Vignette file write error!");
                    ok = 0;
                }
            if (f != nullptr && ff_fclose(f) != 0) ok = 0;
            if (!ok) p[0] = '\0', failed = 1;
        } else {
            failed = 1;
        }
    }
    if (g.user_mode == 3 && (g.tuning_mode == TUNIVO_MULTI_SHOT_MF_HISO || g.tuning_mode == TUNIVO_MULTI_SHOT_FULL_MFHISO)) {
        // The cap of 10 keeps the picture index a single digit, which is all the suffix has room
        // for.
        const UW count = g.system.input_pic_cnt > 10 ? 10 : g.system.input_pic_cnt;
        for (UW i = 0; i < count; i++) {
            char suffix[4] = {'_', char('0' + i), '\0', '\0'};
            // Only names are recorded here, no raw data is written. With six pictures and the path
            // "T1.TXT" the entries run from "T1_0.RAW" to "T1_5.RAW".
            tunivo_table_path(path, tunivo_data.ext_raw_info[i].raw_path, suffix, ".RAW");
        }
    }
    char ext[64];
    // Without a name for the extended file nothing is passed to tunivo_save, so a path that is too
    // long ends here with no text file written.
    if (tunivo_table_path(path, ext, "_ext_cfg", ".txt") != 0) return -1;
    const int rc = tunivo_save(path, ext);
    // A negative result from the text save takes precedence; otherwise a failed table turns the
    // result into -1, even though the text save itself succeeded.
    return rc < 0 ? rc : failed ? -1 : rc;
}
