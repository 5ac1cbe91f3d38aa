// Stand-ins for the storage start-up: no medium, no file system; each reports -1.

#include "storage/storage.h"
#include <core/print.h>
#include <core/ext.h>

extern "C" int storage_init(void)
{
    return -1;
}

extern "C" int ff_init(void)
{
    return -1;
}

extern "C" int romfs_pre_init(void)
{
    return -1;
}

extern "C" int mw_fio_init(void)
{
    return -1;
}

extern "C" int cfs_init(void)
{
    return -1;
}

extern "C" int fs_init(void)
{
    return -1;
}

// File API: there is no file system yet, so no file opens and every handle is refused.
extern "C" ff_file *ff_fopen(const char *, const char *) { return nullptr; }
extern "C" int ff_fclose(ff_file *) { return -2; }
extern "C" UW ff_fread(void *, UW, UW, ff_file *) { return 0; }
extern "C" UW ff_fwrite(const void *, UW, UW, ff_file *) { return 0; }
extern "C" int ff_fseek(ff_file *, int64_t, int) { return -2; }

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

// Card task and flash I/O calls of the SD stack and the debounce task: the card task is not
// built yet, so nothing is marked or posted (-1 where a result is asked); the flash I/O bank needs no lock
// while the SD host is its only user.
#include "storage/scardmgr.h"

extern "C" void stk_mark_present(int) {}
extern "C" int stk_send_insert(int) { return -1; }
extern "C" int stk_send_eject(int) { return -1; }
extern "C" int stk_isend_insert(int) { return -1; }
extern "C" int fio_select_lock(UW) { return 0; }
extern "C" int fio_select_unlock(UW) { return 0; }
extern "C" int fio_boot_device(void) { return -1; }

// The NAND side of the flash I/O controller is not built yet: the mutex is not needed while the
// SD host is the only user, the interrupt routines have nothing to complete, and there is no
// flash host (-1).
#include "storage/fio.h"

extern "C" int fio_lock_init(void) { return 0; }
extern "C" void fio_cmd_done_irq(void) {}
extern "C" void fio_dma_done_irq(void) {}
extern "C" int flash_host_init(void) { return -1; }
