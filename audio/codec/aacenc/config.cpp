// The AAC encoder's configuration limits, memory needs and bandwidth.
#include "aucodec/aacenc/config.h"

#include "aucodec/aacenc/basic_ops.h"
#include "aucodec/aucodec.h"

namespace {

// Decides whether a combination of sample rate, channels, bit rate and mode can be encoded, and
// derives memory sizes and audio bandwidth from it. The checks and the bandwidth choice walk
// constant tables, and aacenc_query_memory runs aacenc_check_config first, so its sizes are
// written for accepted settings only. No state is kept between calls.
struct limit_row {
    int32_t mode;
    int32_t rates[3];
    int32_t min_per_channel, max_per_channel;
    bool stereo_only;
};

// Bit rates are per channel (inclusive) except in the parametric-stereo row, whose limits are
// for the pair.
constexpr limit_row limits[] = {
    {AACENC_MODE_LC, {8000, 0, 0}, 8000, 12000, false},
    {AACENC_MODE_LC, {11025, 12000, 0}, 8000, 40000, false},
    {AACENC_MODE_LC, {16000, 22050, 24000}, 16000, 80000, false},
    {AACENC_MODE_LC, {32000, 44100, 48000}, 16000, 160000, false},
    {AACENC_MODE_SBR, {32000, 44100, 48000}, 14000, 64000, false},
    {AACENC_MODE_SBR_PS, {32000, 44100, 48000}, 16000, 64000, true},
};

struct bw_row {
    int32_t from, to, mono, stereo;
};
// Both ends of a range are inclusive and the rows join without gaps, so a rate per channel from 0
// to 199999 finds exactly one row.
constexpr bw_row bw_table[] = {
    {0, 11999, 3700, 5000},         {12000, 19999, 5000, 6400},     {20000, 27999, 6900, 8200},
    {28000, 39999, 9600, 11000},    {40000, 55999, 13500, 15500},   {56000, 71999, 15500, 16000},
    {72000, 95999, 17600, 17600},   {96000, 199999, 48000, 48000},
};

constexpr int32_t CORE_STATE_WORDS = 2474 + 5126 + 1720;
constexpr int32_t SBR_STATE_WORDS = 2929 + 8829;
constexpr int32_t AREA_A_WORDS = 1024;
constexpr int32_t CORE_AREA_B_WORDS = 3922;
constexpr int32_t SBR_AREA_B_WORDS = 4096;

}  // namespace

int32_t aacenc_check_config(int32_t rate, int32_t channels, int32_t bit_rate, int32_t mode)
{
    if (mode != AACENC_MODE_LC && mode != AACENC_MODE_SBR && mode != AACENC_MODE_SBR_PS) return AACENC_ERR_MODE;
    if (channels != 1 && channels != 2) return AACENC_ERR_CHANNELS;
    for (const limit_row &r : limits) {
        if (r.mode != mode) continue;
        bool listed = false;
        // Zeros only pad the rate lists; without the x != 0 test a rate of 0 would match them.
        for (int32_t x : r.rates) listed |= x != 0 && x == rate;
        if (!listed) continue;
        if (r.stereo_only && channels != 2) return AACENC_ERR_MODE;
        // Stereo LC at 44100 Hz thus accepts 32000 to 320000 bit/s, while the parametric-stereo
        // row is used undoubled.
        const int32_t ch = r.stereo_only ? 1 : channels;
        if (bit_rate < r.min_per_channel * ch || bit_rate > r.max_per_channel * ch) return AACENC_ERR_BITRATE;
        return 0;
    }
    // Mono parametric stereo reports the mode error even when the rate is not listed either.
    if (mode == AACENC_MODE_SBR_PS && channels != 2) return AACENC_ERR_MODE;
    return AACENC_ERR_RATE;
}

int32_t aacenc_query_memory(aacenc_mem_sizes *sizes, int32_t rate, int32_t channels, int32_t bit_rate, int32_t mode)
{
    const int32_t r = aacenc_check_config(rate, channels, bit_rate, mode);
    if (r != 0) return r;
    const bool sbr = mode != AACENC_MODE_LC;
    sizes->area_a_words = AREA_A_WORDS;
    sizes->area_b_words = sbr ? SBR_AREA_B_WORDS : CORE_AREA_B_WORDS;
    sizes->state_words = CORE_STATE_WORDS + (sbr ? SBR_STATE_WORDS : 0);
    return 0;
}

int32_t aacenc_get_build_info(aacenc_build_info *info)
{
    if (!info) return 1;
    info->major = 1;
    info->minor = 2;
    info->patch = 0;
    // Clearing first leaves zeros behind the 11 characters copied next.
    aucodec_clear_bytes(info->date, sizeof info->date);
    aucodec_copy_bytes(info->date, "Jul 29 2011", 11);
    return 0;
}

// Returns 1 and leaves *bandwidth alone when the channel mode is unknown or no table row fits.
int32_t aacenc_bandwidth(int32_t *bandwidth, int32_t requested, int32_t bit_rate, int32_t rate, int32_t core_channels,
                         int32_t channel_mode)
{
    const int32_t bpc = bit_rate / (core_channels > 0 ? core_channels : 1);
    if (requested != 0) {
        int32_t k;
        switch (channel_mode) {
        case AACENC_CHMODE_MONO: k = 0x129AD42C; break;
        case AACENC_CHMODE_TWO_SCE: k = 0x11C710CB; break;
        case AACENC_CHMODE_CPE: k = 0x10000000; break;
        default: return 1;
        }
        // The ratio is a Q31 fraction below 1, so larger quotients are pinned to the maximum.
        const int32_t r = bpc >= 8 * rate ? INT32_MAX : aacenc_div_q31(bpc, 8 * rate);
        // Bandwidth grows linearly with the bit rate until r reaches k. For a channel pair k is
        // 1/8, so 32000 bit/s per channel at 44100 Hz gives about 0.726 of 22050, or 16000 Hz.
        int32_t bw = r > k ? rate / 2 : (int32_t)(((int64_t)aacenc_div_q31(r, k) * (rate / 2)) >> 31);
        if (bw > 20000) bw = 20000;
        if (bw > requested) bw = requested;
        *bandwidth = bw;
        return 0;
    }
    for (const bw_row &row : bw_table)
        if (bpc >= row.from && bpc <= row.to) {
            // Half the sample rate caps the table value: mono at 64000 bit/s gets 15500 Hz at a
            // rate of 44100, but 12000 Hz at 24000.
            const int32_t bw = core_channels == 1 ? row.mono : row.stereo;
            *bandwidth = bw < rate / 2 ? bw : rate / 2;
            return 0;
        }
    return 1;
}
