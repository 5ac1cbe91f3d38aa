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
// Per band the saturating sum of the squared lines; *total their saturating sum.
void aacenc_band_energy(const int32_t *spectrum, const int32_t *offsets, int32_t n_bands, int32_t *energy,
                        int32_t *total);
