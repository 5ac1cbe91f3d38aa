// The ES8388 codec driver: its operations as register sequences through the control layer (so
// that they are queued while the power-on beep plays), for the chip's two revisions.
#include <string.h>

#include <core/print.h>
#include <peripheral/gpio.h>
#include <peripheral/peripheral.h>
#include <zq4/regs/dai.h>

#include "audio/aucodec.h"

UB es8388_rev;

namespace {

constexpr UB WAIT = 0xff;   // a step {WAIT, ms}: a delay inside a sequence

struct step {
    UB reg;
    UB val;
};

constexpr step init_rev1[] = {
    {0x00, 0x80}, {WAIT, 20},   {0x00, 0x06}, {WAIT, 20},   {0x35, 0xa0}, {0x01, 0x50}, {0x02, 0xf3},
    {0x2b, 0x80}, {0x00, 0x36}, {0x08, 0x00}, {0x09, 0x99}, {0x0a, 0xf0}, {0x0b, 0x02}, {0x0c, 0x0c},
    {0x0d, 0x02}, {0x12, 0xe2}, {0x13, 0xc0}, {0x14, 0x05}, {0x15, 0x06}, {0x16, 0x13}, {0x17, 0x18},
    {0x18, 0x02}, {0x19, 0x02}, {0x1a, 0x00}, {0x1b, 0x00}, {0x27, 0xb8}, {0x2a, 0xb8}, {0x02, 0x00},
    {0x04, 0x3c}, {WAIT, 200},  {0x2e, 0x1e}, {0x2f, 0x1e}, {0x30, 0x1e}, {0x31, 0x1e}, {0x03, 0x00},
};

constexpr step init_rev0[] = {
    {0x00, 0x80}, {WAIT, 50},   {0x00, 0x05}, {0x02, 0xf3}, {0x08, 0x00}, {0x2b, 0x80}, {0x2d, 0x10},
    {0x00, 0x35}, {0x01, 0x72}, {0x07, 0x7a}, {0x09, 0x40}, {0x0a, 0xf1}, {0x0b, 0x00}, {0x35, 0xa0},
    {0x38, 0x02}, {0x0c, 0x0c}, {0x0d, 0x02}, {0x0e, 0x20}, {0x10, 0x00}, {0x11, 0x00}, {0x12, 0xd2},
    {0x13, 0x90}, {0x14, 0x05}, {0x15, 0x06}, {0x16, 0x11}, {0x17, 0x18}, {0x18, 0x02}, {0x19, 0x02},
    {0x1a, 0x00}, {0x1b, 0x00}, {0x27, 0xb8}, {0x2a, 0xb8}, {0x03, 0x00}, {0x02, 0x30}, {0x02, 0x00},
    {0x04, 0x2c}, {0x2e, 0x1e}, {0x2f, 0x1e}, {0x30, 0x1e}, {0x31, 0x1e},
};

constexpr step power_up_seq[] = {
    {0x02, 0x00}, {0x03, 0x00}, {0x04, 0x00}, {WAIT, 10},   {0x04, 0x3c}, {WAIT, 10},
    {0x19, 0x02}, {0x2e, 0x1e}, {0x2f, 0x1e}, {0x30, 0x1e}, {0x31, 0x1e},
};

constexpr step power_down_tail[] = {
    {0x19, 0xe6}, {0x04, 0x00}, {WAIT, 10}, {0x04, 0xc0}, {WAIT, 10}, {0x03, 0xff}, {0x02, 0xf3},
};

constexpr step line_in[] = {{0x0f, 0xf0}, {0x12, 0x2a}, {0x09, 0x00}, {0x0a, 0x50}};
constexpr step mic_rev0[] = {{0x03, 0x00}, {0x09, 0x40}, {0x0a, 0xf1}, {0x0b, 0x00}, {0x12, 0xe2}, {0x16, 0x10}};
constexpr step mic_rev1[] = {{0x03, 0x00}, {0x09, 0x99}, {0x0a, 0xf0}, {0x0b, 0x02}, {0x12, 0xe2}, {0x16, 0x13}};

// Stops at the first write the chip refused: the caller gets -1.
template <size_t N>
int run_seq(aucodec *c, const step (&s)[N])
{
    for (const step &x : s) {
        if (x.reg == WAIT) {
            dly_tsk(x.val);
            continue;
        }
        if (aucodec_write(c, x.reg, x.val) != 0)
            return -1;
    }
    return 0;
}

template <size_t N>
int locked_seq(aucodec *c, const step (&s)[N])
{
    aucodec_lock(c);
    const int r = run_seq(c, s);
    aucodec_unlock(c);
    return r;
}

// Read-modify-write of one register under the lock.
int modify(aucodec *c, UW reg, UB clear_keep, UB set, bool and_mask)
{
    aucodec_lock(c);
    int r = aucodec_read(c, reg);
    if (r >= 0)
        r = aucodec_write(c, reg, and_mask ? (UW(r) & clear_keep) : (UW(r) | set));
    aucodec_unlock(c);
    return r < 0 ? -1 : 0;
}

int es8388_init(aucodec *c)
{
    gpio_config_pin(ES8388_ENABLE_GPIO, GPIO_FUNC_OUT);
    gpio_set_pin(ES8388_ENABLE_GPIO);
    dly_tsk(20);
    aucodec_lock(c);
    const int v = aucodec_read(c, ES8388_REV_REG);
    log_printf(">>>>>>>>>>>>>>>>data is 0x%x", unsigned(v < 0 ? 0 : v));
    es8388_rev = v == 0x28 ? 1 : 0;
    int r = v < 0 ? -1 : es8388_rev ? run_seq(c, init_rev1) : run_seq(c, init_rev0);
    // The lock is released before it is taken again for the slave-mode write.
    aucodec_unlock(c);
    aucodec_lock(c);
    if (aucodec_write(c, 0x08, 0x00) != 0)
        r = -1;
    aucodec_unlock(c);
    return r;
}

int es8388_read(aucodec *c, UW reg)
{
    if (reg >= ES8388_REGS)
        return 0;
    aucodec_lock(c);
    const int v = aucodec_read(c, reg);
    aucodec_unlock(c);
    return v;
}

int es8388_write(aucodec *c, UW reg, UW value)
{
    if (reg >= ES8388_REGS || (es8388_rev == 1 && reg >= 0x36))
        return 0;
    aucodec_lock(c);
    const int r = aucodec_write(c, reg, value);
    aucodec_unlock(c);
    return r;
}

int es8388_set_rate(aucodec *, UW) { return 0; }

int es8388_set_format(aucodec *c, UW, UW)
{
    static constexpr step slave[] = {{0x08, 0x00}};
    return locked_seq(c, slave);
}

int es8388_power_up(aucodec *c) { return locked_seq(c, power_up_seq); }

int es8388_power_down(aucodec *c)
{
    aucodec_lock(c);
    int r = 0;
    for (int v = 0x1c; v >= 0 && r == 0; v--)
        for (UW reg = 0x2e; reg <= 0x31 && r == 0; reg++)
            r = aucodec_write(c, reg, UW(v));
    if (r == 0)
        r = run_seq(c, power_down_tail);
    aucodec_unlock(c);
    return r;
}

int es8388_out2_on(aucodec *c) { return modify(c, 0x04, 0, es8388_rev ? 0x0c : 0x2c, false); }
int es8388_out2_off(aucodec *c) { return modify(c, 0x04, 0xf3, 0, true); }
int es8388_out1_on(aucodec *c) { return modify(c, 0x04, 0, es8388_rev ? 0x30 : 0x2c, false); }
int es8388_out1_off(aucodec *c) { return modify(c, 0x04, 0xcf, 0, true); }
int es8388_input_line(aucodec *c) { return locked_seq(c, line_in); }
int es8388_input_keep(aucodec *) { return 0; }
int es8388_input_mic(aucodec *c) { return es8388_rev ? locked_seq(c, mic_rev1) : locked_seq(c, mic_rev0); }

int es8388_adc_off(aucodec *c)
{
    static constexpr step off[] = {{0x03, 0xff}};
    return locked_seq(c, off);
}

int es8388_clock_for_rate(aucodec *, UW rate, UB out[2])
{
    struct row {
        UW rate;
        UB mclk;
    };
    static constexpr row rows[] = {{96000, 5},  {88200, 6},  {64000, 9},  {48000, 10}, {44100, 11}, {32000, 14},
                                   {24000, 15}, {22050, 16}, {16000, 19}, {12000, 20}, {11025, 21}, {8000, 22}};
    out[0] = out[1] = 0xff;
    for (const row &r : rows)
        if (r.rate == rate) {
            out[0] = r.mclk;
            out[1] = 1;
        }
    return 0;
}

int not_supported(aucodec *)
{
    log_printf("es8388: Not support function!");
    return -1;
}
int not_supported_v(aucodec *, UW)
{
    log_printf("es8388: Not support function!");
    return -1;
}

constexpr aucodec_ops es8388_ops = {
    .init = es8388_init,
    .read = es8388_read,
    .write = es8388_write,
    .set_rate = es8388_set_rate,
    .set_format = es8388_set_format,
    .spare1 = not_supported,
    .power_down = es8388_power_down,
    .power_up = es8388_power_up,
    .out2_on = es8388_out2_on,
    .out2_off = es8388_out2_off,
    .out1b_on = not_supported,
    .out1b_off = not_supported,
    .out1_on = es8388_out1_on,
    .out1_off = es8388_out1_off,
    .input_line = es8388_input_line,
    .input_keep = es8388_input_keep,
    .input_mic = es8388_input_mic,
    .adc_off = es8388_adc_off,
    .switch_a_on = not_supported_v,
    .switch_a_off = not_supported,
    .switch_b_on = not_supported,
    .switch_b_off = not_supported,
    .value_a = not_supported_v,
    .value_b = not_supported_v,
    .spare2 = not_supported,
    .clock_for_rate = es8388_clock_for_rate,
};

es8388_board board_codec;

}  // namespace

extern "C" int es8388_install(es8388_board *b)
{
    b->ops = es8388_ops;
    aucodec *c = nullptr;
    const int idx = aucodec_install(&c, b->reg_count);
    if (idx < 0)
        return -1;
    c->bus_type = b->bus_type;
    c->i2c_ctrl = b->i2c_ctrl;
    c->i2c_bus = b->i2c_bus;
    c->i2c_addr = b->i2c_addr;
    c->ops = b->ops;
    return idx;
}

extern "C" void board_audio_codec_setup(void)
{
    memset(&board_codec, 0, sizeof board_codec);
    board_codec.bus_type = 0;
    board_codec.i2c_ctrl = 0;
    board_codec.i2c_bus = ES8388_IDC_BUS;
    board_codec.i2c_addr = ES8388_ADDR;
    board_codec.reg_count = ES8388_REGS;
    es8388_install(&board_codec);
}
