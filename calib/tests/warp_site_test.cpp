// The WARP site on a FAT card with the service fakes: the site init, one table or a weighted pair
// handed to the warp control (the request, pairs and descriptors as the fake reads them), the
// `.warp` loader with its cache and its refusals, and the file path with the table dumps.
#include <gtest/gtest.h>

#include <string.h>

#include "calib/calib_codes.h"
#include "calib/calib_warp.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

template <typename T> T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

// One warp-control request as the pipeline reads it when it arrives.
struct seen_req {
    UW cmd;
    UW enable, weight, decay;
    bool pair0, pair1;
    std::vector<UW> desc0, desc1;
    UW vec0 = 0, vec1 = 0;
};
std::vector<seen_req> g_seen;

void record(UW cmd, UW p1)
{
    const warp_req *r = at<warp_req>(p1);
    seen_req s{cmd, r->enable, r->weight, r->decay, r->pair0 != 0, r->pair1 != 0, {}, {}};
    if (r->pair0) {
        const warp_pair *p = at<warp_pair>(r->pair0);
        s.desc0.assign(at<UW>(p->desc), at<UW>(p->desc) + WARP_DESC_WORDS);
        s.vec0 = p->vectors;
    }
    if (r->pair1) {
        const warp_pair *p = at<warp_pair>(r->pair1);
        s.desc1.assign(at<UW>(p->desc), at<UW>(p->desc) + WARP_DESC_WORDS);
        s.vec1 = p->vectors;
    }
    g_seen.push_back(s);
}

void watch_warp_control()
{
    g_seen.clear();
    img_algo_fake::get().on(IMG_WARP_LOAD, [](UW p1, UW) {
        record(IMG_WARP_LOAD, p1);
        return 0;
    });
    img_algo_fake::get().on(IMG_WARP_LOAD_DUAL, [](UW p1, UW p2) {
        EXPECT_EQ(p1, p2);
        record(IMG_WARP_LOAD_DUAL, p1);
        return 0;
    });
}

// A site buffer with distinct tables in every slot.
warp_site g_buf;
cal_site g_site;
void fill_site(UW enable, UB table0_enable)
{
    memset(&g_buf, 0, sizeof g_buf);
    g_buf.enable = enable;
    g_buf.count = 5;
    for (int i = 0; i < WARP_SITE_TABLES; i++) {
        warp_table &t = g_buf.table[i];
        t.version = WARP_TABLE_VERSION;
        t.enable = i == 0 ? table0_enable : 1;
        t.tile_x = UB(64 + i), t.tile_y = UB(32 + i), t.cols = UB(10 + i), t.rows = UB(7 + i);
        t.x = UW(100 + i), t.y = UW(200 + i), t.width = UW(3000 + i), t.height = UW(2000 + i), t.sampling = UW(0x11 + i);
    }
    g_site = cal_site{};
    g_site.dram_shadow = reinterpret_cast<UB *>(&g_buf);
}
std::vector<UW> desc_of(int i)
{
    const warp_table &t = g_buf.table[i];
    return {t.version, t.cols, t.rows, t.tile_x, t.tile_y, t.width, t.height, t.x, t.y, t.width, t.height, 0, t.sampling};
}
UW vec_of(int i) { return static_cast<UW>(reinterpret_cast<uintptr_t>(g_buf.table[i].vec)); }

// A `.warp` file: the 16-word header and cols x rows vectors of `seed`, padded to `size`.
std::string warp_file(UW cols, UW rows, int seed, size_t size = 0)
{
    std::string f(WARP_FILE_HEADER, '\0');
    const UW head[16] = {WARP_TABLE_VERSION, cols, rows, 128, 128, 4000, 3000, 0, 0, 4000, 3000, 2, 1, 0, 0, 0};
    memcpy(f.data(), head, sizeof head);
    for (UW i = 0; i < 2 * cols * rows && f.size() < 1000000; i++) {
        const H v = H(seed * 100 + int(i % 50));
        f.append(reinterpret_cast<const char *>(&v), 2);
    }
    if (size) f.resize(size, '\0');
    return f;
}

class WarpSite : public Tcal {};

