// The analog TV encoder device and the digital output device table (see vout_tve.h).
#include "vout/vout_tve.h"

#include <string.h>

#include <arch/hal.h>
#include <display/display.h>

#include "core/print.h"
#include "vout/vout_hw.h"

namespace {

// ---- the device tables

struct dve_table {
    UW header;
    dve_dev slot[DVE_DEV_SLOTS];
} dves;
struct digout_table {
    UW header;
    digout_dev slot[DVE_DEV_SLOTS];
} digouts;

dve_dev *dve_of(int s) { return s >= 0 && s < DVE_DEV_SLOTS ? &dves.slot[s] : nullptr; }
digout_dev *digout_of(int s) { return s >= 0 && s < DVE_DEV_SLOTS ? &digouts.slot[s] : nullptr; }

// ---- the encoder's registers: twelve of them changed field by field through a shadow

struct field_reg {
    UW index, mask;
};
constexpr field_reg field_regs[12] = {{0x28, 0x0f}, {0x2e, 0xff}, {0x2f, 0x0f}, {0x34, 0x03}, {0x38, 0xff}, {0x39, 0xff},
                                      {0x4d, 0xff}, {0x58, 0xff}, {0x59, 0xff}, {0x60, 0x03}, {0x61, 0x7f}, {0x63, 0x07}};
UW field_shadow[12];

void dve_write(int vout, UW index, UW value)
{
    for (unsigned i = 0; i < 12; i++)
        if (field_regs[i].index == index) {
            field_shadow[i] = (field_shadow[i] & ~field_regs[i].mask) | (value & field_regs[i].mask);
            value = field_shadow[i];
        }
    const vout_reg_ops *ops = vout_hw_get_reg_ops();
    if (ops && ops->write_dve) ops->write_dve(vout, index, value);
}

// One register load: {register, NTSC option 0, NTSC other, PAL option 0, PAL other}.
struct dve_load {
    UB index;
    UW ntsc0, ntsc1, pal0, pal1;
};
constexpr dve_load loads[] = {
    {0x23, 0x21, 0x21, 0x2a, 0x2a}, {0x22, 0xf0, 0xf0, 0x09, 0x09}, {0x21, 0x7c, 0x7c, 0x8a, 0x8a},
    {0x20, 0x1f, 0x1f, 0xcb, 0xcb}, {0x27, 0, 0, 0, 0},             {0x26, 0, 0, 0, 0},
    {0x25, 0, 0, 0, 0},             {0x24, 0, 0, 0, 0},             {0x28, 0, 0, 0, 0},
    {0x2a, 0x7d, 0x7e, 0x69, 0x7e}, {0x2b, 0x7a, 0x7e, 0x7e, 0x7e}, {0x2c, 0, 0, 0, 0},
    {0x2d, 0, 8, 4, 0x10},          {0x2e, 0x10, 0x10, 0x03, 0},    {0x2f, 0, 8, 0, 8},
    {0x32, 0xc4, 0, 0xd3, 0},       {0x33, 0, 0, 0x2d, 0},          {0x34, 0, 0, 3, 2},
    {0x38, 8, 8, 9, 9},             {0x39, 0, 0, 0, 0},             {0x3a, 0, 0, 0, 0},
    {0x3b, 0, 0, 0, 0},             {0x3c, 0, 0, 0, 0},             {0x3d, 3, 3, 3, 3},
    {0x3e, 0x59, 0x59, 0x5f, 0x5f},
};
constexpr dve_load loads_tail[] = {
    {0x58, 0x80, 0x80, 0x80, 0x80}, {0x59, 0x5c, 0x5c, 0x5c, 0x5c}, {0x5a, 0, 0, 0, 0}, {0x5b, 0, 0, 0, 0},
    {0x60, 0, 0, 0, 0},             {0x61, 0, 0x30, 0, 0x30},       {0x63, 0, 3, 0, 3}, {0x64, 0, 0, 0, 0},
    {0x6d, 0, 0, 0, 0},             {0x6e, 0, 0, 0, 0},             {0x6f, 0x10000, 0x10000, 0x10000, 0x10000},
};

void load(int vout, bool pal, int option)
{
    auto value = [&](const dve_load &l) { return pal ? (option ? l.pal1 : l.pal0) : (option ? l.ntsc1 : l.ntsc0); };
    for (const dve_load &l : loads) dve_write(vout, l.index, value(l));
    for (UW r = 0x41; r <= 0x45; r++) dve_write(vout, r, 0);
    for (UW r = 0x48; r <= 0x57; r++) dve_write(vout, r, 0);
    for (const dve_load &l : loads_tail) dve_write(vout, l.index, value(l));
    if (option == 1) vout_hw_set_analog_window(vout, 1, 184, 784, 784);
}

// ---- the TV modes

struct tv_mode {
    const char *name;
    UW clock, code;
    bool interlaced;
    UW htotal, vtotal0, vtotal1, hs_start, hs_end;
    UW vs0[4], vs1[4];
    UW col0, col1, line0, line1, f1_line0, f1_line1;
    UW csc_matrix, csc_second;
    UH width, height, lines;
    UB rate, format;
};
constexpr tv_mode tv_modes[9] = {
    [0] = {},
    [1] = {"Analog TV 720@60P", 74175824, 5, false, 1650, 750, 750, 0, 1, {0, 0, 0, 1}, {}, 260, 1539, 25, 744, 0, 0, 1, 1, 1280, 720, 720, 1, 1},
    [2] = {"Analog TV 480P", 27000000, 2, false, 858, 525, 525, 0, 1, {0, 0, 0, 1}, {}, 122, 841, 36, 515, 0, 0, 1, 1, 720, 480, 480, 1, 1},
    [3] = {"Analog TV 1080I", 74175824, 7, true, 2200, 562, 563, 44, 87, {0, 0, 0, 1}, {0, 0, 0, 1}, 192, 2111, 20, 559, 21, 560, 1, 1, 1920, 1080, 540, 0, 1},
    [4] = {"Analog TV 576P", 27000000, 4, false, 864, 625, 625, 0, 1, {0, 0, 0, 1}, {}, 132, 851, 44, 619, 0, 0, 1, 1, 720, 576, 576, 50, 1},
    [5] = {"NTSC TV", 27000000, 1, true, 1716, 263, 262, 0, 1, {0, 0, 8, 0}, {0, 16383, 1, 16383}, 273, 1712, 22, 261, 21, 260, 0, 2, 720, 480, 240, 0, 2},
    [6] = {"PAL TV", 27000000, 3, true, 1728, 313, 312, 0, 1, {0, 0, 8, 0}, {0, 16383, 1, 16383}, 286, 1725, 23, 310, 22, 309, 0, 3, 720, 576, 288, 25, 2},
    [7] = {"ZQ7 Analog TV 720@50P", 74250000, 6, false, 1980, 750, 750, 0, 1, {0, 0, 0, 1}, {}, 260, 1539, 25, 744, 0, 0, 1, 1, 1280, 720, 720, 50, 1},
    [8] = {"Analog TV 1080I", 74250000, 8, true, 2640, 562, 563, 44, 87, {0, 0, 0, 1}, {0, 0, 0, 1}, 192, 2111, 20, 559, 21, 560, 1, 1, 1920, 1080, 540, 25, 1},
};

// Output-control record fields the encoder sets.
enum : unsigned { OC_BIT2 = 3, OC_BIT3 = 4, OC_BIT4 = 5, OC_BIT5 = 6, OC_APOL_H = 17, OC_APOL_V = 18 };

constexpr UW CTRL_BIT5 = 1u << 5, CTRL_BIT6 = 1u << 6, CTRL_BIT25 = 1u << 25, CTRL_BIT26 = 1u << 26,
             CTRL_ANALOG = 1u << 28, CTRL_CODE = 0x1fu;

int dve_set_mode(dve_dev *dev, int m, int a, int o)
{
    const int c = dev->id;
    vout_hw_get_reg_ops();
    vout_hw_set_output_bit5_inverted(c, 0);
    if (m <= 0 || m > 8) {
        log_printf("Unsupported TVE mode");
        return -1;
    }
    const tv_mode &t = tv_modes[m];
    const bool composite = m == 5 || m == 6;
    if (composite && c == 0) hal_set_lcd_clock_freq(t.clock);
    else hal_set_vout_clock_freq(t.clock);
    UW *ctrl = vout_hw_control_shadow(c);
    *ctrl &= ~(CTRL_BIT26 | CTRL_BIT25 | CTRL_BIT6 | (t.interlaced ? 0 : CTRL_BIT5));
    *ctrl = (*ctrl & ~CTRL_CODE) | CTRL_ANALOG | (t.interlaced ? CTRL_BIT5 : 0) | t.code;
    vout_hw_set_control_bits(c, ctrl);
    UW *oc = vout_hw_get_output_ctrl(c);
    oc[OC_BIT2] = 0;
    oc[OC_BIT3] = 0;
    oc[OC_BIT4] = composite ? 0 : 1;
    oc[OC_BIT5] = composite ? 1 : 0;
    oc[OC_APOL_H] = oc[OC_APOL_V] = composite ? 1 : 0;
    vout_hw_set_output_ctrl(c, oc);
    vout_hw_set_frame_size(c, t.htotal, t.vtotal0, t.vtotal1);
    vout_hw_set_hsync(c, VOUT_PATH_ANALOG, t.hs_start, t.hs_end);
    vout_hw_set_vsync(c, VOUT_PATH_ANALOG, 0, t.vs0[0], t.vs0[1], t.vs0[2], t.vs0[3]);
    if (t.interlaced) vout_hw_set_vsync(c, VOUT_PATH_ANALOG, 1, t.vs1[0], t.vs1[1], t.vs1[2], t.vs1[3]);
    vout_hw_set_active_win(c, t.col0, t.col1, t.line0, t.line1);
    if (t.interlaced) vout_hw_set_active_win_field1(c, t.col0, t.col1, t.f1_line0, t.f1_line1);
    vout_hw_set_csc(c, VOUT_PATH_ANALOG, t.csc_matrix, t.csc_second);
    if (m == 2 || m == 4) vout_hw_set_sd_block(c, m, a, 1);
    if (composite) {
        vout_hw_set_sd_block(c, m, a, o);
        if (m == 5) dve_dev_load_ntsc(c, o, 0);
        else dve_dev_load_pal(c, o, 0);
    }
    vout_mode_info *info = vout_hw_mode_info(c);
    info->width = t.width;
    info->height = t.height;
    info->field_lines = t.lines;
    info->frame_rate = t.rate;
    info->scan = t.format;
    strncpy(info->name, t.name, sizeof info->name - 1);
    info->name[sizeof info->name - 1] = 0;
    info->flags = UB(info->flags | 2u);
    info->mode_id = UH(m);
    info->option = UH(o);
    info->zero = 0;
    info->aspect = UH(a);
    return 0;
}

void dve_stop(dve_dev *) {}

void dve_set_reg2e_bit5(dve_dev *dev, int v)
{
    for (unsigned i = 0; i < 12; i++)
        if (field_regs[i].index == 0x2e) dve_write(dev->id, 0x2e, (field_shadow[i] & ~0x20u) | ((UW(v) & 1u) << 5));
}

void dve_set_sd_block(dve_dev *dev, int a)
{
    const vout_mode_info *info = vout_hw_mode_info(dev->id);
    vout_hw_set_sd_block(dev->id, info->mode_id, a, info->option);
}

void dve_load_ntsc(dve_dev *dev, int o, int) { load(dev->id, false, o); }
void dve_load_pal(dve_dev *dev, int o, int) { load(dev->id, true, o); }

// ---- the analog SD insertion block

constexpr UW SD_24 = 0x090, SD_25 = 0x094, SD_26 = 0x098, SD_27 = 0x09c;
constexpr UW SD_BIT27 = 1u << 27, SD_24_FIELDS = 0x0fffffffu, SD_PAIR_FIELDS = 0x3fff3fffu;
constexpr UW sd_pattern[12] = {0x3fc03fff, 0x3fc03fc0, 0xffc03fc0, 0x000ffe01, 0x00fffffc, 0x00ff00ff,
                               0xff00ff00, 0xff00ff00, 0xff00ff00, 0xfc03fc00, 0xfc03fc03, 0x0003fc03};
UW sd_shadow[2][3];   // words 0x24, 0x25, 0x26 of each vout

UW block_of(int vout) { return vout == 1 ? VOUT_HW_BLOCK1 : VOUT_HW_BLOCK0; }
void sd_write(int vout, UW off, UW value) { vout_hw_write(block_of(vout) + off, value); }
void sd_word(int vout, unsigned i, UW off, UW value, UW fields)
{
    UW &s = sd_shadow[vout][i];
    s = (s & ~fields) | (value & fields);
    sd_write(vout, off, s);
}

}  // namespace

