// vin: the video-input block's registers dumped, decoded and compared with the VIN driver's
// view of them, the VIN and VOUT frame rates from interrupt counts, and the pad configuration
// words of the clock and reset block.
#include <string.h>

#include <aaa/vin_if.h>
#include <arch/hal.h>
#include <core/util.h>
#include <itron.h>
#include <peripheral/irq.h>
#include <zq4/dsp_ucode.h>
#include <zq4/io.h>
#include <zq4/regs/clk.h>
#include <zq4/regs/rct.h>
#include <zq4/regs/vin.h>

#include "builtins.h"
#include "sub_table.h"
#include "vin_regs.h"

namespace {

// Where the register file lies for a block version; false for a version this code does not know.
struct vin_place {
    UW base;
    UW bank_select;   // 0: none
};

bool place_of(UW v, UW s, vin_place *p)
{
    if (v == 7) *p = {VIN_BASE, 0x1000u};
    else if (v == 3 || v == 6 || (v == 5 && s != 5)) *p = {VIN_BASE, 0x100u};
    else if (v == 1 || v == 2 || v == 5) *p = {0xf0009000u, 0};
    else return false;
    return true;
}

// The hardware's register image; false (the image all zeros) when the block version is unknown.
bool read_hw_image(zelqsh_env *env, UW *image)
{
    memset(image, 0, VIN_IMAGE_WORDS * sizeof(UW));
    UW v = 0, s = 0, c = 0;
    soc_get_version(&v, &s, &c);
    vin_place p{};
    if (!place_of(v, s, &p)) {
        zelqsh_printf(env, "Unsupported\n");
        return false;
    }
    if (p.bank_select) writel(VIN_PHY_CONTROL, p.bank_select);
    for (UW i = 0; i < VIN_IMAGE_LOW; i++) image[i] = readl(p.base + 4 * i);
    for (UW i = 0; i < VIN_IMAGE_HIGH; i++) image[VIN_IMAGE_LOW + i] = readl(p.base + 4 * (VIN_WORDS_HIGH_FIRST + i));
    return true;
}

// The VIN driver's view: register indexes 0-47 through its register-read operation, the rest
// zero; false (all zeros) when the driver has no such operation.
constexpr UW DRIVER_VIEW_WORDS = 48;

bool read_driver_image(zelqsh_env *env, UW *image)
{
    memset(image, 0, VIN_IMAGE_WORDS * sizeof(UW));
    const vin_reg_ops *ops = vin_get_reg_ops();
    if (!ops || !ops->read) {
        zelqsh_printf(env, "Unsupported\n");
        return false;
    }
    for (UW i = 0; i < DRIVER_VIEW_WORDS; i++) image[i] = ops->read(i);
    return true;
}

void dump_words(zelqsh_env *env, const UW *w, UW n, UW first_index)
{
    for (UW i = 0; i < n; i++) {
        if (i % 4 == 0) zelqsh_printf(env, "%.8x: ", unsigned(first_index + i));
        zelqsh_printf(env, "%.8x ", unsigned(w[i]));
        if (i % 4 == 3 || i + 1 == n) zelqsh_printf(env, "\n");
    }
}

int one_word_or_usage(zelqsh_env *env, int argc, char **argv, const char *usage)
{
    if (argc == 2) return 0;
    zelqsh_printf(env, usage, argv[0]);
    return -1;
}

int vin_info(zelqsh_env *env, int argc, char **argv)
{
    if (one_word_or_usage(env, argc, argv, "Usage: %s [dump|parse]\n")) return -1;
    UW image[VIN_IMAGE_WORDS];
    read_hw_image(env, image);
    if (!strcmp(argv[1], "dump")) {
        dump_words(env, image, VIN_IMAGE_LOW, 0);
        dump_words(env, image + VIN_IMAGE_LOW, VIN_IMAGE_HIGH, VIN_WORDS_HIGH_FIRST);
    } else if (!strcmp(argv[1], "parse")) {
        vin_parse_regs(env, image);
    }
    return 0;
}

int vin_sbrg(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "S bridge driver is not available\n");
    return -1;
}

