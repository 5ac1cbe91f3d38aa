// The TrueType glue on a ROMFS Z: holding a free TrueType font as cour.ttf: its text against
// FreeType's own rendering of the same string (as masks), baselines, alignment, line breaks, the
// 128-character cap, the port's memory and streams, and a missing font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "ftfont/ft_font.h"
#include "log_text.h"
#include "g2/g2_draw.h"
#include "g2/g2_render.h"
#include "ft_rom.h"

namespace {

using ftrom::font_file;

// Runs the font glue against a mounted ROMFS image and checks the pixels and return values it
// gives. run_rom fills a folder, with or without the font, turns it into the drive image, then
// starts the test body, which mounts the image before it touches the glue. The bodies draw into a
// canvas8 through draw and gather the marked pixels in a box. The font has to be opened before
// text is drawn or measured, so the first test opens it and the second shows what happens when
// that fails.
class Ft : public cardtest::Card {
protected:
    void run_rom(bool with_font, void (*body)())
    {
        const std::string dir = path("rom");
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/empty.ttf").flush();
        ASSERT_NO_FATAL_FAILURE(ftrom::rom_of(dir, with_font));
        // A static can be used in the lambda without a capture, so body reaches it this way.
        static void (*b)();
        b = body;
        start([] {
            ASSERT_EQ(romfstest::mount_image(), 0);
            b();
        });
        // Gives the body at most 600 steps of 100 ms, and stops as soon as it is done.
        for (int i = 0; i < 600 && !coretest::body_done(); i++) run_ms(100);
    }
};

constexpr int CW = 640, CH = 120;
// rows points into px of the same object and cv points at rows, so a copy of a canvas8 would still
// draw into the original.
struct canvas8 {
    std::vector<UB> px = std::vector<UB>(CW * CH, 0);
    std::vector<UB *> rows;
    g2_canvas cv{};
    canvas8()
    {
        for (int y = 0; y < CH; y++) rows.push_back(px.data() + y * CW);
        cv = {rows.data(), CW, CH, 0, 1};
    }
};

std::vector<UH> u16(const std::string &s)
{
    std::vector<UH> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// Starts inside out, so the first add sets all four edges; a box without pixels keeps x1 and y1 at
// -1.
struct box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void add(int x, int y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
};

// The foreground is 7 and the edge 0, the same as the empty canvas, so a test for 7 finds the
// text. align goes into bits 4 to 7 and leaves the top byte 0, which means no scaling.
int draw(canvas8 &c, const std::string &s, UW size, UW align, g2_rect b)
{
    const std::vector<UH> t = u16(s);
    const g2_render_text r = {&c.cv, t.data(), size, align << 4, 0, b, {0, 0, CW - 1, CH - 1}, 7, 0};
    return ft_font_draw(&r);
}

TEST_F(Ft, TextMatchesFreeTypesOwnRendering)
{
    ASSERT_NE(font_file(), "");
    run_rom(true, [] {
        UW rec[8] = {};
        ASSERT_EQ(ft_font_open(rec), 0);
        EXPECT_EQ(rec[0], 100u);
        EXPECT_EQ(rec[1], 170u);
        FT_Library lib;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, font_file().c_str(), 0, &face), 0);
        const std::string s = "Hg1 Wx";
        // 20 and 36 are in the baseline table; 50 is not, so its baseline depends on the ascent.
        // That is why the reference needs a first pass over the string before it can place a
        // glyph.
        for (UW size : {20u, 36u, 50u}) {
            canvas8 c;
            ASSERT_EQ(draw(c, s, size, 0, {0, 0, CW - 1, CH - 1}), 0);
            // FreeType's own picture: each glyph rendered and thresholded, on the same baseline
            FT_Set_Pixel_Sizes(face, size, size);
            std::vector<UB> ref(CW * CH, 0);
            int pen = 0, ascent = 0;
            for (char ch : s) {
                ASSERT_EQ(FT_Load_Char(face, FT_ULong(ch), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT), 0);
                FT_BBox bb;
                FT_Outline_Get_CBox(&face->glyph->outline, &bb);
                ascent = std::max(ascent, int(bb.yMax >> 6));
            }
            const int base = ft_font_baseline(size, ascent);
            for (char ch : s) {
                FT_Load_Char(face, FT_ULong(ch), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT);
                const int adv = int(face->glyph->advance.x >> 6);
                ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
                const FT_Bitmap &bm = face->glyph->bitmap;
                for (UW y = 0; y < bm.rows; y++)
                    for (UW x = 0; x < bm.width; x++) {
                        // bitmap_top counts upwards from the baseline to the top row: with base 18
                        // and a top of 12, the bitmap starts at row 6.
                        const int px = pen + face->glyph->bitmap_left + int(x), py = base - face->glyph->bitmap_top + int(y);
                        // Any coverage above 0 counts, because the glue also paints partly covered
                        // pixels in full.
                        if (px >= 0 && px < CW && py >= 0 && py < CH && bm.buffer[y * bm.pitch + x] > 0) ref[py * CW + px] = 1;
                    }
                pen += adv;
            }
            box a, b;
            int both = 0, any = 0;
            for (int y = 0; y < CH; y++)
                for (int x = 0; x < CW; x++) {
                    const bool m = c.px[y * CW + x] == 7, r = ref[y * CW + x] != 0;
                    if (m) a.add(x, y);
                    if (r) b.add(x, y);
                    // both over any is the shared part of the two pictures: of 1000 pixels set in
                    // either one, at least 900 must be set in both.
                    both += m && r;
                    any += m || r;
                }
            EXPECT_LE(std::abs(a.x0 - b.x0), 2) << size;
            EXPECT_LE(std::abs(a.y0 - b.y0), 2) << size;
            EXPECT_LE(std::abs(a.x1 - b.x1), 2) << size;
            EXPECT_LE(std::abs(a.y1 - b.y1), 2) << size;
            ASSERT_GT(any, 0);
            EXPECT_GE(double(both) / any, 0.9) << size << ": " << both << " of " << any;
        }
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        EXPECT_EQ(ft_font_baseline(36, 0), 30);
        // Not in the table: 41.5 is cut to 41. In the next line the ascent of 45 wins, as 45 - 1 =
        // 44 is larger.
        EXPECT_EQ(ft_font_baseline(50, 0), 41);
        EXPECT_EQ(ft_font_baseline(50, 45), 44);
        // alignment 8: centred and at the bottom of the box
        {
            canvas8 c;
            const g2_rect bx = {100, 10, 499, 109};
            ASSERT_EQ(draw(c, "Mid", 20, 8, bx), 0);
            box a;
            for (int y = 0; y < CH; y++)
                for (int x = 0; x < CW; x++)
                    if (c.px[y * CW + x] == 7) a.add(x, y);
            EXPECT_LE(std::abs((a.x0 + a.x1) / 2 - 300), 4) << a.x0 << ".." << a.x1;
            EXPECT_GE(a.y1, 100);
            EXPECT_LE(a.y1, 109);
        }
        // breaks at space, comma and hyphen: four lines in a narrow box
        for (const char *t : {"aaaa bbbb", "aaaa,bbbb", "aaaa-bbbb"}) {
            canvas8 c;
            ASSERT_EQ(draw(c, t, 20, 0, {0, 0, 70, 119}), 0);
            // Counts runs of rows that hold text, with an empty row between them. Each string must
            // give two runs, one for each line.
            int bands = 0;
            bool in = false;
            for (int y = 0; y < CH; y++) {
                bool row = false;
                for (int x = 0; x < CW; x++) row = row || c.px[y * CW + x] == 7;
                if (row && !in) bands++;
                in = row;
            }
            EXPECT_EQ(bands, 2) << t;
        }
        // the 128-character cap
        std::vector<UH> longer(200, 'x');
        longer.push_back(0);
        std::vector<UH> cap(128, 'x');
        cap.push_back(0);
        // Word 1 is the size, word 2 the text's address and word 4 the result. ft_font_measure
        // does not read word 3, so the equal widths come from the cap alone.
        UW m1[8] = {0, 20, UW(uintptr_t(longer.data())), 200}, m2[8] = {0, 20, UW(uintptr_t(cap.data())), 128};
        ASSERT_EQ(ft_font_measure(m1), 0);
        ASSERT_EQ(ft_font_measure(m2), 0);
        EXPECT_EQ(m1[4], m2[4]);
        EXPECT_GT(m2[4], 0u);
        EXPECT_EQ(m1[0], 100u);
        // the port: a smaller reallocation keeps the block; an empty file is error 0x51 and
        // leaves nothing open (more opens than there are file handles)
        void *p = ft_port_alloc(100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ft_port_realloc(100, 60, p), p);
        void *q = ft_port_realloc(100, 400, p);
        EXPECT_NE(q, nullptr);
        ft_port_free(q);
        for (int i = 0; i < 300; i++) {
            FT_StreamRec s{};
            ASSERT_EQ(ft_port_stream_open(&s, "Z:\\empty.ttf"), 0x51) << i;
        }
        EXPECT_EQ(ft_port_stream_open(nullptr, "Z:\\empty.ttf"), 0x28);
        FT_StreamRec none{};
        EXPECT_EQ(ft_port_stream_open(&none, "Z:\\none.ttf"), 1);
    });
}

// The image is mounted but has no cour.ttf, so the face lookup fails and the glue is not marked
// open. Drawing and measuring are then both refused in prepare, before a pixel is written.
TEST_F(Ft, NoFontFileFailsTheOpenAndDrawsNothing)
{
    run_rom(false, [] {
        UW rec[8] = {};
        EXPECT_EQ(ft_font_open(rec), -1);
        bool said = false;
        // rfind with position 0 tests only the start of the line, where err_line puts this text.
        for (const std::string &l : logtext::last(64)) said = said || l.rfind("ERROR on line ", 0) == 0;
        EXPECT_TRUE(said);
        canvas8 c;
        EXPECT_EQ(draw(c, "Hello", 20, 0, {0, 0, CW - 1, CH - 1}), -1);
        EXPECT_TRUE(std::all_of(c.px.begin(), c.px.end(), [](UB v) { return v == 0; }));
        const std::vector<UH> hi = u16("Hi");
        UW m[8] = {0, 20, UW(uintptr_t(hi.data())), 2};
        EXPECT_EQ(ft_font_measure(m), -1);
    });
}

}  // namespace
