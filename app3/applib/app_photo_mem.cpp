// The photo library's capture-memory callbacks (see app3/app_photo_mem.h).
#include <core/print.h>
#include <dsp/mem_budget.h>
#include <imgstill/raw_decomp.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <storage/ff.h>
#include <string.h>

#include <recorder/av_recorder.h>
#include <recorder/still_mem.h>

#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"

namespace {

// Recorder questions of the calculation (on the recorder as a whole).
constexpr UW REC_CMD_RESERVED_MB = 0xba0010ecu;   // out: the recorder's reserved DSP memory in MB
constexpr UW REC_CMD_HIST_COUNT = 0xba001108u;    // out: the histogram count
constexpr UW MB = 1024u * 1024u;
// Bytes set aside for the quick view. A fixed part plus at least the minimum gives a smallest
// share of 3283200.
constexpr UW QV_BASE = 2188800u, QV_MIN = 1094400u;
constexpr UW MAX_RAW = 64, MAX_YUV = 8;
constexpr UW DST_109 = 8294400u, DST_110 = 12441600u;
// ORed into a DSP address to form the address stored in the request. It is also the lowest address
// in_dram accepts.
constexpr UW DRAM_CACHED = 0xc0000000u;

// Values 0 to 100 form one family that takes its counts from the capture flags, apart from the
// collage. Values above 100 pick their counts by algorithm.
enum : UW { ALGO_COLLAGE = 5, ALGO_FAMILY_END = 100, ALGO_101 = 101, ALGO_MFHISO = 104, ALGO_105 = 105, ALGO_106 = 106,
            ALGO_107 = 107, ALGO_109 = 109, ALGO_NATURAL = 110, ALGO_HDR = 111, ALGO_123 = 123 };

// Rounds up to a multiple of a, so up(33, 32) is 64. The sum is 32-bit, so v must stay below the
// word's top by at least a - 1.
constexpr UW up(UW v, UW a) { return (v + a - 1) / a * a; }
constexpr UW down(UW v, UW a) { return v / a * a; }
template <typename T> UW addr(T *p) { return UW(uintptr_t(p)); }

const char *const TEXT_GENERIC = "Cap_mem_calc ERR!!!: Not enough memory!!";

struct region {
    UW start, size;
    UW end() const { return start + size; }
};

// Pairs the request with the memory left for stills and asks the DSP about both. The request is
// held by reference, so its geometry and flags must be settled before the queries.
struct calc {
    app_cap_mem_req &q;
    UW free;

