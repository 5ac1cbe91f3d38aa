// Byte order of numbers in memory, the system's one set (the firmware through core/byteorder.h,
// the platform's stand-ins directly): the little- and big-endian fields of on-media and on-wire
// formats (FAT and exFAT sectors, NAND spare areas, partition headers, DCF index records,
// register images) are read and written one byte at a time, so host and target agree byte for
// byte whatever the CPU's own order and alignment.
//
// The 16-bit readers widen to 32 bits: callers add, subtract and shift these values as UW, and a
// 16-bit result would be promoted to a signed int there.
#pragma once

#include <stdint.h>

inline uint32_t rd_le16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
inline uint32_t rd_le24(const uint8_t *p) { return rd_le16(p) | (uint32_t)p[2] << 16; }
inline uint32_t rd_le32(const uint8_t *p) { return rd_le24(p) | (uint32_t)p[3] << 24; }
inline uint64_t rd_le64(const uint8_t *p) { return rd_le32(p) | (uint64_t)rd_le32(p + 4) << 32; }

inline void wr_le16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
inline void wr_le24(uint8_t *p, uint32_t v) { wr_le16(p, v); p[2] = (uint8_t)(v >> 16); }
inline void wr_le32(uint8_t *p, uint32_t v) { wr_le24(p, v); p[3] = (uint8_t)(v >> 24); }
inline void wr_le64(uint8_t *p, uint64_t v) { wr_le32(p, (uint32_t)v); wr_le32(p + 4, (uint32_t)(v >> 32)); }

inline uint32_t rd_be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }
inline uint32_t rd_be24(const uint8_t *p) { return (uint32_t)p[0] << 16 | rd_be16(p + 1); }
inline uint32_t rd_be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | rd_be24(p + 1); }

inline void wr_be16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)(v >> 8); p[1] = (uint8_t)v; }
inline void wr_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24); p[1] = (uint8_t)(v >> 16); p[2] = (uint8_t)(v >> 8); p[3] = (uint8_t)v;
}
