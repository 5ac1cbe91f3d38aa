// libFuzzer target (`make fuzz`): the three resource file parsers and the blits. The first byte
// picks bitmaps.bin, strings.bin, fonts.bin or a bare bitmap record; the rest is the file. The
// file API, the memory pool and the log are small stand-ins over the input; every buffer the
// service takes is given back after each input. Each canvas sits in a canary border that must
// stay untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "g2/g2_draw.h"
#include "g2/g2_res.h"
#include "res_internal.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"

namespace {

const uint8_t *file_data;
size_t file_size;
ff_file the_file;
int64_t pos;
// Raw pointers handed out by the pool. A released entry becomes null in place, so the final loop
// can free every entry without freeing one twice.
std::vector<void *> blocks;

constexpr UB CANARY = 0xa5;
// A 64 × 32 picture inside an 80 × 48 array. Row y starts at mem[(y + 8) * 80 + 8], so pixel (0,
// 0) is mem[648] and a write at x = -1 hits the border byte mem[647].
struct canvas {
    enum { W = 64, H = 32, B = 8 };
    UB mem[(W + 2 * B) * (H + 2 * B)];
    UB *rows[H];
    g2_canvas cv;
    explicit canvas(UB fmt)
    {
        memset(mem, CANARY, sizeof mem);
        for (int y = 0; y < H; y++) rows[y] = mem + (y + B) * (W + 2 * B) + B;
        cv = {rows, W, H, fmt, 1};
    }
    void check() const
    {
        for (int y = 0; y < H + 2 * B; y++)
            for (int x = 0; x < W + 2 * B; x++)
                if ((x < B || y < B || x >= W + B || y >= H + B) && mem[y * (W + 2 * B) + x] != CANARY) abort();
    }
};

void blit(const g2_bmp *b, int ox, int oy, const g2_rect &clip)
{
    canvas c(0);
    g2_dc dc;
    g2_dc_init(&dc, &c.cv);
    // The fields follow g2_dc_init so that the initialisation cannot replace them.
    dc.clip = clip;
    dc.bmp = b, dc.ox = ox, dc.oy = oy;
    g2_dc_run(&dc, G2_OP_BLIT);
    c.check();
}

void glyph(const g2_glyph_range *r, UW ch, int tx, int ty, UB fmt)
{
    canvas c(fmt);
    g2_dc dc;
    g2_dc_init(&dc, &c.cv);
    dc.range = r, dc.ch = ch, dc.tx = tx, dc.ty = ty, dc.text_color = 1, dc.edge_color = 2;
    g2_dc_run(&dc, G2_OP_GLYPH);
    c.check();
}

}  // namespace

// ---- the stand-ins ----

