// The AAC encoder's block switching: the attack detector that chooses long or short windows one
// frame ahead, the short-window grouping, the synchronisation of a channel pair, and the band
// energies of a spectrum.
#pragma once

#include <stdint.h>

// Window sequences of ISO/IEC 14496-3.
constexpr int32_t AACENC_ONLY_LONG = 0;
constexpr int32_t AACENC_LONG_START = 1;
constexpr int32_t AACENC_EIGHT_SHORT = 2;
constexpr int32_t AACENC_LONG_STOP = 3;

struct aacenc_frame_control {
    int32_t mode;      // 1: no attacks, no input pre-shift
    int32_t reserved;
    int32_t shaping;   // 1: per-line shaping (no attacks either)
    const int8_t *shaping_table;
};

struct aacenc_block_switch_state {
    int32_t last_window_sequence;
    int32_t window_sequence;
    int32_t next_window_sequence;
    int32_t attack;
    int32_t last_attack;
    int32_t attack_index;
    int32_t last_attack_index;
    int32_t n_window_groups;
    int32_t window_group_len[8];
    int32_t window_energy[2][8];
    int32_t window_energy_hp[2][8];
    int32_t filter_state[2];
    int32_t max_window_energy;
    int32_t acc_window_energy;
};

// Clears a channel's state: 1.
int32_t aacenc_init_block_switch_state(aacenc_block_switch_state *st);
// Looks at the 1024 new samples (and the one after them) of a channel, `stride` apart: 1.
int32_t aacenc_block_switch(aacenc_block_switch_state *st, const aacenc_frame_control *fc, const int16_t *pcm,
                            int32_t stride);
// Makes the two channels of an element agree (with a common window): 1.
int32_t aacenc_sync_block_switch(aacenc_block_switch_state *left, aacenc_block_switch_state *right,
                                 int32_t n_channels, int32_t common_window);
// The same on mid (l/2 + r/2) and side (l/2 - r/2) lines.
void aacenc_ms_band_energy(const int32_t *left, const int32_t *right, const int32_t *offsets, int32_t n_bands,
                           int32_t *energy_m, int32_t *total_m, int32_t *energy_s, int32_t *total_s);
// Spreads values up (value[i] against up[i] x value[i - 1]) then down (down[i] x value[i + 1]).
void aacenc_spread_max(int32_t n_bands, const int32_t *down, const int32_t *up, int32_t *values);
// Limits each threshold to twice the previous frame's (at this frame's scale) and to no less than
// min_remaining x itself; the previous thresholds take this frame's unlimited ones.
void aacenc_pre_echo_control(int32_t *prev_thr, int32_t n_bands, int32_t max_increase, int32_t min_remaining,
                             int32_t *thr, int32_t scale, int32_t prev_scale);
// The scale_factor_grouping bits of short-window groups: per group a 0 then length - 1 ones.
int32_t aacenc_grouping_bits(const int32_t *group_len, int32_t n_groups);
// Per band the saturating sum of the squared lines; *total their saturating sum.
void aacenc_band_energy(const int32_t *spectrum, const int32_t *offsets, int32_t n_bands, int32_t *energy,
                        int32_t *total);
