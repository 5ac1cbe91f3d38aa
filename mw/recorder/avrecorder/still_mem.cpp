// Still-capture memory: the buffer counts of a capture within the DSP's memory and their
// placement at its top, and the hand-out of DSP memory to the recorder and the image pipeline.
// A shortage is answered with the smallest workable setting and a log line, never an error.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <dsp/mem_budget.h>
#include <mwsys/registry.h>
#include <mwsys/resource.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>

#include "recorder/recorder.h"
#include "recorder/still_mem.h"

namespace {

// Decides how many raw and YUV buffers a still capture gets, lays them out at the top of the DSP
// memory and shares that memory between the recorder and the image pipeline. Each request asks the
// system afresh for the memory regions; the budget commands then say what a geometry needs or how
// many raw buffers fit. The pipeline's frame buffer keeps the lower part, so it must be shrunk
// before the top is used and given its full size back afterwards. A single record remembers which
// pipe holds such a reservation.
UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
unsigned U(UW v) { return static_cast<unsigned>(v); }
UW a16(UW x) { return (x + 15) / 16 * 16; }
UW a32(UW x) { return (x + 31) / 32 * 32; }

// Capture placement treats the two regions as one, with the JPEG region directly after the DSP
// buffer; the hand-out functions further down use the DSP buffer alone.
struct dsp_memory {
    UW start, size;         // the DSP buffer
    UW jpeg_start, jpeg_size;
};

dsp_memory query_memory()
{
    dsp_memory m = {};
    // A failed query counts as a region of size 0, so later requests find no room instead of
    // working with a half-filled record.
    if (VQP_system_cmd(MW_SYS_DSP_BUF_INFO, addr_of(&m.start), addr_of(&m.size)) < 0)
        m.start = m.size = 0;
    if (VQP_system_cmd(MW_SYS_PJPEG_BUF_INFO, addr_of(&m.jpeg_start), addr_of(&m.jpeg_size)) < 0)
        m.jpeg_start = m.jpeg_size = 0;
    return m;
}

UW available_of(const dsp_memory &m)
{
    const UW avail = m.size + m.jpeg_size;
    log_printf("dsp_mem_size %d %d", static_cast<int>(avail), static_cast<int>(m.jpeg_size));
    return avail;
}

// The budget's answers: the bytes a capture needs, or (buffer count) the raw buffers that fit
// into mem. A failed query needs everything and fits nothing.
UW budget_need(UW kind, const dsp_mem_req &r)
{
    dsp_mem_calc_rec rec = {};
    rec.req = r;
    if (VQP_system_cmd(MW_SYS_DSP_MEM_CALC, kind, addr_of(&rec)) < 0)
        return 0xffffffffu;
    return rec.result;
}

UW budget_fit(UW kind, dsp_mem_req r, UW mem)
{
    dsp_mem_calc_rec rec = {};
    rec.req = r;
    rec.mem_size = mem;
    if (VQP_system_cmd(MW_SYS_DSP_MEM_BUF_NUM, kind, addr_of(&rec)) < 0)
        return 0;
    // The answer comes back in the raw count field of the request, which callers fill with 0
    // beforehand.
    return rec.req.f[DSP_MEM_RAW_NUM];
}

bool count_asked(W count, UW flags) { return count > 0 && (count != -1 || (flags & CAP_FLAG_NO_LIMIT)); }

// ---- the default calculation ----

dsp_mem_req geometry_of(const dft_cap_mem_req &q, UW raw, UW yuv)
{
    // Screennail and thumbnail sizes stay 0 unless the layout asks for them, so the budget sees no
    // such picture.
    dsp_mem_req r = {};
    r.f[DSP_MEM_RAW_W] = q.raw_w;
    r.f[DSP_MEM_RAW_H] = q.raw_h;
    r.f[DSP_MEM_MAIN_W] = q.main_w;
    r.f[DSP_MEM_MAIN_H] = q.main_h;
    r.f[DSP_MEM_P2_W] = q.yuv_w;
    r.f[DSP_MEM_P2_H] = q.yuv_h;
    if (q.layout & CAP_LAYOUT_SCREENNAIL) {
        r.f[DSP_MEM_P3_W] = q.scr_w;
        r.f[DSP_MEM_P3_H] = q.scr_h;
    }
    if (q.layout & CAP_LAYOUT_THUMBNAIL) {
        r.f[DSP_MEM_P4_W] = q.thm_w;
        r.f[DSP_MEM_P4_H] = q.thm_h;
    }
    r.f[DSP_MEM_RAW_NUM] = static_cast<UH>(raw);
    r.f[DSP_MEM_YUV_NUM] = static_cast<UH>(yuv);
    r.f[DSP_MEM_FAST] = (q.flags & CAP_FLAG_BURST) ? 1 : 0;
    r.f[DSP_MEM_CRAW] = (q.layout & CAP_LAYOUT_CRAW) ? 1 : 0;
    r.f[DSP_MEM_FMT] = (q.layout & CAP_LAYOUT_PASS) ? 1 : 0;
    return r;
}

// Ties the budget to one request. The budget query is not given the extra bytes, so both methods
// account for them separately.
struct cap_calc {
    dft_cap_mem_req &q;
    UW avail;
    UW extra;   // motion-estimation planes, destination plane and histogram