extern "C" {
ff_file *ff_fopen(const char *, const char *)
{
    pos = 0;
    return &the_file;
}
int ff_fclose(ff_file *) { return 0; }
// Bytes are copied up to the end of the input, but only whole items are counted: with 10 bytes
// left, 3 items of 4 bytes copy 10 bytes and return 2. The product is taken in 64 bits so that it
// cannot wrap.
UW ff_fread(void *buf, UW size, UW count, ff_file *)
{
    const uint64_t want = uint64_t(size) * count;
    if (pos < 0 || uint64_t(pos) >= file_size) return 0;
    const uint64_t n = want < file_size - uint64_t(pos) ? want : file_size - uint64_t(pos);
    memcpy(buf, file_data + pos, size_t(n));
    pos += int64_t(n);
    return size ? UW(n / size) : 0;
}
// A position past the end is accepted, and the next read there returns 0; only a negative one is
// refused.
int ff_fseek(ff_file *, int64_t off, int origin)
{
    const int64_t p = origin == 0 ? off : origin == 1 ? pos + off : int64_t(file_size) + off;
    if (p < 0) return -1;
    pos = p;
    return 0;
}
int64_t ff_ftell(ff_file *) { return pos; }
ID mpl_get_id(int index) { return index; }
// The extra align bytes leave room for rounding up, and the mask needs a power of two: with align
// 32, 0x1010 becomes 0x1020. Release takes the raw pointer, not the aligned one.
int get_mpl_align_buf(void **aligned, void **raw, UW size, UW align, ID)
{
    if (size > (64u << 20)) return -1;   // the pool is not that large
    void *p = malloc(size_t(size) + align);
    if (!p) return -1;
    blocks.push_back(p);
    *raw = p;
    *aligned = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(p) + align - 1) & ~uintptr_t(align - 1));
    return 0;
}
int rel_mpl_align_buf(void *raw, ID)
{
    for (void *&b : blocks)
        if (b == raw) {
            free(b);
            // malloc may hand the same address out again; a stale entry would then match as well.
            b = nullptr;
        }
    return 0;
}
int get_mpl_align_buf_heap(void **aligned, void **raw, UW size, UW align, int) { return get_mpl_align_buf(aligned, raw, size, align, 0); }
int rel_mpl_align_buf_heap(void *raw, int) { return rel_mpl_align_buf(raw, 0); }
int log_printf(const char *, ...) { return 0; }
int log_printf_color(int, const char *, ...) { return 0; }
int scardmgr_get_slot_info(int, scardmgr_slot_info *) { return -1; }
int VQP_system_cmd(UW, UW, UW) { return -1; }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const int kind = data[0] & 3;
    std::vector<uint8_t> copy(data + 1, data + size);   // exactly the input: reads past it are caught
    file_data = copy.data(), file_size = copy.size();
    const uint8_t *d = copy.data();
    const size_t n = copy.size();
    // Wraps round the input, so short files still supply placement bytes; an empty one gives 0 and
    // avoids a division by zero.
    auto byte = [&](size_t i) { return n ? d[i % n] : 0; };
    g2_cfg cfg{};
    cfg.w[G2_CFG_RES_EXTRA_BMP] = 2;
    g2_res_init(&cfg);
    switch (kind) {
    case 0:
        if (g2_res_bmp_open(G2_RES_SRC_ROMFS, "z:\\bitmaps.bin") == 0) {
            for (UW g = 0; g < 3; g++)
                for (UW id = 0; id < 40; id++) {
                    if (g2_res_bmp_get(g, id) != 0) continue;
                    const g2_bmp *b = nullptr;
                    g2_res_get_bmp_result(&b);
                    if (!b) continue;
                    g2_res_bmp_format(b);
                    blit(b, int(int8_t(byte(id))), int(int8_t(byte(id + 1))), g2_rect{0, 0, 63, 31});
                    // The clip can start outside the 64 × 32 canvas or have its left edge beyond
                    // its right one, for example 69 to 5.
                    blit(b, -3, 2, g2_rect{UH(byte(id + 2) % 70), UH(byte(id + 3) % 40), UH(byte(id + 4) % 70), 31});
                }
        }
        break;
    case 1:
        if (g2_res_str_open(G2_RES_SRC_ROMFS, "z:\\strings.bin") == 0) {
            static const UH hi[] = {'h', 'i', 0};
            for (UW l = 0; l < 4; l++)
                for (UW id = 0; id < 64; id++) {
                    if (g2_res_str_get(l, id) != 0) continue;
                    const UH *s = nullptr;
                    g2_res_get_str_result(&s);
                    // The length is dropped; walking to the terminator is the test, and it must
                    // come before the text is replaced.
                    if (s) g2_wstrlen(s);
                    g2_res_str_set(l, id, hi);
                }
        }
        break;
    case 2:
        if (g2_res_font_open(G2_RES_SRC_ROMFS, "z:\\fonts.bin") == 0) {
            UH text[16];
            for (int i = 0; i < 16; i++) text[i] = UH(byte(2 * i) | byte(2 * i + 1) << 8);
            for (UW f = 0; f < 4; f++) {
                g2_res_font_measure(f, text, 16);
                for (int i = 0; i < 16; i++) {
                    if (g2_res_font_get(f, text[i]) != 0) continue;
                    const g2_glyph_range *r = nullptr;
                    g2_res_get_range_result(&r);
                    glyph(r, text[i], int(int8_t(byte(i))), int(int8_t(byte(i + 7))), UB(i & 1 ? 3 : 0));
                }
                // Font 3 is then asked for after the release, so the calls on a released resource
                // run too.
                if (f == 2) g2_res_font_release();
            }
        }
        break;
    default: {
        // a bare record: its 16-byte header, then its pixels
        if (n < 16) break;
        g2_bmp b{};
        b.flags = d[0], b.bpp = d[1];
        // Width and height come straight from the input while size is the count of bytes really
        // there, so a record may claim far more pixels than it has.
        b.w = UH(d[2] | d[3] << 8), b.h = UH(d[4] | d[5] << 8);
        b.key = d[8];
        std::vector<UB> px(d + 16, d + n);
        b.data = px.data(), b.size = UW(px.size());
        blit(&b, int(int8_t(d[6])), int(int8_t(d[7])), g2_rect{0, 0, 63, 31});
        // At (60, 30) only 4 × 2 pixels can land on the canvas, while the clip may reach to column
        // 79 and row 39.
        blit(&b, 60, 30, g2_rect{UH(d[9] % 64), UH(d[10] % 32), UH(d[11] % 80), UH(d[12] % 40)});
        break;
    }
    }
    for (void *b : blocks) free(b);
    blocks.clear();
    return 0;
}
