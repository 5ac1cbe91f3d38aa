// The console's "-adj" option (see aaa/adj_shell.h): the overrides the video adjustment takes,
// its trace switches, the binning and table information and the version report.
#include "aaa/adj_shell.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_filter.h"
#include "aaa/ae.h"
#include "mwsys/registry.h"

// Parses the words after the option and turns them into overrides, trace toggles or commands.
// Overrides live here in G_adj_override, in G_adj_state, or in the filter control through its
// setters; -1 stands for no override in the fields set up here. adj_shell compares the second
// argument with its known words and returns at the first match. Options that change table choice
// or zoom curves also force a full update, so that stored results are computed again.
adj_overrides G_adj_override = {-1, -1, -1, -1, -1, -1, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};

namespace {

constexpr UW IMG_CMD_PIV_PARAM = 0xc5001e27u;   // (task enable, 8-bit)
// The zoom information "dzoom info" asks for: the high-resolution zoom {step, total steps, ...},
// the digital zoom's status {moving, busy, u16 step, ...} and its {total steps, max ratio}.
constexpr UW IMG_Q_HRZOOM_STATUS = 0xc5001036u;
constexpr UW IMG_Q_DZOOM_STATUS = 0xc5001033u;
constexpr UW IMG_Q_DZOOM_STEPS = 0xc5001030u;

// A missing or null argument reads as an empty string, so the callers can compare and convert
// without testing.
const char *arg(int argc, char **argv, int i) { return i < argc && argv[i] ? argv[i] : ""; }
bool given(int argc, char **argv, int i) { return *arg(argc, argv, i) != 0; }
// Absent or non-numeric text gives 0, so a value left out cannot be told from a typed 0 except
// through given().
int num(int argc, char **argv, int i) { return atoi(arg(argc, argv, i)); }

// A row of overrides: with no value after the option every entry goes to `off` ("disable"), else the
// first `count` entries take the values given.
template <size_t N>
void set_overrides(H (&rows)[N], size_t count, H off, const char *what, int argc, char **argv)
{
    if (!given(argc, argv, 3)) {
        for (H &v : rows) v = off;
        log_printf("\tdisable %s", what);
    } else {
        // Values left out become 0, not `off`: "ev 5" sets entry 0 to 5 and entries 1 to 6 to 0.
        // Entries from count on keep what they had.
        for (size_t i = 0; i < count && i < N; i++) rows[i] = H(num(argc, argv, 3 + int(i)));
    }
}

// Every channel's record is sent again at the next frame, the tables taken at once.
void force_all()
{
    adj_force_update();
    adj_reset_all_flags(10);
}

// The command interface passes addresses as 32-bit words, so the object must lie in the first 4 GB
// and live until the call is done.
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// "dzoom": the trace of the filter control's zoom curves toggled, the curves switched on or off
// (every stage rebuilt), or the zoom steps shown.
int shell_dzoom(int argc, char **argv)
{
    UB trace = 0, curves = 0;
    H history = 0;
    // The three filter settings are read together, changed in part and written back together at
    // the end, so the ones not named in the command keep their values.
    adj_get_filter_state(0, &trace, &history, &curves);
    const char *w = arg(argc, argv, 3);
    if (!*w) {
        trace = trace ? 0 : 1;
    } else if (!strcmp(w, "on") || !strcmp(w, "off")) {
        curves = !strcmp(w, "on") ? 1 : 0;
        // The same value marks an invalid history in the adjustment's own state, so the filter
        // control does not take the old input as unchanged.
        history = -16383;
        force_all();
        log_printf("\n dzoom = %d", int(curves));
    } else if (!strcmp(w, "info")) {
        // The buffers start at zero, so a query that writes nothing is shown as zeros.
        W hrz[4] = {};
        UB dz_status[12] = {};
        UW steps[2] = {};
        VQP_img_algo_cmd(IMG_Q_HRZOOM_STATUS, addr(hrz), 0);
        VQP_img_algo_cmd(IMG_Q_DZOOM_STATUS, addr(dz_status), 0);
        VQP_img_algo_cmd(IMG_Q_DZOOM_STEPS, addr(steps), 0);
        log_printf("\n hrzoom :  curr_step = %5d,total_steps = %5d", int(hrz[0]), int(hrz[1]));
        log_printf("  dzoom :  curr_step = %5d,total_steps = %5d\n", int(rd_le16(dz_status + 2)), int(steps[0]));
    }
    // An unknown word also arrives here and puts back what was read.
    adj_set_filter_state(0, trace, history, curves);
    return 0;
}

// The enable record is read first so that its other switches survive; only adj changes.
int set_adj_enable(UB on)
{
    aaa_enable_rec e{};
    aaa_get_enable(&e);
    e.adj = on;
    return aaa_set_enable(&e) < 0 ? -1 : 0;
}

void shell_binning()
{
    log_printf_nonl("%s", img_adj_get_mode_def() == 0 ? "\n IMG_MODE_VIDEO " : "\n IMG_MODE_STILL ");
    ae_frame_status fs{};
    // A failed query is given a code that matches none of the known modes and prints as an error.
    // The known codes are the binning factor less one: 0, 1, 3 and 7.
    if (VQP_img_algo_cmd(IMG_Q_FRAME_STATUS, UW(uintptr_t(&fs)), 0) < 0) fs.binning = 0xff;
    const char *b = fs.binning == 0   ? " NON_BINNING "
                    : fs.binning == 1 ? " BINNING_2X "
                    : fs.binning == 3 ? " BINNING_4X "
                    : fs.binning == 7 ? " BINNING_8X "
                                      : " Error ! ";
    log_printf_nonl("%s", b);
    UB row = 0;
    UW key = 0;
    img_adj_get_table_sel(&row, &key);
    log_printf(" video_adj_table : %d, video_mode_def : %d\n", int(row), int(key));
}

void shell_help()
{
    static const char *const lines[] = {
        "\tt ia2 -adj ae :\tdisable ae target",
        "\t           ae [target]:\tset ae target",
        "\tt ia2 -adj awb :\tdisable awb ratio",
        "\t           awb [][][][][][]:\tset awb ratio",
        "\tt ia2 -adj blc :\tdisable blc",
        "\t           blc [][][][][][][][][][][][]:\tset blc",
        "\tt ia2 -adj ev :\tdisable ev_color",
        "\t           ev [][][][][][][]:\tset ev_color",
        "",
        "\tt ia2 -adj dzoom :\tshow video Dzoom filter value",
        "\t           dzoom [on|off] :\tturn on/off Dzoom",
        "\t           dzoom [info] :\tshow video Dzoom info",
        "",
        "\tt ia2 -adj [video|still] :\tshow ADJ info",
        "\t           [video|still][lowluma]:\tlow luma ADJ enable and disable",
        "\tt ia2 -adj tidx [ev_idx][nf_idx][shutter_idx] :\tset video ev_idx, nf_idx and shutter idx, -1 is disable",
        "\tt ia2 -adj twb [r_gain][b_gain] :\tset WB table r gain and b gain, -1 is disable",
        "\tt ia2 -adj gamma [0~255] :\tset gamma value",
        "\tt ia2 -adj l_expo [0~255] :\tset l_expo value",
        "\tt ia2 -adj autoknee [0~255] :\tset autoknee value",
        "",
        "\tt ia2 -adj vr :\tshow version number",
        "\tt ia2 -adj reset :\treset ADJ\n",
        "\tt ia2 -adj binning :\tshow current binning mode",
        "\tt ia2 -adj piv [tsk_enable]:\tpiv capture param,tsk_enable : 0|1",
        "\tt ia2 -adj [on|off] :\tturn on/off ADJ",
    };
    // The text goes through "%s", so a percent sign in a help line would not be taken as a format.
    for (const char *l : lines) log_printf("%s", l);
}

}  // namespace

