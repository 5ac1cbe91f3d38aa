// The sensor object and the video-mode tables: selection, the two video systems, the mode table
// and its HDR flag, the capability check, the preview fit and the brightness ladders.
#include <gtest/gtest.h>

#include "rec_fixture.h"

using namespace rectest;

namespace {

std::string narrow(const uint16_t *w)
{
    std::string s;
    for (; w && *w; w++)
        s += static_cast<char>(*w);
    return s;
}

std::vector<uint16_t> wide(const char *s)
{
    std::vector<uint16_t> w;
    for (; *s; s++)
        w.push_back(static_cast<uint16_t>(*s));
    w.push_back(0);
    return w;
}

class Sensor : public Rec {};

TEST_F(Sensor, SelectionByCommandLine)
{
    struct k {
        const char *cmdline;
        int result;
        const char *name;
    } cases[] = {
        {"osd=8bit", 0, "ov4689_mipi_zq4"},
        {"sensor=ov4689_mipi_zq4", 0, "ov4689_mipi_zq4"},
        {"sensor=imx322", -1, ""},
    };
    for (const k &c : cases) {
        rec_run([&] {
            EXPECT_EQ(app_sensor_setup(), c.result) << c.cmdline;
            EXPECT_STREQ(app_sensor_obj.name, c.name) << c.cmdline;
            EXPECT_TRUE(logged_has(std::string("Registered sensor ") + c.name)) << c.cmdline;
            if (c.result == 0) {
                EXPECT_EQ(app_sensor_obj.sensor_id, 66u);
                EXPECT_EQ(app_sensor_get_cap_byte(), 7);
                EXPECT_EQ(app_sensor_input_mask(0xff), 3);
                EXPECT_EQ(app_sensor_dzoom_supported(), 1);
                EXPECT_EQ(app_sensor_get_mode_flag(), 0);
                EXPECT_EQ(app_sensor_feature(), 1);
                EXPECT_EQ(app_sensor_still_count(0), 1);
                EXPECT_EQ(app_sensor_still_count(3), 0);
                UH w = 0, h = 0;
                app_sensor_size_b(&w, &h);
                EXPECT_EQ(w, 3280);
                EXPECT_EQ(h, 2460);
            } else {
                EXPECT_EQ(app_sensor_obj.sensor_id, 0u);
                EXPECT_EQ(app_sensor_get_video_res_id(0), -1);   // empty slots answer -1
            }
        }, c.cmdline);
        TearDown();
        SetUp();
    }
}

TEST_F(Sensor, VideoSystemsTurnNamesAndRecords)
{
    rec_run([&] {
        const app_video_mode_info *m = app_sensor_get_video_mode_info(19);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->height, 480);
        EXPECT_EQ(narrow(app_sensor_get_video_res_name(19)), "720x480 60P 16:9");
        EXPECT_EQ(m->time_scale, 60000u);
        EXPECT_EQ(m->tick, 1001u);
        EXPECT_EQ(m->fr_code, 3);
        app_set_vin_system(1);
        m = app_sensor_get_video_mode_info(19);
        EXPECT_EQ(m->width, 720);
        EXPECT_EQ(m->height, 576);
        EXPECT_EQ(narrow(app_sensor_get_video_res_name(19)), "720x480 50P 16:9");
        EXPECT_EQ(m->fr_code, 50);
        const app_video_mode_info *m48 = app_sensor_get_video_mode_info(48);
        EXPECT_EQ(m48->aspect, APP_ASPECT_16_9);
        EXPECT_EQ(narrow(app_sensor_get_video_res_name(48)), "320x240 100P 16:9");
        EXPECT_EQ(app_sensor_find_video_res(wide("HDR 1920x1080 25P 16:9").data()), 7);
        EXPECT_EQ(app_sensor_find_video_res(wide("HDR 1920x1080 30P 16:9").data()), -1);
        app_set_vin_system(0);
        EXPECT_EQ(app_sensor_get_video_mode_info(8)->scan, APP_SCAN_INTERLACED);
        EXPECT_EQ(app_sensor_get_video_mode_info(8)->fr_code, 0);
        EXPECT_EQ(app_sensor_get_video_mode_info(54), nullptr);
        EXPECT_EQ(app_sensor_find_still_size(0, wide("4M (2688x1512 16:9)").data()), 0);
    });
}

