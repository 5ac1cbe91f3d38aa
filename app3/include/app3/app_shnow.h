// The Wi-Fi settings store: store 1 of the TBS stores (app3/app_tbs.h), text files in the card's
// MISC folder with the sections "WIFI_CFG" (the network joined), "SITE_MAN" (sites and their
// log-in data) and "SOFTAP_CFG" (the camera's access point). It is set up, opened on the
// selected storage slot, one section's fields made active, and its entries read by index. No
// store exists in this system, so every command is refused. The entries hold log-in data and
// pass phrases: nothing here logs an entry, and no network name, key or pass phrase is built in.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_SHNOW_ENTRY_LEN 64u

int app_shnow_setup(void);
int app_shnow_open(void);                      // 0 without a selected slot
int app_shnow_set_active_CFG(int number);      // 0 WIFI_CFG, 1 SITE_MAN, 2 SOFTAP_CFG
int app_shnow_get_count(void);                 // the last entry index + 1
int app_shnow_seek(int n);                     // n, or -1
int app_shnow_get_entry(int n, char out[APP_SHNOW_ENTRY_LEN]);

#ifdef __cplusplus
}
#endif