extern "C" {

// Clears the overrides held in this structure. Those in G_adj_state (black level, white-balance
// ratio, exposure target, local exposure, knee) and the copies given to the filter control are not
// touched.
void adj_override_reset(void)
{
    adj_overrides &o = G_adj_override;
    o.ev_override = o.nf_override = o.blc_index_override = -1;
    o.r_gain_override = o.b_gain_override = -1;
    o.gamma_override = -1;
    for (H &v : o.ev_row_override) v = -1;
}

// Returns -1 for any other word, and also when the enable record cannot be set.
int adj_shell_on_off(int argc, char **argv)
{
    const char *s = arg(argc, argv, 2);
    if (!strcmp(s, "on")) return set_adj_enable(1);
    if (!strcmp(s, "off")) return set_adj_enable(0);
    return -1;
}

// Returns 0 for a handled word and -1 for an unknown one or a failed command. The value, if there
// is one, is the third argument.
int adj_shell(int argc, char **argv)
{
    adj_overrides &o = G_adj_override;
    const char *s = arg(argc, argv, 2);
    const char *a = arg(argc, argv, 3);
    if (!strcmp(s, "binning")) {
        shell_binning();
        return 0;
    }
    if (!strcmp(s, "still")) {
        if (!strcmp(a, "lowluma")) {
            // The switch flips at each call, so the printed value is the new state.
            G_adj_state.still_scale_on ^= 1;
            log_printf("lowluma_still : %d", int(G_adj_state.still_scale_on));
        } else {
            G_adj_runtime.print_still ^= 1;
        }
        return 0;
    }
    if (!strcmp(s, "video")) {
        if (!strcmp(a, "lowluma")) {
            G_adj_runtime.video_scale_on ^= 1;
            log_printf("lowluma_video : %d", int(G_adj_runtime.video_scale_on));
        } else if (G_adj_runtime.debug_vin) {
            // A running trace is switched off whatever argument follows; a second call is needed
            // to select another one.
            G_adj_runtime.debug_vin = 0;
        } else {
            // The number is stored plus one because 0 means off: "video" gives 1 and "video 2"
            // gives 3.
            G_adj_runtime.debug_vin = UB(num(argc, argv, 3) + 1);
        }
        return 0;
    }
    if (!strcmp(s, "ev")) {
        // Seven of the eleven entries can be typed; switching off resets all eleven.
        set_overrides(o.ev_row_override, 7, -1, "ev_color", argc, argv);
        return 0;
    }
    if (!strcmp(s, "vr")) {
        adj_print_version();
        return 0;
    }
    if (!strcmp(s, "on") || !strcmp(s, "off")) return adj_shell_on_off(argc, argv);
    if (!strcmp(s, "reset")) {
        adj_table_reset();
        return 0;
    }
    if (!strcmp(s, "tidx")) {
        if (given(argc, argv, 3)) {
            // An index left out reads as 0 and selects the start of its table; -1 has to be typed
            // to leave that one free.
            o.ev_override = num(argc, argv, 3);
            o.nf_override = num(argc, argv, 4);
            o.blc_index_override = num(argc, argv, 5);
            adj_set_filter_override(o.ev_override, o.nf_override, o.blc_index_override);
        } else {
            adj_set_filter_override(-1, -1, -1);
        }
        // The filter stages keep their last input, so without this the new indices would wait for
        // the scene to change.
        force_all();
        return 0;
    }
    if (!strcmp(s, "twb")) {
        if (given(argc, argv, 3)) {
            // Both gains are taken together; a missing blue gain is passed on as 0.
            o.r_gain_override = num(argc, argv, 3);
            o.b_gain_override = num(argc, argv, 4);
            adj_set_filter_gain_override(o.r_gain_override, o.b_gain_override);
        } else {
            adj_set_filter_gain_override(-1, -1);
        }
        force_all();
        return 0;
    }
    if (!strcmp(s, "gamma")) {
        // Without a value this sets 0, which is an override too; -1 is the unset state.
        o.gamma_override = H(num(argc, argv, 3));
        return 0;
    }
    if (!strcmp(s, "dzoom")) return shell_dzoom(argc, argv);
    // The argument is cut to 8 bits, and any negative result is reported as -1.
    if (!strcmp(s, "piv")) return VQP_img_algo_cmd(IMG_CMD_PIV_PARAM, UB(num(argc, argv, 3)), 0) < 0 ? -1 : 0;
    if (!strcmp(s, "aaddjj")) {
        shell_help();
        return 0;
    }
    adj_ctrl_state &st = G_adj_state;
    if (!strcmp(s, "blc")) {
        // 1000 is the off mark of this row, because the initial state has it in the first entry;
        // the other rows use -1.
        set_overrides(st.blc_override, 12, 1000, "blc", argc, argv);
        return 0;
    }
    if (!strcmp(s, "awb")) {
        set_overrides(st.awb_override, 6, -1, "awb ratio", argc, argv);
        return 0;
    }
    if (!strcmp(s, "ae")) {
        if (!given(argc, argv, 3)) {
            st.ae_target_override = -1;
            log_printf("\tdisable ae target");
        } else {
            st.ae_target_override = H(num(argc, argv, 3));
            log_printf("  ae_target : %5d\n", int(st.ae_target_override));
        }
        return 0;
    }
    if (!strcmp(s, "l_expo")) {
        // No separate off form here: typing -1 restores the initial, unset value.
        st.le_override = H(num(argc, argv, 3));
        return 0;
    }
    if (!strcmp(s, "autoknee")) {
        st.third_override = H(num(argc, argv, 3));
        return 0;
    }
    return -1;
}

}  // extern "C"