TEST_F(Sensor, ModeTableAndHdrFlag)
{
    rec_run([&] {
        struct k {
            UW res;
            UB system;
            int mode;
            UW hdr;
        } cases[] = {
            {7, 0, 11, 1}, {7, 1, 24, 1}, {6, 0, 20, 0}, {16, 1, 21, 0}, {3, 0, 1, 0}, {15, 1, 12, 0},
            {4, 1, 2, 0},  {27, 0, 6, 0}, {1, 1, 15, 0}, {45, 1, 13, 0},
        };
        for (const k &c : cases) {
            app_set_vin_system(c.system);
            app_set_hdr_flag(7);
            const app_vin_mode_req req{c.res, 0, 0};
            EXPECT_EQ(app_sensor_get_vin_mode(&req), c.mode) << c.res;
            EXPECT_EQ(app_get_hdr_flag(), c.hdr) << c.res;
        }
        app_set_hdr_flag(1);
        const app_vin_mode_req bad{0, 0, 0};
        EXPECT_EQ(app_sensor_get_vin_mode(&bad), -1);
        EXPECT_EQ(app_get_hdr_flag(), 1u);   // unchanged
        EXPECT_TRUE(logged_has("Sensor ov4689_mipi doesn't support this resolution"));
        EXPECT_TRUE(logged_has("Vin Mode = -1"));
        EXPECT_TRUE(logged_has("Vin Mode = 24"));
    });
}

TEST_F(Sensor, ResolutionReferencesAndCheck)
{
    rec_run([&] {
        EXPECT_EQ(app_sensor_get_video_res_id(0), 1);
        EXPECT_EQ(app_sensor_get_video_res_id(6), 16);
        EXPECT_EQ(app_sensor_get_video_res_id(7), -1);
        EXPECT_EQ(app_sensor_get_video_res_id(-1), -1);
        EXPECT_TRUE(logged_has("Invalid resolution reference"));
        // Nothing granted: ids 1, 2, 3, 6 lack their capability; 7 needs none.
        EXPECT_EQ(app_sensor_check_video_res(0), 7);
        EXPECT_TRUE(logged_has("Not supported video resolution. Reture default video resolution"));
        granted() = {36};
        EXPECT_EQ(app_sensor_check_video_res(0), 1);
        EXPECT_EQ(app_sensor_check_video_res(16), 16);
        EXPECT_EQ(app_sensor_check_video_res(6), 1);
        granted() = {22};
        EXPECT_EQ(app_sensor_check_video_res(6), 6);
    });
}

TEST_F(Sensor, CapabilityTable)
{
    rec_run([&] {
        struct k {
            int id;
            std::set<UW> caps;
            int ok;
        } cases[] = {
            {1, {}, 0},  {1, {36}, 1}, {13, {32}, 1}, {22, {30}, 1}, {30, {}, 0},  {30, {2}, 1}, {32, {}, 1},
            {42, {2}, 1}, {49, {}, 0}, {49, {28}, 1}, {50, {26}, 1}, {53, {}, 0}, {47, {27}, 1}, {52, {26}, 0},
            {7, {}, 1},  {45, {}, 1},
        };
        for (const k &c : cases) {
            granted() = c.caps;
            EXPECT_EQ(app_sensor_res_capable(c.id), c.ok) << c.id;
        }
    });
}