TEST_F(WarpSite, SiteInitAndApplySendOneTableOrAPair)
{
    run(
        [](void *, int, char **) {
            watch_warp_control();
            // word 0 clear: nothing set up, nothing applied
            fill_site(0, 1);
            EXPECT_EQ(calib_warp_site_init(&g_site), 0);
            EXPECT_TRUE(g_seen.empty());
            EXPECT_EQ(calib_warp_get_enable(), 0);
            // word 0 set, table 0 disabled: pointers set, nothing applied
            fill_site(1, 0);
            EXPECT_EQ(calib_warp_site_init(&g_site), 0);
            EXPECT_TRUE(g_seen.empty());
            warp_state st{};
            calib_warp_get_state(&st);
            EXPECT_EQ(st.enable, 1u);
            EXPECT_EQ(st.count, 5u);
            for (int i = 0; i < WARP_SITE_TABLES; i++)
                EXPECT_EQ(st.table[i], static_cast<UW>(reinterpret_cast<uintptr_t>(&g_buf.table[i])));
            // table 0 enabled: table 0 alone, for the video (mode 0), then for the still capture (mode 1)
            fill_site(1, 1);
            EXPECT_EQ(calib_warp_site_init(&g_site), 0);
            EXPECT_EQ(calib_warp_get_enable(), 1);
            return 0;
        },
        "cal");
    EXPECT_TRUE(logged("cal_init_warp.enable 0"));
    EXPECT_TRUE(logged("cal_init_warp.enable 1"));
    // The video's tables (mode 0) on the one input, then the still capture's (mode 1).
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].cmd, IMG_WARP_LOAD);
    EXPECT_EQ(g_seen[0].enable, 0u);
    EXPECT_EQ(g_seen[1].cmd, IMG_WARP_LOAD);
    EXPECT_EQ(g_seen[1].enable, 1u);
    for (const seen_req &s : g_seen) {
        EXPECT_EQ(s.weight, 0x10000u);
        EXPECT_EQ(s.decay, 0u);
        EXPECT_TRUE(s.pair0);
        EXPECT_FALSE(s.pair1);
        EXPECT_EQ(s.desc0, desc_of(0));
        EXPECT_EQ(s.vec0, vec_of(0));
    }

    struct apply_case {
        UW enable, id0, id1, weight, decay;
        int result;
        bool pair1;
    };
    static const apply_case cases[] = {
        {1, 2, 2, 0x10000, 0, 0, false},     // one table, no second pair
        {1, 1, 4, 0x4000, 0x8000, 0, true},  // a weighted pair
        {0, 3, 4, 0x10000, 7, 0, false},     // off: no tables
        {1, 5, 0, 0x10000, 0, -1, false},    // no such slot
    };
    static std::vector<std::vector<seen_req>> got;
    got.clear();
    run(
        [](void *, int, char **) {
            watch_warp_control();
            fill_site(1, 0);
            calib_warp_site_init(&g_site);
            for (const apply_case &c : cases) {
                g_seen.clear();
                EXPECT_EQ(calib_warp_apply(c.enable, c.id0, c.id1, c.weight, c.decay), c.result);
                got.push_back(g_seen);
            }
            return 0;
        },
        "cal");
    ASSERT_EQ(got.size(), 4u);
    for (size_t k = 0; k < 3; k++) {
        const apply_case &c = cases[k];
        ASSERT_EQ(got[k].size(), 2u) << k;
        EXPECT_EQ(got[k][0].cmd, IMG_WARP_LOAD);
        EXPECT_EQ(got[k][0].enable, 0u) << k;
        EXPECT_EQ(got[k][1].cmd, IMG_WARP_LOAD);
        EXPECT_EQ(got[k][1].enable, 1u) << k;
        for (const seen_req &s : got[k]) {
            EXPECT_EQ(s.weight, c.weight) << k;
            EXPECT_EQ(s.decay, c.decay) << k;
            EXPECT_EQ(s.pair0, c.enable != 0) << k;
            EXPECT_EQ(s.pair1, c.pair1) << k;
            if (c.enable) {
                EXPECT_EQ(s.desc0, desc_of(int(c.id0))) << k;
                EXPECT_EQ(s.vec0, vec_of(int(c.id0))) << k;
            }
            if (c.pair1) {
                EXPECT_EQ(s.desc1, desc_of(int(c.id1))) << k;
                EXPECT_EQ(s.vec1, vec_of(int(c.id1))) << k;
            }
        }
    }
    EXPECT_TRUE(got[3].empty());
}

// The dump's pipeline tables: the query answers two grids (columns and rows minus one).
UH g_hor[6 * 4], g_ver[5 * 3];
void answer_pipeline_tables()
{
    for (int i = 0; i < 24; i++) g_hor[i] = UH(1000 + i);
    for (int i = 0; i < 15; i++) g_ver[i] = UH(2000 + i);
    sensor_img_fake::get().on(SIMG_STILL_WARP_TABLES, [](UW, UW p2) {
        UW *res = at<UW>(p2);
        *at<UW>(res[0]) = static_cast<UW>(reinterpret_cast<uintptr_t>(g_hor));
        *at<UW>(res[1]) = 5 | 3u << 16;
        *at<UW>(res[2]) = static_cast<UW>(reinterpret_cast<uintptr_t>(g_ver));
        *at<UW>(res[3]) = 4 | 2u << 16;
        return 0;
    });
}

