// The EXIF 3A data: the six shot records, the built-in compute functions of a still, a PIV and
// a playback picture, the mapping of shots to records, and the debug text of 3A statistics that
// can ride with a record. Every append to the debug text is bounded by its buffer.
#include "aaa/img_exif.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <core/print.h>

#include "aaa/ae.h"
#include "aaa/ae_still.h"
#include "aaa/ae_video.h"
#include "aaa/lens.h"
#include "aaa/sensor.h"
#include "imgalgo/img_dzoom.h"
#include "imgalgo/img_svc.h"
#include "mwsys/registry.h"

namespace {

// Fills and hands out the EXIF data of each shot. img_exif_compute maps the shot to a slot and
// calls the function registered for the picture kind; the still and PIV functions both end in
// img_exif_compute_3a, which gathers exposure, lens, sensor and user settings into the slot's
// record and attaches the debug text. Records, functions and debug state are static, and
// img_exif_reset sets them up once while the program starts. The order of this table is the kind
// number: 0 still, 1 PIV, 2 playback.
const img_exif_compute_fn builtin[IMG_EXIF_KINDS] = {img_exif_compute_func_still, img_exif_compute_func_piv,
                                                     img_exif_compute_func_pb};

struct exif_state {
    img_exif_compute_fn fn[IMG_EXIF_KINDS];
    img_exif_data rec[IMG_EXIF_SLOTS];
} T;

// af_block is the owned pointer and the one to free; af_text points into it and ends with it.
struct exif_debug {
    UB mode;
    UW print;
    W last_35mm;
    char *af_block;     // the allocation
    char *af_text;      // its 8-byte-aligned start
    const char *text;
    UW text_len;
} D;

img_exif_ae_user user;
UB wb_mode;

char text_buf[IMG_EXIF_TEXT_SIZE];
UB stat_copy[IMG_EXIF_STAT_SIZE];

// The debug text: appends are whole lines or nothing, and room for the closing mark is kept.
const char END_MARK[] = "\n<END>\n";
UW text_pos;
bool text_full;

void text_clear()
{
    memset(text_buf, 0, sizeof text_buf);
    text_pos = 0;
    text_full = false;
}

// Appends n bytes only if they, the keep bytes and a terminator fit. After the first refusal
// text_full blocks everything until text_clear, so a shorter later line cannot follow a gap.
void text_put(const char *s, UW n, UW keep)
{
    if (text_full || text_pos + n + keep + 1 > IMG_EXIF_TEXT_SIZE) {
        text_full = true;
        return;
    }
    memcpy(text_buf + text_pos, s, n);
    text_pos += n;
    text_buf[text_pos] = 0;
}

void text_add(const char *fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length the line would have had, so a longer line is cut to the 1023
    // characters really in the buffer.
    const UW len = static_cast<UW>(n) < sizeof line ? static_cast<UW>(n) : sizeof line - 1;
    text_put(line, len, sizeof END_MARK - 1);
}

void text_close() { text_put(END_MARK, sizeof END_MARK - 1, 0); }

// Light source of a white-balance mode.
UH light_source_of(UB m)
{
    // A mode past the end of the table gives 0.
    static const UB table[14] = {0, 3, 255, 23, 9, 10, 255, 255, 4, 15, 14, 13, 12, 1};
    return m < 14 ? table[m] : 0;
}

UH metering_of(UB m) { return m == 0 ? 2 : m == 1 ? 1 : m == 2 ? 3 : 0; }

// The aspect factor (diagonal over width, x 1000) of an aspect code.
UW aspect_factor(UW code)
{
    switch (code) {
    case SENSOR_ASPECT_16_9: return 1147;
    case 0x302u: return 1202;
    case 0x101u: return 1410;
    case SENSOR_ASPECT_21_9: return 1088;
    case 0x2009u: return 1039;
    default: return 1250;
    }
}

// The statistics blocks of the debug text (the AE and AWB parts of the statistics copy).
struct stat_view {
    UH ae_rows, ae_cols;
    UH ae_avg[96];
    UB knee;
    UB weight[64];
};

void text_ae_awb(const char *post)
{
    stat_view v{};
    // The smaller of the two sizes bounds the copy; whatever it does not reach stays zero from the
    // initialisation.
    memcpy(&v, stat_copy, sizeof v < sizeof stat_copy ? sizeof v : sizeof stat_copy);
    text_add("\nae_%sauto_knee: %d\n", post, int(v.knee));
    text_add("\nae_%sluma_weight[64]:\n", post);
    for (int r = 0; r < 8; r++) {
        // Eight entries of seven characters take 56 bytes plus the terminator. A wider format
        // needs a larger buffer, since snprintf's return value moves the write position.
        char line[64];
        int n = 0;
        for (int c = 0; c < 8; c++) n += snprintf(line + n, sizeof line - UW(n), "%5d, ", int(v.weight[r * 8 + c]));
        text_add("%s\n", line);
    }
    text_add("\n");
    text_add("\nae_%stile_row: %d, ae_%stile_columns: %d\n", post, int(v.ae_rows), post, int(v.ae_cols));
    text_add("\nae_tiles_avg[AE_MAX_TILES]:\n");
    // The grid size comes from the statistics, so both loops also stop at the 96 entries of
    // ae_avg. A row of 96 entries takes 672 characters and fits the line.
    for (UW r = 0; r < v.ae_rows && r * v.ae_cols < 96; r++) {
        char line[1024];
        int n = 0;
        for (UW c = 0; c < v.ae_cols && r * v.ae_cols + c < 96; c++)
            n += snprintf(line + n, sizeof line - UW(n), "%5d, ", int(v.ae_avg[r * v.ae_cols + c]));
        text_add("%s\n", line);
    }
    text_add("\n");
    // The white balance's part stays cleared in this system: no tiles.
    text_add("\nawb_%stile_row: %d, awb_%stile_columns: %d\n", post, 0, post, 0);
    text_add("\nawb_%stiles_value[WB_MAX_TILES]:\n\n", post);
    text_add("\nawb_%swhite_chk[WB_MAX_TILES]:\n\n", post);
    text_add("\nawb_%sluma_wg[WB_MAX_TILES]:\n\n", post);
    text_add("\nawb_%sy[WB_MAX_TILES]:\n\n", post);
    text_add("\nawb_%soutdoor_chk: %d\n", post, 0);
    text_add("\nawb_%sno_whites: %d\n", post, 0);
    text_add("\nawb_%swb_gain: %5d, %5d, %5d\n", post, 0, 0, 0);
    text_add("\nawb_%srg_raio[2]: %5d, %5d\n", post, 0, 0);
}

void text_af()
{
    text_add("AF cap setting information\n");
    text_add("\tAF capability: %d\n", 0);
    text_add("  CAF cap setting\n");
    text_add("\tfocus range: %d\n", 0);
    text_add("\tfocus area: %d\n", 0);
    text_add("  SAF cap setting\n");
    text_add("\tfocus range: %d\n", 0);
    text_add("\tfocus area: %d\n", 0);
    text_add("\ttime out: %d\n", 0);
    const ae_channel *r = ae_get_channel(0);
    text_add("LV: %2d, Shutter_index: %4d, EV_index: %4d\n", int(ae_lv_rounded(0)), int(r->rec.shutter), int(r->rec.ev));
    text_add("af_tiles_score\n");
    text_add("\t(focus, score, col_s, row_s,   w,   h)\n");
    lens_focus_status fs{};
    lens_get_focus_status(&fs);
    text_add("final focus pos: %5d\n", int(fs.position));
    text_add("Inf fpos: \t%5d\n", int(fs.value[0]));
    text_add("Middle fpos: \t%5d\n", int(fs.value[1]));
    text_add("Macro fpos: \t%5d\n", int(fs.value[2]));
    text_add("Near fpos: \t%5d\n", int(fs.value[3]));
    if (D.af_text) {
        // The AF text is read up to its buffer's end even without a terminator, line by line.
        const char *z = static_cast<const char *>(memchr(D.af_text, 0, IMG_EXIF_AF_TEXT_SIZE));
        const UW n = z ? static_cast<UW>(z - D.af_text) : IMG_EXIF_AF_TEXT_SIZE;
        UW at = 0;
        while (at < n) {
            const char *nl = static_cast<const char *>(memchr(D.af_text + at, '\n', n - at));
            const UW len = nl ? static_cast<UW>(nl - (D.af_text + at)) + 1 : n - at;
            // Each line is passed with its newline, so a text that does not fit ends at a line
            // boundary. A last piece without a newline is passed as it is.
            text_put(D.af_text + at, len, sizeof END_MARK - 1);
            at += len;
        }
    }
}

// Builds the debug text for the current mode and links it to the slot's record. There is a single
// text buffer, so building the text of another slot also changes what earlier records point to.
void debug_text(UW slot)
{
    img_exif_data &rec = T.rec[slot];
    if (D.mode == 0) {
        D.text = nullptr, D.text_len = 0;
        rec.text = nullptr, rec.text_len = 0;
        return;
    }
    // Every text starts from an empty buffer (a mode-3 text too, so texts never pile up).
    text_clear();
    if (D.mode == 3) {
        text_af();
    } else {
        text_add("\n<INFO>\n");
        // Cleared before each fill so that no values of the previous shot remain.
        memset(stat_copy, 0, sizeof stat_copy);
        ae_exif_stat_fill(stat_copy);
        text_ae_awb("");
        if (D.mode == 2) text_ae_awb("post_");
    }
    text_close();
    D.text = text_buf;
    // The length includes the terminator.
    D.text_len = text_pos + 1;
    rec.text = D.text, rec.text_len = D.text_len;
}

// A failed query returns 0, which img_exif_compute_3a treats as an unknown scale.
UW sensor_shutter_steps()
{
    sensor_capabilities cap{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap) != 0) return 0;
    return cap.shutter_steps;
}

