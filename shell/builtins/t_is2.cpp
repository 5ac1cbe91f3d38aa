// "t is2": the image-tuning test command (see t_is2.h). The dispatcher over the option table,
// the command state and path ids, the number parser, and the colour, black-level, noise,
// vignette, temporal-filter, filter-switch and mode options. Options whose services are not
// built yet say so and fail.
#include "t_is2.h"
#include "t_is2_still.h"

#include <stdint.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <core/heap.h>
#include <core/heap_buf.h>
#include <core/print.h>
#include <core/util.h>
#include <dsp/aaa_stat.h>
#include <dsp/iav_imgproc.h>
#include <dsp/idsp_batch.h>
#include <idsp/idsp.h>
#include <itron.h>
#include <mwsys/registry.h>
#include <shell/zelqsh.h>
#include <storage/ff.h>

namespace {

// State that outlives one command: the batch ids with their packed path, the inited flag, and the
// names, buffers, sizes and blend values of the warp tables. state_init clears it on the first
// command and test_is2_reset clears it again, so whatever has to survive between two commands
// belongs here or in the globals beside it.
is2_test_state g_st;
// The mode that chan_path puts into bits 8 to 15. "-adv_mode" changes it, and the paths built
// afterwards follow. "-shp_2ch" is different: it stores a finished path when the channel is
// picked, so the mode has to be chosen before the channel there.
UB g_mode_byte = IS2T_MODE_DUAL_CHANNEL;
// The test FPN map: taken from the heap on first use and kept.
void *g_fpn_raw = nullptr;
// The 32-byte aligned start inside the g_fpn_raw allocation. Null means the map has not been
// allocated yet; opt_fpn tests this pointer, not the raw one.
UB *g_fpn = nullptr;
// The vignette gain tables: red, green even, green odd, blue.
UH g_vnc[4][IS2T_VNC_SIDE * IS2T_VNC_SIDE];

// The command interface carries addresses in a UW word, so a pointer has to fit into a UW to
// arrive whole.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
// The common call for commands whose argument is a block in memory: the block is passed by
// address, and the same helper serves reads, which fill it, and writes, which send it. Commands
// that take a plain value or two addresses call VQP_sensor_img_cmd directly.
int cmd(UW code, UW path, const void *block) { return VQP_sensor_img_cmd(code, path, addr(block)); }

// The path for set forms that name no channel. It is 0 until "-batch set" has run, and from then
// on carries the packed stage, path and theme ids, so one "-batch set" redirects the plain set
// commands that follow it. Plain reads use path 0 instead.
UW set_path() { return g_st.mixed_path; }
// The channel starts at bit 16, the mode byte fills bits 8 to 15 and the low byte stays 0. Channel
// 1 therefore gives 0x10000 plus the mode byte times 256.
UW chan_path(int ch) { return UW(ch) << 16 | UW(g_mode_byte) << 8; }

bool help_word(const char *w) { return !strcmp(w, "--help") || !strcmp(w, "help"); }

// Prints a usage text whose every "%s" is the command word; -1.
int usage(zelqsh_env *env, const char *text, const char *word)
{
    // Up to eight "%s" in a usage text.
    zelqsh_printf(env, text, word, word, word, word, word, word, word, word);
    // The fixed -1 lets a handler print its help and fail in one return statement.
    return -1;
}

// The four word counts of the common get/set form.
enum form_kind { F_GET, F_GET_CH, F_SET, F_SET_CH, F_BAD };
// What common_form found out about a command line. For F_BAD the other members are 0 and must not
// be used; for the two get kinds first is 0, because there are no setting words to read.
struct form {
    form_kind kind;
    int ch;      // the channel of the channel forms
    int first;   // the first setting word
    UW path;
};

// Sorts a command line by its word count alone; argc includes the command word and the option.
// With nset 3, two words are a get, three a channel get, five a set and six a channel set. Only
// the channel word is checked to be a number, so the setting words reach atoi as typed and text
// that is no number becomes 0.
form common_form(int argc, char **argv, int nset)
{
    form f{F_BAD, 0, 0, 0};
    if (argc == 2) return form{F_GET, 0, 0, 0};
    // With a single setting value, three words could mean either a channel to read or a value to
    // set. For nset 1 this branch is closed and the line is taken as a set.
    if (argc == 3 && is2_is_decimal(argv[2]) && nset != 1) {
        const int ch = atoi(argv[2]);
        return form{F_GET_CH, ch, 0, chan_path(ch)};
    }
    if (argc == 2 + nset) return form{F_SET, 0, 2, set_path()};
    // The extra word in front of the values is the channel, which moves the first setting word
    // from argv[2] to argv[3].
    if (argc == 3 + nset && is2_is_decimal(argv[2])) {
        const int ch = atoi(argv[2]);
        return form{F_SET_CH, ch, 3, chan_path(ch)};
    }
    return f;
}

// ---- black level, white balance, RGB to YUV, bad pixels, leakage, chroma filters ----

const char BLC_USAGE[] =
    "Usage: t %s -blc: get the current black level\n"
    "       t %s -blc [r_black] [g_black] [b_black]: set the current black level\n"
    "       t %s -blc [chan_id]: get the current channel black level\n"
    "       t %s -blc [chan_id] [r_black] [g_black] [b_black]: set the current multi_ch black level\n\n";

// One green word sets both green levels. The print runs the other way round from the set form,
// blue first and red last: after "-blc -200 -180 -210" the block holds red -200, both greens -180
// and blue -210, which the print format shows as -210 -180 -180 -200.
int opt_blc(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2 && help_word(argv[2])) return usage(env, BLC_USAGE, argv[0]);
    const form f = common_form(argc, argv, 3);
    idsp_black_level b{};
    switch (f.kind) {
    case F_GET:
    case F_GET_CH:
        // A negative result counts as a bad channel number and brings up the usage text. The read
        // without a channel prints the block whatever the result; the block starts zeroed, so the
        // numbers printed are defined even if the command filled nothing in.
        if (cmd(IS2T_CMD_BLACK_LEVEL_GET, f.path, &b) < 0 && f.kind == F_GET_CH) return usage(env, BLC_USAGE, argv[0]);
        if (f.kind == F_GET)
            zelqsh_printf(env, "current black level: %d %d %d %d\n", b.b_black, b.g_b_black, b.g_r_black, b.r_black);
        else
            zelqsh_printf(env, "current chan %d black level: %d %d %d %d\n", f.ch, b.b_black, b.g_b_black, b.g_r_black,
                          b.r_black);
        return 0;
    case F_SET:
    case F_SET_CH:
        b.r_black = H(atoi(argv[f.first]));
        b.g_r_black = b.g_b_black = H(atoi(argv[f.first + 1]));
        b.b_black = H(atoi(argv[f.first + 2]));
        cmd(IS2_CMD_BLACK_LEVEL_SET, f.path, &b);
        return 0;
    default: return usage(env, BLC_USAGE, argv[0]);
    }
}

const char WB_USAGE[] =
    "Usage: t %s -wb: get the current wb gain\n"
    "       t %s -wb [r_gain] [g_gain] [b_gain]: set the current wb gain\n"
    "       t %s -wb [chan_id]: get the current channel wb gain\n"
    "       t %s -wb [chan_id] [r_gain] [g_gain] [b_gain]: set the current multi_ch wb gain\n\n";

// Follows the same steps as the black level, with one gain per colour held as an unsigned word.
// The set form sends the whole block from the typed words and reads nothing back first.
int opt_wb(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2 && help_word(argv[2])) return usage(env, WB_USAGE, argv[0]);
    const form f = common_form(argc, argv, 3);
    idsp_wb_gain g{};
    switch (f.kind) {
    case F_GET:
    case F_GET_CH:
        if (cmd(IS2_CMD_WB_GAIN_GET, f.path, &g) < 0 && f.kind == F_GET_CH) return usage(env, WB_USAGE, argv[0]);
        if (f.kind == F_GET)
            zelqsh_printf(env, "current wb gain: R:%d G:%d B:%d\n", int(g.r_gain), int(g.g_gain), int(g.b_gain));
        else
            zelqsh_printf(env, "current chan %d wb gain: R:%d G:%d B:%d\n", f.ch, int(g.r_gain), int(g.g_gain),
                          int(g.b_gain));
        return 0;
    case F_SET:
    case F_SET_CH:
        g.r_gain = UW(atoi(argv[f.first]));
        g.g_gain = UW(atoi(argv[f.first + 1]));
        g.b_gain = UW(atoi(argv[f.first + 2]));
        cmd(IS2_CMD_WB_GAIN_SET, f.path, &g);
        return 0;
    default: return usage(env, WB_USAGE, argv[0]);
    }
}

const char R2Y_USAGE[] =
    "Usage: t %s -r2y: get the current RGB to YUV matrix\n"
    "       t %s -r2y [r2y_mat_0] ... [r2y_mat_8] [y_off] [u_off] [v_off]: set the current RGB to YUV matrix\n"
    "       t %s -r2y [chan_id]: get the current channel RGB to YUV matrix\n"
    "       t %s -r2y [chan_id] [r2y_mat_0] ... [r2y_mat_8] [y_off] [u_off] [v_off]: set the current multi_ch RGB to "
    "YUV matrix\n\n";

int opt_r2y(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2 && help_word(argv[2])) return usage(env, R2Y_USAGE, argv[0]);
    const form f = common_form(argc, argv, 12);
    idsp_rgb2yuv m{};
    switch (f.kind) {
    case F_GET:
    case F_GET_CH: {
        // The read command is the set command's code plus one. Chroma scale, local exposure and
        // the sharpening commands rely on the same pairing, so changing a set code moves its read
        // code as well.
        if (cmd(IS2_CMD_RGB2YUV_SET + 1, f.path, &m) < 0 && f.kind == F_GET_CH) return usage(env, R2Y_USAGE, argv[0]);
        const H *v = m.matrix_values;
        if (f.kind == F_GET) {
            zelqsh_printf(env, "current R2Y Matrix: %4d %4d %4d\n", v[0], v[1], v[2]);
            zelqsh_printf(env, "\t\t    %4d %4d %4d\n", v[3], v[4], v[5]);
            zelqsh_printf(env, "\t\t    %4d %4d %4d\n", v[6], v[7], v[8]);
            zelqsh_printf(env, "current YUV offset: Y:%4d U:%4d V:%4d\n", m.y_offset, m.u_offset, m.v_offset);
        } else {
            zelqsh_printf(env, "current chan %d R2Y Matrix: %4d %4d %4d\n", f.ch, v[0], v[1], v[2]);
            zelqsh_printf(env, "                           %4d %4d %4d\n", v[3], v[4], v[5]);
            zelqsh_printf(env, "                           %4d %4d %4d\n", v[6], v[7], v[8]);
            zelqsh_printf(env, "current chan %d YUV offset: Y:%4d U:%4d V:%4d\n", f.ch, m.y_offset, m.u_offset,
                          m.v_offset);
        }
        return 0;
    }
    case F_SET:
    case F_SET_CH:
        // The nine matrix values come row by row, in the order in which the get form prints them,
        // followed by the Y, U and V offsets. In the channel form first is 3, so the matrix is
        // argv[3] to argv[11] and the offsets are argv[12] to argv[14].
        for (int i = 0; i < 9; i++) m.matrix_values[i] = H(atoi(argv[f.first + i]));
        m.y_offset = H(atoi(argv[f.first + 9]));
        m.u_offset = H(atoi(argv[f.first + 10]));
        m.v_offset = H(atoi(argv[f.first + 11]));
        cmd(IS2_CMD_RGB2YUV_SET, f.path, &m);
        return 0;
    default: return usage(env, R2Y_USAGE, argv[0]);
    }
}

const char DPC_USAGE[] =
    "Usage: t %s -dpc: get the current dynamic bad pixel correction setting\n"
    "       t %s -dpc [enable] [hot_str] [dark_str]: set the dynamic bad pixel correction\n"
    "       t %s -dpc [chan_id]: get the current channel dynamic bad pixel correction setting\n"
    "       t %s -dpc [chan_id] [enable] [hot_str] [dark_str]: set the multi_ch dynamic bad pixel correction\n\n";

// The set form is a read, change and write. Without a channel the read uses path 0 while the write
// goes to set_path(), so after a "-batch set" the starting values come from a different path than
// the one written. With a channel both use the channel's path.
int opt_dpc(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2 && help_word(argv[2])) return usage(env, DPC_USAGE, argv[0]);
    const form f = common_form(argc, argv, 3);
    idsp_dbp d{};
    switch (f.kind) {
    case F_GET:
    case F_GET_CH:
        if (cmd(IS2T_CMD_BAD_PIXEL_GET, f.path, &d) < 0 && f.kind == F_GET_CH) return usage(env, DPC_USAGE, argv[0]);
        if (f.kind == F_GET)
            zelqsh_printf(env, "current dynamic bad pixel correction setting: enable:%d hot_str:%d dark_str:%d\n",
                          d.enable, d.hot_pixel_strength, d.dark_pixel_strength);
        else
            zelqsh_printf(env,
                          "current dynamic bad pixel correction setting channel %d: enable:%d hot_str:%d dark_str:%d\n",
                          f.ch, d.enable, d.hot_pixel_strength, d.dark_pixel_strength);
        return 0;
    case F_SET:
    case F_SET_CH:
        // The rest of the block (the correction method) stays as it is.
        cmd(IS2T_CMD_BAD_PIXEL_GET, f.kind == F_SET ? 0 : f.path, &d);
        d.enable = UB(atoi(argv[f.first]));
        d.hot_pixel_strength = UB(atoi(argv[f.first + 1]));
        d.dark_pixel_strength = UB(atoi(argv[f.first + 2]));
        cmd(IS2_CMD_BAD_PIXEL_SET, f.path, &d);
        return 0;
    default: return usage(env, DPC_USAGE, argv[0]);
    }
}

const char LK_USAGE[] =
    "Usage: t %s -lk: get the current leakage filter settings\n"
    "       t %s -lk [enable] [rr] [rb] [br] [bb] [sat_lvl]: set the leakage filter\n"
    "       t %s -lk [chan_id]: get the current channel leakage filter settings\n"
    "       t %s -lk [chan_id] [enable] [rr] [rb] [br] [bb] [sat_lvl]: set the multi_ch leakage filter\n\n";

