// The VOUT pipe on the DSP model: the G2 stack started as the application starts it on the LCD
// (the display middleware's DCHAN, an 8-bit OSD), objects of a canvas of our own shown, changed
// and flushed; the drawn buffer reaches the screen at the next frame interrupt and the changed
// rectangles are copied into the other buffer.
#include <gtest/gtest.h>

#include <arch/cache.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "d1_fixture.h"
#include "g2_start.h"
#include "ftfont/ft_font.h"
#include "g2/g2_render.h"
#include "ft_rom.h"
#include <filesystem>
#include "g2/g2_anim.h"
#include "g2/g2_gda.h"
#include "g2/g2_gui.h"
#include "g2/g2_pipe.h"
#include "g2/g2_res.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "peripheral/dma.h"
#include "peripheral/irq.h"
#include "core/heap.h"
#include "soc/actions.h"
#include "vout/vout_set.h"
#include "testsupport/tool_judge.h"

using namespace d1test;

namespace {

// Size of the LCD, of the canvas and of the reference picture alike; W is also the row length of
// every expected buffer.
constexpr UW W = 960, H = 240;   // LCD mode 34

// Command parameters are plain words, so pointers travel as numbers. Commands may run later in the
// queue, which is why most request arrays below are static: they must outlive the call.
UW u(const void *p) { return UW(uintptr_t(p)); }
int cmd(UW c, UW p1 = 0, UW p2 = 0) { return VQP_graphics_cmd(c, p1, p2); }

// Three plain 8-bit bitmaps (group 0): stripes of colours.
struct art {
    // The groups point into the object itself, and group0 ends with a null pointer. A copy would
    // still refer to the original, so the_art hands out a reference.
    g2_bmp bmp[3];
    std::vector<UB> px[3];
    g2_bmp *group0[4];
    g2_bmp *const *groups[1];
};
art &the_art()
{
    static art a;
    // The first group entry doubles as the "already built" mark.
    if (a.group0[0]) return a;
    const UH sz[3][2] = {{40, 20}, {64, 32}, {16, 48}};
    for (int i = 0; i < 3; i++) {
        const UW w = sz[i][0], h = sz[i][1];
        a.px[i].resize(w * h);
        // Bitmap i uses the four indices from 2 + 4i, so 2-5, 6-9 and 10-13. None is 0, so a drawn
        // pixel always differs from the empty canvas. In bitmap 1, (20, 9) gives 6 + (2 + 1) % 4 =
        // 9.
        for (UW y = 0; y < h; y++)
            for (UW x = 0; x < w; x++) a.px[i][y * w + x] = UB(2 + i * 4 + (x / 8 + y / 8) % 4);
        a.bmp[i] = g2_bmp{0, 8, UH(w), UH(h), 0, 0, 0, a.px[i].data(), w * h};
        a.group0[i] = &a.bmp[i];
    }
    a.group0[3] = nullptr;
    a.groups[0] = a.group0;
    return a;
}

// The canvas: 960 × 240 in format 0, fill 0; objects 1-3 bitmaps, 4 a plain box.
std::vector<g2_obj> &canvas()
{
    // The position in the vector is the object id, entry 0 is the canvas itself and the zero
    // record ends the list. The vector is shared by the tests and its address is registered with
    // G2, so it must not grow, and a test that edits an entry puts the old values back.
    static std::vector<g2_obj> t;
    if (!t.empty()) return t;
    auto o = [](UW attr, UH x, UH y, UH w, UH h, UW content, UW c1 = 0) {
        g2_obj r{};
        r.attr = attr, r.x = x, r.y = y, r.w = w, r.h = h, r.content = content, r.color1 = c1;
        return r;
    };
    // Object 2 is a 64 × 32 bitmap in a 100 × 60 box, so alignment inside a box is exercised;
    // bitmaps 0 and 2 fill their boxes exactly.
    t = {o(0x000, 0, 0, W, H, 0, 36), o(0x104, 10, 10, 40, 20, 0), o(0x264, 100, 50, 100, 60, 1),
         o(0x304, 300, 100, 16, 48, 2), o(0x108, 500, 20, 50, 30, 0, 9), o(0x102, 600, 150, 300, 60, 0, 30), g2_obj{}};
    return t;
}

class Vout : public D1 {
protected:
    // The display on the LCD with the OSD layer, then G2 started on it as the application does.
    void g2_up(UW policy = 0, UW osd_w = 0, UW osd_h = 0)
    {
        // A fatal assertion only leaves the function it is in, so each nested set-up call is
        // wrapped to stop here as well. G2 comes last because it binds to a display that is
        // already running with its OSD layer.
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(hwjob_init(), 0);
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        ASSERT_EQ(VQP_display_cmd(D1_CMD_LAYER_ON, 0, D1_LAYER_OSD), 0);
        static UB rgb[768], alpha[256];
        for (int i = 0; i < 256; i++) {
            // The factor 37 is odd, so i * 37 modulo 256 gives each of the 256 indices its own red
            // value. Index 9 becomes (77, 156, 127).
            rgb[3 * i] = UB(i * 37), rgb[3 * i + 1] = UB(255 - i * 11), rgb[3 * i + 2] = UB(i * 71);
            // The highest 4-bit alpha, given to index 0 as well.
            alpha[i] = 15;
        }
        const d1_clut_req clut = {rgb, alpha, 256};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_CLUT, 0, u(&clut)), 0);
        ASSERT_NO_FATAL_FAILURE(g2start::vout_instance(canvas().data(), the_art().groups, 1, policy, osd_w, osd_h));
    }
    static g2_vout_view view()
    {
        // A snapshot of instance 0's counters and state. The tests compare two of them, so a
        // failed call reports an error and yields zeros.
        g2_vout_view v{};
        EXPECT_EQ(g2_voutbuf_view(0, &v), 0);
        return v;
    }
    // The OSD buffer the display shows, and the other one.
    static void buffers(const UB **shown, const UB **other)
    {
        // The display's record gives the address it scans out; matching it against the area's two
        // buffers tells which is shown. The pointers are used after the deselect, so callers first
        // wait until drawing and copying have ended.
        d1_osd rec{};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_RECORD, 0, u(&rec)), 0);
        g2_gda_select(0);
        const g2_gda_area *a = g2_gda_area_of(view().osd);
        ASSERT_NE(a, nullptr);
        const UW addr = rec.buf0;
        *shown = u(a->buf[0]) == addr ? a->buf[0] : a->buf[1];
        *other = *shown == a->buf[0] ? a->buf[1] : a->buf[0];
        g2_gda_deselect();
    }
};