    bool fits(UW raw, UW yuv)
    {
        // Stores the answer in the request as a side effect. The sum is 64-bit because a failed
        // query answers 0xffffffff, and adding extra in 32 bits would wrap to a small need that
        // seems to fit.
        q.need = budget_need(q.channel, geometry_of(q, raw, yuv));
        return static_cast<uint64_t>(q.need) + extra <= avail;
    }
    UW fit_raw(UW yuv)
    {
        // The extra bytes come off first; if they alone use up the memory, the budget is asked
        // about 0 rather than a wrapped difference.
        return budget_fit(q.channel, geometry_of(q, 0, yuv), avail > extra ? avail - extra : 0);
    }
};

void sizes_of(dft_cap_mem_req &q, UW *me1_total, UW *hist)
{
    // Compressed raw takes 54 bits per 8 pixels, rounded up to 32-bit words; otherwise a pixel
    // takes 2 bytes. A width of 4000 gives 500 * 54 = 27000 bits, 844 words or 3376 bytes, and
    // 3392 after alignment to 32; uncompressed it is 8000.
    UW pitch = (q.layout & CAP_LAYOUT_CRAW) ? (((q.raw_w + 7u) / 8u * 54u + 31u) / 32u) * 4u : q.raw_w * 2u;
    pitch = a32(pitch);
    q.raw_pitch = pitch;
    q.raw_size = pitch * q.raw_h;
    // Without motion-estimation planes the YUV buffer has 2 bytes per pixel; with them it has 1,
    // and each plane is a quarter of the picture both ways. For 1920x1080 that is 270 lines of
    // 480, or 129600 bytes.
    if (!q.me1_num) {
        q.yuv_size = static_cast<UW>(q.yuv_w) * q.yuv_h * 2;
        q.me1_size = 0;
        *hist = 0;
    } else {
        q.yuv_size = static_cast<UW>(q.yuv_w) * q.yuv_h;
        q.me1_size = (q.yuv_h / 4u) * a32(q.yuv_w / 4u);
        *hist = CAP_HIST_BYTES;
    }
    *me1_total = q.me1_size * q.me1_num;
    // These two algorithms work on heights rounded up to 16. For 1920x1080 the YUV buffer grows by
    // 8 lines, 15360 bytes, and the destination plane takes 128 * 67 * 4 = 34304.
    if (q.algo == CAP_ALGO_68 || q.algo == CAP_ALGO_6B) {
        q.yuv_size += (a16(q.yuv_h) - q.yuv_h) * q.yuv_w;
        q.dst_size = a32(q.yuv_w / 16u) * (q.yuv_h / 16u) * 4u;
    } else {
        q.dst_size = 0;
    }
}

void counts_of(cap_calc &c)
{
    // Settles the counts in three ways: multi-pass keeps the caller's counts, a selection capture
    // takes one raw buffer and select_count YUV buffers, and the rest is worked out from the
    // memory. Whatever does not fit becomes one of each. That minimum is not tested here; place()
    // refuses it if it is still too large.
    dft_cap_mem_req &q = c.q;
    UW raw, yuv;
    if (q.algo > CAP_ALGO_MULTIPASS) {
        raw = q.raw_buffer_num;
        yuv = q.yuv_buffer_num;
        if (!c.fits(raw, yuv)) {
            log_printf("dft_cap_mem_calc ERR!!!: Not enough memory for MultiPass!!");
            raw = yuv = 1;
        }
    } else if (q.flags & (CAP_FLAG_RAW_SEL | CAP_FLAG_YUV_SEL)) {
        raw = 1;
        yuv = q.select_count;
        if (!c.fits(raw, yuv)) {
            log_printf((q.flags & CAP_FLAG_RAW_SEL) ? "dft_cap_mem_calc ERR!!!: Not enough memory for RAWsel !!"
                                                    : "dft_cap_mem_calc ERR!!!: Not enough memory for YUVsel !!");
            raw = yuv = 1;
        }
    } else {
        yuv = 2;
        const bool burst = q.flags & CAP_FLAG_BURST, multi = q.flags & CAP_FLAG_MULTI;
        if (!multi && !burst) {
            raw = yuv = 1;
        } else {
            // Burst alone needs one YUV buffer and as many raw ones as asked for. If fewer fit,
            // the shortage is logged and those that fit are used: 10 asked and 6 fitting gives 6.
            if (!multi) {
                yuv = 1;
                raw = c.fit_raw(yuv);
                if (raw == 0 || (q.count > 0 && raw < static_cast<UW>(q.count)))
                    log_printf("dft_cap_mem_calc ERR!!!: Not enough memory for FAST/BURST!!");
                else if (q.count > 0)
                    raw = static_cast<UW>(q.count);
            } else {
                raw = c.fit_raw(yuv);
                // A second YUV buffer is worth its memory only with at least as many raw buffers,
                // or strictly more for an unlimited capture. Otherwise it is given up and the raw
                // count is asked again, since the freed memory may hold more.
                if (raw < yuv || ((q.flags & CAP_FLAG_NO_LIMIT) && raw <= yuv)) {
                    yuv = 1;
                    raw = c.fit_raw(yuv);
                }
                if (raw == 0)
                    log_printf("dft_cap_mem_calc ERR!!!: Not enough memory for multi-cap!!");
                else if (!burst) {
                    // A count above what fits is cut down without a log line here, unlike in the
                    // burst cases.
                    if (count_asked(q.count, q.flags) && static_cast<UW>(q.count) < raw)
                        raw = static_cast<UW>(q.count);
                } else if (q.count > 0) {
                    if (static_cast<UW>(q.count) <= raw)
                        raw = static_cast<UW>(q.count);
                    else
                        log_printf("dft_cap_mem_calc ERR!!!: Not enough memory for multi-BURST!!");
                }
            }
            if (raw > CAP_MAX_RAW)
                raw = CAP_MAX_RAW;
            if (yuv > CAP_MAX_YUV)
                yuv = CAP_MAX_YUV;
        }
        // Tested again with the final counts, after the caps. A raw count of 0 goes straight to
        // the minimum.
        if (!raw || !c.fits(raw, yuv)) {
            log_printf("dft_cap_mem_calc ERR!!!: Not enough memory!!");
            raw = yuv = 1;
        }
    }
    q.raw_buffer_num = raw;
    q.yuv_buffer_num = yuv;
}

int place(dft_cap_mem_req &q, const dsp_memory &m, UW avail, UW me1_total, UW hist)
{
    // Totals are 64-bit so that a large size times a count cannot wrap and pass the comparison
    // with the memory size.
    const uint64_t yuv_total = uint64_t(q.yuv_size) * q.yuv_buffer_num;
    uint64_t raw_total = uint64_t(q.raw_size) * q.raw_buffer_num;
    // Raw buffers are padded to a multiple of 16 lines as well: a height of 3000 adds 8 lines of
    // raw_pitch bytes to each buffer.
    if (q.algo == CAP_ALGO_68 || q.algo == CAP_ALGO_6B)
        raw_total += uint64_t(a16(q.raw_h) - q.raw_h) * q.raw_pitch * q.raw_buffer_num;
    const uint64_t total = me1_total + yuv_total + raw_total + q.dst_size + hist;
    // Cleared before the size check, so a refused request does not keep addresses from an earlier
    // one.
    q.raw_addr = q.yuv_addr = q.me1_addr = q.dst_addr = q.hist_addr = 0;
    // Even the smallest setting may not fit: placing it anyway would put the buffers below the
    // DSP's memory.
    if (total > avail) {
        log_printf("dft_cap_mem_calc: capture needs %llu bytes, DSP memory has %u", static_cast<unsigned long long>(total),
                   U(avail));
        q.base = q.total = 0;
        return -1;
    }
    q.total = static_cast<UW>(total);
    // Ends the block exactly at the top of both regions and gives it its cached address. The check
    // above ensures that the subtraction cannot go below the start.
    q.base = (m.start + avail - q.total) | DSP_CACHED_ALIAS;
    log_printf("Got internal memory start: 0x%08X, remain %d MB", U(q.base), static_cast<int>((avail - q.total) >> 20));
    // Hands out addresses upwards from the base: destination plane, motion-estimation planes, the
    // YUV and raw buffers, then the histogram. A part of size 0 keeps address 0 and takes no room.
    UW at = q.base;
    if (q.dst_size) {
        q.dst_addr = at;
        at += q.dst_size;
    }
    if (me1_total) {
        q.me1_addr = at;
        at += me1_total;
    }
    const UW raw_bytes = static_cast<UW>(raw_total), yuv_bytes = static_cast<UW>(yuv_total);
    // Only this algorithm has YUV below raw. The others have raw first, including an unknown one,
    // which is just logged.
    if (q.algo == CAP_ALGO_68) {
        q.yuv_addr = at;
        q.raw_addr = at + yuv_bytes;
    } else {
        if (q.algo != CAP_ALGO_69 && q.algo != CAP_ALGO_6A && q.algo != CAP_ALGO_6B && q.algo != CAP_ALGO_7B)
            log_printf("dft_cap_mem_calc: no algorithm specified");
        q.raw_addr = at;
        q.yuv_addr = at + raw_bytes;
    }
    at += raw_bytes + yuv_bytes;
    if (hist)
        q.hist_addr = at;
    log_printf("Get from DSP: 0x%X me1 %d + yuv %d + raw %d + dst %d + hist %d= %d", U(q.base), static_cast<int>(me1_total),
               static_cast<int>(yuv_bytes), static_cast<int>(raw_bytes), static_cast<int>(q.dst_size),
               static_cast<int>(hist), static_cast<int>(q.total));
    log_printf("0x%X 0x%X 0x%X 0x%X 0x%X", U(q.dst_addr), U(q.me1_addr), U(q.yuv_addr), U(q.raw_addr), U(q.hist_addr));
    return 0;
}

// ---- the buffer configuration ----

UW kind_of(UB algo_kind)
{
    // The result selects the kind of budget query; algorithms other than these two share kind 0.
    switch (algo_kind) {
    case BUF_CFG_HISO: return 1;
    case BUF_CFG_LISO: return 2;
    default: return 0;
    }
}

dsp_mem_req geometry_of(const rec_buf_cfg_req &q, UW raw, UW yuv)
{
    // Same record as for the default calculation, but with the JPEG picture in place of the second
    // one, and with bits 1 and 2 of geo_flags switching screennail and thumbnail on.
    dsp_mem_req r = {};
    r.f[DSP_MEM_RAW_W] = q.cap_w;
    r.f[DSP_MEM_RAW_H] = q.cap_h;
    r.f[DSP_MEM_MAIN_W] = q.main_w;
    r.f[DSP_MEM_MAIN_H] = q.main_h;
    r.f[DSP_MEM_P5_W] = q.jpeg_w;
    r.f[DSP_MEM_P5_H] = q.jpeg_h;
    if (q.geo_flags & 0x2u) {
        r.f[DSP_MEM_P3_W] = q.scr_w;
        r.f[DSP_MEM_P3_H] = q.scr_h;
    }
    if (q.geo_flags & 0x4u) {
        r.f[DSP_MEM_P4_W] = q.thm_w;
        r.f[DSP_MEM_P4_H] = q.thm_h;
    }
    r.f[DSP_MEM_RAW_NUM] = static_cast<UH>(raw);
    r.f[DSP_MEM_YUV_NUM] = static_cast<UH>(yuv);
    r.f[DSP_MEM_FAST] = (q.flags & CAP_FLAG_BURST) ? 1 : 0;
    r.f[DSP_MEM_FMT] = q.passed;
    r.f[DSP_MEM_UNUSED] = q.geo_flags & 0x1u;
    return r;
}

}  // namespace

