// The drawing primitives on 8-bit canvases with a canary border: rectangles and frames, circles,
// discs, ellipses, arcs and pies, the shapes, the blits under clipping, text line breaking, and
// the sine table, colour conversions and blends against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "g2/g2_draw.h"
#include "g2/g2_res.h"
#include "testsupport/temp_dir.h"

namespace {

// The value must differ from each colour the tests draw, since a stray write of 0xee into the
// border would look like an untouched byte.
constexpr UB CANARY = 0xee;

// A canvas of w × h inside a canary border of 8 pixels on every side.
struct canvas {
    int w, h;
    // One block holds the canvas and its border, with a stride of w + 16. A write one pixel past
    // the right edge therefore lands in the canary and not in the next row.
    std::vector<UB> mem;
    std::vector<UB *> rows;
    // Points into this object's own rows vector, so a copied canvas would still draw through the
    // pointers of the first one. The tests hand canvases on by reference.
    g2_canvas cv{};
    canvas(int w_, int h_, UB fmt = 0) : w(w_), h(h_), mem(size_t(w_ + 16) * (h_ + 16), CANARY)
    {
        // Row 0 starts after 8 border rows and 8 border columns. On a canvas 20 wide the stride is
        // 36, so it begins at byte 8 * 36 + 8 = 296.
        for (int y = 0; y < h; y++) rows.push_back(mem.data() + size_t(y + 8) * (w + 16) + 8);
        cv = {rows.data(), UH(w), UH(h), fmt, 1};
        // Clears the inside only. From here on 0 stands for a pixel not drawn, which is why the
        // helpers below treat nonzero as drawn and the tests draw with nonzero colours.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) rows[y][x] = 0;
    }
    // Does no bounds check: callers keep x and y inside the canvas, otherwise they read canary
    // bytes or memory beyond the block.
    UB at(int x, int y) const { return rows[y][x]; }
    bool border_intact() const
    {
        for (int y = -8; y < h + 8; y++)
            for (int x = -8; x < w + 8; x++)
                if ((x < 0 || y < 0 || x >= w || y >= h) && mem[size_t(y + 8) * (w + 16) + x + 8] != CANARY) return false;
        return true;
    }
    int count(UB v) const
    {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) n += at(x, y) == v;
        return n;
    }
    // Drawn pixels lie inside r (inclusive) only.
    bool only_inside(int x0, int y0, int x1, int y1) const
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (at(x, y) && (x < x0 || x > x1 || y < y0 || y > y1)) return false;
        return true;
    }
    bool mirror_x(int cx) const
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // The mirror image of column x about column cx. With cx = 25, column 5 is compared
                // with column 45. Columns whose image falls off the canvas are passed over, and
                // colours are not compared, only drawn against not drawn.
                const int m = 2 * cx - x;
                if (m >= 0 && m < w && (at(x, y) != 0) != (at(m, y) != 0)) return false;
            }
        return true;
    }
    bool mirror_y(int cy) const
    {
        for (int y = 0; y < h; y++) {
            const int m = 2 * cy - y;
            // The range test on m sits in the loop condition, so a row whose mirror row is off the
            // canvas is skipped whole and at() never sees a bad row.
            for (int x = 0; x < w && m >= 0 && m < h; x++)
                if ((at(x, y) != 0) != (at(x, m) != 0)) return false;
        }
        return true;
    }
};

// Ties a drawing context to a canvas by the address of its cv, so the canvas is declared first and
// outlives the context. The arrow reaches the fields to set; calls into the library take &d.dc.
struct ctx {
    g2_dc dc;
    explicit ctx(canvas &c) { g2_dc_init(&dc, &c.cv); }
    g2_dc *operator->() { return &dc; }
};

TEST(G2Draw, SincosAtTheQuadrantsAndBeyond)
{
    // Sines and cosines are scaled by 1024. The expected numbers are pinned entries: 1024 * sin
    // 46° is 736.6 and 736 is wanted, while 1024 * cos 30° is 886.8 and 887 is wanted, so one
    // rounding rule cannot regenerate the list.
    const struct {
        int deg, s, c;
    } cases[] = {{0, 0, 1024},    {30, 512, 887},    {90, 1024, 0},   {180, 0, -1024}, {270, -1024, 0},
                 {-90, -1024, 0}, {450, 1024, 0},    {46, 736, 711},  {135, 724, -724}, {315, -724, 724}};
    for (const auto &k : cases) {
        // Starts at 9, a value no case expects, so an output left unwritten shows up as a failure.
        int s = 9, c = 9;
        g2_sincos(k.deg, &s, &c);
        EXPECT_EQ(s, k.s) << k.deg;
        EXPECT_EQ(c, k.c) << k.deg;
    }
    // Both outputs may be null, and the call still reports success.
    EXPECT_EQ(g2_sincos(45, nullptr, nullptr), 0);
}