// The digital zoom factor in 1/65,536 (1.0 without a digital-zoom component).
UW dzoom_factor()
{
    if (!img_algo_has_dzoom()) return 65536;
    img_dzoom_status st{};
    // A missing component, a failed command and a factor of 0 all count as 1.0, so callers never
    // get a zoom of 0.
    const mw_component_ops *z = img_algo_dzoom();
    if (!z || !z->command || z->command(DZ_CMD_STATUS, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&st))) != 0 ||
        st.factor == 0)
        return 65536;
    return st.factor;
}

}  // namespace

extern "C" {

void ae_exif_stat_fill(UB *stat) { (void)stat; }

void img_exif_set_ae_user(const img_exif_ae_user *u) { user = u ? *u : img_exif_ae_user{}; }
void img_exif_set_wb_mode(UB mode) { wb_mode = mode; }

// Returns functions, records and settings to their initial state. It frees the AF buffer, so a
// pointer taken from img_exif_af_text is no longer valid afterwards.
void img_exif_reset(void)
{
    for (UW k = 0; k < IMG_EXIF_KINDS; k++) T.fn[k] = builtin[k];
    for (UW s = 0; s < IMG_EXIF_SLOTS; s++) {
        // The record is cleared first because img_exif_fill_default leaves some fields alone, such
        // as max_aperture, digital_zoom and focal_length_35mm.
        T.rec[s] = img_exif_data{};
        img_exif_fill_default(s, &T.rec[s]);
    }
    // This has to precede the next line, which overwrites the only pointer to the allocation.
    free(D.af_block);
    D = exif_debug{};
    user = img_exif_ae_user{};
    wb_mode = 0;
    text_clear();
}

// Maps a shot number to its record. With bracketing on, the slot is the shot modulo the bracket
// count: shot 7 of 5 gives slot 2, and a count of 0 is taken as 1. The result may still exceed the
// record array, so callers compare it with IMG_EXIF_SLOTS.
UW img_exif_slot_of_shot(UW shot)
{
    const ae_still_state *s = ae_still_get(0);
    if (s->aeb.flags & AE_AEB_ON) {
        const UW n = s->aeb.count ? s->aeb.count : 1;
        const UW slot = shot % n;
        if (slot > 9) {
            log_printf("Incorrect ae_idx:%d for AEB mode!", int(slot));
            return 0;
        }
        return slot;
    }
    // Two-frame capture: shots 0 to 4 give slots 0, 1, 1, 1, 0, since shot 2 is an exception to
    // the odd and even rule.
    if (s->p.capture_type == AE_CAPTURE_TWO_FRAME) return shot == 2 ? 1 : (shot & 1);
    return 0;
}

int img_exif_compute(UW kind, UW shot)
{
    if (kind >= IMG_EXIF_KINDS || !T.fn[kind]) return -1;
    const UW slot = img_exif_slot_of_shot(shot);
    if (slot >= IMG_EXIF_SLOTS) return -1;
    return T.fn[kind](slot, &T.rec[slot]);
}

int img_exif_register_compute_func(UW kind, img_exif_compute_fn fn)
{
    if (kind >= IMG_EXIF_KINDS) return -1;
    // A null function puts the built-in one back, yet the return value is still -1.
    if (!fn) {
        T.fn[kind] = builtin[kind];
        return -1;
    }
    T.fn[kind] = fn;
    return 0;
}

int img_exif_get_record(UW shot, img_exif_data *out)
{
    const UW slot = img_exif_slot_of_shot(shot);
    if (slot >= IMG_EXIF_SLOTS || !out) return -1;
    *out = T.rec[slot];
    return 0;
}

// Only the pointer is stored, so the text has to stay alive as long as the record is in use. The
// next computation of the slot by img_exif_compute_3a replaces it.
int img_exif_set_debug_text(UW shot, const img_exif_text *t)
{
    const UW slot = img_exif_slot_of_shot(shot);
    if (slot >= IMG_EXIF_SLOTS || !t) return -1;
    T.rec[slot].text = t->text;
    T.rec[slot].text_len = t->len;
    return 0;
}

int img_exif_set_debug_mode(const UB *mode)
{
    if (!mode) return -1;
    switch (*mode) {
    case 0: {
        // Leaving the debug mode releases the AF buffer, so its writer must fetch the pointer
        // again after mode 3 is set anew. Modes 1 and 2 keep the buffer.
        free(D.af_block);
        D.af_block = D.af_text = nullptr;
        D.text = nullptr, D.text_len = 0;
        const UW slot = img_exif_slot_of_shot(0);
        if (slot < IMG_EXIF_SLOTS) T.rec[slot].text = nullptr, T.rec[slot].text_len = 0;
        D.mode = 0;
        return 0;
    }
    case 1: D.mode = 1; return 0;
    case 3:
        D.mode = 3;
        if (!D.af_block) {
            // The 8 extra bytes leave room to move the start up to an 8-byte boundary, at most 7
            // bytes, and still have the full text size behind it. calloc makes the text empty at
            // first.
            D.af_block = static_cast<char *>(calloc(1, IMG_EXIF_AF_TEXT_SIZE + 8));
            if (!D.af_block) {
                log_printf("cannot allocate memory for AF!(EXIF)\n");
                // Without the buffer the mode falls back to 0, whichever mode was set before.
                D.mode = 0;
                return -1;
            }
            D.af_text = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(D.af_block) + 7) & ~uintptr_t(7));
        }
        return 0;
    default: D.mode = 2; return 0;
    }
}

