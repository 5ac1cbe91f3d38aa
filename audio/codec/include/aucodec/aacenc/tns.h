// The AAC encoder's temporal noise shaping: the prediction gain of the weighted
// spectrum (autocorrelation, lag window, Levinson recursion), the filter's reflection
// coefficients quantised as tns_data of ISO/IEC 14496-3 sends them, and the all-zero analysis
// filter over the spectrum, upwards in frequency.
#pragma once

#include <stdint.h>

#include "aucodec/aacenc/bitbuf.h"
#include "aucodec/aacenc/psy_config.h"

struct aacenc_tns_info {
    int32_t active;      // one filter in the (only) window
    int32_t coef_res;    // 3 or 4 bits
    int32_t length;      // bands, counted down from the window's band count
    int32_t order;
    int32_t compress;    // coefficients sent one bit shorter
    int32_t index[AACENC_TNS_MAX_ORDER_LONG];
    int32_t gain;        // prediction gain, hundredths
};

// The filters of a frame: one window, or eight short ones.
struct aacenc_tns_data {
    int32_t short_windows;   // eight short windows (the field widths of tns_data differ)
    int32_t n_windows;
    aacenc_tns_info w[8];
};

// Decides TNS for one window (`x` its lines, `offsets` and `n_bands` the window's band layout):
// active when the prediction gain exceeds the configuration's threshold, with the quantised
// coefficients. `end_band` is where the filter region ends (the decoder's min(TNS band limit,
// max_sfb)).
void aacenc_tns_detect(const aacenc_tns_config &cfg, const int32_t *offsets, int32_t n_bands, int32_t end_band,
                       const float *x, aacenc_tns_info *info);
// The second channel of a pair takes the first one's decision and filter when their gains lie
// within 3 % of its own.
void aacenc_tns_sync(const aacenc_tns_info &left, aacenc_tns_info *right);
// Filters the window's lines from the start band up to `end_band` with the (dequantised) filter.
void aacenc_tns_apply(const aacenc_tns_config &cfg, const int32_t *offsets, int32_t end_band, float *x,
                      const aacenc_tns_info &info);
// Whether any window has a filter (tns_data_present).
bool aacenc_tns_present(const aacenc_tns_data &d);
// Bits of the channel's tns_data (without tns_data_present): 0 without a filter.
int32_t aacenc_tns_bits(const aacenc_tns_data &d);
void aacenc_write_tns(const aacenc_tns_data &d, aacenc_bitbuf *bb);