TEST(G2Draw, FilledRectangleKeepsToTheClipAndFrameRefusesAFullBorder)
{
    canvas c(20, 12);
    ctx d(c);
    // Clip corners are inclusive: columns 2 to 17 and rows 2 to 9 give the 16 * 8 pixels counted
    // below.
    d->clip = {2, 2, 17, 9};
    d->fr = {30, 11, 0, 0};   // corners in either order, past the canvas
    d->color = 5;
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_FILL_RECT), 0);
    EXPECT_EQ(c.count(5), 16 * 8);
    EXPECT_TRUE(c.only_inside(2, 2, 17, 9));
    EXPECT_TRUE(c.border_intact());

    canvas f(20, 12);
    ctx e(f);
    // Each word packs the first coordinate in its low half and the last one, inclusive, in its
    // high half: columns 4 to 9, rows 3 to 8.
    const UW xs = 4u | 9u << 16, ys = 3u | 8u << 16;   // 6 × 6
    // The arguments after the context are border colour, fill colour and whether to fill. A border
    // of 6 on a frame 6 wide is refused before anything is drawn, so all 20 * 12 = 240 pixels stay
    // 0.
    EXPECT_EQ(g2_frame(&e.dc, 1, 2, 1, xs, ys, 6), -1);
    EXPECT_EQ(f.count(0), 240);
    EXPECT_EQ(g2_frame(&e.dc, 1, 2, 1, xs, ys, 6u | 2u << 16), -1);   // as wide, less high: still refused
    // A border of 5 is accepted, although the opposite sides overlap and cover all 36 pixels,
    // leaving no room for the fill.
    ASSERT_EQ(g2_frame(&e.dc, 1, 2, 1, xs, ys, 5), 0);
    EXPECT_EQ(f.count(1), 36);
    // Drawn over the frame before it: a border of 1 leaves 4 * 4 = 16 pixels of fill and 36 - 16 =
    // 20 of border, so the old colour has to vanish completely.
    ASSERT_EQ(g2_frame(&e.dc, 3, 4, 1, xs, ys, 1), 0);
    EXPECT_EQ(f.count(3), 20);
    EXPECT_EQ(f.count(4), 16);
    EXPECT_TRUE(f.only_inside(4, 3, 9, 8));
    // vertical thickness of its own in the high half
    canvas g(20, 12);
    ctx k(g);
    // The low half, 1, is the width of the left and right sides and the high half, 2, the height
    // of the top and bottom. Top and bottom take 2 * 6 * 2 = 24 pixels, and the two rows between
    // them add 2 * 2 = 4.
    ASSERT_EQ(g2_frame(&k.dc, 1, 0, 0, xs, ys, 1u | 2u << 16), 0);
    EXPECT_EQ(g.count(1), 2 * 6 * 2 + 2 * 2);
}

TEST(G2Draw, DiscAreaSymmetryAndClipping)
{
    // Both radii fit the canvas: 160 + 150 = 310 is below 321. Clipping therefore plays no part,
    // and the pixel count can be held to within 1 % of the area of the disc.
    for (int r : {100, 150}) {
        canvas c(321, 321);
        ctx d(c);
        d->cx = 160, d->cy = 160, d->r = r, d->filled = 1, d->color = 7;
        ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_CIRCLE), 0);
        EXPECT_NEAR(c.count(7), M_PI * r * r, 0.01 * M_PI * r * r) << r;
        EXPECT_TRUE(c.mirror_x(160) && c.mirror_y(160)) << r;
        EXPECT_TRUE(c.only_inside(160 - r, 160 - r, 160 + r, 160 + r)) << r;
    }
    // a disc larger than the canvas, centred off it, and a clip: nothing outside is written
    canvas c(30, 20);
    ctx d(c);
    d->clip = {3, 2, 25, 15};
    // The disc reaches from column -40 to 30 and from row -5 to 65, so its spans start left of the
    // canvas and run on below it. They must be cut to the clip before a row pointer is used.
    d->cx = -5, d->cy = 30, d->r = 35, d->filled = 1, d->color = 7;
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_CIRCLE), 0);
    EXPECT_GT(c.count(7), 0);
    EXPECT_TRUE(c.only_inside(3, 2, 25, 15));
    EXPECT_TRUE(c.border_intact());
}

TEST(G2Draw, CircleOutlineOfAThickness)
{
    canvas c(61, 61);
    ctx d(c);
    d->cx = 30, d->cy = 30, d->r = 20, d->thick = 3, d->color = 9;
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_CIRCLE), 0);
    EXPECT_TRUE(c.mirror_x(30) && c.mirror_y(30));
    for (int y = 0; y < 61; y++)
        for (int x = 0; x < 61; x++)
            if (c.at(x, y)) {
                // The thickness grows inward from the radius, so ring pixels lie between 20 - 3
                // and 20 from the centre, with one pixel of slack on both sides for rasterising.
                const double dist = std::hypot(x - 30, y - 30);
                EXPECT_TRUE(dist > 20 - 3 - 1 && dist < 20 + 1) << x << "," << y;
            }
    // every direction meets the ring
    for (int a = 0; a < 360; a += 5) {
        bool hit = false;
        // Walks outward along the ray in quarter pixels, finer than the grid, and needs just one
        // drawn pixel. This finds gaps that the distance check above cannot see.
        for (double rr = 16; rr <= 21 && !hit; rr += 0.25)
            hit = c.at(30 + int(std::lround(rr * std::cos(a * M_PI / 180))), 30 + int(std::lround(rr * std::sin(a * M_PI / 180))));
        EXPECT_TRUE(hit) << a;
    }
}

