// The AAC encoder's scalefactor smoothing (see sf_smooth.h).
#include "aucodec/aacenc/sf_smooth.h"

#include "aucodec/aacenc/huffman.h"

namespace {

// Marks a missing neighbour as well as a band not examined yet.
constexpr int32_t KEPT_NONE = 0x7fff;
constexpr float KEPT_DELTA_NONE = 2147483647.0f;
constexpr float SINGLE_MAX_DELTA = 9;     // bits a single band may add
constexpr float MULTIPLE_MAX_DELTA = 10;  // bits the runs may add together
// Bounds the work, since with restart every change sends the search back to the first band.
constexpr int32_t MAX_EXAMINATIONS = 4096;

// Code length of a scalefactor difference. Anything outside -60 to 60 costs 1000 bits, which also
// keeps such values away from aacenc_sf_code_length.
int32_t sf_len(int32_t delta)
{
    if (delta < -60 || delta > 60) return 1000;   // not codable: never taken
    return aacenc_sf_code_length(delta);
}

// Nearest lower band that carries a scalefactor, or -1. Bands marked AACENC_NO_SF are stepped
// over, as differences run between coded bands only.
int32_t prev_with_sf(const aacenc_sf_bands &s, int32_t b)
{
    for (int32_t i = b - 1; i >= 0; i--)
        if (s.sf[i] != AACENC_NO_SF) return i;
    return -1;
}

int32_t next_with_sf(const aacenc_sf_bands &s, int32_t b)
{
    for (int32_t i = b + 1; i < s.n; i++)
        if (s.sf[i] != AACENC_NO_SF) return i;
    return -1;
}

float distortion(const aacenc_sf_bands &s, int32_t b, int32_t c)
{
    return aacenc_band_distortion(s.lines + s.offsets[b], s.offsets[b + 1] - s.offsets[b], c);
}

}  // namespace

// Estimates a band's spectral bits at scalefactor c; a smaller c raises o and so the bits. With
// level 100 and 10 relevant lines, c = 20 gives o = 40 and 400 * 7 / 80 = 35 bits, while c = 19
// gives 37.625. Results below zero become 0.
float aacenc_sf_spectral_estimate(const aacenc_sf_bands &s, int32_t b, int32_t c)
{
    const float o = s.level[b] - 3.0f * (float)c, l = s.rel_lines[b];
    const float bits = o < 24 ? l * (o + 21) * 0.5f : o * l;
    return bits > 0 ? bits * 7.0f / 80.0f : 0;
}

// Lowers single bands towards their lower coded neighbour where that reduces distortion. s.n must
// not exceed 128, the size of the local arrays. Without restart the bands are passed over once.
void aacenc_assimilate_single(aacenc_sf_bands &s, bool restart)
{
    int16_t kept_prev[128], kept_next[128];
    float kept_delta[128];
    for (int32_t b = 0; b < s.n; b++) {
        kept_prev[b] = kept_next[b] = KEPT_NONE;
        kept_delta[b] = KEPT_DELTA_NONE;
    }
    float running = 0;
    int32_t examinations = 0;
    for (bool again = true; again && examinations < MAX_EXAMINATIONS;) {
        again = false;
        for (int32_t j = 0; j < s.n && examinations < MAX_EXAMINATIONS; j++) {
            if (s.sf[j] == AACENC_NO_SF) continue;
            const int32_t p = prev_with_sf(s, j), n = next_with_sf(s, j);
            if (p < 0 && n < 0) continue;
            const int32_t sp = p >= 0 ? s.sf[p] : KEPT_NONE, sn = n >= 0 ? s.sf[n] : KEPT_NONE;
            // The lower neighbour is the goal, raised to sf_min if needed. Neighbours 50 and 55
            // with sf_min 52 give 52, so a band at 60 tries 59 down to 52.
            int32_t target = p < 0 ? sn : n < 0 ? sp : (sp < sn ? sp : sn);
            if (target < s.sf_min[j]) target = s.sf_min[j];
            // Skips a band already at or below its goal, and one whose neighbours are unchanged
            // since its last examination unless running has fallen and left more room.
            if (!(target < s.sf[j]) ||
                (sp == kept_prev[j] && sn == kept_next[j] && !(running < kept_delta[j])))
                continue;
            examinations++;
            auto cost = [&](int32_t c) {
                float bits = aacenc_sf_spectral_estimate(s, j, c);
                if (p >= 0) bits += (float)sf_len(c - sp);
                if (n >= 0) bits += (float)sf_len(sn - c);
                return bits;
            };
            const float e0 = cost(s.sf[j]);
            bool frozen = false, changed = false;
            for (int32_t c = s.sf[j] - 1; target < c + 1; c--) {
                // Values down to lowest were examined before and are not tried again.
                if (c >= s.lowest[j]) continue;
                const float delta = cost(c) - e0 + running;
                if (delta > SINGLE_MAX_DELTA) {
                    frozen = true;
                    continue;
                }
                const float d = distortion(s, j, c);
                if (d < s.dist[j]) {
                    s.sf[j] = (int16_t)c;
                    s.dist[j] = d;
                    running = delta;
                    changed = true;
                }
                // Once a candidate has exceeded the bit limit, lowest stays put, so that candidate
                // and those below it can be tried again when the neighbours or running change.
                if (!frozen) s.lowest[j] = (int16_t)c;
            }
            kept_prev[j] = (int16_t)sp;
            kept_next[j] = (int16_t)sn;
            kept_delta[j] = running;
            // A changed band alters the goals and costs of its neighbours, including earlier ones,
            // hence the new start from band 0.
            if (changed && restart) {
                again = true;
                break;
            }
        }
    }
}

