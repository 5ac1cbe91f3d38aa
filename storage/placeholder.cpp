// Stand-ins for the storage start-up: no medium, no file system; each reports -1.
#include <system/startlog.h>

#include "storage/storage.h"

extern "C" int scardmgr_init(void)
{
    startlog_add("scardmgr_init");
    return -1;
}

extern "C" int storage_init(void)
{
    startlog_add("storage_init");
    return -1;
}

extern "C" int ff_init(void)
{
    startlog_add("ff_init");
    return -1;
}

extern "C" int romfs_pre_init(void)
{
    startlog_add("romfs_pre_init");
    return -1;
}

extern "C" int mw_fio_init(void)
{
    startlog_add("mw_fio_init");
    return -1;
}

extern "C" int cfs_init(void)
{
    startlog_add("cfs_init");
    return -1;
}

extern "C" int fs_init(void)
{
    startlog_add("fs_init");
    return -1;
}
