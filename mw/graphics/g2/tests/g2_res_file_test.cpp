// Resource files made by mkres, opened by the resource service from the ROMFS and from the card:
// bitmaps of every coding drawn back into canvases and compared with their source PNGs by
// ImageMagick, strings compared through iconv, fonts measured and drawn, lazy loading, extra
// bitmap ids and the release of glyph ranges.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "core/byteorder.h"
#include "g2/g2_draw.h"
#include "g2/g2_res.h"
#include "res_files.h"
#include "res_internal.h"
#include "romfs_drive.h"
#include "romfs_image.h"

namespace {

using cardtest::run;

// ---- the source art ----

std::vector<uint32_t> palette()
{
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; i++) p[i] = 0xff000000u | (i * 37 % 256) << 16 | (i * 91 % 256) << 8 | (255 - i);
    return p;
}

// Rows of long runs (over 128 and over 63 pixels), zero runs, single pixels and key runs.
mkres::picture indexed_art()
{
    mkres::picture p;
    p.w = 300, p.h = 6, p.indexed = true, p.palette = palette();
    for (uint32_t y = 0; y < p.h; y++) {
        std::vector<uint32_t> row;
        row.insert(row.end(), 200, y + 1);
        row.push_back(0);
        row.insert(row.end(), 70, 0);
        row.insert(row.end(), 2, 5);
        row.push_back(7);
        row.insert(row.end(), 3, 0xff);
        row.insert(row.end(), p.w - row.size(), 9 + y);
        if (y == 5) row.assign(p.w, 0xff);
        p.px.insert(p.px.end(), row.begin(), row.end());
    }
    return p;
}

mkres::picture colour_art(bool alpha)
{
    mkres::picture p;
    p.w = 23, p.h = 5;
    for (uint32_t y = 0; y < p.h; y++)
        for (uint32_t x = 0; x < p.w; x++)
            p.px.push_back((alpha ? (x * 11 + y) % 256 : 255u) << 24 | (x * 10) << 16 | (y * 50) << 8 | (x * y % 256));
    return p;
}

struct art {
    std::string dir;
    void write_sources()
    {
        ASSERT_EQ(mkres::write_png(dir + "/idx.png", indexed_art()), "");
        ASSERT_EQ(mkres::write_png(dir + "/rgb.png", colour_art(false)), "");
        ASSERT_EQ(mkres::write_png(dir + "/rgba.png", colour_art(true)), "");
        std::ofstream(dir + "/bitmaps.txt") << "0 0 idx.png rle key=0xff fmt=3\n"
                                               "0 1 idx.png esc fmt=4\n"
                                               "0 2 idx.png plain fmt=5\n"
                                               "0 4 box:3x5:1:2 rle fmt=6   # id 3 stays empty\n"
                                               "1 0 rgb.png plain bpp=24\n"
                                               "1 1 rgba.png plain bpp=32\n"
                                               "1 2 rgb.png plain bpp=16\n";
        // language 0 with a lacking string (id 2); language 1 shorter than the others
        std::ofstream(dir + "/en.txt") << "English\nHello, world\n\\0\nGr\xc3\xbc\xc3\x9f" "e \xe2\x98\x83 \xf0\x9f\x9a\x97\n"
                                          "line\\nfeed\nABab\n";
        std::ofstream(dir + "/de.txt") << "Deutsch\nHallo\n";
        // font 1: 'A'-'C' (widths 3, 4, 5) and 'a'-'b' (widths 2, 6), 4 rows each
        mkres::picture s;
        s.w = 12, s.h = 4, s.indexed = true;
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t x = 0; x < 12; x++) s.px.push_back((x + y) % 4);
        ASSERT_EQ(mkres::write_png(dir + "/upper.png", s), "");
        s.w = 8;
        s.px.clear();
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t x = 0; x < 8; x++) s.px.push_back(x < 2 ? 1 : 2);
        ASSERT_EQ(mkres::write_png(dir + "/lower.png", s), "");
        std::ofstream(dir + "/fonts.txt") << "1 strip 0x41 0x43 upper.png widths=3,4,5\n"
                                             "1 strip 0x61 0x62 lower.png widths=2,6\n";
    }
    // The three files in `out`, bitmaps of the given version.
    void make(const std::string &out, const char *version)
    {
        run("mkdir -p '" + out + "'");
        for (const std::string &cmd :
             {std::string(" bitmaps '") + out + "/bitmaps.bin' --version " + version + " --format 7 '" + dir + "/bitmaps.txt'",
              " strings '" + out + "/strings.bin' '" + dir + "/en.txt' '" + dir + "/de.txt'",
              " fonts '" + out + "/fonts.bin' '" + dir + "/fonts.txt'"}) {
            auto r = run(std::string(MKRES_PATH) + cmd);
            ASSERT_EQ(r.status, 0) << cmd << ": " << r.text;
        }
    }
};