int img_exif_get_debug_mode(UB *out)
{
    if (out) *out = D.mode;
    return 0;
}

char *img_exif_af_text(void) { return D.af_text; }

void img_exif_set_print(UW on) { D.print = on; }

void img_exif_print(const char *fmt, ...)
{
    if (!D.print) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_printf("[IA2 EXIF] %s", buf);
}

// Writes a plausible fixed record. Fields it does not name keep their value, so a playback picture
// can still carry, for example, the digital zoom of an earlier computation in its slot.
void img_exif_fill_default(UW slot, img_exif_data *r)
{
    (void)slot;
    r->exposure_time[0] = 1, r->exposure_time[1] = 60;
    r->f_number[0] = 28, r->f_number[1] = 10;
    r->exposure_program = 2;
    r->focal_length[0] = 670, r->focal_length[1] = 100;
    r->subject_distance[0] = 0, r->subject_distance[1] = 100;
    r->reserved0[0] = r->reserved0[1] = 0;
    r->reserved1[0] = 0;
    r->reserved2 = 0;
    // The APEX form of the 1/60 s above: log2(60) is about 5.906. Change the two together.
    r->shutter_speed[0] = 5906, r->shutter_speed[1] = 1000;
    // The APEX form of f/2.8: 2 x log2(2.8) is about 2.97. It goes with f_number.
    r->aperture[0] = 297, r->aperture[1] = 100;
    r->exposure_bias[0] = 0, r->exposure_bias[1] = 32;
    r->metering_mode = 0;
    r->light_source = 0;
    memcpy(r->flashpix_version, "0100", 4);
    r->colour_space = 1;
    r->sensing_method = 2;
    r->scene_type = 1;
    r->flash = IMG_EXIF_FLASH_NONE;
    r->iso = 100;
    r->text = nullptr;
    r->text_len = 0;
}

