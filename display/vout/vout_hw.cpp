// The video outputs' register layer (see vout_hw.h) and the delay the dual-output software PLL
// keeps between the two outputs' frame starts.
#include "vout/vout_hw.h"

#include <string.h>

#include <arch/cpu.h>
#include <arch/hal.h>
#include <peripheral/irq.h>
#include <zq4/dsp_ucode.h>
#include <zq4/io.h>
#include <zq4/regs/timer.h>

#include "core/print.h"

namespace {

// What was last set for one output. regs is indexed by byte offset / 4 and is what the field
// setters modify, so a register can be changed in part without reading the hardware. started is
// set by vout_hw_enable and tells vout_hw_set_digital_mode and the software PLL that the output
// has been enabled.
struct shadow {
    UW in_use, started, extra_base;
    UW regs[(VOUT_HW_BLOCK1 - VOUT_HW_BLOCK0) / 4];
    vout_mode_info mode;
};

vout_reg_ops ops;
bool have_ops;
shadow sh[VOUT_NUM];
// State of the software PLL, by index. 0, 1 and 2 count the reference, vout 1 and vout 0
// interrupts; 3, 4 and 5 hold their last timer readings. 7 is the timer period. 9 is the signed
// vout clock offset. 13 and 14 are the interrupts still to skip in the vout 1 and vout 0 loops. 15
// is the wanted delay between the outputs, 16 and 17 the upper and lower tolerance for vout 1, 18
// and 19 those for vout 0, and 20 the LCD clock the vout 0 loop steers around.
UW swpll[21];
struct reg_write {
    UW offset, value;
};
// Writes queued by vout_hw_defer_reg, sent in the order they were added.
reg_write reg_list[VOUT_HW_REG_LIST_MAX];
UW reg_list_len;

// Standard colour-space tables.
constexpr UW digital_matrix[6][6] = {
    {0x005103a8, 0x1f950008, 0x1fbb04b0, 0x00220009, 0x7ff603d5, 0x00017ff4},
    {0x00000400, 0x00000000, 0x00000400, 0x00000000, 0x00000400, 0x00000000},
    {0x1e6f04a8, 0x04a81cbf, 0x1fff0812, 0x1ffe04a8, 0x00880662, 0x7f217eeb},
    {0x1fb60458, 0x00631ff2, 0x003c0362, 0x1fe31ff2, 0x000a042b, 0x7fff000b},
    {0x00000400, 0x00000000, 0x00000400, 0x00000000, 0x00000400, 0x00000000},
    {0x1f2604a8, 0x04a81ddd, 0x00010874, 0x1fff04a8, 0x004d072b, 0x7f087edf},
};
constexpr UW clamp_full[3] = {0x03ff0000, 0x03ff0000, 0x03ff0000};
constexpr UW clamp_10bit_limited[3] = {0x03ac0040, 0x03c00040, 0x03c00040};
constexpr UW clamp_8bit_full[3] = {0x00ff0000, 0x00ff0000, 0x00ff0000};
constexpr UW clamp_8bit_limited[3] = {0x00eb0010, 0x00f00010, 0x00f00010};
// Indexed by the csc_clamp value of the mode rows. Several indices share a table: 2 and 3 both
// give clamp_8bit_full.
constexpr const UW *digital_clamp[8] = {clamp_full,      clamp_10bit_limited, clamp_8bit_full, clamp_8bit_full,
                                        clamp_8bit_full, clamp_8bit_limited,  clamp_8bit_full, clamp_8bit_limited};
constexpr UW analog_matrix[2][6] = {
    {0x04000400, 0x00000400, 0x00000000, 0x03ff0000, 0x03ff0000, 0x03ff0000},
    {0x02710280, 0x00d40271, 0x00c700c7, 0x03ff0000, 0x03ff0000, 0x03ff0000},
};
// Six words where the digital and HDMI paths have three, which is why vout_hw_set_csc raises
// clamp_words for the analog path.
constexpr UW analog_second[4][6] = {
    {0x04c004c0, 0x000004c0, 0x00000000, 0x03ac0040, 0x03c00040, 0x03c00040},
    {0x04c004c0, 0x000004c0, 0x00000000, 0x03ac0040, 0x03c00040, 0x03c00040},
    {0x03b803b8, 0x000003b8, 0x00000000, 0x03ff0000, 0x03ff0000, 0x03ff0000},
    {0x03d803d8, 0x000003d8, 0x00000000, 0x03ff0000, 0x03ff0000, 0x03ff0000},
};
constexpr UW hdmi_matrix0[6] = {0x1ea70400, 0x04001d35, 0x000006ed, 0x00000400, 0x0084057b, 0x7f507f22};
constexpr UW hdmi_matrix2[6] = {0x1f450400, 0x04001e2a, 0x00000743, 0x00000400, 0x00520629, 0x7f3b7f1b};
constexpr const UW *hdmi_matrix[8] = {hdmi_matrix0,      digital_matrix[2], hdmi_matrix2,      digital_matrix[5],
                                      digital_matrix[1], digital_matrix[1], digital_matrix[1], digital_matrix[1]};
constexpr UW clamp_fe01[3] = {0x00fe0001, 0x00fe0001, 0x00fe0001};
constexpr UW clamp_12bit[3] = {0x0fef0010, 0x0fef0010, 0x0fef0010};
constexpr UW clamp_8bit_limited_all[3] = {0x00eb0010, 0x00eb0010, 0x00eb0010};
constexpr UW clamp_12bit_limited[3] = {0x0eb00100, 0x0f000100, 0x0f000100};
constexpr const UW *hdmi_clamp_set[6] = {clamp_fe01, clamp_8bit_full, clamp_12bit, clamp_8bit_limited,
                                          clamp_8bit_limited_all, clamp_12bit_limited};

constexpr UW block(int vout) { return vout == 1 ? VOUT_HW_BLOCK1 : VOUT_HW_BLOCK0; }

UW reg_offset(int vout, UW reg) { return block(vout) + reg + sh[vout].extra_base; }

// Writes a register word of one output and keeps it in the shadow.
void wr(int vout, UW reg, UW value)
{
    // The shadow is updated even when the write below fails, for example before any register
    // operations are set. Offsets past the shadow go to the hardware alone.
    if (reg / 4 < sizeof sh[vout].regs / 4) sh[vout].regs[reg / 4] = value;
    vout_hw_write(reg_offset(vout, reg), value);
}

// Packs two fields into the halves of a word. Values wider than the mask lose their upper bits
// silently; the default mask keeps 14 bits, so up to 16383.
constexpr UW pair(UW hi, UW lo, UW mask = 0x3fff) { return (hi & mask) << 16 | (lo & mask); }

// The software PLL's duration in timer ticks.
UW ticks(UW apb, UW us) { return UW(uint64_t(apb / 1024) * us / 1024); }

UW rate_of(int vout)
{
    const UW code = sh[vout].mode.frame_rate;
    return code == 0 ? 30 : code == 1 ? 60 : code;
}

}  // namespace

