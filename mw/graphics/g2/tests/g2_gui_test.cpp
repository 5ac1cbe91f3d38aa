// The GUI object service: placement of objects, the hit test, layers with their compaction and
// the merging of dirty rectangles.
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "g2/g2_gui.h"

namespace {

class Gui : public coretest::Core {
protected:
    void go(void (*body)()) {
        // A static holds the body so that the lambda, which captures nothing, can reach it.
        static void (*b)();
        b = body;
        start([] { b(); });
        // The bodies set body_done as their last step, which ends the loop early; otherwise it
        // gives up after 10 s of virtual time.
        for (int i = 0; i < 100 && !coretest::body_done(); i++) run_ms(100);
    }
};

// Packs the fields the placement reads. With mode 2, vals holds the width in its upper half and
// the height in its lower one, so 0x00400020 is 64 × 32; with mode 1 the halves are percentages.
// In mode, the top byte is the size mode and bits 17-16 count quarter turns. Bits 7-4 of attr are
// the alignment.
g2_obj obj(UW attr, UH x, UH y, UH w, UH h, UW vals = 0, UW mode = 0, UW content = 0)
{
    g2_obj o{};
    o.attr = attr;
    o.x = x, o.y = y, o.w = w, o.h = h;
    o.size_vals = vals;
    o.size_mode = mode;
    o.content = content;
    return o;
}

// A 320 × 240 canvas with objects 1-6 (layers in bits 11-8), the table ended by a zero record.
std::vector<g2_obj> &table()
{
    // The vector is static so that data() stays good after the return. Each call assigns the
    // records afresh, so changes made by an earlier test do not carry over.
    static std::vector<g2_obj> t;
    t = {obj(0x0, 0, 0, 320, 240),
         obj(0x204, 10, 10, 100, 100),   // layer 2
         obj(0x504, 50, 50, 40, 40),     // layer 5
         obj(0x104, 200, 10, 20, 20),    // layer 1
         obj(0x104, 240, 10, 20, 20),
         obj(0x104, 280, 10, 20, 20),
         obj(0x102, 0, 200, 100, 30),
         g2_obj{}};
    return t;
}

// Brings up context 0 with one canvas and 8 run-time ids, so valid object ids end at 6 + 8 = 14.
// The parameters let a test shrink a limit until it is reached in a few calls. The context must be
// selected before the canvas is registered, because the canvas belongs to it.
void setup(UW layers = 16, UW members = 128, UW holes = 128, UW dirty = 32)
{
    g2_cfg cfg{};
    cfg.w[0] = 8;
    cfg.w[3] = members;
    cfg.w[4] = holes;
    cfg.w[5] = layers;
    cfg.w[6] = dirty;
    ASSERT_EQ(g2_gui_cfg(&cfg), 0);
    ASSERT_EQ(g2_gui_select(0), 0);
    static const g2_obj *tables[1];
    static const UW valid[1] = {1};
    tables[0] = table().data();
    ASSERT_EQ(g2_gui_canvas_register(1, tables, valid), 0);
}

// Both corners are inside the rectangle: R(0, 0, 9, 9) is 10 × 10.
g2_rect R(int x0, int y0, int x1, int y1) { return {UH(x0), UH(y0), UH(x1), UH(y1)}; }
bool same(const g2_rect &a, const g2_rect &b) { return !memcmp(&a, &b, sizeof a); }

TEST_F(Gui, PlacementBySizeModeAlignmentTurnsAndCanvas)
{
    go([] {
        // The first row, traced: a 64 × 32 object centred in the box from 10 to 109 starts at x =
        // 10 + (100 - 64) / 2 = 28 and y = 10 + (100 - 32) / 2 = 44, and ends at 91 and 75. A
        // quarter turn swaps the sides before aligning, giving 44 to 75 across and 28 to 91 down.
        // A 64 × 64 object centred in a 20 × 20 box at the origin would span -22 to 41 and is
        // clipped to start at 0.
        struct row {
            g2_obj o;
            int result;
            g2_rect r;
            const char *what;
        } rows[] = {
            {obj(0x60, 10, 10, 100, 100, 0x00400020, 0x02000000), 0, R(28, 44, 91, 75), "mode 2, centred"},
            {obj(0x00, 10, 10, 100, 100), 0, R(10, 10, 109, 109), "mode 0: the box"},
            {obj(0x00, 10, 10, 100, 50, 0x00320064, 0x01000000), 0, R(10, 10, 59, 59), "mode 1: 50 % × 100 %"},
            {obj(0xb0, 10, 10, 100, 100, 0x00400020, 0x03000000), 0, R(10, 10, 109, 109), "mode 3 ignores alignment"},
            {obj(0x90, 10, 10, 100, 100, 0x00400020, 0x02000000), 0, R(46, 44, 109, 75), "9: right, centre"},
            {obj(0x50, 10, 10, 100, 100, 0x00400020, 0x02000000), 0, R(10, 78, 73, 109), "5: left, bottom"},
            {obj(0xb0, 10, 10, 100, 100, 0x00400020, 0x02000000), 0, R(46, 78, 109, 109), "11: right, bottom"},
            {obj(0x80, 10, 10, 100, 100, 0x00400020, 0x02000000), 0, R(28, 78, 91, 109), "8: centre, bottom"},
            {obj(0x30, 10, 10, 100, 100, 0x00400020, 0x02000000), 0, R(10, 44, 73, 75), "3: left, centre"},
            {obj(0x60, 10, 10, 100, 100, 0x00400020, 0x02010000), 0, R(44, 28, 75, 91), "a quarter turn"},
            {obj(0x60, 10, 10, 100, 100, 0x00400020, 0x02030000), 0, R(44, 28, 75, 91), "three quarter turns"},
            {obj(0x60, 10, 10, 100, 100, 0x00400020, 0x02020000), 0, R(28, 44, 91, 75), "a half turn"},
            {obj(0x60, 0, 0, 20, 20, 0x00400040, 0x02000000), 0, R(0, 0, 41, 41), "negative origin clipped"},
            {obj(0x00, 300, 220, 50, 50), 0, R(300, 220, 319, 239), "the far edges"},
            {obj(0x00, 10, 10, 0, 10), -1, R(0, 0, 0, 0), "zero width"},
            {obj(0x00, 10, 10, 10, 10, 0x00000020, 0x02000000), -1, R(0, 0, 0, 0), "mode 2 zero width"},
            {obj(0x00, 400, 10, 10, 10), -1, R(0, 0, 0, 0), "off the canvas"},
        };
        for (const row &r : rows) {
            g2_rect got{};
            EXPECT_EQ(g2_gui_place(&r.o, 320, 240, &got), r.result) << r.what;
            // A refused placement is judged by its result alone; the rectangle listed for it is a
            // filler.
            if (r.result != 0) continue;
            EXPECT_TRUE(same(got, r.r)) << r.what << ": " << got.x0 << "," << got.y0 << "," << got.x1 << "," << got.y1;
        }
        // The placements above take the canvas size as arguments and need no context; looking an
        // object up by id does.
        setup();
        g2_rect got{};
        UW layer = 0;
        EXPECT_EQ(g2_gui_obj_rect(2, &got, &layer), 0);
        EXPECT_EQ(layer, 5u);
        EXPECT_TRUE(same(got, R(50, 50, 89, 89)));
        EXPECT_EQ(g2_gui_obj_rect(7 + 8, &got, &layer), -1);   // past S + N
        coretest::body_done() = true;
    });
}

TEST_F(Gui, HitTestTakesTheHighestVisibleLayer)
{
    go([] {
        setup();
        // Object 2 lies wholly inside object 1, so (60, 60) is in both and layer 5 wins over layer
        // 2, while (20, 20) is in object 1 only.
        EXPECT_GE(g2_gui_layer_add(2, 1), 0);
        EXPECT_GE(g2_gui_layer_add(5, 2), 0);
        EXPECT_EQ(g2_gui_hit(60, 60), 2);
        EXPECT_EQ(g2_gui_hit(20, 20), 1);
        EXPECT_EQ(g2_gui_hit(300, 200), -1);
        // A hidden layer keeps its members but is passed over by the hit test, so the object
        // beneath answers.
        g2_gui_layer_set_visible(5, 0);
        EXPECT_EQ(g2_gui_hit(60, 60), 1);
        // the shown mark of this owner (instance 0) and refusals past the tables
        EXPECT_TRUE(g2_gui_is_shown(1));
        EXPECT_EQ(g2_gui_layer_add(2, 1), -1);   // already shown
        // With 16 layers the last is 15, and the last object id is 14, so both refusals probe the
        // first value past the end.
        EXPECT_EQ(g2_gui_layer_add(16, 3), -1);
        EXPECT_EQ(g2_gui_layer_add(1, 7 + 8), -1);
        EXPECT_EQ(g2_gui_layer_visible(16), -1);
        coretest::body_done() = true;
    });
}

TEST_F(Gui, RemovingPastTheHoleLimitCompactsAndMovesDirtyRecords)
{
    go([] {
        setup(16, 8, 2, 32);   // B = 8, H = 2
        // Objects 3, 4, 5 and 6 take slots 0 to 3 in the order they are added.
        for (UW o : {3u, 4u, 5u, 6u}) EXPECT_GE(g2_gui_layer_add(1, o), 0);
        // a dirty record pointing at object 6 in slot 3
        const g2_rect r = R(0, 200, 99, 229);
        ASSERT_EQ(g2_gui_dirty_add(&r, 1, 3, -1), 0);
        // The result of a removal is the slot the object had, not its id.
        EXPECT_EQ(g2_gui_layer_remove(1, 3), 0);
        EXPECT_EQ(g2_gui_layer_remove(1, 4), 1);
        EXPECT_EQ(g2_gui_layer(1)->holes, 2u);   // H holes tolerated
        // The third hole exceeds the limit of 2, so object 6 moves from slot 3 to slot 0. The
        // result is still 2, the slot object 5 held before the compaction.
        EXPECT_EQ(g2_gui_layer_remove(1, 5), 2);   // H + 1: compacted
        const g2_layer *l = g2_gui_layer(1);
        EXPECT_EQ(l->holes, 0u);
        EXPECT_EQ(l->used, 1u);
        EXPECT_EQ(l->member[0], 6);
        EXPECT_EQ(l->member[1], -1);
        UW n = 0;
        // A dirty record names a member by layer and slot, so compaction has to rewrite it from
        // slot 3 to slot 0; left alone it would point at an empty slot.
        const g2_dirty *d = g2_gui_dirty(&n, nullptr);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(d[0].layer, 1u);
        EXPECT_EQ(d[0].pos, 0u);
        EXPECT_EQ(g2_gui_layer_find(1, 6), 0);
        EXPECT_FALSE(g2_gui_is_shown(3));
        // filling the layer to B compacts; a full layer refuses
        for (UW o = 7; o < 14; o++) EXPECT_GE(g2_gui_layer_add(1, o), 0) << o;
        // Object 6 and the seven just added make B = 8 members. Id 14 is itself still valid, so it
        // is the full layer that refuses it.
        EXPECT_EQ(g2_gui_layer_add(1, 14), -1);
        coretest::body_done() = true;
    });
}

TEST_F(Gui, DirtyRectanglesMerge)
{
    go([] {
        setup(16, 128, 128, 4);
        struct add {
            g2_rect r;
            UW layer, pos;
        };
        // The merged record keeps the smallest layer and position pair, layer first: of (3, 4),
        // (2, 7) and (4, 0) that is (2, 7). In the bridge row the third rectangle touches two
        // separate records, which must then become one. In the last row the fifth rectangle has no
        // free record and widens the fourth, from 30-31 to 30-41, though they do not overlap.
        struct row {
            std::vector<add> adds;
            std::vector<g2_rect> want;
            UW layer, pos;   // of the first record
            const char *what;
        } rows[] = {
            {{{R(0, 0, 9, 9), 3, 4}, {R(5, 5, 19, 19), 2, 7}, {R(15, 0, 29, 9), 4, 0}},
             {R(0, 0, 29, 19)}, 2, 7, "three overlapping: one union"},
            {{{R(0, 0, 9, 9), 3, 4}, {R(50, 0, 59, 9), 2, 6}, {R(5, 0, 55, 3), 2, 1}},
             {R(0, 0, 59, 9)}, 2, 1, "a bridge: one record with the smallest pair"},
            {{{R(0, 0, 9, 9), 1, 4}, {R(50, 0, 59, 9), 1, 2}},
             {R(0, 0, 9, 9), R(50, 0, 59, 9)}, 1, 4, "disjoint: two records"},
            {{{R(0, 0, 1, 1), 1, 0}, {R(10, 0, 11, 1), 1, 0}, {R(20, 0, 21, 1), 1, 0}, {R(30, 0, 31, 1), 1, 0},
              {R(40, 0, 41, 1), 1, 0}},
             {R(0, 0, 1, 1), R(10, 0, 11, 1), R(20, 0, 21, 1), R(30, 0, 41, 1)}, 1, 0,
             "all D in use: the last takes it"},
        };
        for (const row &r : rows) {
            g2_gui_set_dirty_count(0);
            UW n = 0, max = 0;
            g2_dirty *d = g2_gui_dirty(&n, &max);
            // All max records are reset, not just the counted ones, so that no rectangle of the
            // previous row can leak into this one.
            for (UW i = 0; i < max; i++) g2_gui_dirty_reset(&d[i]), d[i].merged = 0;
            for (const add &a : r.adds) ASSERT_EQ(g2_gui_dirty_add(&a.r, a.layer, a.pos, -1), 0);
            d = g2_gui_dirty(&n, &max);
            ASSERT_EQ(n, r.want.size()) << r.what;
            EXPECT_LE(n, max);
            for (UW i = 0; i < n; i++) EXPECT_TRUE(same(d[i].pending, r.want[i])) << r.what << " record " << i;
            EXPECT_EQ(d[0].layer, r.layer) << r.what;
            EXPECT_EQ(d[0].pos, r.pos) << r.what;
        }
        // grouping: records of other groups are not merged; marking everything adds to each group
        g2_gui_set_dirty_count(0);
        g2_gui_set_grouping(1);
        EXPECT_EQ(g2_gui_mark_all(), 0);
        UW n = 0;
        g2_gui_dirty(&n, nullptr);
        EXPECT_EQ(n, 0u);   // nothing marked on an empty list
        const g2_rect a = R(0, 0, 9, 9);
        // The last argument is the group, where the rows above pass -1. The two rectangles are
        // identical, yet they stay two records because their groups differ.
        g2_gui_dirty_add(&a, 1, 0, 1);
        g2_gui_dirty_add(&a, 2, 0, 2);
        g2_gui_dirty(&n, nullptr);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(g2_gui_mark_all(), 0);
        g2_dirty *d = g2_gui_dirty(&n, nullptr);
        ASSERT_EQ(n, 2u);
        for (UW i = 0; i < 2; i++) {
            EXPECT_TRUE(same(d[i].pending, R(0, 0, 319, 239)));
            EXPECT_EQ(d[i].group, int(i + 1));
        }
        coretest::body_done() = true;
    });
}

TEST_F(Gui, FieldWriterRunTimeIdsAndCanvases)
{
    go([] {
        g2_cfg cfg{};
        // Only two run-time ids are allowed here, so that they run out at the third request: the
        // table ends at 6 and the new ids are 7 and 8.
        cfg.w[0] = 2, cfg.w[3] = 128, cfg.w[4] = 128, cfg.w[5] = 16, cfg.w[6] = 32;
        g2_gui_cfg(&cfg);
        ASSERT_EQ(g2_gui_select(1), 0);
        static std::vector<g2_obj> second;
        second = table();
        // The different width tells the canvases apart when the size is read back below.
        second[0].w = 640;
        static const g2_obj *tables[3];
        tables[0] = table().data();
        tables[1] = second.data();
        tables[2] = table().data();
        // The third canvas has a table but is marked not valid, so selecting it is refused just
        // like index 3, which is past the count.
        static const UW valid[3] = {1, 1, 0};
        ASSERT_EQ(g2_gui_canvas_register(3, tables, valid), 0);
        EXPECT_EQ(g2_gui_canvas_register(3, tables, valid), -1);   // once per context
        UW id = 0;
        EXPECT_EQ(g2_gui_obj_new(&id), 0);
        EXPECT_EQ(id, 7u);
        EXPECT_EQ(g2_gui_obj_new(&id), 0);
        EXPECT_EQ(id, 8u);
        EXPECT_EQ(g2_gui_obj_new(&id), -1);   // S + N used
        // position on the current canvas only (target 0), then on every canvas (target 1)
        const UW pos[3] = {1, 33, 44};
        EXPECT_EQ(g2_gui_field_write(pos, 0, offsetof(g2_obj, x), G2_FW_HALVES), 0);
        EXPECT_EQ(g2_gui_obj(1)->x, 33);
        EXPECT_EQ(g2_gui_canvas_select(1), 0);
        EXPECT_EQ(g2_gui_obj(1)->x, 10);
        EXPECT_EQ(g2_gui_canvas_select(2), -1);   // not valid
        EXPECT_EQ(g2_gui_canvas_select(3), -1);
        // Only bits 7-4 of the value are written: 0x95 turns attr 0x204 into 0x294, so the 5 is
        // dropped and the layer and low nibble stay.
        const UW align[3] = {1, 0x95, 0};
        EXPECT_EQ(g2_gui_field_write(align, 1, offsetof(g2_obj, attr), G2_FW_NIBBLE), 0);
        EXPECT_EQ(g2_gui_obj(1)->attr, 0x294u);
        // The write was made while canvas 1 was current, so going back to canvas 0 shows that
        // target 1 reached it too.
        g2_gui_canvas_select(0);
        EXPECT_EQ(g2_gui_obj(1)->attr, 0x294u);
        // Id 9 is the first past the 6 table objects and 2 run-time ones.
        const UW bad[3] = {9, 0, 0};
        EXPECT_EQ(g2_gui_field_write(bad, 0, offsetof(g2_obj, x), G2_FW_HALVES), -1);
        UW w = 0;
        g2_gui_canvas_size(&w, nullptr);
        EXPECT_EQ(w, 320u);
        // the null context answers nothing
        g2_gui_deselect();
        EXPECT_EQ(g2_gui_obj(1), nullptr);
        EXPECT_EQ(g2_gui_layer_add(1, 1), -1);
        coretest::body_done() = true;
    });
}

}  // namespace