// The expected OSD: the objects shown, placed by the placement rule, drawn in layer order.
std::vector<UB> expected(const std::vector<int> &shown)
{
    // A second, simple renderer to judge the stack by. It reads canvas() at the time of the call,
    // so a moved object's record must be updated before this runs.
    std::vector<UB> osd(size_t(W) * H, 0);
    const art &a = the_art();
    std::vector<const g2_obj *> order;
    // Lower layers are drawn first and are covered by higher ones; within one layer the later
    // entry of the list wins.
    for (UW l = 0; l < 16; l++)
        for (int id : shown)
            if (G2_OBJ_LAYER(&canvas()[id]) == l) order.push_back(&canvas()[id]);
    for (const g2_obj *o : order) {
        g2_rect r;
        if (g2_gui_place(o, W, H, &r) != 0) continue;
        if (G2_OBJ_TYPE(o) == G2_OBJ_BITMAP) {
            const g2_bmp &b = a.bmp[o->content];
            int x = r.x0, y = r.y0;
            const int pw = r.x1 - r.x0 + 1, ph = r.y1 - r.y0 + 1;
            const UW al = G2_OBJ_ALIGN(o);
            // Alignments 6 to 8 centre across, and 3, 6 and 9 centre down, but only when the box
            // is larger than the bitmap. With alignment 6, a 64 × 32 bitmap in a 100 × 60 box
            // shifts by 18 and 14.
            if (pw > b.w && al >= 6 && al <= 8) x += (pw - b.w) / 2;
            if (ph > b.h && (al == 3 || al == 6 || al == 9)) y += (ph - b.h) / 2;
            for (int yy = 0; yy < b.h; yy++)
                for (int xx = 0; xx < b.w; xx++)
                    if (x + xx <= r.x1 && y + yy <= r.y1) osd[size_t(y + yy) * W + UW(x + xx)] = a.px[o->content][size_t(yy) * b.w + UW(xx)];
        } else {
            // Everything that is not a bitmap becomes a solid box, so the string object 5 cannot
            // be judged with this picture.
            for (int yy = r.y0; yy <= r.y1; yy++)
                for (int xx = r.x0; xx <= r.x1; xx++) osd[size_t(yy) * W + UW(xx)] = UB(o->color1);
        }
    }
    return osd;
}

// The pitch applies to the buffer alone, as the expected picture is packed at W. It stops at the
// first difference and leaves its place and both values in `where`.
bool osd_equals(const UB *buf, UW pitch, const std::vector<UB> &want, std::string &where)
{
    for (UW y = 0; y < H; y++)
        for (UW x = 0; x < W; x++)
            if (buf[y * pitch + x] != want[y * W + x]) {
                where = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(buf[y * pitch + x]) + " want " +
                        std::to_string(want[y * W + x]);
                return false;
            }
    return true;
}

