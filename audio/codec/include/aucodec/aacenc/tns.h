// The AAC encoder's temporal noise shaping of long windows: the prediction gain of the weighted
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

// Decides TNS for a long window and, when the gain exceeds the configuration's threshold,
// filters `x` (1024 lines) between the start band and min(TNS band limit, max_sfb).
void aacenc_tns_long(const aacenc_tns_config &cfg, const aacenc_psy_config &psy, int32_t max_sfb, float *x,
                     aacenc_tns_info *info);
// Bits of the channel's tns_data (without tns_data_present): 0 without a filter.
int32_t aacenc_tns_bits(const aacenc_tns_info &info);
void aacenc_write_tns(const aacenc_tns_info &info, aacenc_bitbuf *bb);
