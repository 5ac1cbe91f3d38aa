// The FPN application's map inspection for the console tool: a buffer's defects counted or listed,
// its map rows or a 1-bit bitmap of it written to a file, a bitmap loaded back into it, and the
// current mode's map turned by 180 degrees.
#include <stdio.h>
#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "fpn_internal.h"
#include "storage/ff.h"

namespace {

// State handed to list_bit through the walk's void pointer; ok starts true and stays false after
// the first failed write.
struct list_ctx {
    ff_file *out;
    bool ok;
};

void list_bit(void *c, UW x, UW y)
{
    list_ctx &l = *static_cast<list_ctx *>(c);
    char line[32];
    // Two ten-digit numbers make a line of 25 characters, so it fits the 32 bytes and n is the
    // length really stored.
    const int n = snprintf(line, sizeof line, "(%u, %u)\n", unsigned(x), unsigned(y));
    // The callback can't stop the walk, so a failure is only remembered here, and fpn_dump_map
    // turns it into -1 at the end.
    if (ff_fwrite(line, 1, UW(n), l.out) != UW(n)) l.ok = false;
}

bool write_all(const char *file, const void *data, UW size)
{
    // A null name is handled like a file that won't open: it is logged and the result is false.
    ff_file *out = file ? ff_fopen(file, "w") : nullptr;
    if (!out) {
        log_printf("[FPN APP] can't open %s", file ? file : "(no file)");
        return false;
    }
    const bool ok = ff_fwrite(const_cast<void *>(data), 1, size, out) == size;
    ff_fclose(out);
    return ok;
}

}  // namespace

extern "C" int fpn_map_to_bmp(int buffer, const char *file)
{
    UB *map = nullptr;
    fpn_geometry g{};
    if (fpn_buffer_map(buffer, &map, &g) != 0) return -1;
    const UW size = UW(fpn_bmp_size(g.width, g.height));
    UB *bmp = static_cast<UB *>(fw_malloc(size));
    if (!bmp) return -1;
    fpn_bmp_encode(map, g.width, g.height, bmp);
    const bool ok = write_all(file, bmp, size);
    fw_free(bmp);
    return ok ? 0 : -1;
}

extern "C" int fpn_map_from_bmp(int buffer, const char *file)
{
    UB *map = nullptr;
    fpn_geometry g{};
    if (fpn_buffer_map(buffer, &map, &g) != 0) return -1;
    ff_file *in = file ? ff_fopen(file, "r") : nullptr;
    if (!in) {
        log_printf("[FPN APP] can't open %s", file ? file : "(no file)");
        return -1;
    }
    // The file is read whole: a bitmap of the mode's size, with room for a longer header.
    const UW room = UW(fpn_bmp_size(g.width, g.height)) + 1024u;
    // The extra byte detects oversized files: one longer than room reads as room + 1 bytes and is
    // refused below instead of being decoded cut short.
    UB *bmp = static_cast<UB *>(fw_malloc(room + 1u));
    const UW got = bmp ? ff_fread(bmp, 1, room + 1u, in) : 0;
    ff_fclose(in);
    int r = -1;
    if (bmp && got <= room) r = fpn_bmp_decode(bmp, got, g.width, g.height, map);
    if (bmp) fw_free(bmp);
    if (r != 0) log_printf("[FPN APP] %s is not a %u x %u 1-bit bitmap", file, unsigned(g.width), unsigned(g.height));
    return r;
}

extern "C" int fpn_dump_map(int buffer, int method, const char *file)
{
    UB *map = nullptr;
    fpn_geometry g{};
    if (fpn_buffer_map(buffer, &map, &g) != 0) return -1;
    const UW pitch = fpn_map_pitch(g.width), mask = fpn_mask_size(g.width, g.height);
    if (method == 3) return fpn_map_to_bmp(buffer, file);
    if (method == 2) {
        ff_file *out = file ? ff_fopen(file, "w") : nullptr;
        if (!out) return -1;
        bool ok = true;
        // Map rows are padded to 256 pixels, but only the width is written: at 2688 pixels a row
        // takes 352 bytes in the map and 336 in the file. The first short write ends the loop.
        for (UW y = 0; y < g.height && ok; y++) ok = ff_fwrite(map + y * (pitch / 8u), 1, g.width / 8u, out) == g.width / 8u;
        ff_fclose(out);
        return ok ? 0 : -1;
    }
    // Method 0, like other values not handled here, only counts; file is not used.
    if (method != 1) return int(fpn_map_walk(map, mask, pitch, [](void *, UW, UW) {}, nullptr));
    list_ctx l{file ? ff_fopen(file, "w") : nullptr, true};
    if (!l.out) return -1;
    const UW n = fpn_map_walk(map, mask, pitch, list_bit, &l);
    ff_fclose(l.out);
    // The count is returned only if the whole list was written.
    return l.ok ? int(n) : -1;
}

extern "C" int fpn_map_rotate(void)
{
    const int b = fpn_current_buffer();
    fpn_buf_state s{};
    UB *map = nullptr;
    fpn_geometry g{};
    // The order of the tests matters: the lock is read only once fpn_buf_info has filled s, and
    // the map is fetched only for an unlocked buffer.
    if (b < 0 || fpn_buf_info(b, &s) != 0 || s.lock || fpn_buffer_map(b, &map, &g) != 0) {
        log_printf("[FPN APP] the current mode's map buffer is locked or missing");
        return -1;
    }
    fpn_map_reverse(map, fpn_mask_size(g.width, g.height));
    return 0;
}
