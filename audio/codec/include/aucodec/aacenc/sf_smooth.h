#pragma once
// The AAC encoder's scalefactor smoothing: after each band's own estimate, bands are moved to
// finer steps towards their neighbours where that lowers their distortion for a few bits (the
// scalefactor differences get cheaper as the spectral data gets dearer), one band at a time and
// then whole runs of bands at a time.
#include <stdint.h>

constexpr int16_t AACENC_NO_SF = -32768;

// A channel's bands (grouped order) as the smoothing reads and changes them.
struct aacenc_sf_bands {
    int32_t n;
    int16_t *sf;              // AACENC_NO_SF: the band has none
    const int16_t *sf_min;    // the finest step at which no line exceeds the codable range
    int16_t *lowest;          // the finest step tried on the band's own distortion
    float *dist;              // the band's quantisation distortion at sf
    const float *level;       // the spectral estimate's level term (24 log2 of the mean sqrt|x|)
    const float *rel_lines;   // lines that carry the band's energy
    const float *limit;       // the largest distortion a band may take (its threshold)
    const float *lines;       // the spectrum in the decoder's units
    const int32_t *offsets;   // n + 1 line offsets
};

// Estimated spectral bits of band b at scalefactor c.
float aacenc_sf_spectral_estimate(const aacenc_sf_bands &s, int32_t b, int32_t c);
// The single-band pass (restarting from the first band after a change when `restart`).
void aacenc_assimilate_single(aacenc_sf_bands &s, bool restart);
// The pass over runs of bands.
void aacenc_assimilate_multiple(aacenc_sf_bands &s);