int dft_cap_mem_calc(dft_cap_mem_req *req)
{
    if (!req)
        return -1;
    dft_cap_mem_req &q = *req;
    const dsp_memory m = query_memory();
    const UW avail = available_of(m);
    UW me1_total = 0, hist = 0;
    // Sizes come before counts, because the planes, destination and histogram must be taken off
    // the memory before buffers are counted.
    sizes_of(q, &me1_total, &hist);
    cap_calc c = {q, avail, me1_total + q.dst_size + hist};
    counts_of(c);
    int r = 0;
    // Any other place value gets only sizes and counts; the addresses in the request are then left
    // as they were.
    if (q.place == 1)
        r = place(q, m, avail, me1_total, hist);
    log_printf("dft_cap_mem_calc: raw_buffer_num = %d yuv_buffer_num = %d", static_cast<int>(q.raw_buffer_num),
               static_cast<int>(q.yuv_buffer_num));
    return r;
}

// Fills in the buffer counts only and places nothing. A shortage shows in the log and in smaller
// counts, while the answer stays 0; only a null request gives -1.
int rec_get_buf_config(rec_buf_cfg_req *req)
{
    if (!req)
        return -1;
    rec_buf_cfg_req &q = *req;
    const UW avail = available_of(query_memory());
    const UW kind = kind_of(q.algo_kind);
    // Zero and negative counts both become 0, which below means that no number was asked for.
    const UW count = q.count > 0 ? static_cast<UW>(q.count) : 0;
    auto fits = [&](UW raw, UW yuv) { return budget_need(kind, geometry_of(q, raw, yuv)) <= avail; };
    auto fit_raw = [&](UW k, UW yuv) { return budget_fit(k, geometry_of(q, 0, yuv), avail); };
    UW raw = 0, yuv = 0;
    bool limit = true;
    if (q.flags & (CAP_FLAG_RAW_SEL | CAP_FLAG_YUV_SEL)) {
        const bool raw_sel = q.flags & CAP_FLAG_RAW_SEL;
        // The selected kind gets the full count and the other a single buffer.
        raw = raw_sel ? count : 1;
        yuv = raw_sel ? 1 : count;
        if (!fits(raw, yuv)) {
            log_printf(raw_sel ? "rec_get_buf_config ERR!!!: Not enough memory for RAWsel !!"
                               : "rec_get_buf_config ERR!!!: Not enough memory for YUVsel !!");
            raw = yuv = 1;
        }
        limit = false;
    } else {
        yuv = 2;
        const bool burst = q.flags & CAP_FLAG_BURST;
        if (!(q.flags & CAP_FLAG_MULTI)) {
            if (!burst) {
                // A plain single capture is answered with 0 buffers of both kinds.
                yuv = 0;
            } else {
                yuv = 1;
                // Burst is budgeted as kind 0 whatever algorithm the request names.
                raw = fit_raw(0, yuv);
                if (raw == 0 || raw < count)
                    log_printf("rec_get_buf_config ERR!!!: Not enough memory for FAST/BURST!!");
                else if (count)
                    raw = count;
            }
        } else if (kind == 1 || kind == 2) {
            const bool hiso = kind == 1;
            yuv = 1;
            raw = fit_raw(kind, yuv);
            if (raw == 0) {
                log_printf(hiso ? "rec_get_buf_config ERR!!!: Not enough memory for HISO!!"
                                : "rec_get_buf_config ERR!!!: Not enough memory for LISO!!");
            } else if (!burst) {
                if (count_asked(q.count, q.flags) && count < raw)
                    raw = count;
            } else if (count && count <= raw) {
                raw = count;
            } else {
                // Reached when more is asked than fits, and also when no count is given; either
                // way the number that fits stands.
                log_printf(hiso ? "rec_get_buf_config ERR!!!: Not enough memory for HISO multi-BURST!!"
                                : "rec_get_buf_config ERR!!!: Not enough memory for LISO multi-BURST!!");
            }
        } else {
            raw = yuv = 2;
            limit = false;
        }
    }
    // Selection counts and the fixed pair of the general case bypass this cap.
    if (limit && raw > CAP_MAX_RAW)
        raw = CAP_MAX_RAW;
    q.raw_buffer_num = static_cast<UH>(raw);
    q.yuv_buffer_num = static_cast<UH>(yuv);
    return 0;
}