    // The counts are parameters, not the request's own, because the callers try several pairs
    // before storing one.
    dsp_mem_req geometry(UW raw, UW yuv) const
    {
        dsp_mem_req r = {};
        r.f[DSP_MEM_RAW_W] = q.raw_w, r.f[DSP_MEM_RAW_H] = q.raw_h;
        r.f[DSP_MEM_MAIN_W] = q.main_w, r.f[DSP_MEM_MAIN_H] = q.main_h;
        r.f[DSP_MEM_P3_W] = q.scr_w, r.f[DSP_MEM_P3_H] = q.scr_h;
        r.f[DSP_MEM_P4_W] = q.thm_w, r.f[DSP_MEM_P4_H] = q.thm_h;
        r.f[DSP_MEM_RAW_NUM] = UH(raw), r.f[DSP_MEM_YUV_NUM] = UH(yuv);
        r.f[DSP_MEM_FAST] = (q.flags & APP_CAP_BURST) ? 1 : 0;
        r.f[DSP_MEM_CRAW] = (q.options & APP_CAP_OPT_CRAW) ? 1 : 0;
        return r;
    }
    // The raw buffers that fit the free memory with yuv YUV buffers.
    UW fit(UW yuv) const
    {
        dsp_mem_calc_rec rec = {};
        // The raw count goes in as 0 and the answer is read back from the same field.
        rec.req = geometry(0, yuv);
        rec.mem_size = free;
        // A failed query reads as no raw buffer fitting, which sends the callers to their
        // fallback.
        if (VQP_system_cmd(MW_SYS_DSP_MEM_BUF_NUM, q.proc_kind, addr(&rec)) < 0) return 0;
        return rec.req.f[DSP_MEM_RAW_NUM];
    }
    // The still processing's need for these counts.
    UW need(UW raw, UW yuv) const
    {
        dsp_mem_calc_rec rec = {};
        rec.req = geometry(raw, yuv);
        // A failed query returns the largest word, so the request looks too big for the free
        // memory.
        if (VQP_system_cmd(MW_SYS_DSP_MEM_CALC, q.proc_kind, addr(&rec)) < 0) return 0xffffffffu;
        return rec.result;
    }
};

// Zero and negative counts, -1 among them, ask for one picture.
UW count_of(W count) { return count > 0 ? UW(count) : 1u; }

// The two quick-view channels use one buffer, so the larger size is taken and not the sum.
// Channels not named in the options are skipped.
UW qv_share(const app_cap_mem_req &q)
{
    UW biggest = 0;
    for (int ch = 0; ch < 2; ch++) {
        if (!(q.options & (ch == 0 ? APP_CAP_OPT_QV_FCHAN : APP_CAP_OPT_QV_DCHAN))) continue;
        const UW w = q.qv_w[ch], h = q.qv_h[ch];
        // Width grows by 28/25 and moves to the next multiple of 32, height rounds up to 16, at
        // two bytes per pixel. For 960x640 the width is 1075 + 32 = 1107, down to 1088, and 1088 *
        // 640 * 2 = 1392640, above the minimum.
        const UW size = down(w * 28 / 25 + 32, 32) * down(h + 15, 16) * 2;
        if (size > biggest) biggest = size;
    }
    if (biggest < QV_MIN) biggest = QV_MIN;
    log_printf("c2qv %u + %u = %u", unsigned(QV_BASE), unsigned(biggest), unsigned(QV_BASE + biggest));
    return QV_BASE + biggest;
}

// Counts of the 0-100 family (not the collage); the text its shortfall prints.
const char *small_family(calc &c, UW &raw, UW &yuv)
{
    app_cap_mem_req &q = c.q;
    const UW want = count_of(q.count);
    const bool burst = q.flags & APP_CAP_BURST;
    const char *text = TEXT_GENERIC;
    // One of each is the plain single shot, and also what a burst keeps when its count does not
    // fit.
    raw = yuv = 1;
    // The order of the tests is the priority: raw selection, YUV selection, multi capture, then
    // burst alone. A multi capture that is also a burst is handled in the multi branch.
    if (q.flags & APP_CAP_RAW_SEL) {
        raw = q.select_count;
        text = "Cap_mem_calc ERR!!!: Not enough memory for RAWsel !!";
    } else if (q.flags & APP_CAP_YUV_SEL) {
        yuv = q.select_count;
        text = "Cap_mem_calc ERR!!!: Not enough memory for YUVsel !!";
    } else if (q.flags & APP_CAP_MULTI) {
        // For the other processing kinds the counts are fixed at two and two without asking the
        // DSP.
        if (q.proc_kind != 1 && q.proc_kind != 2 && q.proc_kind != 6) {
            raw = yuv = 2;
        } else {
            yuv = 2;
            raw = c.fit(2);
            // Gives up the second YUV buffer to make room for raws. If a burst of 8 fits 6 raws
            // beside two YUV buffers but 8 beside one, it ends with 8 and 1.
            if (raw < 2 || (raw <= 2 && (q.flags & APP_CAP_SEE_COUNTS)) || (burst && raw < want)) {
                yuv = 1;
                raw = c.fit(1);
            }
            if (raw == 0) {
                log_printf("Cap_mem_calc ERR!!!: Not enough memory for multi-cap!!");
                // Keeps one raw so that the request still describes a capture. The caller's sum of
                // the areas then decides whether that fits.
                raw = 1;
            } else if (burst) {
                // A burst that falls short keeps the raws that did fit, while one with room to
                // spare is trimmed to the count asked for.
                if (raw < want) log_printf("Cap_mem_calc ERR!!!: Not enough memory for multi-BURST!!");
                else raw = want;
            } else if (((q.flags & APP_CAP_SEE_COUNTS) || q.count != -1) && raw > want) {
                // A count of -1 without the see-counts flag skips this trim and keeps as many raws
                // as fit. With a count of 5 and room for 9, five remain.
                raw = want;
            }
        }
    } else if (burst) {
        // Two YUV buffers are preferred, and one is tried when the full burst does not fit beside
        // two.
        if (c.fit(2) >= want) {
            raw = want, yuv = 2;
        } else if (c.fit(1) >= want) {
            raw = want;
        } else {
            log_printf("Cap_mem_calc ERR!!!: Not enough memory for FAST/BURST!!");
        }
    }
    // A burst may hold more than 64 raws because its count comes from the caller, but the YUV
    // limit holds for it too.
    if (raw > MAX_RAW && !burst) raw = MAX_RAW;
    if (yuv > MAX_YUV) yuv = MAX_YUV;
    return text;
}

void other_counts(calc &c, UW &raw, UW &yuv)
{
    app_cap_mem_req &q = c.q;
    const UW want = count_of(q.count);
    // Algorithms without a case below keep one raw and one YUV buffer.
    raw = yuv = 1;
    switch (q.algo) {
    case ALGO_COLLAGE: {
        // One raw and one YUV buffer per collage cell, so 2 columns by 2 rows give 4 and 4. A
        // missing or empty layout counts as one cell.
        const UW cells = q.layout ? UW(q.layout->columns) * q.layout->rows : 1;
        raw = yuv = cells ? cells : 1;
        const UW buffer = up(q.collage_w, 16) * q.collage_h * 2;
        if (c.free < buffer) {
            raw = 1;
            if (c.free < buffer + c.need(raw, yuv)) log_printf("Cap_mem_calc ERR!!!: Not enough memory for COLLAGE !!");
        }
        break;
    }
    case ALGO_101:
        if (q.flags & APP_CAP_SEE_COUNTS) raw = c.fit(want), yuv = want;
        break;
    case ALGO_MFHISO:
    case ALGO_HDR: raw = q.select_count, yuv = 2; break;
    case ALGO_106:
    case ALGO_107: raw = want; break;
    case ALGO_109:
        yuv = want;
        // All or one: with 4 wanted and room for 3 the raw count is 1, while the YUV count stays
        // 4.
        raw = c.fit(want) < want ? 1 : want;
        break;
    case ALGO_NATURAL:
        raw = want, yuv = 2;
        // The smaller pair chosen on a shortage is not measured here but by the caller's final
        // sum.
        if (c.need(raw, yuv) > c.free) {
            log_printf("Cap_mem_calc ERR!!!: Not enough memory for NATURAL_CAPTURE !!");
            raw = 2, yuv = 1;
        }
        break;
    default: break;
    }
}

void print_areas(const app_cap_mem_req &q)
{
    log_printf("dst 0x%X, me1 0x%X, yuv 0x%X, raw 0x%X, hist 0x%X", unsigned(q.dst_addr), unsigned(q.me_addr),
               unsigned(q.yuv_addr), unsigned(q.raw_addr), unsigned(q.hist_addr));
}

// Lays the areas out from start in the algorithm's order.
void lay_out(app_cap_mem_req &q, UW start, UW hist, UW extra)
{
    UW at = start;
    // Places one area at the cursor and moves the cursor past it. An empty area gets address 0 and
    // takes no room. Nothing is aligned here, so an area starts exactly where the one before it
    // ends.
    auto take = [&at](UW &field, UW bytes) {
        field = bytes ? at : 0;
        at += bytes;
    };
    // The caller has already checked the 64-bit sum of the areas against the DSP memory, so these
    // 32-bit products do not wrap.
    const UW me = q.me_size * q.me_count, yuv = q.yuv_size * q.yuv_num, raw = q.raw_size * q.raw_num;
    UW extra_addr = 0;
    switch (q.algo) {
    case ALGO_MFHISO:
    case ALGO_HDR:
        // The multi-pass algorithms have the motion and YUV areas first and the raws after the
        // histogram. The order of the take calls is the memory order.
        take(q.me_addr, me), take(q.yuv_addr, yuv), take(q.dst_addr, q.dst_size), take(q.hist_addr, hist);
        take(q.raw_addr, raw);
        break;
    default:
        // This is a message and not a refusal: an algorithm outside the list, 0 included, is laid
        // out in this default order.
        if (q.algo != ALGO_105 && q.algo != ALGO_106 && q.algo != ALGO_107 && q.algo != ALGO_123)
            log_printf("Cap_mem_calc: no algorithm specified");
        take(q.dst_addr, q.dst_size), take(q.me_addr, me), take(q.raw_addr, raw), take(q.yuv_addr, yuv);
        take(q.hist_addr, hist);
        break;
    }
    take(extra_addr, extra);
    print_areas(q);
}

}  // namespace

