// Rectangles, the sine table, 16-bit strings, file-name extensions, the G2 allocator and the two
// system-command forwarders.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/syscmd.h>

#include "g2/g2_draw.h"

namespace {

// sin(i°) × 1024 for 0-90°.
constexpr short sin_tbl[91] = {
    0,   18,  36,  54,  71,  89,  107, 125, 143, 160, 178, 195, 213, 230, 248, 265, 282, 299, 316,
    333, 350, 367, 384, 400, 416, 433, 449, 465, 481, 496, 512, 527, 543, 558, 573, 587, 602, 616,
    630, 644, 658, 672, 685, 698, 711, 724, 736, 748, 761, 772, 784, 796, 807, 818, 828, 838, 849,
    859, 868, 878, 887, 896, 904, 912, 920, 928, 935, 942, 949, 956, 962, 968, 974, 979, 984, 989,
    994, 998, 1002, 1005, 1008, 1011, 1014, 1016, 1018, 1020, 1021, 1022, 1023, 1024, 1024,
};

constexpr UW SYS_CMD_1071 = 0xb0001071u, SYS_CMD_1091 = 0xb0001091u;

}  // namespace

extern "C" int g2_line_msg(int line, const char *path)
{
    log_printf_color(COLOR_RED, "%d,%s ", line, path);
    return -1;
}

// The angle is first brought into 0-359, so -30 becomes 330. Its remainder within the quarter
// turn, here 60, picks the table entries, and the quarter decides their signs and which one is the
// sine: -30 gives sine -512 and cosine 887, both scaled by 1024.
extern "C" int g2_sincos(int deg, int *s, int *c)
{
    int n = deg % 360;
    // The remainder keeps the sign of deg, and a negative one would index in front of the table.
    if (n < 0) n += 360;
    const int a = n % 90;
    int sv, cv;
    if (n == 90) sv = 1024, cv = 0;
    else if (n == 180) sv = 0, cv = -1024;
    else if (n == 270) sv = -1024, cv = 0;
    else if (n < 90) sv = sin_tbl[a], cv = sin_tbl[90 - a];
    else if (n < 180) sv = sin_tbl[90 - a], cv = -sin_tbl[a];
    else if (n < 270) sv = -sin_tbl[a], cv = -sin_tbl[90 - a];
    else sv = -sin_tbl[90 - a], cv = sin_tbl[a];
    if (s) *s = sv;
    if (c) *c = cv;
    return 0;
}

// Both corners belong to the rectangle, hence the + 1: x0 = 10 with x1 = 19 is 10 wide, and equal
// corners make one pixel.
extern "C" UW g2_rect_width(const g2_rect *r) { return UW(r->x1 - r->x0 + 1); }
extern "C" UW g2_rect_height(const g2_rect *r) { return UW(r->y1 - r->y0 + 1); }

extern "C" int g2_rect_inside(const g2_rect *a, const g2_rect *b)
{
    return b->x0 >= a->x0 && b->y0 >= a->y0 && b->x1 <= a->x1 && b->y1 <= a->y1;
}

extern "C" int g2_rect_has_point(const g2_rect *r, int x, int y)
{
    return x >= r->x0 && x <= r->x1 && y >= r->y0 && y <= r->y1;
}

extern "C" int g2_rect_overlap(const g2_rect *a, const g2_rect *b)
{
    return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

// Rectangles that do not overlap leave a with x0 beyond x1 or y0 beyond y1, so test with
// g2_rect_overlap first where that can happen.
extern "C" void g2_rect_intersect(g2_rect *a, const g2_rect *b)
{
    if (b->x0 > a->x0) a->x0 = b->x0;
    if (b->y0 > a->y0) a->y0 = b->y0;
    if (b->x1 < a->x1) a->x1 = b->x1;
    if (b->y1 < a->y1) a->y1 = b->y1;
}

extern "C" void g2_rect_union(g2_rect *a, const g2_rect *b)
{
    // Four zeros stand for a rectangle that has collected nothing yet. Without this case the first
    // union with 50-60 would stretch back to 0.
    if (!a->x0 && !a->y0 && !a->x1 && !a->y1) {
        *a = *b;
        return;
    }
    if (b->x0 < a->x0) a->x0 = b->x0;
    if (b->y0 < a->y0) a->y0 = b->y0;
    if (b->x1 > a->x1) a->x1 = b->x1;
    if (b->y1 > a->y1) a->y1 = b->y1;
}

extern "C" void g2_rect_inset(g2_rect *r, int n)
{
    r->x0 = UH(r->x0 + n);
    r->y0 = UH(r->y0 + n);
    r->x1 = UH(r->x1 - n);
    r->y1 = UH(r->y1 - n);
}

extern "C" const UB *g2_memchr(const UB *s, UB v, UW n)
{
    for (UW i = 0; i < n; i++)
        if (s[i] == v) return s + i;
    return nullptr;
}

// The closing zero is written just when fewer than n units were copied; a source of n or more
// units fills dst without a terminator.
extern "C" UH *g2_wstrncpy(UH *dst, const UH *src, UW n)
{
    UW i = 0;
    for (; i < n && src[i]; i++) dst[i] = src[i];
    if (i < n) dst[i] = 0;
    return dst;
}

extern "C" UW g2_wstrlen(const UH *s)
{
    UW n = 0;
    while (s[n]) n++;
    return n;
}

// The scan runs from the end, so "a.b.ttf" gives "ttf". The result points into path and lives no
// longer than path does.
extern "C" const char *g2_util_get_extension(const char *path)
{
    const size_t n = path ? strlen(path) : 0;
    if (n == 0) {
        log_printf("g2_util_get_extension(): url length is zero");
        return nullptr;
    }
    for (size_t i = n; i-- > 0;)
        if (path[i] == '.') return path + i + 1;
    log_printf("g2_util_get_extension(): Cannot found entension");
    return nullptr;
}

extern "C" int g2_buf_get(g2_buf *b, UW size)
{
    if (!b || !size) return -1;
    void *a = nullptr, *raw = nullptr;
    if (get_mpl_align_buf(&a, &raw, size, 4, mpl_get_id(MPL_IDX_OSD)) != 0 || !a) return -1;
    memset(a, 0, size);
    *b = {a, raw, size};
    return 0;
}

extern "C" int g2_buf_free(g2_buf *b)
{
    if (!b || !b->raw) return -1;
    // The allocator takes back its raw pointer, not the aligned one. Clearing b afterwards makes a
    // second call stop at the check above.
    const int r = rel_mpl_align_buf(b->raw, mpl_get_id(MPL_IDX_OSD));
    *b = {};
    return r;
}

extern "C" int g2_sys_cmd_1071(UW a, UW b) { return VQP_system_cmd(SYS_CMD_1071, a, b); }
extern "C" int g2_sys_cmd_1091(UW a) { return VQP_system_cmd(SYS_CMD_1091, a, 0); }