// Answers the address of the top size bytes of the DSP buffer: start 0x10000000, size 0x08000000
// and a request of 0x01000000 give 0x17000000 before the alias bit is set. Nothing is recorded, so
// two calls on unchanged memory give overlapping areas.
int rec_get_dsp_memory(UW size, UW *addr)
{
    const dsp_memory m = query_memory();
    if (size > m.size) {
        log_printf("rec_get_dsp_memory fail dsp %d req %d", static_cast<int>(m.size), static_cast<int>(size));
        if (addr)
            *addr = 0;
        return -1;
    }
    const UW a = (m.start + m.size - size) | DSP_CACHED_ALIAS;
    log_printf("Got internal memory start: 0x%08X, remain %d MB", U(a), static_cast<int>((m.size - size) >> 20));
    if (addr)
        *addr = a;
    return 0;
}

int rec_set_dsp_frame_buffer(UW size)
{
    const dsp_memory m = query_memory();
    if (size > m.size) {
        log_printf("get dsp memory out of range %d %d", static_cast<int>(size), static_cast<int>(m.size));
        return -1;
    }
    log_printf("Internal Get %dMB Remain: %dMB", static_cast<int>(size >> 20), static_cast<int>((m.size - size) >> 20));
    // The pipeline keeps the lower part from the start, which leaves exactly the area that
    // rec_get_dsp_memory answers for the same size.
    const int r = VQP_sensor_img_cmd(SIMG_CMD_SET_FRAME_BUFFER, m.start, m.size - size);
    if (r < 0)
        log_printf("issue MW_IMG_SET_FRAME_BUFFER fail");
    return r;
}