// The block starts zeroed and the six words replace enable, the four alphas and the saturation
// level, with no read of the present setting beforehand.
int opt_lk(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2 && help_word(argv[2])) return usage(env, LK_USAGE, argv[0]);
    const form f = common_form(argc, argv, 6);
    idsp_cfa_leakage l{};
    switch (f.kind) {
    case F_GET:
    case F_GET_CH:
        if (cmd(IS2T_CMD_LEAKAGE_GET, f.path, &l) < 0 && f.kind == F_GET_CH) return usage(env, LK_USAGE, argv[0]);
        if (f.kind == F_GET)
            zelqsh_printf(env,
                          "current leakage filter settings: enable:%d alpha_rr:%d alpha_rb:%d alpha_br:%d alpha_bb:%d "
                          "sat_level:%d\n",
                          l.enable, l.alpha_rr, l.alpha_rb, l.alpha_br, l.alpha_bb, l.saturation_level);
        else
            zelqsh_printf(env,
                          "current chan %d leakage filter settings: enable:%d alpha_rr:%d alpha_rb:%d alpha_br:%d "
                          "alpha_bb:%d sat_level:%d\n",
                          f.ch, l.enable, l.alpha_rr, l.alpha_rb, l.alpha_br, l.alpha_bb, l.saturation_level);
        return 0;
    case F_SET:
    case F_SET_CH:
        l.enable = UB(atoi(argv[f.first]));
        // The alphas go through the signed 8-bit type, so small negative strengths keep their
        // sign; the saturation level below is an unsigned 16-bit value.
        l.alpha_rr = B(atoi(argv[f.first + 1]));
        l.alpha_rb = B(atoi(argv[f.first + 2]));
        l.alpha_br = B(atoi(argv[f.first + 3]));
        l.alpha_bb = B(atoi(argv[f.first + 4]));
        l.saturation_level = UH(atoi(argv[f.first + 5]));
        cmd(IS2_CMD_LEAKAGE_SET, f.path, &l);
        return 0;
    default: return usage(env, LK_USAGE, argv[0]);
    }
}

const char CMF_USAGE[] =
    "Usage: t %s -cmf: get the current chroma median filter settings\n"
    "       t %s -cmf [enable] [cb_str] [cr_str]: set the chroma median filter\n"
    "       t %s -cmf [chan_id]: get the current channel chroma median filter settings\n"
    "       t %s -cmf [chan_id] [enable] [cb_str] [cr_str]: set the multi_ch chroma median filter\n\n";

// Enable and the two strengths are 16-bit values here, unlike the 8-bit enable and strengths of
// -dpc. The set form sends the three typed words as they are, without reading the present filter
// first.
int opt_cmf(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2 && help_word(argv[2])) return usage(env, CMF_USAGE, argv[0]);
    const form f = common_form(argc, argv, 3);
    idsp_chroma_median m{};
    switch (f.kind) {
    case F_GET:
    case F_GET_CH:
        if (cmd(IS2T_CMD_CHROMA_MEDIAN_GET, f.path, &m) < 0 && f.kind == F_GET_CH) return usage(env, CMF_USAGE, argv[0]);
        if (f.kind == F_GET)
            zelqsh_printf(env, "current chroma median filter settings: enable:%d cb_strength:%d cr_strength:%d\n",
                          m.enable, m.cb_str, m.cr_str);
        else
            zelqsh_printf(env,
                          "current chan %d chroma median filter settings: enable:%d cb_strength:%d cr_strength:%d\n",
                          f.ch, m.enable, m.cb_str, m.cr_str);
        return 0;
    case F_SET:
    case F_SET_CH:
        m.enable = UH(atoi(argv[f.first]));
        m.cb_str = UH(atoi(argv[f.first + 1]));
        m.cr_str = UH(atoi(argv[f.first + 2]));
        cmd(IS2_CMD_CHROMA_MEDIAN_SET, f.path, &m);
        return 0;
    default: return usage(env, CMF_USAGE, argv[0]);
    }
}

// The chroma filter block: enable and eight values.
struct cf_block {
    // Nine 16-bit values in a row without padding. This order is the layout in which the chroma
    // filter commands fill and read the block, and the loop in opt_cf counts on it too, so members
    // must not be reordered or widened.
    UH enable;
    UH v[8];   // noise level cb, cr; original blend cb, cr; extent fine cb, cr; selectivity; radius
};

const char CF_USAGE[] =
    "Usage: t %s -cf: get the current chroma filter setting\n"
    "       t %s -cf [enable] [nl_cb] [nl_cr] [ori_blnd_str_cb] [ori_blnd_str_cr] [ext_fn_cb] [ext_fn_cr] [sel_fn] "
    "[radius]: set the chroma filter\n"
    "       t %s -cf [chan_id]: get the current channel chroma filter setting\n"
    "       t %s -cf [chan_id] [enable] ... [radius]: set the multi_ch chroma filter\n\n";

int opt_cf(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2 && help_word(argv[2])) return usage(env, CF_USAGE, argv[0]);
    const form f = common_form(argc, argv, 9);
    cf_block c{};
    switch (f.kind) {
    case F_GET:
    case F_GET_CH:
        if (cmd(IS2T_CMD_CHROMA_FILTER_GET, f.path, &c) < 0 && f.kind == F_GET_CH) return usage(env, CF_USAGE, argv[0]);
        if (f.kind == F_GET)
            zelqsh_printf(env, "Current chroma filter setting:\nenable: %d\n", c.enable);
        else
            zelqsh_printf(env, "Current chan %d chroma filter setting:\nenable: %d\n", f.ch, c.enable);
        zelqsh_printf(env,
                      "noise_level cb: %d cr: %d\noriginal_blend_str cb: %d cr: %d\nextent_fine cb: %d cr: %d\n"
                      "selectivity_fine: %d\nradius: %d\n",
                      c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], c.v[6], c.v[7]);
        return 0;
    case F_SET:
    case F_SET_CH:
        c.enable = UH(atoi(argv[f.first]));
        // The words after enable land in v[] in the order of the usage text. Without a channel
        // first is 2, so argv[3] becomes v[0] (cb noise level) and argv[10] becomes v[7] (radius).
        for (int i = 0; i < 8; i++) c.v[i] = UH(atoi(argv[f.first + 1 + i]));
        cmd(IS2T_CMD_CHROMA_FILTER_SET, f.path, &c);
        return 0;
    default: return usage(env, CF_USAGE, argv[0]);
    }
}

// ---- anti-aliasing ----

const char AA_USAGE[] =
    "Usage: t %s -aa: get the current antialiasing strength\n"
    "       t %s -aa [strength]: set the antialiasing strength\n"
    "       t %s -aa mul [chan_id]: get the current channel antialiasing strength\n"
    "       t %s -aa mul [chan_id] [strength]: set the multi_ch antialiasing strength\n\n";

// Parses its own words instead of using common_form, because a single number could be a strength
// or a channel. The word "mul" settles it: "-aa 2" sets strength 2, "-aa mul 1" reads channel 1,
// and "-aa mul 1 2" sets strength 2 on channel 1.
int opt_aa(zelqsh_env *env, int argc, char **argv)
{
    UB s = 0;
    if (argc == 2) {
        cmd(IS2T_CMD_ANTI_ALIASING_GET, 0, &s);
        zelqsh_printf(env, "current antialiasing strength: %d\n", s);
        return 0;
    }
    if (argc == 3 && is2_is_decimal(argv[2])) {
        s = UB(atoi(argv[2]));
        cmd(IS2_CMD_ANTI_ALIASING_SET, set_path(), &s);
        return 0;
    }
    // argv[2] can be compared here because the two-word form has returned above and test_is2 calls
    // a handler with at least two words.
    if (!strcmp(argv[2], "mul") && (argc == 4 || argc == 5) && is2_is_decimal(argv[3])) {
        const int ch = atoi(argv[3]);
        if (argc == 4) {
            if (cmd(IS2T_CMD_ANTI_ALIASING_GET, chan_path(ch), &s) < 0) return usage(env, AA_USAGE, argv[0]);
            zelqsh_printf(env, "current chan %d antialiasing strength: %d\n", ch, s);
        } else {
            s = UB(atoi(argv[4]));
            cmd(IS2_CMD_ANTI_ALIASING_SET, chan_path(ch), &s);
        }
        return 0;
    }
    return usage(env, AA_USAGE, argv[0]);
}

// ---- tables read from files ----

// Reads up to `n` bytes of the file into `dst`: the bytes read, or -1 when it cannot be opened
// (logged; nothing read).
int read_file(const char *path, void *dst, UW n, const char *mode = "r")
{
    ff_file *fp = ff_fopen(path, mode);
    if (!fp) {
        log_printf("ff_fopen %s fail.", path);
        return -1;
    }
    // An element size of 1 makes the result a count of bytes. A file shorter than n leaves the
    // rest of dst as it was, which the callers that first read the present table into dst turn
    // into "keep the old tail".
    const UW got = ff_fread(dst, 1, n, fp);
    ff_fclose(fp);
    return int(got);
}

const char CC_USAGE[] =
    "Usage: t %s -cc: get the current cc 3d table address\n"
    "       t %s -cc [chan_id]: get the current channel cc 3d table address\n"
    "       t %s -cc load [path]: load the cc 3d table from a file\n"
    "       t %s -cc load [chan_id] [path]: load the multi_ch cc 3d table from a file\n\n";

// Loading works in place: the get command supplies the address of the table in use, the file is
// read straight into that memory, and the same request is sent back to set it. Read and write use
// the same path here, so the address belongs to the channel or batch path being changed.
int opt_cc(zelqsh_env *env, int argc, char **argv)
{
    // The stored colour correction is a request: the 3-D table's address and a word.
    UW req[2] = {0, 0};
    UW &table = req[0];
    if (argc == 2 || (argc == 3 && is2_is_decimal(argv[2]))) {
        const bool ch = argc == 3;
        // Only the form with a channel turns a failed read into the usage text; the plain form
        // reads path 0 and prints the address it got, or the 0 it started with.
        if (cmd(IS2T_CMD_CC_3D_GET, ch ? chan_path(atoi(argv[2])) : 0, req) < 0 && ch) return usage(env, CC_USAGE, argv[0]);
        if (ch)
            zelqsh_printf(env, "current chan %d cc 3d table addr:0x%8x\n", atoi(argv[2]), unsigned(table));
        else
            zelqsh_printf(env, "current cc 3d table addr:0x%8x\n", unsigned(table));
        return 0;
    }
    if (!strcmp(argv[2], "load") && (argc == 4 || (argc == 5 && is2_is_decimal(argv[3])))) {
        const UW path = argc == 5 ? chan_path(atoi(argv[3])) : set_path();
        // An address of 0 means there is no table to load into. Without this test the file would
        // be read to address 0.
        if (cmd(IS2T_CMD_CC_3D_GET, path, req) < 0 || table == 0) {
            zelqsh_printf(env, "no cc 3d table\n");
            return -1;
        }
        read_file(argv[argc - 1], reinterpret_cast<void *>(uintptr_t(table)), IS2T_CC_3D_SIZE);
        cmd(IS2T_CMD_CC_3D_SET, path, req);
        return 0;
    }
    return usage(env, CC_USAGE, argv[0]);
}

const char CC_REG_USAGE[] =
    "Usage: t %s -cc_reg: get the current cc reg table address\n"
    "       t %s -cc_reg load [path]: load the cc reg table from a file\n\n";

// Both forms need the table's address first, so they share the get command: the short form prints
// it and the load form uses it as the destination of the file.
int opt_cc_reg(zelqsh_env *env, int argc, char **argv)
{
    UW table = 0;
    if (argc == 2 || (argc == 4 && !strcmp(argv[2], "load"))) {
        cmd(IS2_CMD_CC_REG_GET, 0, &table);
        if (argc == 2) {
            zelqsh_printf(env, "current cc reg table addr:0x%8x\n", unsigned(table));
            return 0;
        }
        if (table == 0) {
            zelqsh_printf(env, "no cc reg table\n");
            return -1;
        }
        read_file(argv[3], reinterpret_cast<void *>(uintptr_t(table)), IS2_CC_REG_SIZE);
        // This command takes the table's own address as its argument. The cmd() helper would pass
        // the address of the local variable instead, which is why it is not used here.
        VQP_sensor_img_cmd(IS2_CMD_CC_REG_SET, 0, table);
        return 0;
    }
    return usage(env, CC_REG_USAGE, argv[0]);
}

const char TONE_USAGE[] =
    "Usage: t %s -tone: get the current tone curve\n"
    "       t %s -tone [chan_id]: get the current channel tone curve\n"
    "       t %s -tone load [path]: load the tone curve from a file\n"
    "       t %s -tone load [chan_id] [path]: load the multi_ch tone curve from a file\n"
    "       t %s -tone set_linear: set a linear tone curve\n"
    "       t %s -tone set_linear [chan_id]: set a linear multi_ch tone curve\n\n";

// Prints 16 values per row, so v must hold at least 16 times rows values: 16 rows cover a
// 256-entry curve, and 8 rows show 128 entries of the chroma scale gain curve.
void print_rows(zelqsh_env *env, const UH *v, int rows)
{
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < 16; c++) zelqsh_printf(env, "%4d ", v[r * 16 + c]);
        zelqsh_printf(env, "\n");
    }
}

