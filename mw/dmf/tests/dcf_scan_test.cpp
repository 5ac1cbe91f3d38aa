// The refresh's reading of the card: the extra table the background pass and the directory
// changes keep on a large-memory platform, a first pass on a card whose DCF root cannot be
// searched, and what the first pass asks of the file API's directory-search cache.

#include <cstdio>
#include <string>
#include <vector>

#include "arch/mmu.h"
#include "dcf_engine_fixture.h"

using namespace dcfeng;

// The file API's search-cache hooks, seen from the engine (the test links with --wrap).
namespace {
std::vector<std::string> g_cache_calls;
}
extern "C" {
int __real_ff_set_search_cache(int on);
int __real_ff_search_cache_mode(int mode);
int __real_ff_search_cache_reserve(const char *pattern);
int __wrap_ff_set_search_cache(int on)
{
    g_cache_calls.push_back("on " + std::to_string(on));
    return __real_ff_set_search_cache(on);
}
int __wrap_ff_search_cache_mode(int mode)
{
    g_cache_calls.push_back("mode " + std::to_string(mode));
    return __real_ff_search_cache_mode(mode);
}
int __wrap_ff_search_cache_reserve(const char *pattern)
{
    g_cache_calls.push_back(std::string("reserve ") + (pattern ? pattern : "(null)"));
    return __real_ff_search_cache_reserve(pattern);
}
}

namespace {

dmf_dcf_config small_dirs(uint16_t max_files, uint16_t max_dir, uint32_t flags = DCF_CFG_DEFAULT)
{
    dmf_dcf_config c = defaults();
    c.max_file_num = max_files;
    c.max_dir_num = max_dir;
    c.config_flags = flags;
    return c;
}

class Scan : public Engine {
protected:
    void TearDown() override
    {
        mem_map_virtual.total = 0;
        Engine::TearDown();
    }
};

TEST_F(Scan, ExtraTableHoldsTheNextDirectoryWithRoomAndFollowsDirectoryChanges)
{
    // 100 and 101 full (3 objects each), 102 to 104 with room, 105 the newest.
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZELI0002.MP4", 10},
                            {"100ZELIV/ZELI0003.MP4", 10}, {"101ZELIV/ZELI0001.MP4", 10},
                            {"101ZELIV/ZELI0002.MP4", 10}, {"101ZELIV/ZELI0003.MP4", 10},
                            {"102ZELIV/ZELI0001.MP4", 10}, {"103ZELIV/ZELI0001.MP4", 10},
                            {"103ZELIV/ZELI0002.MP4", 10}, {"104ZELIV/ZELI0001.MP4", 10},
                            {"105ZELIV/ZELI0001.MP4", 10}});
    // The reset code's memory map: 256 MiB of DRAM.
    mem_map_virtual.total = 0x10000000u;
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(small_dirs(3, 105, DCF_CFG_DEFAULT | DCF_CFG_DIR_WRAP)), 0);
        // The background pass: pbn took 100, 101 was full, 102 stayed in the extra table.
        for (int t : {3, 2}) {
            ASSERT_NE(root(t)->dcft_extra, nullptr);
            EXPECT_EQ(root(t)->dcft_extra->dnum, 102) << "root " << t;
            EXPECT_EQ(root(t)->dcft_extra->total_famount, 1) << "root " << t;
        }
        EXPECT_EQ(root(3)->dcft_pbn->dnum, 100);
        EXPECT_EQ(root(3)->dcft_pbp->dnum, 104);
        EXPECT_EQ(root(3)->root_fcount, 11);
        EXPECT_EQ(root(3)->dir_fcount[2], 1);
        EXPECT_EQ(record(), "D:\\DCIM\\105ZELIV\\ZELI0002.MP4");
        EXPECT_EQ(record(), "D:\\DCIM\\105ZELIV\\ZELI0003.MP4");
        // 105 is full: the numbering wraps to 102, whose table comes from the extra table, and
        // the extra table reads 103, which no window holds.
        EXPECT_EQ(record(), "D:\\DCIM\\102ZELIV\\ZELI0002.MP4");
        EXPECT_EQ(root(3)->dcft_dir->dnum, 102);
        EXPECT_EQ(root(3)->dcft_dir->total_famount, 2);
        EXPECT_EQ(root(3)->dcft_extra->dnum, 103);
        EXPECT_EQ(root(3)->dcft_extra->total_famount, 2);
        EXPECT_EQ(record(), "D:\\DCIM\\102ZELIV\\ZELI0003.MP4");
        // 103 from the extra table, which then takes 104 from the pbp window.
        EXPECT_EQ(record(), "D:\\DCIM\\103ZELIV\\ZELI0003.MP4");
        EXPECT_EQ(root(3)->dcft_extra->dnum, 104);
        EXPECT_EQ(root(3)->dcft_extra->total_famount, 1);
        // 104: after it no directory has room, so the extra table holds none.
        EXPECT_EQ(record(), "D:\\DCIM\\104ZELIV\\ZELI0002.MP4");
        EXPECT_EQ(root(3)->dcft_extra->dnum, -1);
        EXPECT_EQ(record(), "D:\\DCIM\\104ZELIV\\ZELI0003.MP4");
        EXPECT_EQ(root(3)->root_fcount, 18);
        int rv = 0;
        EXPECT_EQ(create("MP4", 2, &rv), "");
        EXPECT_EQ(rv, -2);
    });
    expect_clean(img);
    auto r = run("mdir -/ -b " + m(img) + " ::/DCIM");
    for (const char *f : {"102ZELIV/ZELI0003.MP4", "103ZELIV/ZELI0003.MP4", "104ZELIV/ZELI0003.MP4",
                          "105ZELIV/ZELI0003.MP4"})
        EXPECT_NE(r.text.find(f), std::string::npos) << f << "\n" << r.text;
}