// Works out the still buffers in steps that depend on each other: free memory less the quick-view
// share, then the size of one buffer of each type, then the counts that fit, then, if asked, the
// addresses. Returns -1 for a null request or a layout too big for the DSP memory. A shortage
// found while counting is printed and does not fail the call.
extern "C" int Cap_mem_calc(app_cap_mem_req *req)
{
    if (!req) return -1;
    app_cap_mem_req &q = *req;
    // Starts at zero, so a query that fills nothing in counts as no memory.
    region dsp = {}, pjpeg = {};
    VQP_system_cmd(MW_SYS_DSP_BUF_INFO, addr(&dsp.start), addr(&dsp.size));
    VQP_system_cmd(MW_SYS_PJPEG_BUF_INFO, addr(&pjpeg.start), addr(&pjpeg.size));
    UW reserved_mb = 0;
    if (app_rec_cmd_ptr(REC_CMD_RESERVED_MB, 0, &reserved_mb) < 0) reserved_mb = 0;
    // The sum is taken in 64 bits because two 32-bit sizes can exceed a word. The subtraction
    // below stops at zero instead of wrapping.
    const uint64_t both = uint64_t(dsp.size) + pjpeg.size, reserved = uint64_t(reserved_mb) * MB;
    UW free = both > reserved ? UW(both - reserved) : 0;

    const UW share = qv_share(q);
    log_printf("dsp_mem_size %u %u", unsigned(dsp.size), unsigned(pjpeg.size));
    // The share is added to what the request already holds, so a second call with the same request
    // adds it again. It is counted even when no still buffers are wanted.
    q.total += share;
    free = free > share ? free - share : 0;
    if (q.mem_mode == APP_CAP_MEM_NONE) {
        q.raw_num = q.yuv_num = 0;
        return 0;
    }

    const bool craw = q.options & APP_CAP_OPT_CRAW;
    // A compressed row takes 54 bits per 8 samples, rounded up to whole 32-bit words and then to
    // 32 bytes. For a width of 4000 that is 27000 bits, 844 words, 3376 bytes and a pitch of 3392,
    // against 8000 uncompressed.
    q.raw_pitch = up(craw ? ((q.raw_w + 7u) / 8 * 54 + 31) / 32 * 4 : UW(q.raw_w) * 2, 32);
    q.raw_size = q.raw_pitch * q.raw_h;
    UW extra = 0, hist = 0;
    const bool multipass_me = q.algo == ALGO_MFHISO || q.algo == ALGO_HDR;
    if (multipass_me) {
        extra = up(108 * q.raw_pitch, 32);
        UW count = 0;
        if (app_rec_cmd_ptr(REC_CMD_HIST_COUNT, 0, &count) < 0) count = 0;
        hist = count * 4;
        // Set before the sizes below, because a nonzero count selects the other YUV size formula.
        q.me_count = 2;
    }
    const UW width32 = up(q.main_w, 32);
    if (q.me_count) {
        // With motion pictures the YUV size is one byte per pixel and the motion picture a quarter
        // of the main one each way. For 4000x3000 that gives 12000000 bytes, and 1024 * 750 =
        // 768000 for the motion picture.
        q.yuv_size = width32 * q.main_h;
        q.me_size = up(q.main_w / 4u, 32) * (q.main_h / 4u);
    } else {
        const UW h16 = up(q.main_h, 16);
        const UW h = q.raw_h > h16 ? q.raw_h : h16;
        // A tenth more lines, rounded up, follow the picture. With main and raw heights of 3000, h
        // is 3008 and lines is 3008 + 301 = 3309, so a width of 4000 takes 26472000 bytes.
        const UW lines = up(h, 16) + (h * 10 + 99) / 100;
        q.yuv_size = lines * width32 * 2 + (q.algo == ALGO_107 ? (up(h, 16) - h) * width32 : 0);
        q.me_size = 0;
    }
    // The multi-pass result is a sixteenth of the picture each way at two bytes: for 4000x3000,
    // 256 * 187 * 2 = 95744. Other algorithms have a fixed size or none.
    q.dst_size = multipass_me ? up(q.main_w / 16u, 32) * (q.main_h / 16u) * 2
                 : q.algo == ALGO_109 ? DST_109 : q.algo == ALGO_NATURAL ? DST_110 : 0;

    calc c = {q, free};
    UW raw = 1, yuv = 1;
    const bool family = q.algo <= ALGO_FAMILY_END;
    const char *text = TEXT_GENERIC;
    if (family && q.algo != ALGO_COLLAGE) text = small_family(c, raw, yuv);
    else other_counts(c, raw, yuv);

    // Kept in 64 bits so that the comparisons below cannot wrap, even with the largest word from a
    // failed need query.
    const uint64_t extras = uint64_t(q.me_size) * q.me_count + q.dst_size + hist;
    const uint64_t need = c.need(raw, yuv);
    if (family) {
        // The family falls back to one raw and one YUV buffer. The algorithms above 100 print the
        // shortage and keep their counts, leaving a refusal to the layout check.
        if (free < need + extras) {
            log_printf("%s", text);
            raw = yuv = 1;
        }
    } else if (free < need + extras + extra) {
        log_printf("Cap_mem_calc ERR!!!: Not enough memory for MultiPass!!");
    }
    if (q.eval) {
        log_printf("Cfg_mem_calc(original): raw_buffer_num = %d yuv_buffer_num = %d multi(%d) burst(%d) mode_ext(%d)", int(raw),
                   int(yuv), (q.flags & APP_CAP_MULTI) ? 1 : 0, (q.flags & APP_CAP_BURST) ? 1 : 0, int(q.proc_kind));
        // Applied after the memory check, so an evaluated multi capture of algorithm 0 reports two
        // and two whatever was counted above.
        if (q.algo == 0 && (q.flags & APP_CAP_MULTI) && !(q.flags & APP_CAP_BURST)) raw = yuv = 2;
    }
    q.raw_num = UH(raw);
    q.yuv_num = UH(yuv);

    if (q.mem_mode == APP_CAP_MEM_LAYOUT) {
        const uint64_t total = uint64_t(q.me_size) * q.me_count + uint64_t(q.yuv_size) * yuv + uint64_t(q.raw_size) * raw +
                               q.dst_size + hist + extra;
        // The buffers go at the top of the DSP memory: what does not fit there is refused, never
        // placed below it.
        if (total > dsp.size) {
            log_printf("Cap_mem_calc ERR!!!: %llu bytes do not fit the DSP memory of %u", static_cast<unsigned long long>(total),
                       unsigned(dsp.size));
            // Zero counts tell the caller that no buffers were placed. The sizes worked out above
            // stay in the request.
            q.raw_num = q.yuv_num = 0;
            return -1;
        }
        // The areas end where the DSP memory ends. With memory from 0x08000000 to 0x0c000000 and a
        // total of 0x01000000, the start is 0x0b000000, stored as 0xcb000000, and 48 MB remain
        // below it.
        const UW start = (dsp.end() - UW(total)) | DRAM_CACHED;
        log_printf("Got internal memory start: 0x%08X, remain %d MB", unsigned(start),
                   int(((dsp.end() - UW(total)) - dsp.start) / MB));
        q.base = start;
        q.size = UW(total);
        lay_out(q, start, hist, extra);
    } else if (q.dst_size && q.dst_size <= dsp.size) {
        // Without a layout the result area alone gets an address, at the top of the DSP memory.
        q.dst_addr = (dsp.end() - q.dst_size) | DRAM_CACHED;
    }
    log_printf("Cap_mem_calc: raw_buffer_num = %d yuv_buffer_num = %d", int(q.raw_num), int(q.yuv_num));
    return 0;
}