TEST(G2Draw, EllipseOutlineFillAndDegenerateAxes)
{
    // A narrow box, a flat one, and one whose corners are a single pixel apart. Outline and fill
    // both return 0 for them: a figure too thin to draw is no error, unlike a frame whose border
    // is too wide.
    for (g2_rect box : {g2_rect{10, 10, 12, 40}, g2_rect{10, 10, 40, 12}, g2_rect{10, 10, 11, 11}}) {
        canvas c(50, 50);
        ctx d(c);
        d->box = box, d->color = 3;
        ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_ELLIPSE), 0);
        d->filled = 1;
        ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_ELLIPSE), 0);
        EXPECT_EQ(c.count(3), 0);   // a semi-axis of 1 draws nothing
    }
    canvas c(60, 40);
    ctx d(c);
    d->box = {5, 5, 45, 25}, d->color = 3, d->filled = 1;   // a = 20, b = 10, centre (25, 15)
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_ELLIPSE), 0);
    // the pixels whose centres lie within half a pixel of the ellipse
    EXPECT_NEAR(c.count(3), M_PI * 20.5 * 10.5, 0.01 * M_PI * 20.5 * 10.5);
    EXPECT_TRUE(c.mirror_x(25) && c.mirror_y(15));
    EXPECT_TRUE(c.only_inside(5, 5, 45, 25));
    canvas o(60, 40);
    ctx e(o);
    e->box = {5, 5, 45, 25}, e->color = 4, e->thick = 2;
    ASSERT_EQ(g2_dc_run(&e.dc, G2_OP_ELLIPSE), 0);
    EXPECT_TRUE(o.mirror_x(25) && o.mirror_y(15));
    // The outline must leave the centre empty; only the filled form covers it.
    EXPECT_EQ(o.at(25, 15), 0);
    EXPECT_EQ(o.at(5, 15), 4);
    EXPECT_EQ(o.at(6, 15), 4);   // the second, smaller outline
}

double angle_of(int x, int y, int cx, int cy)
{
    // Rows grow downward, so angles run clockwise on the screen as they do in the drawing calls. A
    // pixel straight above the centre gives -90 from atan2 and 270 from here.
    double a = std::atan2(y - cy, x - cx) * 180 / M_PI;
    return a < 0 ? a + 360 : a;
}

TEST(G2Draw, ArcFrom30To20LeavesExactlyTheGap)
{
    canvas c(81, 81);
    ctx d(c);
    // The end lies below the start, so the sweep runs from 30 through 360 and on to 20, which is
    // 350 degrees and not 10.
    d->cx = 40, d->cy = 40, d->r = 30, d->start = 30, d->end = 20, d->color = 6;
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_ARC), 0);
    for (int y = 0; y < 81; y++)
        for (int x = 0; x < 81; x++)
            if (c.at(x, y)) {
                // One pixel at radius 30 spans about 1.9 degrees, so the end pixels may lean into
                // the gap. The check keeps 1.5 degrees away from both ends.
                const double a = angle_of(x, y, 40, 40);
                EXPECT_FALSE(a > 21.5 && a < 28.5) << x << "," << y << " at " << a;
            }
    for (int a = 0; a < 360; a++) {
        // Leaves out the gap and one degree on either side, where the drawn ends are not exact.
        if (a >= 19 && a <= 31) continue;
        const int x = 40 + int(std::lround(30 * std::cos(a * M_PI / 180))), y = 40 + int(std::lround(30 * std::sin(a * M_PI / 180)));
        // Accepts a drawn pixel anywhere in the 3 × 3 block, because the arc and the rounded
        // cosine may settle on neighbouring pixels.
        bool near = false;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) near = near || c.at(x + dx, y + dy);
        EXPECT_TRUE(near) << a;
    }
}