// Scales the focal length by 43.3 mm, the diagonal of 35 mm film, over the sensor diagonal. For
// 16:9, width 4000, cell 150 and sampling 1 the product is 688,200,000 and the diagonal 6.882 mm;
// focal 670 (6.70 mm) with zoom 1024 (1.0) gives 43166, and the shift by 10 leaves 42.
H img_exif_focal_35mm(UW width, UW cell, UW sampling, UW aspect, UW focal, UW zoom)
{
    // The product has to stay below 2^32 to give the right diagonal.
    const UW product = aspect_factor(aspect) * width * cell * sampling;   // a 32-bit product
    const double diag = static_cast<double>(product) / 1e8;
    // A width, cell or sampling of 0 ends here and returns 0, before the division.
    if (diag <= 0) return 0;
    const W v = static_cast<W>(static_cast<double>(focal) * 43.3 * zoom / diag / 100.0);
    return static_cast<H>(v >> 10);
}

// Fills the slot's record in place; mode 0 is a still, 1 a PIV. Most queries that fail leave their
// field as it was, from the defaults or the slot's previous shot, so the record is usable even
// without a lens or sensor answer.
int img_exif_compute_3a(UW mode, UW slot)
{
    if (slot >= IMG_EXIF_SLOTS) return -1;
    img_exif_data &rec = T.rec[slot];
    debug_text(slot);
    // The slot's exposure record: the still AE's saved records, or the video exposure of a PIV.
    ae_exp_record x{};
    if (mode == 0) {
        ae_exp_record saved[AE_SAVED_RECORDS];
        ae_still_get_saved(0, saved);
        x = saved[slot];
    } else {
        x = ae_get_channel(0)->rec;
    }
    UW s = static_cast<UH>(x.shutter);
    // Exposure time: the sensor's own translation of the shutter index.
    sensor_translated_shutter ts{};
    // The sensor gets the index as recorded; the shutter speed code below may subtract 4096 from s
    // and so has to come later.
    if (sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &s, &ts) == 0 && ts.den)
        rec.exposure_time[0] = ts.num, rec.exposure_time[1] = ts.den;
    // Shutter speed value (APEX Tv).
    const UW steps = sensor_shutter_steps();
    W k = 3;
    if (s < 2048) {
        k = 3;
    } else if (s >= 4096 && s <= 4607) {
        // Indices from 4096 form a second range for longer times: 4096 becomes 0 and gives Tv -7,
        // which is 128 s, while index 0 of the normal range gives Tv -3, which is 8 s.
        s -= 4096;
        k = 7;
    } else {
        log_printf_color(COLOR_RED, "[IMG_EXIF] Incorrect shutter index!");
    }
    const bool known = steps == 16 || steps == 32 || steps == 64 || steps == 128;
    // Numerator and denominator are both negative for short times. With 128 steps, index 1140
    // gives 3000 - 8906 = -5906, and over -1000 that is 5.906, about 1/60 s. The check on steps
    // also prevents a division by 0.
    rec.shutter_speed[0] = known ? k * 1000 - static_cast<W>(s * 1000 / steps) : 0;
    rec.shutter_speed[1] = -1000;
    // Aperture from the lens.
    UH fno = 0, av = 0;
    if (lens_iris_query(static_cast<UH>(x.iris), &fno, &av) == 0) {
        rec.f_number[0] = fno, rec.f_number[1] = 100;
        rec.aperture[0] = av, rec.aperture[1] = 100;
        img_exif_print("-- apt info for EXIF: %d %d %d", int(fno), int(av), int(x.iris));
    }
    UB info[LENS_INFO_BYTES] = {};
    const bool have_info = lens_get_info(info) == 0;
    if (have_info) {
        // The two bytes are stored low byte first.
        const UH max_av = static_cast<UH>(info[52] | info[53] << 8);
        rec.max_aperture[0] = max_av, rec.max_aperture[1] = 100;
    }
    lens_zoom_status z{};
    if (lens_get_zoom_status(&z) == 0 && z.focal != 0) rec.focal_length[0] = z.focal, rec.focal_length[1] = 100;
    UW dist[4] = {};
    if (lens_get_focus_distance(dist) == 0)
        rec.subject_distance[0] = dist[0], rec.subject_distance[1] = 100;
    else
        rec.subject_distance[0] = 0;
    // Changes the scale from 1/65,536 to 1/1024, so a zoom of 1.0 becomes 1024.
    // img_exif_focal_35mm expects this scale too.
    const UW zf = dzoom_factor() / 64;
    rec.digital_zoom[0] = zf, rec.digital_zoom[1] = 1024;
    rec.exposure_program = 2;
    rec.reserved0[0] = rec.reserved0[1] = 0;
    // Exposure bias less the slot's bracketing offset.
    struct {
        // The query fills this struct through its address, so the order and size of the members
        // are part of the interface. A failed query leaves flag 0 and the plain user bias.
        UB flag;
        B offset[IMG_EXIF_SLOTS];
        UB pad;
    } aeb{};
    VQP_img_algo_cmd(IMG_Q_AEB_OFFSETS, static_cast<UW>(reinterpret_cast<uintptr_t>(&aeb)), 0);
    rec.exposure_bias[0] = static_cast<H>(aeb.flag ? user.ev_bias - aeb.offset[slot] : user.ev_bias);
    rec.exposure_bias[1] = 32;
    // Flash.
    if (mode == 1 || !have_info || info[1] == 0) {
        rec.flash = IMG_EXIF_FLASH_NONE;
    } else {
        // Flash values 0 and 0xffff both mean that it did not fire. The fired bit is then combined
        // with the bits of the flash setting.
        UH f = x.flash && x.flash != 0xffff ? IMG_EXIF_FLASH_FIRED : 0;
        const UB fm = mode == 1 ? user.flash_piv : user.flash_still;
        f = static_cast<UH>(f | (fm == 0 ? IMG_EXIF_FLASH_FORCED_OFF : fm == 1 ? IMG_EXIF_FLASH_AUTO
                                 : fm == 2                           ? IMG_EXIF_FLASH_FORCED_ON
                                                                     : 0));
        rec.flash = f;
    }
    rec.light_source = light_source_of(wb_mode);
    // EXIF uses 0 for automatic and 1 for manual white balance, so each mode other than 0 counts
    // as manual.
    rec.white_balance = wb_mode == 0 ? 0 : 1;
    rec.colour_space = 1, rec.sensing_method = 2, rec.file_source = 3, rec.scene_type = 1;
    rec.iso = x.iso;
    // Focal length in 35 mm film from the sensor window and cell.
    sensor_geometry_query q = {0, SENSOR_MODE_CURRENT};
    sensor_geometry g{};
    sensor_hw_spec hw{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_GEOMETRY_INFO, &q, &g) == 0 &&
        sensor_dev_get(0, SENSOR_CMD_DEV_GET_HW_SPEC, nullptr, &hw) == 0) {
        const UW b = (g.v_num || g.v_den) ? g.h_den : g.h_num;
        // This reads rec.focal_length, so it has to follow the lens query above; if that query
        // failed, the former focal length is used. A sampling value of 0 counts as 1.
        const H v = img_exif_focal_35mm(g.width, hw.cell_width, b ? b : 1, g.aspect, rec.focal_length[0], zf);
        rec.focal_length_35mm = v;
        D.last_35mm = v;
    }
    rec.reserved1[0] = rec.reserved1[1] = rec.reserved1[2] = rec.reserved1[3] = 0;
    rec.metering_mode = metering_of(user.metering);
    memcpy(rec.flashpix_version, "0100", 4);
    rec.last = 0;
    return 0;
}

