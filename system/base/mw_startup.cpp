#include "system/mw_startup.h"

#include <string.h>

#include <core/print.h>

static_assert(sizeof(mw_startup_rec) == 460, "middleware start-up record is 460 bytes");

uint32_t mw_module_table[MW_MODULE_WORDS];
uint32_t mw_monitor_table[MW_MONITOR_WORDS];

namespace {

mw_startup_rec mw_startup;

// Monitor n is kept in word monitor_word[n]; -1 marks the numbers that are not offered.
constexpr int8_t monitor_word[12] = {0, 2, 3, -1, -1, -1, 6, 8, -1, 9, 4, 5};

FLGPTN sync_bit(int n) { return n >= 0 && n < 32 ? FLGPTN(1u) << n : 0u; }

}  // namespace

extern "C" uint32_t get_mw_module(int n)
{
    // Word 12 is not offered: modules 0-9 are words 2-11, modules 10-13 words 13-16.
    if (n >= 0 && n <= 9)
        return mw_module_table[n + 2];
    if (n >= 10 && n <= 13)
        return mw_module_table[n + 3];
    log_printf("No such module!");
    return MW_NO_HANDLE;
}

extern "C" int get_mw_module_base(uint32_t *index_mgr, uint32_t *format_mgr)
{
    if (index_mgr != nullptr)
        *index_mgr = mw_module_table[0];
    if (format_mgr != nullptr)
        *format_mgr = mw_module_table[1];
    return 0;
}

extern "C" uint32_t get_mw_monitor(int n)
{
    if (n >= 0 && n < 12 && monitor_word[n] >= 0)
        return mw_monitor_table[monitor_word[n]];
    log_printf("No such monitor!");
    return MW_NO_HANDLE;
}

extern "C" int set_mw_monitor(int n, uint32_t handle)
{
    // Only the handles the application stores itself; the monitor instances are the set-up's.
    if (n == 1 || n == 2 || n == 10 || n == 11) {
        mw_monitor_table[monitor_word[n]] = handle;
        return 0;
    }
    log_printf("No such monitor!");
    return -1;
}

extern "C" int mw_startup_init(void)
{
    memset(&mw_startup, 0, sizeof mw_startup);
    const T_CFLG cflg = {TA_WMUL, 0};
    const ER_ID id = acre_flg(&cflg);
    mw_startup.flag = id > 0 ? static_cast<ID>(id) : 0;
    return 0;
}

extern "C" int mw_sync_wait(int n)
{
    const FLGPTN bit = sync_bit(n);
    FLGPTN got = 0;
    if (wai_flg(mw_startup.flag, bit, TWF_ANDW, &got) == E_OK)
        clr_flg(mw_startup.flag, ~bit);
    return 0;
}

extern "C" int mw_sync_set(int n)
{
    set_flg(mw_startup.flag, sync_bit(n));
    return 0;
}
