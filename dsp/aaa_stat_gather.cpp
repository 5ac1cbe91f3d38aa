// Gathering a frame's 3A statistics entries into the fixed RGB and CFA tables (see aaa_stat.h).
// The DSP may split a frame into up to four slices side by side: each slice's tile rows go to
// the output at the column offset of the slices before it, and the histograms are merged.
//
// The counts and indexes that steer the copies come from the DSP's own headers, so each is
// bounded by what the fixed outputs can hold before anything is copied.
#include <string.h>

#include <core/byteorder.h>

#include "dsp/aaa_stat.h"
#include "dsp/drvmsg.h"
#include "imgproc_state.h"

namespace {

const UB *ptr(UW a) { return reinterpret_cast<const UB *>(uintptr_t(a)); }

struct grid {
    unsigned cols, rows;    // header offsets of the column and row counts
    unsigned tile;          // bytes per tile
    unsigned out;           // where the table lies in the output
    UW room;                // tiles the output holds
    const char *bad;        // trace of a tile count beyond the room
};

constexpr grid awb = {AAA_HDR_AWB_COLS, 50, 10, AAA_CFA_AWB, 1024, "incorrect awb tile number:%d"};
constexpr grid cfa_ae = {AAA_HDR_AE_COLS, 54, 6, AAA_CFA_AE, 96, "incorrect ae tile number:%d"};
constexpr grid cfa_af = {AAA_HDR_AF_COLS, 58, 6, AAA_CFA_AF, 96, "incorrect af tile number:%d"};
constexpr grid rgb_af = {AAA_HDR_AF_COLS, 58, 6, AAA_RGB_AF, 96, "incorrect af tile number:%d"};
constexpr grid rgb_ae = {AAA_HDR_AE_COLS, 54, 2, AAA_RGB_AE, 96, "incorrect ae tile number:%d"};

// One kind of statistics: its grids in the order an entry packs them, then the histogram.
struct kind {
    int type;               // 0 CFA, 1 RGB (of get_aaa_stat_header)
    UW size;
    const grid *grids[3];
    unsigned ngrids;
    unsigned hist;
    unsigned user_addr;
    const char *slice_error, *src_trace, *ae_trace;
};

constexpr kind cfa_kind = {0, AAA_CFA_SIZE, {&awb, &cfa_ae, &cfa_af}, 3, AAA_CFA_HIST, AAA_CFA_USER_ADDR,
                           "CFA slice number error(%dx%d=%d)!!", "CFA src[%d]:0x%p", "__ae:0x%x"};
constexpr kind rgb_kind = {1, AAA_RGB_SIZE, {&rgb_af, &rgb_ae, nullptr}, 2, AAA_RGB_HIST, AAA_RGB_USER_ADDR,
                           "RGB slice number error(%dx%d=%d)!!", "RGB src[%d]:0x%p", "R__ae:0x%x"};

// Zeroes an output, keeping the caller's address word.
void zero_output(UB *out, UW size, unsigned user)
{
    UB keep[4];
    memcpy(keep, out + user, 4);
    memset(out, 0, size);
    memcpy(out + user, keep, 4);
}

struct slice {
    const UB *entry;
    const UB *hdr;
};

class gatherer {
public:
    gatherer(const aaa_gather_in &in, const kind &k, UW first, UW base, UW limit, UB *out)
        : in_(in), k_(k), first_(first), base_(base), limit_(limit), out_(out)
    {
    }

    // 0 with the output filled or left zeroed, -1 on a tile-count error.
    int run()
    {
        const UB *h0 = header_of(first_);
        if (!h0) return 0;
        const UW count = UW(h0[AAA_HDR_SLICES_X]) * h0[AAA_HDR_SLICES_Y];
        if (count > 4) {
            iav_drvmsg_printf(IAV_ERR, k_.slice_error, h0[AAA_HDR_SLICES_X], h0[AAA_HDR_SLICES_Y], count);
            return 0;
        }
        UW e = first_;
        for (UW i = 0; i < count; i++) {
            const UB *h = header_of(e);
            // A slice index beyond the four slots names no place in the output: dropped, so that
            // its slot stays empty and the output zeroed.
            if (h && h[AAA_HDR_SLICE_IDX_X] < 4) slices_[h[AAA_HDR_SLICE_IDX_X]] = {ptr(e), h};
            e = e + k_.size + k_.size > limit_ ? base_ : e + k_.size;
        }
        for (UW s = 0; s < count; s++)
            if (!slices_[s].entry) return 0;
        n_ = count;
        if (count == 0) return 0;
        if (!totals()) return -1;
        header_words();
        tiles();
        histograms();
        return 0;
    }

private:
    const UB *header_of(UW e) const
    {
        if (in_.still) return ptr(e);
        return in_.header ? in_.header(k_.type, int((e - base_) / k_.size)) : nullptr;
    }

