// The default gyro driver: this board has no gyro. Sleep and wake-up are not supported, the
// information says "none", and register accesses go to whatever bus the configuration names
// (none by default: they fail).
#include <string.h>

#include <core/print.h>

#include "peripheral/gyro.h"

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