// The registers the comparison lists, with their image word and the label of their line.
struct diff_row {
    UW word;
    const char *fmt;
};
const diff_row diff_rows[] = {
    {0x00, "S_Ctrl:\t\t\t\t%.8x %.8x\n"},
    {0x01, "S_InputCfg:\t\t\t%.8x %.8x\n"},
    {0x03, "S_Vwidth:\t\t\t%.8x %.8x\n"},
    {0x04, "S_Hwidth:\t\t\t%.8x %.8x\n"},
    {0x05, "S_Hoffset(top):\t\t\t%.8x %.8x\n"},
    {0x06, "S_Hoffset(btm):\t\t\t%.8x %.8x\n"},
    {0x07, "S_V:\t\t\t\t%.8x %.8x\n"},
    {0x08, "S_H:\t\t\t\t%.8x %.8x\n"},
    {0x09, "S_MinV:\t\t\t\t%.8x %.8x\n"},
    {0x0a, "S_MinH:\t\t\t\t%.8x %.8x\n"},
    {0x0b, "S_TriggerStart0:\t\t%.8x %.8x\n"},
    {0x0c, "S_TriggerEnd0:\t\t\t%.8x %.8x\n"},
    {0x0d, "S_TriggerStart1:\t\t%.8x %.8x\n"},
    {0x0e, "S_TriggerEnd1:\t\t\t%.8x %.8x\n"},
    {0x0f, "S_VoutStart0:\t\t\t%.8x %.8x\n"},
    {0x10, "S_VoutStart1:\t\t\t%.8x %.8x\n"},
    {0x11, "S_CapStartV:\t\t\t%.8x %.8x\n"},
    {0x12, "S_CapStartH:\t\t\t%.8x %.8x\n"},
    {0x13, "S_CapEndV:\t\t\t%.8x %.8x\n"},
    {0x14, "S_CapEndH:\t\t\t%.8x %.8x\n"},
    {0x15, "S_BlankLengthH:\t\t\t%.8x %.8x\n"},
    {0x20, "SLVS Control:\t\t\t%.8x %.8x\n"},
    {0x21, "SLVS SAV-to-SAV:\t\t%.8x %.8x\n"},
    {0x22, "SLVS EAV column:\t\t%.8x %.8x\n"},
    {0x23, "SLVS Vsync Max:\t\t\t%.8x %.8x\n"},
    {0x29, "SLVS_Line_Sync_Timeout:\t\t%.8x %.8x\n"},
    {0x24, "SLVS Lane_3_0_Mux_Select:\t%.8x %.8x\n"},
    {0x25, "SLVS Lane_7_4_Mux_Select:\t%.8x %.8x\n"},
    {0x1a, "MIPI Control0:\t\t\t%.8x %.8x\n"},
    {0x1b, "MIPI Control1:\t\t\t%.8x %.8x\n"},
    {0x1c, "MIPI B_DPHY_CTRL:\t\t%.8x %.8x\n"},
    {0x1d, "MIPI S_DPHY_CTRL:\t\t%.8x %.8x\n"},
};

int vin_diff_regs(zelqsh_env *env, const UW *view)
{
    UW hw[VIN_IMAGE_WORDS];
    if (!read_hw_image(env, hw)) return -1;
    zelqsh_printf(env, "\nVIN Register Name\t\tHW Value SW Value\n");
    zelqsh_printf(env, "-------------------------------------------------\n");
    for (const diff_row &r : diff_rows)
        if (hw[r.word] != view[r.word]) zelqsh_printf(env, r.fmt, unsigned(hw[r.word]), unsigned(view[r.word]));
    return 0;
}

int vin_dsp(zelqsh_env *env, int argc, char **argv)
{
    if (one_word_or_usage(env, argc, argv, "Usage: %s [dump|parse|diff]\n")) return -1;
    UW view[VIN_IMAGE_WORDS];
    read_driver_image(env, view);
    if (!strcmp(argv[1], "dump")) dump_words(env, view, VIN_IMAGE_LOW, 0);
    else if (!strcmp(argv[1], "parse")) vin_parse_regs(env, view);
    else if (!strcmp(argv[1], "diff")) return vin_diff_regs(env, view);
    return 0;
}