// An 8-bit (or wider) canvas with rows of px_bytes per pixel, filled with `fill`.
struct canvas {
    std::vector<uint8_t> mem;
    std::vector<UB *> rows;
    g2_canvas cv{};
    canvas(UH w, UH h, UB fill, UB px_bytes = 1)
    {
        mem.assign(size_t(w) * h * px_bytes, fill);
        for (UH y = 0; y < h; y++) rows.push_back(mem.data() + size_t(y) * w * px_bytes);
        cv = {rows.data(), w, h, 0, px_bytes};
    }
    UW at(int x, int y) const
    {
        UW v = 0;
        const UB n = cv.px_bytes ? cv.px_bytes : 1;
        for (UB i = 0; i < n; i++) v |= UW(rows[y][size_t(x) * n + i]) << (8 * i);
        return v;
    }
};

void blit(canvas &c, const g2_bmp *b, int x = 0, int y = 0)
{
    g2_dc dc;
    g2_dc_init(&dc, &c.cv);
    dc.bmp = b, dc.ox = x, dc.oy = y;
    ASSERT_EQ(g2_dc_run(&dc, G2_OP_BLIT), 0);
}

// The canvas through the palette (8-bit) or as colours, compared with the source by ImageMagick.
void expect_same_picture(const canvas &c, const std::string &src, const std::string &out, bool indexed, UB bytes)
{
    mkres::picture p;
    p.w = c.cv.w, p.h = c.cv.h, p.indexed = indexed, p.palette = palette();
    for (int y = 0; y < c.cv.h; y++)
        for (int x = 0; x < c.cv.w; x++) p.px.push_back(c.at(x, y) | (bytes == 3 ? 0xff000000u : 0));
    ASSERT_EQ(mkres::write_png(out, p), "");
    auto r = run("compare -metric AE '" + src + "' '" + out + "' null: 2>&1");
    EXPECT_EQ(r.text, "0") << src << " vs " << out;
}

const UW *words(std::initializer_list<UW> w)
{
    static UW buf[8];
    std::copy(w.begin(), w.end(), buf);
    return buf;
}

