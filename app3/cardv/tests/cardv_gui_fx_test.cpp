// The version text, the zoom indicator's fill and the snapshot effect's seventeen-frame fade.
#include "cardv_fixture.h"
#include "cardv/cardv_gui_fx.h"

using namespace cardvtest;

TEST(CardvGuiFx, ZoomFill)
{
    struct row {
        INT range, value, steps, step;
        UH fill;
    };
    const row rows[] = {
        {0, 0, 0, 0, 77},        // fixed lens, no digital zoom: unchanged
        {0, 0, 1, 0, 77},
        {100, 0, 0, 0, 0},       // optical only: the whole 260
        {100, 50, 0, 0, 130},
        {100, 100, 1, 0, 260},
        {100, 40, 3, 0, 40},     // optical part of both: the first 100
        {100, 100, 3, 0, 100},
        {100, 100, 3, 1, 180},
        {100, 100, 3, 2, 260},   // 100 + 2 x 160 / 2
        {0, 0, 5, 0, 0},         // digital only
        {-3, 0, 5, 4, 260},
        {0, 0, 4, 1, 86},
    };
    for (const row &r : rows)
        EXPECT_EQ(cardv_zoom_fill(r.range, r.value, r.steps, r.step, 77), r.fill)
            << r.range << " " << r.value << " " << r.steps << " " << r.step;
}

TEST_F(Cardv, VersionTextAndZoomIndicator)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        app_pref[PREF_LANGUAGE] = 2;
        EXPECT_EQ(cardv_version_text(), 0);
        EXPECT_EQ(f.text(CARDV_VERSION_STRING), "CBQ63NRHZDGE.150530.V1.1");
        EXPECT_TRUE(f.has("gui_text(0,179,2,CBQ63NRHZDGE.150530.V1.1)"));
        // Through the recording screen's commands 72..74, on channel 2 only.
        f.lens = 0;
        f.lens_start = 10;
        f.lens_end = 110;
        f.dzoom = 0;
        f.dzoom_count = 3;
        struct row {
            UW cur, step, fill;
        };
        for (const row &r : {row{10, 0, 0}, row{110, 0, 100}, row{110, 2, 260}}) {
            f.lens_cur = r.cur;
            f.dzoom_cur = r.step;
            EXPECT_EQ(rec_car_video_gui(74, 0, 0), 0);
            EXPECT_EQ(f.obj_cmd(2, 125, 0x1332), (std::array<UW, 4>{r.fill, 0, 5, 0}));
            EXPECT_EQ(f.obj_cmd(2, 126, 0x1333), (std::array<UW, 4>{338 + r.fill, 0, 366, 0}));
            EXPECT_EQ(f.obj_cmd(1, 125, 0x1332), (std::array<UW, 4>{}));
        }
        EXPECT_EQ(rec_car_video_gui(72, 0, 0), 0);
        for (UW o = 122; o <= 127; o++) EXPECT_TRUE(f.shown(2, o)) << o;
        EXPECT_EQ(f.obj_cmd(2, 127, 0x1333), (std::array<UW, 4>{447, 0, 366, 0}));
        EXPECT_EQ(rec_car_video_gui(73, 0, 0), 0);
        for (UW o = 122; o <= 127; o++) EXPECT_FALSE(f.shown(2, o)) << o;
        // Without digital zoom the mark stays hidden.
        f.dzoom = -1;
        rec_car_video_gui(72, 0, 0);
        EXPECT_TRUE(f.shown(2, 126));
        EXPECT_FALSE(f.shown(2, 127));
    });
}

