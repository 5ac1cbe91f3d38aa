// The display middleware's OSD layer: the double-buffered OSD buffer, its placement in the device
// frame, the buffer switches and fills, the colour table in the DSP's YCbCr form, and the OSD
// parameters kept in two banks per kind so that the next frame's can be prepared while the
// current ones are shown.
#include <string.h>

#include <arch/cache.h>

#include "core/heap.h"
#include "core/print.h"
#include "d1_internal.h"
#include "vout/vout_hw.h"
#include "vout/vout_set.h"

namespace d1 {

namespace {

template <typename T> T *ptr(UW p) { return reinterpret_cast<T *>(uintptr_t(p)); }
UB *bytes(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

constexpr W OSD_ALIGN = 4096;
constexpr UW CLUT_ALPHA_AT = 768;   // the converted alphas follow the 256 Y, Cb, Cr entries

// A bank word: its channel and addressed bank; false when it only made bank 1 live.
struct bank_ref {
    // Filled by bank_word even when it returns false; the other two fields are set only when it
    // returns true.
    int ch;
    int bank;
    // Judged after any switch in the same word, so a word that makes bank 0 live yields bank 0
    // with this set, and its record goes on to the hardware. For a bank that is not live the
    // record is only stored.
    bool live;
};
bool bank_word(UW word, int kind, bank_ref *r)
{
    // Bit 0 is the channel for each parameter kind, so the result stays within the two-entry
    // tables.
    r->ch = int(word & 1);
    guard g;
    W &live = s.live[kind][r->ch];
    // The bank 1 switch is tested first and wins when both switch bits are set. It returns before
    // a record is looked at, so callers answer 0 and ignore whatever came with the word.
    if (word & D1_BANK1_LIVE) {
        live = 1;
        return false;
    }
    if (word & D1_BANK0_LIVE) {
        live = 0;
        r->bank = 0;
    } else {
        // Addressing a bank this way leaves the live index alone, which is how the next frame's
        // values are prepared while the others are shown.
        r->bank = word & D1_BANK_BIT ? 1 : 0;
    }
    r->live = r->bank == live;
    return true;
}

// Halving towards minus infinity.
W half_down(W v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Takes no lock itself; the callers here read it while holding the guard.
bool device_set(int ch) { return s.chan[ch].dev.type != D1_DEV_NONE; }

// The colour-table entry i of the record into the channel's buffer.
void convert_entry(UB *yuv, UB *alpha, const UB *rgb, const UB *a4, UW i)
{
    const int64_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    // The weights are 24-bit fixed point and sum to exactly 2^24, so white stays 255. Pure red
    // (255, 0, 0) gives y = 76, then cb = 85 and cr = 255.
    const int64_t y = (5016387 * r + 9848226 * g + 1912603 * b) >> 24;
    // Rounds towards minus infinity for negative values too, without shifting a negative number
    // right; clamp then brings those results to 0.
    auto floor_div24 = [](int64_t v) { return v >= 0 ? v >> 24 : -((-v + (1 << 24) - 1) >> 24); };
    const int64_t cb = floor_div24((int64_t(1) << 31) + 9479127 * (b - y));
    const int64_t cr = floor_div24((int64_t(1) << 31) + 11962155 * (r - y));
    auto clamp = [](int64_t v) { return UB(v < 0 ? 0 : v > 255 ? 255 : v); };
    yuv[3 * i] = clamp(y), yuv[3 * i + 1] = clamp(cb), yuv[3 * i + 2] = clamp(cr);
    // Without an alpha table each entry counts as 15 and comes out as 255. Otherwise the low four
    // bits are widened: 0 stays 0, 1 becomes 24, 14 becomes 232 and 15 becomes 255.
    const UB a = a4 ? UB(a4[i] & 0xf) : 15;
    alpha[i] = a == 15 ? 255 : a == 0 ? 0 : UB(16 * a + 8);
}

// Converts into the channel's own buffer and hands that to the register layer. An index below
// VOUT_CLUT_ENTRIES refreshes one entry, any other index the whole table. The lock covers only the
// record; the conversion runs after it is released.
int osd_clut(int ch, const d1_clut_req *r)
{
    if (!r || !r->rgb) return -1;
    UB *buf;
    {
        guard g;
        buf = bytes(s.osd[ch].clut_buf);
        // The source pointers are recorded before the buffer is checked, so they are kept even
        // when the call then fails for want of a buffer.
        s.osd[ch].clut_rgb = UW(uintptr_t(r->rgb));
        s.osd[ch].clut_alpha = UW(uintptr_t(r->alpha));
    }
    if (!buf) return -1;
    UB *alpha = buf + CLUT_ALPHA_AT;
    // The table is already Y, Cb, Cr: the register layer takes it raw.
    if (r->index < VOUT_CLUT_ENTRIES) {
        // The index is applied to source and destination alike, so r->rgb must point to the start
        // of the table, not to the single changed entry.
        convert_entry(buf, alpha, r->rgb, r->alpha, r->index);
        vout_hw_set_clut_entry(ch, r->index, buf, alpha, 1);
    } else {
        for (UW i = 0; i < VOUT_CLUT_ENTRIES; i++) convert_entry(buf, alpha, r->rgb, r->alpha, i);
        vout_hw_load_clut(ch, buf, alpha, 1);
    }
    return 0;
}

// A shown value of 1 means buf0 is on screen and buf1 is free to draw in; any other value picks
// buf0.
UW hidden_half(const d1_osd &o) { return o.shown == 1 ? o.buf1 : o.buf0; }
// The pitch is in pixels, hence the factor for the format: 1080 lines at pitch 1920 and 2 bytes a
// pixel make 4147200 bytes. Reads the records without locking, so call it with the guard held.
UW half_bytes(int ch) { return UW(s.osd[ch].osd_h) * UW(s.osd[ch].osd_p) * UW(bytes_per_pixel(s.chan[ch].osd_fmt)); }

int osd_fill(int ch, UW f)
{
    guard g;
    d1_osd &o = s.osd[ch];
    // Kept even when there is no buffer yet, because osd_alloc clears a new buffer with this byte.
    o.fill = W(f & 0xff);
    // A size of 0 means the module owns no buffer. buf0 may then hold an address supplied by the
    // client, which osd_place copies there, and that memory is not filled.
    if (!o.buf0 || !o.size) return 0;
    if (s.osd_dbuf) {
        const UW n = half_bytes(ch);
        memset(bytes(hidden_half(o)), int(f & 0xff), n);
        // The fill went through the CPU cache; the clean writes it to memory, where the display
        // hardware reads it.
        cache_clean_d_range(bytes(hidden_half(o)), n);
        // Only the hidden half has been filled so far. The flag makes the next old-style switch
        // fill the other half too.
        o.clear_pending = 1;
    } else {
        memset(bytes(o.buf0), int(f & 0xff), UW(o.size));
        cache_clean_d_range(bytes(o.buf0), UW(o.size));
    }
    return 0;
}

int osd_switch_old(UW word, const d1_osd_entry *rec)
{
    log_printf("[Display] This API is too old and would happen unexpected error!!!");
    log_printf("[Display] Please use new API ~DS_DISPLAY_SWITCH_BUFFER~, and tell me the buffur address to switch!!!");
    bank_ref b;
    if (!bank_word(word, KIND_ADDR, &b)) return 0;
    const int ch = b.ch;
    // With a record the call only stores the addressed bank's entry; without one it flips between
    // the two buffers of the stored entry.
    if (rec) {
        guard g;
        s.entry[ch][b.bank] = *rec;
        return 0;
    }
    UW show, n;
    d1_osd_entry e;
    {
        guard g;
        if (!s.osd_dbuf) return -1;
        e = s.entry[ch][b.bank];
        n = half_bytes(ch);
    }
    // The flip in steps: with shown at 1, buf1 is put on screen, buf0 becomes the other half, and
    // shown turns to 2. The next call goes back the same way.
    const bool first_shown = e.shown == 1;
    show = first_shown ? e.buf1 : e.buf0;
    // A bank that is not live changes nothing on screen, yet its shown value below still flips.
    if (b.live && show) {
        cache_clean_d_range(bytes(show), n);
        disp_update_osd_addr(0, show + UW(e.offset), ch);
    }
    guard g;
    d1_osd &o = s.osd[ch];
    const UW other = first_shown ? e.buf0 : e.buf1;
    // Completes an earlier osd_fill with the same byte, once, on the half that was just replaced.
    if (o.clear_pending && other) {
        memset(bytes(other), o.fill, n);
        cache_clean_d_range(bytes(other), n);
        o.clear_pending = 0;
    }
    s.entry[ch][b.bank].shown = first_shown ? 2 : 1;
    // hidden_half and osd_fill work from the channel's record, which follows bank 0's entry only.
    if (b.bank == 0) o.shown = s.entry[ch][0].shown;
    return 0;
}

int osd_alloc(UW word, const W *size)
{
    log_printf("[Display] This API is too old and would happen unexpected error!!!");
    log_printf("[Display] Please use new API ~DS_DISPLAY_SET_GDA_SIZE~,and also allocate buffer by yourself!!!");
    bank_ref b;
    // Allocation exists for bank 0 alone; a word for bank 1 is answered with 0 and does nothing.
    if (!bank_word(word, KIND_GEOMETRY, &b) || b.bank != 0) return 0;
    const int ch = b.ch;
    W w, h, bpp, old_size;
    UW old_raw, old_buf;
    bool differs;
    d1_win win;
    // Looked up before the guard below because win_lookup takes the mutex itself. The result, 1
    // for a matching preset and 0 for the whole frame, later serves as osd_place's set_win.
    const int preset = win_lookup(ch, D1_WIN_OSD, &win);
    {
        guard g;
        UW *g0 = s.bank[KIND_GEOMETRY][ch][0];
        // Without a size the one last stored in bank 0 is used again.
        if (size) g0[0] = UW(size[0]), g0[1] = UW(size[1]);
        w = W(g0[0]), h = W(g0[1]);
        const d1_osd &o = s.osd[ch];
        const d1_win &sw = s.chan[ch].scene[D1_WIN_OSD];
        // Compares with the current buffer size and the scene's OSD window. When nothing differs,
        // the buffer, its contents and the placement are all left alone.
        differs = w != o.osd_w || h != o.osd_h || win.x != sw.x || win.y != sw.y || win.w != sw.w || win.h != sw.h;
        bpp = bytes_per_pixel(s.chan[ch].osd_fmt);
        old_size = o.size, old_raw = o.raw, old_buf = o.buf0;
    }
    if (w <= 0 || h <= 0) return -1;
    if (differs) {
        log_printf("[Display] : ds_d1_alloc_osd, chan = %d, width = %d, height = %d", ch, int(w), int(h));
        const W row = w * bpp;
        // Rows are padded in bytes: below 1024 to a full 1024, otherwise to a multiple of 32. At 2
        // bytes a pixel, width 360 gives 720, padded to 1024 (512 pixels), and width 1366 gives
        // 2732, padded to 2752.
        const W pitch = row < 1024 ? (row + 1023) & ~1023 : (row + 31) & ~31;
        W total = h * pitch;
        if (s.osd_dbuf) total *= 2;
        UW raw = old_raw, buf = old_buf;
        W have = old_size;
        // A buffer that is large enough is reused. When buf0 is only a client's address the
        // recorded size is 0, so this test still leads to an allocation.
        if (!old_buf || total > old_size) {
            // The new buffer first: the old one stays when none can be had.
            void *a = nullptr, *r = nullptr;
            if (get_mpl_align_buf_heap(&a, &r, UW(total), OSD_ALIGN, 1) != 0 || !a) {
                log_printf("[Display] ds_d1_alloc_osd: no memory for %d bytes, the buffer stays as it was", int(total));
                return -1;
            }
            // The allocator is given back its raw pointer, not the aligned address that is used
            // for drawing.
            if (old_raw) rel_mpl_align_buf_heap(reinterpret_cast<void *>(uintptr_t(old_raw)), 1);
            raw = UW(uintptr_t(r)), buf = UW(uintptr_t(a)), have = total;
            T_RMPL rm = {};
            ref_mpl(MPL_ID_NCACHED, &rm);
            if (ch == 1) log_printf("@@@@@@ (D1_VOUT_FCHAN_OUTPUT buf) Remain HEAP_MPLID: %d @@@@@@", int(rm.fmplsz));
            else log_printf("@@@@@@ (D1_VOUT_DCHAN_OUTPUT buf) Remain HEAP_MPLID: %d @@@@@@", int(rm.fmplsz));
        }
        guard g;
        d1_osd &o = s.osd[ch];
        o.raw = raw, o.buf0 = buf, o.size = have;
        memset(bytes(buf), o.fill, UW(have));
        cache_clean_d_range(bytes(buf), UW(have));
        o.osd_w = w, o.osd_h = h, o.osd_p = pitch / bpp;
        // A shown value of 0 means double buffering has not started; 1 declares buf0 to be on
        // screen.
        if (s.osd_dbuf && o.shown == 0) o.shown = 1, o.clear_pending = 0;
        // The split uses the size actually held, not the size needed, so in a reused larger buffer
        // the second half starts further on. Without double buffering both pointers are equal.
        o.buf1 = s.osd_dbuf ? buf + UW(have / 2) : buf;
        // The old-style entry and the address words of bank 0 must follow the new buffer, or a
        // later switch or placement would use the released one.
        s.entry[ch][0] = {o.shown, o.buf0, o.buf1, o.addr_offset};
        s.bank[KIND_ADDR][ch][0][0] = o.buf0;
        s.bank[KIND_ADDR][ch][0][1] = UW(o.addr_offset);
        s.addr_set[ch] = 1;
    }
    bool live_addr, place;
    UW addr;
    W p;
    {
        guard g;
        // The new address was written to bank 0, so it is sent to the hardware only while that
        // bank is the live one.
        live_addr = s.live[KIND_ADDR][ch] == 0;
        addr = s.osd[ch].buf0 + UW(s.osd[ch].addr_offset);
        place = differs && (s.chan[ch].vout_enable & D1_LAYER_OSD) && device_set(ch);
        p = s.osd[ch].osd_p;
        // Remembered so that the next call with the same size and window finds no difference.
        if (differs) s.chan[ch].scene[D1_WIN_OSD] = win;
    }
    if (differs && live_addr) disp_update_osd_addr(0, addr, ch);
    log_printf("Do allocate buffer.");
    // Called with the guard released, since osd_place locks for itself.
    if (place) return osd_place(ch, w, h, p, win.x, win.y, win.w, win.h, preset);
    return 0;
}

int osd_switch(UW word, const d1_osd_addr_req *r)
{
    bank_ref b;
    if (!bank_word(word, KIND_ADDR, &b)) return 0;
    if (!r) return -1;
    {
        guard g;
        s.bank[KIND_ADDR][b.ch][b.bank][0] = r->addr;
        s.bank[KIND_ADDR][b.ch][b.bank][1] = UW(r->offset);
        if (r->addr) s.addr_set[b.ch] = 1;
    }
    // A zero address in the live bank is stored but not sent, so the picture stays. The offset is
    // added in bytes.
    if (b.live && r->addr) return disp_update_osd_addr(0, r->addr + UW(r->offset), b.ch);
    return 0;
}

int osd_geometry(UW word, const d1_osd_geometry *r)
{
    bank_ref b;
    if (!bank_word(word, KIND_GEOMETRY, &b)) return 0;
    const int ch = b.ch;
    // Preparing the other bank only copies the record; the checks and the placement below are for
    // the live bank.
    if (!b.live) {
        if (r) {
            guard g;
            memcpy(s.bank[KIND_GEOMETRY][ch][b.bank], r, sizeof *r);
        }
        return 0;
    }
    if (!r) return b.bank == 0 ? osd_place_live(ch) : 0;
    // Worked on as a copy: the window may be replaced, and the address word is given another
    // meaning before it is stored.
    d1_osd_geometry q = *r;
    bool place;
    if (b.bank == 0) {
        if (q.addr) {
            guard g;
            s.bank[KIND_ADDR][ch][0][0] = q.addr;
            s.addr_set[ch] = 1;
        } else {
            log_printf("[Display] No buffur address, would use the address set last time.");
            guard g;
            // The last address may be used again only for a buffer of the same size as the one
            // placed last; otherwise the client must supply a new one.
            if (!s.addr_set[ch] || q.buf_w != s.osd[ch].osd_w || q.buf_h != s.osd[ch].osd_h) {
                log_printf("[Display] Size changed!Please reallocate buffur and set address again.");
                return -1;
            }
        }
        W set_win = 1;
        // No window size means the OSD preset for this device, or the whole frame when none
        // matches. In the latter case set_win is 0 and osd_place works out the position.
        if (q.osd_w == 0 || q.osd_h == 0) {
            d1_win w;
            set_win = win_lookup(ch, D1_WIN_OSD, &w);
            q.osd_x = w.x, q.osd_y = w.y, q.osd_w = w.w, q.osd_h = w.h;
        }
        guard g;
        // The address is already in its own bank, so this word now carries the set_win flag, which
        // osd_place_live reads back as v[7].
        q.addr = UW(set_win);
        memcpy(s.bank[KIND_GEOMETRY][ch][0], &q, sizeof q);
        place = (s.chan[ch].vout_enable & D1_LAYER_OSD) && device_set(ch);
    } else {
        guard g;
        // Bank 1 is placed with set_win at 0, so its osd_x and osd_y are stored but the position
        // is computed.
        q.addr = 0;
        memcpy(s.bank[KIND_GEOMETRY][ch][1], &q, sizeof q);
        place = (s.chan[ch].vout_enable & D1_LAYER_OSD) && device_set(ch);
    }
    if (!place) return 0;
    return osd_place(ch, q.buf_w, q.buf_h, q.buf_p, q.osd_x, q.osd_y, q.osd_w, q.osd_h, W(q.addr));
}

int osd_video_src(UW word, const UB *rec)
{
    bank_ref b;
    if (!bank_word(word, KIND_OSD_VIDEO, &b)) return 0;
    if (!rec) return -1;
    // The value is little-endian in bytes 4 and 5: 0x34, 0x12 reads as 0x1234.
    const UW src = rec[0], value = UW(rec[4] | rec[5] << 8);
    {
        guard g;
        s.bank[KIND_OSD_VIDEO][b.ch][b.bank][0] = src;
        s.bank[KIND_OSD_VIDEO][b.ch][b.bank][1] = value;
    }
    return b.live ? dsp_set_osd_video_mode(b.ch, int(src), value) : 0;
}

}  // namespace

int osd_place_live(int ch)
{
    UW q[BANK_WORDS];
    W idx;
    {
        guard g;
        idx = s.live[KIND_GEOMETRY][ch];
        memcpy(q, s.bank[KIND_GEOMETRY][ch][idx], sizeof q);
    }
    log_printf("[Display] No parameter, use OSD parameter in pri_cmd, and user_idx = %d", int(idx));
    const W *v = reinterpret_cast<const W *>(q);
    // A record without a window size, such as a bank that was never filled, counts as nothing to
    // place and is not an error.
    if (v[5] == 0 || v[6] == 0) {
        log_printf("The width or height for osd display is 0");
        return 0;
    }
    log_printf("[chan, buf_w, buf_h, buf_p, osd_x, osd_y, osd_w, osd_h, set_win] =");
    log_printf("[%d %d %d %d %d %d %d %d %d]", ch, int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), int(v[5]),
               int(v[6]), int(v[7]));
    return osd_place(ch, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

int osd_place(int ch, W buf_w, W buf_h, W buf_p, W osd_x, W osd_y, W osd_w, W osd_h, W set_win)
{
    // Zero sizes would divide by zero below.
    if (buf_w <= 0 || buf_h <= 0 || osd_w <= 0 || osd_h <= 0 || buf_p <= 0) {
        log_printf("[Display] OSD placement with a zero size refused");
        return -1;
    }
    W dev_w, dev_h, mode, bpp;
    bool il;
    {
        guard g;
        dev_w = s.chan[ch].dev_w, dev_h = s.chan[ch].dev_h, mode = s.rescale[ch];
        il = interlaced(s.chan[ch]);
        bpp = bytes_per_pixel(s.chan[ch].osd_fmt);
    }
    if (osd_w > dev_w || osd_h > dev_h) {
        // A window larger than the device frame takes the OSD off the screen, by the same call
        // layer_off uses, rather than leaving the old placement.
        disp_vout_set_osd_param(0, ch);
        log_printf("OSD display out of vout range");
        return -1;
    }
    const bool plain = mode == 0 || mode == 2 || mode == 3;
    W vs = 1, zx = 1, zy = 1, sw, sh;
    // At equal width and an exact multiple of the height, lines are skipped: 1920x2160 shown in
    // 1920x1080 gives vs = 2, so every second line is read.
    if (buf_w == osd_w && buf_h > osd_h && buf_h % osd_h == 0) {
        vs = buf_h / osd_h, sw = osd_w, sh = osd_h;
    } else {
        // A smaller buffer keeps its own size as the source. In the modes that are not plain a
        // whole-number zoom is recorded: 640 shown at 1920 gives zx = 3.
        if (buf_w < osd_w) sw = buf_w, zx = plain ? 1 : osd_w / buf_w;
        else sw = mode == 2 ? buf_w : osd_w;
        if (buf_h < osd_h) sh = buf_h, zy = plain ? 1 : osd_h / buf_h;
        else if (mode == 2) sh = buf_h;
        else vs = buf_h / osd_h, sh = osd_h;
    }
    // Skipping lines is done by stretching the pitch: vs = 2 steps over two buffer rows for each
    // output line.
    const W pitch = buf_p * vs;
    W x, y;
    if (set_win && !(osd_x == D1_WIN_CENTRE && osd_y == D1_WIN_CENTRE)) {
        x = osd_x, y = osd_y;
    } else if (mode == 0 || mode == 2) {
        // Centres the window in the frame: 1280 in 1920 gives x = 320.
        x = half_down(dev_w - osd_w), y = half_down(dev_h - osd_h);
    } else {
        // A buffer larger than its window gets a negative offset, (1280 - 1920) / 2 = -320, which
        // is turned into a start address below so that the middle of the buffer is shown.
        x = buf_w > osd_w ? half_down(osd_w - buf_w) : half_down(dev_w - osd_w);
        y = buf_h > osd_h ? half_down(osd_h - buf_h) : half_down(dev_h - osd_h);
    }
    UW addr;
    {
        guard g;
        d1_osd &o = s.osd[ch];
        // The record's osd_w and osd_h hold the buffer's size, not the window's; osd_geometry
        // compares against them and half_bytes multiplies by them.
        o.osd_w = buf_w, o.osd_h = buf_h, o.osd_p = buf_p;
        o.zoom_x = zx, o.zoom_y = zy;
        o.osd_off_x = x, o.osd_off_y = y;
        // Addresses and geometry have separate live banks, so the address may come from bank 1
        // while the geometry is bank 0's.
        const W live = s.live[KIND_ADDR][ch];
        o.addr_offset = W(s.bank[KIND_ADDR][ch][live][1]);
        addr = s.bank[KIND_ADDR][ch][live][0] + UW(o.addr_offset);
        if (!o.size) o.buf0 = s.bank[KIND_ADDR][ch][live][0];
    }
    if (il) sh /= 2, y /= 2;
    // A negative position moves the start address, in bytes of the pixel format.
    if (x < 0) addr += UW(-x * bpp), x = 0;
    // With x = -320, y = -10, pitch 1920 and 2 bytes a pixel, the start moves by 640 + 38400 =
    // 39040 bytes.
    if (y < 0) addr += UW(-y * pitch * bpp), y = 0;
    log_printf("[chan, buf_w, buf_h, buf_p, osd_x, osd_y, osd_w, osd_h, vs] =");
    log_printf("[%d %d %d %d %d %d %d %d %d]", ch, int(sw), int(sh), int(pitch), int(x), int(y), int(osd_w), int(osd_h),
               int(vs));
    return hw_scaler(ch, sw, sh, pitch, x, y, osd_w, osd_h, vs, addr);
}

void osd_free_all(void)
{
    // A zero raw pointer marks a channel without a buffer of its own; a client's address in buf0
    // is neither released nor cleared.
    for (d1_osd &o : s.osd)
        if (o.raw) {
            rel_mpl_align_buf_heap(reinterpret_cast<void *>(uintptr_t(o.raw)), 1);
            o.raw = o.buf0 = o.buf1 = 0;
            o.size = 0;
        }
}

int osd_cmd(UW cmd, UW p1, UW p2)
{
    const int ch = int(p1 & 1);
    switch (cmd) {
    case D1_CMD_OSD_CLUT: return osd_clut(ch, ptr<const d1_clut_req>(p2));
    case D1_CMD_OSD_FILL: return osd_fill(ch, p2);
    case D1_CMD_OSD_SWITCH_OLD: return osd_switch_old(p1, ptr<const d1_osd_entry>(p2));
    case D1_CMD_OSD_ALLOC: return osd_alloc(p1, ptr<const W>(p2));
    case D1_CMD_OSD_ALPHA: {
        // Read as signed before limiting, so 0xffffffff becomes 0 and 300 becomes 255.
        const W a = W(p2) < 0 ? 0 : W(p2) > 255 ? 255 : W(p2);
        {
            guard g;
            s.osd[ch].alpha = a;
        }
        return disp_vout_set_osd_global_blend(ch, UW(a));
    }
    case D1_CMD_OSD_RECORD: {
        const int c = int(p1 & 1);
        if (!p2) return -1;
        guard g;
        // With the top bit set the caller gets a pointer to the module's own record instead of a
        // copy, and later reads through it happen outside the lock.
        if (p1 & 0x80000000u) *ptr<const d1_osd *>(p2) = &s.osd[c];
        else *ptr<d1_osd>(p2) = s.osd[c];
        return 0;
    }
    case D1_CMD_OSD_ADDR: {
        UW *out = ptr<UW>(p2);
        if (!out) return -1;
        guard g;
        const W live = s.live[KIND_ADDR][ch];
        *out = s.bank[KIND_ADDR][ch][live][0] + s.bank[KIND_ADDR][ch][live][1];
        return 0;
    }
    case D1_CMD_OSD_VIDEO_SRC: return osd_video_src(p1, ptr<const UB>(p2));
    case D1_CMD_OSD_GEOMETRY: return osd_geometry(p1, ptr<const d1_osd_geometry>(p2));
    case D1_CMD_OSD_SWITCH: return osd_switch(p1, ptr<const d1_osd_addr_req>(p2));
    case D1_CMD_OSD_VIDEO_ADDR: return dsp_update_osd_video_addr(ch, p2);
    case D1_CMD_OSD_VIDEO_WIN: {
        vout_osd_video_win *w = ptr<vout_osd_video_win>(p2);
        if (!w) return -1;
        w->vout_id = UB(ch);
        return dsp_set_osd_video_win(w);
    }
    case D1_CMD_OSD_VIDEO_MODE: {
        const W *ab = ptr<const W>(p2);
        return ab ? dsp_set_osd_video_mode(ch, ab[0] & 0xff, UW(ab[1] & 0xff)) : -1;
    }
    case D1_CMD_OSD_VIDEO_SETUP: {
        const W *v = ptr<const W>(p2);
        if (!v) return -1;
        // The OSD is off while its video source, window and address change, so no half-changed
        // set-up is shown; it is turned on again last.
        disp_vout_osd_ctrl(ch, 0);
        dsp_set_osd_video_mode(ch, v[0] & 0xff, UW(v[1] & 0xff));
        // The words are not in the structure's order: word 4 goes last, after words 5 and 6.
        const vout_osd_video_win w = {UB(ch), UH(v[2]), UH(v[3]), UH(v[5]), UH(v[6]), UH(v[4])};
        dsp_set_osd_video_win(&w);
        dsp_update_osd_video_addr(ch, UW(v[7]));
        disp_vout_osd_ctrl(ch, 1);
        return 0;
    }
    case D1_CMD_OSD_PLACE: {
        const d1_osd_geometry *g = ptr<const d1_osd_geometry>(p2);
        if (!g) return -1;
        // Goes straight to the scaler with the geometry and address as given; osd_place's banks,
        // centring and line skipping are not involved.
        return hw_scaler(ch, g->buf_w, g->buf_h, g->buf_p, g->osd_x, g->osd_y, g->osd_w, g->osd_h, 1, g->addr);
    }
    default: return -1;
    }
}

}  // namespace d1