// The record argument is ignored here and in the PIV function: both write to T.rec[slot], the
// record img_exif_compute passes in. A direct caller with a record of its own finds nothing in it.
int img_exif_compute_func_still(UW slot, img_exif_data *) { return img_exif_compute_3a(0, slot); }
int img_exif_compute_func_piv(UW slot, img_exif_data *) { return img_exif_compute_3a(1, slot); }
// Unlike the other two, this one writes to the record it is given.
int img_exif_compute_func_pb(UW slot, img_exif_data *rec)
{
    img_exif_fill_default(slot, rec);
    return 0;
}

namespace {
// Default record with an ISO of its own: 101, 111 and 121 tell in the finished data which of the
// three functions below ran.
int my_compute(const char *name, UH iso, UW slot, img_exif_data *rec)
{
    log_printf_color(COLOR_YELLOW, "%s is called", name);
    img_exif_fill_default(slot, rec);
    rec->iso = iso;
    return 0;
}
}  // namespace

int img_exif_my_compute_func_still(UW slot, img_exif_data *rec)
{
    return my_compute("img_exif_my_compute_func_still", 101, slot, rec);
}
int img_exif_my_compute_func_piv(UW slot, img_exif_data *rec)
{
    return my_compute("img_exif_my_compute_func_piv", 111, slot, rec);
}
int img_exif_my_compute_func_pb(UW slot, img_exif_data *rec)
{
    return my_compute("img_exif_my_compute_func_pb", 121, slot, rec);
}

}  // extern "C"

namespace {
// The built-in functions and the default records from the start.
const bool started = (img_exif_reset(), true);
}  // namespace
