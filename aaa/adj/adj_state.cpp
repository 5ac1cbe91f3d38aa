// The adjustment's shared state, its reset rules and the version report (see aaa/adj.h).
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/adj.h"

namespace {

// Holds the control state, the runtime switches and the registered parameter blocks that the
// adjustment shares. A single constant function builds the starting values, both at load time and
// on adj_state_init. Resets work by spoiling remembered values: force counters go to 10, histories
// to an impossible input and last ratios to an unreachable one, so that later comparisons see a
// change. The blocks are registered through adj_set_blocks and stay registered across the resets;
// the version report reads them.
adj_blocks g_blocks;

constexpr H HISTORY_INVALID = -16383;
constexpr H RATIO_UNSEEN = 9000;   // no ratio reaches it: the next frame recomputes

// Must stay constexpr, since initial_state runs at compile time.
template <typename T, size_t N>
constexpr void fill(T (&a)[N], T v)
{
    for (T &x : a) x = v;
}

// One block's line (numbered for the video and photo blocks, number < 0 for the stills, whose
// lines pad the name to one column); a wrong struct version first prints the mismatch line, and
// both go in red.
void report(const UB *blk, const char *name, int number, const char *pad)
{
    // An unregistered block is skipped without a line and does not count as a mismatch.
    if (!blk) return;
    // The block begins with two little-endian words, the structure version and then the parameter
    // version; only the first is checked.
    const unsigned sv = rd_le32(blk), pv = rd_le32(blk + 4);
    const bool ok = sv == ADJ_STRUCT_VERSION;
    if (!ok) {
        G_adj_state.mismatch = 1;
        log_printf_color(COLOR_RED, "\n-------- %s struct version_number Mismatch !! MW: %x --------", name,
                         unsigned(ADJ_STRUCT_VERSION));
    }
    const int color = ok ? 0 : COLOR_RED;
    if (number >= 0)
        log_printf_color(color, "-------- %s : %d, version_number,     struct : %x, param : %x --------", name, number,
                         sv, pv);
    else
        log_printf_color(color, "-------- %s version_number,%sstruct : %x, param : %x --------", name, pad, sv, pv);
}

constexpr adj_ctrl_state initial_state()
{
    adj_ctrl_state s{};
    // 16 is the neutral scale: the still adjustment multiplies by scale / 16. The last values
    // equal the current ones, so no scale change is seen at the start.
    s.video_scale = s.still_scale = s.last_video_scale = s.last_still_scale = 16;
    s.lut_copy = 1;
    fill(s.last_gamma, H(255));
    fill(s.last_le, H(255));
    fill(s.last_chroma, H(255));
    s.reserved_a = s.reserved_b = 255;
    // The counters start at 10, the same value adj_force_update gives them.
    fill(s.blc_force, UB(10));
    fill(s.force, UB(10));
    fill(s.lut_force, UB(10));
    fill(s.ae_base, H(64));
    fill(s.reset_flg, UB(10));
    fill(s.history, HISTORY_INVALID);
    // Ratios and the chroma gain are in 1/128 units, so 128 leaves a value unchanged.
    s.chroma_gain = 128;
    s.third_override = s.ae_target_override = s.le_override = s.blc_last_ct = -1;
    s.ae_target = s.third_value = s.second_ae = s.auto_knee = 128;
    s.blc_last_pos = s.blc_last_ev = 10000;
    // White-balance factors are in 1/4096 units, hence the neutral 4096.
    s.wb_corr[0] = s.wb_corr[1] = 4096;
    fill(s.last_sat, UB(255));
    fill(s.gamma_ratio, H(128));
    fill(s.le_ratio, H(128));
    fill(s.awb_override, H(-1));
    // 1000 in the first entry marks the black-level override as off; the others stay 0.
    s.blc_override[0] = 1000;
    fill(s.last_ct, H(4096));
    fill(s.third_input, H(-1));
    fill(s.gamma_input, H(-1));
    fill(s.le_input, H(-1));
    // Until the first EV step gives them their values the corrections are the identity.
    for (UW ch = 0; ch < ADJ_CHANNELS; ch++)
        for (H &y : s.red_curve[ch].y) y = 4096;
    for (UW ch = 0; ch < ADJ_CHANNELS; ch++)
        for (H &y : s.blue_curve[ch].y) y = 4096;
    return s;
}

}  // namespace

