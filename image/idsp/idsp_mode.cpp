// Mode-id decoding, the ten slots and their initialisation.
#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <mwsys/registry.h>

#include "dsp/iav_enc.h"
#include "dsp/iav_imgproc.h"
#include "idsp/hiso.h"
#include "idsp_internal.h"

namespace {

// Sensor image manager commands: read the current colour-correction register table, and hand
// one to it (it copies the table into the new buffers).
constexpr UW SENSOR_IMG_GET_CC_REG = 0xb6001143;
constexpr UW SENSOR_IMG_SET_CC_REG = 0xb6001142;

constexpr unsigned INIT_FLAGS = 9;

// The command images hold the addresses of tables in `tab`, so a copied slot still points at its
// source until point_tables runs on it.
struct slot {
    idsp_input_param in;
    idsp_cmd_set cmd;
    idsp_table_area tab;
};

slot g_slots[IDSP_SLOTS];
// Indexed by the flag number from decode, not by slot: slot 9 uses flag 7, slot 1 uses flag 8,
// slot 3 uses flag 1, and slot 2 has none.
UB g_init_flag[INIT_FLAGS];
UB g_view_iso_mode[2];

// Both are negative, so neither can be mistaken for a slot or flag index.
constexpr int NO_FLAG = -1, BAD = -2;

// The slot of a mode id and its init flag (NO_FLAG: none); BAD when it decodes to no slot.
int decode(img_path_id id, int *flag)
{
    const UW m = IMG_ID_MODE(id), p = IMG_ID_THEME(id);
    *flag = NO_FLAG;
    // This bound also protects the arrays indexed by image mode, such as `sharp0`, once a call has
    // passed find.
    if (m >= IDSP_IMAGE_MODES) return BAD;
    if (m == 10) return 2;
    if (m == 9) return *flag = 1, 3;
    if (m == 8) return *flag = 7, 9;
    // A nonzero image mode is decided before the theme switch. Mode 5 gives slot 1 under theme 0,
    // but slot 9 under theme 3.
    if (m != 0) {
        if (p != 0) return *flag = 7, 9;
        return m <= 4 ? (*flag = 0, 0) : (*flag = 8, 1);
    }
    // Only image mode 0 gets here. Themes 2 to 6 map to slot theme + 2, so theme 4 gives slot 6
    // and flag 4; themes 0, 8, 10 and 11 share slot 0 and overwrite each other's settings.
    switch (p) {
    case 0: case 8: case 10: case 11: return *flag = 0, 0;
    case 1: return *flag = 1, 3;
    case 2: case 3: case 4: case 5: case 6: return *flag = int(p), int(p) + 2;
    case 7: return *flag = 7, 9;
    default: return BAD;
    }
}

void incorrect(img_path_id id) { log_printf_color(COLOR_RED, "get_input_param(): Incorrect mode 0x%x", unsigned(id)); }

// Points the sharpening images of a slot at its own table area.
void point_tables(slot &s)
{
    auto aim = [](idsp_sharp_cmds &c, idsp_sharp_tables &t) {
        idsp::put(c.fir, dsp_wire::dsp_field_named(dsp_wire::luma_sharpening_fir_config::fields, "coeff_FIR1_addr"), idsp::addr(t.fir1));
        idsp::put(c.fir, dsp_wire::dsp_field_named(dsp_wire::luma_sharpening_fir_config::fields, "coeff_FIR2_addr"), idsp::addr(t.fir2));
        idsp::put(c.fir, dsp_wire::dsp_field_named(dsp_wire::luma_sharpening_fir_config::fields, "coring_table_addr"), idsp::addr(t.coring));
    };
    for (unsigned m = 0; m < IDSP_IMAGE_MODES; m++) aim(s.cmd.sharp0[m], s.tab.sharp[m]);
    // Channel 1 has a single sharpening set whatever the image mode, kept in the last table entry;
    // sharp_tables picks the same index.
    aim(s.cmd.sharp1, s.tab.sharp[IDSP_IMAGE_MODES]);
    for (unsigned ch = 0; ch < 2; ch++) {
        for (unsigned m = 0; m < (ch == 0 ? IDSP_IMAGE_MODES : 1u); m++) {
            idsp_sharp_cmds &c = ch == 0 ? s.cmd.sharp0[m] : s.cmd.sharp1;
            // The alpha table is per channel, so all image modes of channel 0 share one.
            idsp::put(c.luma, dsp_wire::dsp_field_named(dsp_wire::luma_sharpening::fields, "alpha_table_addr"), idsp::addr(s.tab.alpha[ch]));
            for (unsigned l = 0; l < LV_COUNT; l++)
                idsp::put(c.level[l], dsp_wire::dsp_field_named(dsp_wire::luma_sharpening_level_control::fields, "select"), idsp_level_select[l]);
        }
        idsp::put(s.cmd.ch[ch].cscale, dsp_wire::dsp_field_named(dsp_wire::chroma_scale::fields, "gain_curver_addr"),
                  idsp::addr(s.tab.cscale[ch]));
        idsp::put(s.cmd.ch[ch].le, dsp_wire::dsp_field_named(dsp_wire::local_exposure::fields, "gain_curve_table_addr"),
                  idsp::addr(s.tab.le_curve[ch]));
    }
}

// `theme` comes from the caller's id, not from the slot. Slot 0 gets the -512 black defaults when
// reset through theme 0 or 8, and zeros when reset through theme 10 or 11.
void reset_slot(slot &s, UW theme)
{
    memset(&s, 0, sizeof s);
    static constexpr idsp_rgb2yuv def_y2r = {{187, 629, 63, -103, -346, 450, 450, -409, -41}, 16, 128, 128};
    for (idsp_chan_param &c : s.in.ch) {
        if (theme == 0 || theme == 8) {
            c.def_blc_type = 1;
            for (H &a : c.def_blc_amount) a = -512;
        }
        c.wb = {4096, 4096, 4096};
        for (UW &g : c.wb_norm) g = 4096;
        c.dgain = {16383, 16383, 16383, 16383};
        c.y2r = def_y2r;
    }
    // Has to follow the memset, which wiped the table addresses and level selects from the images.
    point_tables(s);
}

// Allocates the three DRAM colour buffers of a channel and gives them the current register table.
void alloc_buffers(idsp_chan_cmds &c)
{
    // `raw` is overwritten by each request and then dropped. Only the aligned address survives, in
    // the channel's record.
    void *raw;
    void *a;
    if (get_mpl_align_buf_heap(&a, &raw, IDSP_CC_SIZE, 32, 1) == 0) c.cc_addr = idsp::addr(a);
    if (get_mpl_align_buf_heap(&a, &raw, IDSP_CUBE_SIZE, 32, 1) == 0) c.cube_addr = idsp::addr(a);
    if (get_mpl_align_buf_heap(&a, &raw, IDSP_TONE_SIZE, 32, 1) == 0) c.tone_addr = idsp::addr(a);
    // Set only when all three requests succeeded; a failed one leaves its address at 0.
    c.allocated = c.cc_addr && c.cube_addr && c.tone_addr;
    UW table = 0;
    if (VQP_sensor_img_cmd(SENSOR_IMG_GET_CC_REG, 0, idsp::addr(&table)) >= 0 && table != 0)
        VQP_sensor_img_cmd(SENSOR_IMG_SET_CC_REG, 0, table);
}

}  // namespace