    bool totals()
    {
        for (unsigned g = 0; g < k_.ngrids; g++) {
            const grid &gr = *k_.grids[g];
            UW rows = 0;
            total_[g] = 0;
            for (UW s = 0; s < n_; s++) {
                const UB *h = slices_[s].hdr;
                const UW tiles = rd_le16(h + gr.cols) * rd_le16(h + gr.rows);
                if (!in_.still && tiles > gr.room) {
                    iav_drvmsg_printf(IAV_ERR, gr.bad, gr.room);
                    return false;
                }
                total_[g] += rd_le16(h + gr.cols);
                if (rd_le16(h + gr.rows) > rows) rows = rd_le16(h + gr.rows);
            }
            // The stitched grid must fit the output too.
            if (total_[g] * rows > gr.room) {
                iav_drvmsg_printf(IAV_ERR, gr.bad, gr.room);
                return false;
            }
        }
        return true;
    }

    void header_words()
    {
        memcpy(out_, slices_[0].hdr, AAA_HDR_SIZE);
        const bool cfa_still = in_.still && k_.type == 0;
        if (!cfa_still) {
            wr_le16(out_ + 122, rd_le16(slices_[0].hdr + AAA_HDR_AWB_COLS));
            wr_le16(out_ + 124, rd_le16(slices_[0].hdr + AAA_HDR_AE_COLS));
            wr_le16(out_ + 126, rd_le16(slices_[0].hdr + AAA_HDR_AF_COLS));
            for (UW s = 1; s < n_; s++)
                for (unsigned w = 0; w < 3; w++) memcpy(out_ + 88 + 4 * w, slices_[s].hdr + 76 + 4 * w, 4);
        }
        for (unsigned g = 0; g < k_.ngrids; g++) wr_le16(out_ + k_.grids[g]->cols, total_[g]);
    }

    void tiles()
    {
        UW offset[3] = {};
        for (UW s = 0; s < n_; s++) {
            const UB *h = slices_[s].hdr;
            const UB *src = slices_[s].entry + AAA_TILES_AT;
            iav_drvmsg_printf(IAV_AAA, k_.src_trace, s, UW(uintptr_t(slices_[s].entry)));
            for (unsigned g = 0; g < k_.ngrids; g++) {
                const grid &gr = *k_.grids[g];
                const UW cols = rd_le16(h + gr.cols), rows = rd_le16(h + gr.rows);
                if (g == 1) iav_drvmsg_printf(IAV_AAA, k_.ae_trace, UW(uintptr_t(src)));
                if (total_[g] == cols)   // (one slice: its rows follow each other in the output too)
                    memcpy(out_ + gr.out, src, rows * cols * gr.tile);
                else
                    for (UW r = 0; r < rows; r++)
                        memcpy(out_ + gr.out + (r * total_[g] + offset[g]) * gr.tile, src + r * cols * gr.tile, cols * gr.tile);
                src += cols * rows * gr.tile;
                offset[g] += cols;
            }
            hist_src_[s] = src;
        }
    }

    void histograms()
    {
        UB *hist = out_ + k_.hist;
        const UW user = dsp_rd32(out_ + k_.user_addr);
        for (UW s = 0; s < n_; s++) {
            const UB *src = hist_src_[s];
            if (!in_.still && s == 0) {
                memcpy(hist, src, AAA_HIST_SIZE);
                continue;
            }
            if (!in_.still && s == 1 && in_.mode > 2 && user >= 0xc0000001u && user <= 0xcfffffffu) {
                // The caller asked for the second slice's histogram apart.
                memcpy(reinterpret_cast<void *>(uintptr_t(user)), src, AAA_HIST_SIZE);
                continue;
            }
            for (unsigned i = 0; i < AAA_HIST_SIZE; i += 4) {
                const UW a = dsp_rd32(hist + i), b = dsp_rd32(src + i);
                const UW sum = a + b;
                // The still capture's merge keeps the DSP's own 32-bit arithmetic.
                dsp_wr32(hist + i, in_.still || sum >= a ? sum : 0xffffffffu);
            }
        }
    }

