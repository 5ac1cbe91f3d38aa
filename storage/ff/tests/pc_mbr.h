// The partition table a PC writes in front of a card it formats: an MBR with one partition.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cardtest {

// Sector 0 of such a card: partition 1 of `type` from sector `start`, `secs` sectors long.
inline std::vector<uint8_t> pc_mbr(uint32_t start, uint32_t secs, uint8_t type = 0x0c)
{
    std::vector<uint8_t> m(512, 0);
    uint8_t *pe = &m[446];
    pe[4] = type;
    for (int i = 0; i < 4; i++) {
        pe[8 + i] = uint8_t(start >> (8 * i));
        pe[12 + i] = uint8_t(secs >> (8 * i));
    }
    m[510] = 0x55;
    m[511] = 0xaa;
    return m;
}

// Writes it over sector 0 of the image file `path` (mkfs.fat with --offset leaves that sector
// alone); false if the file cannot be written.
inline bool write_pc_mbr(const std::string &path, uint32_t start, uint32_t secs, uint8_t type = 0x0c)
{
    const std::vector<uint8_t> m = pc_mbr(start, secs, type);
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    const bool ok = pwrite(fd, m.data(), m.size(), 0) == ssize_t(m.size());
    close(fd);
    return ok;
}

}  // namespace cardtest
