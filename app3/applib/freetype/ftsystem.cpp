// FreeType's system port: its memory from a variable-size pool of FT_FONT_HEAP bytes taken once
// from the system heap, and its streams over the file API. FreeType receives both through its
// public interface (a memory record for FT_New_Library, a stream record for FT_Open_Face).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <storage/ff.h>

#include "ftfont/ft_font.h"

namespace {

// Gives FreeType its memory and its file access. ft_port_start must come first, since allocation
// fails until G_pool holds a pool; once it does, a further start returns at once. A stream keeps
// its file in descriptor.pointer, which ft_port_stream_open sets, stream_read uses and
// stream_close closes and clears.
constexpr const char *PORT_PATH = "freetype/base/ftsystem";
ID G_pool;
void *G_heap_raw;

void *assert_fail(int line)
{
    log_printf_color(COLOR_RED, "assertion failed on line %d of file %s\n", line, PORT_PATH);
    return nullptr;
}

// A count of 0 is FreeType's request for a seek: there 0 means done and anything else an error.
// For a real read the result is the number of bytes, so there 0 is the failure.
unsigned long stream_read(FT_Stream s, unsigned long offset, unsigned char *buf, unsigned long count)
{
    ff_file *f = static_cast<ff_file *>(s->descriptor.pointer);
    if (!f) return count ? 0 : 1;
    if (!count && offset > s->size) return 1;
    if (offset != s->pos && ff_fseek(f, int64_t(offset), 0) != 0) return count ? 0 : 1;
    if (!count) return 0;
    return ff_fread(buf, 1, UW(count), f);
}

void stream_close(FT_Stream s)
{
    if (s->descriptor.pointer) ff_fclose(static_cast<ff_file *>(s->descriptor.pointer));
    s->descriptor.pointer = nullptr;
    s->size = 0;
    s->base = nullptr;
}

}  // namespace

extern "C" int ft_port_start(void)
{
    if (G_pool > 0) return 0;
    void *p = nullptr;
    if (get_mpl_align_buf_heap(&p, &G_heap_raw, FT_FONT_HEAP, 32, 1) != 0 || !p) return assert_fail(__LINE__), -1;
    const T_CMPL c = {0, FT_FONT_HEAP, p};
    const ER_ID id = acre_mpl(&c);
    if (id <= 0) {
        // Without a pool the buffer goes back to the heap. G_pool is not set, so a later start can
        // try again.
        rel_mpl_align_buf_heap(G_heap_raw, 1);
        G_heap_raw = nullptr;
        return assert_fail(__LINE__), -1;
    }
    G_pool = ID(id);
    log_printf("ft_heap id %d", int(G_pool));
    return 0;
}

extern "C" int ft_port_heap_id(void) { return G_pool; }

extern "C" void *ft_port_alloc(long size)
{
    if (G_pool <= 0 || size <= 0) return assert_fail(__LINE__);
    VP p = nullptr;
    // pget_mpl polls: a full pool fails at once instead of making the task wait.
    if (pget_mpl(G_pool, UINT(size), &p) != E_OK || !p) return assert_fail(__LINE__);
    memset(p, 0, size_t(size));
    return p;
}

extern "C" void ft_port_free(void *block)
{
    if (G_pool > 0 && block && rel_mpl(G_pool, block) != E_OK) assert_fail(__LINE__);
}

// When growing fails, the old block is left intact and still belongs to the caller. Growing from
// 100 to 400 copies 100 bytes and leaves the rest zero.
extern "C" void *ft_port_realloc(long cur, long size, void *block)
{
    if (!block) return assert_fail(__LINE__);
    if (size <= cur) return block;
    void *n = ft_port_alloc(size);
    if (!n) return nullptr;
    memcpy(n, block, size_t(cur));
    ft_port_free(block);
    return n;
}

extern "C" int ft_port_stream_open(FT_StreamRec_ *s, const char *path)
{
    if (!s) return FT_Err_Invalid_Stream_Handle;
    s->descriptor.pointer = nullptr;
    s->pathname.pointer = const_cast<char *>(path);
    s->size = 0;
    s->pos = 0;
    s->base = nullptr;
    // The callbacks are set only on success, so after an error there is nothing to close and the
    // caller just frees its record.
    s->read = nullptr;
    s->close = nullptr;
    ff_file *f = path ? ff_fopen(path, "rb") : nullptr;
    if (!f) return FT_Err_Cannot_Open_Resource;
    if (ff_fseek(f, 0, 2) != 0) {
        ff_fclose(f);
        return FT_Err_Cannot_Open_Resource;
    }
    const int64_t n = ff_ftell(f);
    if (n <= 0) {
        ff_fclose(f);
        return FT_Err_Cannot_Open_Stream;
    }
    ff_fseek(f, 0, 0);
    s->size = static_cast<unsigned long>(n);
    s->descriptor.pointer = f;
    s->read = stream_read;
    s->close = stream_close;
    return 0;
}
