// The VIN configuration API (see vin_cfg.h): the register image, its two DSP copies and the
// hand-over to the DSP.
#include "dsp/vin_cfg.h"

#include <string.h>

#include <arch/cache.h>
#include <core/print.h>

#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp/mem_budget.h"

namespace {

struct vin_state {
    UB cfg[VIN_CFG_DATA_SIZE];                          // vin_cfg_data
    alignas(32) UB slots[2 * VIN_CFG_SLOT_SIZE];        // the DSP copies
    UB info[VIN_CONFIG_INFO_SIZE];                      // vin_config_info of the last hand-over
    UB cur;                                             // curr_vin_cfg_data_idx
    UW dly;
    UW turbo;
    UB arch[2];
};
vin_state vs;
iav_vin_reg_ops_fn reg_ops_hook;

UH reg(UW n) { return UH(vs.cfg[2 * n] | vs.cfg[2 * n + 1] << 8); }

// The current slot, after the index check every reader makes.
UB *cur_slot()
{
    if (vs.cur >= 2) {
        iav_drvmsg_printf(IAV_ERR, "Invalid curr_vin_cfg_data_idx");
        vs.cur = 0;
    }
    return vs.slots + VIN_CFG_SLOT_SIZE * vs.cur;
}

bool right_time() { return get_dsp_operation_mode() == DSP_MODE_ENCODE || dsp_def_cfg_get(); }

bool at_right_time(const char *wrong)
{
    if (right_time()) return true;
    iav_drvmsg_printf(IAV_ERR, wrong);
    return false;
}

// The chip's architecture bytes, fetched afresh before each check.
const UB *arch()
{
    dsp_get_arch_version(vs.arch);
    return vs.arch;
}

// width, height (capture end - start + 1 in 16 bits), the slot's address and the image size.
void fill_info(UB *info)
{
    memset(info, 0, VIN_CONFIG_INFO_SIZE);
    const UH w = UH(reg(VIN_REG_CAP_END_H) - reg(VIN_REG_CAP_START_H) + 1);
    const UH h = UH(reg(VIN_REG_CAP_END_V) - reg(VIN_REG_CAP_START_V) + 1);
    info[0] = UB(w);
    info[1] = UB(w >> 8);
    info[2] = UB(h);
    info[3] = UB(h >> 8);
    dsp_wr32(info + 4, UW(uintptr_t(cur_slot())));
    info[8] = UB(VIN_CFG_DATA_SIZE);
}

void merge_turbo()
{
    vs.cfg[2 * VIN_REG_TURBO] = UB((vs.cfg[2 * VIN_REG_TURBO] & ~1u) | (vs.turbo & 1));
}

// The summary and the slot, then SET_VIN_CONFIG naming it.
int post_vin_config()
{
    iav_vin_cfg_sync_buf();
    fill_info(vs.info);
    return dsp_set_vin_config(vs.info);
}

}  // namespace

extern "C" int iav_vin_set_reg(UW index, UH value)
{
    if (index >= VIN_CFG_REGS) return -1;
    vs.cfg[2 * index] = UB(value);
    vs.cfg[2 * index + 1] = UB(value >> 8);
    return 0;
}

extern "C" UH iav_vin_get_reg(UW index) { return index < VIN_CFG_REGS ? reg(index) : 0; }

extern "C" void iav_vin_set_reg_ops_hook(iav_vin_reg_ops_fn fn) { reg_ops_hook = fn; }

extern "C" int enable_iav_vin_config(void)
{
    memset(vs.cfg, 0, sizeof vs.cfg);
    memset(vs.slots, 0, sizeof vs.slots);
    memset(vs.info, 0, sizeof vs.info);
    vs.cur = 0;
    if (!reg_ops_hook) {
        iav_drvmsg_printf(IAV_ERR, "enable_iav_vin_config API: no sensor layer to register with");
        return -1;
    }
    const int rv = reg_ops_hook(iav_vin_set_reg, iav_vin_get_reg);
    iav_drvmsg_printf(IAV_IDSP, "enable_iav_vin_config API");
    return rv;
}