// Needed before anything reaches the hardware, since writes fail and reads give 0 without it. The
// table is copied, queued writes are dropped, and both outputs are marked in use, which
// vout_hw_reset_shadow requires.
extern "C" int vout_hw_set_reg_ops(const vout_reg_ops *p)
{
    if (!p) return -1;
    ops = *p;
    have_ops = true;
    reg_list_len = 0;
    for (int v = 0; v < VOUT_NUM; v++) sh[v].in_use = 1;
    return 0;
}
extern "C" const vout_reg_ops *vout_hw_get_reg_ops(void) { return have_ops ? &ops : nullptr; }

// Maps a virtual offset to an output and image word; false (with the message) when it has none.
static bool map_offset(UW offset, int *vout, UW *index)
{
    // An offset can fail in two ways, outside both blocks or past the display image inside one;
    // both end in the message below.
    if (offset >= VOUT_HW_BLOCK0 && offset < VOUT_HW_BLOCK_END) {
        *vout = offset >= VOUT_HW_BLOCK1 ? 1 : 0;
        *index = (offset - block(*vout)) / 4;
        if (*index < VOUT_DISPLAY_IMG_WORDS) return true;
    }
    log_printf("FATAL ERROR in vout programming!");
    return false;
}

extern "C" int vout_hw_write(UW offset, UW value)
{
    int vout;
    UW index;
    // Checked before the operations, so a bad offset is logged even when none are set.
    if (!map_offset(offset, &vout, &index)) return -1;
    if (!have_ops || !ops.write_display) return -1;
    return ops.write_display(vout, index, value);
}

// Returns 0 on failure, which a caller cannot tell from a register that holds 0.
extern "C" UW vout_hw_read(UW offset)
{
    int vout;
    UW index;
    if (!map_offset(offset, &vout, &index) || !have_ops || !ops.read_display) return 0;
    return ops.read_display(vout, index);
}

// A full list refuses the new entry with -1 and keeps those already queued.
extern "C" int vout_hw_defer_reg(UW offset, UW value)
{
    if (reg_list_len >= VOUT_HW_REG_LIST_MAX) return -1;
    reg_list[reg_list_len++] = {offset, value};
    return 0;
}

extern "C" void vout_hw_flush_reg_list(void)
{
    // Goes straight to vout_hw_write, so the shadow does not learn these values; a later shadow
    // write to the same register replaces them.
    for (UW i = 0; i < reg_list_len; i++) vout_hw_write(reg_list[i].offset, reg_list[i].value);
    reg_list_len = 0;
}

extern "C" int vout_hw_reset_shadow(int vout)
{
    if (vout < 0 || vout >= VOUT_NUM || !sh[vout].in_use) return -1;
    vout_swpll_reset(vout == 0 ? 0 : 1);
    // Also wipes in_use, started, extra_base and the mode information, so in_use is set again at
    // once. The background colour follows the wipe so that its value stays in the shadow.
    memset(&sh[vout], 0, sizeof sh[vout]);
    sh[vout].in_use = 1;
    vout_hw_set_bg_color(vout, 16, 128, 128);
    return 0;
}

// The registers hold counts less one, so each total must be at least 1. For 2200 x 1125 the first
// word is 2199 << 16 | 1124 = 0x08970464.
extern "C" void vout_hw_set_frame_size(int vout, UW htotal, UW vtotal0, UW vtotal1)
{
    wr(vout, VOUT_REG_FRAME_SIZE, pair(htotal - 1, vtotal0 - 1));
    wr(vout, VOUT_REG_FRAME_SIZE_F1, (vtotal1 - 1) & 0x3fff);
}