TEST_F(Vout, ShowMoveAndHideReachTheScreenAtTheNextFrame)
{
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(g2_up());
        const g2_vout_view v0 = view();
        EXPECT_NE(v0.osd, G2_GDA_NONE);
        // In these tests 0xb5001324 shows an object, 0xb5001325 hides it and 0xb5001351 flushes;
        // each set of changes is followed by a flush to bring it to the screen.
        for (UW o : {1u, 2u, 3u, 4u}) EXPECT_EQ(cmd(0xb5001324u, 0, o), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        // The flush returns before its work is done; the delay covers drawing, the switch at a
        // frame interrupt and the copy after it.
        dly_tsk(100);
        const UB *shown = nullptr, *other = nullptr;
        buffers(&shown, &other);
        std::string where;
        EXPECT_TRUE(osd_equals(shown, 960, expected({1, 2, 3, 4}), where)) << where;
        // The next drawing goes into this buffer, so it has to hold the same picture, or unchanged
        // objects would vanish after the next switch.
        EXPECT_TRUE(osd_equals(other, 960, expected({1, 2, 3, 4}), where)) << "copied back: " << where;
        EXPECT_GE(view().switches, 1u);
        // move object 1, hide object 3: only the changed rectangles are copied back
        const UW copies0 = view().copies;
        static const UW pos[3] = {1, 200, 180};
        EXPECT_EQ(cmd(0xb5001333u, 0, u(pos)), 0);
        EXPECT_EQ(cmd(0xb5001325u, 0, 3), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(100);
        // Only now, since expected() reads these records; the original position is restored at the
        // end for the other tests.
        canvas()[1].x = 200, canvas()[1].y = 180;
        buffers(&shown, &other);
        EXPECT_TRUE(osd_equals(shown, 960, expected({1, 2, 4}), where)) << where;
        EXPECT_TRUE(osd_equals(other, 960, expected({1, 2, 4}), where)) << "copied back: " << where;
        const UW copied = view().copies - copies0;
        EXPECT_GE(copied, 1u);
        // Three rectangles changed: object 1's old place, its new place and object 3's place.
        // Merging may lower the number of copies but nothing should raise it.
        EXPECT_LE(copied, 3u);
        canvas()[1].x = 10, canvas()[1].y = 10;
    }, 20);
}

// The scene as the test commanded it, in the order the objects were shown.
struct scene_obj {
    // The record is a copy, so a test can follow its own commands in it without touching the
    // shared canvas().
    UW id;
    g2_obj o;
};
// Passes the raw record fields on for the reference script to interpret. The paths it names exist
// only once write_art has run with the same directory.
std::string scene_json(const std::vector<scene_obj> &objs, const std::string &dir, UW rotate = 0)
{
    std::string j = "{\"width\":960,\"height\":240,\"fill\":0,\"rotate\":" + std::to_string(rotate) + ",\"art\":{";
    for (int i = 0; i < 3; i++) j += std::string(i ? "," : "") + "\"" + std::to_string(i) + "\":\"" + dir + "/art" + std::to_string(i) + ".pgm\"";
    j += "},\"objects\":[";
    for (size_t i = 0; i < objs.size(); i++) {
        const g2_obj &o = objs[i].o;
        j += std::string(i ? "," : "") + "{\"attr\":" + std::to_string(o.attr) + ",\"x\":" + std::to_string(o.x) +
             ",\"y\":" + std::to_string(o.y) + ",\"w\":" + std::to_string(o.w) + ",\"h\":" + std::to_string(o.h) +
             ",\"vals\":" + std::to_string(o.size_vals) + ",\"mode\":" + std::to_string(o.size_mode) +
             ",\"content\":" + std::to_string(o.content) + ",\"color1\":" + std::to_string(o.color1) + "}";
    }
    return j + "]}";
}

void write_art(const std::string &dir)
{
    for (int i = 0; i < 3; i++) {
        const g2_bmp &b = the_art().bmp[i];
        std::ofstream f(dir + "/art" + std::to_string(i) + ".pgm", std::ios::binary);
        // The grey values are palette indices, not colours, so the pictures carry the indices
        // unchanged.
        f << "P5\n" << b.w << " " << b.h << "\n255\n";
        f.write(reinterpret_cast<const char *>(the_art().px[i].data()), std::streamsize(the_art().px[i].size()));
    }
}

