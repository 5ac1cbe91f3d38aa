// Software Hamming codes for NAND data: the 3-byte code of a 256-byte block (SmartMedia layout,
// parity bits complemented), of a 512-byte sector (parity bits plain, LP16/LP17 the halves), and
// a 2-byte code over three bytes with single-bit correction.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Number of 1 bits in len bytes.
uint32_t bit_count(const uint8_t *bytes, uint32_t len);

// Code of 256 data bytes into ecc[0..2]; returns 0.
int hamming_calculate_ecc(const uint8_t *data, uint8_t *ecc);
// Code of 512 data bytes into ecc[0..2]; returns 0.
int hamming_calculate_ecc_512(const uint8_t *data, uint8_t *ecc);
// Code of 3 data bytes into ecc[0..1]; returns ecc.
uint8_t *hamming_calculate_ecc_3(const uint8_t *data, uint8_t *ecc);
// Compares two 3-byte-data codes a and b (2 bytes each): 1 a single data bit was wrong and is
// corrected in data, 2 the codes differ in one bit only (data untouched), -1 uncorrectable
// (also for a syndrome that names a byte beyond the three).
int hamming_correct_data_3(uint8_t *data, const uint8_t *a, const uint8_t *b);

// Checks a 512-byte sector against the code the controller stored for it (the complement of
// its 512-byte code, as it sits in the spare area). 0: clean; 1: one data bit was flipped and is
// corrected in data; 2: one bit of the stored code was flipped (data intact); -1: more than one
// bit is wrong, nothing changed.
int hamming_correct_sector_512(uint8_t *data, const uint8_t *stored);

#ifdef __cplusplus
}
#endif