// On failure the outputs become all ones, not null, so callers must test the return value. Either
// output pointer may be null.
extern "C" int get_input_param(img_path_id id, idsp_input_param **in, idsp_cmd_set **cmd)
{
    int flag;
    const int s = decode(id, &flag);
    if (s == BAD) {
        incorrect(id);
        if (in) *in = reinterpret_cast<idsp_input_param *>(~uintptr_t(0));
        if (cmd) *cmd = reinterpret_cast<idsp_cmd_set *>(~uintptr_t(0));
        return -1;
    }
    if (in) *in = &g_slots[s].in;
    if (cmd) *cmd = &g_slots[s].cmd;
    return 0;
}

// Stricter than get_input_param and idsp::find: mode 10 and theme 11 are refused here although
// they decode to a slot.
extern "C" int get_input_table(img_path_id id, idsp_table_area **tab)
{
    int flag;
    const int s = decode(id, &flag);
    if (s == BAD || IMG_ID_MODE(id) == 10 || IMG_ID_THEME(id) == 11) {
        incorrect(id);
        if (tab) *tab = reinterpret_cast<idsp_table_area *>(~uintptr_t(0));
        return -1;
    }
    if (tab) *tab = &g_slots[s].tab;
    return 0;
}

// The whole id is compared, so an id outside this list counts as channel 0 even when its channel
// field is 1.
extern "C" int img_util_get_ch_index(img_path_id id)
{
    switch (id) {
    // The marker and channel 1's ids: themes 0, 10 and 11, and stage 1's themes 10 and 11.
    case IMG_ID_MARK_CH1:
    case IMG_ID_MAKE(0, 1, 0, 0): case IMG_ID_MAKE(0, 1, 10, 0): case IMG_ID_MAKE(0, 1, 11, 0):
    case IMG_ID_MAKE(1, 1, 10, 0): case IMG_ID_MAKE(1, 1, 11, 0): return 1;
    default: return 0;
    }
}