// Answers with counts alone: it completes missing picture sizes and asks how many raws fit, but
// works out no buffer sizes or addresses. It returns 0 even when no raw fits, so the caller must
// look at raw_num.
extern "C" int dsc_cap_mem_calc(app_cap_mem_req *req)
{
    if (!req) return -1;
    app_cap_mem_req &q = *req;
    region dsp = {};
    VQP_system_cmd(MW_SYS_DSP_BUF_INFO, addr(&dsp.start), addr(&dsp.size));
    UW free = q.given_size ? q.given_size : dsp.size;
    if (!(q.options & APP_CAP_OPT_NO_SPARE_RAW)) {
        // Holds back four times the raw picture at 21/25 byte per sample. For 4000x3000 the row is
        // 3360 bytes and the spare 40320000. The product is 64-bit so that it cannot wrap before
        // the comparison.
        const uint64_t spare = uint64_t(up(UW(q.raw_w) * 21 / 25, 32)) * q.raw_h * 4;
        free = free > spare ? UW(free - spare) : 0;
    }
    // If either side is zero both are replaced, so a width and a height from different sources are
    // not mixed.
    if (!q.main_w || !q.main_h) q.main_w = q.raw_w, q.main_h = q.raw_h;
    if (!q.scr_w || !q.scr_h) q.scr_w = q.scr_act_w, q.scr_h = q.scr_act_h;
    if (!q.thm_w || !q.thm_h) q.thm_w = q.thm_act_w, q.thm_h = q.thm_act_h;
    // Bit 0 marks a screen size that differs from the actual one, bit 1 a thumbnail size. The test
    // must follow the defaults above, so that a filled-in size counts as equal.
    q.size_differs = UB(((q.scr_w != q.scr_act_w || q.scr_h != q.scr_act_h) ? 1 : 0) |
                        ((q.thm_w != q.thm_act_w || q.thm_h != q.thm_act_h) ? 2 : 0));
    calc c = {q, free};
    const bool burst = q.flags & APP_CAP_BURST;
    const bool single = !(q.flags & (APP_CAP_MULTI | APP_CAP_BURST));
    // A single capture gets one YUV buffer even when more are requested.
    UW yuv = q.yuv_num && !single ? q.yuv_num : 1;
    UW raw = c.fit(yuv);
    // The assignment inside the call also lowers the count that is stored below.
    if (raw == 0 && yuv > 1) raw = c.fit(yuv = 1);
    const UW want = count_of(q.count);
    if (raw == 0) log_printf("dsc_cap_mem_calc ERR!!!: Not enough memory for multi-cap!!");
    else if (burst && raw < want) log_printf("dsc_cap_mem_calc ERR!!!: Not enough memory for multi-BURST!!");
    if (raw > MAX_RAW && !burst) raw = MAX_RAW;
    if (yuv > MAX_YUV) yuv = MAX_YUV;
    q.raw_num = UH(raw);
    q.yuv_num = UH(yuv);
    log_printf("dsc_cap_mem_calc: raw_buf_num = %d, yuv_buf_num = %d", int(raw), int(yuv));
    return 0;
}