int opt_tone(zelqsh_env *env, int argc, char **argv)
{
    // The three 256-entry curves stay off the stack in a static block. It keeps its contents
    // between commands, hence the clearing on entry, and two tasks must not run this option at the
    // same time.
    static is2t_tone t;
    memset(&t, 0, sizeof t);
    if (argc == 2 || (argc == 3 && is2_is_decimal(argv[2]))) {
        const bool chf = argc == 3;
        const int ch = chf ? atoi(argv[2]) : 0;
        if (cmd(IS2T_CMD_TONE_CURVE_GET, chf ? chan_path(ch) : 0, &t) < 0 && chf) return usage(env, TONE_USAGE, argv[0]);
        const char *names[3] = {"RED  ", "GREEN", "BLUE "};
        const UH *curves[3] = {t.red, t.green, t.blue};
        for (int k = 0; k < 3; k++) {
            if (chf)
                zelqsh_printf(env, "Current chan %d tone curve %s\n", ch, names[k]);
            else
                zelqsh_printf(env, "Current tone curve %s\n", names[k]);
            print_rows(env, curves[k], 16);
        }
        return 0;
    }
    // The word chooses the source of the new curve and the word count chooses the path. A load has
    // one more word than the matching set_linear, the file name, which stands last in both load
    // forms.
    const bool load = !strcmp(argv[2], "load"), linear = !strcmp(argv[2], "set_linear");
    UW path = 0;
    if (load && argc == 4) path = set_path();
    else if (load && argc == 5 && is2_is_decimal(argv[3])) path = chan_path(atoi(argv[3]));
    else if (linear && argc == 3) path = set_path();
    else if (linear && argc == 4 && is2_is_decimal(argv[3])) path = chan_path(atoi(argv[3]));
    else return usage(env, TONE_USAGE, argv[0]);
    // The present block is read from the path about to be written. Whatever the new data does not
    // cover keeps its value, such as the later entries when the file is shorter than the block.
    cmd(IS2T_CMD_TONE_CURVE_GET, path, &t);
    if (load) {
        read_file(argv[argc - 1], &t, sizeof t);
    } else {
        // A straight line that rises by 4 per entry: entry 0 is 2, entry 1 is 6, entry 128 is 514
        // and entry 255 is 1022. The three colours get the same curve.
        for (int i = 0; i < 256; i++) t.red[i] = t.green[i] = t.blue[i] = UH(4 * i + 2);
    }
    cmd(IS2_CMD_TONE_CURVE_SET, path, &t);
    return 0;
}

// ---- fixed-pattern noise ----

const char FPN_USAGE[] =
    "Usage: t %s -fpn: get the current FPN setting\n"
    "       t %s -fpn [enable] [val] [w] [h] [pitch]: fill the test FPN map with val (enable 0 disable, 3 enable)\n"
    "       t %s -fpn load [enable] [w] [h] [pitch] [map_path]: load the FPN map from a file\n\n";

// The plain get returns before the test map is touched, so it needs no buffer. The other forms
// allocate the map once, clear it, check the size, fill it from a value or a file and then send
// its address. The block holds an address into g_fpn, so the map has to stay allocated after the
// command returns.
int opt_fpn(zelqsh_env *env, int argc, char **argv)
{
    idsp_static_bpc b{};
    if (argc == 2) {
        cmd(IS2T_CMD_FPN_GET, 0, &b);
        zelqsh_printf(env, "current FPN setting: enable:%d FPN map address:0x%x width:%d height:%d pitch:%d\n", b.enable,
                      unsigned(b.fpn_pixels_addr), b.num_of_cols, b.num_of_rows, b.fpn_pitch);
        return 0;
    }
    if (!g_fpn) {
        void *a = nullptr;
        // The call yields two pointers: the aligned one to use and the raw one that owns the
        // memory. Both are checked through the result and a, and g_fpn is set only after success,
        // so a failed attempt is tried again by the next command.
        if (get_mpl_align_buf_heap(&a, &g_fpn_raw, IS2T_FPN_BUF_SIZE, 32, 1) != 0 || !a) {
            log_printf("Error! cannot get the test FPN buffer");
            return -1;
        }
        g_fpn = static_cast<UB *>(a);
    }
    // The clearing comes before the words are checked, so a command that ends in the usage text
    // also leaves the map zeroed. For a load it provides the zeros behind the end of a short file.
    memset(g_fpn, 0, IS2T_FPN_BUF_SIZE);
    const bool load = !strcmp(argv[2], "load");
    if ((argc == 7 && !load) || (argc == 8 && load)) {
        // A map larger than the test buffer would have the pipeline read past it.
        const int hw = 5, pw = 6;   // [h] and [pitch] in both forms
        // The size is pitch times height in 64 bits, since a 32-bit product can wrap: 65536 times
        // 65536 would come out as 0 and pass. A negative word turns into a huge unsigned number,
        // so -1 times 1 asks for 4294967295 bytes.
        const uint64_t need = uint64_t(UW(atoi(argv[pw]))) * UW(atoi(argv[hw]));
        if (need > IS2T_FPN_BUF_SIZE) {
            zelqsh_printf(env, "Error! test FPN buffer size is too small. Current size %d, req %llu\n",
                          int(IS2T_FPN_BUF_SIZE), static_cast<unsigned long long>(need));
            return usage(env, FPN_USAGE, argv[0]);
        }
    }
    if (argc == 7 && !load) {
        b.enable = UB(atoi(argv[2]));
        // The low byte of val fills the whole buffer, not just the part that height and pitch
        // describe.
        memset(g_fpn, atoi(argv[3]) & 0xff, IS2T_FPN_BUF_SIZE);
        b.num_of_cols = UH(atoi(argv[4]));
        b.num_of_rows = UH(atoi(argv[5]));
        b.fpn_pitch = UH(atoi(argv[6]));
        b.fpn_pixels_addr = addr(g_fpn);
        cmd(IS2T_CMD_FPN_SET, set_path(), &b);
        return 0;
    }
    if (argc == 8 && load) {
        b.enable = UB(atoi(argv[3]));
        b.num_of_cols = UH(atoi(argv[4]));
        b.num_of_rows = UH(atoi(argv[5]));
        b.fpn_pitch = UH(atoi(argv[6]));
        // The 32-bit product is enough here: the 64-bit check has already limited the same two
        // words to the buffer size. It also caps the read, so a longer file cannot run past the
        // map.
        const UW need = UW(atoi(argv[6])) * UW(atoi(argv[5]));   // checked above
        read_file(argv[7], g_fpn, need);
        b.fpn_pixels_addr = addr(g_fpn);
        cmd(IS2T_CMD_FPN_SET, set_path(), &b);
        return 0;
    }
    return usage(env, FPN_USAGE, argv[0]);
}

// ---- vignette ----

const char VNC_USAGE[] =
    "Usage: t %s -vnc: get the current vignette settings\n"
    "       t %s -vnc [chan_id]: get the current channel vignette settings\n"
    "       t %s -vnc [enable] [gain_shift] [pattern]: draw a test pattern\n"
    "       t %s -vnc [chan_id] [enable] [gain_shift] [pattern]: draw a multi_ch test pattern\n"
    "                 pattern: 0 - black lines, 1 - horizontal ramp, 2 - vertical ramp, 3 - all zero\n"
    "       t %s -vnc test [file]: load the four gain tables from a file\n\n";

// Draws one picture into the four gain tables alike. The caller limits gain_shift to 0 to 3, which
// keeps the unity gain within 16 bits. A pattern number other than 0 to 3 leaves the flat unity
// fill in place.
void vnc_pattern(UB gain_shift, int pattern)
{
    // Unity depends on the shift: 128 for shift 0, 256 for shift 1, 512 for shift 2 and 1024 for
    // shift 3.
    const UH unity = UH(1u << (gain_shift + 7));
    // The flat fill has to come first, because pattern 0 writes zeros into row 16 and column 16
    // and leaves the other cells alone.
    for (auto &t : g_vnc)
        for (UH &g : t) g = unity;
    for (auto &t : g_vnc) {
        for (UW r = 0; r < IS2T_VNC_SIDE; r++)
            for (UW c = 0; c < IS2T_VNC_SIDE; c++) {
                // The ramps step by 0x1ff800 / 65536, or 31.96875, per column or row, and adding
                // 0x8000 rounds to the nearest whole number. Index 0 gives 0, index 1 gives 32,
                // index 16 gives 512 and index 32 gives 1023. They do not depend on the gain
                // shift.
                UH &g = t[r * IS2T_VNC_SIDE + c];
                if (pattern == 0 && (c == 16 || r == 16)) g = 0;
                else if (pattern == 1) g = UH((c * 0x1ff800u + 0x8000u) >> 16);
                else if (pattern == 2) g = UH((r * 0x1ff800u + 0x8000u) >> 16);
                else if (pattern == 3) g = 0;
            }
    }
    // The tables are alike after a pattern, so logging the first row of the red one shows the
    // whole horizontal ramp; the vertical ramp is logged from its first column.
    if (pattern == 1)
        for (UW c = 0; c < IS2T_VNC_SIDE; c++) log_printf("column %d gain = %d", int(c), g_vnc[0][c]);
    if (pattern == 2)
        for (UW r = 0; r < IS2T_VNC_SIDE; r++) log_printf("row %d gain = %d", int(r), g_vnc[0][r * IS2T_VNC_SIDE]);
}

// Ties the table order in g_vnc to the block's address fields: red, green even, green odd, blue.
// The block carries addresses, so the tables are global and outlast the command. A later pattern
// or file overwrites the same memory.
void vnc_point(idsp_vignette *v)
{
    v->tile_gain_addr = addr(g_vnc[0]);
    v->tile_gain_addr_green_even = addr(g_vnc[1]);
    v->tile_gain_addr_green_odd = addr(g_vnc[2]);
    v->tile_gain_addr_blue = addr(g_vnc[3]);
}

// The get form prints the addresses and not the gains. The two drawing forms and the file form
// read the present block first, change enable, shift and the four addresses, and send it in two
// steps, the tables first and then the apply command.
int opt_vnc(zelqsh_env *env, int argc, char **argv)
{
    idsp_vignette v{};
    if (argc == 2 || (argc == 3 && is2_is_decimal(argv[2]))) {
        const bool chf = argc == 3;
        const int ch = chf ? atoi(argv[2]) : 0;
        if (cmd(IS2_CMD_VIGNETTE_GET, chf ? chan_path(ch) : 0, &v) < 0 && chf) return usage(env, VNC_USAGE, argv[0]);
        if (chf) zelqsh_printf(env, "current chan %d vignette settings: enable:%d gain_shift:%d\n", ch, v.enable, v.gain_shift);
        else zelqsh_printf(env, "current vignette settings: enable:%d gain_shift:%d\n", v.enable, v.gain_shift);
        zelqsh_printf(env,
                      "vignette_red_gain_addr:0x%8x\nvignette_green_even_gain_addr:0x%8x\n"
                      "vignette_green_odd_gain_addr:0x%8x\nvignette_blue_gain_addr:0x%8x\n",
                      unsigned(v.tile_gain_addr), unsigned(v.tile_gain_addr_green_even),
                      unsigned(v.tile_gain_addr_green_odd), unsigned(v.tile_gain_addr_blue));
        return 0;
    }
    if (argc == 4 && !strcmp(argv[2], "test")) {
        cmd(IS2_CMD_VIGNETTE_GET, 0, &v);
        // The file holds the four tables back to back in the order of g_vnc, as raw 16-bit values,
        // and is therefore opened in binary mode. If it cannot be opened, the command ends before
        // anything is sent.
        if (read_file(argv[3], g_vnc, sizeof g_vnc, "rb") < 0) return -1;
        v.enable = 1;
        v.gain_shift = 1;
        vnc_point(&v);
        cmd(IS2T_CMD_VIGNETTE_TABLES, 0, &v);
        cmd(IS2T_CMD_VIGNETTE_APPLY, 0, &v);
        return 0;
    }
    const bool chf = argc == 6;
    if ((argc != 5 && argc != 6) || !is2_is_decimal(argv[2])) return usage(env, VNC_USAGE, argv[0]);
    // The channel word shifts the three settings by one: without it they are argv[2] to argv[4],
    // with it argv[3] to argv[5].
    const int first = chf ? 3 : 2;
    const int shift = atoi(argv[first + 1]);
    // The range is checked on the int, before the value is narrowed to a byte. Otherwise 256 would
    // become shift 0 and pass.
    if (shift < 0 || shift > 3) return usage(env, VNC_USAGE, argv[0]);
    const UW path = chf ? chan_path(atoi(argv[2])) : 0;
    cmd(IS2_CMD_VIGNETTE_GET, path, &v);
    v.enable = UB(atoi(argv[first]));
    v.gain_shift = UB(shift);
    vnc_pattern(v.gain_shift, atoi(argv[first + 2]));
    vnc_point(&v);
    if (chf) {
        cmd(IS2T_CMD_VIGNETTE_TABLES, path, &v);
    } else {
        // Without a channel the same tables are sent for paths 0, 1 and 2, and the apply command
        // then follows once for path 0.
        for (UW p = 0; p < 3; p++) cmd(IS2T_CMD_VIGNETTE_TABLES, p, &v);
    }
    cmd(IS2T_CMD_VIGNETTE_APPLY, path, &v);
    return 0;
}

// ---- default black level, quick view, modes, batch ----

// The default black levels times the enable value (2, 3 or 4), 0 off; any other value is
// reported and the defaults are enabled.
bool def_blc_levels(zelqsh_env *env, int enable, W level[3])
{
    // Stays 1 unless enable is 2, 3 or 4. The result tells the caller whether the correction is
    // on: false for enable 0 and true otherwise, including after the "Wrong enable value" message.
    int mul = 1;
    if (enable == 0) {
        level[0] = level[1] = level[2] = 0;
        return false;
    }
    if (enable >= 2 && enable <= 4) mul = enable;
    else zelqsh_printf(env, "Wrong enable value set (%d), set defblc to default value\n", enable);
    // Enable 2 gives -1024, enable 3 gives -1536 and enable 4 gives -2048 for the three levels.
    for (int i = 0; i < 3; i++) level[i] = -512 * mul;
    return true;
}

// Two routes share def_blc_levels. "mul" sends a block through the command interface on the
// current mode's path with the channel bits at 0; the short form calls the pipeline function
// directly for mode 0. Only the direct call passes a failure on as -1.
int opt_defblc(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 2) {
        zelqsh_printf(env, "current def blc setting : Not implemented in IS2 yet\n");
        return 0;
    }
    if (argc == 4 && !strcmp(argv[2], "mul")) {
        is2t_def_blc b{};
        b.enable = def_blc_levels(env, atoi(argv[3]), b.level) ? 1 : 0;
        cmd(IS2T_CMD_DEF_BLC_SET, UW(g_mode_byte) << 8, &b);
        return 0;
    }
    if (argc == 3) {
        // Through the pipeline's own default black level of mode 0 (type 1 on, 0 off).
        W level[3];
        const bool on = def_blc_levels(env, atoi(argv[2]), level);
        // The direct call takes 16-bit amounts. The lowest level, four times -512, is -2048 and
        // fits.
        const H amounts[3] = {H(level[0]), H(level[1]), H(level[2])};
        return img_dsp_set_default_black_level(0, on ? 1 : 0, amounts) < 0 ? -1 : 0;
    }
    return usage(env, "Usage: t %s -defblc [enable]\n       t %s -defblc mul [enable]\n\n", argv[0]);
}

