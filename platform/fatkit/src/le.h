// Little-endian field access for on-disk records: FAT and exFAT fields are read and written byte
// by byte, through the system's one byte-order set (zq4/byteorder.h), under the names the kit's
// code reads with.
#pragma once

#include <cstdint>

#include <zq4/byteorder.h>

namespace fatkit {

inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(rd_le16(p)); }
inline uint32_t le32(const uint8_t *p) { return rd_le32(p); }
inline uint64_t le64(const uint8_t *p) { return rd_le64(p); }
inline void put16(uint8_t *p, uint32_t v) { wr_le16(p, v); }
inline void put32(uint8_t *p, uint32_t v) { wr_le32(p, v); }
inline void put64(uint8_t *p, uint64_t v) { wr_le64(p, v); }

}  // namespace fatkit
