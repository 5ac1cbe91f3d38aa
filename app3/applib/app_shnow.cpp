// The Wi-Fi settings store (see app3/app_shnow.h).
#include "app3/app_shnow.h"

#include <stdint.h>
#include <string.h>

#include <core/print.h>

#include "app3/app_tbs.h"
#include "app3/applib.h"

namespace {

// The store's file descriptions.
struct file_desc_a {
    char folder[64];
    char ext[8];
};
struct file_desc_b {
    char folder[64];
    char prefix[8];
    UB spare;
    char ext[7];
    UW number;
};
static_assert(sizeof(file_desc_b) == 84, "file description B is 84 bytes");

const file_desc_a desc_a = {"MISC", "txt"};
const file_desc_b desc_b = {"MISC", "shfl", 0, "txt", 4};

enum { SEC_WIFI = 0, SEC_SITE = 1, SEC_THIRD = 2, SEC_SOFTAP = 3 };

struct active_cfg {
    int section;
    const char *fields;
};
const active_cfg active_cfgs[] = {
    {SEC_WIFI, "SSID,ENC_TYPE,KEY"},
    {SEC_SITE, "SITE,ID,PW,MEDIA"},
    {SEC_SOFTAP, "ssid,auth_algs,max_num_sta,beacon_int,dtim_period,wpa,wpa_key_mgmt,wpa_pairwise,wpa_passphrase,"
                 "channel_num,preamble,local_ip,dhcp_range,"},
};

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
int store(UW cmd, UW arg) { return app_tbs_store_cmd(APP_TBS_WIFI, cmd, arg); }
int set_param(UW param, UW value)
{
    const UW rec[2] = {param, value};
    return store(TBS_CMD_SET_PARAM, u(rec));
}

}  // namespace

extern "C" int app_shnow_setup(void)
{
    const UW descs[2] = {u(&desc_a), u(&desc_b)};
    set_param(1, u(descs));
    tbs_handles.section[SEC_WIFI] = set_param(2, u("WIFI_CFG"));
    tbs_handles.section[SEC_SITE] = set_param(2, u("SITE_MAN"));
    tbs_handles.section[SEC_SOFTAP] = set_param(2, u("SOFTAP_CFG"));
    tbs_handles.section[SEC_THIRD] = set_param(3, 1);
    set_param(4, 8);
    set_param(5, 8);
    return set_param(6, 16);
}

extern "C" int app_shnow_open(void)
{
    const int slot = app_sys_get_storage();
    if (slot < 0) return 0;
    const char drive[3] = {static_cast<char>('A' + slot), ':', 0};
    return store(TBS_CMD_OPEN, u(drive));
}

extern "C" int app_shnow_set_active_CFG(int number)
{
    if (number < 0 || number > 2) {
        log_printf_color(COLOR_RED, "%s: invalid active_cfg(%d)!!", "app_shnow_set_active_CFG", number);
        return -1;
    }
    const active_cfg &c = active_cfgs[number];
    const UW rec[3] = {u(c.fields), static_cast<UW>(tbs_handles.section[c.section]), 1};
    return store(TBS_CMD_SET_ACTIVE, u(rec));
}

extern "C" int app_shnow_get_count(void)
{
    INT last = 0;
    store(TBS_CMD_LAST, u(&last));
    return last + 1;
}

extern "C" int app_shnow_seek(int n)
{
    if (n < 0) return -1;
    INT last = 0;
    store(TBS_CMD_LAST, u(&last));
    if (n > last) return -1;
    INT cur = 0;
    if (store(TBS_CMD_FIRST, u(&cur)) == -1) return -1;
    // At most one step per entry: a store that never reaches n ends the walk.
    for (INT steps = 0; cur != n; steps++) {
        if (steps > last || store(TBS_CMD_NEXT, u(&cur)) == -1) return -1;
    }
    return n;
}

extern "C" int app_shnow_get_entry(int n, char out[APP_SHNOW_ENTRY_LEN])
{
    char buf[APP_SHNOW_ENTRY_LEN] = {};
    const int r = app_tbs_info(APP_TBS_WIFI, 19, static_cast<UW>(n), u(buf));
    buf[sizeof buf - 1] = 0;
    memcpy(out, buf, sizeof buf);
    return r;
}