// The adjustment starts in its initial state (the first ten frames recompute everything).
constinit adj_ctrl_state G_adj_state = initial_state();
// Value-wise this starts at zero, the same state adj_state_init gives it.
adj_runtime_t G_adj_runtime;

extern "C" {

// Restores state and runtime, overrides in the state included. The registered blocks survive.
void adj_state_init(void)
{
    G_adj_state = initial_state();
    G_adj_runtime = adj_runtime_t{};
}

void adj_invalidate_history(void) { fill(G_adj_state.history, HISTORY_INVALID); }

// The histories go with the flags, so an unchanged input cannot pass as already handled.
void adj_reset_all_flags(UB value)
{
    fill(G_adj_state.reset_flg, value);
    adj_invalidate_history();
}

// Meant for a change of tables: the remembered ratios and histories are spoiled and the image
// parameters are taken again from the registered blocks. Overrides, scales and force counters are
// kept.
void adj_table_reset(void)
{
    adj_ctrl_state &s = G_adj_state;
    G_adj_runtime.img_param = g_blocks.img_param;
    // Just the first two channels are reset here.
    for (UW ch = 0; ch < 2; ch++) s.last_gamma[ch] = s.last_chroma[ch] = s.last_le[ch] = RATIO_UNSEEN;
    s.reserved_a = s.reserved_b = UH(RATIO_UNSEEN);
    // Puts the fade at 1024, its end value in adj_force_update too.
    G_adj_runtime.lut_fade = 1024;
    adj_invalidate_history();
    // Printing the versions sets this mark again if a block still differs.
    s.mismatch = 0;
}

// Sets the three groups of counters, finishes the table fade and resets the flags and histories,
// for every channel.
void adj_force_update(void)
{
    fill(G_adj_state.force, UB(10));
    fill(G_adj_state.blc_force, UB(10));
    fill(G_adj_state.lut_force, UB(10));
    G_adj_runtime.lut_fade = 1024;
    adj_reset_all_flags(10);
}

// Either pointer may be null when the caller wants one value.
void adj_get_debug(UB *print_still, UB *debug_vin)
{
    if (print_still) *print_still = G_adj_runtime.print_still;
    if (debug_vin) *debug_vin = G_adj_runtime.debug_vin;
}

// 0 selects the video scale, any other number the still one.
void adj_set_scale(UW which, UB value) { (which == 0 ? G_adj_state.video_scale : G_adj_state.still_scale) = value; }

// The two switches live in different structures: the video one in the runtime, the still one in
// the state.
void adj_set_scale_on(UW which, UB value)
{
    if (which == 0)
        G_adj_runtime.video_scale_on = value;
    else
        G_adj_state.still_scale_on = value;
}

void adj_set_lut_fade_on(UB value) { G_adj_runtime.lut_fade_on = value; }

// A negative base is stored as 0, and a channel out of range is ignored.
void adj_set_ae_base(UW channel, W value)
{
    if (channel >= ADJ_CHANNELS) return;
    G_adj_state.ae_base[channel] = H(value < 0 ? 0 : value);
}

// The structure is copied but the blocks it points to are not, so they must outlive their
// registration. Null unregisters everything.
void adj_set_blocks(const adj_blocks *b) { g_blocks = b ? *b : adj_blocks{}; }
const adj_blocks *adj_get_blocks(void) { return &g_blocks; }

// Returns the mismatch mark, which is sticky: once a block has failed it stays set until
// adj_table_reset or adj_state_init clears it.
int adj_print_version(void)
{
    log_printf("\n adj version number");
    for (UW i = 0; i < ADJ_VIDEO_BLOCKS; i++) report(g_blocks.video[i], "video", int(i), nullptr);
    for (UW i = 0; i < ADJ_PHOTO_BLOCKS; i++) report(g_blocks.photo[i], "photo", int(i), nullptr);
    static const char *const names[ADJ_STILL_BLOCKS] = {"still fast", "still low iso", "still high iso",
                                                         "still mf hiso", "still mid iso"};
    static const char *const pads[ADJ_STILL_BLOCKS] = {"     ", "  ", " ", " ", " "};
    for (UW i = 0; i < ADJ_STILL_BLOCKS; i++) report(g_blocks.still[i], names[i], -1, pads[i]);
    return G_adj_state.mismatch;
}

}  // extern "C"
