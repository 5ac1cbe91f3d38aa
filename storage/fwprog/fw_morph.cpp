// Morph: a development command that loads an image file from the card into memory and hands the
// processor to it in place of the running firmware. Nothing but the file's size is checked:
// whoever may run it may run any code.
#include "core/heap.h"
#include "core/print.h"
#include "storage/ff.h"
#include "storage/fwprog.h"

namespace {

// Room behind the image for the relocation routine (64 bytes, 4-byte aligned) and its words.
constexpr UW RELOC_ROOM = 260;

}  // namespace

extern "C" int fw_morph_read(const char *path, UB **image, UW *size)
{
    ff_stat st{};
    if (path == nullptr || ff_fstat(path, &st) != 0) {
        log_printf("morph failed: unable to fstat '%s'!", path ? path : "");
        return -1;
    }
    if (st.size == 0 || st.size > 0x7fffffffull - RELOC_ROOM) {
        log_printf("morph failed: '%s' is not a valid image!", path);
        return -1;
    }
    const UW n = UW(st.size);
    UB *buf = static_cast<UB *>(fw_malloc(n + RELOC_ROOM));
    if (buf == nullptr) {
        log_printf("morph failed: unable to allocate %d bytes of buffer!", int(n + RELOC_ROOM));
        return -1;
    }
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        fw_free(buf);
        log_printf("morph failed: unable to open '%s'!", path);
        return -1;
    }
    const UW got = ff_fread(buf, 1, n, f);
    ff_fclose(f);
    if (got != n) {
        fw_free(buf);
        log_printf("morph failed: read error in '%s'!", path);
        return -1;
    }
    *image = buf;
    *size = n;
    return 0;
}

extern "C" int fw_morph(const char *path, UW arg)
{
    UB *image = nullptr;
    UW size = 0;
    if (fw_morph_read(path, &image, &size) != 0) return -1;
    fw_free(image);
    // The camera would now mask every interrupt line, turn the MMU and caches off and run the
    // relocation routine, which copies the image to its load address and jumps there. The
    // simulated board runs this firmware as host code and cannot start a loaded image.
    log_printf("morph failed: this board cannot start an image (argument 0x%08x)!", unsigned(arg));
    return -2;
}