// The four values run blue, green-blue, green-red, red, the order in which -blc prints them and
// the reverse of its set form. Unlike -blc, the two greens can differ here. The block goes out
// through the ordinary black level command on the channel's path.
int opt_vbatch(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 7 || !is2_is_decimal(argv[2]))
        return usage(env, "Usage: t %s -vbatch [chan] [first] [second] [third] [fourth]\n\n", argv[0]);
    const UW path = chan_path(atoi(argv[2]));
    log_printf("mode:0x%x", unsigned(path));
    idsp_black_level b{};
    b.r_black = H(atoi(argv[6]));
    b.g_r_black = H(atoi(argv[5]));
    b.g_b_black = H(atoi(argv[4]));
    b.b_black = H(atoi(argv[3]));
    cmd(IS2_CMD_BLACK_LEVEL_SET, path, &b);
    return 0;
}

int opt_qv(zelqsh_env *env, int argc, char **argv)
{
    UW w = 0, h = 0;
    // For the read, both arguments are addresses that receive width and height. The set command
    // below passes the two numbers themselves in the same places.
    VQP_sensor_img_cmd(IS2T_CMD_QV_SIZE_GET, addr(&w), addr(&h));
    if (argc == 2) {
        zelqsh_printf(env, "qv_raw_w=%d qv_raw_h=%d\n", int(w), int(h));
        return 0;
    }
    if (argc == 4 && is2_is_decimal(argv[2])) {
        VQP_sensor_img_cmd(IS2T_CMD_QV_SIZE_SET, UW(atoi(argv[2])), UW(atoi(argv[3])));
        return 0;
    }
    return usage(env, "Usage: t %s -qv: get the quick view raw size\n       t %s -qv [w] [h]: set it\n\n", argv[0]);
}

// A number other than 0 selects video HDR. This changes just the mode byte; no command is sent,
// and the effect shows in the paths built afterwards and in is2_fmt_version_is_10.
int opt_adv_mode(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 2) {
        log_printf("Advance mode: %s", g_mode_byte == IS2T_MODE_DUAL_CHANNEL ? "dual channel" : "video hdr");
        return 0;
    }
    if (argc == 3 && is2_is_decimal(argv[2])) {
        g_mode_byte = atoi(argv[2]) ? IS2T_MODE_VIDEO_HDR : IS2T_MODE_DUAL_CHANNEL;
        return 0;
    }
    return usage(env, "Usage: t %s -adv_mode [mode]: 0 - dual channel, 1 - video hdr\n\n", argv[0]);
}

const char BATCH_USAGE[] =
    "Usage: t %s -batch: get the current idsp batch command setting\n"
    "       t %s -batch set [theme_id] [path] [stage_id]: set the path of the following commands\n"
    "       t %s -batch flush: send the batch state\n"
    "       t %s -batch process|test: process the test batch group\n\n";

// "set" only stores the ids and packs them for later set commands. "flush" sends the stored ids as
// a batch record, and "process" and "test" build a group and have it run. A stored path stays in
// force until the next "set" or a reset.
int opt_batch(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 2) {
        zelqsh_printf(env, "Current idsp batch command setting:\ntheme id: %d\npath id: %d\nstage id: %d\nmixed mode 0x%x\n",
                      int(g_st.theme_id), int(g_st.path), int(g_st.stage_id), unsigned(g_st.mixed_path));
        return 0;
    }
    if (argc == 6 && !strcmp(argv[2], "set")) {
        g_st.theme_id = UB(atoi(argv[3]));
        g_st.path = UB(atoi(argv[4]));
        g_st.stage_id = UB(atoi(argv[5]));
        // Each id was narrowed to a byte above, so the four parts cannot overlap. Theme 2, path 1
        // and stage 3 give 0x03010201, with the fixed 1 in the low byte.
        g_st.mixed_path = g_st.stage_id << 24 | g_st.path << 16 | g_st.theme_id << 8 | 1;
        return 0;
    }
    if (argc == 3 && !strcmp(argv[2], "flush")) {
        const is2t_batch b{UB(g_st.theme_id), UB(g_st.path), UB(g_st.stage_id), 1};
        if (cmd(IS2T_CMD_BATCH_FLUSH, 0, &b) == -1) return usage(env, BATCH_USAGE, argv[0]);
        return 0;
    }
    if (argc == 3 && (!strcmp(argv[2], "process") || !strcmp(argv[2], "test"))) {
        // The first letter is enough to tell "process" from "test", since the line above has let
        // through nothing else. "process" names the group's theme and path in the record and
        // "test" passes 0 for both.
        const bool process = argv[2][0] == 'p';
        const UW group = wr_idsp_batch_grp(IS2T_BATCH_THEME, IS2T_BATCH_PATH, 0);
        if (!group) return usage(env, BATCH_USAGE, argv[0]);
        const is2t_batch_proc r{0, group, 4096, process ? IS2T_BATCH_THEME : 0u, process ? IS2T_BATCH_PATH : 0u};
        if (cmd(IS2T_CMD_BATCH_PROCESS, 0, &r) == -1) return usage(env, BATCH_USAGE, argv[0]);
        return 0;
    }
    return usage(env, BATCH_USAGE, argv[0]);
}

// ---- resampler, temporal filter, filter switch, effects ----

int opt_resampler(zelqsh_env *env, int argc, char **argv)
{
    UW s = 0;
    if (argc == 2) {
        cmd(IS2T_CMD_RESAMPLER_GET, 0, &s);
        log_printf("Resampler Strength: %d", int(s));
        return 0;
    }
    if (argc == 3 && is2_is_decimal(argv[2])) {
        // The remainder keeps the strength within 0 to 5 without an error: 5 stays 5, 6 becomes 0
        // and 7 becomes 1.
        s = UW(atoi(argv[2])) % 6;
        cmd(IS2_CMD_RESAMPLER_STRENGTH_SET, set_path(), &s);
        return 0;
    }
    return usage(env, "Usage: t %s -resampler [strength]: set the resampler strength (0-5)\n\n", argv[0]);
}

const char MCTF_USAGE[] =
    "Usage: t %s -mctf: get the current MCTF settings of both channels\n"
    "       t %s -mctf [channel_id],[enable],[alpha],[thres1],[thres2],[y_max_change],[u_max_change],"
    "[v_max_change]\n"
    "       t %s -mctf [channel_id],[enable],[alpha1],[alpha2],[thres1],[thres2],[thres3],[thres4],"
    "[y_max_change],[u_max_change],[v_max_change]\n\n";

// The settings come as one shell word with separators inside it, not as separate words. Eight
// numbers fill the short form and eleven the long one; another count brings up the usage text. In
// the short form alpha_2, threshold_3 and threshold_4 keep the 0 they start with.
int opt_mctf(zelqsh_env *env, int argc, char **argv)
{
    is2t_mctf m{};
    if (argc == 2) {
        for (int ch = 0; ch < 2; ch++) {
            m = is2t_mctf{};
            cmd(IS2T_CMD_MCTF_GET, chan_path(ch), &m);
            zelqsh_printf(env,
                          "current MCTF setting channel %d\nenable: %d alpha_1: %d alpha_2: %d padding: %d\n"
                          "threshold_1: %d threshold_2: %d threshold_3: %d threshold_4: %d\n"
                          "y_max_change: %d u_max_change: %d v_max_change: %d\n",
                          ch, m.enable, m.alpha_1, m.alpha_2, m.padding, m.threshold_1, m.threshold_2, m.threshold_3,
                          m.threshold_4, m.y_max_change, m.u_max_change, m.v_max_change);
        }
        return 0;
    }
    if (argc != 3 || help_word(argv[2])) return usage(env, MCTF_USAGE, argv[0]);
    // One place more than the longest valid list. A twelfth number can still be stored and is then
    // refused by the count check, and a thirteenth is refused in the loop before it could be
    // written past the end.
    int v[12];
    int n = 0;
    static const char seps[] = " :\t\n${}[]();,";
    for (const char *p = argv[2]; *p;) {
        // A run of separators is skipped as one, so no empty numbers arise. The word itself is
        // left unchanged: atoi stops at the first character that is not a digit, so the token
        // needs no terminator.
        const size_t skip = strspn(p, seps);
        p += skip;
        if (!*p) break;
        const size_t len = strcspn(p, seps);
        if (n == 12) return usage(env, MCTF_USAGE, argv[0]);
        v[n++] = atoi(p);
        p += len;
    }
    if (n != 8 && n != 11) return usage(env, MCTF_USAGE, argv[0]);
    // k walks through the numbers in order, so the assignments below must keep the order of the
    // usage text. "0,1,32,10,20,4,5,6" means channel 0, enable 1, alpha_1 32, thresholds 10 and
    // 20, and maximum changes 4, 5 and 6.
    int k = 0;
    const int ch = v[k++];
    if (n == 8) {
        m.enable = UB(v[k++]);
        m.alpha_1 = UB(v[k++]);
        m.threshold_1 = UH(v[k++]);
        m.threshold_2 = UH(v[k++]);
    } else if (n == 11) {
        m.enable = UB(v[k++]);
        m.alpha_1 = UB(v[k++]);
        m.alpha_2 = UB(v[k++]);
        m.threshold_1 = UH(v[k++]);
        m.threshold_2 = UH(v[k++]);
        m.threshold_3 = UH(v[k++]);
        m.threshold_4 = UH(v[k++]);
    }
    // Both forms end in the same three limits; k stands at 5 after the short form and at 8 after
    // the long one.
    m.y_max_change = UB(v[k++]);
    m.u_max_change = UB(v[k++]);
    m.v_max_change = UB(v[k++]);
    cmd(IS2T_CMD_MCTF_SET, chan_path(ch), &m);
    return 0;
}

const char FILTER_USAGE[] =
    "Usage: t is2 -filter_sw [0x0-0x1ffff]: Turn on/off filters\n  Bits 0-16:\n"
    "  0x00000001 bad_pixel_correction_enable\n  0x00000002 leakage_filter_enable\n"
    "  0x00000004 CFA noise_filter_enable\n  0x00000008 local_exposure_filter_enable\n"
    "  0x00000010 demosaic_filter_enable\n  0x00000020 jagged_filter_enable (Not applicable in ZQ8)\n"
    "  0x00000040 rgb_directional_filter_enable (Not applicable in ZQ8)\n"
    "  0x00000080 speckle_filter_enable (Not applicable in ZQ8)\n"
    "  0x00000100 reinterpolate_filter_enable (Not applicable in ZQ8)\n"
    "  0x00000200 luma_sharpening_filter_enable\n  0x00000400 chroma_scale_filter_enable\n"
    "  0x00000800 chroma_median_filter_enable\n  0x00001000 black_level_enable\n  0x00002000 fpn_enable\n"
    "  0x00004000 color correction\n  0x00008000 3a stats\n  0x00010000 amplifier_linearization\n\n";

constexpr UW FILTER_AAA_STATS = 0x8000u;

// Takes the switches for the listed filters as one mask. The 3A statistics bit is also applied
// through its own call, while the noise filter function gets the complete mask.
int opt_filter_sw(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3 || help_word(argv[2])) {
        zelqsh_printf(env, "%s", FILTER_USAGE);
        return 0;
    }
    int pos = 0;
    // A plain decimal word is read as such; other spellings go through is2_get_number, which knows
    // the 0x prefix and the h suffix. "0x8003", "8003h" and "32771" give the same mask: bits 0, 1
    // and 15, which also turns the statistics on.
    const UW mask = is2_is_decimal(argv[2]) ? UW(atol(argv[2])) : UW(is2_get_number(argv[2], &pos));
    log_printf("Set filter mask to 0x%x", unsigned(mask));
    const int stats = (mask & FILTER_AAA_STATS) ? 1 : 0;
    for (int i = 0; i < 3; i++) enable_aaa_statistics(stats);
    set_noise_filter(mask, 0);
    return 0;
}

int opt_art(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 2) {
        zelqsh_printf(env, "current ART effect setting : Not implemented in IS2 yet\n");
        return 0;
    }
    if (argc == 3 && is2_is_decimal(argv[2])) return 0;
    return usage(env, "Usage: t %s -art [strength]\n\n", argv[0]);
}

int opt_mctf_ext(zelqsh_env *env, int argc, char **)
{
    if (argc == 2) {
        zelqsh_printf(env, "current MCTF_ext setting: Not implemented in IS2 yet\n");
        return 0;
    }
    log_printf("t is2 -mctf_ext not built");
    return -1;
}

int opt_hdr(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[2], "debug")) {
        return test_is2_hdr_debug(argc, argv);
    }
    zelqsh_printf(env, "Usage: t %s -hdr debug [step] : set hdr debug step\n\n", argv[0]);
    return -1;
}


// ---- CFA noise filter and chroma scale ----

const char CNF_USAGE[] =
    "Usage: t %s -cnf: get the current CFA noise filter settings\n"
    "       t %s -cnf [chan_id]: get the current channel CFA noise filter settings\n"
    "       t %s -cnf [enable] [default]: set the CFA noise filter (\"default\" takes the default values)\n"
    "       t %s -cnf [chan_id] [enable] [default]: set the multi_ch CFA noise filter\n\n";