TEST_F(Cardv, SnapshotEffectFadesOverSeventeenFrames)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        cardv_snapshot = cardv_snapshot_rec{0, -1, -1, nullptr, 0, 0, 0};
        // Stop before any start does nothing; a capture outside the effect mode changes nothing.
        cardv_snapshot_mode = 0;
        EXPECT_EQ(cardv_snapshot_stop(), 0);
        EXPECT_EQ(rec_car_video_gui(90, 0, 0), -1);
        EXPECT_TRUE(f.g2.empty());
        EXPECT_EQ(cardv_snapshot.flags, 0);
        // The capture creates the object and its 17-frame animation, then copies the screen;
        // when the screen cannot be copied the bitmap is not handed to the object.
        cardv_snapshot_mode = 1;
        f.canvas_copy = -1;
        EXPECT_EQ(rec_car_video_gui(90, 0, 0), -1);
        EXPECT_EQ(f.bitmap(2, static_cast<UW>(cardv_snapshot.obj)), 0u);
        f.canvas_copy = 0;
        EXPECT_EQ(rec_car_video_gui(90, 0, 0), 0);
        EXPECT_EQ(cardv_snapshot.flags, CARDV_SNAP_CREATED);
        bool timing = false;
        for (const ext_fake::g2_call &c : f.g2)
            if ((c.cmd & 0xffffu) == 0x1702) {
                timing = true;
                EXPECT_EQ(c.w[3], static_cast<UW>(CARDV_SNAP_FRAMES));
                EXPECT_EQ(c.w[0], static_cast<UW>(cardv_snapshot.obj));
            }
        EXPECT_TRUE(timing);
        EXPECT_GE(cardv_snapshot.w * cardv_snapshot.h, 1u);
        EXPECT_EQ(f.bitmap(2, static_cast<UW>(cardv_snapshot.obj)), static_cast<UW>(cardv_snapshot.bmp));
        EXPECT_EQ(rec_car_video_gui(88, 0, 0), 0);
        EXPECT_TRUE(f.shown(2, static_cast<UW>(cardv_snapshot.obj)));
        EXPECT_EQ(cardv_snapshot.flags, CARDV_SNAP_CREATED | CARDV_SNAP_SHOWN);
        // The fade: alpha per frame in the top four bits; x moves to 700 on the fading frames.
        const int alpha[CARDV_SNAP_FRAMES] = {-1, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, 12, 9, 6, 3, 0};
        for (UW fr = 0; fr < CARDV_SNAP_FRAMES; fr++) {
            SCOPED_TRACE(fr);
            cardv_snapshot.buffer[0] = 0x5123;
            UW pos[6] = {1, 2, 3, 4, 5, 6};
            cardv_snapshot_fade(fr, CARDV_SNAP_FRAMES, pos);
            EXPECT_EQ(pos[1], 0xffffu);
            EXPECT_EQ(pos[5], 0xffffu);
            if (alpha[fr] < 0) {
                EXPECT_EQ(cardv_snapshot.buffer[0], 0x5123);
                EXPECT_EQ(pos[0], 0xffffu);
            } else {
                EXPECT_EQ(cardv_snapshot.buffer[0], (alpha[fr] << 12) | 0x123);
                EXPECT_EQ(pos[0], 700u);
            }
        }
        // Outside the effect mode the fade leaves everything as it is.
        cardv_snapshot_mode = 0;
        UW pos[6] = {1, 2, 3, 4, 5, 6};
        cardv_snapshot_fade(2, CARDV_SNAP_FRAMES, pos);
        EXPECT_EQ(pos[0], 1u);
        // Stop hides the object and stops its animation; reset sends the animation back to frame 0.
        EXPECT_EQ(rec_car_video_gui(89, 0, 0), 0);
        EXPECT_FALSE(f.shown(2, static_cast<UW>(cardv_snapshot.obj)));
        EXPECT_EQ(f.g2.back().cmd & 0xffffu, 0x1705u);
        EXPECT_EQ(rec_car_video_gui(91, 0, 0), 0);
        EXPECT_EQ(f.g2.back().cmd & 0xffffu, 0x1706u);
        EXPECT_EQ(f.g2.back().w[1], 0u);
    });
}