TEST(G2Draw, PieOf270DegreesInTwoHalvesThatMeet)
{
    canvas c(81, 81);
    ctx d(c);
    d->cx = 40, d->cy = 40, d->r = 30, d->start = 0, d->end = 270, d->filled = 1, d->color = 8;
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_ARC), 0);
    // inside the sweep (45°, 135°, 225°) drawn; the quarter from 270° to 360° empty
    EXPECT_EQ(c.at(55, 55), 8);
    EXPECT_EQ(c.at(25, 55), 8);
    EXPECT_EQ(c.at(25, 25), 8);
    // This point lies at 315 degrees, inside the quarter that the sweep leaves out.
    EXPECT_EQ(c.at(55, 25), 0);
    // the two halves meet at 180° without a gap: the row through the centre is solid to the left
    for (int x = 12; x <= 40; x++) EXPECT_EQ(c.at(x, 40), 8) << x;
    // The rows directly below and above the seam are checked as well, so a join that is off by one
    // row fails too.
    for (int x = 12; x <= 40; x++) EXPECT_EQ(c.at(x, 41), 8) << x;
    for (int x = 12; x <= 40; x++) EXPECT_EQ(c.at(x, 39), 8) << x;
    // within 1 % of three quarters of the disc, allowing for the two radii drawn on its edges
    EXPECT_NEAR(c.count(8), 0.75 * M_PI * 900, 0.01 * 0.75 * M_PI * 900 + 60);
    // a pie around a centre off the canvas stays on it
    canvas e(20, 20);
    ctx k(e);
    // The centre is five rows above the canvas and the sweep from 10 to 170 degrees points down
    // into it, so the pie is entered from outside.
    k->cx = 10, k->cy = -5, k->r = 30, k->start = 10, k->end = 170, k->filled = 1, k->color = 8;
    ASSERT_EQ(g2_dc_run(&k.dc, G2_OP_ARC), 0);
    EXPECT_GT(e.count(8), 0);
    EXPECT_TRUE(e.border_intact());
}

TEST(G2Draw, ShapesStayInTheirRectangles)
{
    struct shape {
        UW style, sub, param;
        g2_rect r;
    } shapes[] = {
        {2u << 12, 0, 0, {10, 10, 69, 29}},        // capsule, horizontal
        {2u << 12, 0, 0, {10, 5, 29, 54}},         // capsule, vertical
        {2u << 12, 0, 0, {10, 10, 30, 30}},        // square: a circle
        {3u << 12, 0, 0, {10, 10, 69, 29}},        // rounded on the left
        {4u << 12, 0, 0, {10, 10, 69, 29}},        // rounded on the right
        {5u << 12, 0, 0, {10, 10, 69, 29}},        // ellipse
        {6u << 12, 4, 6u << 16, {10, 10, 69, 49}},  // rounded rectangle
        {7u << 12, 5, 0u << 16 | 90, {10, 10, 49, 49}},   // quarter sector
        {8u << 12, 0, 0, {10, 10, 41, 25}},        // diagonal
    };
    // Each shape gets a fresh canvas, with border 1 and fill 2, so the two can be told apart and a
    // shape that draws neither is caught.
    for (const shape &s : shapes) {
        canvas c(80, 60);
        ctx d(c);
        g2_obj_view o{};
        o.rect = s.r, o.style = s.style, o.sub_kind = s.sub, o.param = s.param;
        o.thick = 2, o.border = 1, o.fill_color = 2, o.fill = 1;
        d->obj = &o;
        ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_SHAPE_OBJ), 0) << s.style;
        EXPECT_GT(c.count(1) + c.count(2), 0) << (s.style >> 12);
        EXPECT_TRUE(c.only_inside(s.r.x0, s.r.y0, s.r.x1, s.r.y1)) << (s.style >> 12);
        EXPECT_TRUE(c.border_intact());
        // The kind of shape sits in the style from bit 12 upward. The checks below depend on it
        // because just some of the shapes are symmetric or have rounded corners.
        const UW kind = s.style >> 12;
        if (kind == 2 || kind == 5 || kind == 6) {
            // An odd span has its centre between two pixels, which a whole cx cannot express, so
            // such a shape passes without a verdict. Columns 10 to 30 span 20 and are checked
            // about 20; columns 10 to 69 span 59 and are not.
            EXPECT_TRUE(c.mirror_x((s.r.x0 + s.r.x1) / 2) || (s.r.x1 - s.r.x0) % 2) << kind;
            EXPECT_TRUE(c.mirror_y((s.r.y0 + s.r.y1) / 2) || (s.r.y1 - s.r.y0) % 2) << kind;
        }
        if (kind == 3) {
            EXPECT_EQ(c.at(s.r.x0, s.r.y0), 0);   // rounded corner
            EXPECT_EQ(c.at(s.r.x1, s.r.y0), 1);   // square corner
        }
        if (kind == 4) {
            EXPECT_EQ(c.at(s.r.x1, s.r.y0), 0);
            EXPECT_EQ(c.at(s.r.x0, s.r.y0), 1);
        }
        // Picks the horizontal capsule: the vertical one and the square fail the comparison, and
        // for them the pixels named here mean something else.
        if (kind == 2 && s.r.x1 - s.r.x0 > s.r.y1 - s.r.y0) {
            EXPECT_EQ(c.at(40, 10), 1);   // the straight top edge
            EXPECT_EQ(c.at(40, 20), 2);   // the fill
            EXPECT_EQ(c.at(10, 10), 0);   // the rounded end
        }
        if (kind == 8) {
            EXPECT_NE(c.at(s.r.x1, s.r.y0), 0);   // from the top-right corner
            EXPECT_EQ(c.at(s.r.x0, s.r.y0), 0);
        }
    }
    // a frame whose border is as wide as the shape is not drawn
    canvas c(40, 40);
    ctx d(c);
    g2_obj_view o{};
    // Columns 5 to 9 are 5 wide and so is the border, hence the same refusal as from g2_frame,
    // with all 40 * 40 pixels left at 0.
    o.rect = {5, 5, 9, 30}, o.style = 1u << 12, o.thick = 5, o.border = 1, o.fill = 1, o.fill_color = 2;
    d->obj = &o;
    EXPECT_EQ(g2_dc_run(&d.dc, G2_OP_SHAPE_OBJ), -1);
    EXPECT_EQ(c.count(0), 1600);
}