// The set form reads the present settings first, because its words supply only enable. The value
// fields change just when the last word is "default"; another word there leaves them as read.
// Without a channel the read uses path 0 and the write uses set_path().
int opt_cnf(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2 && help_word(argv[2])) return usage(env, CNF_USAGE, argv[0]);
    const form f = common_form(argc, argv, 2);
    idsp_cfa_noise n{};
    switch (f.kind) {
    case F_GET:
    case F_GET_CH:
        if (cmd(IS2T_CMD_CFA_NOISE_GET, f.path, &n) < 0 && f.kind == F_GET_CH) return usage(env, CNF_USAGE, argv[0]);
        if (f.kind == F_GET) zelqsh_printf(env, "current CFA noise filter settings:\nenable:%d \n", n.enable);
        else zelqsh_printf(env, "current chan %d CFA noise filter settings:\nenable:%d \n", f.ch, n.enable);
        zelqsh_printf(env, "noise_level R:%d G:%d B:%d \n", n.noise_level[0], n.noise_level[1], n.noise_level[2]);
        zelqsh_printf(env, "original_blend_str R:%d G:%d B:%d\n", n.original_blend_str[0], n.original_blend_str[1],
                      n.original_blend_str[2]);
        zelqsh_printf(env, "extent_regular R:%d G:%d B:%d \n", n.extent_regular[0], n.extent_regular[1], n.extent_regular[2]);
        zelqsh_printf(env, "extent_fine R:%d G:%d B:%d \n", n.extent_fine[0], n.extent_fine[1], n.extent_fine[2]);
        zelqsh_printf(env, "strength_fine R:%d G:%d B:%d \n", n.strength_fine[0], n.strength_fine[1], n.strength_fine[2]);
        zelqsh_printf(env, "selectivity_regular:%d selectivity_fine:%d\n", n.selectivity_regular, n.selectivity_fine);
        return 0;
    case F_SET:
    case F_SET_CH:
        cmd(IS2T_CMD_CFA_NOISE_GET, f.kind == F_SET ? 0 : f.path, &n);
        n.enable = UH(atoi(argv[f.first]));
        // The defaults are the same for the three colours, and both selectivity values go to 0.
        if (!strcmp(argv[f.first + 1], "default")) {
            for (int i = 0; i < 3; i++) {
                n.noise_level[i] = 400;
                n.original_blend_str[i] = 0;
                n.extent_regular[i] = 100;
                n.extent_fine[i] = 20;
                n.strength_fine[i] = 120;
            }
            n.selectivity_regular = n.selectivity_fine = 0;
        }
        cmd(IS2_CMD_CFA_NOISE_SET, f.path, &n);
        return 0;
    default: return usage(env, CNF_USAGE, argv[0]);
    }
}

const char CS_USAGE[] =
    "Usage: t %s -cs: get the current chroma scale settings\n"
    "       t %s -cs [chan_id]: get the current channel chroma scale settings\n"
    "       t %s -cs [enable] [gain_curve_path]: set the chroma scale from a curve file\n"
    "       t %s -cs [chan_id] [enable] [gain_curve_path]: set the multi_ch chroma scale from a curve file\n"
    "       t %s -cs default [enable]: set the default chroma scale\n"
    "       t %s -cs default [chan_id] [enable]: set the multi_ch default chroma scale\n\n";

// The word "default" and the word count together decide the form. The static block is cleared on
// entry because it still holds the previous command's curve.
int opt_cs(zelqsh_env *env, int argc, char **argv)
{
    static idsp_chroma_scale c;
    memset(&c, 0, sizeof c);
    if (argc == 2 || (argc == 3 && is2_is_decimal(argv[2]))) {
        const bool chf = argc == 3;
        const int ch = chf ? atoi(argv[2]) : 0;
        if (cmd(IS2_CMD_CHROMA_SCALE_SET + 1, chf ? chan_path(ch) : 0, &c) < 0 && chf) return usage(env, CS_USAGE, argv[0]);
        if (chf) zelqsh_printf(env, "current chan %d chroma scale settings: enable:%d\n", ch, c.enable);
        else zelqsh_printf(env, "current chroma scale settings: enable:%d\n", c.enable);
        zelqsh_printf(env, "Current gain_curve_table\n");
        print_rows(env, c.gain_curve, 8);
        return 0;
    }
    const bool def = !strcmp(argv[2], "default");
    UW path;
    // The index of the enable word, which depends on whether "default" and a channel stand before
    // it: 2 for the plain form, 3 with one of them and 4 with both.
    int en;
    if (def && argc == 4) path = set_path(), en = 3;
    else if (def && argc == 5 && is2_is_decimal(argv[3])) path = chan_path(atoi(argv[3])), en = 4;
    else if (!def && argc == 4 && is2_is_decimal(argv[2])) path = set_path(), en = 2;
    else if (!def && argc == 5 && is2_is_decimal(argv[2])) path = chan_path(atoi(argv[2])), en = 3;
    else return usage(env, CS_USAGE, argv[0]);
    // Reading the block first keeps the fields that are not set here, and a curve file shorter
    // than the table changes only the entries it covers.
    cmd(IS2_CMD_CHROMA_SCALE_SET + 1, path, &c);
    c.enable = UH(atoi(argv[en]));
    if (def) {
        log_printf("Using default chroma scale table");
        // The default is a flat curve, with the same gain of 2048 in each entry.
        for (UH &g : c.gain_curve) g = 2048;
    } else {
        read_file(argv[argc - 1], c.gain_curve, sizeof c.gain_curve);
    }
    cmd(IS2_CMD_CHROMA_SCALE_SET, path, &c);
    return 0;
}

// ---- sharpening ----

UB g_shp_mode = 0;   // 0 video, 1 fast still, 2 low-ISO still, 3 high-ISO still
// The marker in fir_strength for a record that carries the 225-value kernel. _set_sharp_fir_adv
// writes it, and _get_sharp_fir_adv refuses to dump a record without it.
constexpr UW FIR_ADV_STRENGTH = UW(-2);
constexpr UW FIR_ADV_COEFFS = 225;
constexpr int FIR_FILE_MAX = 16 * 1024;   // far more than 225 numbers of a coefficient file need
// The longest piece of a line that one ff_fgets call can deliver into the coring buffer, which has
// one byte more for the terminator.
constexpr UW LINE_MAX_CHARS = 4095;

// "-shp_2ch": the two-channel sharpening path (channel << 16 | mode byte << 8, kept between
// commands) and the channel the sub-commands print while it runs (-1 otherwise).
UW g_shp_2ch_path = 0;
// Doubles as a switch: from 0 up, the sharpening commands use the stored channel path and name the
// channel in their output; at -1 they use g_shp_mode and the batch ids.
int g_shp_chan = -1;

// Outside "-shp_2ch" a read uses the mode alone, while a write adds the batch ids. With mode 2 and
// theme 1, and the other ids 0, reads go to path 2 and writes to 0x102.
UW shp_read_path() { return g_shp_chan >= 0 ? g_shp_2ch_path : g_shp_mode; }
UW shp_write_path()
{
    if (g_shp_chan >= 0) return g_shp_2ch_path;
    // Packed like mixed_path, but with the sharpening mode in the low byte in place of the fixed
    // 1.
    return g_st.stage_id << 24 | g_st.path << 16 | g_st.theme_id << 8 | g_shp_mode;
}