class ResFiles : public cardtest::Card {
protected:
    art a{dir};
    void SetUp() override
    {
        cardtest::Card::SetUp();
        ASSERT_EQ(run("which compare iconv").status, 0) << "ImageMagick and iconv are needed";
        ASSERT_NO_FATAL_FAILURE(a.write_sources());
    }
    // The files of `folder` as the ROMFS drive Z:, the service started with 2 extra bitmap ids.
    void run_romfs(const std::string &folder, std::function<void()> body)
    {
        std::vector<mkromfs::file> files;
        std::string err;
        ASSERT_TRUE(mkromfs::collect_folder(folder, files, err)) << err;
        std::vector<uint8_t> img;
        ASSERT_TRUE(mkromfs::build_image(files, img, err)) << err;
        romfstest::set_image(std::move(img));
        static std::function<void()> b;
        b = std::move(body);
        start([] {
            ASSERT_EQ(romfstest::mount_image(), 0);
            start_service();
            b();
        });
        for (int i = 0; i < 600 && !coretest::body_done(); i++) run_ms(100);
    }
    static void start_service()
    {
        g2_cfg cfg{};
        cfg.w[G2_CFG_RES_EXTRA_BMP] = 2;
        ASSERT_EQ(g2_res_init(&cfg), 0);
    }
    void bitmaps_round_trip(const char *version)
    {
        const std::string out = path("rom");
        ASSERT_NO_FATAL_FAILURE(a.make(out, version));
        const std::string d = dir;
        static std::string sd;
        static bool v3;
        sd = d, v3 = std::string(version) == "0x300";
        run_romfs(out, [] {
            ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_OPEN, 0, reinterpret_cast<UW>(words({G2_RES_OPEN_BITMAPS, G2_RES_SRC_ROMFS, 0}))), 0);
            EXPECT_STREQ(G_g2_res.bmp.path, "Z:\\bitmaps.bin");
            const g2_bmp *b = nullptr;
            // lazy loading: nothing is read before the first get, and only once
            EXPECT_EQ(g2_res_bmp_loads(0, 0), 0);
            for (int k = 0; k < 2; k++) {
                ASSERT_EQ(g2_res_bmp_get(0, 0), 0);
                ASSERT_EQ(g2_res_get_bmp_result(&b), 0);
            }
            EXPECT_EQ(g2_res_bmp_loads(0, 0), 1);
            EXPECT_EQ(b->flags, G2_BMP_RLE | G2_BMP_KEY);
            EXPECT_EQ(g2_res_bmp_format(b), v3 ? 3 : 7);
            // the key's runs leave the destination: on a canvas of the key the source comes back
            {
                canvas c(300, 6, 0xff);
                blit(c, b);
                expect_same_picture(c, sd + "/idx.png", sd + "/rle.png", true, 1);
                canvas canary(300, 6, 0x33);
                blit(canary, b);
                for (int x = 274; x < 277; x++) EXPECT_EQ(canary.at(x, 0), 0x33u) << x;
                for (int x = 0; x < 300; x++) EXPECT_EQ(canary.at(x, 5), 0x33u) << x;
            }
            for (UW id : {1u, 2u}) {
                ASSERT_EQ(g2_res_bmp_get(0, id), 0);
                g2_res_get_bmp_result(&b);
                EXPECT_EQ(g2_res_bmp_format(b), v3 ? int(3 + id) : 7);
                canvas c(300, 6, 0x33);
                blit(c, b);
                expect_same_picture(c, sd + "/idx.png", sd + "/id" + std::to_string(id) + ".png", true, 1);
            }
            // an empty slot of the file has no record; the box after it has
            EXPECT_EQ(g2_res_bmp_get(0, 3), -1);
            ASSERT_EQ(g2_res_bmp_get(0, 4), 0);
            g2_res_get_bmp_result(&b);
            EXPECT_EQ(b->w, 3);
            EXPECT_EQ(b->h, 5);
            // plain 24- and 32-bit pixels into canvases of their width; 16-bit as RGB565
            for (UW id : {0u, 1u}) {
                ASSERT_EQ(g2_res_bmp_get(1, id), 0);
                g2_res_get_bmp_result(&b);
                canvas c(23, 5, 0, UB(3 + id));
                blit(c, b);
                expect_same_picture(c, sd + (id ? "/rgba.png" : "/rgb.png"), sd + "/c" + std::to_string(id) + ".png",
                                    false, UB(3 + id));
            }
            ASSERT_EQ(g2_res_bmp_get(1, 2), 0);
            g2_res_get_bmp_result(&b);
            canvas c(23, 5, 0, 2);
            blit(c, b);
            const mkres::picture src = colour_art(false);
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < 23; x++) {
                    const UW v = src.px[size_t(y) * 23 + x];
                    EXPECT_EQ(c.at(x, y), ((v >> 19) & 0x1f) << 11 | ((v >> 10) & 0x3f) << 5 | ((v >> 3) & 0x1f));
                }
            // extra ids: N and N + 1, then none; filling one reads nothing from the file
            UW id = 0;
            ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_NEW_BMP_ID, 0, reinterpret_cast<UW>(words({reinterpret_cast<UW>(&id)}))), 0);
            EXPECT_EQ(id, 5u);
            ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_NEW_BMP_ID, 0, reinterpret_cast<UW>(words({reinterpret_cast<UW>(&id)}))), 0);
            EXPECT_EQ(id, 6u);
            EXPECT_EQ(g2_resflw_fun_cmd(G2_RES_NEW_BMP_ID, 0, reinterpret_cast<UW>(words({reinterpret_cast<UW>(&id)}))), -1);
            static g2_bmp mine = {0x01, 8, 1, 1, 0, 0, 0, nullptr, 0};
            ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_BMP_SET, 0, reinterpret_cast<UW>(words({1, 5, reinterpret_cast<UW>(&mine)}))), 0);
            ASSERT_EQ(g2_res_bmp_get(1, 5), 0);
            g2_res_get_bmp_result(&b);
            EXPECT_EQ(b, &mine);
            EXPECT_EQ(g2_res_bmp_loads(1, 5), 0);
            EXPECT_EQ(g2_res_bmp_get(2, 0), -1);   // no such group
            EXPECT_EQ(g2_res_bmp_get(0, 7), -1);   // beyond N + E
        });
    }
};

TEST_F(ResFiles, BitmapsVersion2FromTheRomfsDrawBackAsTheirSources) { bitmaps_round_trip("0x200"); }
TEST_F(ResFiles, BitmapsVersion3FromTheRomfsDrawBackAsTheirSources) { bitmaps_round_trip("0x300"); }