// ---- blits ----

// The source: a 10 × 4 picture of distinct values, coded three ways.
std::vector<UB> source()
{
    std::vector<UB> px;
    // Row y holds the values 1 + 4y to 4 + 4y, so the picture uses 1 to 16 and never 0. A zero on
    // the canvas thus means not drawn, and the escape coding needs no way to write a literal 0.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 10; x++) px.push_back(UB(1 + (x / 3) + 4 * y));   // runs of 3, 3, 3, 1
    return px;
}
std::vector<UB> rle_of(const std::vector<UB> &px)
{
    std::vector<UB> d;
    for (size_t i = 0; i < px.size();) {
        size_t n = 1;
        while (i + n < px.size() && (i + n) % 10 && px[i + n] == px[i]) n++;
        // The count is stored less one. A run of three 1s becomes 0x82, 0x01, and row 0 as a whole
        // becomes 82 01 82 02 82 03 80 04.
        d.push_back(UB((n - 1) | 0x80));   // the count's high bit is not read
        d.push_back(px[i]);
        i += n;
    }
    return d;
}
std::vector<UB> esc_of(const std::vector<UB> &px)
{
    std::vector<UB> d;
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 10;) {
            int n = 1;
            while (x + n < 10 && px[y * 10 + x + n] == px[y * 10 + x]) n++;
            // A single pixel stands for itself; a longer run is 0, then its length with the high
            // bit set, then the value. Row 0 becomes 0 83 1, 0 83 2, 0 83 3, 4, followed by the
            // row end 0 0.
            if (n == 1) d.push_back(px[y * 10 + x]);
            else d.insert(d.end(), {0, UB(0x80 | n), px[y * 10 + x]});
            x += n;
        }
        d.insert(d.end(), {0, 0});
    }
    return d;
}

TEST(G2Draw, BlitsClippedAtEveryEdgeConsumeTheSkippedSource)
{
    const std::vector<UB> px = source(), rle = rle_of(px), esc = esc_of(px);
    const g2_bmp bmps[] = {{G2_BMP_RLE, 8, 10, 4, 0, 0, 0, rle.data(), UW(rle.size())},
                           {G2_BMP_ESC, 8, 10, 4, 0, 0, 0, esc.data(), UW(esc.size())},
                           {0, 8, 10, 4, 0, 0, 0, px.data(), UW(px.size())}};
    // Some clips cut through a run. With the origin at column 5, a clip from column 12 starts at
    // source column 7, inside the run of columns 6 to 8, so the decoder has to split that run.
    const g2_rect clips[] = {{0, 0, 29, 19}, {7, 6, 11, 7}, {0, 0, 6, 19}, {12, 0, 29, 19}, {0, 7, 29, 8}};
    // These push the bitmap over the left, the right and bottom, and the top edge. With oy = -2
    // two coded rows must be decoded and dropped before the first visible one. Pairs that leave
    // nothing visible must still return 0.
    const int origins[][2] = {{5, 5}, {-3, 4}, {25, 17}, {0, -2}};
    for (const g2_bmp &b : bmps)
        for (const g2_rect &cl : clips)
            for (const auto &o : origins) {
                canvas c(30, 20);
                ctx d(c);
                d->clip = cl, d->bmp = &b, d->ox = o[0], d->oy = o[1];
                ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_BLIT), 0);
                for (int y = 0; y < 20; y++)
                    for (int x = 0; x < 30; x++) {
                        // Maps the canvas pixel back to the source. The expected value comes from
                        // the plain pixels for all three codings, so a decoder that loses its
                        // place in clipped data shows shifted values here.
                        const int sx = x - o[0], sy = y - o[1];
                        const bool in = x >= cl.x0 && x <= cl.x1 && y >= cl.y0 && y <= cl.y1 && sx >= 0 && sx < 10 &&
                                        sy >= 0 && sy < 4;
                        ASSERT_EQ(c.at(x, y), in ? px[sy * 10 + sx] : 0)
                            << "flags " << int(b.flags) << " clip " << cl.x0 << "," << cl.y0 << " at " << x << "," << y;
                    }
                EXPECT_TRUE(c.border_intact());
            }
}

