// The VBR calibration: a table of measured rate curves per encode size, frame rate, field mode
// and GOP, and the look-up that turns a requested bit rate into the encoder's VBR control byte;
// beside it the piecewise-linear look-up and two setters kept for the tuning tools.
#include <string.h>

#include <core/print.h>

#include "recorder/rec_enc.h"
#include "recorder/recorder.h"

// Rows: width, height, frame-rate code, field mode, pad, a, b, c, offset, M, N, IDR interval.
const rec_vbr_row rec_vbr_table[] = {
    {320, 240, 1, 1, 0, 2200.0f, -3200.0f, 1.0f, 0, 3, 15, 1},
    {432, 240, 1, 1, 0, 2039.93f, -3000.0f, 1.0f, 0, 3, 15, 1},
    {640, 480, 1, 1, 0, 640.0f, -800.0f, 1.0f, 0, 3, 15, 1},
    {640, 480, 1, 1, 0, 700.0f, 0.0f, 1.0f, 0, 1, 8, 1},
    {848, 480, 1, 1, 0, 237.49f, 0.0f, 1.0f, 0, 1, 8, 1},
    {848, 480, 1, 1, 0, 420.0f, -400.0f, 1.0f, 0, 3, 15, 1},
    {848, 480, 3, 1, 0, 380.0f, -350.0f, 1.0f, 0, 3, 15, 1},
    {1280, 720, 1, 1, 0, 200.0f, -150.0f, 1.0f, 0, 3, 15, 1},
    {1280, 720, 1, 1, 0, 230.0f, 0.0f, 1.0f, 0, 1, 8, 1},
    {1280, 720, 1, 1, 0, 190.0f, -120.0f, 1.0f, 0, 7, 49, 1},
    {1280, 720, 3, 1, 0, 180.84f, -166.67f, 1.0f, 0, 3, 15, 1},
    {1280, 720, 3, 1, 0, 210.0f, 0.0f, 1.0f, 0, 1, 8, 1},
    {1920, 1088, 1, 1, 0, 252.91f, 200.0f, 1.0f, 0, 3, 15, 1},
    {1920, 1088, 1, 1, 0, 280.0f, 150.0f, 1.0f, 0, 1, 8, 1},
    {1920, 1088, 1, 1, 0, 240.0f, 180.0f, 1.0f, 0, 7, 49, 1},
    {1920, 1088, 1, 1, 0, 250.0f, 190.0f, 1.0f, 0, 3, 30, 1},
    {1920, 1088, 0, 2, 0, 170.9f, 394.74f, 1.0f, 0, 3, 15, 1},
    {1920, 1088, 3, 1, 0, 160.0f, 120.0f, 1.0f, 0, 3, 15, 1},
    {1920, 1440, 25, 1, 0, 217.69f, -1.09f, 0.88f, 0, 3, 15, 1},
    {2560, 1440, 1, 1, 0, 150.0f, 100.0f, 1.0f, 0, 3, 15, 1},
    {4096, 2160, 25, 1, 0, 120.0f, 80.0f, 0.9f, 0, 3, 15, 1},
};
// Counted from the array, so a row added to the table joins the search without another change.
const unsigned rec_vbr_table_rows = sizeof rec_vbr_table / sizeof rec_vbr_table[0];