TEST_F(ResFiles, StringsAndFontsFromTheCard)
{
    const std::string out = path("res");
    ASSERT_NO_FATAL_FAILURE(a.make(out, "0x300"));
    std::string img = pc_card("c.img", 64, "-F 32");
    for (const char *f : {"bitmaps.bin", "strings.bin", "fonts.bin"}) {
        auto r = run("mmd " + m(img) + " ::/resource 2>/dev/null; mcopy " + m(img) + " '" + out + "/" + f +
                     "' ::/resource/" + f);
        ASSERT_EQ(r.status, 0) << r.text;
    }
    static std::string sd;
    sd = dir;
    run_card(img, [] {
        start_service();
        // flags 7 open bitmaps, fonts and strings, each from d:\resource
        ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_OPEN, 0, reinterpret_cast<UW>(words({7, G2_RES_SRC_CARD, 0}))), 0);
        EXPECT_STREQ(G_g2_res.bmp.path, "D:\\resource\\bitmaps.bin");
        EXPECT_STREQ(G_g2_res.font.path, "D:\\resource\\fonts.bin");
        EXPECT_STREQ(G_g2_res.str.path, "D:\\resource\\strings.bin");

        // strings: each equals its source line after iconv; the lacking one is null
        const char *want[2][6] = {{"English", "Hello, world", nullptr, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\x83 \xf0\x9f\x9a\x97", "line\nfeed", "ABab"},
                                  {"Deutsch", "Hallo", nullptr, nullptr, nullptr, nullptr}};
        for (UW l = 0; l < 2; l++)
            for (UW i = 0; i < 6; i++) {
                const UH *s = reinterpret_cast<const UH *>(1);
                ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_STR_GET, 0, reinterpret_cast<UW>(words({l, i, reinterpret_cast<UW>(&s)}))), 0);
                if (!want[l][i]) {
                    EXPECT_EQ(s, nullptr) << l << "/" << i;
                    continue;
                }
                ASSERT_NE(s, nullptr) << l << "/" << i;
                const std::string f = sd + "/s.u16";
                std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char *>(s), 2 * g2_wstrlen(s));
                EXPECT_EQ(run("iconv -f UTF-16LE -t UTF-8 '" + f + "'").text, want[l][i]) << l << "/" << i;
            }
        EXPECT_EQ(g2_res_str_get(2, 0), -1);   // no such language
        EXPECT_EQ(g2_res_str_get(0, 6), -1);   // no such id

        // a string set may not be longer than what it replaces
        static const UH longer[] = {'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', 0};
        static const UH shorter[] = {'H', 'i', 0};
        EXPECT_EQ(g2_resflw_fun_cmd(G2_RES_STR_SET, 0, reinterpret_cast<UW>(words({0, 1, reinterpret_cast<UW>(longer)}))), -1);
        ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_STR_SET, 0, reinterpret_cast<UW>(words({0, 1, reinterpret_cast<UW>(shorter)}))), 0);
        g2_res_str_get(0, 1);
        const UH *s = nullptr;
        g2_res_get_str_result(&s);
        EXPECT_EQ(g2_wstrlen(s), 2u);
        EXPECT_EQ(G_g2_str_last_set.id, 1u);

        // fonts: widths from the strip's x-offsets; measure stops at n and at a zero unit
        static const UH text[] = {'A', 'B', 'C', 'a', 'b', 0, 'A'};
        EXPECT_EQ(g2_res_font_measure(1, text, 5), 3 + 4 + 5 + 2 + 6);
        EXPECT_EQ(g2_res_font_measure(1, text, 2), 7);
        EXPECT_EQ(g2_res_font_measure(1, text, 7), 20);
        static const UH between[] = {'P', 0};   // after 'C', before 'a': no glyph
        EXPECT_EQ(g2_res_font_measure(1, between, 1), 0);
        // 0xb5001604: the whole string, measured with the font id's low 16 bits
        UW width = 0;
        ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_STR_WIDTH, 0,
                                    reinterpret_cast<UW>(words({0, 5, 0x20001, reinterpret_cast<UW>(&width)}))), 0);
        EXPECT_EQ(width, 3u + 2 + 4 + 6);   // "ABab"

        // a font of no record gives range 0
        ASSERT_EQ(g2_res_font_get(9, 'A'), 0);
        const g2_glyph_range *g = nullptr;
        g2_res_get_range_result(&g);
        EXPECT_EQ(g, &G_g2_res.font.ranges[0]);

        // the glyph blit: 1 in the text colour, 2 in the edge colour, 0 and 3 leave the canvas
        ASSERT_EQ(g2_res_font_get(1, 'B'), 0);
        g2_res_get_range_result(&g);
        EXPECT_NE(g->loaded, 0);
        canvas c(10, 6, 0x33);
        g2_dc dc;
        g2_dc_init(&dc, &c.cv);
        dc.range = g, dc.ch = 'B', dc.tx = 2, dc.ty = 1, dc.text_color = 0x11, dc.edge_color = 0x22;
        ASSERT_EQ(g2_dc_run(&dc, G2_OP_GLYPH), 0);
        EXPECT_EQ(dc.tx, 6);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 10; x++) {
                UW want_px = 0x33;
                if (y >= 1 && y < 5 && x >= 2 && x < 6) {
                    const UW v = UW(x - 2 + 3 + y - 1) % 4;   // strip columns 3-6 of 'B'
                    want_px = v == 1 ? 0x11 : v == 2 ? 0x22 : 0x33;
                }
                EXPECT_EQ(c.at(x, y), want_px) << x << "," << y;
            }
        // a canvas of format 3 draws every second glyph pixel: half the width
        canvas h(10, 6, 0x33);
        h.cv.fmt = 3;
        g2_dc_init(&dc, &h.cv);
        dc.range = g, dc.ch = 'B', dc.tx = 0, dc.ty = 0, dc.text_color = 0x11, dc.edge_color = 0x22;
        ASSERT_EQ(g2_dc_run(&dc, G2_OP_GLYPH), 0);
        EXPECT_EQ(dc.tx, 2);

        // a language change releases the ranges; the next get reads the file again
        ASSERT_EQ(g2_res_set_lang(0), 0);
        EXPECT_EQ(g->loaded, 0);
        EXPECT_EQ(g->strip, nullptr);
        ASSERT_EQ(g2_res_font_get(1, 'B'), 0);
        g2_res_get_range_result(&g);
        EXPECT_NE(g->loaded, 0);
        EXPECT_EQ(g2_res_font_measure(1, text, 3), 12);
    });
}