// Reads the shadow, not the hardware, and adds back the one. A freshly reset output therefore
// reports totals of 1. Null pointers are skipped.
extern "C" void vout_hw_get_frame_size(int vout, UW *htotal, UW *vtotal0, UW *vtotal1)
{
    const UW f0 = sh[vout].regs[VOUT_REG_FRAME_SIZE / 4], f1 = sh[vout].regs[VOUT_REG_FRAME_SIZE_F1 / 4];
    if (htotal) *htotal = (f0 >> 16 & 0x3fff) + 1;
    if (vtotal0) *vtotal0 = (f0 & 0x3fff) + 1;
    if (vtotal1) *vtotal1 = (f1 & 0x3fff) + 1;
}

extern "C" void vout_hw_set_active_win(int vout, UW col0, UW col1, UW line0, UW line1)
{
    wr(vout, VOUT_REG_ACTIVE_START, pair(col0, line0));
    wr(vout, VOUT_REG_ACTIVE_END, pair(col1, line1));
}

extern "C" void vout_hw_set_active_win_field1(int vout, UW col0, UW col1, UW line0, UW line1)
{
    wr(vout, VOUT_REG_ACTIVE_START_F1, pair(col0, line0));
    wr(vout, VOUT_REG_ACTIVE_END_F1, pair(col1, line1));
}

// path is used directly as the index, in the order digital, analog, HDMI; an unknown one is logged
// and nothing is written.
extern "C" void vout_hw_set_hsync(int vout, int path, UW start, UW end)
{
    static constexpr UW reg[3] = {VOUT_REG_DIGITAL_HSYNC, VOUT_REG_ANALOG_HSYNC, VOUT_REG_HDMI_HSYNC};
    if (path < 0 || path > 2) {
        log_printf("Unknown path: %d", path);
        return;
    }
    wr(vout, reg[path], pair(start, end));
}

extern "C" void vout_hw_set_vsync(int vout, int path, int field, UW a, UW b, UW c, UW d)
{
    static constexpr UW reg[3] = {VOUT_REG_DIGITAL_VSYNC, VOUT_REG_ANALOG_VSYNC, VOUT_REG_HDMI_VSYNC};
    if (path < 0 || path > 2) {
        log_printf("Unknown path: %d", path);
        return;
    }
    // A path has two words for each field, so those of field 1 start 8 bytes after those of field
    // 0.
    const UW base = reg[path] + (field ? 8 : 0);
    wr(vout, base, pair(a, b));
    wr(vout, base + 4, pair(c, d));
}

extern "C" void vout_hw_set_bg_color(int vout, UB c0, UB c1, UB c2)
{
    wr(vout, VOUT_REG_BG_COLOR, UW(c0) << 16 | UW(c1) << 8 | c2);
}

// m and c select tables whose number depends on the path. They are checked before the first write,
// so a refused call leaves the registers untouched.
extern "C" int vout_hw_set_csc(int vout, int path, UW m, UW c)
{
    const UW *matrix = nullptr, *clamp = nullptr;
    UW clamp_words = 3, base;
    switch (path) {
    case VOUT_PATH_DIGITAL:
        if (m >= 6 || c >= 8) return -1;
        matrix = digital_matrix[m];
        clamp = digital_clamp[c];
        base = VOUT_REG_DIGITAL_CSC;
        break;
    case VOUT_PATH_ANALOG:
        if (m >= 2 || c >= 4) return -1;
        matrix = analog_matrix[m];
        clamp = analog_second[c];
        clamp_words = 6;
        base = VOUT_REG_ANALOG_CSC;
        break;
    case VOUT_PATH_HDMI:
        if (m >= 8 || c >= 12) return -1;
        matrix = hdmi_matrix[m];
        // Selections 6 to 11 repeat 0 to 5: c = 9 gives entry 3.
        clamp = hdmi_clamp_set[c % 6];
        base = VOUT_REG_HDMI_CSC;
        break;
    default: log_printf("Unknown path: %d", path); return -1;
    }
    for (UW i = 0; i < 6; i++) wr(vout, base + 4 * i, matrix[i]);
    // The matrix takes six words, 24 bytes, and the clamp words follow it directly.
    for (UW i = 0; i < clamp_words; i++) wr(vout, base + 24 + 4 * i, clamp[i]);
    return 0;
}

// Unlike vout_hw_set_csc this goes through the write_csc operation and leaves the shadow alone.
// Either table may be null to keep what is loaded. The final call with VOUT_CSC_COMMIT is made in
// all cases, and its result is returned.
extern "C" int vout_hw_set_csc_custom(int vout, int path, const UW *matrix, const UW *clamp)
{
    static constexpr UW base[3] = {VOUT_REG_DIGITAL_CSC, VOUT_REG_ANALOG_CSC, VOUT_REG_HDMI_CSC};
    if (path < 0 || path > 2 || !have_ops || !ops.write_csc) return -1;
    const UW first = base[path] / 4;
    if (matrix)
        for (UW i = 0; i < 6; i++) ops.write_csc(vout, UW(path), first + i, matrix[i]);
    if (clamp)
        for (UW i = 0; i < (path == VOUT_PATH_ANALOG ? 6u : 3u); i++) ops.write_csc(vout, UW(path), first + 6 + i, clamp[i]);
    return ops.write_csc(vout, UW(path), VOUT_CSC_COMMIT, 0);
}