namespace {

// The recorder's request in the library's terms: its counts, geometry, still-processing kind and
// placement; the quick-view sizes it does not carry count as none (the smallest share).
app_cap_mem_req from_recorder(const dft_cap_mem_req &r)
{
    // Fields not set here stay zero. Thus given_size leaves the whole DSP memory as the starting
    // point, and eval leaves the counts as computed.
    app_cap_mem_req q{};
    q.flags = r.flags;
    q.algo = r.algo;
    q.count = r.count;
    q.raw_num = UH(r.raw_buffer_num), q.yuv_num = UH(r.yuv_buffer_num);
    q.layout = r.algo == ALGO_COLLAGE ? app_photo_collage_layout() : nullptr;
    q.raw_w = r.raw_w, q.raw_h = r.raw_h;
    q.main_w = r.main_w, q.main_h = r.main_h;
    q.scr_w = q.scr_act_w = r.scr_w, q.scr_h = q.scr_act_h = r.scr_h;
    q.thm_w = q.thm_act_w = r.thm_w, q.thm_h = q.thm_act_h = r.thm_h;
    q.collage_w = r.main_w, q.collage_h = r.main_h;
    q.proc_kind = r.channel;
    q.mem_mode = r.place == 1 ? APP_CAP_MEM_LAYOUT : 0;
    q.me_count = r.me1_num;
    // Compression is the one option carried over, so the spare raw memory is held back in
    // dsc_cap_mem_calc for recorder requests.
    q.options = (r.layout & CAP_LAYOUT_CRAW) ? APP_CAP_OPT_CRAW : 0;
    q.select_count = r.select_count;
    return q;
}

void to_recorder(const app_cap_mem_req &q, dft_cap_mem_req &r)
{
    r.raw_buffer_num = q.raw_num, r.yuv_buffer_num = q.yuv_num;
    // The recorder's total receives the size of the laid-out areas, not q.total, which collects
    // the quick-view share.
    r.base = q.base, r.total = q.size;
    r.raw_addr = q.raw_addr, r.yuv_addr = q.yuv_addr, r.me1_addr = q.me_addr, r.dst_addr = q.dst_addr;
    r.hist_addr = q.hist_addr;
    r.raw_size = q.raw_size, r.yuv_size = q.yuv_size, r.me1_size = q.me_size, r.dst_size = q.dst_size;
    r.raw_pitch = q.raw_pitch;
    r.me1_num = q.me_count;
    // A zero size does not overwrite the recorder's own, while one completed from the raw size is
    // passed back.
    if (q.main_w && q.main_h) r.main_w = q.main_w, r.main_h = q.main_h;
}

int through(dft_cap_mem_req *req, int (*calc)(app_cap_mem_req *))
{
    if (!req) return -1;
    app_cap_mem_req q = from_recorder(*req);
    const int r = calc(&q);
    // Copied back on failure too, so the recorder sees the zeroed counts beside the error.
    to_recorder(q, *req);
    return r;
}

}  // namespace

