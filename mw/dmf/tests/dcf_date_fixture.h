// The DCF engine with date and time sorting on a card image: recordings copied with their
// modification times (the day the lists sort them by), the lists read back record by record.
#pragma once

#include <cstdlib>
#include <vector>

#include "arch/mmu.h"
#include "dcf_engine_fixture.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_sort.h"

namespace dcfdate {

using namespace dcfeng;

// The FAT date key of a calendar day.
inline int32_t fat_date(int y, int m, int d) { return (y - 1980) << 9 | m << 5 | d; }

struct rec {
    uint32_t id, tkey;
    bool operator==(const rec &o) const { return id == o.id && tkey == o.tkey; }
};

// A list file of the card, its records decoded little-endian; empty when it is missing.
inline std::vector<rec> read_list(const std::string &path)
{
    std::vector<rec> out;
    ff_file *f = ff_fopen(path.c_str(), "r");
    if (!f)
        return out;
    uint8_t b[8];
    while (ff_fread(b, 1, 8, f) == 8)
        out.push_back(rec{(uint32_t)b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24,
                          (uint32_t)b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24});
    ff_fclose(f);
    return out;
}

inline std::string list_path(int ctx, int32_t date, const char *kind)
{
    return "D:\\MISC\\D-" + std::to_string(ctx) + "\\" + std::to_string(date) + kind + ".DBX";
}

inline uint32_t video(int d, int f) { return (uint32_t)dcf_make_index(d, f); }

// The engine of one root type on D: with the sort flags given, on a platform large enough.
inline void start_sorting(uint32_t sort_flags, int type = 2)
{
    mem_map_virtual.total = 0x10000000u;   // 256 MiB: sorting is available
    start_engine(type);
    dmf_dcf_config c = defaults();
    c.config_flags |= sort_flags;
    ASSERT_EQ(set_config(c), 0);
}

class Dated : public Engine {
protected:
    void SetUp() override
    {
        Engine::SetUp();
        setenv("TZ", "UTC", 1);   // mtools stamps the card in local time
    }
    // A card of 512-byte clusters (a sort buffer of 64 records) with DCIM.
    std::string small_cluster_card()
    {
        std::string img = pc_card("c.img", 64, "-F 32 -s 1");
        auto r = run("mmd " + m(img) + " ::/DCIM");
        EXPECT_EQ(r.status, 0) << r.text;
        return img;
    }
    // A recording with a modification time ("2026-03-05 10:00:00"), "!" at the end: read-only.
    void put_dated(const std::string &img, std::string name, const std::string &when)
    {
        const bool ro = name.back() == '!';
        if (ro)
            name.pop_back();
        const std::string dir = name.substr(0, name.find('/'));
        run("mmd -D s " + m(img) + " ::/DCIM/" + dir + " 2>/dev/null");
        const std::string local = path("f.bin");
        cardtest::write_file(local, std::string(100, 'x'));
        run("touch -d '" + when + "' '" + local + "'");
        auto r = run("mcopy -m -o " + m(img) + " '" + local + "' ::/DCIM/" + name);
        EXPECT_EQ(r.status, 0) << r.text;
        if (ro)
            run("mattrib " + m(img) + " +r ::/DCIM/" + name);
    }
    // The console so far: the print task writes once the scenario gives it the processor.
    std::string log()
    {
        dly_tsk(20);
        return console->output();
    }
};

}  // namespace dcfdate