TEST_F(ResFiles, TableAndCallbackSources)
{
    static std::string sd;
    sd = dir;
    run_romfs(dir, [] {
        // the table: group 1 shorter than group 0; its missing slot gives the 3 × 3 placeholder
        static const UB px[] = {0, 4};
        static g2_bmp a = {0x01, 8, 1, 1, 2, 0, 0, px, 2}, b = a, c = a, d = a;
        static g2_bmp *g0[] = {&a, &b, &c, nullptr}, *g1[] = {&d, nullptr};
        static g2_bmp *const *groups[] = {g0, g1};
        static g2_res_tables t{};
        t.bmp = {2, groups, 9};
        ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_OPEN, 0, reinterpret_cast<UW>(words({G2_RES_OPEN_BITMAPS, G2_RES_SRC_TABLE, reinterpret_cast<UW>(&t)}))), 0);
        EXPECT_EQ(G_g2_res.bmp.n, 3u);
        const g2_bmp *got = nullptr;
        ASSERT_EQ(g2_res_bmp_get(1, 0), 0);
        g2_res_get_bmp_result(&got);
        EXPECT_EQ(got, &d);
        EXPECT_EQ(g2_res_bmp_format(got), 9);   // the table's code
        ASSERT_EQ(g2_res_bmp_get(1, 2), 0);
        g2_res_get_bmp_result(&got);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->flags, 0x11);
        canvas cv(5, 5, 0);
        blit(cv, got, 1, 1);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 5; x++) EXPECT_EQ(cv.at(x, y), x >= 1 && x <= 3 && y >= 1 && y <= 3 ? 0xffu : 0u) << x << "," << y;

        // callbacks: each gets a cleared record with its arguments after a leading zero word
        static UW seen[8];
        static const g2_bmp *const cb_rec = &a;
        static const g2_res_cb bmp_cbs[4] = {
            [](UW *r) { r[1] = 6, r[2] = 1, r[3] = 40; return 0; },
            [](UW *r) { std::copy(r, r + 8, seen); r[3] = reinterpret_cast<UW>(cb_rec); return 0; },
            [](UW *) { return 7; },
            [](UW *) { return 8; },
        };
        ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_BMP_CB, 0, reinterpret_cast<UW>(bmp_cbs)), 0);
        ASSERT_EQ(g2_res_bmp_open(G2_RES_SRC_CALLBACK, nullptr), 0);
        EXPECT_EQ(G_g2_res.bmp.n, 40u);
        EXPECT_EQ(g2_res_bmp_get(0, 33), 0);
        g2_res_get_bmp_result(&got);
        EXPECT_EQ(got, &a);
        EXPECT_EQ(seen[0], 0u);
        EXPECT_EQ(seen[1], 0u);
        EXPECT_EQ(seen[2], 33u);
        EXPECT_EQ(g2_res_bmp_set(0, 1, &b), 7);
        EXPECT_EQ(g2_res_bmp_release(), 8);
        // a source of no callbacks fails the call with the line message
        static const g2_res_cb none[5] = {};
        ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_STR_CB, 0, reinterpret_cast<UW>(none)), 0);
        EXPECT_EQ(g2_res_str_open(G2_RES_SRC_CALLBACK, nullptr), -1);
        EXPECT_EQ(g2_res_str_open(0x2000, nullptr), -1);   // an unknown source kind
    });
}