TEST_F(WarpSite, WarpFileIsCachedByContentAndAppliedWithItsDumps)
{
    put("a.warp", warp_file(4, 3, 1, 65492));
    put("b.warp", warp_file(4, 3, 2, 65492));
    static std::vector<std::vector<seen_req>> got;
    static std::vector<std::string> contents;
    got.clear(), contents.clear();
    static const UW desc[10] = {0, 4, 3, 128, 128, 4000, 3000, 0, 0, 0};
    run(
        [](void *, int, char **) {
            watch_warp_control();
            answer_pipeline_tables();
            EXPECT_EQ(calib_warp_apply_file("d:\\a.warp", desc, 1, 3), 0);
            got.push_back(g_seen);
            const UB *first = calib_warp_file_buffer(0);
            // the same file again: kept
            g_seen.clear();
            EXPECT_EQ(calib_warp_apply_file("d:\\a.warp", desc, 0, 0), 0);
            EXPECT_EQ(calib_warp_file_buffer(0), first);
            got.push_back(g_seen);
            // rewritten with the same size and other content: read again
            ff_file *f = ff_fopen("d:\\a.warp", "r+");
            const H v = 77;
            ff_fseek(f, WARP_FILE_HEADER, 0);
            ff_fwrite(&v, 2, 1, f);
            ff_fclose(f);
            g_seen.clear();
            EXPECT_EQ(calib_warp_apply_file("d:\\a.warp", desc, 0, 0), 0);
            got.push_back(g_seen);
            contents.push_back(std::string(reinterpret_cast<const char *>(calib_warp_file_buffer(0)) + WARP_FILE_HEADER, 4));
            // two files: two pairs
            EXPECT_EQ(calib_warp_load_files("d:\\a.warp", "d:\\b.warp"), 0);
            EXPECT_EQ(calib_warp_load_files("d:\\a.warp", "d:\\b.warp"), 0);
            // a missing file: nothing sent
            g_seen.clear();
            EXPECT_EQ(calib_warp_apply_file("d:\\none.warp", desc, 0, 0), -1);
            got.push_back(g_seen);
            return 0;
        },
        "cal");
    ASSERT_EQ(got.size(), 4u);
    // both directions from one buffer: both pairs point at it
    ASSERT_EQ(got[0].size(), 2u);
    for (const seen_req &s : got[0]) {
        EXPECT_EQ(s.cmd, IMG_WARP_LOAD);
        EXPECT_TRUE(s.pair0 && s.pair1);
        EXPECT_EQ(s.desc0, s.desc1);
        EXPECT_EQ(s.vec0, s.vec1);
        EXPECT_EQ(s.desc0[1], 4u);
        EXPECT_EQ(s.desc0[2], 3u);
    }
    // kept by the second apply and by both two-file loads; the rewritten file was read again
    EXPECT_EQ(count_logged("Warp 1 d:\\a.warp remains the same. No need to reload."), 3);
    EXPECT_EQ(count_logged("Warp 2 d:\\b.warp remains the same. No need to reload."), 1);
    const H first = H(int16_t(UB(contents[0][0]) | UB(contents[0][1]) << 8));
    EXPECT_EQ(first, 77);
    EXPECT_TRUE(got[3].empty());
    EXPECT_TRUE(logged("ff_fopen d:\\none.warp fail."));
    EXPECT_TRUE(logged("Cannot load warp table d:\\none.warp and d:\\none.warp."));
    // the dumps: (columns + 1) x (rows + 1) values each, as the pipeline reported them
    EXPECT_EQ(get("warp_hor3.bin"), std::string(reinterpret_cast<const char *>(g_hor), sizeof g_hor));
    EXPECT_EQ(get("warp_ver3.bin"), std::string(reinterpret_cast<const char *>(g_ver), sizeof g_ver));
    EXPECT_FALSE(exists("warp_hor0.bin"));
}

TEST_F(WarpSite, HostileWarpFilesAreRefused)
{
    struct hostile {
        const char *name;
        std::string content;
    };
    static std::vector<hostile> files;
    files = {
        {"cols.warp", warp_file(3073, 1, 1)},              // more vectors than a table
        {"grid.warp", warp_file(64, 48, 1)},               // 3072 vectors fit a table
        {"short.warp", warp_file(10, 10, 1, 64 + 99 * 4)},  // the file ends before the grid
        {"head.warp", warp_file(2, 2, 1, WARP_FILE_HEADER)},
        {"tiny.warp", std::string(20, '\1')},
        {"empty.warp", std::string()},
        {"big.warp", warp_file(100, 40, 1)},
    };
    for (const hostile &h : files) put(h.name, h.content);
    static std::vector<int> results;
    results.clear();
    static const UW desc[10] = {0, 4, 3, 128, 128, 4000, 3000, 0, 0, 0};
    run(
        [](void *, int, char **) {
            watch_warp_control();
            for (const hostile &h : files) {
                results.push_back(calib_warp_apply_file((std::string("d:\\") + h.name).c_str(), desc, 0, 0));
                EXPECT_EQ(calib_warp_file_buffer(0) != nullptr, results.back() == 0) << h.name;
            }
            // a refused file is not taken as loaded the next time either
            results.push_back(calib_warp_load_files("d:\\short.warp", ""));
            return 0;
        },
        "cal");
    const std::vector<int> want = {-1, 0, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(results, want);
    EXPECT_EQ(count_logged("does not fit"), 5);
    EXPECT_EQ(count_logged("not usable"), 2);
    EXPECT_EQ(count_logged("Cannot load warp table"), 6);
    EXPECT_EQ(count_logged("remains the same"), 0);
}

}  // namespace
