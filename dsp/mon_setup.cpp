// The application's monitors: the timer-base monitor with the YUV-lock handle, the VDSP
// frame-rate monitor (with the reboot on a lost VDSP when the command line asks for it, and AV
// sync allowed), and the ARM monitor when the command line asks for it.
#include "dsp/dsp_mon.h"

#include <stdio.h>

#include <core/print.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <peripheral/board.h>
#include <storage/ff.h>
#include <system/cmdline.h>
#include <system/mw_startup.h>

namespace {

UW u(const void *p) { return UW(uintptr_t(p)); }

struct yuv_lock {
    UW check;
    UW armed;
};
yuv_lock yl;
void (*reboot_fn)(void);
mon_type_line_fn type_line;
frmon_callback auto_dump = {_dsp_auto_dump_callback, 1};

// The lost-VDSP dump: each step's command with its output redirected into a file on the card.
struct dump_step {
    const char *cmd;
    const char *file;
    UW sleep_ms;
};
constexpr dump_step kDumpSteps[] = {
    {"vin info parse > ", ":\\vin_info_parse.log", 500}, {"vin info dump > ", ":\\vin_info_dump.log", 500},
    {"t dspinfo drvdump ", ":\\drv_dump.log", 500},      {"vin irq 1 > ", ":\\vin_irq_1.log", 1500},
    {"dmesg dsp -4096 >> ", ":\\dsp1.log", 2000},        {"t dspinfo pcdump > ", ":\\dsp_pc.log", 500},
    {"dmesg dsp -4096 >> ", ":\\dsp2.log", 0},
};

void lost_vdsp_dump()
{
    log_printf("vdsp_lost callback");
    // Once: the dump takes seconds and the card is the same the next time.
    mw_monitor_cmd(MON_UNREGISTER, get_mw_monitor(6), u(&auto_dump));
    const UW slot = mw_sys_active_slot();
    if (slot >= 26) {
        log_printf("_dsp_auto_dump_callback: no active card, no dump");
        return;
    }
    const char drive = char('A' + slot);
    for (size_t i = 0; i < sizeof kDumpSteps / sizeof kDumpSteps[0]; i++) {
        const dump_step &st = kDumpSteps[i];
        if (i == 4) log_printf("%s(): VDSP lost, dump dsp log into d:\\dsp1.log ", "_dsp_auto_dump_callback");
        if (i == 6) log_printf("%s(): VDSP lost, dump dsp log into d:\\dsp2.log ", "_dsp_auto_dump_callback");
        char path[40], line[96];
        snprintf(path, sizeof path, "%c%s", drive, st.file);
        ff_remove(path);
        snprintf(line, sizeof line, "%s%s", st.cmd, path);
        log_printf("%s", line);
        if (type_line) type_line(line);
        else log_printf("_dsp_auto_dump_callback: no command shell was registered");
        if (st.sleep_ms) dly_tsk(RELTIM(st.sleep_ms));
    }
    log_printf("vdsp_lost callback!!! Start to Reboot!!!");
}

// Registers a monitor type; its handle or -1.
int register_type(const mw_component_ops *ops)
{
    int t = -1;
    return VQP_system_cmd(MW_SYS_MODULE_REGISTER, u(ops), u(&t)) >= 0 ? t : -1;
}

}  // namespace

extern "C" void mon_set_reboot(void (*fn)(void)) { reboot_fn = fn; }
extern "C" void mon_set_type_line(mon_type_line_fn fn) { type_line = fn; }

extern "C" void _dsp_auto_dump_callback(int event)
{
    switch (event) {
    case FRMON_EV_LATE: log_printf("vdsp_late callback"); return;
    case FRMON_EV_EARLY: log_printf("vdsp_eraly callback"); return;
    case FRMON_EV_LOST: lost_vdsp_dump(); return;
    default: log_printf("Undefined callback in vdsp monitor!!"); return;
    }
}

extern "C" void yuv_lock_arm(void)
{
    yl.check = 0;
    yl.armed = 1;
}

extern "C" void yuv_lock_check(void)
{
    UW q = 0;
    board_hook_check();
    board_hook_query(&q);
    yl.check = 0;
    if (!yl.armed) return;
    VQP_recorder_cmd(REC_YUV_UNLOCKED, 0, 0);
    log_printf("YUV signal is unlocked");
    yl.armed = 0;
}

extern "C" void vdsp_monitor_callback(int event)
{
    switch (event) {
    case FRMON_EV_LATE: log_printf("VDSP LATE!!!!!"); return;
    case FRMON_EV_EARLY: log_printf("VDSP EARLY!!!!!"); return;
    case FRMON_EV_LOST:
        log_printf("LOST VDSP!!!!! Start to Reboot!!!");
        if (reboot_fn) reboot_fn();
        else log_printf("vdsp_monitor_callback: no reboot was registered");
        return;
    default: log_printf("Undefined callback in vdsp monitor!!"); return;
    }
}

extern "C" int mw_monitor_setup(void)
{
    static timerbase_handle yuv = {yuv_lock_arm, yuv_lock_check, 0, 500};
    static frmon_callback reboot = {vdsp_monitor_callback, 1};

    const int tb_type = register_type(&timerbase_mon_ops);
    UW tb = MW_NO_HANDLE;
    if (tb_type >= 0 && mw_monitor_cmd(MON_CREATE, UW(tb_type), u(&tb)) == 0) {
        mw_monitor_table[0] = tb;
        mw_monitor_table[1] = UW(tb_type);
        mw_monitor_cmd(MON_START, tb, 0);   // not a timer-base command: -1, as it always was
        const int slot = mw_monitor_cmd(MON_REGISTER, tb, u(&yuv));
        if (slot >= 0) {
            set_mw_monitor(1, UW(slot));
            mw_monitor_cmd(MON_ENABLE, tb, UW(slot));
        }
    }

    const int fr_type = register_type(&frmon_vdsp_ops);
    UW fr = MW_NO_HANDLE;
    if (fr_type >= 0 && mw_monitor_cmd(MON_CREATE, UW(fr_type), u(&fr)) == 0) {
        mw_monitor_table[6] = fr;
        mw_monitor_table[7] = UW(fr_type);
        mw_monitor_cmd(MON_START, fr, 0);
        if (cmdline_exists("vdsp_mon", "enable")) mw_monitor_cmd(MON_REGISTER, fr, u(&reboot));
        auto_dump.enabled = 1;
        mw_monitor_cmd(MON_REGISTER, fr, u(&auto_dump));
        mw_monitor_cmd(MON_AV_ALLOW, fr, 1);
    }

    if (cmdline_exists("arm_mon", "enable")) {
        const int arm_type = register_type(&armmon_ops);
        UW arm = MW_NO_HANDLE;
        if (arm_type >= 0 && mw_monitor_cmd(MON_CREATE, UW(arm_type), u(&arm)) == 0) {
            mw_monitor_table[9] = arm;
            mw_monitor_cmd(MON_START, arm, 0);
        }
    }
    return 0;
}