// idsp::route splits the result into theme, channel and stage bytes, so 0x700 goes out as theme 7,
// channel 0, stage 0. Records are still chosen from the original id: channel 1's still id is
// routed as 0 but uses channel 1's settings.
extern "C" img_path_id img_util_get_route_id(img_path_id id)
{
    const UW top = id >> 16;
    if (id == IMG_ID_MARK_ALL) return 0x700;
    if (top == 0xffff && IMG_ID_THEME(id) == 0) return 0x600;
    if (top == 0xfefe && IMG_ID_THEME(id) == 0) return 0x500;
    if (id == IMG_ID_MARK_CH1) return 0x100;
    if (id == IMG_ID_MARK_R2R) return 0x200;
    if (id == IMG_ID_MAKE(0, 1, 0, 0)) return 0;
    return id;
}

// Modes 8 and 9 fall in class 0, although decode gives them slots of their own.
extern "C" int img_util_get_mode_class(UW m)
{
    if (m >= 5 && m <= 7) return 1;
    return m == 10 ? 2 : 0;
}

extern "C" int get_idsp_init_flag(img_path_id id, UB *flag)
{
    int f;
    if (decode(id, &f) == BAD || f == NO_FLAG) {
        log_printf_color(COLOR_RED, "get_input_param(): Incorrect mode 0x%x in %s", unsigned(id), "get_idsp_init_flag");
        return -1;
    }
    *flag = g_init_flag[f];
    return 0;
}

// img_dsp_init_mode takes only the value 1 as done. Mode 10 has no flag, so it fails here.
extern "C" int set_idsp_init_flag(img_path_id id, UB value)
{
    int f;
    const int s = decode(id, &f);
    if (s == BAD || f == NO_FLAG) {
        // The two texts differ by the path that refused: the theme or the image mode.
        if (IMG_ID_MODE(id) == 0)
            log_printf_color(COLOR_RED, "get_input_param(): Incorrect mode 0x%x in %s", unsigned(id), "set_idsp_init_flag");
        else
            log_printf_color(COLOR_RED, "get_input_param(): Incorrect mode 0x%x %s", unsigned(id), "set_idsp_init_flag");
        return -1;
    }
    g_init_flag[f] = value;
    return 0;
}

extern "C" int img_util_get_view_iso_mode(int view, UB *mode)
{
    *mode = view == 0 || view == 1 ? g_view_iso_mode[view] : 0;
    return 0;
}

// Unlike img_dsp_init_mode, this carries nothing over the reset: the buffer addresses are zeroed
// with the rest, and the init flag keeps its value.
extern "C" int img_dsp_reset_defaults(img_path_id id)
{
    int f;
    const int s = decode(id, &f);
    if (s == BAD) {
        incorrect(id);
        return -1;
    }
    reset_slot(g_slots[s], IMG_ID_THEME(id));
    return 0;
}

