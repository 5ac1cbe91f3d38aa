// The display areas: OSD, MAJOR and UDF areas carved from their pools, buffer selection and
// switching, clearing, the update copies and the copies by the processor or the copy engine.
#include <cstring>

#include "core_fixture.h"
#include "g2/g2_gda.h"
#include "peripheral/dma.h"

namespace {

class Gda : public coretest::Core {
protected:
    void go(void (*body)()) {
        static void (*b)();
        b = body;
        start([] {
            ASSERT_EQ(hwjob_init(), 0);
            g2_cfg cfg{};
            cfg.w[8] = 9, cfg.w[11] = 4096, cfg.w[14] = 1;
            g2_gda_cfg(&cfg);
            ASSERT_EQ(g2_gda_select(0), 0);
            b();
            coretest::body_done() = true;
        });
        for (int i = 0; i < 100 && !coretest::body_done(); i++) run_ms(100);
    }
};

TEST_F(Gda, DoubleBufferedOsdAreaGeometry)
{
    go([] {
        UW h = 0;
        ASSERT_EQ(g2_gda_create_osd(720, 240, 8, 0x1234, 1, 0, &h), 0);
        g2_gda_area a{};
        ASSERT_EQ(g2_gda_info(h, &a), 0);
        EXPECT_EQ(a.pitch, 736u);
        EXPECT_EQ(a.width, 720u);
        EXPECT_EQ(a.rows, 240u);
        EXPECT_EQ(a.bpp, 16u);
        EXPECT_EQ(a.pitch_bytes, 736u * 2);
        EXPECT_EQ(a.row_bytes, 720u * 2);
        EXPECT_EQ(a.buf[1] - a.buf[0], 736 * 2 * 240);
        EXPECT_EQ(a.row[1][3], a.buf[1] + 3 * 736 * 2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.buf[0]) % 32, 0u);
        // both buffers hold the fill value, the 16-bit value byte by byte
        EXPECT_EQ(a.buf[0][0], 0x34);
        EXPECT_EQ(a.buf[0][1], 0x12);
        EXPECT_EQ(a.buf[1][1439], 0x12);
        // the same geometry again changes nothing (the reset of the current buffer is not run)
        g2_gda_area *live = g2_gda_area_of(h);
        live->cur = 0;
        UB **rows = live->row[0];
        EXPECT_EQ(g2_gda_configure(live, live->buf[0], 1472 / 2, 720, 240), 0);
        EXPECT_EQ(live->cur, 0u);
        EXPECT_EQ(live->row[0], rows);
        // a new geometry resets it: buffer 1 is drawn first
        g2_gda_area *m = g2_gda_area_of(h);
        EXPECT_EQ(g2_gda_configure(m, m->buf[0], 736, 700, 240), 0);
        EXPECT_EQ(m->cur, 1u);
    });
}

TEST_F(Gda, BufferSelectionAndSwitch)
{
    go([] {
        UW d = 0, s = 0;
        ASSERT_EQ(g2_gda_create_osd(64, 8, 0, 0, 1, 0, &d), 0);
        ASSERT_EQ(g2_gda_create_major(64, 8, 0, 0, 0, &s), 0);
        g2_gda_area *a = g2_gda_area_of(d);
        void *p = nullptr;
        EXPECT_EQ(a->cur, 1u);
        g2_gda_select_buf(d, G2_GDA_SEL_CUR, &p);
        EXPECT_EQ(p, a->buf[1]);
        g2_gda_select_buf(d, G2_GDA_SEL_OTHER, &p);
        EXPECT_EQ(p, a->buf[0]);
        g2_gda_select_buf(d, G2_GDA_SEL_OTHER_ROWS, &p);
        EXPECT_EQ(p, a->row[0]);
        g2_gda_select_buf(d, G2_GDA_SEL_SWITCH, &p);   // reports the drawn one, then draws the other
        EXPECT_EQ(p, a->buf[1]);
        EXPECT_EQ(a->cur, 0u);
        // a single-buffered area always answers buffer 0
        g2_gda_area *m = g2_gda_area_of(s);
        for (UW code : {UW(G2_GDA_SEL_CUR), UW(G2_GDA_SEL_OTHER), UW(G2_GDA_SEL_SWITCH)}) {
            g2_gda_select_buf(s, code, &p);
            EXPECT_EQ(p, m->buf[0]) << code;
        }
        g2_gda_select_buf(s, G2_GDA_SEL_OTHER_ROWS, &p);
        EXPECT_EQ(p, m->row[0]);
        EXPECT_EQ(m->buf[1], nullptr);
    });
}