extern "C" UW vout_hw_clut_entry(UB r, UB g, UB b, UB a, int raw)
{
    if (raw) return UW(a) << 24 | UW(r) << 16 | UW(g) << 8 | b;
    // The three weights are fractions of 2^24 that add up to exactly 2^24, so white gives y = 255
    // before clamping. Traced for red (255, 0, 0): y is 76, cb is 85, and cr overflows the signed
    // range to -1, which the mask turns into 255 and the clamp into 240. With alpha 255 the entry
    // is 0xFF4C55F0.
    const int y = int((uint64_t(r) * 0x4c8b43 + uint64_t(g) * 0x9645a2 + uint64_t(b) * 0x1d2f1b) >> 24) & 0xff;
    // 32-bit arithmetic with signed differences, rounding down.
    int cb = int(int64_t(int32_t(0x80000000u + UW(0x90a3d7 * (int(b) - y)))) >> 24);
    int cr = int(int64_t(int32_t(0x80000000u + UW(0xb6872b * (int(r) - y)))) >> 24);
    cb &= 0xff;
    cr &= 0xff;
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    const UW yc = UW(clamp(y, 16, 235)), cbc = UW(clamp(cb, 16, 240)), crc = UW(clamp(cr, 16, 240));
    return UW(a) << 24 | yc << 16 | cbc << 8 | crc;
}

// rgb and alpha are the starts of the whole tables, three bytes and one byte an entry, not
// pointers to the entry itself.
extern "C" void vout_hw_set_clut_entry(int vout, UW index, const UB *rgb, const UB *alpha, int raw)
{
    if (!have_ops || !ops.write_clut || index >= VOUT_CLUT_ENTRIES || !rgb || !alpha) return;
    ops.write_clut(vout, index, vout_hw_clut_entry(rgb[3 * index], rgb[3 * index + 1], rgb[3 * index + 2], alpha[index], raw));
}

extern "C" void vout_hw_load_clut(int vout, const UB *rgb, const UB *alpha, int raw)
{
    for (UW i = 0; i < VOUT_CLUT_ENTRIES; i++) vout_hw_set_clut_entry(vout, i, rgb, alpha, raw);
}

extern "C" void vout_hw_set_mode_info(int vout, const vout_mode_info *info)
{
    if (vout < 0 || vout >= VOUT_NUM || !info) return;
    // The record is copied and its name terminated again, so a caller's unterminated name cannot
    // run on.
    sh[vout].mode = *info;
    sh[vout].mode.name[sizeof sh[vout].mode.name - 1] = 0;
}
// A pointer to the live record, so changes made through it take effect at once.
extern "C" vout_mode_info *vout_hw_mode_info(int vout) { return vout >= 0 && vout < VOUT_NUM ? &sh[vout].mode : nullptr; }
// Changing the word through this pointer writes no register; a later write of the control word has
// to send it.
extern "C" UW *vout_hw_control_shadow(int vout) { return vout >= 0 && vout < VOUT_NUM ? &sh[vout].regs[0] : nullptr; }

// Picks a delay from the two frame rates and, as a side effect, loads the target and tolerance of
// the vout 0 loop. The returned delay depends on vout only when the rates are of different
// families or output 0 runs at 120.
extern "C" UH vout_hw_dual_vsync_delay(int vout)
{
    const UW r0 = rate_of(0), r1 = rate_of(1);
    auto in = [](UW r, UW a, UW b, UW c = 0) { return r == a || r == b || (c && r == c); };
    UH delay;
    UW target, tol;
    // The order of the tests counts. Rates 60 and 60 stop here with delay 80; 60 and 25 fall
    // through to the third test, which looks at output 0 alone and gives 18 for vout 1 or 65 for
    // vout 0.
    if (in(r0, 30, 60) && in(r1, 30, 60)) delay = 80, target = 9000, tol = 2500;
    else if (r0 == 120 && r1 == 60) delay = vout == 1 ? 18 : 63, target = 6100, tol = 100;
    else if (in(r0, 30, 60, 120)) delay = vout == 1 ? 18 : 65, target = 6100, tol = 100;
    else if (in(r0, 25, 50) && in(r1, 25, 50)) delay = 100, target = 10000, tol = 2500;
    else delay = vout == 1 ? 32 : 64, target = 6000, tol = 100;
    const UW apb = clk_get_apb_freq();
    swpll[15] = ticks(apb, target);
    swpll[18] = ticks(apb, tol);
    // A negative limit kept in an unsigned word; the loop casts it back to int before comparing.
    swpll[19] = UW(-int(ticks(apb, tol)));
    return delay;
}

extern "C" const UW *vout_swpll_words(void) { return swpll; }

// 0 and 1 clear part of the state and keep the rest; any other value clears it all.
extern "C" void vout_swpll_reset(int which)
{
    if (which == 0) swpll[2] = swpll[5] = swpll[11] = swpll[14] = 0;
    else if (which == 1) swpll[1] = swpll[4] = swpll[9] = swpll[14] = 0;
    else memset(swpll, 0, sizeof swpll);
    if (which == 0 || which == 1)
        log_printf("reset swpll %d, 0x%d", which, int(which == 0 ? clk_get_lcd_adjust() : clk_get_vout_adjust()));
    const UW apb = clk_get_apb_freq();
    swpll[6] = apb / 1024;
    swpll[7] = apb;
    // The constants are reloaded on each reset, so a target or tolerance chosen by
    // vout_hw_dual_vsync_delay is replaced by 9000 and 2500 here and has to be set again
    // afterwards.
    swpll[15] = ticks(apb, 9000);
    swpll[16] = ticks(apb, 800);
    swpll[17] = UW(-int(ticks(apb, 800)));
    swpll[18] = ticks(apb, 2500);
    swpll[19] = UW(-int(ticks(apb, 2500)));
}

