// The AAC encoder's section data and dynamic bit count.
#include "aucodec/aacenc/section.h"

#include "aucodec/aacenc/block_switch.h"
#include "aucodec/aacenc/elements.h"
#include "aucodec/aacenc/huffman.h"

namespace {

// Adds two bit counts with a ceiling of AACENC_NO_CODEBOOK_BITS. An input already at the ceiling
// keeps the sum there, so a codebook marked unusable for one band stays marked for the whole
// section holding that band.
int32_t sat_add(int32_t a, int32_t b)
{
    const int32_t s = a + b;
    return a >= AACENC_NO_CODEBOOK_BITS || b >= AACENC_NO_CODEBOOK_BITS || s > AACENC_NO_CODEBOOK_BITS
               ? AACENC_NO_CODEBOOK_BITS : s;
}

// The cheapest codebook of a cost row (the lowest number among equal costs).
int32_t cheapest(const int32_t *cost, int32_t *bits)
{
    int32_t best = 0;
    for (int32_t cb = 1; cb < 12; cb++)
        if (cost[cb] < cost[best]) best = cb;
    *bits = cost[best];
    return best;
}

// A section still being formed inside one group. first counts from the start of the group, and
// bits holds spectral bits alone until the side cost is added after the first joining pass.
struct work_section {
    int32_t codebook, first, count, bits;
};

// Side bits for a section of count bands. Counts above 15 for short blocks, or 51 otherwise, are
// read from that last entry.
int32_t section_cost(int32_t window_sequence, int32_t count)
{
    if (window_sequence == AACENC_EIGHT_SHORT)
        return aacenc_section_cost_short[count < 15 ? count : 15];
    return aacenc_section_cost_long[count < 51 ? count : 51];
}

// Bits saved by coding a and b as one section: both totals minus the cheapest codebook of the
// summed rows plus one side cost. Both bits fields must already include their side cost. Totals of
// 40 and 30 against 65 joined give a gain of 5.
int32_t merge_gain(const work_section &a, const work_section &b, const int32_t *ca, const int32_t *cb_,
                   int32_t window_sequence)
{
    int32_t sum[12], bits;
    for (int32_t k = 0; k < 12; k++) sum[k] = sat_add(ca[k], cb_[k]);
    cheapest(sum, &bits);
    return a.bits + b.bits - (bits + section_cost(window_sequence, a.count + b.count));
}

}  // namespace

