// Filling the RAM disk from a file and saving it into one, through the file API.
#include "storage/ramdisk.h"

#include "storage/ff.h"

extern "C" {

int ramdisk_create_from_file(const char *path)
{
    ff_stat st;
    if (!path || ff_fstat(path, &st) < 0 || st.size == 0 || st.size > 0xfffffc00u) return -1;
    ff_file *f = ff_fopen(path, "r");
    if (!f) return -2;
    const UW size = static_cast<UW>(st.size);
    int r = ramdisk_create(size);
    if (r < 0) {
        ff_fclose(f);
        return r;
    }
    ramdisk_info info;
    ramdisk_get_info(&info);
    // the disk is zeroed at creation, so the tail past the file's end reads as zeros
    const UW got = ff_fread(info.buf, 1, size, f);
    ff_fclose(f);
    if (got != size) {
        ramdisk_destroy();
        return -2;
    }
    return 0;
}

int ramdisk_save(const char *path)
{
    ramdisk_info info;
    ramdisk_get_info(&info);
    if (!info.buf) return -1;
    ff_file *f = path ? ff_fopen(path, "w") : nullptr;
    if (!f) return -2;
    const UW put = ff_fwrite(info.buf, 1, info.size, f);
    const int c = ff_fclose(f);
    return put != info.size || c < 0 ? -3 : 0;
}

}  // extern "C"