// The sharpening prints: "current ..." becomes "current chan %d ..." under "-shp_2ch".
int shp_printf(zelqsh_env *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int shp_printf(zelqsh_env *env, const char *fmt, ...)
{
    // The match needs the format string to begin with "current " in lower case. The eight
    // characters are then skipped because the prefix has printed them: "current sharpening coring
    // settings:" becomes "current chan 1 sharpening coring settings:".
    if (g_shp_chan >= 0 && !strncmp(fmt, "current ", 8)) {
        zelqsh_printf(env, "current chan %d ", g_shp_chan);
        fmt += 8;
    }
    va_list ap;
    va_start(ap, fmt);
    const int n = zelqsh_vprintf(env, fmt, ap);
    va_end(ap);
    return n;
}

// The next token of `*at` (separators `seps`), ended in place; null when none is left.
char *next_token(char **at, const char *seps)
{
    // The position lives in the caller's pointer, so several scans can run side by side. The text
    // must be writable, since the separator behind a token is overwritten with a terminator.
    char *p = *at + strspn(*at, seps);
    if (!*p) {
        *at = p;
        return nullptr;
    }
    char *end = p + strcspn(p, seps);
    // The step past the separator happens only if there is one. At the end of the text the pointer
    // stays on the terminator, so the next call finds nothing and returns null.
    if (*end) *end++ = 0;
    *at = end;
    return p;
}

// Writes the advanced FIR record from a coefficient file: up to 225 space-separated numbers.
int _set_sharp_fir_adv(UW path, const char *name)
{
    // The record is built on the heap and zeroed, so a file with fewer than 225 numbers leaves the
    // remaining coefficients at 0. The exits below release what has been taken so far, the file as
    // well as the memory; a new exit has to do the same.
    idsp_fir *rec = static_cast<idsp_fir *>(fw_malloc(sizeof(idsp_fir)));
    if (!rec) {
        log_printf("%s() %d, call malloc() Fail", __func__, __LINE__);
        return -1;
    }
    memset(rec, 0, sizeof *rec);
    rec->fir_strength = W(FIR_ADV_STRENGTH);
    ff_file *fp = ff_fopen(name, "r");
    int64_t size = -1;
    // The size is found by seeking to the end and asking for the position. The check that follows
    // also seeks back to the start, without which the read would find no data.
    if (fp && ff_fseek(fp, 0, 2) == 0) size = ff_ftell(fp);
    // A file larger than any coefficient file is refused as one that cannot be read.
    if (!fp || size < 0 || size > FIR_FILE_MAX || ff_fseek(fp, 0, 0) != 0) {
        if (fp) ff_fclose(fp);
        log_printf("%s() %d, call ff_fopen(%s) Fail", __func__, __LINE__, name);
        fw_free(rec);
        return -1;
    }
    char *text = static_cast<char *>(fw_malloc(size_t(size) + 1));
    if (!text) {
        ff_fclose(fp);
        fw_free(rec);
        log_printf("%s() %d, call malloc() Fail", __func__, __LINE__);
        return -1;
    }
    const UW got = ff_fread(text, 1, UW(size), fp);
    ff_fclose(fp);
    // The terminator goes behind the bytes really read, which may be fewer than the file size. The
    // buffer has one byte more than the size, so this also fits after a full read.
    text[got] = 0;
    H *coeff = &rec->kernel[0][0];
    UW n = 0;
    char *at = text;
    // The space is the only separator here, matching the "%d " format in which _get_sharp_fir_adv
    // writes its file. Numbers beyond the 225th are ignored.
    for (char *t = next_token(&at, " "); t && n < FIR_ADV_COEFFS; t = next_token(&at, " ")) coeff[n++] = H(atoi(t));
    const int r = cmd(IS2_CMD_SHARP_FIR_SET, path, rec);
    fw_free(text);
    fw_free(rec);
    return r < 0 ? -1 : 0;
}

int _get_sharp_fir_adv(UW path, const char *name)
{
    static idsp_fir rec;
    memset(&rec, 0, sizeof rec);
    cmd(IS2_CMD_SHARP_FIR_SET + 1, path, &rec);
    // Records with another strength are refused before the file is opened, so a failed dump does
    // not overwrite an existing file.
    if (UW(rec.fir_strength) != FIR_ADV_STRENGTH) {
        log_printf("%s() %d, dump fir_coeff_adv fail, current fir_strength = %d", __func__, __LINE__, int(rec.fir_strength));
        return -1;
    }
    ff_file *fp = ff_fopen(name, "w");
    if (!fp) {
        log_printf("%s() %d, call ff_fopen(%s) Fail", __func__, __LINE__, name);
        return -1;
    }
    const H *coeff = &rec.kernel[0][0];
    // Room to spare: the longest 16-bit value with its space, "-32768 ", takes seven characters
    // and the terminator.
    char num[16];
    for (UW i = 0; i < FIR_ADV_COEFFS; i++) {
        snprintf(num, sizeof num, "%d ", coeff[i]);
        ff_fputs(num, fp);
    }
    ff_fclose(fp);
    log_printf("%s() %d, Dump Fir to %s Success", __func__, __LINE__, name);
    return 0;
}

// Reads the 256 values of a coring table file: 0, or -1 when fewer were found or a line is too
// long (nothing of the table is to be written then).
int read_coring(const char *name, UB table[256])
{
    ff_file *fp = ff_fopen(name, "r");
    if (!fp) {
        log_printf("ff_fopen %s fail.", name);
        return -1;
    }
    heap_buf buf(LINE_MAX_CHARS + 1, 4);
    if (!buf.p) {
        ff_fclose(fp);
        log_printf("%s() %d, call malloc() Fail", __func__, __LINE__);
        return -1;
    }
    char *line = reinterpret_cast<char *>(buf.p);
    static const char seps[] = " :\t\n${}[]();";
    int n = 0;
    bool overflow = false;
    while (n < 256 && ff_fgets(line, int(LINE_MAX_CHARS + 1), fp)) {
        const size_t len = strlen(line);
        // A full buffer without a line break, before the end of the file, means the line goes on.
        // Reading further could cut a number in two at the boundary and give two wrong entries, so
        // the table is given up.
        if (len == LINE_MAX_CHARS && line[len - 1] != '\n' && !ff_feof(fp)) {
            log_printf("line buffer overflow!");
            overflow = true;
            break;
        }
        char *at = line;
        // Words that are not plain numbers are skipped, so names and signs around the values do no
        // harm. The comma is not among the separators: "12,13" is one word that fails the number
        // test and adds no entry.
        for (char *t = next_token(&at, seps); t && n < 256; t = next_token(&at, seps))
            if (is2_is_decimal(t)) table[n++] = UB(atoi(t));
    }
    ff_fclose(fp);
    if (overflow) return -1;
    if (n < 256) {
        log_printf("Error: coring table entries %d not enough!!!", n);
        return -1;
    }
    return 0;
}

// Declared ahead because opt_shp chooses between the two usage texts and the second is defined
// after it. The extern is needed, as a const array without it would have to be initialised here.
extern const char SHP_2CH_USAGE[];
const char SHP_USAGE[] =
    "Usage: t %s -shp mode [mode] : Setup mode indicator of sharpening commands\n"
    "                  mode: 0 - video\n"
    "                        1 - fast still\n"
    "                        2 - lowISO still\n"
    "                        3 - highISO still\n"
    "       t %s -shp [fir|cor|sig_retain|level_min|level_all|max_change]: get the current setting\n"
    "       t %s -shp max_change [up] [down]\n"
    "       t %s -shp fir [str] (str -1: [str] and ten coefficients)\n"
    "       t %s -shp fir-2 get [path] / fir-2 set [path]: dump or load the advanced FIR coefficients\n"
    "       t %s -shp cor [coring_path]\n"
    "       t %s -shp sig_retain [str]\n"
    "       t %s -shp level_min [low] [low_delta] [low_strength] [mid_strength] [high] [high_delta] [high_strength] "
    "(level_all alike)\n\n";

void print_level(zelqsh_env *env, const char *which, const idsp_sharp_level &l)
{
    shp_printf(env,
                  "current level control for %s sharpness:\nlow: %d low_delta: %d low_strength: %d\nmid_strength: %d\n"
                  "high: %d high_delta: %d high_strength: %d\n",
                  which, l.low, l.low_delta, l.low_strength, l.mid_strength, l.high, l.high_delta, l.high_strength);
}

// Serves both "-shp" and "-shp_2ch"; g_shp_chan decides the paths, the print prefix and the usage
// text. After the sub-command, no further words mean read and print, and otherwise the word count
// must fit the setting. A count that fits no branch falls through to the usage text at the end.
int opt_shp(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) return usage(env, g_shp_chan >= 0 ? SHP_2CH_USAGE : SHP_USAGE, argv[0]);
    const char *sub = argv[2];
    const int words = argc - 3;
    // Both paths are fixed before the sub-commands run, so a "mode" command takes effect from the
    // next command on.
    const UW rp = shp_read_path(), wp = shp_write_path();
    if (!strcmp(sub, "mode") && words == 1 && is2_is_decimal(argv[3]) && atoi(argv[3]) >= 0 && atoi(argv[3]) <= 3) {
        g_shp_mode = UB(atoi(argv[3]));
        return 0;
    }
    if (!strcmp(sub, "max_change") && (words == 0 || words == 2)) {
        idsp_max_change m{};
        if (words == 0) {
            cmd(IS2_CMD_MAX_CHANGE_SET + 1, rp, &m);
            shp_printf(env, "current sharpening max_change settings:\n\tmax_change_up: %d max_change_down: %d\n",
                          m.max_change_up, m.max_change_down);
            return 0;
        }
        m.max_change_up = UB(atoi(argv[3]));
        m.max_change_down = UB(atoi(argv[4]));
        cmd(IS2_CMD_MAX_CHANGE_SET, wp, &m);
        return 0;
    }
    // Eleven words are accepted only with strength -1, which announces ten coefficients after it.
    if (!strcmp(sub, "fir") && (words == 0 || words == 1 || (words == 11 && atoi(argv[3]) == -1))) {
        static idsp_fir f;
        memset(&f, 0, sizeof f);
        // A set reads the record from the path it will write, so changing the strength alone keeps
        // the coefficients.
        cmd(IS2_CMD_SHARP_FIR_SET + 1, words == 0 ? rp : wp, &f);
        if (words == 0) {
            shp_printf(env, "current sharpening FIR settings: strength: %d\n\tFIR coefficient: %d %d %d %d %d %d\n",
                          int(f.fir_strength), f.coeff[0], f.coeff[1], f.coeff[2], f.coeff[3], f.coeff[4], f.coeff[5]);
            return 0;
        }
        f.fir_strength = W(atoi(argv[3]));
        if (words == 11)
            for (int i = 0; i < 10; i++) f.coeff[i] = H(atoi(argv[4 + i]));
        cmd(IS2_CMD_SHARP_FIR_SET, wp, &f);
        return 0;
    }
    if (!strcmp(sub, "fir-2") && words == 2) {
        if (!strcmp(argv[3], "get")) return _get_sharp_fir_adv(rp, argv[4]);
        if (!strcmp(argv[3], "set")) return _set_sharp_fir_adv(wp, argv[4]);
    }
    // A plain number is not accepted as a file name here and ends in the usage text.
    if (!strcmp(sub, "cor") && (words == 0 || (words == 1 && !is2_is_decimal(argv[3])))) {
        UB t[256] = {};
        if (words == 0) {
            cmd(IS2_CMD_CORING_SET + 1, rp, t);
            shp_printf(env, "current sharpening coring settings:\n");
            for (UB v : t) zelqsh_printf(env, "%d ", v);
            zelqsh_printf(env, "\n");
            return 0;
        }
        if (read_coring(argv[3], t) == 0) cmd(IS2_CMD_CORING_SET, wp, t);
        return 0;
    }
    if (!strcmp(sub, "sig_retain") && (words == 0 || words == 1)) {
        UB v = 0;
        if (words == 0) {
            cmd(IS2_CMD_RETAIN_LEVEL_SET + 1, rp, &v);
            shp_printf(env, "current signal retain level strength: %d\n", v);
            return 0;
        }
        v = UB(atoi(argv[3]));
        cmd(IS2_CMD_RETAIN_LEVEL_SET, wp, &v);
        return 0;
    }
    const bool lmin = !strcmp(sub, "level_min"), lall = !strcmp(sub, "level_all");
    if ((lmin || lall) && (words == 0 || words == 7)) {
        // The two level controls share one block layout, word order and print; only the command
        // code differs, and code + 1 reads the chosen one back.
        const UW code = lmin ? IS2_CMD_MIN_LEVEL_SET : IS2_CMD_OVERALL_LEVEL_SET;
        idsp_sharp_level l{};
        if (words == 0) {
            cmd(code + 1, rp, &l);
            print_level(env, lmin ? "minimum" : "overall", l);
            return 0;
        }
        // The pointers stand in the order of the command words, which ties argv[3] to low and
        // argv[9] to high_strength.
        UB *v[7] = {&l.low, &l.low_delta, &l.low_strength, &l.mid_strength, &l.high, &l.high_delta, &l.high_strength};
        for (int i = 0; i < 7; i++) *v[i] = UB(atoi(argv[3 + i]));
        cmd(code, wp, &l);
        return 0;
    }
    if (!strcmp(sub, "dir_shp")) {
        idsp_directional d{};
        // Both set forms change part of the block, the enable flag or one row of nine strengths,
        // so the rest is first read from the path that will be written.
        cmd(IS2_CMD_DIRECTIONAL_SET + 1, words == 0 ? rp : wp, &d);
        if (words == 0) {
            shp_printf(env, "current directional sharpening enable: %d\n", d.enable);
            const UH *rows[3] = {d.dir_strengths, d.iso_strengths, d.dir_amounts};
            const char *names[3] = {"dir_strength", "iso_strength", "dir_amount"};
            for (int k = 0; k < 3; k++) {
                shp_printf(env, "current directional sharpening %s:", names[k]);
                for (int i = 0; i < 9; i++) zelqsh_printf(env, " %d", rows[k][i]);
                zelqsh_printf(env, "\n");
            }
            return 0;
        }
        if (words == 1 && is2_is_decimal(argv[3])) {
            d.enable = UB(atoi(argv[3]));
            return cmd(IS2_CMD_DIRECTIONAL_SET, wp, &d) == -1 ? -1 : 0;
        }
        UH *row = !strcmp(argv[3], "dir_str") ? d.dir_strengths
                  : !strcmp(argv[3], "iso_str") ? d.iso_strengths
                  : !strcmp(argv[3], "dir_amt") ? d.dir_amounts
                                                : nullptr;
        // Ten words are the row's name and its nine values, argv[4] to argv[12].
        if (row && words == 10) {
            for (int i = 0; i < 9; i++) row[i] = UH(atoi(argv[4 + i]));
            return cmd(IS2_CMD_DIRECTIONAL_SET, wp, &d) == -1 ? -1 : 0;
        }
        return usage(env, g_shp_chan >= 0 ? SHP_2CH_USAGE : SHP_USAGE, argv[0]);
    }
    if (!strcmp(sub, "spat") && (words == 0 || words == 15)) {
        idsp_spatial_filter f{};
        if (words == 0) {
            cmd(IS2_CMD_SPATIAL_FILTER_SET + 1, rp, &f);
            shp_printf(env,
                          "current sharpening spatial filter settings:\n\tmode: %d isotropic_strength: %d "
                          "directional_strength: %d edge_threshold: %d max_change: %d wide_edge_detect: %d adaption: %d\n",
                          f.mode, f.isotropic_strength, f.directional_strength, f.edge_threshold, f.max_change,
                          f.wide_edge_detect, f.adaptation);
            zelqsh_printf(env,
                          "level_str_adjust not_T0T1_level_based: %d, high: %d, high_delta: %d, high_strength: %d, low: "
                          "%d, low_delta: %d, low_strength: %d, mid_strength: %d",
                          f.level_str_adjust_not_T0T1_level_based, f.level_str_adjust_high,
                          f.level_str_adjust_high_delta, f.level_str_adjust_high_strength, f.level_str_adjust_low,
                          f.level_str_adjust_low_delta, f.level_str_adjust_low_strength,
                          f.level_str_adjust_mid_strength);
            return 0;
        }
        // The fifteen words supply the whole set of printed fields, so nothing is read back first.
        // Their order is that of the assignments below: seven filter values, then the level
        // adjustment with the high side before the low side and the middle strength last.
        int v[15];
        for (int i = 0; i < 15; i++) v[i] = atoi(argv[3 + i]);
        f.mode = UB(v[0]), f.isotropic_strength = UH(v[1]), f.directional_strength = UH(v[2]);
        f.edge_threshold = UH(v[3]), f.max_change = UH(v[4]), f.wide_edge_detect = UB(v[5]), f.adaptation = UH(v[6]);
        f.level_str_adjust_not_T0T1_level_based = UB(v[7]), f.level_str_adjust_high = UH(v[8]);
        f.level_str_adjust_high_delta = UB(v[9]), f.level_str_adjust_high_strength = UB(v[10]);
        f.level_str_adjust_low = UH(v[11]), f.level_str_adjust_low_delta = UB(v[12]);
        f.level_str_adjust_low_strength = UB(v[13]), f.level_str_adjust_mid_strength = UB(v[14]);
        return cmd(IS2_CMD_SPATIAL_FILTER_SET, wp, &f) == -1 ? -1 : 0;
    }
    if (!strcmp(sub, "smooth") && words == 1 && atoi(argv[3]) >= 2 && atoi(argv[3]) <= 4)
        return VQP_sensor_img_cmd(IS2T_CMD_DE_SMOOTH, wp, UW(atoi(argv[3]))) == -1 ? -1 : 0;
    if (!strcmp(sub, "alpha")) {
        log_printf("t is2 -shp %s not built", sub);
        return -1;
    }
    return usage(env, g_shp_chan >= 0 ? SHP_2CH_USAGE : SHP_USAGE, argv[0]);
}

const char SHP_2CH_USAGE[] =
    "Usage: t %s -shp_2ch [chan_id] : Setup channel indicator of sharpening commands\n"
    "                     chan_id: 0 - left\n"
    "                              1 - right\n"
    "       t %s -shp_2ch [max_change|fir|spat|dir_shp|cor|sig_retain|level_min|level_all] ...: as -shp, on the "
    "channel's path\n\n";

// With one number it stores the channel's path for later commands. With a sub-command it runs
// opt_shp while g_shp_chan is set. If no channel has been picked yet, the stored path is 0, so the
// commands go to channel 0 with a mode byte of 0.
int opt_shp_2ch(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 3 && is2_is_decimal(argv[2])) {
        const int ch = atoi(argv[2]);
        if (ch != 0 && ch != 1) return usage(env, SHP_2CH_USAGE, argv[0]);
        g_shp_2ch_path = UW(ch) << 16 | UW(g_mode_byte) << 8;
        zelqsh_printf(env, "channel id :%d\n", ch);
        return 0;
    }
    if (argc < 3) return usage(env, SHP_2CH_USAGE, argv[0]);
    // The channel is taken back out of bits 16 to 23 of the stored path, so path and printed
    // number cannot differ.
    g_shp_chan = int(g_shp_2ch_path >> 16 & 0xff);
    const int rc = opt_shp(env, argc, argv);
    // opt_shp has many exits, so the switch is put back here, after the call. If it stayed set, a
    // later "-shp" would go to the channel path too.
    g_shp_chan = -1;
    return rc;
}

// ---- warp tables ----

constexpr UW WARP_HEADER = 52;   // a table file: this header, then the grid
constexpr UW WARP_VECTOR = 4;    // one grid vector: two 16-bit offsets

// A table's descriptor: the file's header with the grid's address in its last word.
struct warp_desc {
    UB header[WARP_HEADER];
};
// One command record. The descriptors are addresses, with 0 for no table, and blend and decay are
// fixed point with 65536 as 1. A record of zeros is what "-warp 0" sends.
struct warp_rec {
    UW channel, desc1, desc2, blend, decay, grid_w, grid_h;
};
// Global, because the warp records carry the addresses of these descriptors.
warp_desc g_warp_desc[2];
// The raw pointers that rel_mpl_align_buf_heap needs to release the buffers; g_st holds the
// aligned addresses. For one table both have to be set and cleared together.
void *g_warp_raw[2];

const char WARP_USAGE[] =
    "Usage: t is2 -warp [en]: warp en \n\t\t    en\t     : 1: enable. 0: disable \n"
    "Usage: t is2 -warp [warp1_fn] [warp2_fn] [blend] [decay] [grid_w] [grid_h]: warp info update\n"
    "\t\t    warp1_fn       : 1st warp filename\n\t\t    warp2_fn       : 2nd warp filename\n"
    "\t\t    blend\t  : Blend ratio. 1 is 1X\n\t\t    decay\t  : Decay ratio. 0 is no decay, 1 is fully decayed\n"
    "\t\t    grid_w\t : Grid width.  \n\t\t    grid_h\t : Grid height.  \n\n";

