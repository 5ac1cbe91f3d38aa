// The WARP site's tables through the real pipeline: `calib_warp_apply` hands its request to the
// image-algorithm component, whose table copies go to the warp core behind the sensor-image
// manager; the core builds the video tables and posts the warp control. Each case is judged on
// the posted control and tables against the same grids given to the core directly.
#include <gtest/gtest.h>

#include <string.h>

#include "calib/calib.h"
#include "calib/calib_warp.h"
#include "img_fixture.h"
#include "warp_control_fixture.h"

namespace {

using namespace warpcoretest;
using namespace warpcontroltest;
using testsupport::img_fakes;

// Five site tables of radial lenses of their own strength (slot i: k1 = -0.04 (i + 1)), and the
// same grids in the core's form for the reference.
warp_table g_tab[WARP_SITE_TABLES];
lens_grid *g_ref[WARP_SITE_TABLES];

void fill_tables()
{
    for (int i = 0; i < WARP_SITE_TABLES; i++) {
        delete g_ref[i];
        g_ref[i] = new lens_grid(COLS, ROWS, TILE, IN_W, IN_H, -0.04 * (i + 1));
        lens_grid &g = *g_ref[i];
        const UW calib[6] = {0, 0, IN_W, IN_H, 0, 0x11};
        memcpy(g.info.calib, calib, sizeof calib);
        warp_table &t = g_tab[i];
        memset(&t, 0, sizeof t);
        t.version = WARP_TABLE_VERSION, t.enable = 1;
        t.tile_x = t.tile_y = UB(TILE), t.cols = UB(COLS), t.rows = UB(ROWS);
        t.x = 0, t.y = 0, t.width = IN_W, t.height = IN_H, t.sampling = 0x11;
        memcpy(t.vec, g.data.data(), g.data.size() * sizeof(H));
        calib_warp_use_table(UW(i), &t, WARP_SITE_TABLES);
    }
}

// What the core posted for the video: the control and its working tables.
struct posted {
    std::vector<geo_warp_control> controls;
    std::vector<UH> hor, ver;
    img_warp_src src{};
};
posted snapshot(size_t from)
{
    posted p;
    p.controls.assign(warps.begin() + long(from), warps.end());
    const img_warp_entry &e = img_warp_vid[0].warp;
    p.hor.assign(e.hor, e.hor + size_t(e.hor_w) * e.hor_h);
    p.ver.assign(e.ver, e.ver + size_t(e.ver_w) * e.ver_h);
    p.src = img_warp_core.warp[0];
    return p;
}

// The same grids handed to the core directly, as a video source of the output grid the
// component gave.
posted direct(const img_warp_info *a, const img_warp_info *b, UW blend, UW decay, UW gw, UW gh)
{
    const size_t from = warps.size();
    img_warp_src_rec r{UW(uintptr_t(a)), UW(uintptr_t(b)), blend, decay, gw, gh, 0};
    EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_SRC, UW(uintptr_t(&r)), 0), 0);
    return snapshot(from);
}

class WarpControl : public imgtest::Img {
protected:
    void go(std::function<void()> body)
    {
        run([body] {
            start_warp_core();
            fill_tables();
            body();
            is2_reset();
        });
    }
};

TEST_F(WarpControl, TheSiteTablesReachTheWarpCoreAndItsPost)
{
    go([] {
        struct apply_case {
            const char *what;
            UW id0, id1, weight, decay;
        };
        static const apply_case cases[] = {
            {"one table (ids 2 and 2)", 2, 2, 0x10000, 0},
            {"a weighted pair", 0, 3, 0x8000, 0},
            {"a pair with decay", 1, 4, 0x4000, 0x2000},
        };
        for (const apply_case &c : cases) {
            SCOPED_TRACE(c.what);
            const size_t from = warps.size();
            ASSERT_EQ(calib_warp_apply(1, c.id0, c.id1, c.weight, c.decay), 0);
            const posted got = snapshot(from);
            // One post: the video request; the still capture's request (mode 1) is kept, not posted.
            ASSERT_EQ(got.controls.size(), 1u);
            EXPECT_EQ(got.controls[0].warp_control, 1u);
            ASSERT_TRUE(img_warp_vid[0].warp.valid);
            EXPECT_EQ(got.src.blend, c.weight);
            EXPECT_EQ(got.src.decay, c.decay);
            EXPECT_NE(got.src.table1, 0u);
            EXPECT_NE(img_warp_core.still_warp.table1, 0u) << "the still capture's copy";
            EXPECT_EQ(img_warp_core.still_warp.blend, c.weight);
            // The core's copies hold the site's descriptor and the slot's own vectors.
            const img_warp_info *a = reinterpret_cast<const img_warp_info *>(uintptr_t(got.src.table1));
            EXPECT_EQ(a->version, WARP_TABLE_VERSION);
            EXPECT_EQ(a->grid_w, COLS);
            EXPECT_EQ(a->grid_h, ROWS);
            EXPECT_EQ(a->tile_w, TILE);
            EXPECT_EQ(a->img_w, IN_W);
            EXPECT_EQ(a->data, UW(uintptr_t(g_tab[c.id0].vec)));
            const img_warp_info *b = reinterpret_cast<const img_warp_info *>(uintptr_t(got.src.table2));
            if (c.id0 == c.id1)
                EXPECT_TRUE(!b || b->version == 0) << "no second table";
            else
                ASSERT_TRUE(b && b->data == UW(uintptr_t(g_tab[c.id1].vec)));
            // The built tables are those of the same grids given to the core directly.
            const posted ref = direct(&g_ref[c.id0]->info, c.id0 == c.id1 ? nullptr : &g_ref[c.id1]->info, c.weight,
                                      c.decay, got.src.grid_w, got.src.grid_h);
            ASSERT_EQ(ref.controls.size(), 1u);
            EXPECT_EQ(got.hor, ref.hor);
            EXPECT_EQ(got.ver, ref.ver);
            EXPECT_EQ(got.controls[0].grid_array_width, ref.controls[0].grid_array_width);
            EXPECT_EQ(got.controls[0].grid_array_height, ref.controls[0].grid_array_height);
            EXPECT_EQ(got.controls[0].horz_grid_spacing_exponent, ref.controls[0].horz_grid_spacing_exponent);
            EXPECT_EQ(got.controls[0].vert_warp_enable, ref.controls[0].vert_warp_enable);
            EXPECT_FALSE(imgtest::Img::printed("Warp check fail"));
        }
        // Different slots give different tables: the pair is not read as its first table.
        const posted one = (calib_warp_apply(1, 0, 0, 0x10000, 0), snapshot(warps.size()));
        const posted pair = (calib_warp_apply(1, 0, 4, 0x8000, 0), snapshot(warps.size()));
        EXPECT_NE(one.hor, pair.hor);
    });
}