// Lowers whole runs of bands to a common scalefactor f, trying f from just below the highest value
// to just above the lowest. With 60, 50, 58, 55 and f = 52, the runs are 60 alone and 58, 55
// together.
void aacenc_assimilate_multiple(aacenc_sf_bands &s)
{
    int32_t lo = 0x7fff, hi = -0x7fff;
    for (int32_t b = 0; b < s.n; b++)
        if (s.sf[b] != AACENC_NO_SF) {
            if (s.sf[b] < lo) lo = s.sf[b];
            if (s.sf[b] > hi) hi = s.sf[b];
        }
    // True only when no band has a scalefactor.
    if (lo > hi) return;
    float accepted = 0;
    for (int32_t f = hi - 1; f > lo; f--) {
        for (int32_t start = 0; start < s.n;) {
            if (s.sf[start] == AACENC_NO_SF || s.sf[start] <= f) {
                start++;
                continue;
            }
            // Bands without a scalefactor do not end a run; they are passed over when costs are
            // summed and values written.
            int32_t end = start + 1;   // the run: start .. end - 1
            while (end < s.n && (s.sf[end] == AACENC_NO_SF || s.sf[end] > f)) end++;
            bool allowed = true;
            for (int32_t b = start; b < end && allowed; b++)
                if (s.sf[b] != AACENC_NO_SF && s.sf_min[b] > f) allowed = false;
            if (allowed) {
                // Bits: the scalefactor differences from the band before the run to the band
                // after it, and the spectral estimate of the run's bands.
                const int32_t before = prev_with_sf(s, start);
                int32_t after = -1;
                for (int32_t b = end; b < s.n && after < 0; b++)
                    if (s.sf[b] != AACENC_NO_SF) after = b;
                // Starting from accepted makes the limit cover all runs together: after 6 bits, a
                // run adding 3 is within it, but a further one adding 2 reaches 11 and is refused.
                float delta = accepted;
                int32_t last_old = before >= 0 ? s.sf[before] : -1, last_new = last_old;
                float d_old = 0, d_new = 0;
                float dist_new[128];
                for (int32_t b = start; b < end; b++) {
                    if (s.sf[b] == AACENC_NO_SF) continue;
                    // Swaps the old difference for the new one, each following its own chain. With
                    // 50 before the run, bands 60 and 58 and f = 57, differences 10 and -2 become
                    // 7 and 0.
                    if (last_old >= 0) delta += (float)(sf_len(f - last_new) - sf_len(s.sf[b] - last_old));
                    last_old = s.sf[b];
                    last_new = f;
                    delta += aacenc_sf_spectral_estimate(s, b, f) - aacenc_sf_spectral_estimate(s, b, s.sf[b]);
                }
                // The band after the run keeps its value, but its difference now starts from f.
                if (after >= 0) delta += (float)(sf_len(s.sf[after] - last_new) - sf_len(s.sf[after] - last_old));
                bool take = delta < MULTIPLE_MAX_DELTA;
                for (int32_t b = start; b < end && take; b++) {
                    if (s.sf[b] == AACENC_NO_SF) continue;
                    dist_new[b] = distortion(s, b, f);
                    // One band over its limit rejects the whole run. dist_new is then only partly
                    // filled, but it is not read in that case.
                    if (dist_new[b] > s.limit[b]) take = false;
                    d_old += s.dist[b];
                    d_new += dist_new[b];
                }
                // Single bands may get worse within their limits as long as the run's total
                // distortion falls.
                if (take && d_new < d_old) {
                    for (int32_t b = start; b < end; b++) {
                        if (s.sf[b] == AACENC_NO_SF) continue;
                        s.sf[b] = (int16_t)f;
                        s.dist[b] = dist_new[b];
                    }
                    accepted = delta;
                }
            }
            start = end;
        }
    }
}