int rec_release_dsp_memory(void)
{
    const dsp_memory m = query_memory();
    log_printf("release all dsp memory");
    return VQP_sensor_img_cmd(SIMG_CMD_SET_FRAME_BUFFER, m.start, m.size);
}

int rec_setup_dlft_img_buffer(UW, UW)
{
    UB cfg[MW_RES_CFG_SIZE] = {};
    UH height = 0;
    // Copied bytewise, because the field sits at a byte offset in a plain array and need not be
    // aligned.
    if (VQP_system_cmd(MW_SYS_RES_GET_CFG, static_cast<UW>(reinterpret_cast<uintptr_t>(cfg)), 0) == 0)
        memcpy(&height, cfg + RES_CFG_MAIN_HEIGHT, sizeof height);
    if (!height) {
        // A zero-sized buffer would leave the address of nothing in the global record.
        log_printf("rec_setup_dlft_img_buffer: no height in the resource configuration");
        return -1;
    }
    const UW size = static_cast<UW>(height) * DFLT_IMG_LINE_BYTES;
    // The aligned address is the one to use, while the raw one must be kept to give the block
    // back.
    void *p = nullptr, *raw = nullptr;
    const int r = get_mpl_align_buf(&p, &raw, size, 32, mpl_get_id(MPL_IDX_CACHED));
    if (r != 0) {
        log_printf("rec_setup_dlft_img_buffer: allocate dflt image buffer fail");
        return r;
    }
    // Filled before it is published in G_recorder. The old buffer is released only once the new
    // one exists, so a failed allocation leaves the earlier buffer in use.
    memset(p, 0, size);
    // A buffer set up before is given back (the new one takes its place).
    if (G_recorder.dflt_img_raw)
        rel_mpl_align_buf(G_recorder.dflt_img_raw, mpl_get_id(MPL_IDX_CACHED));
    G_recorder.dflt_img_addr = static_cast<UW>(reinterpret_cast<uintptr_t>(p));
    G_recorder.dflt_img_raw = raw;
    G_recorder.dflt_img_height = height;
    log_printf("ff_dlft_img_addr  0x%X w(%d)h(%d)", static_cast<unsigned>(G_recorder.dflt_img_addr),
               static_cast<int>(DFLT_IMG_WIDTH), static_cast<int>(height));
    return 0;
}