TEST_F(WarpControl, NoTablesClearTheWarpAndAnUnloadedSlotSendsNothing)
{
    go([] {
        ASSERT_EQ(calib_warp_apply(1, 1, 1, 0x10000, 0), 0);
        ASSERT_TRUE(img_warp_vid[0].warp.valid);
        // A request without tables: the core falls back to the zoom alone and posts the warp off.
        size_t from = warps.size();
        EXPECT_EQ(calib_warp_apply(0, 0, 0, 0x10000, 0), 0);
        ASSERT_EQ(warps.size(), from + 1);
        EXPECT_EQ(warps.back().warp_control, 0u);
        EXPECT_FALSE(img_warp_vid[0].warp.valid);
        EXPECT_TRUE(imgtest::Img::printed("CH 0 empty WARP source tables. Dzoom only"));
        // A slot that holds no table: refused before the pipeline hears of it.
        memset(&g_tab[3], 0, sizeof g_tab[3]);
        for (int i = 0; i < WARP_SITE_TABLES; i++) calib_warp_use_table(UW(i), i == 3 ? nullptr : &g_tab[i], 4);
        from = warps.size();
        const size_t calls = img_fakes::get().calls_of("simg").size();
        EXPECT_EQ(calib_warp_apply(1, 0, 3, 0x8000, 0), -1);
        EXPECT_TRUE(imgtest::Img::printed("WARP table 0 or 3 not loaded"));
        EXPECT_EQ(warps.size(), from);
        EXPECT_EQ(img_fakes::get().calls_of("simg").size(), calls);
    });
}

// The site init with the site's word 0 set: the pointers always, table 0 applied only when its
// own enable byte says so.
TEST_F(WarpControl, TheSiteInitAppliesTableZeroOnlyWhenItIsEnabled)
{
    go([] {
        static warp_site site;
        static cal_site cs;
        for (UB table0 : {UB(0), UB(1)}) {
            SCOPED_TRACE(int(table0));
            memset(&site, 0, sizeof site);
            site.enable = 1, site.count = WARP_SITE_TABLES;
            for (int i = 0; i < WARP_SITE_TABLES; i++) site.table[i] = g_tab[i];
            site.table[0].enable = table0;
            cs = cal_site{};
            cs.dram_shadow = reinterpret_cast<UB *>(&site);
            for (img_warp_video &vc : img_warp_vid) vc = {};
            const size_t from = warps.size();
            ASSERT_EQ(calib_warp_site_init(&cs), 0);
            warp_state st{};
            calib_warp_get_state(&st);
            EXPECT_EQ(st.table[0], UW(uintptr_t(&site.table[0])));
            if (!table0) {
                EXPECT_EQ(warps.size(), from) << "nothing applied";
                EXPECT_FALSE(img_warp_vid[0].warp.valid);
                continue;
            }
            ASSERT_EQ(warps.size(), from + 1);
            EXPECT_EQ(warps.back().warp_control, 1u);
            const posted ref = direct(&g_ref[0]->info, nullptr, 0x10000, 0, img_warp_core.warp[0].grid_w,
                                      img_warp_core.warp[0].grid_h);
            const posted got = (calib_warp_site_init(&cs), snapshot(warps.size()));
            EXPECT_EQ(got.hor, ref.hor);
            EXPECT_EQ(got.ver, ref.ver);
        }
    });
}

}  // namespace