TEST_F(ResFiles, DamagedFilesGiveErrorsNotStrayReads)
{
    const std::string f = path("bad");
    run("mkdir -p '" + f + "'");
    // bitmaps: entry 0 points past the end, entry 1 claims more than the file holds, entry 2 is sound
    mkres::bitmap_file bf;
    mkres::bitmap b;
    b.flags = G2_BMP_RLE, b.bpp = 8, b.w = 2, b.h = 1, b.data = {1, 7};
    bf.groups = {{b, b, b}};
    mkres::bytes bmp = mkres::build_bitmaps(bf);
    wr_le32(bmp.data() + 32, UW(bmp.size() + 100));
    wr_le32(bmp.data() + 32 + 16 + 4, 0x7ffffff0u);
    ASSERT_EQ(mkres::write_file(f + "/bitmaps.bin", bmp), "");
    mkres::bytes idx = mkres::build_bitmaps(bf);
    wr_le16(idx.data() + 10, 5000);   // 5000 ids: the index runs past the file
    ASSERT_EQ(mkres::write_file(f + "/index.bin", idx), "");
    // strings: string 1 of language 0 lies past the data, the data's size is odd
    mkres::bytes str = mkres::build_strings({{u"ab", u"cd", u"ef"}});
    const UW block = rd_le32(str.data() + 36);
    wr_le32(str.data() + block + 4, 0x1000);
    str.push_back(0x41);
    wr_le32(str.data() + 32, rd_le32(str.data() + 32) + 1);
    ASSERT_EQ(mkres::write_file(f + "/strings.bin", str), "");
    // fonts: the x-offset between 'B' and 'C' lies far past the strip
    mkres::font fo;
    mkres::glyph_range r;
    r.first = 'A', r.last = 'C', r.xoff = {0, 2, 4, 6}, r.w = 8, r.h = 2, r.px.assign(16, 1);
    fo.id = 1, fo.ranges = {r};
    std::string err;
    mkres::bytes fnt = mkres::build_fonts({fo}, &err);
    ASSERT_EQ(err, "");
    const UW off = rd_le32(fnt.data() + 146 + 48 + 12);
    wr_le16(fnt.data() + off + 4, 0xfff0);
    ASSERT_EQ(mkres::write_file(f + "/fonts.bin", fnt), "");
    run_romfs(f, [] {
        ASSERT_EQ(g2_res_bmp_open(G2_RES_SRC_ROMFS, nullptr), 0);
        EXPECT_EQ(g2_res_bmp_get(0, 0), -1);
        EXPECT_EQ(g2_res_bmp_get(0, 1), -1);
        ASSERT_EQ(g2_res_bmp_get(0, 2), 0);
        // an index longer than its file is refused; the open file stays in force
        EXPECT_EQ(g2_res_bmp_open(G2_RES_SRC_ROMFS, "z:\\index.bin"), -1);
        EXPECT_STREQ(G_g2_res.bmp.path, "Z:\\bitmaps.bin");
        EXPECT_EQ(g2_res_bmp_get(0, 2), 0);

        ASSERT_EQ(g2_res_str_open(G2_RES_SRC_ROMFS, nullptr), 0);
        const UH *s = nullptr;
        ASSERT_EQ(g2_res_str_get(0, 1), 0);
        g2_res_get_str_result(&s);
        EXPECT_EQ(s, nullptr);
        ASSERT_EQ(g2_res_str_get(0, 2), 0);
        g2_res_get_str_result(&s);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(g2_wstrlen(s), 2u);

        ASSERT_EQ(g2_res_font_open(G2_RES_SRC_ROMFS, nullptr), 0);
        static const UH t[] = {'A', 'B', 'C', 'Z', 0};
        EXPECT_EQ(g2_res_font_measure(1, t, 4), 2);   // only 'A': 'B' ends and 'C' starts past the strip, 'Z' is in no range
        const g2_glyph_range *g = g2_res_font_get_direct(1, 'B', 0);
        canvas c(8, 4, 0x33);
        g2_dc dc;
        g2_dc_init(&dc, &c.cv);
        for (UW ch : {UW('B'), UW('Z'), UW(0x3000)}) {
            dc.range = g, dc.ch = ch, dc.text_color = 1;
            EXPECT_EQ(g2_dc_run(&dc, G2_OP_GLYPH), -1) << ch;
        }
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) EXPECT_EQ(c.at(x, y), 0x33u);
    });
}

