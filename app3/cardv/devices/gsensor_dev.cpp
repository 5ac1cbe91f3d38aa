// The generic G-sensor device interface the shell's test command calls: a driver registers its
// eight operations, copied into a static table. Only the placeholder driver (no device) exists.
#include <string.h>

#include "app3/applib.h"
#include "core/print.h"
#include "cardv/gsensor.h"

namespace {

gsensor_dev_ops dev_ops;

int not_registered(const char *what)
{
    log_printf("g_sensor %s: no driver registered", what);
    return -1;
}

int placeholder_info(UB *info)
{
    static UB record[GSENSOR_INFO_SIZE];
    static bool filled = false;
    if (!filled) {
        memset(record, 0, sizeof record);
        record[0] = GSENSOR_DEV_NONE;
        record[14] = 1;
        record[15] = 1;
        filled = true;
    }
    if (info) memcpy(info, record, sizeof record);
    return 0;
}

}  // namespace

extern "C" {

const gsensor_dev_ops gsensor_dev_placeholder = {.get_info = placeholder_info};

int gsensor_dev_register(const gsensor_dev_ops *ops)
{
    if (!ops) return -1;
    memset(&dev_ops, 0, sizeof dev_ops);
    dev_ops = *ops;
    return 0;
}

void gsensor_dev_clear(void) { memset(&dev_ops, 0, sizeof dev_ops); }

int gsensor_dev_get_info(UB *info) { return dev_ops.get_info ? dev_ops.get_info(info) : not_registered("get information"); }
int gsensor_dev_read_xyz(H *x, H *y, H *z, UW arg)
{
    return dev_ops.read_xyz ? dev_ops.read_xyz(x, y, z, arg) : not_registered("read");
}
int gsensor_dev_call2(UW a, UW b, UW c) { return dev_ops.call2 ? dev_ops.call2(a, b, c) : not_registered("call 2"); }
int gsensor_dev_call3(UW a, UW b, UW c) { return dev_ops.call3 ? dev_ops.call3(a, b, c) : not_registered("call 3"); }
int gsensor_dev_open(void) { return dev_ops.open ? dev_ops.open() : not_registered("open"); }
int gsensor_dev_call5(UW a) { return dev_ops.call5 ? dev_ops.call5(a) : -1; }

int gsensor_dev_sleep(void)
{
    if (dev_ops.sleep) return dev_ops.sleep();
    log_printf("g_sensor Sleep didn't support for this g_sensor");
    return -1;
}

int gsensor_dev_wakeup(void)
{
    if (dev_ops.wakeup) return dev_ops.wakeup();
    log_printf("g_sensor Wakeup didn't support for this g_sensor");
    return -1;
}

}  // extern "C"
