// Stand-ins for the storage start-up: no medium, no file system; each reports -1.

#include "storage/storage.h"
#include <core/print.h>
#include <core/ext.h>
#include <prfile2.h>

// The flash programmer is not built yet: no boot medium to read the partition table from.
extern "C" int flprog_get_ptb(unsigned char *)
{
    log_printf("Get ptb failed");
    return -1;
}

extern "C" int flprog_set_ptb(const unsigned char *)
{
    log_printf("Set ptb failed");
    return -1;
}

#include "storage/scardmgr.h"

// The NAND storage, the NFTL and NVD stores and the sector-media device are not built yet: no
// NAND volume (A: is never present), no locks to create and no sector media.
extern "C" UW flash_dev_get_flags(void) { return 0; }
extern "C" int flash_dev_stg_present(void) { return 0; }
extern "C" INT flash_dev_get_fs_type(void) { return -1; }
extern "C" void flash_dev_set_fs_type(INT) {}
extern "C" int nftl_api_init_lock(int) { return 0; }
extern "C" int nvd_init_lock(int) { return 0; }
extern "C" int nftl_api_init(int, UW) { return -1; }
extern "C" int nftl_api_deinit(int) { return 0; }
extern "C" int flprf_media_changed(int) { return -1; }
extern "C" PF_DRV_TBL *flprf_drive_entry(void) { return nullptr; }
extern "C" int sm_dev_init(int) { return -1; }

// The NAND translation layer is not built yet: its medium is not registered.
extern "C" int nftl_register_media(void) { return -1; }