TEST_F(Vout, EveryChangeOnScreenEqualsTheComposedReference)
{
    // The lambda captures only `this`, so whatever it shares with the code after it is static. The
    // size is that of an NV12 picture: 230400 luma bytes and half as many for interleaved chroma,
    // 345600 in all.
    static std::vector<UB> img(W * H * 3 / 2);
    static UB rgb[768], alpha[256];
    static std::vector<std::string> scenes, why;
    static std::string dir;
    dir = tmp.path();
    scenes.clear(), why.clear();
    for (UW y = 0; y < H; y++)
        for (UW x = 0; x < W; x++) img[y * W + x] = UB(16 + (x / 4 + y) % 220);
    for (UW y = 0; y < H / 2; y++)
        for (UW x = 0; x < W / 2; x++) img[W * H + y * W + 2 * x] = UB(60 + x % 128), img[W * H + y * W + 2 * x + 1] = UB(200 - y);
    ASSERT_NO_FATAL_FAILURE(ftrom::rom_of(dir + "/rom"));   // Z: with the font of the string object
    go_long([this] {
        ASSERT_EQ(romfstest::mount_image(), 0);
        ASSERT_NO_FATAL_FAILURE(g2_up());
        static const UH hello[] = {'H', 'e', 'l', 'l', 'o', 0}, world[] = {'W', 'o', 'r', 'l', 'd', 0};
        static const UH *lang0[2] = {hello, world};
        static const UH *const *langs[1] = {lang0};
        static g2_str_table st;
        st = {langs, 1};
        // The start sequence opened the bitmaps only; strings and the font are added here, before
        // the string object is first shown.
        ASSERT_EQ(g2_res_str_open(G2_RES_SRC_TABLE, &st), 0);
        UW frec[8] = {};
        ASSERT_EQ(ft_font_open(frec), 0);
        g2_render_cmd(G2_RENDER_GLYPH_CB, 0, u(reinterpret_cast<const void *>(ft_font_draw)));
        void *raw = nullptr, *p = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&p, &raw, UW(img.size()), 4096, 1), 0);
        std::memcpy(p, img.data(), img.size());
        // The display hardware reads memory, not the processor's cache, so the picture must be
        // written out before its address is handed over.
        cache_clean_d_range(p, UW(img.size()));
        UB *pic = static_cast<UB *>(p);
        const vout_default_img d = {UW(uintptr_t(pic)), UW(uintptr_t(pic + W * H)), UH(W), 0, 0, 1};
        ASSERT_EQ(dsp_set_vout_default_img(&d), 0);
        d1_osd rec{};
        VQP_display_cmd(D1_CMD_OSD_RECORD, 0, u(&rec));
        // The reference uses the palette the display reports, not the table this fixture sent.
        std::memcpy(rgb, reinterpret_cast<const UB *>(uintptr_t(rec.clut_rgb)), 768);
        for (int i = 0; i < 256; i++) alpha[i] = 15;
        std::vector<scene_obj> sc;
        // Flushes, waits and takes a picture, then stores the scene beside it under the same
        // index. The scene list is read at that moment, so every change to `sc` has to come before
        // the call.
        auto shot = [&](const char *what) {
            EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
            dly_tsk(100);
            std::string out;
            const std::string f = dir + "/shot" + std::to_string(scenes.size()) + ".png";
            // The action's own output is appended; an empty one means success, so the entry then
            // ends in ": ", which is what the loop below looks for.
            why.push_back(std::string(what) + ": " + soc::action_run("screenshot " + f + " lcd raw", out));
            scenes.push_back(scene_json(sc, dir));
        };
        auto find = [&](UW id) -> g2_obj & {
            for (scene_obj &s : sc)
                if (s.id == id) return s.o;
            // An unknown id falls back to the first object, so callers must ask only for ids still
            // in the list.
            return sc[0].o;
        };
        for (UW o : {1u, 2u, 3u, 4u}) {
            EXPECT_EQ(cmd(0xb5001324u, 0, o), 0);
            sc.push_back({o, canvas()[o]});
        }
        shot("show");
        // One request array serves several commands. It is rewritten only after a shot, whose wait
        // gives the earlier command time to read it.
        static UW req[3];
        req[0] = 1, req[1] = 200, req[2] = 180;
        EXPECT_EQ(cmd(0xb5001333u, 0, u(req)), 0);
        find(1).x = 200, find(1).y = 180;
        shot("move");
        EXPECT_EQ(cmd(0xb5001325u, 0, 3), 0);
        // The list holds 1, 2, 3, 4 in that order, so index 2 is object 3.
        sc.erase(sc.begin() + 2);
        shot("hide");
        // The 64 × 32 bitmap now sits in a box only 6 wider and 8 taller, so centring leaves
        // margins of 3 and 4.
        req[0] = 2, req[1] = 70, req[2] = 40;
        EXPECT_EQ(cmd(0xb5001332u, 0, u(req)), 0);
        find(2).w = 70, find(2).h = 40;
        shot("resize");
        // Bitmap 2 is 16 × 48, narrower and taller than the object's 40 × 20 box, so part of it is
        // cut off and part of the box stays empty.
        static UW bm[2] = {1, 2};
        EXPECT_EQ(cmd(0xb5001335u, 0, u(bm)), 0);
        find(1).content = 2;
        shot("set bitmap");
        static UW col[3] = {4, 12, 0};
        EXPECT_EQ(cmd(0xb5001338u, 0, u(col)), 0);
        find(4).color1 = 12;
        shot("set colours");
        // The string object is deliberately not added to `sc`: from here on, scene indices 6 to 8,
        // the reference has no text and the comparison leaves out its box.
        EXPECT_EQ(cmd(0xb5001324u, 0, 5), 0);
        shot("show a string");
        static UW sid[2] = {5, 1};
        EXPECT_EQ(cmd(0xb5001334u, 0, u(sid)), 0);
        shot("set string");
        // a string id for a bitmap object is refused and changes nothing
        static UW str[2] = {1, 7};
        // The command itself still returns 0, so the refusal can only be seen in the unchanged
        // picture.
        EXPECT_EQ(cmd(0xb5001334u, 0, u(str)), 0);
        shot("string id refused");
    }, 30);
    constexpr UW lcd2[9] = {0x1ea70400, 0x04001d35, 0x000006ed, 0x00000400, 0x0084057b, 0x7f507f22, 0x00ff0000, 0x00ff0000, 0x00ff0000};
    write_art(dir);
    const std::string img_path = dir + "/img.nv12";
    std::ofstream(img_path, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
    // A failed assertion inside the lambda leaves only the lambda; this catches a run that took
    // fewer than the nine shots.
    ASSERT_EQ(scenes.size(), 9u);
    for (size_t i = 0; i < scenes.size(); i++) {
        EXPECT_EQ(why[i].substr(why[i].size() - 2), ": ") << why[i];
        const std::string n = std::to_string(i), sj = dir + "/scene" + n + ".json", osd = dir + "/osd" + n + ".bin",
                          desc = dir + "/desc" + n + ".json";
        std::string ref = dir + "/ref" + n + ".png";
        std::ofstream(sj) << scenes[i];
        auto [rc, o1] = testsupport::tool_output("/usr/bin/python3 " G2_TEST_DIR "/g2_osd_reference.py " + sj + " " + osd + " 2>&1");
        ASSERT_EQ(rc, 0) << o1;
        std::ofstream(desc) << "{\"width\":960,\"height\":240,\"bg\":[16,128,128],\"vin_file\":\"" << img_path
                            << "\",\"vin_nv12\":true,\"vin_size\":[960,240],\"video_win\":[0,0,960,240],\"osd_win\":[0,0,960,240],"
                            << "\"osd_pitch\":960,\"osd_file\":\"" << osd << "\",\"osd_format\":\"clut\",\"palette\":"
                            << dsptest::palette_json(rgb, alpha) << ",\"palette_alpha4\":true,\"transparent_index\":null,\"csc\":"
                            << dsptest::csc_json(lcd2) << "}";
        auto [rc2, o2] = testsupport::tool_output("/usr/bin/python3 " ZQ4_VOUT_TEST_DIR "/compose_reference.py " + desc + " " + ref + " 2>&1");
        ASSERT_EQ(rc2, 0) << o2;
        std::string shot_file = dir + "/shot" + n + ".png";
        if (i >= 6) {
            // the text is judged against FreeType by the glue's own tests: here both pictures
            // lose the string object's box, and everything outside it must be equal
            const std::string box = " -fill black -draw 'rectangle 600,150 899,209' ";
            auto [m1, t1] = testsupport::tool_output("convert " + shot_file + box + dir + "/m_shot" + n + ".png 2>&1");
            auto [m2, t2] = testsupport::tool_output("convert " + ref + box + dir + "/m_ref" + n + ".png 2>&1");
            ASSERT_EQ(m1 + m2, 0) << t1 << t2;
            // Compares the unmasked pictures first. They must differ, or the masking below would
            // also hide text that was never drawn.
            auto [m3, diff] = testsupport::tool_output("compare -metric AE " + shot_file + " " + ref + " null: 2>&1");
            EXPECT_NE(diff, "0") << why[i] << ": the text shows";
            shot_file = dir + "/m_shot" + n + ".png";
            ref = dir + "/m_ref" + n + ".png";
        }
        // The AE metric is the number of differing pixels. The tool prints it on standard error,
        // hence the redirection, and exits non-zero for pictures that differ, so the printed count
        // is judged and not the exit code.
        auto [rc3, ae] = testsupport::tool_output("compare -metric AE " + shot_file + " " + ref + " null: 2>&1");
        EXPECT_EQ(ae, "0") << why[i] << ": pixels that differ: " << ae;
    }
}