extern "C" int app_photo_rec_cap_mem(dft_cap_mem_req *req) { return through(req, Cap_mem_calc); }
extern "C" int app_photo_rec_dsc_cap_mem(dft_cap_mem_req *req) { return through(req, dsc_cap_mem_calc); }

extern "C" void app_photo_pipe_in_use(UW rec_type)
{
    // The AV2 pipe gets the calculation that returns counts alone. Other pipe types get the full
    // one, which can also place the areas.
    const av_cap_mem_cb cb = rec_type == APP_PIPE_REC_AV2 ? app_photo_rec_dsc_cap_mem : app_photo_rec_cap_mem;
    app_photo_set_mem_cb(reinterpret_cast<const void *>(cb));
}

namespace {

// The camera's DRAM as the ARM addresses it.
constexpr UW DRAM_END = 0xd0000000u;
// The end may touch DRAM_END: 0xcff00000 with 0x100000 bytes passes, one byte more does not. The
// 64-bit sum keeps a large length from wrapping back into range.
bool in_dram(UW addr, uint64_t len) { return addr >= DRAM_CACHED && len != 0 && uint64_t(addr) + len <= DRAM_END; }

constexpr UW NAME_LEN = 64;
// Written by app_photo_load_and_process and read by app_photo_lload: entry 0 is the raw file,
// entry 1 the YUV file. New names replace the old ones.
char load_names[2][NAME_LEN];

int load_one(const char *name, UW dst, UW room)
{
    ff_file *f = ff_fopen(name, "r");
    if (!f) {
        log_printf("app_photo_lload error! can't open %s", name);
        return -1;
    }
    ff_stat st = {};
    // The size is checked before the read, since a longer file would run into the next buffer. A
    // shorter file is accepted and leaves the rest of its room untouched.
    if (ff_fstat_by_handle(f, &st) != 0 || st.size > room) {
        log_printf("app_photo_lload error! %s holds %llu bytes, more than the %u of its buffer", name,
                   static_cast<unsigned long long>(st.size), unsigned(room));
        ff_fclose(f);
        return -1;
    }
    const UW n = ff_fread(reinterpret_cast<void *>(uintptr_t(dst)), 1, UW(st.size), f);
    ff_fclose(f);
    if (n != st.size) {
        log_printf("app_photo_lload error! %s: %u of %llu bytes read", name, unsigned(n), static_cast<unsigned long long>(st.size));
        return -1;
    }
    log_printf("%s loaded to %X", name, unsigned(dst));
    return 0;
}

}  // namespace