TEST(G2Draw, RunsStopAtTheRowEndAndShortDataDrawsWhatItHolds)
{
    // a run of 128 in a row of 4 stops at the row's end; the next pair starts row 1
    const UB rle[] = {0x7f, 5, 0x01, 6, 0x01, 7, 0x00, 8};
    // Count bytes hold the length less one, so 0x7f is 128 pixels, cut to 4. The pairs for 6 and 7
    // fill row 1, and the last pair is one pixel in the key colour, after which the data ends.
    const g2_bmp b = {G2_BMP_RLE | G2_BMP_KEY, 8, 4, 3, 0, 0, 8, rle, sizeof rle};
    canvas c(10, 5);
    ctx d(c);
    d->bmp = &b;
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_BLIT), 0);
    const UB want[3][5] = {{5, 5, 5, 5, 0}, {6, 6, 7, 7, 0}, {0, 0, 0, 0, 0}};   // the key 8 not drawn, row 2 absent
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(c.at(x, y), want[y][x]) << x << "," << y;
    // escape-coded: a row longer than the bitmap is cut, a zero run with key 0 leaves the canvas
    const UB esc[] = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0x02, 9, 0, 0, 0, 0x41};
    // Row 0 drops 5 and 6 and resumes after the row end 0 0. In row 1 the pair 0, 0x02 is two zero
    // pixels, which the key leaves undrawn, then 9 lands in column 2 and the row ends early.
    const g2_bmp e = {G2_BMP_ESC | G2_BMP_KEY, 8, 4, 3, 0, 0, 0, esc, sizeof esc};
    canvas k(10, 5);
    // A nonzero background tells a pixel that was skipped from one painted with 0.
    for (int x = 0; x < 10; x++) k.rows[1][x] = 0x33;
    ctx f(k);
    f->bmp = &e;
    ASSERT_EQ(g2_dc_run(&f.dc, G2_OP_BLIT), 0);
    const UB want2[2][5] = {{1, 2, 3, 4, 0}, {0x33, 0x33, 9, 0x33, 0x33}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(k.at(x, y), want2[y][x]) << x << "," << y;
    EXPECT_TRUE(k.border_intact());
    // plain pixels fewer than w × h: the rows held are drawn
    const UB plain[] = {1, 2, 3, 4, 5, 6};
    const g2_bmp p = {0, 8, 4, 3, 0, 0, 0, plain, sizeof plain};
    canvas q(10, 5);
    ctx g(q);
    g->bmp = &p;
    ASSERT_EQ(g2_dc_run(&g.dc, G2_OP_BLIT), 0);
    // Six bytes hold one whole row of 4 and half of the next. Only the whole row is drawn, so 4 of
    // the 50 pixels change.
    EXPECT_EQ(q.count(0), 50 - 4);
}

// ---- text ----

// One range for 0x20-0x7e, every glyph 2 columns wide; 'W' 5.
struct font {
    std::vector<UH> xoff;
    std::vector<UB> strip;
    g2_glyph_range r{};
    font()
    {
        UH x = 0;
        // Runs one past the last glyph, 0x7e, so that each glyph's width is the difference between
        // its offset and the next one.
        for (UW c = 0x20; c <= 0x7f; c++) {
            xoff.push_back(x);
            x = UH(x + (c == 'W' ? 5 : 2));
        }
        // Four pixels share a byte, so the pitch rounds up: 95 glyphs of 2, one of them 3 wider,
        // and the closing entry make 195 columns, or 49 bytes.
        r.flags = G2_RANGE_2BPP, r.first = 0x20, r.last = 0x7e, r.pitch = UH((x + 3) / 4);
        strip.assign(size_t(r.pitch) * 3, 0x55);   // every pixel 1
        // The range points into this object's own vectors, so a font must not be copied or moved
        // away while its range is in use.
        r.xoff = xoff.data(), r.strip = strip.data(), r.strip_rows = 3, r.loaded = 1;
    }
};
font &the_font()
{
    // One static instance, because range_of hands out a pointer into it that has to stay valid
    // after the call.
    static font f;
    return f;
}
// Control characters such as a line feed have no range and get null.
const g2_glyph_range *range_of(UW, UW c) { return c >= 0x20 && c <= 0x7e ? &the_font().r : nullptr; }
const g2_text_src text_src = {range_of};

std::vector<std::u16string> lines(const char16_t *t, int width, UB fmt = 0)
{
    canvas c(4, 4, fmt);
    ctx d(c);
    d->text = &text_src;
    UW ends[16];
    const int n = g2_text_lines(&d.dc, reinterpret_cast<const UH *>(t), 0, width, ends, 16);
    std::vector<std::u16string> out;
    // ends[i] is the index just past line i, so a line starts where the one before it ended.
    // Spaces and line feeds at a break therefore stay in the expected strings.
    for (int i = 0; i < n; i++) out.push_back(std::u16string(t + (i ? ends[i - 1] : 0), t + ends[i]));
    return out;
}

