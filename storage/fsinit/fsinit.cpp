// The file-system start-up: brings the FAT kit up and attaches its thirteen drives A: to M: in
// one call, each served by its block driver (the NAND for A:, the SD block driver for D: and E:,
// the null driver for the letters without a medium).
#include "storage/storage.h"

#include <string.h>

#include <prfile2.h>

#include "core/print.h"
#include "sdprf/sdprf.h"
#include "storage/fatfmt.h"
#include "storage/fsutil.h"
#include "system/cmdline.h"

namespace {

constexpr int DRIVES = 13;

UB mixed_volume;
const UB *mixed_volume_ptr;
UW fast_ecn;
UB fsi_cache_mode[14];
PF_DRV_TBL *attach_list[DRIVES + 1];
UW fs_started;

PF_DRV_TBL *drive_entry(int i)
{
    PF_DRV_TBL *e = nullptr;
    if (i == 0) e = flprf_drive_entry();
    else if (i == 3 || i == 4) e = sdprf_init(i - 3) == 0 ? sdprf_drive_entry(i - 3) : nullptr;
    // a drive whose block driver has no medium to offer is still attached, on the null driver
    if (!e) e = nullprf_open(i);
    if (e) e->drive = static_cast<char>('A' + i);
    return e;
}

// What the kit stamps new and changed entries with: the camera's calendar time, or the first day
// FAT dates know when the clock cannot say.
PF_U32 fs_fat_clock(void)
{
    UW stamp;
    return fat_rtc_stamp(&stamp) < 0 ? (0u << 9 | 1u << 5 | 1u) << 16 : stamp;
}

int fs_start(void)
{
    mixed_volume_ptr = &mixed_volume;
    mixed_volume = cmdline_exists("prf2", "mixedvol") ? 1 : 0;
    pf_set_config(mixed_volume_ptr, nullptr, fs_config_value(0), fs_config_value(1));
    fs_set_fast_ecn(1);
    pf_set_clock_hook(fs_fat_clock);
    memset(fsi_cache_mode, 0, sizeof fsi_cache_mode);
    memset(attach_list, 0, sizeof attach_list);
    if (pdm_init_diskmanager() != 0) log_printf("pdm_init_diskmanager failed");
    if (pf_init_prfile2() != 0) log_printf("pf_init_prfile2 failed");
    int n = 0;
    for (int i = 0; i < DRIVES; i++)
        if (PF_DRV_TBL *e = drive_entry(i)) attach_list[n++] = e;
    attach_list[n] = nullptr;
    const int r = pf_attach(attach_list);
    if (r < 0) {
        log_printf("pf_attach failed. rval %d", r);
    } else {
        for (int i = 0; i < DRIVES; i++)
            if (i != 0 && i != 3 && i != 4) nullprf_mark_attached(i);
    }
    return r;
}

}  // namespace

extern "C" {

int fs_init(void)
{
    const int r = fs_start();
    fs_started = 1;
    return r;
}

int fs_init_done(void) { return fs_started ? 1 : 0; }

UB fs_get_mixed_volume(void) { return mixed_volume; }

// The fast free-cluster counter reads a FAT32 card's FAT by whole sectors instead of entry by
// entry; for any other volume it declines and the kit counts itself.
int fs_set_fast_ecn(UW flag)
{
    pf_set_free_cluster_hook(flag ? fs_fast_ecn : nullptr, nullptr);
    fast_ecn = flag ? 1 : 0;
    return 0;
}

UW fs_get_fast_ecn(void) { return fast_ecn; }

UB fs_get_fsi_cache_mode(int drive) { return drive >= 0 && drive < 14 ? fsi_cache_mode[drive] : 0; }

void fs_set_fsi_cache_mode(int drive, UB mode)
{
    if (drive >= 0 && drive < 14) fsi_cache_mode[drive] = mode;
}

// Two kit configuration values an application hook may override; this build has none.
UW fs_config_value(int which) { return which == 0 ? 480u : 0u; }

void fs_halt_task(void)
{
    for (;;) dly_tsk(1);
}

}  // extern "C"
