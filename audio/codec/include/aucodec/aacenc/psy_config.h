// The AAC encoder's psychoacoustic and TNS configurations for long and short windows, built at
// open and refreshed at a bit-rate change: band layouts, critical-band positions, threshold in
// quiet, spreading, minimum SNRs, the TNS band limits and the lag window of its autocorrelation.
#pragma once

#include <stdint.h>

#include "aucodec/aacenc/fft.h"   // the block types

// The band boundary nearest to `freq` Hz among `count` bands (`offsets` has count + 1 entries):
// `count` at or above the last line, ties to the lower boundary.
int32_t aacenc_freq_to_band(int32_t freq, int32_t rate, int32_t count, const int32_t *offsets);

// window[j] = 2^(c (j + 1/2)^2) in Q31 for j below `length`, c from the rate and the time
// resolution (Q31) for long (AACENC_BLOCK_LONG) or short (AACENC_BLOCK_SHORT) windows.
void aacenc_gauss_window(int32_t *window, int32_t length, int32_t rate, int32_t block_type, int32_t time_res);

constexpr int32_t AACENC_MAX_LONG_BANDS = 51;
constexpr int32_t AACENC_MAX_SHORT_BANDS = 15;
constexpr int32_t AACENC_TNS_MAX_ORDER_LONG = 12;
constexpr int32_t AACENC_TNS_MAX_ORDER_SHORT = 5;

struct aacenc_psy_config {
    int32_t n_bands;
    int32_t n_active_bands;
    int32_t band_offset[AACENC_MAX_LONG_BANDS + 1];
    int32_t thr_quiet[AACENC_MAX_LONG_BANDS];
    int32_t max_increase_factor;
    int32_t min_remaining_factor;   // Q31
    int32_t lowpass_line;
    int32_t clip_energy;
    int32_t threshold_ratio;        // Q31
    int32_t spread_down_thr[AACENC_MAX_LONG_BANDS];
    int32_t spread_up_thr[AACENC_MAX_LONG_BANDS];
    int32_t spread_down_energy[AACENC_MAX_LONG_BANDS];
    int32_t spread_up_energy[AACENC_MAX_LONG_BANDS];
    int32_t min_snr[AACENC_MAX_LONG_BANDS];   // Q31
};

struct aacenc_tns_config {
    int32_t active;
    int32_t max_bands;
    int32_t max_order;
    int32_t start_freq;
    int32_t coef_res;
    aacenc_tns_tuning tuning;
    int32_t acf_window[AACENC_TNS_MAX_ORDER_LONG + 1];   // Q31
    int32_t start_band, start_line;
    int32_t stop_band, stop_line;
    int32_t lpc_start_band, lpc_start_line;
    int32_t lpc_stop_band, lpc_stop_line;
    int32_t band_380, band_2600;
    int32_t threshold;
};

// 0, or 1 for a sampling rate without a band layout.
int32_t aacenc_psy_config_long(int32_t ch_bitrate, int32_t rate, int32_t bandwidth, aacenc_psy_config *cfg);
int32_t aacenc_psy_config_short(int32_t ch_bitrate, int32_t rate, int32_t bandwidth, aacenc_psy_config *cfg);
// A new bit rate: the layout, low-pass line and constants stay, the rest is recomputed.
int32_t aacenc_psy_config_refresh_long(int32_t ch_bitrate, int32_t rate, aacenc_psy_config *cfg);
int32_t aacenc_psy_config_refresh_short(int32_t ch_bitrate, int32_t rate, aacenc_psy_config *cfg);

int32_t aacenc_tns_config_long(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns,
                               const aacenc_psy_config *psy, int32_t active);
int32_t aacenc_tns_config_short(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns,
                                const aacenc_psy_config *psy, int32_t active);
// A new bit rate: the tuning and the lag window; the band limits stay.
int32_t aacenc_tns_config_refresh_long(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns);
int32_t aacenc_tns_config_refresh_short(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns);

// The scale-factor bands of a sampling rate (ISO/IEC 14496-3) for long or short windows:
// offsets[0..n_bands], the last 1024 or 128. 0, or 1 for a rate without a layout.
int32_t aacenc_band_layout(int32_t rate, int32_t block_type, int32_t *offsets, int32_t *n_bands);

// The critical-band angle function: x in thousandths, the result in thousandths of a radian.
int32_t aacenc_bark_angle(int32_t x);
// Each band's position in hundredths of a Bark: the mean of its lower and upper edge.
void aacenc_bark_positions(const int32_t *offsets, int32_t n_bands, int32_t rate, int32_t total_lines,
                           int32_t *bark);