    const aaa_gather_in &in_;
    const kind &k_;
    UW first_, base_, limit_;
    UB *out_;
    slice slices_[4] = {};
    const UB *hist_src_[4] = {};
    UW n_ = 0;
    UW total_[3] = {};
};

// Mode 0: the DSP delivered one entry of each kind; the grids come from the RGB entry's header.
int single_entry(const aaa_gather_in &in, UB *rgb_out, UB *cfa_out)
{
    const UB *rgb = ptr(in.rgb), *cfa = ptr(in.cfa);
    const UW awb_c = rgb[48], awb_r = rgb[50], ae_c = rgb[52], ae_r = rgb[54], af_c = rgb[56], af_r = rgb[58];
    const UW awb_n = awb_c * awb_r, ae_n = ae_c * ae_r, af_n = af_c * af_r;
    if (awb_n > 1024) return iav_drvmsg_printf(IAV_ERR, "incorrect awb tile number:%d", 1024), -1;
    if (ae_n > 96) return iav_drvmsg_printf(IAV_ERR, "incorrect ae tile number:%d", 96), -1;
    if (af_n > 96) return iav_drvmsg_printf(IAV_ERR, "incorrect af tile number:%d", 96), -1;
    zero_output(cfa_out, AAA_CFA_SIZE, AAA_CFA_USER_ADDR);
    zero_output(rgb_out, AAA_RGB_SIZE, AAA_RGB_USER_ADDR);
    memcpy(rgb_out, rgb, AAA_TILES_AT);
    memcpy(rgb_out + AAA_RGB_AF, rgb + AAA_TILES_AT, af_n * 6);
    memcpy(rgb_out + AAA_RGB_AE, rgb + AAA_TILES_AT + af_n * 6, ae_n * 2);
    memcpy(rgb_out + AAA_RGB_HIST, rgb + AAA_TILES_AT + af_n * 6 + ae_n * 2, AAA_HIST_SIZE);
    const imgproc::info &inf = imgproc::info_get();
    memcpy(cfa_out, cfa, AAA_TILES_AT);
    if (awb_n != inf.awb_tile_count) {
        iav_drvmsg_printf(IAV_AAA, "CFA awb_tile_count_runtime %d = %d x %d", awb_n, awb_c, awb_r);
        iav_drvmsg_printf(IAV_AAA, " != awb_tile_count %d", inf.awb_tile_count);
    }
    memcpy(cfa_out + AAA_CFA_AWB, cfa + AAA_TILES_AT, awb_n * 10);
    if (ae_n != inf.ae_tile_count) {
        iav_drvmsg_printf(IAV_AAA, "CFA ae_tile_count_runtime %d = %d x %d", ae_n, ae_c, ae_r);
        iav_drvmsg_printf(IAV_AAA, " != ae_tile_count %d", inf.ae_tile_count);
    }
    const UB *p = cfa + AAA_TILES_AT + awb_n * 10;
    memcpy(cfa_out + AAA_CFA_AE, p, ae_n * 6);
    memcpy(cfa_out + AAA_CFA_AF, p + ae_n * 6, af_n * 6);
    memcpy(cfa_out + AAA_CFA_HIST, p + ae_n * 6 + af_n * 6, AAA_HIST_SIZE);
    UB *const outs[2] = {rgb_out, cfa_out};
    for (UB *o : outs) {
        wr_le16(o + 122, awb_c);
        wr_le16(o + 124, ae_c);
        wr_le16(o + 126, af_c);
    }
    return 0;
}

}  // namespace

extern "C" int aaa_stat_gather(const aaa_gather_in *in, UB *rgb_out, UB *cfa_out)
{
    if (!in->still && in->mode == 0) return single_entry(*in, rgb_out, cfa_out);
    zero_output(cfa_out, AAA_CFA_SIZE, AAA_CFA_USER_ADDR);
    zero_output(rgb_out, AAA_RGB_SIZE, AAA_RGB_USER_ADDR);
    if (gatherer(*in, cfa_kind, in->cfa, in->cfa_base, in->cfa_limit, cfa_out).run() < 0) return -1;
    return gatherer(*in, rgb_kind, in->rgb, in->rgb_base, in->rgb_limit, rgb_out).run();
}