TEST(G2Draw, LineBreaking)
{
    using v = std::vector<std::u16string>;
    const struct {
        const char16_t *text;
        int width;
        UB fmt;
        v want;
    } cases[] = {
        {u"aaaa bbbb", 10, 0, {u"aaaa ", u"bbbb"}},
        {u"aa,bb", 6, 0, {u"aa,", u"bb"}},
        {u"aa-bb", 6, 0, {u"aa-", u"bb"}},
        {u"abcdefgh", 6, 0, {u"abc", u"def", u"gh"}},          // inside a word wider than the object
        {u"abcdefgh", 6, 3, {u"abcdef", u"gh"}},               // double units on format 3
        {u"ab\n", 20, 0, {u"ab\n"}},                           // no empty line for a final line feed
        {u"ab\ncd", 20, 0, {u"ab\n", u"cd"}},
        {u"ab\r\ncd", 20, 0, {u"ab\r\n", u"cd"}},
        {u"\n\nx", 20, 0, {u"\n", u"\n", u"x"}},
        {u"Wa", 3, 0, {u"W", u"a"}},                           // a first glyph wider than the object
        {u"", 10, 0, {}},
    };
    // Glyphs are 2 wide, so a width of 6 holds three of them, and six on format 3. The W case
    // shows that a line takes at least one glyph even if it does not fit.
    for (const auto &k : cases) EXPECT_EQ(lines(k.text, k.width, k.fmt), k.want) << k.width;
}

TEST(G2Draw, TextObjectDrawsWholeLinesAndAsksForItsSize)
{
    canvas c(40, 12);
    ctx d(c);
    d->text = &text_src;
    // Static because the callback below is a lambda without captures and has no other way to pass
    // its results out.
    static UW got_w, got_h;
    g2_obj_view o{};
    o.rect = {2, 1, 11, 8};   // 10 wide: 5 glyphs; 8 high: two lines of 3
    o.align_h = 1;
    o.text = reinterpret_cast<const UH *>(u"aaaa bbbb cc");
    o.line_h = 3, o.text_color = 4;
    o.size_cb = [](void *, UW w, UH h) { got_w = w, got_h = h; };
    d->obj = &o;
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_TEXT_OBJ), 0);
    EXPECT_EQ(got_w, 10u);
    // The size covers the whole text and not just what fits: three lines of 3 rows, although the
    // third would need row 9 of a rectangle 8 high and is left out.
    EXPECT_EQ(got_h, 9u);   // three lines asked for
    EXPECT_EQ(c.count(4), 2 * 5 * 2 * 3);   // two lines of five glyphs (this font's space has pixels too)
    EXPECT_TRUE(c.only_inside(2, 1, 11, 6));
}

// ---- pixel helpers ----

int clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

TEST(G2Draw, ColourConversionsAndBlendsFollowTheirFormulas)
{
    for (UW v : {0x0000u, 0xffffu, 0x1234u, 0x8f08u, 0x0a0fu, 0x0f00u}) {
        // Three 4-bit fields scaled by 16; the top four bits are ignored. For 0x0f00, y is 240 and
        // both colour terms are -128, which gives 60.4, 375.4 and 13.4, clamped and truncated to
        // 0x3cff0d.
        const double y = ((v >> 8) & 15) * 16.0, u = ((v >> 4) & 15) * 16.0 - 128, w = (v & 15) * 16.0 - 128;
        const UW want = UW(clamp255(y + 1.403 * w)) << 16 | UW(clamp255(y - 0.344 * u - 0.714 * w)) << 8 |
                        UW(clamp255(y + 1.77 * u));
        EXPECT_EQ(g2_ayuv16_to_rgb888(v), want) << std::hex << v;
    }
    for (UW v : {0x00000000u, 0xff108080u, 0x80eb8080u, 0x7f51f05au, 0x12ff00ffu}) {
        // Here the formula is in whole numbers with 8 fraction bits, and adding 128 rounds. For
        // 0xff108080 both colour terms are 0, and (298 * 16 + 128) >> 8 is 19, so the result is
        // 0xff131313 with the alpha kept.
        const int y = int((v >> 16) & 255), u = int((v >> 8) & 255) - 128, w = int(v & 255) - 128;
        auto cl = [](int x) { return UW(x < 0 ? 0 : x > 255 ? 255 : x); };
        const UW want = (v & 0xff000000u) | cl((298 * y + 409 * w + 128) >> 8) << 16 |
                        cl((298 * y - 100 * u - 208 * w + 128) >> 8) << 8 | cl((298 * y + 516 * u + 128) >> 8);
        EXPECT_EQ(g2_ayuv32_to_argb8888(v), want) << std::hex << v;
    }
    // The three weights add up to exactly 2^24, so a grey keeps its level and white comes out as
    // 255.
    for (UW v : {0x000000u, 0xffffffu, 0xff0000u, 0x00ff00u, 0x0000ffu, 0x123456u})
        EXPECT_EQ(g2_rgb888_luma(v), UW((((v >> 16) & 255) * 5016387ull + ((v >> 8) & 255) * 9848226ull + (v & 255) * 1912603ull) >> 24));
    EXPECT_EQ(g2_byte2(0x12345678u), 0x34u);
    const UW pairs[][2] = {{0xf123u, 0x8abcu}, {0x0fffu, 0xf000u}, {0x8f0fu, 0x70f0u}, {0xffffu, 0x0000u}};
    for (const auto &p : pairs)
        for (UW global : {0u, 8u, 15u}) {
            // The source alpha is scaled by the global one first. At 15 and 15 this gives 225 >> 4
            // = 14 of 16, so even a full source lets the destination through: 0xffff over 0x0000
            // becomes 0xcddd.
            const UW a = ((p[0] >> 12) * global) >> 4;
            UW want = 0;
            for (int sh = 0; sh < 12; sh += 4) want |= ((a * ((p[0] >> sh) & 15) + (16 - a) * ((p[1] >> sh) & 15)) >> 4) << sh;
            want |= ((a * a + (16 - a) * (p[1] >> 12)) >> 4) << 12;
            EXPECT_EQ(g2_blend(5, p[0], p[1], global << 12), want);
            EXPECT_EQ(g2_blend(6, p[0], p[1], global << 12), want);
        }
    const UW pairs8[][2] = {{0xff102030u, 0x80405060u}, {0x00ffffffu, 0xff000000u}, {0x80ff0000u, 0x4000ff00u}};
    for (const auto &p : pairs8) {
        // Alpha comes from the source alone, and the last argument of 0 does not dim it.
        // 0x80ff0000 over 0x4000ff00 has a = 128, which gives 0x607f7f00.
        const UW a = p[0] >> 24;
        UW want = 0;
        for (int sh = 0; sh < 24; sh += 8) want |= ((a * ((p[0] >> sh) & 255) + (256 - a) * ((p[1] >> sh) & 255)) >> 8) << sh;
        want |= ((a * a + (256 - a) * (p[1] >> 24)) >> 8) << 24;
        EXPECT_EQ(g2_blend(12, p[0], p[1], 0), want);
        EXPECT_EQ(g2_blend(13, p[0], p[1], 0), want);
    }
    EXPECT_EQ(g2_blend(0, 0x1234u, 0x5678u, 0), 0x1234u);   // others: the source replaces the destination
    g2_cvt_sel s;
    EXPECT_EQ(g2_cvt_select(&s, 14, 0), -1);
    // A refused selection still leaves a function that returns its input unchanged, so fn can be
    // called after -1 as well.
    EXPECT_EQ(s.fn(0xabcdu, &s), 0xabcdu);
    EXPECT_EQ(g2_cvt_select(&s, 5, 5), 0);
}

