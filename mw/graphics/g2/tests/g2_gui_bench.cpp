// Not a test: run by `make bench`. (1) The VOUT pipe on the DSP model: virtual frames from a
// flush until the drawn buffer is on the screen and copied back. (2) The render: wall cost of
// redrawing a whole 960 × 240 canvas of 30 objects (15 bitmaps, 15 TrueType texts), beside Pillow
// pasting the same bitmaps and drawing the same texts with the same font (ImageDraw.text).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "d1_fixture.h"
#include "g2_start.h"
#include "ftfont/ft_font.h"
#include "g2/g2_anim.h"
#include "g2/g2_gda.h"
#include "g2/g2_gui.h"
#include "g2/g2_pipe.h"
#include "g2/g2_render.h"
#include "g2/g2_res.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "peripheral/dma.h"
#include "ft_rom.h"

namespace {

// The canvas holds N bitmaps and N texts, so object ids run from 1 to 2N = 30, with the bitmaps
// odd and the texts even. The 5 × 3 grid just fits: the last column starts at 770, its text at
// 815, and 815 + 140 = 955 stays below W.
constexpr UW W = 960, H = 240, N = 15;
UW u(const void *p) { return UW(uintptr_t(p)); }

// The tables hold pointers into this object's own arrays and vectors, so a copy would still point
// into the first one. Use it by reference.
struct scene {
    std::vector<UB> px[N];
    g2_bmp bmp[N];
    g2_bmp *group0[N + 1];
    g2_bmp *const *groups[1];
    std::vector<UH> text[N];
    const UH *lang0[N];
    const UH *const *langs[1];
    std::vector<g2_obj> objs;
};
scene &sc()
{
    // A filled objs marks the scene as built, so the benches in this binary share one scene and no
    // pointer into it moves after the first call.
    static scene s;
    if (!s.objs.empty()) return s;
    g2_obj hdr{};
    hdr.w = W, hdr.h = H, hdr.color1 = 20;
    s.objs.push_back(hdr);
    for (UW i = 0; i < N; i++) {
        s.px[i].resize(40 * 30);
        // Pixel values stay within 1 to 30 and are never 0; for i = 14 and k = 0 the value is 15.
        for (UW k = 0; k < 40 * 30; k++) s.px[i][k] = UB(1 + (k / 7 + i) % 30);
        s.bmp[i] = g2_bmp{0, 8, 40, 30, 0, 0, 0, s.px[i].data(), 40 * 30};
        s.group0[i] = &s.bmp[i];
        const std::string t = "Text " + std::to_string(i);
        s.text[i].assign(t.begin(), t.end());
        // The terminating zero goes in before data() is taken, since push_back may move the
        // buffer.
        s.text[i].push_back(0);
        s.lang0[i] = s.text[i].data();
        g2_obj b{}, str{};
        // Bitmaps go to layer 1 and texts to layer 2, by bits 11-8 of attr. For i = 7 the bitmap
        // lands in column 2, row 1, at (390, 85), and its text begins 45 to the right, at 435.
        b.attr = 0x104, b.x = UH(10 + (i % 5) * 190), b.y = UH(10 + (i / 5) * 75), b.w = 40, b.h = 30, b.content = i;
        str.attr = 0x202, str.x = UH(b.x + 45), str.y = b.y, str.w = 140, str.h = 30, str.content = i, str.color1 = 40 + i;
        s.objs.push_back(b);
        s.objs.push_back(str);
    }
    // The zero record ends the object table, as the null pointer below ends the bitmap group.
    s.objs.push_back(g2_obj{});
    s.group0[N] = nullptr;
    s.groups[0] = s.group0;
    s.langs[0] = s.lang0;
    return s;
}

using ftrom::font_file;

class Redraw : public cardtest::Card {};

TEST_F(Redraw, WholeCanvasBesidePillow)
{
    const std::string dir = path("rom");
    ASSERT_NO_FATAL_FAILURE(ftrom::rom_of(dir));
    static double per_sec;
    start([] {
        ASSERT_EQ(romfstest::mount_image(), 0);
        g2_cfg cfg{};
        cfg.w[0] = 8, cfg.w[3] = 128, cfg.w[4] = 128, cfg.w[5] = 16, cfg.w[6] = 32, cfg.w[11] = 4096;
        ASSERT_EQ(g2_res_init(&cfg), 0);
        static g2_bmp_table bt;
        bt = {1, sc().groups, 0};
        static g2_str_table st;
        st = {sc().langs, 1};
        ASSERT_EQ(g2_res_bmp_open(G2_RES_SRC_TABLE, &bt), 0);
        ASSERT_EQ(g2_res_str_open(G2_RES_SRC_TABLE, &st), 0);
        UW rec[8] = {};
        ASSERT_EQ(ft_font_open(rec), 0);
        // Texts are drawn through this callback, so the font is opened first.
        g2_render_cmd(G2_RENDER_GLYPH_CB, 0, u(reinterpret_cast<const void *>(ft_font_draw)));
        g2_gui_cfg(&cfg);
        g2_gda_cfg(&cfg);
        ASSERT_EQ(g2_gui_select(0), 0);
        ASSERT_EQ(g2_gda_select(0), 0);
        g2_res_select_ctx(0);
        static const g2_obj *tables[1];
        tables[0] = sc().objs.data();
        static const UW valid[1] = {1};
        ASSERT_EQ(g2_gui_canvas_register(1, tables, valid), 0);
        // Registering the canvas does not show its objects; each is added to the layer its attr
        // names. Record 0 is the canvas itself, so ids start at 1.
        for (UW o = 1; o <= 2 * N; o++) ASSERT_GE(g2_gui_layer_add(G2_OBJ_LAYER(&sc().objs[o]), o), 0);
        UW area = 0;
        ASSERT_EQ(g2_gda_create_osd(W, H, 0, 0, 0, 0, &area), 0);
        const auto t0 = std::chrono::steady_clock::now();
        double secs = 0;
        int n = 0;
        // This is wall time, unlike the virtual time of run_ms. The last pass overshoots the
        // second, so the rate divides by the time really spent: 400 passes in 1.002 s count as 399
        // a second.
        while (secs < 1.0) {
            // Dropping the old records and marking everything makes each pass redraw the full
            // canvas instead of only what changed.
            g2_gui_set_dirty_count(0);
            g2_gui_mark_all();
            ASSERT_EQ(g2_render_record(area, 0), 0);
            n++;
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        per_sec = n / secs;
    });
    for (int i = 0; i < 600 && !coretest::body_done(); i++) run_ms(100);
    // The same pixel bytes are written as 8-bit grey PGM files for the Pillow script to paste.
    for (UW i = 0; i < N; i++) {
        std::ofstream f(path("b" + std::to_string(i) + ".pgm"), std::ios::binary);
        f << "P5\n40 30\n255\n";
        f.write(reinterpret_cast<const char *>(sc().px[i].data()), 40 * 30);
    }
    const std::string cmd = "/usr/bin/python3 " G2_TEST_DIR "/g2_gui_bench_pillow.py " + dir + "/.. " + font_file() + " " +
                            std::to_string(N);
    FILE *py = popen(cmd.c_str(), "r");
    double pillow = 0;
    // A script that cannot start or prints no number leaves 0, which also keeps the ratio below
    // from dividing by zero.
    if (!py || std::fscanf(py, "%lf", &pillow) != 1) pillow = 0;
    if (py) pclose(py);
    std::printf("g2 render: a whole 960x240 canvas of %u bitmaps and %u TrueType texts redrawn %.0f times a second\n", N, N, per_sec);
    if (pillow > 0) std::printf("Pillow, the same bitmaps and texts (ImageDraw.text): %.0f a second; ratio %.2f\n", pillow, per_sec / pillow);
    else std::printf("Pillow: not measured (python3 with PIL is needed)\n");
}

class Latency : public d1test::D1 {};

TEST_F(Latency, FlushToScreenInVirtualFrames)
{
    static double frames;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(hwjob_init(), 0);
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        ASSERT_EQ(VQP_display_cmd(D1_CMD_LAYER_ON, 0, D1_LAYER_OSD), 0);
        ASSERT_NO_FATAL_FAILURE(g2start::vout_instance(sc().objs.data(), sc().groups, 1));
        const uint32_t p0 = coretest::now_ms();
        iav_wait_vout(0, 10, 1000);
        // The frame period is measured over ten frames rather than assumed: 200 ms for the ten
        // would give 20 ms.
        const double period = (coretest::now_ms() - p0) / 10.0;
        double sum = 0;
        for (UW k = 0; k < 10; k++) {
            g2_vout_view v{};
            g2_voutbuf_view(0, &v);
            dly_tsk(k * 3);   // flushes at different points of the frame
            // Ids 1, 3, 5 up to 19 are all bitmaps, and each turn shows a new one, so each flush
            // has something to draw.
            VQP_graphics_cmd(G2_GUI_SHOW, 0, 1 + 2 * k);
            const uint32_t t0 = coretest::now_ms();
            VQP_graphics_cmd(G2_GUI_FLUSH, 0, 0);
            g2_vout_view w{};
            // The copy count rising above its earlier value marks the end of the flush. The limit
            // of 1000 polls keeps a stalled pipe from hanging the bench, but such a turn still
            // enters the average with its full waiting time.
            for (int i = 0; i < 1000; i++) {
                g2_voutbuf_view(0, &w);
                if (w.copies > v.copies) break;
                dly_tsk(1);
            }
            sum += (coretest::now_ms() - t0) / period;
        }
        frames = sum / 10;
    }, 30);
    std::printf("VOUT pipe: flush to screen (the buffer shown and copied back) in %.2f virtual frames on average (the next frame expected)\n",
                frames);
}

}  // namespace