namespace {

constexpr UW REG_TIMING_EXTRA = 0x03c, REG_CLOCK_PATTERN = 0x044, REG_ANALOG_WINDOW = 0x0fc, REG_154 = 0x154,
             REG_158 = 0x158;

UW &reg(int vout, UW offset) { return sh[vout].regs[offset / 4]; }
void write_shadow(int vout, UW offset) { wr(vout, offset, reg(vout, offset)); }
// Replaces width bits from bit lo and keeps the others; excess bits of value are cut off. Value 5
// at lo 27, width 5, gives 0x28000000 in an otherwise empty word. A width of 32 has its own case
// because shifting a 32-bit value by 32 is undefined.
UW with_bits(UW word, UW value, unsigned lo, unsigned width)
{
    const UW m = (width >= 32 ? 0xffffffffu : ((1u << width) - 1)) << lo;
    return (word & ~m) | ((value << lo) & m);
}
void set_control(int vout, UW value, unsigned bit)
{
    reg(vout, VOUT_REG_CONTROL) = with_bits(reg(vout, VOUT_REG_CONTROL), value ? 1 : 0, bit, 1);
    write_shadow(vout, VOUT_REG_CONTROL);
}
// Changes the shadow only, so that several fields can go out in one write. The caller must follow
// with write_shadow.
void set_output(int vout, UW value, unsigned lo, unsigned width)
{
    reg(vout, VOUT_REG_OUTPUT_CTRL) = with_bits(reg(vout, VOUT_REG_OUTPUT_CTRL), value, lo, width);
}
bool valid(int vout) { return vout >= 0 && vout < VOUT_NUM; }

// Where each field of the output-control record lies: register, first bit, width (0: unused).
struct ctrl_field {
    UW offset;
    UB lo, width;
};
// The order is that of the record and must match the indices used in vout_digital.cpp, where the
// output mode is entry 16 and bit 19 entry 2. Unused entries read as 0 and are skipped on writing.
constexpr ctrl_field ctrl_fields[VOUT_HW_OUTPUT_CTRL_FIELDS] = {
    {VOUT_REG_OUTPUT_CTRL, 0, 1},     {VOUT_REG_OUTPUT_CTRL, 1, 1},     {VOUT_REG_OUTPUT_CTRL, 19, 1},
    {VOUT_REG_OUTPUT_CTRL, 2, 1},     {VOUT_REG_OUTPUT_CTRL, 3, 1},     {VOUT_REG_OUTPUT_CTRL, 4, 1},
    {VOUT_REG_OUTPUT_CTRL, 5, 1},     {VOUT_REG_OUTPUT_CTRL, 6, 7},     {0, 0, 0},
    {0, 0, 0},                        {0, 0, 0},                        {0, 0, 0},
    {0, 0, 0},                        {0, 0, 0},                        {VOUT_REG_OUTPUT_CTRL, 21, 3},
    {VOUT_REG_OUTPUT_CTRL, 24, 3},    {VOUT_REG_OUTPUT_CTRL, 27, 5},    {VOUT_REG_ANALOG_POLARITY, 0, 1},
    {VOUT_REG_ANALOG_POLARITY, 1, 1}, {VOUT_REG_HDMI_POLARITY, 0, 1},   {VOUT_REG_HDMI_POLARITY, 1, 1},
    {VOUT_REG_HDMI_POLARITY, 29, 3},
};
UW output_ctrl[VOUT_NUM][VOUT_HW_OUTPUT_CTRL_FIELDS];

}  // namespace

extern "C" void vout_hw_set_sync_polarity(int vout, int path, UW h, UW v)
{
    static constexpr UW regs[3] = {VOUT_REG_OUTPUT_CTRL, VOUT_REG_ANALOG_POLARITY, VOUT_REG_HDMI_POLARITY};
    if (path < 0 || path > 2) {
        log_printf("Unknown path: %d", path);
        return;
    }
    // Takes the word from the hardware and not from the shadow, then stores it there, so the other
    // shadow bits become those just read.
    UW word = vout_hw_read(reg_offset(vout, regs[path]));
    word = with_bits(with_bits(word, h, 0, 1), v, 1, 1);
    reg(vout, regs[path]) = word;
    write_shadow(vout, regs[path]);
}

extern "C" int vout_hw_set_path_enable(int vout, int path, UW enable)
{
    if (path < 0 || path > 2) {
        log_printf("The path is not supported!");
        return -1;
    }
    // The path bits are adjacent: 27 for digital, 28 for analog, 29 for HDMI.
    set_control(vout, enable, 27 + unsigned(path));
    return 0;
}

extern "C" void vout_hw_set_control_bits(int vout, const UW *word)
{
    if (!word) return;
    // Bits 0 to 6 and 25 to 31 come from the caller, which includes the path enables and the lock
    // enable; bits 7 to 24 keep their value.
    constexpr UW copied = 0xfe000000u | 0x40u | 0x20u | 0x1fu;
    reg(vout, VOUT_REG_CONTROL) = (reg(vout, VOUT_REG_CONTROL) & ~copied) | (*word & copied);
    write_shadow(vout, VOUT_REG_CONTROL);
}
extern "C" void vout_hw_set_control_bit7(int vout, UW value) { set_control(vout, value, 7); }
extern "C" void vout_hw_set_lock_enable(int vout, UW value) { set_control(vout, value, 26); }
extern "C" void vout_hw_set_control_bit25(int vout, UW value) { set_control(vout, value, 25); }