// Waits until the output's task has copied back after a switch; the virtual ms it took.
uint32_t until_copied(UW copies0)
{
    // Polls once per millisecond for at most 500 rounds. A copy that never comes is not an error
    // here: the long time returned makes the caller's bounds fail.
    const uint32_t t0 = coretest::now_ms();
    g2_vout_view v{};
    for (int i = 0; i < 500; i++) {
        g2_voutbuf_view(0, &v);
        if (v.copies > copies0) break;
        dly_tsk(1);
    }
    return coretest::now_ms() - t0;
}

TEST_F(Vout, FlushModesAndTheSwitchPacing)
{
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(g2_up());
        for (UW o : {1u, 2u}) EXPECT_EQ(cmd(0xb5001324u, 0, o), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(100);
        // mode 1: drawn, not switched, COPY_DONE left set
        const g2_vout_view a = view();
        EXPECT_EQ(cmd(0xb5001324u, 0, 4), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0x10, 0), 0);
        dly_tsk(100);
        EXPECT_TRUE(printed("VOUT_IMPL_ERR [inst_id 0] stop switch buff"));
        EXPECT_EQ(view().switches, a.switches);
        // the plain flush after it redraws and copies the whole area
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(100);
        // Counted from before both flushes: the first adds nothing, the second exactly one switch
        // and one copy.
        EXPECT_EQ(view().switches, a.switches + 1);
        EXPECT_EQ(view().copies, a.copies + 1);
        const UB *shown = nullptr, *other = nullptr;
        buffers(&shown, &other);
        std::string where;
        EXPECT_TRUE(osd_equals(shown, 960, expected({1, 2, 4}), where)) << where;
        EXPECT_EQ(std::memcmp(shown, other, 960 * 240), 0);
        // the frame period, then the copy's delay with one and with three interrupts per switch
        const uint32_t t0 = coretest::now_ms();
        // Averaging over ten frames evens out where in a frame the measurement starts. The
        // division truncates, which the bounds below allow for.
        ASSERT_EQ(iav_wait_vout(0, 10, 1000), 0);
        const uint32_t period = (coretest::now_ms() - t0) / 10;
        EXPECT_GT(period, 10u);
        uint32_t delay[2];
        for (int k = 0; k < 2; k++) {
            ASSERT_EQ(g2_impl_set(0xb500200au, k ? 3 : 1, 0), 0);
            static UW req[3];
            req[0] = 1, req[1] = 10 + 20 * k, req[2] = 10;
            EXPECT_EQ(cmd(0xb5001333u, 0, u(req)), 0);
            // Read before the flush, so a copy that finishes early still counts.
            const UW c0 = view().copies;
            EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
            dly_tsk(1);
            delay[k] = until_copied(c0);
        }
        // Three interrupts instead of one add two periods. The extra period in the upper bound
        // allows for where in a frame each flush falls. With a period of 16 ms the added delay
        // must be 30 to 50 ms.
        EXPECT_GE(delay[1], delay[0] + 2 * period - 2) << delay[0] << " " << delay[1] << " period " << period;
        EXPECT_LE(delay[1], delay[0] + 3 * period + 2) << delay[0] << " " << delay[1] << " period " << period;
        g2_impl_set(0xb500200au, 1, 0);
    }, 30);
}