// ---- the DSP working memory a pipe reserves ----

namespace {

struct internal_mem {
    UW pipe;
    rec_internal_mem rec;   // size 0: nothing reserved
};
// One reservation for all pipes together: a new one replaces the old, whichever pipe made it.
internal_mem reserved;

uint64_t unit_bytes(UB unit)
{
    switch (unit) {
    case REC_MEM_UNIT_KB: return 1024u;
    case REC_MEM_UNIT_BYTE: return 1u;
    // Any other unit value counts as megabytes.
    default: return 1024u * 1024u;
    }
}

}  // namespace

// Drops the record only; the pipeline's frame buffer stays as it is.
void rec_internal_mem_forget(void) { reserved = internal_mem{}; }

// Reserves the top of the DSP memory for a pipe, or with size 0 gives back whatever is reserved,
// even by another pipe. A refused request leaves the earlier record in place.
int rec_internal_mem_reserve(UW pipe, const rec_internal_mem *req)
{
    if (!req)
        return -1;
    if (req->size == 0) {
        if (reserved.rec.size)
            rec_release_dsp_memory();
        rec_internal_mem_forget();
        return 0;
    }
    const uint64_t bytes = uint64_t(req->size) * unit_bytes(req->unit);
    // Calculated in 64 bits: 4095 MB still passes, while 4096 MB is exactly 2^32 and would become
    // 0 in a 32-bit size.
    if (bytes > 0xffffffffu) {
        log_printf("get dsp memory out of range %u", U(req->size));
        return -1;
    }
    // The image pipeline first gives up the top; only then is it handed out.
    UW a = 0;
    if (rec_set_dsp_frame_buffer(static_cast<UW>(bytes)) < 0)
        return -1;
    if (rec_get_dsp_memory(static_cast<UW>(bytes), &a) < 0 || a == 0) {
        // The frame buffer has already been shrunk for the new size, so it goes back to what the
        // earlier reservation needs, or to full size if there was none.
        if (reserved.rec.size)
            rec_set_dsp_frame_buffer(static_cast<UW>(reserved.rec.size * unit_bytes(reserved.rec.unit)));
        else
            rec_release_dsp_memory();
        return -1;
    }
    reserved.pipe = pipe;
    reserved.rec = rec_internal_mem{};
    // Size and unit are kept as requested, not in bytes, so users of the record must apply
    // unit_bytes() to them.
    reserved.rec.size = req->size;
    reserved.rec.unit = req->unit;
    reserved.rec.addr = a;
    return 0;
}

int rec_internal_mem_info(UW pipe, rec_internal_mem *out)
{
    // A pipe that holds nothing gets a zeroed record and still the answer 0; size 0 tells it so.
    if (!out)
        return -1;
    *out = reserved.rec.size && reserved.pipe == pipe ? reserved.rec : rec_internal_mem{};
    return 0;
}

int rec_internal_mem_release(UW pipe)
{
    // Only the pipe that holds the reservation may end it; a second release is refused as well.
    if (!reserved.rec.size || reserved.pipe != pipe) {
        log_printf("Release internal mem fail (%d)", -1);
        return -1;
    }
    const int r = rec_release_dsp_memory();
    // Forgotten even if the command failed, so the error is reported once and the pipe cannot
    // retry through here.
    rec_internal_mem_forget();
    return r < 0 ? r : 0;
}
