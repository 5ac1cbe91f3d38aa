// The lens driver's no-lens table and the application's lens functions: without a lens every
// function answers -1 (0 for the zoom question) and clears its output; with a fitted lens the
// moves reach the driver as the requests say.
#include <gtest/gtest.h>

#include "rec_fixture.h"

#include "aaa/lens.h"
#include "app3/app_lens.h"

using namespace rectest;

namespace {

// Calls that reached the fake driver, in order. The tests clear it before each move, so an empty
// list means the request was refused before the driver.
std::vector<std::string> g_lens;   // "name(a,b)"
UW g_focus_pos = 100;
// Both globals outlive a test, so a test that depends on them sets them first instead of trusting
// these initial values.
UB g_caps = 3, g_kind = 1;

// The rows further down compare this text exactly, so it has no space after the comma: call("in",
// 3, 10) gives "in(3,10)".
std::string call(const char *n, UW a, UW b) { return std::string(n) + "(" + std::to_string(a) + "," + std::to_string(b) + ")"; }
// Clears the whole record, then sets just a few fields. They go in by memcpy because the record is
// a plain byte buffer, whose offsets need not be aligned for a UH or UW. 77 lands in the second
// zoom word and 88 in the first focus word, so the checks on value[1] and value[0] also prove the
// offsets.
int info(UB *i)
{
    memset(i, 0, LENS_INFO_BYTES);
    i[0] = g_caps, i[3] = g_kind;
    const UH focal = 350;
    const UW z = 77, f = 88;
    memcpy(i + LENS_INFO_FOCAL_TELE, &focal, 2);
    memcpy(i + LENS_INFO_ZOOM_WORDS + 4, &z, 4);
    memcpy(i + LENS_INFO_FOCUS_WORDS, &f, 4);
    return 0;
}
int zin(UW s, UW n) { g_lens.push_back(call("in", s, n)); return 0; }
int zout(UW s, UW n) { g_lens.push_back(call("out", s, n)); return 0; }
int far(UW s, UW n) { g_lens.push_back(call("far", s, n)); return 0; }
int near(UW s, UW n) { g_lens.push_back(call("near", s, n)); return 0; }
// The position reported here is what a focus move to an absolute target is measured from; with
// 100, a target of 60 is 40 steps far.
int fstat(lens_focus_status *s)
{
    *s = lens_focus_status{};
    s->position = g_focus_pos;
    return 0;
}
// Answers 5 rather than 0 so that the test can see the driver's own result passed through
// app_lens_zoom_stop.
int halt() { g_lens.push_back("halt"); return 5; }
// Operations not named here, the iris ones among them, are null pointers.
const lens_drv_ops fitted_lens = {.get_info = info, .zoom_in = zin, .zoom_out = zout, .zoom_halt = halt,
                                  .get_focus_status = fstat, .focus_far = far, .focus_near = near};

class Lens : public Rec {};

TEST_F(Lens, NoLensTable)
{
    rec_run([] {
        ASSERT_EQ(lens_register_default(), 0);
        UH f = 0, av = 0;
        EXPECT_EQ(lens_iris_query(0, &f, &av), 0);
        EXPECT_EQ(f, 360);
        EXPECT_EQ(av, 373);
        EXPECT_EQ(lens_zoom_in(1, 1), -1);
        // A null driver is refused and the table already registered stays in place; the next call
        // would otherwise have nothing to answer it.
        EXPECT_EQ(lens_register_driver(nullptr), -1);
        EXPECT_EQ(lens_zoom_in(1, 1), -1);   // still the no-lens table
        UB i[LENS_INFO_BYTES];
        // The fill shows which bytes lens_get_info writes: byte 0 must turn to 0, while byte 62
        // must still read 0xee.
        memset(i, 0xee, sizeof i);
        lens_get_info(i);
        EXPECT_EQ(i[0], 0);
        EXPECT_EQ(i[3], LENS_KIND_NONE);
        EXPECT_EQ(i[62], 0xee);   // left as the caller had them
        UH tele;
        memcpy(&tele, i + 6, 2);
        EXPECT_EQ(tele, 686);
        lens_zoom_status z{};
        EXPECT_EQ(lens_get_zoom_status(&z), 0);
        EXPECT_EQ(z.focal, 500);
        // An empty slot differs from the no-lens table: the table answers 0 with a focal of 500,
        // the empty slot answers -1.
        lens_clear();
        EXPECT_EQ(lens_get_zoom_status(&z), -1);   // an empty slot
        lens_register_default();
    });
}

TEST_F(Lens, AbsentLensAnswersMinusOneAndClears)
{
    rec_run([] {
        lens_register_default();
        app_lens_cfg_clear();
        EXPECT_EQ(app_lens_has_zoom(), 0);
        EXPECT_EQ(app_lens_park(), -1);
        EXPECT_EQ(app_lens_iris_set(1), -1);
        EXPECT_EQ(app_lens_zoom_stop(), -1);
        EXPECT_EQ(app_lens_focus_stop(), -1);
        // A well-formed request, of the kind the fitted lens accepts for both zoom and focus, so
        // the -1 comes from the absent lens and not from a bad mode.
        const app_lens_move m = {0, 0, 1, 10};
        EXPECT_EQ(app_lens_zoom_move(&m), -1);
        EXPECT_EQ(app_lens_focus_move(&m), -1);
        app_lens_zoom_info zi;
        // Each output starts as all ones, so a zero afterwards proves that the function cleared it
        // even though it answered -1.
        memset(&zi, 0xff, sizeof zi);
        EXPECT_EQ(app_lens_get_zoom_info(&zi), -1);
        EXPECT_EQ(zi.zoom | zi.value[0] | zi.extra, 0u);
        app_lens_focus_info fi;
        memset(&fi, 0xff, sizeof fi);
        EXPECT_EQ(app_lens_get_focus_info(&fi), -1);
        EXPECT_EQ(fi.value[2], 0u);
        app_lens_iris_info ii;
        memset(&ii, 0xff, sizeof ii);
        EXPECT_EQ(app_lens_get_iris_info(&ii), -1);
        EXPECT_EQ(ii.value[3], 0);
        lens_zoom_status zs;
        memset(&zs, 0xff, sizeof zs);
        EXPECT_EQ(app_lens_get_zoom_status(&zs), -1);
        EXPECT_EQ(zs.focal, 0);
        lens_focus_status fs;
        memset(&fs, 0xff, sizeof fs);
        EXPECT_EQ(app_lens_get_focus_status(&fs), -1);
        EXPECT_EQ(fs.position, 0u);
        lens_iris_status is;
        memset(&is, 0xff, sizeof is);
        EXPECT_EQ(app_lens_get_iris_status(&is), -1);
        EXPECT_EQ(is.value[4], 0);
        EXPECT_EQ(app_lens_init(), -1);   // the fixed lens has nothing to initialise
        UB caps = 0xee;
        EXPECT_EQ(app_lens_info(&caps), 0);   // the capability byte as the driver gives it
        EXPECT_EQ(caps, 0);
        EXPECT_EQ(app_lens_info(nullptr), -1);
        // the application's record
        lens_app_cfg_rec c{};
        c.value = 9;
        EXPECT_EQ(app_lens_cfg_set(&c), 0);
        EXPECT_EQ(app_lens_cfg_set(nullptr), -1);
        EXPECT_EQ(app_lens_cfg_get_value(), 9u);
        // The reset answers -1 without a lens and still clears the record: the value goes from 9
        // to 0.
        EXPECT_EQ(app_lens_cfg_reset(), -1);
        EXPECT_EQ(app_lens_cfg_get_value(), 0u);
    });
}

TEST_F(Lens, FittedLensMoves)
{
    rec_run([] {
        g_caps = 3, g_kind = 1, g_lens.clear();
        ASSERT_EQ(lens_register_driver(&fitted_lens), 0);
        EXPECT_EQ(app_lens_has_zoom(), 1);
        // The capability byte whether a lens is fitted or not: a shutter alone on no lens kind.
        UB caps = 0;
        g_caps = 0x04, g_kind = LENS_KIND_NONE;
        EXPECT_EQ(app_lens_info(&caps), 0);
        EXPECT_EQ(caps, 0x04);
        EXPECT_EQ(app_lens_has_zoom(), 0);
        g_caps = 3, g_kind = 1;
        struct row {
            bool zoom;
            app_lens_move m;
            int result;
            const char *call;
        };
        // The first number of a move picks its kind. Zoom takes 0 for in and 1 for out; focus
        // takes 1 for far, 2 for near and 0 for an absolute target. From position 100 a target of
        // 130 becomes near by 30, and a target of 100 still reaches the driver, as near by 0.
        // Other kinds answer -1.
        const row rows[] = {
            {true, {0, 0, 3, 10}, 0, "in(3,10)"},   {true, {1, 0, 3, 10}, 0, "out(3,10)"},
            {true, {2, 0, 3, 10}, -1, nullptr},     {false, {1, 0, 2, 5}, 0, "far(2,5)"},
            {false, {2, 0, 2, 5}, 0, "near(2,5)"},  {false, {0, 0, 2, 60}, 0, "far(2,40)"},
            {false, {0, 0, 2, 130}, 0, "near(2,30)"}, {false, {0, 0, 2, 100}, 0, "near(2,0)"},
            {false, {3, 0, 2, 5}, -1, nullptr},
        };
        for (const row &r : rows) {
            g_lens.clear();
            EXPECT_EQ(r.zoom ? app_lens_zoom_move(&r.m) : app_lens_focus_move(&r.m), r.result);
            if (r.call) {
                ASSERT_EQ(g_lens.size(), 1u);
                EXPECT_EQ(g_lens[0], r.call);
            } else {
                EXPECT_TRUE(g_lens.empty());
            }
        }
        EXPECT_EQ(app_lens_zoom_stop(), 5);
        app_lens_zoom_info zi{};
        ASSERT_EQ(app_lens_get_zoom_info(&zi), 0);
        EXPECT_EQ(zi.zoom, 1u);
        EXPECT_EQ(zi.focal[1], 350);
        EXPECT_EQ(zi.value[1], 77u);
        app_lens_focus_info fi{};
        ASSERT_EQ(app_lens_get_focus_info(&fi), 0);
        EXPECT_EQ(fi.focus, 2u);
        EXPECT_EQ(fi.value[0], 88u);
        g_kind = LENS_KIND_NONE;   // the fourth byte 0x80: no lens, whatever the capabilities
        EXPECT_EQ(app_lens_has_zoom(), 0);
        EXPECT_EQ(app_lens_zoom_stop(), -1);
        // The reverse case: a lens kind is fitted but has no capabilities. Zoom needs both.
        g_kind = 1, g_caps = 0;
        EXPECT_EQ(app_lens_has_zoom(), 0);
        g_caps = 3;
        lens_register_default();
    });
}

}  // namespace