// A minimal presentation-graphics stream: one display set whose single object is `rle`, with a
// grey palette entry (Y = grey[i], no colour, opaque) for every value whose grey is not 0.
mkres::bytes pgs_stream(const mkres::bytes &rle, UH w, UH h, const std::vector<UB> &grey)
{
    mkres::bytes out;
    auto seg = [&](UB type, const mkres::bytes &body) {
        const UB hdr[13] = {'P', 'G', 0, 0, 0, 0, 0, 0, 0, 0, type, UB(body.size() >> 8), UB(body.size())};
        out.insert(out.end(), hdr, hdr + 13);
        out.insert(out.end(), body.begin(), body.end());
    };
    const UB wh[4] = {UB(w >> 8), UB(w), UB(h >> 8), UB(h)};
    mkres::bytes pcs(wh, wh + 4);
    pcs.insert(pcs.end(), {0x10, 0, 0, 0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    seg(0x16, pcs);
    mkres::bytes wds = {1, 0, 0, 0, 0, 0};
    wds.insert(wds.end(), wh, wh + 4);
    seg(0x17, wds);
    mkres::bytes pds = {0, 0};
    for (size_t i = 0; i < grey.size(); i++)
        if (grey[i]) pds.insert(pds.end(), {UB(i), grey[i], 128, 128, 255});
    seg(0x14, pds);
    const UW len = UW(rle.size() + 4);
    mkres::bytes ods = {0, 0, 0, 0xc0, UB(len >> 16), UB(len >> 8), UB(len)};
    ods.insert(ods.end(), wh, wh + 4);
    ods.insert(ods.end(), rle.begin(), rle.end());
    seg(0x15, ods);
    seg(0x80, {});
    return out;
}

TEST_F(ResFiles, EscapeCodedRunsDrawAsFfmpegsPgsDecoderDoes)
{
    ASSERT_EQ(run("ffmpeg -v quiet -decoders | grep -q pgssub").status, 0) << "ffmpeg with pgssub is needed";
    const std::string out = path("pgs");
    ASSERT_NO_FATAL_FAILURE(a.make(out, "0x300"));
    mkres::bytes file;
    mkres::bitmap_file bf;
    ASSERT_EQ(mkres::read_file(out + "/bitmaps.bin", file), "");
    ASSERT_EQ(mkres::parse_bitmaps(file, bf), "");
    const mkres::bitmap &e = *bf.groups[0][1];
    ASSERT_EQ(e.flags, G2_BMP_ESC);
    // every value its own grey, far enough apart to be told back from ffmpeg's RGB
    std::vector<UB> grey(256, 0);
    std::vector<int> value_of(256, -1);   // by grey level
    std::vector<bool> used(256, false);
    for (UW v : indexed_art().px) used[v] = true;
    for (int v = 0, k = 0; v < 256; v++)
        if (used[v]) {
            grey[v] = UB(30 + 14 * k++);   // above the black behind it
            value_of[grey[v]] = v;
        }
    ASSERT_EQ(mkres::write_file(out + "/x.sup", pgs_stream(e.data, e.w, e.h, grey)), "");
    auto r = run("cd '" + out + "' && ffmpeg -v error -f lavfi -i color=c=black:s=300x6:d=1:r=10 -i x.sup -filter_complex "
                 "'[0:v][1:s]overlay' -pix_fmt rgb24 -y ff%02d.png 2>&1");
    ASSERT_EQ(r.status, 0) << r.text;
    mkres::picture ff;
    ASSERT_EQ(mkres::read_png(out + "/ff10.png", ff), "");   // a frame well after the subtitle's start
    ASSERT_EQ(ff.w, 300u);
    ASSERT_EQ(ff.h, 6u);
    // our blit of the same record, on the ROMFS path
    static std::vector<UB> ours;
    run_romfs(out, [] {
        ASSERT_EQ(g2_res_bmp_open(G2_RES_SRC_ROMFS, nullptr), 0);
        ASSERT_EQ(g2_res_bmp_get(0, 1), 0);
        const g2_bmp *b = nullptr;
        g2_res_get_bmp_result(&b);
        canvas c(300, 6, 0x33);
        blit(c, b);
        ours = c.mem;
    });
    ASSERT_EQ(ours.size(), 300u * 6);
    int differ = 0;
    for (size_t i = 0; i < ours.size(); i++) {
        // back from ffmpeg's grey (limited range, stretched) to the value whose grey is nearest
        const int g = int(ff.px[i] & 0xff), y = 16 + (g * 219 + 127) / 255;
        int best = -1, dist = 1 << 30;
        for (int l = 0; l < 256; l++)
            if (value_of[l] >= 0 && std::abs(l - y) < dist) dist = std::abs(l - y), best = value_of[l];
        differ += best != ours[i];
    }
    EXPECT_EQ(differ, 0);
}

TEST_F(ResFiles, DefaultRomResourcesAreMadeFromTheirSources)
{
    const std::string src = std::getenv("ZQ4_SOURCE_DIR") ? std::getenv("ZQ4_SOURCE_DIR") : "";
    ASSERT_FALSE(src.empty());
    const std::string out = path("def");
    run("mkdir -p '" + out + "'");
    auto r = run(src + "/host/mkres/default/make_default.sh " + MKRES_PATH + " '" + out + "' 2>&1");
    ASSERT_EQ(r.status, 0) << r.text;
    for (const char *f : {"bitmaps.bin", "strings.bin"})
        EXPECT_EQ(run("cmp '" + out + "/" + f + "' '" + src + "/host/zq4sim/default_rom/" + f + "'").status, 0)
            << f << " in the default ROM is not what its sources make";
    run_romfs(src + "/host/zq4sim/default_rom", [] {
        ASSERT_EQ(g2_resflw_fun_cmd(G2_RES_OPEN, 0, reinterpret_cast<UW>(words({G2_RES_OPEN_BITMAPS | G2_RES_OPEN_STRINGS | G2_RES_OPEN_FONTS, G2_RES_SRC_ROMFS, 0}))), -1);   // no fonts.bin
        for (UW id : {62u, 67u, 71u, 488u, 0u, 422u, 510u, 579u}) EXPECT_EQ(g2_res_bmp_get(0, id), 0) << id;
        EXPECT_EQ(g2_res_bmp_get(0, 580 + 2), -1);
        const UH *s = nullptr;
        for (UW id : {84u, 112u, 299u, 373u, 377u, 398u, 415u, 430u, 431u, 660u}) {
            ASSERT_EQ(g2_res_str_get(0, id), 0) << id;
            g2_res_get_str_result(&s);
            ASSERT_NE(s, nullptr) << id;
            EXPECT_EQ(id == 660u, g2_wstrlen(s) == 0) << id;
        }
    });
}

TEST_F(ResFiles, ListAndExtractGiveBackTheSources)
{
    const std::string out = path("x");
    ASSERT_NO_FATAL_FAILURE(a.make(out, "0x300"));
    auto r = run(std::string(MKRES_PATH) + " extract '" + out + "/bitmaps.bin' '" + out + "/bmp' --palette '" + dir + "/idx.png'");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("0 0 300x6 rle bpp=8 flags=0x81 fmt=3 key=0xff"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("0 1 300x6 esc bpp=8 flags=0x02 fmt=4"), std::string::npos) << r.text;
    for (const char *f : {"0_0", "0_1", "0_2"})
        EXPECT_EQ(run("compare -metric AE '" + dir + "/idx.png' '" + out + "/bmp/" + f + ".png' null: 2>&1").text, "0") << f;
    EXPECT_EQ(run("compare -metric AE '" + dir + "/rgba.png' '" + out + "/bmp/1_1.png' null: 2>&1").text, "0");
    r = run(std::string(MKRES_PATH) + " extract '" + out + "/strings.bin' '" + out + "/str'");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(run("cmp '" + dir + "/en.txt' '" + out + "/str/0.txt'").status, 0);
    EXPECT_EQ(cardtest::read_file(out + "/str/1.txt"), "Deutsch\nHallo\n\\0\n\\0\n\\0\n\\0\n");
    r = run(std::string(MKRES_PATH) + " list '" + out + "/fonts.bin'");
    EXPECT_EQ(r.text, "fonts: 1\n1 0x0041-0x0043 12x4\n1 0x0061-0x0062 8x4\n");
    // a range rendered by FreeType: text pixels 1 with their edge 2, one advance per character
    const std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ofstream(dir + "/ttf.txt") << "3 ttf 0x41 0x5a " << ttf << " 14 edge\n";
    r = run(std::string(MKRES_PATH) + " fonts '" + out + "/t.bin' '" + dir + "/ttf.txt' && " + MKRES_PATH + " extract '" +
            out + "/t.bin' '" + out + "/ttf'");
    ASSERT_EQ(r.status, 0) << r.text;
    std::vector<mkres::font> fonts;
    mkres::bytes tb;
    ASSERT_EQ(mkres::read_file(out + "/t.bin", tb), "");
    ASSERT_EQ(mkres::parse_fonts(tb, fonts), "");
    ASSERT_EQ(fonts.size(), 1u);
    const mkres::glyph_range &g = fonts[0].ranges.at(0);
    EXPECT_EQ(g.xoff.size(), 27u);
    int ones = 0, twos = 0;
    for (UB v : g.px) ones += v == 1, twos += v == 2;
    EXPECT_GT(ones, 26 * 10);
    EXPECT_GT(twos, ones / 2);
    for (size_t i = 0; i + 1 < g.xoff.size(); i++) EXPECT_GT(g.xoff[i + 1], g.xoff[i]) << i;
    EXPECT_EQ(run("identify -format %wx%h '" + out + "/ttf/3_0041.png'").text,
              std::to_string((g.xoff.back() + 3) / 4 * 4) + "x" + std::to_string(g.h));
    // an RPNG animation from PNG frames, and the animated bitmap that carries it
    r = run(std::string(MKRES_PATH) + " rpng '" + out + "/a.rpng' --plays 3 --delay 70 '" + dir + "/idx.png' '" + dir +
            "/rgb.png'");
    ASSERT_EQ(r.status, 0) << r.text;
    r = run(std::string(MKRES_PATH) + " extract '" + out + "/a.rpng' '" + out + "/frames'");
    EXPECT_EQ(r.text, "rpng: 2 frames, 3 plays\n0 300x6 70 ms\n1 23x5 70 ms\n");
    EXPECT_EQ(run("cmp '" + dir + "/rgb.png' '" + out + "/frames/1.png'").status, 0);
    std::ofstream(dir + "/anim.txt") << "0 0 " << out << "/a.rpng anim key=0xff\n";
    r = run(std::string(MKRES_PATH) + " bitmaps '" + out + "/an.bin' '" + dir + "/anim.txt' && " + MKRES_PATH + " list '" +
            out + "/an.bin'");
    EXPECT_NE(r.text.find("0 0 300x6 anim bpp=8 flags=0x85"), std::string::npos) << r.text;
    // refusals: a run-coded bitmap from colour art, a strip value above 3, a bad UTF-8 line
    std::ofstream(dir + "/bad.txt") << "0 0 rgb.png rle\n";
    EXPECT_NE(run(std::string(MKRES_PATH) + " bitmaps '" + out + "/b.bin' '" + dir + "/bad.txt'").status, 0);
    std::ofstream(dir + "/bad.utf8") << "ok\n\xc3(\n";
    r = run(std::string(MKRES_PATH) + " strings '" + out + "/s.bin' '" + dir + "/bad.utf8'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.text.find("bad.utf8:2: not UTF-8"), std::string::npos) << r.text;
}

}  // namespace