TEST_F(Sensor, StillPreviewFitsThePanel)
{
    rec_run([&] {
        UH w = 0, h = 0;
        // Still mode 3 in the 60 Hz system: a 16:9 mode on the 16:9 panel gives the panel, doubled.
        EXPECT_EQ(app_sensor_still_preview_size(0, 0, &w, &h), 0);
        EXPECT_EQ(w, 960);
        EXPECT_EQ(h, 480);
        sensor_model::get().set_mode(3, APP_ASPECT_4_3, 1600, 1200);
        app_sensor_still_preview_size(0, 0, &w, &h);
        EXPECT_EQ(w, 736);   // 720 raised to a multiple of 32
        EXPECT_EQ(h, 480);
        // On a 4:3 panel a 16:9 mode fits by width: 960 x 360 -> 960 x 384.
        ext_fake::get().panel_aspect = APP_ASPECT_4_3;
        sensor_model::get().set_mode(3, APP_ASPECT_16_9, 2688, 1512);
        app_sensor_still_preview_size(0, 0, &w, &h);
        EXPECT_EQ(w, 960);
        EXPECT_EQ(h, 384);
        // A 3:2 panel and a 21:9 mode: no fit.
        ext_fake::get().panel_aspect = APP_ASPECT_3_2;
        sensor_model::get().set_mode(3, APP_ASPECT_21_9, 2560, 1080);
        app_sensor_still_preview_size(0, 0, &w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        // A mode side just above the rounded side lowers it by 32.
        ext_fake::get().panel_aspect = APP_ASPECT_16_9;
        sensor_model::get().set_mode(3, APP_ASPECT_4_3, 700, 470);
        app_sensor_still_preview_size(0, 0, &w, &h);
        EXPECT_EQ(w, 736);   // 960 x 470 x 36 / (480 x 48) = 705 -> 736
        EXPECT_EQ(h, 512);   // 470 -> 480, and the mode's 470 lies less than 32 below it: raised
    });
}

TEST_F(Sensor, BrightnessLadders)
{
    rec_run([&] {
        struct k {
            UB res, q;
            UW value;
            int step, level;
        } cases[] = {
            {7, 0, 4749, -28, 6}, {7, 1, 4749, -18, 6}, {7, 2, 4749, -14, 6}, {7, 0, 4750, -32, 7},
            {7, 0, 2048, 0, 1},   {0, 0, 1536, 0, 1},   {0, 0, 1537, -16, 4}, {0, 2, 1537, -16, 4},
            {16, 1, 3072, -10, 7}, {1, 2, 1537, -9, 4},
        };
        for (const k &c : cases) {
            app_video_set_record_res(c.res);
            app_video_set_bitrate_sel(c.q);
            signed char out[10];
            memset(out, 0x55, sizeof out);
            int level = -1;
            EXPECT_EQ(app_sensor_bright_tuning(c.value, 0, out, &level), 0);
            EXPECT_EQ(out[0], c.step) << int(c.res) << " " << c.value << " q" << int(c.q);
            EXPECT_EQ(level, c.level) << int(c.res) << " " << c.value;
            if (c.level > 1) {
                EXPECT_EQ(out[1], 24);
                EXPECT_EQ(out[3], 24);
                EXPECT_EQ(out[7], 1);
                EXPECT_EQ(out[9], 3);
            } else {
                for (int i = 0; i < 10; i++)
                    EXPECT_EQ(out[i], 0);
            }
        }
        // Resolution 3 follows the exposure record's first halfword, not the argument.
        app_video_set_record_res(3);
        app_video_set_bitrate_sel(0);
        for (UH ev : {UH(8704), UH(8705)}) {
            testsupport::img_algo_fake::get().answer(0xc5001056u, 0, &ev, sizeof ev, 2);
            signed char out[10] = {};
            int level = 0;
            app_sensor_bright_tuning(99999, 0, out, &level);
            EXPECT_EQ(level, ev == 8704 ? 1 : 2);
            EXPECT_EQ(out[0], ev == 8704 ? 0 : -14);
        }
    });
}

TEST_F(Sensor, SpecialModeAndTables)
{
    rec_run([&] {
        auto &dev = sensor_model::get().dev_sets;
        EXPECT_EQ(app_sensor_set_special_mode(1), 0);
        EXPECT_EQ(app_sensor_set_special_mode(1), 0);
        EXPECT_EQ(app_sensor_set_special_mode(0), 0);
        ASSERT_EQ(dev.size(), 2u);
        EXPECT_EQ(dev[0].first, SENSOR_DEV_SPECIAL_ON);
        EXPECT_EQ(dev[1].first, SENSOR_DEV_SPECIAL_OFF);
        EXPECT_EQ(app_sensor_device_query(), 0x5a);
        // PIV configuration: {3, 2000, b, b}, and 255, 0 for ids 3, 4, 6 and 15.
        const app_piv_cfg *c = app_sensor_piv_cfg(5);
        EXPECT_EQ(c->skip, 3);
        EXPECT_EQ(c->threshold_ms, 2000);
        EXPECT_EQ(c->tile[0], 4);
        EXPECT_EQ(app_sensor_piv_cfg(17)->tile[1], 0);
        EXPECT_EQ(app_sensor_piv_cfg(20)->tile[0], 5);
        c = app_sensor_piv_cfg(6);
        EXPECT_EQ(c->tile[0], 255);
        EXPECT_EQ(c->tile[1], 0);
        EXPECT_EQ(app_sensor_quality(2), 80);
        EXPECT_EQ(app_sensor_enc_rate(6, 1)->avg_mbps, 15.0f);
        EXPECT_EQ(app_sensor_enc_gop(2)->n, 8u);
        EXPECT_EQ(app_sensor_enc_gop(3), nullptr);
        UH w, h;
        app_sensor_video_preview_size(0, &w, &h);
        EXPECT_EQ(w, 1920);
        EXPECT_EQ(h, 1080);
        const app_still_info *si = app_sensor_get_still_mode_info(0, 0);
        EXPECT_EQ(si->main_w, 2688);
        EXPECT_EQ(app_sensor_get_still_mode_info(1, 0), nullptr);
        EXPECT_EQ(app_sensor_get_mode_entry(0, 0), 3);
    });
}

}  // namespace
