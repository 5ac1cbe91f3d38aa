// A sector medium in host memory for the sector-media, NVD and firmware-programming tests, with
// a meta table laid over it, failing reads and power cuts.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "core/print.h"
#include "storage/fwrec.h"
#include "storage/smedia.h"

namespace smtest {

struct ram_medium {
    std::vector<uint8_t> d;
    long fail_read_sector = -1;   // a read touching this sector fails
    long flip_read_sector = -1;   // a read of this sector returns its first byte inverted
    long writes_left = -1;        // sectors still written before the power goes; -1: no cut
    long sector_writes = 0;
};

inline ram_medium &med()
{
    static ram_medium m;
    return m;
}

inline int ram_read(void *buf, UW sector, UW count)
{
    ram_medium &m = med();
    if (uint64_t(sector + count) * 512 > m.d.size()) return -1;
    if (m.fail_read_sector >= 0 && long(sector) <= m.fail_read_sector && m.fail_read_sector < long(sector + count)) return -1;
    std::memcpy(buf, &m.d[size_t(sector) * 512], size_t(count) * 512);
    if (m.flip_read_sector >= long(sector) && m.flip_read_sector < long(sector + count))
        static_cast<uint8_t *>(buf)[size_t(m.flip_read_sector - long(sector)) * 512] ^= 0xff;
    return 0;
}

inline int ram_write(const void *buf, UW sector, UW count)
{
    ram_medium &m = med();
    if (uint64_t(sector + count) * 512 > m.d.size()) return -1;
    for (UW i = 0; i < count; i++) {
        if (m.writes_left == 0) return -1;
        if (m.writes_left > 0) m.writes_left--;
        std::memcpy(&m.d[size_t(sector + i) * 512], static_cast<const uint8_t *>(buf) + size_t(i) * 512, 512);
        m.sector_writes++;
    }
    return 0;
}

// Sector counts of the partitions laid after bst and ptb, by id (0: absent).
inline std::vector<UW> small_layout()
{
    std::vector<UW> s(PART_MAX, 0);
    s[PART_BLD] = 64;
    s[PART_PRI] = 256;
    s[PART_ROM] = 64;
    s[PART_DSP] = 128;
    s[PART_RAW] = 64;
    s[PART_STG] = 128;
    s[PART_PRF] = 64;
    s[PART_CAL] = 128;
    return s;
}

// A fresh medium of `total` sectors with a meta table placing the partitions one after another
// on sector media; the model name is "ZQ4".
inline void format(UW total = 2048, std::vector<UW> sizes = small_layout())
{
    ram_medium &m = med();
    m = ram_medium{};
    m.d.assign(size_t(total) * 512, 0);
    meta_table mt{};
    mt.part[PART_BST] = {0, 4};
    mt.part[PART_PTB] = {4, 512};
    UW at = 516;
    for (int i = 0; i < PART_MAX; i++) {
        std::strncpy(mt.part[i].name, g_part_str[i], 8);
        mt.part_dev[i] = PART_DEV_SM;
        if (i <= PART_PTB) continue;
        mt.part[i] = {sizes[i] ? at : 0, sizes[i]};
        std::strncpy(mt.part[i].name, g_part_str[i], 8);
        at += sizes[i];
    }
    mt.magic = META_MAGIC;
    std::strcpy(mt.model_name, "ZQ4");
    meta_pack(&mt, &m.d[(4 + 8) * 512]);
    meta_seal(&m.d[(4 + 8) * 512]);
}

inline int attach()
{
    static const sm_medium_ops ops = {ram_read, ram_write};
    return sm_dev_init_medium(SM_DEV_SD0, &ops, UW(med().d.size() / 512));
}

inline uint8_t *part_bytes(int id) { return &med().d[size_t(sm_get_part_entry(id)->ssec) * 512]; }

// The tests' base: the system-core fixture, with the log text gathered inside the scenario.
class SmTest : public coretest::Core {
protected:
    std::string logged;
    // Call from the scenario: the log text so far (kept in `logged` too).
    const std::string &log_text()
    {
        log_flush();
        logged += console->take_output();
        return logged;
    }
    bool logged_has(const std::string &s) { return log_text().find(s) != std::string::npos; }
};

}  // namespace smtest