extern "C" void iav_vin_cfg_use_buf0(void) { vs.cur = 0; }
extern "C" void iav_vin_cfg_use_buf1(void) { vs.cur = 1; }
extern "C" UW iav_vin_cfg_cur_buf(void) { return UW(uintptr_t(cur_slot())); }

extern "C" void iav_vin_cfg_sync_buf(void)
{
    UB *s = cur_slot();
    memset(s, 0, VIN_CFG_SLOT_SIZE);
    memcpy(s, vs.cfg, VIN_CFG_DATA_SIZE);
    cache_clean_d_range(s, VIN_CFG_DATA_SIZE);
}

extern "C" int update_vin_config_info(void)
{
    if (!at_right_time(" update_vin_config_info API at wrong time")) return -1;
    iav_vin_cfg_sync_buf();
    return 1;
}

extern "C" int get_vin_config_info(void *info)
{
    if (!at_right_time("get_vin_config_info API at wrong time")) return -1;
    memset(info, 0, VIN_CONFIG_INFO_SIZE);
    iav_vin_cfg_sync_buf();
    fill_info(static_cast<UB *>(info));
    return 1;
}

extern "C" int get_vin_config(void *info)
{
    if (!at_right_time(" get_vin_config API at wrong time")) return -1;
    fill_info(static_cast<UB *>(info));
    return 1;
}

extern "C" int iav_vin_set_dly(UW ticks)
{
    vs.dly = ticks;
    log_printf("iav_vin_set_dly = %d ticks", int(ticks));
    return 0;
}

extern "C" int iav_vin_set_turbo(UW flag)
{
    vs.turbo = flag;
    log_printf("iav_vin_set_turbo %d", int(flag));
    return 0;
}

extern "C" int set_iav_vin_config(void)
{
    const UB a = arch()[0];
    if (a != 2 && a != 3 && a != 5 && a != 6) {
        iav_drvmsg_printf(IAV_ERR, "No support set_iav_vin_config API for this chip");
        return -1;
    }
    if (!at_right_time("set_iav_vin_config API at wrong time")) return -1;
    merge_turbo();
    const int rv = dsp_set_vin_capture_win(vs.cfg);
    iav_drvmsg_printf(IAV_IDSP, "set_iav_vin_config API");
    ZQ3_set_iav_vin_config();
    return rv;
}

extern "C" int set_iav_vin_config_plview(void)
{
    const UB *a = arch();
    if (a[0] != 3 || a[1] != 2) {
        iav_drvmsg_printf(IAV_ERR, "No support set_iav_vin_config_plview API for this chip");
        return -1;
    }
    if (!at_right_time("set_iav_vin_config_plview API at wrong time")) return -1;
    ZQ3_set_iav_vin_config();
    return 0;
}

extern "C" int set_iav_still_vin_config(void)
{
    if (arch()[0] != 3) {
        iav_drvmsg_printf(IAV_ERR, "No support set_iav_still_vin_config API for this chip");
        return -1;
    }
    if (!at_right_time(" set_iav_still_vin_config API at wrong time")) return -1;
    merge_turbo();
    iav_drvmsg_printf(IAV_IDSP, "set_iav_still_vin_config API");
    return post_vin_config();
}

extern "C" int ZQ3_set_iav_vin_config(void)
{
    if (!at_right_time("ZQ3_set_iav_vin_config API at wrong time")) return -1;
    const int rv = post_vin_config();
    iav_drvmsg_printf(IAV_IDSP, "ZQ3 set_iav_vin_config API");
    return rv;
}

extern "C" int config_vin_sensor_info(const void *setup)
{
    const int rv = dsp_sensor_input_setup(setup);
    iav_drvmsg_printf(IAV_IDSP, "config_vin_sensor_info API");
    return rv;
}