TEST_F(Vout, LostInterruptsAndAnEmptyMessagePool)
{
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(g2_up());
        ASSERT_EQ(g2_impl_set(G2_CFG_ID_TIMEOUT, 2000, 0), 0);
        // 32 is the highest value accepted for this setting; 33 is refused.
        EXPECT_EQ(g2_impl_set(G2_CFG_ID_DIRTY, 33, 0), -1);
        EXPECT_EQ(g2_impl_set(G2_CFG_ID_DIRTY, 32, 0), 0);
        EXPECT_EQ(cmd(0xb5001324u, 0, 1), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(100);
        // no frame interrupts: the switch happens, its copy never does; the next flush and a
        // waited command end by their time-outs
        ASSERT_EQ(irq_mask(G2_SWC_LINE_DCHAN), 0);
        EXPECT_EQ(cmd(0xb5001324u, 0, 2), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(50);
        EXPECT_EQ(cmd(0xb5001324u, 0, 4), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        const uint32_t t0 = coretest::now_ms();
        static UW hit[3] = {20, 20, 0};
        static UW found = 0;
        hit[2] = u(&found);
        cmd(0xb5001348u, 0, u(hit));   // waited, behind the blocked flush: its wait gives up
        const uint32_t waited = coretest::now_ms() - t0;
        // The lower bound is one 2000 ms time-out less some slack, the upper one two time-outs in
        // a row plus slack.
        EXPECT_GE(waited, 1900u);
        EXPECT_LE(waited, 4100u);
        dly_tsk(10);
        EXPECT_TRUE(log_has("G_IMPL_ERR wait_flg: DCHAN wait G2_FLG_SWC_DBUF_COPY_DONE in 2000 ms timeout!", 400));
        ASSERT_EQ(irq_unmask(G2_SWC_LINE_DCHAN), 0);
        // Longer than the 2000 ms time-out, so nothing started while the interrupts were masked is
        // still waiting when the next flush is sent.
        dly_tsk(3000);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(100);
        // an empty message pool: the flush draws, skips the switch with its message, and the
        // next flush shows it
        std::vector<void *> held;
        void *b = nullptr;
        // Requests of 16 words are taken until they fail, then of 1 word, so that no smaller
        // buffer is left over. The pointer is cleared each round, so an old value cannot pass for
        // a new buffer.
        for (UW words : {16u, 1u})
            while (g2_msg_buf_get(words, &b) == 0 && b) held.push_back(b), b = nullptr;
        const UW sw = view().switches;
        EXPECT_EQ(cmd(0xb5001325u, 0, 2), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(2000);
        EXPECT_TRUE(log_has("G_IMPL_ERR get mpl fail !!", 400));
        EXPECT_EQ(view().switches, sw);
        // The buffers must go back before the next flush, which needs a message for its switch.
        for (void *h : held) g2_msg_buf_rel(h);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(100);
        // The hide whose flush had no message reaches the screen now, with a single switch.
        EXPECT_EQ(view().switches, sw + 1);
    }, 60);
}

TEST_F(Vout, QuarterTurnThroughTheMajorAreaEqualsTheTurnedReference)
{
    static std::string dir, scene;
    static std::vector<UB> osd;
    dir = tmp.path();
    go_long([this] {
        // Width and height are swapped against the 960 × 240 canvas, as a quarter turn needs.
        ASSERT_NO_FATAL_FAILURE(g2_up(1, 240, 960));   // through MAJOR, an OSD of the turned size
        std::vector<scene_obj> sc;
        for (UW o : {1u, 2u, 3u, 4u}) {
            EXPECT_EQ(cmd(0xb5001324u, 0, o), 0);
            sc.push_back({o, canvas()[o]});
        }
        EXPECT_EQ(cmd(0xb5001352u, 0, 270), 0);
        log_set_level(LOG_TYPE_ARM, 2);   // the flush's road is a debug line
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(100);
        log_set_level(LOG_TYPE_ARM, 1);
        EXPECT_EQ(view().rotation, 270u);
        EXPECT_NE(view().major, G2_GDA_NONE);
        EXPECT_TRUE(printed("VOUT_IMPL_ERR [inst_id 0] from MAJOR to VOUT"));
        g2_gda_select(0);
        const g2_gda_area *a = g2_gda_area_of(view().osd);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->width, 240u);
        ASSERT_EQ(a->rows, 960u);
        // `cur` is the buffer to draw into next, so after the switch the other one is on the
        // screen.
        const UB *shown = a->buf[1 - a->cur];
        osd.clear();
        // Copied row by row, since the pitch may exceed the 240 visible bytes, and while the area
        // is still selected.
        for (UW y = 0; y < 960; y++) osd.insert(osd.end(), shown + y * a->pitch_bytes, shown + y * a->pitch_bytes + 240);
        g2_gda_deselect();
        // The scene is written without the rotation. The picture tool turns the finished reference
        // instead, so the stack's turn is checked against an independent one.
        scene = scene_json(sc, dir);
    }, 20);
    write_art(dir);
    {
        std::ofstream f(dir + "/osd.pgm", std::ios::binary);
        f << "P5\n240 960\n255\n";
        f.write(reinterpret_cast<const char *>(osd.data()), std::streamsize(osd.size()));
    }
    std::ofstream(dir + "/scene.json") << scene;
    auto [rc, o1] = testsupport::tool_output("/usr/bin/python3 " G2_TEST_DIR "/g2_osd_reference.py " + dir + "/scene.json " + dir +
                                             "/ref.pgm 2>&1 && convert " + dir + "/ref.pgm -rotate 270 " + dir + "/ref270.pgm 2>&1");
    ASSERT_EQ(rc, 0) << o1;
    auto [rc2, ae] = testsupport::tool_output("compare -metric AE " + dir + "/osd.pgm " + dir + "/ref270.pgm null: 2>&1");
    EXPECT_EQ(ae, "0") << "pixels that differ: " << ae;
}

TEST_F(Vout, UdfStampLineWithItsMask)
{
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        g2_impl_set_services(g2_services_builtin());
        int idx = -1;
        ASSERT_GE(VQP_system_cmd(MW_SYS_REG_GRAPHICS, u(&g2_impl_ops), u(&idx)), 0);
        UW vp = 9, up = 9, id = 9;
        ASSERT_EQ(cmd(G2_OPR_REG_PIPE, u(&g2_voutbuf_pipe), u(&vp)), 0);
        // Two VOUT instances take ids 0 and 1, so the UDF instance created next gets id 2, the one
        // every later command names.
        for (int i = 0; i < 2; i++) ASSERT_EQ(cmd(G2_OPR_CREATE_INST, vp, u(&id)), i);
        ASSERT_EQ(cmd(G2_OPR_REG_PIPE, u(&g2_udfbuf_pipe), u(&up)), 0);
        ASSERT_EQ(cmd(G2_OPR_CREATE_INST, up, u(&id)), 0);
        ASSERT_EQ(id, 2u);
        static g2_res_tables tables;
        tables.bmp = {1, the_art().groups, 0};
        static const UW open[3] = {G2_RES_OPEN_BITMAPS, G2_RES_SRC_TABLE, u(&tables)};
        EXPECT_EQ(cmd(G2_RES_OPEN, 2, u(open)), -1);
        // the stamp canvas: two bitmaps in layer 1 (row 1), one in layer 2
        static g2_obj t[5];
        t[0].w = 960, t[0].h = 240;
        t[1].attr = 0x104, t[1].x = 100, t[1].y = 200, t[1].w = 40, t[1].h = 20, t[1].content = 0;
        t[2].attr = 0x104, t[2].x = 150, t[2].y = 200, t[2].w = 64, t[2].h = 32, t[2].content = 1;
        t[3].attr = 0x204, t[3].x = 10, t[3].y = 10, t[3].w = 16, t[3].h = 48, t[3].content = 2;
        static const g2_obj *cv[1] = {t};
        static const UW valid[1] = {1};
        static const UW reg[3] = {1, u(cv), u(valid)};
        // Configuration commands sent before the start return -1 and are run by the start-up
        // check, so -1 is the expected answer here.
        EXPECT_EQ(cmd(G2_GUI_DBUF, 2, 0), -1);
        EXPECT_EQ(cmd(G2_GUI_REG_CANVAS, 2, u(reg)), -1);
        EXPECT_EQ(cmd(G2_GUI_UDF_VALUE, 2, 9 * 32768), -1);
        EXPECT_EQ(cmd(G2_GUI_START, 2, 0), -1);
        for (UW o : {1u, 2u, 3u}) EXPECT_EQ(cmd(0xb5001324u, 2, o), 0);
        EXPECT_EQ(cmd(0xb5001351u, 2, 1), 0);   // row 1
        // {x, y, width, rows} in 16 bits, then the buffer and the pitch
        static UW out[6];
        // The second word selects the buffer: 0 asks for the picture and 2, in the request further
        // down, for its mask.
        static const UW q[3] = {1, 0, u(out)};
        EXPECT_EQ(cmd(0xb5001355u, 2, u(q)), 0);
        EXPECT_EQ(out[0], 100u | 200u << 16);   // the union of row 1's objects: (100, 200) to (213, 231)
        EXPECT_EQ(out[1], 128u | 32u << 16);    // 114 × 32 raised to multiples of 32
        EXPECT_EQ(out[3], 128u);
        const UB *px = reinterpret_cast<const UB *>(uintptr_t(out[2]));
        static const UW qm[3] = {1, 2, u(out)};
        EXPECT_EQ(cmd(0xb5001355u, 2, u(qm)), 0);
        const UB *mask = reinterpret_cast<const UB *>(uintptr_t(out[2]));
        ASSERT_NE(px, nullptr);
        ASSERT_NE(mask, nullptr);
        const art &a = the_art();
        int bad = 0;
        for (UW y = 0; y < 32; y++)
            for (UW x = 0; x < 128; x++) {
                UB want = 0;
                if (x < 40 && y < 20) want = a.px[0][y * 40 + x];
                // Object 2 starts at x = 150 and the stamp at 100, so its columns begin at 50. The
                // gap from 40 to 49 and the padding from 114 to 127 must be 0.
                if (x >= 50 && x < 114) want = a.px[1][y * 64 + (x - 50)];
                bad += px[y * 128 + x] != want;
                // The mask is set wherever the index is not 0. That is the same as "covered by an
                // object" because the bitmaps never use index 0.
                bad += mask[y * 128 + x] != (want ? G2_UDF_MASK_ON : 0u);
            }
        EXPECT_EQ(bad, 0);
        // the layer-2 object is not in row 1
        EXPECT_EQ(g2_udfbuf_area(1, 0), G2_GDA_HANDLE(0, 1, 0));
    }, 20);
}