extern "C" int app_photo_load_and_process(const char *raw_name, const char *yuv_name, UW width, UW height)
{
    // The longest name accepted is 63 characters, which leaves room for the terminator that strcpy
    // writes.
    if (!raw_name || !yuv_name || strlen(raw_name) >= NAME_LEN || strlen(yuv_name) >= NAME_LEN || !width || !height)
        return -1;
    strcpy(load_names[0], raw_name);
    strcpy(load_names[1], yuv_name);
    // The memory capture (count 1, 2-byte pixels, this loader) is the record library's.
    log_printf("app_rec_mem_capture not built");
    return -1;
}

extern "C" int app_photo_lload(UW address, UW size)
{
    const UW dst = address | DRAM_CACHED, half = size / 2;
    // Each file gets half the buffer, so a size of 0 or 1 is refused. With an odd size the last
    // byte stays unused.
    if (!half || !in_dram(dst, size)) {
        log_printf("app_photo_lload error! 0x%X + %u bytes do not lie in DRAM", unsigned(dst), unsigned(size));
        return -1;
    }
    int r = 0;
    for (UW i = 0; i < 2; i++)
        if (load_one(load_names[i], dst + i * half, half) < 0) r = -1;
    return r;
}

namespace {

// Sensor-image commands of the optical-black calculation.
constexpr UW SIMG_OB_AVAILABLE = 0xb600106eu, SIMG_CHANNEL = 0xb600106bu, SIMG_SENSOR_INFO = 0xb6001025u,
             SIMG_CMD_1073 = 0xb6001073u, SIMG_BLACK_GET = 0xb6001101u, SIMG_BLACK_SET = 0xb6001100u,
             SIMG_WINDOW = 0xb6001446u;
constexpr UW WINDOW_OB = 0x41u, WINDOW_ACTIVE = 1u;
constexpr UW SENSOR_INFO_BYTES = 64, BAYER_BYTE = 3;

// The window command fills this through its address, so the order and type of the fields must
// stay. They are signed because positions are subtracted.
struct ob_window {
    W x, y, w, h;
};

}  // namespace