// The cluster of the DCF root directory (DCIM) pointed outside the volume: the folder is there,
// its listing cannot be read.
void break_dcim(const std::string &img)
{
    FILE *f = fopen(img.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const long part = 2048L * 512;
    uint8_t bs[512];
    fseek(f, part, SEEK_SET);
    ASSERT_EQ(fread(bs, 1, 512, f), 512u);
    auto u16 = [](const uint8_t *p) { return (uint32_t)(p[0] | p[1] << 8); };
    auto u32 = [&](const uint8_t *p) { return u16(p) | u16(p + 2) << 16; };
    const uint32_t spc = bs[13], rsv = u16(bs + 14), nfats = bs[16], fatsz = u32(bs + 36), rootc = u32(bs + 44);
    const long root = part + (long)(rsv + nfats * fatsz + (rootc - 2) * spc) * 512;
    uint8_t e[32];
    for (long at = root; at < root + (long)spc * 512; at += 32) {
        fseek(f, at, SEEK_SET);
        ASSERT_EQ(fread(e, 1, 32, f), 32u);
        if (memcmp(e, "DCIM       ", 11) != 0)
            continue;
        const uint8_t far_away[4] = {0xf0, 0xff, 0xff, 0x0f};
        fseek(f, at + 20, SEEK_SET);
        fwrite(far_away + 2, 1, 2, f);
        fseek(f, at + 26, SEEK_SET);
        fwrite(far_away, 1, 2, f);
        fclose(f);
        return;
    }
    fclose(f);
    FAIL() << "no DCIM entry";
}

TEST_F(Scan, UnsearchableRootFailsTheRefreshExceptOnAnExfatCard)
{
    struct {
        INT part_type;
        int refresh;
    } cases[] = {{0x0c, -1}, {0x07, 0}};
    for (auto &k : cases) {
        SCOPED_TRACE(k.part_type);
        std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}});
        break_dcim(img);
        static int want;
        want = k.refresh;
        run_card(img, [] {
            start_engine();
            ASSERT_EQ(set_config(defaults()), 0);
            EXPECT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), want);
            if (want == 0) {
                // As a card without directories: numbering would start in min_dir_num.
                EXPECT_EQ(root(3)->dcft_dir->dnum, 100);
                EXPECT_EQ(root(3)->last_index, dcf_make_index(100, 0));
                EXPECT_EQ(root(3)->root_fcount, 0);
            }
        }, k.part_type);
    }
}

TEST_F(Scan, FirstPassSwitchesTheSearchCacheOffThenArmsItForTheNewestDirectory)
{
    struct {
        std::vector<std::pair<std::string, size_t>> files;
        std::vector<std::string> calls;
        bool stale;
    } cases[] = {
        {{{"100ZELIV/ZELI0001.MP4", 10}, {"101ZELIV/ZELI0004.JPG", 10}},
         {"on 0", "on 1", "mode 8", "reserve D:\\DCIM\\101ZELIV\\*.*"},
         false},
        {{}, {"on 0", "on 1", "mode 8"}, true},
    };
    for (auto &k : cases) {
        std::string img = card({});
        for (auto &f : k.files)
            put(img, f.first, f.second);
        static const std::vector<std::string> *want;
        static bool stale;
        want = &k.calls;
        stale = k.stale;
        run_card(img, [] {
            start_engine();
            ASSERT_EQ(set_config(defaults()), 0);
            for (int t = 0; t < 4; t++)
                root(t)->pbc_ctrl_flags = 0;
            g_cache_calls.clear();
            EXPECT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
            EXPECT_EQ(g_cache_calls, *want);
            EXPECT_EQ((root(3)->pbc_ctrl_flags & 1) != 0, stale);
            // Below 128 MiB (the memory map is not set up here) no extra table exists.
            EXPECT_EQ(root(3)->dcft_extra, nullptr);
        });
    }
}

}  // namespace

namespace {

TEST_F(Scan, DeletionEmptyingTheNewestDirectoryMovesIntoTheExtraTablesDirectory)
{
    // 100 full (2 objects), 101 with room, 102 the newest.
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZELI0002.MP4", 10},
                            {"101ZELIV/ZELI0001.MP4", 10}, {"102ZELIV/ZELI0001.MP4", 10}});
    mem_map_virtual.total = 0x10000000u;
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(small_dirs(2, 999)), 0);
        EXPECT_EQ(root(3)->dcft_extra->dnum, 101);   // taken over from the pbp window
        // The newest directory's only clip goes, and its directory with it: recording goes on
        // in 101, and the extra table looks for the next directory with room: there is none.
        EXPECT_EQ(cmd(MW_DMF_DEL_FILE, 2, {2, w("D:\\DCIM\\102ZELIV\\ZELI0001.MP4")}), 0);
        EXPECT_EQ(root(3)->dcft_dir->dnum, 101);
        EXPECT_EQ(root(3)->dcft_dir->total_famount, 1);
        EXPECT_EQ(root(3)->dcft_extra->dnum, -1);
        EXPECT_EQ(record(), "D:\\DCIM\\101ZELIV\\ZELI0002.MP4");
    });
    expect_clean(img);
    auto r = run("mdir -/ -b " + m(img) + " ::/DCIM");
    EXPECT_EQ(r.text.find("102ZELIV"), std::string::npos) << r.text;
}

}  // namespace