TEST_F(Gda, CopiesByTheProcessorOrTheEngine)
{
    go([] {
        static UB src[128 * 40], dst[256 * 40];
        for (UW i = 0; i < sizeof src; i++) src[i] = UB(i * 7);
        struct row {
            UW width;
            bool engine;
        } rows[] = {{64, false}, {128, true}};
        for (const row &r : rows) {
            memset(dst, 0, sizeof dst);
            UW cpu0, eng0;
            g2_gda_copy_counts(&cpu0, &eng0);
            const UW jobs0 = hwjob_done_count();
            ASSERT_EQ(g2_gda_copy2d(0, src, 128, dst, 256, r.width, 40), 0) << r.width;
            UW cpu1, eng1;
            g2_gda_copy_counts(&cpu1, &eng1);
            EXPECT_EQ(cpu1 - cpu0, r.engine ? 0u : 1u) << r.width;
            EXPECT_EQ(eng1 - eng0, r.engine ? 1u : 0u) << r.width;
            EXPECT_EQ(hwjob_done_count() - jobs0, r.engine ? 1u : 0u) << r.width;
            for (UW y = 0; y < 40; y++) {
                EXPECT_EQ(memcmp(dst + y * 256, src + y * 128, r.width), 0) << r.width << " row " << y;
                EXPECT_EQ(dst[y * 256 + r.width], 0) << r.width;
            }
        }
        // the engine flag forces the engine for a small copy
        const UW jobs0 = hwjob_done_count();
        EXPECT_EQ(g2_gda_copy2d(1, src, 128, dst, 256, 8, 2), 0);
        EXPECT_EQ(hwjob_done_count() - jobs0, 1u);
    });
}

TEST_F(Gda, UpdateRectanglesAreWidenedToWholeWords)
{
    go([] {
        UW h = 0;
        ASSERT_EQ(g2_gda_create_osd(32, 8, 0, 0, 1, 0, &h), 0);
        g2_gda_area *a = g2_gda_area_of(h);
        g2_gda_switch(h);   // buffer 1 shown, buffer 0 drawn next
        memset(a->buf[1], 0x55, 32 * 8);
        const g2_rect r = {5, 2, 10, 3};
        ASSERT_EQ(g2_gda_update_rect(h, &r), 0);
        for (UW y = 0; y < 8; y++)
            for (UW x = 0; x < 32; x++) {
                const bool in = x >= 4 && x <= 11 && y >= 2 && y <= 3;
                EXPECT_EQ(a->row[0][y][x], in ? 0x55 : 0) << x << "," << y;
            }
        // the same through the owner's context, from another one
        ASSERT_EQ(g2_gda_select(1), 0);
        const g2_rect whole = {0, 0, 31, 7};
        EXPECT_EQ(g2_gda_update_rect(h, &whole), -1);   // not this context's area
        EXPECT_EQ(g2_gda_update_rect_owner(h, &whole, 0), 0);
        EXPECT_EQ(memcmp(a->buf[0], a->buf[1], 32 * 8), 0);
    });
}