TEST(G2Draw, NumpyJudgesTheDiscThePieAndTheFormulas)
{
    testsupport::temp_dir tmp("g2judge");
    const std::string dir = tmp.path();
    // ASSERT_NE needs a function returning void, and on failure it leaves this lambda only, not
    // the test around it.
    auto save = [&](const canvas &c, const std::string &name) {
        FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Writes the rows without their border, so the file holds exactly w * h bytes.
        for (int y = 0; y < c.h; y++) std::fwrite(c.rows[y], 1, size_t(c.w), f);
        std::fclose(f);
    };
    canvas disc(321, 321);
    ctx d(disc);
    d->cx = 160, d->cy = 160, d->r = 150, d->filled = 1, d->color = 7;
    ASSERT_EQ(g2_dc_run(&d.dc, G2_OP_CIRCLE), 0);
    save(disc, "disc.raw");
    canvas pie(81, 81);
    ctx p(pie);
    p->cx = 40, p->cy = 40, p->r = 30, p->start = 0, p->end = 270, p->filled = 1, p->color = 8;
    ASSERT_EQ(g2_dc_run(&p.dc, G2_OP_ARC), 0);
    save(pie, "pie.raw");
    // blends of canvas formats 5 and 12 (and 0: none), the AYUV conversions as kinds 100 and 101
    FILE *f = std::fopen((dir + "/blends.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    uint32_t seed = 12345;
    // A fixed seed and arithmetic that wraps at 32 bits give the same samples on each run, so a
    // failure can be repeated.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 400; i++) {
        // Cycles through the five kinds, 80 samples each.
        const UW kind = (UW[]){5, 12, 0, 100, 101}[i % 5];
        UW src = next(), dst = next(), color = next() & 0xf000u;
        // These two kinds work on 16-bit pixels, so the upper half of the random words is cleared
        // before use and before it is written to the file.
        if (kind == 5 || kind == 100) src &= 0xffff, dst &= 0xffff;
        const UW got = kind == 100 ? g2_ayuv16_to_rgb888(src) : kind == 101 ? g2_ayuv32_to_argb8888(src) : g2_blend(kind, src, dst, color);
        std::fprintf(f, "%u %u %u %u %u\n", kind, src, dst, color, got);
    }
    // Closed before the script starts, since lines still in the buffer would be missing from what
    // it reads.
    std::fclose(f);
    // Error output joins the normal output, so a Python error message appears in the failed
    // comparison below.
    const std::string cmd = "/usr/bin/python3 " G2_TEST_DIR "/g2_draw_judge.py " + dir + " 2>&1";
    FILE *py = popen(cmd.c_str(), "r");
    ASSERT_NE(py, nullptr);
    char out[512] = {};
    const size_t n = std::fread(out, 1, sizeof out - 1, py);
    pclose(py);
    // The verdict rests on the text alone: the exit status from pclose is dropped, and anything
    // other than ok and a line feed fails, including no output.
    EXPECT_EQ(std::string(out, n), "ok\n");
}

}  // namespace