// Unpacks the shadow into a buffer kept for each output. The next call for the same output
// overwrites it, so change the fields and pass it to vout_hw_set_output_ctrl before calling again.
extern "C" UW *vout_hw_get_output_ctrl(int vout)
{
    for (UW i = 0; i < VOUT_HW_OUTPUT_CTRL_FIELDS; i++) {
        const ctrl_field &f = ctrl_fields[i];
        output_ctrl[vout][i] = f.width ? (reg(vout, f.offset) >> f.lo) & ((1u << f.width) - 1) : 0;
    }
    return output_ctrl[vout];
}

extern "C" void vout_hw_set_output_ctrl(int vout, const UW *rec)
{
    if (!rec) return;
    for (UW i = 0; i < VOUT_HW_OUTPUT_CTRL_FIELDS; i++) {
        const ctrl_field &f = ctrl_fields[i];
        // The HDMI polarity fields are applied for output 1 only, matching the register write at
        // the end.
        if (!f.width || (f.offset == VOUT_REG_HDMI_POLARITY && vout != 1)) continue;
        reg(vout, f.offset) = with_bits(reg(vout, f.offset), rec[i], f.lo, f.width);
    }
    write_shadow(vout, VOUT_REG_OUTPUT_CTRL);
    write_shadow(vout, VOUT_REG_ANALOG_POLARITY);
    if (vout == 1) write_shadow(vout, VOUT_REG_HDMI_POLARITY);
}

extern "C" void vout_hw_set_output_bit2(int vout, UW value)
{
    set_output(vout, value, 2, 1);
    write_shadow(vout, VOUT_REG_OUTPUT_CTRL);
}
// Starts from the hardware value, unlike vout_hw_set_output_bit2, which starts from the shadow.
extern "C" void vout_hw_set_output_bit5(int vout, UW value)
{
    reg(vout, VOUT_REG_OUTPUT_CTRL) = with_bits(vout_hw_read(reg_offset(vout, VOUT_REG_OUTPUT_CTRL)), value, 5, 1);
    write_shadow(vout, VOUT_REG_OUTPUT_CTRL);
}
extern "C" void vout_hw_set_output_bit5_inverted(int vout, UW value) { vout_hw_set_output_bit5(vout, value == 0 ? 1 : 0); }

// c[0] is the pattern length, c[1] the enable and c[2] to c[5] the pattern, highest word first, so
// c[5] lands at the lowest address. The length is stored less one in 7 bits, giving 1 to 128, as
// many as four words have bits. With c[1] other than 1 the old length and pattern stay.
extern "C" void vout_hw_set_digital_clock(int vout, const UW *c)
{
    if (!c) return;
    if (c[1] == 1) {
        for (UW i = 0; i < 4; i++) wr(vout, REG_CLOCK_PATTERN + 12 - 4 * i, c[2 + i]);
        set_output(vout, c[0] - 1, 6, 7);
    }
    set_output(vout, c[1], 3, 1);
    write_shadow(vout, VOUT_REG_OUTPUT_CTRL);
}

extern "C" void vout_hw_set_digital_clock_preset(int vout, UW kind)
{
    // All zero for kind 0, which just turns the pattern off. Kind 1 is a 2-bit pattern with one
    // bit set, and higher kinds a 4-bit pattern with two set, so half of the bits are set in both.
    UW c[6] = {};
    if (kind == 1) {
        c[0] = 2;
        c[1] = 1;
        c[5] = 1;
    } else if (kind >= 2) {
        c[0] = 4;
        c[1] = 1;
        c[5] = 3;
    }
    vout_hw_set_digital_clock(vout, c);
}

extern "C" void vout_hw_set_digital_mode(int vout, UW clock_kind, UW mode, UW bits21, UW bits24, UW bit6)
{
    vout_hw_set_digital_clock_preset(vout, clock_kind);
    set_output(vout, mode, 27, 5);
    set_output(vout, bits21, 21, 3);
    set_output(vout, bits24, 24, 3);
    write_shadow(vout, VOUT_REG_OUTPUT_CTRL);
    // On an output already started, the finished word is also handed to write_digital_mode; before
    // that the register write above is all that happens.
    if (sh[vout].started && have_ops && ops.write_digital_mode) ops.write_digital_mode(vout, reg(vout, VOUT_REG_OUTPUT_CTRL));
    set_control(vout, bit6, 6);
}

extern "C" void vout_hw_set_timing_extra(int vout, UW a, UW b, UW c)
{
    // Clears the mode code in the control word before the extra timing is loaded, so a caller that
    // wants a code must set it afterwards.
    reg(vout, VOUT_REG_CONTROL) &= ~0x1fu;
    write_shadow(vout, VOUT_REG_CONTROL);
    wr(vout, REG_TIMING_EXTRA, pair(a, b));
    wr(vout, REG_TIMING_EXTRA + 4, c & 0x3fff);
}

extern "C" void vout_hw_set_analog_window(int vout, UW flag, UW a, UW b, UW c)
{
    wr(vout, REG_ANALOG_WINDOW, (flag & 1) << 16 | (a & 0x7ff));
    wr(vout, REG_ANALOG_WINDOW + 4, pair(b, c, 0x7ff));
}

