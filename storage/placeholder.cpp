// Stand-ins for the storage start-up: no medium, no file system; each reports -1.

#include "storage/storage.h"
#include <core/print.h>
#include <core/ext.h>
#include <prfile2.h>

extern "C" int romfs_pre_init(void)
{
    return -1;
}

extern "C" int cfs_init(void)
{
    return -1;
}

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

// Flash I/O bank selection of the SD stack: the bank needs no lock while the SD host is the
// controller's only user.
#include "storage/scardmgr.h"

extern "C" int fio_select_lock(UW) { return 0; }
extern "C" int fio_select_unlock(UW) { return 0; }

// The NAND storage, the NFTL and NVD stores, the sector-media device and the ROMFS slot are not
// built yet: no NAND volume (A: is never present), no locks to create, no sector media, and no
// ROMFS slot (Z: reports gone).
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
extern "C" int romfs_register_slot(void) { return -1; }

// The NAND side of the flash I/O controller is not built yet: the mutex is not needed while the
// SD host is the only user, the interrupt routines have nothing to complete, and there is no
// flash host (-1).
#include "storage/fio.h"

extern "C" int fio_lock_init(void) { return 0; }
extern "C" void fio_cmd_done_irq(void) {}
extern "C" void fio_dma_done_irq(void) {}
extern "C" int flash_host_init(void) { return -1; }
