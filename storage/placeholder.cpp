// Stand-ins for the storage start-up: no medium, no file system; each reports -1.

#include "storage/storage.h"

extern "C" int scardmgr_init(void)
{
    return -1;
}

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