extern "C" void vout_hw_set_reg154_bit0(int vout, UW value)
{
    reg(vout, REG_154) = with_bits(reg(vout, REG_154), value, 0, 1);
    write_shadow(vout, REG_154);
}
extern "C" void vout_hw_set_reg154_bits(int vout, UW value)
{
    reg(vout, REG_154) = with_bits(reg(vout, REG_154), value, 1, 2);
    write_shadow(vout, REG_154);
}
extern "C" void vout_hw_set_reg158(int vout, UW value)
{
    reg(vout, REG_158) = with_bits(reg(vout, REG_158), value, 0, 31);
    write_shadow(vout, REG_158);
}

// An output out of range gives 0 for both, and either pointer may be null.
extern "C" void vout_hw_get_size(int vout, UW *width, UW *height)
{
    if (width) *width = valid(vout) ? sh[vout].mode.width : 0;
    if (height) *height = valid(vout) ? sh[vout].mode.height : 0;
}
extern "C" void vout_hw_get_aspect(int vout, UW *aspect)
{
    if (aspect) *aspect = valid(vout) ? sh[vout].mode.aspect : 0;
}
// Copies the full name array, so out must have room for all of it however short the name is. For a
// bad output it is left unwritten.
extern "C" void vout_hw_get_mode_name(int vout, char *out)
{
    if (out && valid(vout)) memcpy(out, sh[vout].mode.name, sizeof sh[vout].mode.name);
}
extern "C" UW vout_hw_get_analog_enabled(int vout) { return (reg(vout, VOUT_REG_CONTROL) >> 28) & 1; }

// The three frame-start interrupts of the software PLL: the reference source (the input's frame
// end), vout 1 and vout 0, each stamped with the free-running timer read with interrupts locked.
namespace {

constexpr UW SWPLL_TIMER = TIMER_BASE + TIMER_COUNTER(2);
constexpr UW SWPLL_PRIORITY = 3;   // the priority argument each handler is attached with

UW swpll_timer()
{
    const UW saved = arm_irq_save();
    const UW t = readl(SWPLL_TIMER);
    arm_irq_restore(saved);
    return t;
}

// The handlers only take the time and pass it on, so the loops below work from a plain timer
// value. The argument they are attached with is ignored.
void reference_isr(void *) { vout_swpll_reference_at(swpll_timer()); }
void vout1_isr(void *) { vout_swpll_vout1_at(swpll_timer()); }
void vout0_isr(void *) { vout_swpll_vout0_at(swpll_timer()); }

struct swpll_line {
    UW line, type;
    irq_fn fn;
};
// Attach, detach and enable all walk this table, so the same line and handler pair is used
// throughout; on a shared line the handler is what identifies the entry.
constexpr swpll_line swpll_lines[] = {
    {DSP_VIN_END_IRQ_LINE, IRQ_TYPE_FALLING, reference_isr},
    {DSP_VOUT1_IRQ_LINE, IRQ_TYPE_RISING, vout1_isr},
    {DSP_VOUT0_IRQ_LINE, IRQ_TYPE_RISING, vout0_isr},
};
bool swpll_attached, swpll_armed;
ID vout_flag[VOUT_NUM];

}  // namespace

// Only registers the handlers. The lines stay disabled until the first vout_hw_enable arms them.
extern "C" void vout_swpll_irq_attach(void)
{
    for (const swpll_line &l : swpll_lines) {
        irq_config_type(l.line, l.type);
        irq_request(l.line, IRQ_FLAG_SHARED, l.fn, reinterpret_cast<void *>(uintptr_t(SWPLL_PRIORITY)));
    }
    swpll_attached = true;
    swpll_armed = false;
}

extern "C" void vout_swpll_irq_detach(void)
{
    for (const swpll_line &l : swpll_lines) {
        irq_disable(l.line, l.fn);
        irq_free(l.line, l.fn);
    }
    swpll_attached = swpll_armed = false;
}

extern "C" int vout_swpll_irq_armed(void) { return swpll_armed ? 1 : 0; }

extern "C" ID vout_hw_event_flag(int vout) { return vout >= 0 && vout < VOUT_NUM ? vout_flag[vout] : 0; }

extern "C" int vout_irq_init(void)
{
    for (int v = 0; v < VOUT_NUM; v++) {
        sh[v].regs[VOUT_REG_CONTROL / 4] = 0;
        sh[v].started = 0;
        sh[v].extra_base = 0;
        sh[v].in_use = 1;
        // The event flag is created once and reused by later initialisations. A failed creation is
        // stored as 0, so the next call tries again.
        if (vout_flag[v] <= 0) {
            const T_CFLG c = {TA_TPRI | TA_CLR, 0};
            const ER_ID id = acre_flg(&c);
            vout_flag[v] = id > 0 ? ID(id) : 0;
        }
        if (vout_flag[v] > 0) clr_flg(vout_flag[v], 0);
    }
    // Handlers from an earlier call are removed first, so none is registered twice and none runs
    // while the PLL state is wiped.
    if (swpll_attached) vout_swpll_irq_detach();
    vout_swpll_reset(2);
    vout_swpll_irq_attach();
    return 0;
}

