// The AAC encoder's configuration limits, its memory needs and the core's effective bandwidth.
#pragma once

#include <stdint.h>

// Encoder modes.
constexpr int32_t AACENC_MODE_LC = 0;
constexpr int32_t AACENC_MODE_SBR = 1;
constexpr int32_t AACENC_MODE_SBR_PS = 3;

// aacenc_check_config codes.
constexpr int32_t AACENC_ERR_RATE = 3;
constexpr int32_t AACENC_ERR_CHANNELS = 4;
constexpr int32_t AACENC_ERR_BITRATE = 5;
constexpr int32_t AACENC_ERR_MODE = 6;

// Channel modes of the core's channel mapping.
constexpr int32_t AACENC_CHMODE_MONO = 1;
constexpr int32_t AACENC_CHMODE_TWO_SCE = 2;
constexpr int32_t AACENC_CHMODE_CPE = 3;

constexpr int32_t AACENC_DEFAULT_BANDWIDTH = 15300;

// 0, or the code of what the encoder does not support.
int32_t aacenc_check_config(int32_t rate, int32_t channels, int32_t bit_rate, int32_t mode);

struct aacenc_mem_sizes {
    int32_t area_a_words;
    int32_t area_b_words;
    int32_t state_words;
};
// The check's code, or 0 with the sizes.
int32_t aacenc_query_memory(aacenc_mem_sizes *sizes, int32_t rate, int32_t channels, int32_t bit_rate, int32_t mode);

struct aacenc_build_info {
    int32_t major, minor, patch;
    char date[16];
};
int32_t aacenc_get_build_info(aacenc_build_info *info);   // 1 without a record

// The core's bandwidth in Hz: 0, or 1 for another channel mode or a bit rate beyond the table
// (*bandwidth then unchanged).
int32_t aacenc_bandwidth(int32_t *bandwidth, int32_t requested, int32_t bit_rate, int32_t rate, int32_t core_channels,
                         int32_t channel_mode);