int32_t aacenc_count_dynamic_bits(const int16_t *quant, const int16_t *max_quant, const int16_t *scalefactors,
                                  int32_t window_sequence, int32_t n_bands, int32_t max_band,
                                  int32_t bands_per_group, const int32_t *offsets, aacenc_section_data *sd)
{
    sd->block_type = window_sequence;
    sd->n_bands = n_bands;
    sd->max_band = max_band;
    sd->bands_per_group = bands_per_group;
    // With bands_per_group at 0 the group loop below is skipped too, so the function returns 0
    // bits.
    sd->n_groups = bands_per_group > 0 ? n_bands / bands_per_group : 0;
    sd->n_sections = 0;
    sd->side_info_bits = sd->spectral_bits = sd->scalefactor_bits = 0;
    sd->first_scf_band = -1;

    work_section ws[AACENC_MAX_GROUPED_BANDS];
    // Each group starts again with n at 0, so no section crosses a group boundary.
    for (int32_t g = 0; g < n_bands && bands_per_group > 0; g += bands_per_group) {
        int32_t n = 0;
        // Every band its own section with its cheapest codebook; equal neighbours joined.
        for (int32_t b = 0; b < max_band; b++) {
            const int32_t band = g + b;
            // Row n doubles as scratch space: if the band joins section n - 1, its costs are added
            // there and row n is reused for the next band.
            int32_t *cost = sd->cost[n];
            aacenc_count_bits(quant + offsets[band], offsets[band + 1] - offsets[band], max_quant[band], cost);
            work_section s{0, b, 1, 0};
            s.codebook = cheapest(cost, &s.bits);
            if (n > 0 && ws[n - 1].codebook == s.codebook) {
                work_section &p = ws[n - 1];
                p.count++;
                // The shared codebook is the cheapest for both parts, so it is also the cheapest
                // for their sum and the bits can simply be added.
                p.bits = sat_add(p.bits, s.bits);
                for (int32_t k = 0; k < 12; k++) sd->cost[n - 1][k] = sat_add(sd->cost[n - 1][k], cost[k]);
                continue;
            }
            ws[n++] = s;
        }
        for (int32_t i = 0; i < n; i++) ws[i].bits = sat_add(ws[i].bits, section_cost(window_sequence, ws[i].count));
        for (int32_t i = 0; i + 1 < n; i++)
            sd->merge_gain[i] = merge_gain(ws[i], ws[i + 1], sd->cost[i], sd->cost[i + 1], window_sequence);
        // Join the pair with the largest gain while any gain is positive.
        while (n > 1) {
            int32_t best = 0;
            for (int32_t i = 1; i + 1 < n; i++)
                if (sd->merge_gain[i] > sd->merge_gain[best]) best = i;
            const int32_t gain = sd->merge_gain[best];
            if (gain <= 0) break;
            work_section &a = ws[best];
            a.count += ws[best + 1].count;
            // Removing the gain leaves exactly the joined cost, side bits included: 40 + 30 - 5 =
            // 65.
            a.bits = a.bits + ws[best + 1].bits - gain;
            for (int32_t k = 0; k < 12; k++) sd->cost[best][k] = sat_add(sd->cost[best][k], sd->cost[best + 1][k]);
            for (int32_t i = best + 1; i + 1 < n; i++) {
                ws[i] = ws[i + 1];
                for (int32_t k = 0; k < 12; k++) sd->cost[i][k] = sd->cost[i + 1][k];
                sd->merge_gain[i] = sd->merge_gain[i + 1];
            }
            n--;
            // Only the pairs that touch the joined section have a new gain; the others were just
            // moved down with their sections.
            if (best > 0)
                sd->merge_gain[best - 1] = merge_gain(ws[best - 1], ws[best], sd->cost[best - 1], sd->cost[best],
                                                      window_sequence);
            if (best + 1 < n)
                sd->merge_gain[best] = merge_gain(ws[best], ws[best + 1], sd->cost[best], sd->cost[best + 1],
                                                  window_sequence);
        }
        for (int32_t i = 0; i < n && sd->n_sections < AACENC_MAX_GROUPED_BANDS; i++) {
            int32_t bits;
            // The codebook is picked afresh from the summed row, because joining by gain does not
            // update the one stored in ws.
            const int32_t cb = cheapest(sd->cost[i], &bits);
            const int32_t side = section_cost(window_sequence, ws[i].count);
            sd->sections[sd->n_sections++] = {cb, g + ws[i].first, ws[i].count, bits + side};
            sd->spectral_bits += bits;
            sd->side_info_bits += side;
        }
    }

    // Scalefactors: the difference to the previous coded band, starting from the first one.
    int32_t v = 0;
    for (int32_t s = 0; s < sd->n_sections; s++) {
        const aacenc_section &sec = sd->sections[s];
        if (sec.codebook == 0) continue;
        if (sd->first_scf_band < 0) {
            sd->first_scf_band = sec.first_band;
            v = scalefactors[sec.first_band];
        }
        for (int32_t b = sec.first_band; b < sec.first_band + sec.band_count; b++) {
            // A band quantized to all zeros inside a coded section sends difference 0 and leaves v
            // alone. Scalefactors 60, 50, 62 with the middle band zero give 0, 0, 2.
            const int32_t delta = max_quant[b] ? scalefactors[b] - v : 0;
            if (max_quant[b]) v = scalefactors[b];
            sd->scalefactor_bits += aacenc_sf_code_length(delta);
        }
    }
    return sd->side_info_bits + sd->spectral_bits + sd->scalefactor_bits;
}
