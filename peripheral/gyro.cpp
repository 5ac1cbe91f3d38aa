// The default gyro driver: this board has no gyro. Sleep and wake-up are not supported, the
// information says "none", and register accesses go to whatever bus the configuration names
// (none by default: they fail).
#include <string.h>

#include <core/print.h>

#include "peripheral/gyro.h"
#include "peripheral/idc.h"
#include "zq4/regs/gyro.h"

namespace {

gyro_cfg cfg;
gyro_params params;
const gyro_dev_ops *dev;   // the board's gyro driver; none on the default board

int not_sleep()
{
    log_printf("Gyro Sleep didn't support for this gyro");
    return -1;
}

int not_wakeup()
{
    log_printf("Gyro Wakeup didn't support for this gyro");
    return -1;
}

int info(gyro_info *out)
{
    if (!out)
        return -1;
    gyro_info_default(out);
    return 0;
}

int reg_read(UW reg, UB *buf, UW n)
{
    if (!buf || n == 0 || n > GYRO_READ_MAX || !cfg.reg_read)
        return -1;
    return cfg.reg_read(reg, buf, n);
}

int reg_write(UW reg, const UB *buf, UW n)
{
    if (!buf || !cfg.reg_write)
        return -1;
    return cfg.reg_write(reg, buf, n);
}

constexpr gyro_ops default_ops = {
    .sleep = not_sleep,
    .wakeup = not_wakeup,
    .info = info,
    .reg_read = reg_read,
    .reg_write = reg_write,
};

}  // namespace

// The board's digital gyro on IDC bus 0 (zq4/regs/gyro.h): one-byte register addresses.
namespace dgyro {

constexpr UW KIND_REG8 = 2;   // 7-bit address, one sub-address byte, 8-bit units
constexpr UW ADDR_W = GYRO_IDC_ADDR7 << 1, ADDR_R = ADDR_W | 1;

int rd(UW reg, UB *buf, UW n) { return idc_read(GYRO_IDC_BUS, KIND_REG8, ADDR_R, reg, buf, n) == 0 ? 0 : -1; }
int wr(UW reg, UB v) { return idc_write(GYRO_IDC_BUS, KIND_REG8, ADDR_W, reg, &v, 1) == 0 ? 0 : -1; }

int read(W *x, W *y, W *a, W *b)
{
    UB d[GYRO_DATA_BYTES];
    if (rd(GYRO_REG_DATA, d, sizeof d) < 0)
        return -1;
    if (x)
        *x = W(int16_t(UH(d[0] << 8 | d[1])));
    if (y)
        *y = W(int16_t(UH(d[2] << 8 | d[3])));
    if (a)
        *a = 0;
    if (b)
        *b = 0;
    return 0;
}

// Wakes the gyro and checks that it took the command.
int init()
{
    UB v = 0xff;
    if (wr(GYRO_REG_PWR, 0) < 0 || rd(GYRO_REG_PWR, &v, 1) < 0 || v != 0)
        return -1;
    return 0;
}

int info(gyro_info *o)
{
    memset(o, 0, sizeof *o);
    o->id = GYRO_CHIP_ID;
    o->x_used = o->y_used = 1;
    o->bus = GYRO_IDC_BUS;
    o->sensitivity = GYRO_LSB_PER_DPS;
    o->resolution = 16;
    o->irq_pin = GYRO_DRDY_PIN;
    o->adc_x = o->adc_y = o->adc_a = o->adc_b = 0xff;
    o->pol_x = o->pol_y = 1;
    o->adc_conv[0] = o->adc_conv[1] = 1;
    o->iface = 2;
    o->fs_exp = GYRO_FS_EXP;
    o->odr_hz = GYRO_ODR_HZ;
    o->sense_min = GYRO_LSB_PER_DPS * 94 / 100;   // the part's +-6 % sensitivity tolerance
    o->sense_max = GYRO_LSB_PER_DPS * 106 / 100;
    o->settle_ms = GYRO_SETTLE_MS;
    return 0;
}

constexpr gyro_dev_ops ops = {.read = read, .init = init, .info = info};

}  // namespace dgyro

extern "C" int gyro_board_install(void)
{
    UB id = 0;
    if (dgyro::rd(GYRO_REG_WHO_AM_I, &id, 1) < 0 || id != GYRO_CHIP_ID) {
        dev = nullptr;
        return -1;
    }
    dev = &dgyro::ops;
    return 0;
}

extern "C" const gyro_ops *gyro_get_ops(void) { return &default_ops; }

extern "C" void gyro_driver_install(const gyro_dev_ops *ops) { dev = ops; }

extern "C" int gyro_get_info(gyro_info *out)
{
    if (!out)
        return -1;
    if (!dev || !dev->info)
        return info(out);
    return dev->info(out);
}

extern "C" int gyro_init_dev(void)
{
    if (!dev || !dev->init)
        return -1;
    return dev->init() < 0 ? -1 : 0;
}

extern "C" int gyro_read_data(W *x, W *y, W *a, W *b)
{
    if (!dev || !dev->read)
        return -1;
    return dev->read(x, y, a, b);
}

extern "C" void gyro_cfg_clear(void) { memset(&cfg, 0, sizeof cfg); }

extern "C" int gyro_cfg_set(const gyro_cfg *c)
{
    if (!c)
        return -1;
    cfg = *c;
    return 0;
}

extern "C" void gyro_info_default(gyro_info *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    out->id = GYRO_ID_NONE;
    out->x_used = 1;
    out->y_used = 1;
}

// Only a sensor that is there has parameters: the default driver's never is, and it is the only
// driver on this board, so the derivation from a sensor's zero level and sensitivity has nothing
// to work on.
extern "C" int gyro_init_params(const void *, UW mode)
{
    log_printf("gyro_init_params: no gyro (mode %d)", static_cast<int>(mode));
    return -1;
}

extern "C" int gyro_get_params(gyro_params *out)
{
    if (!out)
        return -1;
    *out = params;
    return 0;
}