extern "C" void vout_hw_enable(int vout, UW enable)
{
    // Enabling either output arms all three interrupts, once until the next attach.
    if (swpll_attached && !swpll_armed) {
        for (const swpll_line &l : swpll_lines) irq_enable(l.line, l.fn);
        swpll_armed = true;
    }
    reg(vout, VOUT_REG_DISPLAY_ENABLE) = with_bits(reg(vout, VOUT_REG_DISPLAY_ENABLE), enable, 0, 1);
    write_shadow(vout, VOUT_REG_DISPLAY_ENABLE);
    // Sends control bits that were changed only in the shadow, such as the mode code and interlace
    // bit set through vout_hw_control_shadow.
    write_shadow(vout, VOUT_REG_CONTROL);
    reg(vout, VOUT_REG_ENABLED) |= 1;
    write_shadow(vout, VOUT_REG_ENABLED);
    sh[vout].started = 1;
}

extern "C" void vout_hw_sync_reset(int vout)
{
    set_control(vout, 1, 30);
    // The wait is bounded by 200 status reads, and the reset bit is cleared afterwards whether or
    // not the status bit showed up.
    for (int i = 0; i < 200; i++)
        if (vout_hw_read(reg_offset(vout, VOUT_REG_STATUS)) & (1u << 30)) break;
    set_control(vout, 0, 30);
}

// The software PLL's loops at a given timer reading (the timer counts down from the APB
// frequency and wraps once per second).
namespace {

// Elapsed ticks on a timer that counts down, so the later reading is normally the smaller. If it
// is not, the timer wrapped: with period 1000, from 100 to 900 is 1000 - 900 + 100 = 200.
// Intervals must be shorter than a period, and equal readings count as a whole one.
UW since(UW earlier, UW later, UW period) { return later < earlier ? earlier - later : period - later + earlier; }
UW last_lcd_clock;

}  // namespace

extern "C" void vout_swpll_reference_at(UW t)
{
    swpll[3] = t;
    swpll[0]++;
}

extern "C" void vout_swpll_vout1_at(UW t)
{
    const UW lock = (sh[0].regs[0] >> 26) & 1;   // the loop's target vout is 0
    swpll[1]++;
    swpll[4] = t;
    // Does nothing until a reference interrupt has come and the lock enable is set in output 0's
    // control word.
    if (swpll[0] == 0 || lock == 0) return;
    const bool reference = swpll[1] == 0;
    if (!reference && swpll[13]) {
        swpll[13]--;
        return;
    }
    const UW p = since(swpll[3], t, swpll[7]);
    if (reference) {
        swpll[8] = p;
        swpll[10] = clk_get_vout_adjust();
        swpll[9] = (swpll[10] & 0x80000000u) ? UW(0) - (swpll[10] & 0x7fffffffu) : swpll[10];
        return;
    }
    const int e = int(p - swpll[8]);
    // Outside the tolerance the offset moves by one fixed step. Inside it the function returns
    // without starting a pause, so the next interrupt is checked again.
    if (e > int(swpll[16])) swpll[9] += 0x5c00000u;
    else if (e < int(swpll[17])) swpll[9] -= 0x5c00000u;
    else return;
    const int off = int(swpll[9]);
    // The clock call takes sign and magnitude, not two's complement: an offset of -0x5c00000 is
    // passed as 0x85c00000.
    hal_adjust_vout_clock(off < 0 ? (UW(-off) | 0x80000000u) : UW(off));
    // The next ten interrupts are skipped, which lets the new clock take effect before the phase
    // is judged again.
    swpll[13] = 10;
}

extern "C" void vout_swpll_vout0_at(UW t)
{
    swpll[5] = t;
    // Waits for the ninth vout 1 interrupt, so that the reading this loop compares with comes from
    // a running output.
    if (swpll[1] <= 8) {
        if (!sh[0].started && swpll[2]) vout_swpll_reset(0);
        return;
    }
    if (++swpll[2] == 0) return;
    // The first pass records the current LCD clock as the centre. Later steps are taken from this
    // value and not from the last one set, so they cannot add up.
    if (swpll[2] == 1) swpll[20] = UW(hal_get_lcd_clock_freq());
    if (swpll[14]) {
        swpll[14]--;
        return;
    }
    const UW apb = clk_get_apb_freq();
    if (apb != swpll[7]) {
        swpll[7] = apb;
        // Called for its side effect: the target and tolerance are in ticks and must follow the
        // new APB clock. The returned delay is not needed.
        vout_hw_dual_vsync_delay(1);
    }
    // Positive when output 0 starts later after output 1 than wanted, which calls for a faster LCD
    // clock.
    const int e = int(since(swpll[4], t, swpll[7]) - swpll[15]);
    const UW centre = swpll[20];
    if (e > int(swpll[18]) || e < int(swpll[19])) {
        // The step is 1/32768 of the centre, about 31 parts per million: 148500000 moves by 4531
        // Hz.
        last_lcd_clock = e > int(swpll[18]) ? centre + (centre >> 15) : centre - (centre >> 15);
        hal_set_lcd_clock_freq(last_lcd_clock);
        swpll[14] = 11;
    } else {
        // In tolerance the clock stays as last set, not back at the centre, and the next check
        // comes after 71 skipped interrupts in place of 11.
        swpll[14] = 71;
    }
}

// Measures the delay as the vout 0 loop does, with the period in swpll[7], so a reset must have
// loaded that word first.
extern "C" UW vout_swpll_delay_ticks(UW vout1_t, UW vout0_t) { return since(vout1_t, vout0_t, swpll[7]); }