TEST_F(Vout, AnAnimationMovesItsObjectOnTheScreen)
{
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(g2_up());
        EXPECT_EQ(cmd(0xb5001324u, 0, 1), 0);
        EXPECT_EQ(cmd(0xb5001351u, 0, 0), 0);
        dly_tsk(100);
        // From (0, 0) to (100, 50) in 4 frames: frame k lies at (100k / 4, 50k / 4) rounded down,
        // so frame 1 is (25, 12) and frame 3 is (75, 37).
        static const int motion[4] = {0, 0, 100, 50};
        static UW kind[3] = {1, 2, u(motion)}, timing[4] = {1, 1, 100, 4};
        EXPECT_EQ(cmd(0xb5001701u, 0, u(kind)), 0);
        EXPECT_EQ(cmd(0xb5001702u, 0, u(timing)), 0);
        const UW sw0 = view().switches;
        EXPECT_EQ(cmd(0xb5001703u, 0, 1), 0);
        // frames 1, 2, 3 and 0 every 99 ms, then the stop hides the object
        std::vector<std::pair<UW, UW>> seen;
        // Sampling every 10 ms is much finer than the 99 ms step, so no frame is missed, and
        // repeated positions are dropped. The 600 ms limit ends the loop even if the object is
        // never hidden.
        for (int i = 0; i < 60; i++) {
            dly_tsk(10);
            g2_gui_select(0);
            const g2_obj *o = g2_gui_obj(1);
            const std::pair<UW, UW> at = {o->x, o->y};
            const bool shown = g2_gui_is_shown(1);
            g2_gui_deselect();
            if (!shown) {
                // A position no object here can have marks the hiding, so the comparison also
                // proves that it came last.
                seen.push_back({9999, 9999});
                break;
            }
            if (seen.empty() || seen.back() != at) seen.push_back(at);
        }
        const std::vector<std::pair<UW, UW>> want = {{10, 10}, {25, 12}, {50, 25}, {75, 37}, {0, 0}, {9999, 9999}};
        EXPECT_EQ(seen, want);
        // The test sends no flush after the start, so these switches come from the animation
        // itself.
        EXPECT_GE(view().switches, sw0 + 4);
        const UB *shown = nullptr, *other = nullptr;
        buffers(&shown, &other);
        std::string where;
        EXPECT_TRUE(osd_equals(shown, 960, expected({}), where)) << where;
    }, 20);
}

TEST_F(Vout, RotationAngles)
{
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(g2_up());
        // The order matters: 45 follows 270, so reading 0 shows that an angle that is not a
        // quarter turn resets the rotation instead of keeping the last one. A negative angle goes
        // through the cast to UW and must still count as -90.
        for (auto [in, want] : {std::pair<int, UW>{-90, 270}, {45, 0}, {400, 0}, {180, 180}}) {
            EXPECT_EQ(cmd(0xb5001352u, 0, UW(in)), 0);
            dly_tsk(10);
            EXPECT_EQ(view().rotation, want) << in;
        }
    }, 20);
}

}  // namespace