// Measures the sensor's black level from the optical-black area of a raw picture and hands it back
// to the sensor. It averages the four positions of the 2x2 Bayer cell separately, so each colour
// position gets its own level. A failed check returns before the new levels are sent.
extern "C" int app_photo_ob_from_raw(const app_still_buf_info *info, UW index)
{
    if (!info || index >= APP_STILL_RAWS) return -1;
    if (VQP_sensor_img_cmd(SIMG_OB_AVAILABLE, 0, 0) <= 0) {
        log_printf("[decompress RAW] OB is not supported. ");
        return -1;
    }
    const UW ch = UW(VQP_sensor_img_cmd(SIMG_CHANNEL, 0, 0));
    UB sensor[SENSOR_INFO_BYTES] = {};
    VQP_sensor_img_cmd(SIMG_SENSOR_INFO, ch, addr(sensor));
    VQP_sensor_img_cmd(SIMG_CMD_1073, ch, 0);
    UH black[8] = {};
    // Read first because four of the eight words are replaced below and the others go back as they
    // were.
    VQP_sensor_img_cmd(SIMG_BLACK_GET, ch, addr(black));
    ob_window ob = {}, active = {};
    VQP_sensor_img_cmd(SIMG_WINDOW, WINDOW_OB, addr(&ob));
    VQP_sensor_img_cmd(SIMG_WINDOW, WINDOW_ACTIVE, addr(&active));
    // The picture starts at the active window's corner, so the black area is moved to that origin.
    // Rows are counted in pairs: a height of 33 gives 16 cells down.
    const W x0 = ob.x - active.x, y0 = ob.y - active.y, width = ob.w, rows = ob.h / 2;
    const UW pitch = info->raw_pitch;
    const bool packed = info->compressed;
    const UB *pic = reinterpret_cast<const UB *>(uintptr_t(info->raw_addr[index]));
    // Cells must lie inside the picture (a compressed row holds raw_w samples in its pitch).
    if (!pic || x0 < 0 || y0 < 0 || width < 2 || rows < 1 || UW(y0 + 2 * rows) > info->raw_h ||
        (packed ? UW(x0 + width) > info->raw_w : UW(x0 + width) * 2 > pitch))
        return -1;
    auto sample = [&](W y, W x) {
        if (packed) return UW(raw_decomp_get_sample_in(pic, pitch * info->raw_h, pitch, UW(y), UW(x)));
        UH v;
        // An uncompressed sample is two bytes, copied out instead of being read through a cast
        // pointer.
        memcpy(&v, pic + UW(y) * pitch + UW(x) * 2, sizeof v);
        return UW(v);
    };
    uint64_t sum[4] = {}, count[4] = {};
    auto each_cell = [&](auto &&f) {
        // Visits the area cell by cell and passes position 0 to 3 with its sample. An odd last
        // column is left out: a width of 5 gives two cells.
        for (W j = 0; j < rows; j++)
            for (W i = 0; 2 * i + 1 < width; i++) {
                const W y = y0 + 2 * j, x = x0 + 2 * i;
                const UW s[4] = {sample(y, x), sample(y, x + 1), sample(y + 1, x), sample(y + 1, x + 1)};
                for (int k = 0; k < 4; k++) f(k, s[k]);
            }
    };
    each_cell([&](int k, UW v) { sum[k] += v, count[k]++; });
    if (!count[0]) return -1;
    uint64_t lo[4], hi[4];
    for (int k = 0; k < 4; k++) {
        const uint64_t m = sum[k] / count[k];
        // Limits half the mean to either side, for dropping outliers. A mean of 256 gives 128 and
        // 384, and the limits themselves are excluded.
        lo[k] = m - m / 2, hi[k] = m + m / 2;
    }
    each_cell([&](int k, UW v) {
        if (v > lo[k] && v < hi[k]) sum[k] += v, count[k]++;
    });
    UH level[4];
    // Stores the complement of the mean cut to 16 bits, so a mean of 0x0100 becomes 0xfeff.
    for (int k = 0; k < 4; k++) level[k] = UH(~UW(sum[k] / count[k]));
    // The positions in the record's order for each Bayer pattern (top-left, top-right, bottom-left,
    // bottom-right = 0, 1, 2, 3).
    constexpr int order[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}};
    const UB bayer = sensor[BAYER_BYTE];
    // The pattern indexes the table above, so a value past its four rows must be stopped here.
    if (bayer > 3) return -1;
    // With pattern 1, word 0 takes the bottom-right level and word 3 the top-left one.
    for (int k = 0; k < 4; k++) black[k] = level[order[bayer][k]];
    VQP_sensor_img_cmd(SIMG_BLACK_SET, ch, addr(black));
    return 0;
}