// Size, frame-rate code and field mode must match exactly; the GOP only ranks the rows that pass.
// The chosen row's curve then turns the bit rate into the control value.
int rec_calc_vbr_calibration(const rec_vbr_request *r)
{
    const rec_vbr_row *best = nullptr;
    // Starting at -1 lets a row that matches nothing of the GOP, with score 0, still be chosen
    // over none.
    int best_score = -1;
    for (unsigned i = 0; i < rec_vbr_table_rows; i++) {
        const rec_vbr_row &row = rec_vbr_table[i];
        if (row.width != r->width || row.height != r->height || row.frame_rate != r->frame_rate ||
            row.field != r->field)
            continue;
        int score = 0;
        if (row.M == r->M)
            score += 10;
        if (row.N == r->N)
            score += 7;
        // The products are compared, so N 5 with interval 3 matches a row of N 15 with interval 1.
        // Together with N this outweighs M: for 1280x720 at code 1, a request of M 1, N 15,
        // interval 1 scores 12 on the 3/15 row and 10 on the 1/8 row.
        if (static_cast<W>(row.N) * row.idr == static_cast<W>(r->N) * r->idr)
            score += 5;
        // Only a higher score replaces the choice, so on a tie the earlier row of the table wins.
        if (score > best_score) {
            best_score = score;
            best = &row;
        }
        // 22 is 10 + 7 + 5, a full match that no later row can beat.
        if (score == 22)
            break;
    }
    if (!best) {
        log_printf("rec_calc_vbr_calibration: Cannot find fitting data; width: %u, height: %u, frate: 0x%x, "
                   "GOP(M,N,Idr_interval) %u %u %u",
                   unsigned(r->width), unsigned(r->height), unsigned(r->frame_rate), unsigned(r->M),
                   unsigned(r->N), unsigned(r->idr));
        return static_cast<int>(rec_now_ms() % 255);
    }
    // Codes 0 and 1 count as 30 frames a second and 3 as 60; other values, such as the table's 25,
    // are the rate itself.
    const double f = r->frame_rate <= 1 ? 30 : r->frame_rate == 3 ? 60 : r->frame_rate;
    const double p = f * best->width * best->height;
    const double bpp = r->bit_rate / p;
    // For 1280x720 at code 1, GOP 3/15 and 8000000 bit/s, p is 27648000 and bpp about 0.289. The
    // bracket gives about 156.6, the scaled product 43.296, and the cast drops the fraction: 43.
    const int value = static_cast<int>(((best->b * bpp + best->a) * best->c * p) * 1e-8) - best->offset;
    log_printf("rec_calc_vbr_calibration: found fitting(nearest) data; GOP(M,N,Idr_interval) %u %u %u, %u %u %u",
               unsigned(r->M), unsigned(r->N), unsigned(r->idr), unsigned(best->M), unsigned(best->N),
               unsigned(best->idr));
    return value;
}

// The x values must be in ascending order, with one y for each. Inputs outside the table take the
// nearest end's y, with no extrapolation.
UB rec_pwl_lookup(const UH *x, const UB *y, unsigned n, UH v)
{
    if (n == 0)
        return 0;
    if (v <= x[0])
        return y[0];
    if (v > x[n - 1])
        return y[n - 1];
    // A table of one point has already returned above, so here i = 1 is a valid index and v lies
    // above x[0] and not above the last x.
    unsigned i = 1;
    while (i < n - 1 && v > x[i])
        i++;
    const int x0 = x[i - 1], x1 = x[i], y0 = y[i - 1], y1 = y[i];
    if (x1 == x0)
        return static_cast<UB>(y1);
    // Works back from the upper point, adding half the span to round. For x 10 to 20, y 100 to 200
    // and v 13: (7 * 100 + 5) / 10 is 70, giving 130.
    return static_cast<UB>(y1 - ((x1 - v) * (y1 - y0) + (x1 - x0) / 2) / (x1 - x0));
}

namespace {
UB enc_ext[40];
}

// Exactly 40 bytes are read, whatever array the caller passes, and the caller's copy isn't needed
// afterwards.
void rec_set_enc_ext(const UB rec[40]) { memcpy(enc_ext, rec, sizeof enc_ext); }
// The pointer is to the live buffer, all zero until the first set, and a later set changes what
// its holder sees.
const UB *rec_get_enc_ext() { return enc_ext; }

void rec_set_rc_adj(const UB rec[6], rec_h264_start *s)
{
    // Byte 0 is the switch: when it is zero, all five fields are cleared and the other bytes
    // ignored.
    const bool on = rec[0] != 0;
    s->I_IDR_sp_rc_handle_mask = on ? rec[1] : 0;
    s->IDR_QP_adj_str = on ? rec[2] : 0;
    s->IDR_class_adj_limit = on ? rec[3] : 0;
    // The reserved byte between them is skipped.
    s->I_QP_adj_str = on ? rec[4] : 0;
    s->I_class_adj_limit = on ? rec[5] : 0;
}