TEST_F(Gda, BadHandlesAndPoolLimits)
{
    go([] {
        UW a = 0, b = 0, c = 0;
        ASSERT_EQ(g2_gda_create_osd(64, 8, 8, 0, 1, 0, &a), 0);
        ASSERT_EQ(g2_gda_create_major(64, 8, 8, 0, 0, &b), 0);
        EXPECT_EQ(g2_gda_create_major(64, 8, 8, 0, 0, &c), -1);   // a third pool
        EXPECT_EQ(c, G2_GDA_BAD_POOL | 0xffu);
        g2_rect r = {0, 0, 3, 3};
        g2_gda_area info{};
        void *p = nullptr;
        for (UW bad : {c, UW(0x00ff0000u), UW(0x00020000u), UW(0x00000100u), UW(0x00000003u), G2_GDA_NONE}) {
            EXPECT_EQ(g2_gda_info(bad, &info), -1) << std::hex << bad;
            EXPECT_EQ(g2_gda_select_buf(bad, G2_GDA_SEL_CUR, &p), -1) << std::hex << bad;
            EXPECT_EQ(g2_gda_switch(bad), -1);
            EXPECT_EQ(g2_gda_clear(bad, -1), -1);
            EXPECT_EQ(g2_gda_set_fill(bad, 1), -1);
            EXPECT_EQ(g2_gda_set_fmt(bad, 0), -1);
            EXPECT_EQ(g2_gda_set_origin(bad, 1, 1), -1);
            EXPECT_EQ(g2_gda_update_rect(bad, &r), -1);
            EXPECT_EQ(g2_gda_resize_osd(bad, 8, 8, 8, 1, 0), -1);
            EXPECT_EQ(g2_gda_resize_major(bad, 8, 8, 8), -1);
        }
        // a resize beyond its pool leaves the area as it was and records the shortage
        G_g2_gda_short = {};
        EXPECT_EQ(g2_gda_resize_osd(a, 128, 8, 8, 1, 0), -1);
        EXPECT_EQ(G_g2_gda_short.flag, 1u);
        EXPECT_EQ(G_g2_gda_short.want, 128u * 8 * 2 * 2);
        EXPECT_EQ(G_g2_gda_short.have, 64u * 8 * 2 * 2);
        ASSERT_EQ(g2_gda_info(a, &info), 0);
        EXPECT_EQ(info.width, 64u);
        EXPECT_EQ(g2_gda_resize_osd(a, 32, 16, 8, 1, 0), 0);
        ASSERT_EQ(g2_gda_info(a, &info), 0);
        EXPECT_EQ(info.rows, 16u);
        EXPECT_EQ(info.buf[1] - info.buf[0], 32 * 2 * 16);
        // the flow command makes the RESIZE area in a context of its own
        EXPECT_EQ(g2_gdaflw_fun_cmd(0xb5001401u, 0, 4096), 0);
        EXPECT_EQ(g2_gdaflw_fun_cmd(0xb5001499u, 0, 4096), -1);
    });
}

TEST_F(Gda, UdfGridRows)
{
    go([] {
        UW h[9 * 3];
        UW sizes[9];
        for (UW &s : sizes) s = 64 * 1024;
        ASSERT_EQ(g2_gda_create_udf(9, 3, 9 * 64 * 1024, sizes, 1, h), 0);
        EXPECT_EQ(h[4 * 3 + 2], G2_GDA_HANDLE(0, 4, 2));
        const UW fmts[27] = {};
        g2_gda_grid_set_fmt(9, 3, fmts, h);
        // a row sized to a union rectangle of 50 × 20: both sides raised to 64 × 32
        ASSERT_EQ(g2_gda_udf_resize_row(&h[3 * 3], 3, 50, 20), 0);
        g2_gda_area a0{}, a2{};
        g2_gda_info(h[9], &a0);
        g2_gda_info(h[11], &a2);
        EXPECT_EQ(a0.width, 64u);
        EXPECT_EQ(a0.rows, 32u);
        EXPECT_EQ(a2.buf[0] - a0.buf[0], 2 * 64 * 32 * 2);
        // more than the row's share: refused with the shortage recorded
        EXPECT_EQ(g2_gda_udf_resize_row(&h[3 * 3], 3, 200, 200), -1);
        EXPECT_EQ(G_g2_gda_short.have, 64u * 1024);
        // row sizes summing beyond the pool are ignored
        UW big[9];
        for (UW &s : big) s = 128 * 1024;
        EXPECT_EQ(g2_gda_udf_row_sizes(9, big, h, 3), -1);
    });
}

}  // namespace