extern "C" void vout_hw_write_sd_pattern(int vout)
{
    for (UW i = 0; i < 12; i++) sd_write(vout, SD_27 + 4 * i, sd_pattern[i]);
}

extern "C" void vout_hw_set_sd_block(int vout, int kind, int aspect, int flag)
{
    if (vout < 0 || vout > 1) return;
    if (aspect == 0x403) {
        sd_word(vout, 0, SD_24, 0, SD_24_FIELDS);
        return;
    }
    struct sd {
        int kind;
        UW w26, w25, w27, w24;
        bool pattern, flag_bit27;
    };
    static constexpr sd kinds[] = {
        {2, 0x009b0000, 0x00000022, 0x00180005, 0x01a9f0fc, false, false},
        {4, 0x00940000, 0x0000002a, 0, 0x0019f0fc, true, false},
        {5, 0x016b0699, 0x00120013, 0x00180005, 0x03caa0fc, false, true},
        {6, 0x01610445, 0x00180019, 0, 0x002aa0fc, true, true},
    };
    for (const sd &k : kinds) {
        if (k.kind != kind) continue;
        sd_word(vout, 2, SD_26, k.w26, SD_PAIR_FIELDS);
        sd_word(vout, 1, SD_25, k.w25, SD_PAIR_FIELDS);
        if (!k.pattern) sd_write(vout, SD_27, k.w27);
        sd_word(vout, 0, SD_24, (k.w24 & ~SD_BIT27) | (k.flag_bit27 && flag == 1 ? SD_BIT27 : 0), SD_24_FIELDS);
        if (k.pattern) vout_hw_write_sd_pattern(vout);
    }
}