// Loads table k (0, 1) from a file into a buffer of its size, unless the same name and size are
// loaded: 0, or -1 (logged) when it cannot be read or holds fewer vectors than the grid needs.
int warp_load(int k, const char *name, UW grid_w, UW grid_h)
{
    char *stored = k ? g_st.warp2_name : g_st.warp1_name;
    UW &buf = k ? g_st.warp2_buf : g_st.warp1_buf;
    UW &size = k ? g_st.warp2_size : g_st.warp1_size;
    ff_file *fp = ff_fopen(name, "rb");
    int64_t fsize = -1;
    if (fp && ff_fseek(fp, 0, 2) == 0) fsize = ff_ftell(fp);
    if (!fp || fsize < 0 || ff_fseek(fp, 0, 0) != 0) {
        if (fp) ff_fclose(fp);
        log_printf("ff_fopen %s fail.", name);
        return -1;
    }
    // The sum is made in 64 bits so that a large grid cannot wrap to a small number. A 64 x 48
    // grid needs 52 + 3072 * 4 = 12340 bytes; a larger file is accepted and read whole.
    const uint64_t need = uint64_t(WARP_HEADER) + uint64_t(grid_w) * grid_h * WARP_VECTOR;
    if (uint64_t(fsize) < need) {
        ff_fclose(fp);
        log_printf("Warp %d %s: %lld bytes hold no %d x %d grid", k + 1, name, static_cast<long long>(fsize), int(grid_w),
                   int(grid_h));
        return -1;
    }
    // The file's contents are not compared. A file rewritten under the same name with the same
    // size counts as loaded, so a new table needs another name or size to be read.
    if (buf && size == UW(fsize) && !strcmp(stored, name)) {
        ff_fclose(fp);
        log_printf(k ? "Warp 2 %s remains the same. No need to reload." : "Warp 1 %s remains the same. No need to reload.",
                   name);
        return 0;
    }
    // A buffer of the right size is used again for another file; one of a different size is
    // released first, and buf, size and the raw pointer are cleared together so that a failed
    // allocation leaves no old address behind.
    if (buf && size != UW(fsize)) {
        rel_mpl_align_buf_heap(g_warp_raw[k], 1);
        buf = 0, size = 0, g_warp_raw[k] = nullptr;
    }
    if (!buf) {
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, &g_warp_raw[k], UW(fsize), 32, 1) != 0 || !a) {
            ff_fclose(fp);
            log_printf("Warp %d: no memory for %lld bytes", k + 1, static_cast<long long>(fsize));
            return -1;
        }
        buf = addr(a);
        size = UW(fsize);
    }
    UB *p = reinterpret_cast<UB *>(uintptr_t(buf));
    const UW got = ff_fread(p, 1, size, fp);
    ff_fclose(fp);
    if (got != size) {
        log_printf("ff_fopen %s fail.", name);
        // The buffer may now hold part of the new file, so the stored name no longer describes it.
        // Clearing the name makes the next command with the old file read it again.
        stored[0] = 0;
        return -1;
    }
    // The stored name is cut to 63 characters and a terminator. A longer name never equals its
    // stored form, so its file is read again on each command.
    strncpy(stored, name, 63);
    stored[63] = 0;
    memcpy(g_warp_desc[k].header, p, WARP_HEADER);
    // The grid starts right behind the 52-byte header, and its address goes into bytes 48 to 51 of
    // the copied header. The copy in g_warp_desc is changed, while the loaded file data stays as
    // read.
    const UW grid = buf + WARP_HEADER;
    memcpy(g_warp_desc[k].header + WARP_HEADER - 4, &grid, 4);
    return 0;
}

int opt_warp(zelqsh_env *env, int argc, char **argv)
{
    warp_rec r{};
    if (argc == 3 && is2_is_decimal(argv[2])) {
        // Enable 0 sends the zeroed record. Enable 1 rebuilds the record from the tables and
        // settings of the last update, with a descriptor address of 0 for a table that was never
        // loaded.
        if (atoi(argv[2])) {
            r.desc1 = g_st.warp1_buf ? addr(&g_warp_desc[0]) : 0;
            r.desc2 = g_st.warp2_buf ? addr(&g_warp_desc[g_st.warp2_buf == g_st.warp1_buf ? 0 : 1]) : 0;
            r.blend = g_st.blend, r.decay = g_st.decay, r.grid_w = g_st.grid_w, r.grid_h = g_st.grid_h;
        }
        if (cmd(IS2T_CMD_WARP_SET, 0, &r) == -1) return usage(env, WARP_USAGE, argv[0]);
        return 0;
    }
    if (argc != 8) return usage(env, WARP_USAGE, argv[0]);
    const double blend = atof(argv[4]), decay = atof(argv[5]);
    if (blend > 1) {
        log_printf_color(1, "blend %f > 1", blend);
        return usage(env, WARP_USAGE, argv[0]);
    }
    const UW gw = UW(atoi(argv[6])), gh = UW(atoi(argv[7]));
    // Conversion to fixed point with 16 fraction bits: 1.0 becomes 65536 and 0.25 becomes 16384.
    // The values are also kept for a later "-warp 1".
    g_st.blend = UW(blend * 65536), g_st.decay = UW(decay * 65536), g_st.grid_w = gw, g_st.grid_h = gh;
    if (warp_load(0, argv[2], gw, gh) != 0) return -1;
    const bool same = !strcmp(argv[2], argv[3]);
    if (same) {
        // One file for both warps is loaded once: the second table takes over the first one's
        // buffer, size and name, and the record names descriptor 0 twice.
        g_st.warp2_buf = g_st.warp1_buf, g_st.warp2_size = g_st.warp1_size;
        strcpy(g_st.warp2_name, g_st.warp1_name);
    } else {
        if (g_st.warp2_buf == g_st.warp1_buf) g_st.warp2_buf = 0, g_st.warp2_size = 0;
        if (warp_load(1, argv[3], gw, gh) != 0) return -1;
    }
    r = warp_rec{0, addr(&g_warp_desc[0]), addr(&g_warp_desc[same ? 0 : 1]), g_st.blend, g_st.decay, gw, gh};
    if (cmd(IS2T_CMD_WARP_SET, 0, &r) == -1) return usage(env, WARP_USAGE, argv[0]);
    r.channel = 1;
    r.grid_w = 64;
    if (cmd(IS2T_CMD_WARP_SET, 0, &r) == -1) return usage(env, WARP_USAGE, argv[0]);
    return 0;
}

// ---- video-HDR mixer ----

int opt_mixer(zelqsh_env *env, int argc, char **argv)
{
    // Ten words set one channel: the channel, the exposure shift, the weights in the order blue,
    // green, red, then radius, threshold delta and threshold. Another word count, or a channel
    // that is no number, prints the present values of both channels.
    idsp_hdr_mixer m{};
    if (argc == 10 && is2_is_decimal(argv[2])) {
        m.long_exposure_shift = UB(atoi(argv[3]));
        m.luma_weight_blue = UB(atoi(argv[4]));
        m.luma_weight_green = UB(atoi(argv[5]));
        m.luma_weight_red = UB(atoi(argv[6]));
        m.radius = UB(atoi(argv[7]));
        m.thresh_delta = UB(atoi(argv[8]));
        m.threshold = UH(atoi(argv[9]));
        cmd(IS2T_CMD_HDR_MIXER_SET, chan_path(atoi(argv[2])), &m);
        return 0;
    }
    for (int ch = 0; ch < 2; ch++) {
        // Cleared before each read so that one channel's values cannot show up under the other.
        m = idsp_hdr_mixer{};
        cmd(IS2T_CMD_HDR_MIXER_GET, chan_path(ch), &m);
        log_printf_color(5,
                         "channel: %d, mixer long_exp_shift: %d, luma_weight(B:%d G:%d R:%d), radius: %d, thresh delta: %d "
                         "threshold: %d",
                         ch, m.long_exposure_shift, m.luma_weight_blue, m.luma_weight_green, m.luma_weight_red, m.radius,
                         m.thresh_delta, m.threshold);
    }
    return 0;
}

// ---- IDSP dump, video HDR ----

const char IDSP_USAGE[] =
    "Usage: t %s -idsp dump [drv] [prefix] [id]: dump the idsp configuration (without id sections 1 to 5)\n"
    "       t %s -idsp dump [drv] [prefix] [section] [channel]: dump one channel's section 2\n\n";

int idsp_dump_one(const char *drv, const char *prefix, int section)
{
    char name[96];
    // Builds the file name from drive, prefix and section: "c", "cfg" and 3 give c:\cfg_3.bin. A
    // name too long for the buffer is cut, not written past its end.
    snprintf(name, sizeof name, "%s:\\%s_%d.bin", drv, prefix, section);
    return VQP_sensor_img_cmd(IS2_CMD_IDSP_DUMP, addr(name), UW(section));
}

int opt_idsp(zelqsh_env *env, int argc, char **argv)
{
    // Sub-commands other than "dump" are handed to their own functions with the full word list.
    // After this block argv[2] is known to be "dump" and the word count alone decides.
    if (argc < 3 || strcmp(argv[2], "dump") != 0) {
        if (argc >= 3 && !strcmp(argv[2], "debug")) return test_is2_idsp_debug(argc, argv);
        if (argc >= 4 && !strcmp(argv[2], "update")) return test_is2_idsp_update(argc, argv);
        if (argc >= 4 && !strcmp(argv[2], "evaluate")) return test_is2_idsp_evaluate(argc, argv);
        return usage(env, IDSP_USAGE, argv[0]);
    }
    if (argc == 5) {
        for (int sec = 1; sec <= 5; sec++) {
            // The wait stands between two dumps, so there is none before section 1 or after
            // section 5.
            if (sec > 1) dly_tsk(2000);
            idsp_dump_one(argv[3], argv[4], sec);
        }
        return 0;
    }
    if (argc == 6) {
        const int id = atoi(argv[5]);
        if ((id >= 0 && id <= 7) || (id >= 100 && id <= 102)) return idsp_dump_one(argv[3], argv[4], id) < 0 ? -1 : 0;
        log_printf("Warning: output_id %d is not supported!!!", id);
        return -1;
    }
    if (argc >= 7) {
        const int sec = atoi(argv[5]), ch = atoi(argv[6]);
        if (sec != 2) {
            log_printf("%s() %d, Currently multi channel idsp dump only support section 2", "idsp_dump_multi_channel_cfg",
                       __LINE__);
            return -1;
        }
        char name[96];
        snprintf(name, sizeof name, "%s:\\%s_sec_%d_ch_%d.bin", argv[3], argv[4], sec, ch);
        // The section goes in the low half and the channel above it: section 2 of channel 1 is
        // 0x10002.
        return VQP_sensor_img_cmd(IS2_CMD_IDSP_DUMP, addr(name), UW(sec) | UW(ch) << 16) < 0 ? -1 : 0;
    }
    return usage(env, IDSP_USAGE, argv[0]);
}

int opt_videohdr(zelqsh_env *env, int argc, char **argv)
{
    is2_hdr_ctrl h{};
    if (argc > 2 && help_word(argv[2])) return 0;
    // The seven-word form sends the turbo flag and four start offsets; other forms read the
    // present block. Both end in the same print, which after a set shows the values just sent, not
    // values read back.
    if (argc == 7) {
        h.is_turbo_ena = UW(atoi(argv[2]));
        for (int i = 0; i < 4; i++) h.raw_daddr_start_offset[i] = UW(atoi(argv[3 + i]));
        cmd(IS2T_CMD_HDR_CTRL_SET, 0, &h);
    } else {
        cmd(IS2T_CMD_HDR_CTRL_GET, 0, &h);
    }
    zelqsh_printf(env, "hdr_ctrl_info.is_turbo_ena = %d\n", int(h.is_turbo_ena));
    zelqsh_printf(env, "hdr_ctrl_info.raw_daddr_start_offset = %d %d %d %d\n", int(h.raw_daddr_start_offset[0]),
                  int(h.raw_daddr_start_offset[1]), int(h.raw_daddr_start_offset[2]), int(h.raw_daddr_start_offset[3]));
    return 0;
}

// ---- local exposure ----

// The built-in local-exposure gain curve (1024 is unity): a lift of the darkest entries that
// falls to its minimum near entry 28 and is back at unity from entry 128 on.
void le_default_curve(UH curve[256])
{
    // The fifth entry, 1405, is also the start of the falling line below, so the pieces join
    // without a step. The multiplication comes before the division to keep whole-number precision:
    // entry 16 is 1405 - 718 * 12 / 24 = 1046, entry 78 is 687 + 337 * 50 / 100 = 855, and entry
    // 127 reaches 1020 just before unity.
    static const UH head[5] = {982, 1576, 1552, 1484, 1405};
    for (int i = 0; i < 256; i++) {
        if (i < 5) curve[i] = head[i];
        else if (i <= 28) curve[i] = UH(1405 - (1405 - 687) * (i - 4) / 24);
        else if (i < 128) curve[i] = UH(687 + (1024 - 687) * (i - 28) / 100);
        else curve[i] = 1024;
    }
}

const char LE_USAGE[] =
    "Usage: t %s -le: get the current local exposure settings\n"
    "       t %s -le [chan_id]: get the current channel local exposure settings\n"
    "       t %s -le [enable] [rad] [r] [g] [b] [shift] [gain_curve_path]: set the local exposure\n"
    "       t %s -le [chan_id] [enable] [rad] [r] [g] [b] [shift] [gain_curve_path]: set the multi_ch local exposure\n"
    "       t %s -le default [enable] [rad] [r] [g] [b] [shift]: set it with the default curve\n"
    "       t %s -le default [chan_id] [enable] [rad] [r] [g] [b] [shift]: set the multi_ch one with the default curve\n\n";