// The lines the rates are measured on, and the first lines' counts read together with the clock.
constexpr UW IRQ_WORDS = 6;   // per line: line, installed, flags, enabled handlers, count high, count low
constexpr UW IRQ_SAMPLED = 64;

struct irq_sample {
    UW ms;
    UW items[IRQ_WORDS * IRQ_SAMPLED];
    uint64_t count(UW line) const {
        const UW *l = items + IRQ_WORDS * line;
        return uint64_t(l[4]) << 32 | l[5];
    }
};

bool take_sample(irq_sample *s)
{
    SYSTIM t{};
    loc_cpu();
    const ER er = get_tim(&t);
    const int n = irq_get_stats(0, IRQ_SAMPLED, s->items, int(IRQ_SAMPLED));
    unl_cpu();
    s->ms = t.ltime;
    return er == E_OK && n >= 0;
}

int vin_irq(zelqsh_env *env, int argc, char **argv)
{
    UW sec = 0;
    // A time of 0 would divide by a time difference of 0.
    if (argc != 2 || str_to_u32(argv[1], &sec) != 0 || sec == 0 || sec > 0xffffffffu / 1000u) {
        zelqsh_printf(env, "Usage: %s [time_sec]\n", argv[0]);
        return -1;
    }
    static irq_sample before, after;
    if (!take_sample(&before)) return -1;
    dly_tsk(sec * 1000u);
    if (!take_sample(&after)) return -1;
    const UW dt = after.ms - before.ms;
    const double t = dt ? double(dt) : 1.0;
    const uint64_t vin = after.count(DSP_VIN_END_IRQ_LINE) - before.count(DSP_VIN_END_IRQ_LINE);
    const uint64_t tv = after.count(DSP_VOUT1_IRQ_LINE) - before.count(DSP_VOUT1_IRQ_LINE);
    const uint64_t lcd = after.count(DSP_VOUT0_IRQ_LINE) - before.count(DSP_VOUT0_IRQ_LINE);
    zelqsh_printf(env, "Vin frame rate:\t\t%.3f\n", double(vin) * 1000.0 / t);
    zelqsh_printf(env, "Vout(TV)  frame rate:\t%.3f\n", double(tv) * 1000.0 / t);
    zelqsh_printf(env, "Vout(LCD) frame rate:\t%.3f\n", double(lcd) * 1000.0 / t);
    zelqsh_printf(env, "Time diff :\t\t%d\n", int(dt));
    zelqsh_printf(env, "Frame diff :\t\t%d\n", int(vin));
    return 0;
}

constexpr UW RCT_LVDS_ASYNC = RCT_LVDS_PAD + 4;

int vin_rct(zelqsh_env *env, int argc, char **argv)
{
    if (one_word_or_usage(env, argc, argv, "Usage: %s [dump|parse]\n")) return -1;
    const UW lvcmos = readl(ZQ4_CLK_BASE + RCT_LVDS_PAD);
    const UW async = readl(ZQ4_CLK_BASE + RCT_LVDS_ASYNC);
    if (!strcmp(argv[1], "dump")) {
        zelqsh_printf(env, "RCT_%.4x(LVDS_LVCMOS):\t0x%.8x\n", unsigned(RCT_LVDS_PAD), unsigned(lvcmos));
        zelqsh_printf(env, "RCT_%.4x(LVDS_ASYNC):\t0x%.8x\n", unsigned(RCT_LVDS_ASYNC), unsigned(async));
    } else if (!strcmp(argv[1], "parse")) {
        zelqsh_printf(env, "PAD Configuration: ");
        zelqsh_printf(env, "%s", (lvcmos & 0xfffffu) ? "LVCMOS mode\n" : (async & 0x0f000000u) ? "LVDS mode\n" : "SLVS mode\n");
    }
    return 0;
}

const zqsub::entry vin_cmds[] = {
    {"info", vin_info}, {"sbrg", vin_sbrg}, {"irq", vin_irq}, {"rct", vin_rct}, {"dsp", vin_dsp},
};

}  // namespace

extern "C" int cmd_vin(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch(env, argc, argv, "valid command for vin are:\n", vin_cmds);
}
