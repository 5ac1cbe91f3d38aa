#pragma once
// The SBR Huffman codebooks the encoder writes (ISO/IEC 14496-3), indexed by value + the
// book's largest magnitude.
#include <stdint.h>

struct sbrenc_huff_code {
    uint32_t code;
    uint8_t length;
};

extern const sbrenc_huff_code sbrenc_huff_f_env_1_5db[121], sbrenc_huff_t_env_1_5db[121];   // -60..60
extern const sbrenc_huff_code sbrenc_huff_f_env_3_0db[63], sbrenc_huff_t_env_3_0db[63];     // -31..31
extern const sbrenc_huff_code sbrenc_huff_t_noise_3_0db[63];                                  // -31..31
// The balance books of a coupled channel pair, from the shared tables.
extern const sbrenc_huff_code *const sbrenc_huff_f_bal_1_5db, *const sbrenc_huff_t_bal_1_5db;   // -24..24
extern const sbrenc_huff_code *const sbrenc_huff_f_bal_3_0db, *const sbrenc_huff_t_bal_3_0db;   // -12..12
extern const sbrenc_huff_code *const sbrenc_huff_t_noise_bal_3_0db;                             // -12..12