extern "C" int dve_dev_register(int s, const dve_dev *dev)
{
    dve_dev *d = dve_of(s);
    if (!d || !dev) return -1;
    memset(d, 0, sizeof *d);
    *d = *dev;
    return 0;
}
extern "C" int dve_dev_clear(int s)
{
    dve_dev *d = dve_of(s);
    if (!d) return -1;
    memset(d, 0, sizeof *d);
    return 0;
}

#define DVE_CALL(op, ...)                      \
    dve_dev *d = dve_of(s);                    \
    if (!d || !d->ops.op) return -1;           \
    d->ops.op(d, ##__VA_ARGS__);               \
    return 0

extern "C" int dve_dev_set_mode(int s, int m, int a, int o)
{
    dve_dev *d = dve_of(s);
    if (!d || !d->ops.set_mode) return -1;
    return d->ops.set_mode(d, m, a, o);
}
extern "C" int dve_dev_stop(int s) { DVE_CALL(stop); }
extern "C" int dve_dev_set_reg2e_bit5(int s, int v) { DVE_CALL(set_reg2e_bit5, v); }
extern "C" int dve_dev_set_sd_block(int s, int a) { DVE_CALL(set_sd_block, a); }
extern "C" int dve_dev_load_ntsc(int s, int o, int u) { DVE_CALL(load_ntsc, o, u); }
extern "C" int dve_dev_load_pal(int s, int o, int u) { DVE_CALL(load_pal, o, u); }

extern "C" void dve_register(void)
{
    dve_dev d;
    memset(&d, 0, sizeof d);
    strncpy(d.name, "ZELVARINE ON-CHIP DVE", sizeof d.name - 1);
    d.id = 1;
    d.word = 0;
    d.ops = dve_dev_ops{
        .set_mode = dve_set_mode,
        .stop = dve_stop,
        .set_reg2e_bit5 = dve_set_reg2e_bit5,
        .set_sd_block = dve_set_sd_block,
        .load_ntsc = dve_load_ntsc,
        .load_pal = dve_load_pal,
    };
    dve_dev_register(1, &d);
}

extern "C" int vout_register_tve(void)
{
    dve_register();
    return 0;
}

extern "C" int digout_dev_register(int s, const digout_dev *dev)
{
    digout_dev *d = digout_of(s);
    if (!d || !dev) return -1;
    *d = *dev;
    return 0;
}
extern "C" int digout_dev_clear(int s)
{
    digout_dev *d = digout_of(s);
    if (!d) return -1;
    memset(d, 0, sizeof *d);
    return 0;
}
extern "C" int digout_dev_config(int s, int m, int a, int o)
{
    digout_dev *d = digout_of(s);
    if (!d || !d->ops.config) return -1;
    return d->ops.config(d, m, a, o);
}
extern "C" int digout_dev_stop(int s)
{
    digout_dev *d = digout_of(s);
    if (!d || !d->ops.stop) return -1;
    return d->ops.stop(d);
}
extern "C" int digout_register(void) { return 0; }