// Can be called again on a live slot: settings return to their defaults, while the DRAM colour
// buffers are carried across the reset.
extern "C" int img_dsp_init_mode(img_path_id id)
{
    int f;
    const int s = decode(id, &f);
    if (s == BAD) {
        incorrect(id);
        return -1;
    }
    slot &sl = g_slots[s];
    const bool done = f != NO_FLAG && g_init_flag[f] == 1;
    idsp_chan_cmds keep[2];
    // Must be saved before reset_slot, which zeroes the buffer addresses.
    for (unsigned ch = 0; ch < 2; ch++) keep[ch] = sl.cmd.ch[ch];
    reset_slot(sl, IMG_ID_THEME(id));
    for (unsigned ch = 0; ch < 2; ch++) {
        idsp_chan_cmds &c = sl.cmd.ch[ch];
        // Slot 2 has no init flag, so for it `allocated` alone prevents a second allocation.
        if (done || keep[ch].allocated) {
            c.tone_addr = keep[ch].tone_addr, c.cc_addr = keep[ch].cc_addr, c.cube_addr = keep[ch].cube_addr;
            c.allocated = keep[ch].allocated;
        } else {
            alloc_buffers(c);
        }
    }
    if (f != NO_FLAG) g_init_flag[f] = 1;
    // Slot 0 should already be initialised, since its current settings are what gets copied. Theme
    // 7 with mode 0 also lands in slot 9 but keeps the plain defaults.
    if (IMG_ID_MODE(id) == 8 && s != 0) {
        // Slot 9 starts as a copy of slot 0 with its own tables and buffers.
        idsp_chan_cmds own[2] = {sl.cmd.ch[0], sl.cmd.ch[1]};
        sl.in = g_slots[0].in;
        sl.cmd = g_slots[0].cmd;
        sl.tab = g_slots[0].tab;
        // The copy brought slot 0's buffer addresses along; without this both slots would write
        // the same DRAM buffers.
        for (unsigned ch = 0; ch < 2; ch++) {
            sl.cmd.ch[ch].tone_addr = own[ch].tone_addr, sl.cmd.ch[ch].cc_addr = own[ch].cc_addr;
            sl.cmd.ch[ch].cube_addr = own[ch].cube_addr, sl.cmd.ch[ch].allocated = own[ch].allocated;
        }
        // The copied images still point at slot 0's tables until this call.
        point_tables(sl);
    }
    // The filter descriptors are global, so initialising any slot marks both channels enabled
    // again; nothing is posted here.
    idsp::mctf_init();
    img_high_iso_init_params();
    const UW theme = IMG_ID_THEME(id);
    // Mode 9 is tested first, so it gets its colour-correction defaults under any theme. Theme 0
    // gets no sharpening reset here, which is why img_dsp_init_all adds one for id 0.
    if (IMG_ID_MODE(id) == 9) {
        img_dsp_reset_sharpening(id);
        img_dsp_set_mode9_cc_defaults(id);
    } else if (theme >= 1 && theme <= 8) {
        img_dsp_reset_sharpening(id);
    }
    return 0;
}

extern "C" int img_dsp_init_all(void)
{
    memset(g_view_iso_mode, 0, sizeof g_view_iso_mode);
    idsp::cc_reset();
    idsp::stat_read_reset();
    idsp::hdr_reset();
    // Ids 2 and 5 are image modes under theme 0, reaching slots 0 and 1. The loop below never
    // visits slot 1, so this is its only set-up here.
    img_dsp_reset_defaults(2);
    img_dsp_reset_defaults(5);
    // Theme 8 returns to slot 0 after theme 0 has set flag 0, so the second pass keeps the buffers
    // instead of allocating more.
    for (UW theme = 0; theme <= 8; theme++) img_dsp_init_mode(theme << 8);
    img_dsp_reset_sharpening(0);
    return 0;
}

// One pattern serves both channels of the slot; it is stored without a range check and not sent.
extern "C" int img_dsp_set_bayer_pattern(img_path_id id, UB code)
{
    idsp_cmd_set *cmd;
    if (get_input_param(id, nullptr, &cmd) < 0) return -1;
    cmd->bayer = code;
    return 0;
}

extern "C" int img_dsp_set_digital_effect(img_path_id id, UB value, UB coring)
{
    idsp_input_param *in;
    if (get_input_param(id, &in, nullptr) < 0) return -1;
    idsp_chan_param &c = in->ch[img_util_get_ch_index(id)];
    c.de_value = value;
    c.de_coring = coring;
    return 0;
}

namespace idsp {

// The record pointers stay null until find succeeds, so range checks can run first and repair the
// request without touching a slot.
void begin(call &c, img_path_id id, const char *name)
{
    c.id = id;
    c.name = name;
    c.ch = img_util_get_ch_index(id);
    c.errors = 0;
    c.in = nullptr;
    c.cmd = nullptr;
    c.tab = nullptr;
}

bool find(call &c)
{
    int f;
    const int s = decode(c.id, &f);
    if (s == BAD) {
        incorrect(c.id);
        return false;
    }
    c.in = &g_slots[s].in;
    c.cmd = &g_slots[s].cmd;
    c.tab = &g_slots[s].tab;
    return true;
}

// Call it after the last write to a table and before posting the command that makes the DSP read
// it.
void clean(const void *p, UW len) { cache_clean_d_range(p, len); }

// These three need a successful find first: it sets the pointers and guarantees that the image
// mode is in range.
idsp_sharp_param &sharp_param(call &c) { return c.ch ? c.in->sharp1 : c.in->sharp0[IMG_ID_MODE(c.id)]; }
idsp_sharp_cmds &sharp_cmds(call &c) { return c.ch ? c.cmd->sharp1 : c.cmd->sharp0[IMG_ID_MODE(c.id)]; }
idsp_sharp_tables &sharp_tables(call &c) { return c.tab->sharp[c.ch ? IDSP_IMAGE_MODES : IMG_ID_MODE(c.id)]; }

}  // namespace idsp