// The forms differ by the word "default", which takes the place of the curve file, and by a
// channel in front of the values. The six byte settings are the same in all four set forms.
int opt_le(zelqsh_env *env, int argc, char **argv)
{
    static idsp_local_exposure l;
    memset(&l, 0, sizeof l);
    if (argc == 2 || (argc == 3 && is2_is_decimal(argv[2]))) {
        const bool chf = argc == 3;
        const int ch = chf ? atoi(argv[2]) : 0;
        if (cmd(IS2_CMD_LOCAL_EXPOSURE_SET + 1, chf ? chan_path(ch) : 0, &l) < 0 && chf) return usage(env, LE_USAGE, argv[0]);
        if (chf) zelqsh_printf(env, "current chan %d local exposure settings: enable:%d radius:%d\n", ch, l.enable, l.radius);
        else zelqsh_printf(env, "current local exposure settings: enable:%d radius:%d\n", l.enable, l.radius);
        zelqsh_printf(env, "luma_weight_red:%d\nluma_weight_green:%d\nluma_weight_blue:%d\nluma_weight_shift:%d\n",
                      l.luma_weight_red, l.luma_weight_green, l.luma_weight_blue, l.luma_weight_shift);
        zelqsh_printf(env, "Current gain_curve_table\n");
        print_rows(env, l.gain_curve, 16);
        return 0;
    }
    const bool def = !strcmp(argv[2], "default");
    UW path;
    // The index of the enable word: 2 plain, 3 with either "default" or a channel in front, 4 with
    // both. Nine words go with the batch path and ten with a channel.
    int first;
    if (def && argc == 9) path = set_path(), first = 3;
    else if (def && argc == 10 && is2_is_decimal(argv[3])) path = chan_path(atoi(argv[3])), first = 4;
    else if (!def && argc == 9) path = set_path(), first = 2;
    else if (!def && argc == 10 && is2_is_decimal(argv[2])) path = chan_path(atoi(argv[2])), first = 3;
    else return usage(env, LE_USAGE, argv[0]);
    // The block is read first, so fields not named on the command line are kept, and a short curve
    // file leaves the later entries as they are.
    cmd(IS2_CMD_LOCAL_EXPOSURE_SET + 1, path, &l);
    // The order of the pointers is the order of the command words: enable, radius, the red, green
    // and blue weights, and the shift.
    UB *v[6] = {&l.enable, &l.radius, &l.luma_weight_red, &l.luma_weight_green, &l.luma_weight_blue, &l.luma_weight_shift};
    for (int i = 0; i < 6; i++) *v[i] = UB(atoi(argv[first + i]));
    if (def) {
        log_printf("Using default LE table");
        le_default_curve(l.gain_curve);
    } else {
        read_file(argv[argc - 1], l.gain_curve, sizeof l.gain_curve);
    }
    cmd(IS2_CMD_LOCAL_EXPOSURE_SET, path, &l);
    return 0;
}

// ---- 3A statistics set-up ----

struct stat_setup {
    // The three tile groups travel in one block, so setting one group also sends the other two.
    // The member order is the layout the statistics commands use.
    UH awb[10];   // num_col, num_row, col_start, row_start, width, height, active_width, active_height, pix min, max
    UH ae[8];     // num_col, num_row, col_start, row_start, width, height, pix min, max
    UH af[8];     // num_col, num_row, col_start, row_start, width, height, active_width, active_height
};
struct af_param {
    UH v[16];   // af1 {mode, bias, h thr, v thr}, af2 {...}, af1 tile {h shift, v shift, h weight, v weight}, af2 tile
};

const char STAT_USAGE[] =
    "Usage: t %s -stat: get the current statistics settings\n"
    "       t %s -stat config ae [8 values] / awb [10 values] / af [8 values] / af_stat [16 values]\n\n";

// Both blocks are read on entry, whatever the form. The print needs them, and a "config" command
// changes one group inside what was read, so the other groups go back unchanged.
int opt_stat(zelqsh_env *env, int argc, char **argv)
{
    stat_setup st{};
    af_param af{};
    cmd(IS2T_CMD_STAT_SETUP_GET, 0, &st);
    cmd(IS2T_CMD_AF_PARAM_GET, 0, &af);
    if (argc == 2) {
        const UH *a = st.awb, *e = st.ae, *f = st.af, *p = af.v;
        zelqsh_printf(env,
                      "current AWB statistics tile settings:\nawb_tile_num_col:%d\nawb_tile_num_row:%d\n"
                      "awb_tile_col_start:%d\nawb_tile_row_start:%d\nawb_tile_width:%d\nawb_tile_height:%d\n"
                      "awb_tile_active_width:%d\nawb_tile_active_height:%d\nawb_pix_min_value:%d\nawb_pix_max_value:%d\n",
                      a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        zelqsh_printf(env,
                      "current AE statistics tile settings:\nae_tile_num_col:%d\nae_tile_num_row:%d\nae_tile_col_start:%d\n"
                      "ae_tile_row_start:%d\nae_tile_width:%d\nae_tile_height:%d\nae_pix_min_value:%d\nae_pix_max_value:%d\n",
                      e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
        zelqsh_printf(env,
                      "current AF statistics tile settings:\naf_tile_num_col:%d\naf_tile_num_row:%d\naf_tile_col_start:%d\n"
                      "af_tile_row_start:%d\naf_tile_width:%d\naf_tile_height:%d\naf_tile_active_width:%d\n"
                      "af_tile_active_height:%d\n",
                      f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        zelqsh_printf(env,
                      "current AF statistics param settings:\naf1_mode:%d\naf1_horizotal_bias_offset:%d\n"
                      "af1_horizotal_threshold:%d\naf1_vertical_threshold:%d\naf2_mode:%d\naf2_horizotal_bias_offset:%d\n"
                      "af2_horizotal_threshold:%d\naf2_vertical_threshold:%d\naf1_tile_horizotal_shift:%d\n"
                      "af1_tile_vertical_shift:%d\naf1_tile_horizotal_weight:%d\naf1_tile_vertical_weight:%d\n"
                      "af2_tile_horizotal_shift:%d\naf2_tile_vertical_shift:%d\naf2_tile_horizotal_weight:%d\n"
                      "af2_tile_vertical_weight:%d\n",
                      p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
        return 0;
    }
    if (argc >= 4 && !strcmp(argv[2], "config")) {
        const char *g = argv[3];
        const int n = argc - 4;
        UH *dst = nullptr;
        int want = 0;
        if (!strcmp(g, "ae")) dst = st.ae, want = 8;
        else if (!strcmp(g, "awb")) dst = st.awb, want = 10;
        else if (!strcmp(g, "af")) dst = st.af, want = 8;
        else if (!strcmp(g, "af_stat")) dst = af.v, want = 16;
        // An unknown group leaves dst null, and a wrong number of values fails the second test;
        // both fall through to the usage text with nothing sent.
        if (dst && n == want) {
            for (int i = 0; i < n; i++) dst[i] = UH(atoi(argv[4 + i]));
            // The destination also tells which block was changed: the AF parameters have their own
            // command, and the three tile groups share the other one.
            if (dst == af.v) cmd(IS2T_CMD_AF_PARAM_SET, 0, &af);
            else cmd(IS2T_CMD_STAT_SETUP_SET, 0, &st);
            return 0;
        }
    }
    if (argc == 5 && !strcmp(argv[2], "dump")) return test_is2_stat_dump(argv[3], argv[4]);
    if (argc == 4 && !strcmp(argv[2], "show")) return test_is2_stat_show(env, argv[3]);
    return usage(env, STAT_USAGE, argv[0]);
}

// ---- the option table ----

struct is2_option {
    // The handler gets the complete word list, so argv[1] still holds the option's name. That lets
    // one function stand behind two options, as for -lowiso and -midiso.
    int (*handler)(zelqsh_env *env, int argc, char **argv);
    // Set to 1, it keeps the option out of the printed list; the option can still be called by its
    // name.
    int hidden;
    const char *name, *description;
};

// Searched from the top for an exact name match. The entry with a null handler ends both the
// search and the list, so new options must go before it.
const is2_option g_options[] = {
    {opt_blc, 0, "-blc", "black level correction setup"},
    {opt_wb, 0, "-wb", "wb gain setup"},
    {opt_r2y, 0, "-r2y", "RGB to YUV setup"},
    {opt_cc, 0, "-cc", "color correction setup"},
    {opt_tone, 0, "-tone", "tone curve setup"},
    {opt_dpc, 0, "-dpc", "dynamic bad pixel correction setup"},
    {opt_fpn, 0, "-fpn", "FPN correction setup"},
    {opt_aa, 0, "-aa", "Antialising setup"},
    {opt_lk, 0, "-lk", "Leakage filter setup"},
    {opt_cnf, 0, "-cnf", "CFA noise filter setup"},
    {opt_vnc, 0, "-vnc", "Vignette compensation setup"},
    {opt_le, 0, "-le", "local exposure setup"},
    {opt_cs, 0, "-cs", "chroma scale setup"},
    {opt_cmf, 0, "-cmf", "chroma median filter setup"},
    {opt_cc_reg, 0, "-cc_reg", "color correction register setup"},
    {opt_shp, 0, "-shp", "sharpening filter setup"},
    {opt_shp_2ch, 0, "-shp_2ch", "sharpening filter setup for dual vin"},
    {opt_mctf_ext, 1, "-mctf_ext", ""},
    {opt_art, 0, "-art", "ART effect setup"},
    {opt_mctf, 0, "-mctf", "MCTF configuration setup (video)"},
    {opt_cf, 0, "-cf", "chroma filter setup (lowISO)"},
    {opt_batch, 1, "-batch", "idsp batch command"},
    {test_is2_iso, 0, "-lowiso", "low iso verification function"},
    {test_is2_highiso, 0, "-highiso", "high iso verification function"},
    {test_is2_np, 0, "-np", "night portrait verification function"},
    {opt_defblc, 1, "-defblc", ""},
    {opt_stat, 0, "-stat", "aaa statistics setup"},
    {opt_idsp, 0, "-idsp", "idsp debug utilities"},
    {opt_filter_sw, 0, "-filter_sw", "noise filter setup"},
    {opt_warp, 0, "-warp", "warp setup"},
    {opt_qv, 0, "-qv", "qv size"},
    {test_is2_iso, 0, "-midiso", "mid iso verification function"},
    {opt_hdr, 1, "-hdr", ""},
    {test_is2_rmdcim, 1, "-rmdcim", ""},
    {test_is2_cnt, 0, "-cnt", "advance continuous snapshot"},
    {opt_resampler, 0, "-resampler", "resampler"},
    {opt_vbatch, 1, "-vbatch", ""},
    {opt_videohdr, 1, "-videohdr", ""},
    {opt_mixer, 1, "-mixer", "hdr mixer"},
    {opt_adv_mode, 0, "-adv_mode", "advance mode switch(dual chan / video hdr)"},
    {nullptr, 0, "", ""},
};

void state_init()
{
    // The flag is part of the cleared structure, so it has to be set after the memset.
    // test_is2_reset clears it too, which makes the next command initialise again.
    if (g_st.inited) return;
    memset(&g_st, 0, sizeof g_st);
    g_st.inited = 1;
    log_printf("test_is2 init");
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A wrong character is reported, but the conversion carries on with its distance from '0' as
    // the digit.
    log_printf("%c is not a dec or hex number ", c);
    return c - '0';
}

}  // namespace

extern "C" {

int is2_fmt_version_is_10(void) { return g_mode_byte == IS2T_MODE_DUAL_CHANNEL ? 1 : 0; }

int is2_is_decimal(const char *word)
{
    // One leading minus sign is allowed. A word with no characters left to check, empty or a lone
    // minus, counts as a number, and atoi then gives 0. "0x10" fails at the x, which is how
    // opt_filter_sw tells hexadecimal from decimal.
    if (*word == '-') word++;
    for (; *word; word++)
        if (*word < '0' || *word > '9') return 0;
    return 1;
}

// Reads one number per call and moves the cursor behind it and one separator. On "0x10, 20h 7"
// three calls return 16, 32 and 7, with the cursor at 5, 10 and 11. At the end of the text the
// result is -1, the same as for a written "-1".
int is2_get_number(const char *text, int *pos)
{
    static const char seps[] = ", \t\n";
    const char *p = text + *pos;
    p += strspn(p, seps);
    if (!*p) {
        *pos = int(p - text);
        return -1;
    }
    const size_t len = strcspn(p, seps);
    *pos = int(p - text + len + (p[len] ? 1 : 0));
    const char *digits = nullptr;
    size_t n = 0;
    // Only a lower-case x or h marks a hexadecimal number. "10" without a mark is ten, while "10h"
    // is sixteen.
    if (len >= 2 && p[1] == 'x') digits = p + 2, n = len - 2;
    else if (p[len - 1] == 'h') digits = p, n = len - 1;
    if (!digits) {
        char tok[32];
        const size_t k = len < sizeof tok - 1 ? len : sizeof tok - 1;
        memcpy(tok, p, k);
        tok[k] = 0;
        return atoi(tok);
    }
    // The sum is unsigned, so a ninth hexadecimal digit pushes the top one out without undefined
    // behaviour. 0xffffffff comes back as -1, and a caller that wants the bits casts the result to
    // UW.
    UW v = 0;
    for (size_t i = 0; i < n; i++) v = v * 16u + UW(hex_digit(digits[i]));
    return int(v);
}

// Entry point of the command. The first word picks a handler, whose result is returned unchanged;
// with no option or an unknown one, the visible options are listed. A handler therefore runs with
// an initialised state and argc of at least 2, and may read argv[2] only after checking the count.
int test_is2(void *envp, int argc, char **argv)
{
    zelqsh_env *env = static_cast<zelqsh_env *>(envp);
    state_init();
    if (argc >= 2)
        for (const is2_option *o = g_options; o->handler; o++)
            if (!strcmp(argv[1], o->name)) return o->handler(env, argc, argv);
    zelqsh_printf(env, "Usage: t %s [OPTION] VALUE...\nSupported options:\n", argv[0]);
    for (const is2_option *o = g_options; o->handler; o++)
        if (!o->hidden) zelqsh_printf(env, "\t%s\t: %s\n", o->name, o->description);
    return zelqsh_printf(env, "Try 't %s [OPTION] --help' for more information.\n", argv[0]);
}

void test_is2_attach(void) { is2_set_test_cmd(test_is2); }

void test_is2_reset(void)
{
    // The warp buffer addresses in g_st and the raw pointers below are cleared in the same call,
    // since warp_load goes by the former and releases through the latter. After a reset the next
    // -fpn or -warp takes new buffers.
    memset(&g_st, 0, sizeof g_st);
    g_mode_byte = IS2T_MODE_DUAL_CHANNEL;
    g_shp_mode = 0;
    g_shp_2ch_path = 0;
    g_shp_chan = -1;
    g_fpn = nullptr, g_fpn_raw = nullptr;
    g_warp_raw[0] = g_warp_raw[1] = nullptr;
}

}  // extern "C"
