// The EXIF 3A records: a still's record handed to the EXIF writer as the still stream hands its
// picture information, the file judged by exiftool; the defaults, the shutter speed value of the
// long-shutter range, the shot-to-record mapping, the registration of compute functions, the 35 mm
// focal length and the bounded debug text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "aaa/ae_still.h"
#include "aaa/img_exif.h"
#include "aaa/lens.h"
#include "aaa/sensor.h"
#include "exif_fixture.h"
#include "mwsys/registry.h"
#include "sensor_fixture.h"

namespace {

using namespace exiftest;

// The record's fields into the writer's picture information, field by field.
void to_pic_info(const img_exif_data &e, exif_pic_info &i)
{
    i.exposure_time[0] = e.exposure_time[0], i.exposure_time[1] = e.exposure_time[1];
    i.f_number[0] = e.f_number[0], i.f_number[1] = e.f_number[1];
    i.exposure_program = e.exposure_program;
    i.focal_length[0] = e.focal_length[0], i.focal_length[1] = e.focal_length[1];
    i.subject_distance[0] = e.subject_distance[0], i.subject_distance[1] = e.subject_distance[1];
    i.white_balance = e.white_balance;
    i.focal_length_35mm = uint16_t(e.focal_length_35mm);
    i.shutter_speed[0] = e.shutter_speed[0], i.shutter_speed[1] = e.shutter_speed[1];
    i.aperture[0] = e.aperture[0], i.aperture[1] = e.aperture[1];
    i.exposure_bias[0] = e.exposure_bias[0], i.exposure_bias[1] = e.exposure_bias[1];
    i.max_aperture[0] = e.max_aperture[0], i.max_aperture[1] = e.max_aperture[1];
    i.digital_zoom[0] = e.digital_zoom[0], i.digital_zoom[1] = e.digital_zoom[1];
    i.metering_mode = e.metering_mode;
    i.light_source = e.light_source;
    memcpy(i.flashpix_version, e.flashpix_version, 4);
    i.colour_space = e.colour_space;
    i.sensing_method = e.sensing_method;
    i.file_source = e.file_source;
    i.scene_type = e.scene_type;
    i.flash = e.flash;
    i.iso = e.iso;
}

std::string tag(const std::string &path, const std::string &name, bool numeric)
{
    std::string v = sh("(exiftool -s3 -a " + std::string(numeric ? "-n " : "") + "-" + name + " " + path + " 2>/dev/null)");
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

// The sensor switched to its 30 fps mode (2688 wide, 16:9), as the camera runs it.
int switch_mode(INT mode)
{
    sensor_mode_switch_script s{};
    s.total_stages = 1;
    s.flags = SENSOR_SWITCH_MODE;
    s.target_mode = mode;
    s.shutter_idx = 1012;
    if (int r = sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s)) return r;
    const UW ev = SENSOR_EVENT_TIMER;
    return sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev);
}

class Exif3a : public Still {
protected:
    // Body with the sensor driver and the no-lens table, the records at their start.
    void board(std::function<void()> body)
    {
        go([body] {
            periphtest::board_init();
            ASSERT_EQ(idc_init(), 0);
            static const vin_reg_ops ops = {sensortest::image_write, sensortest::image_read};
            ASSERT_EQ(vin_set_reg_ops(&ops), 0);
            mw_registry_reset();
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            lens_register_default();
            ae_still_reset();
            img_exif_reset();
            body();
            sensor_release_driver(0);
        });
    }
};

TEST_F(Exif3a, StillRecordThroughTheExifWriterJudgedByExiftool)
{
    hosttools::require({"exiftool", "cjpeg"});
    const bytes main = make_jpeg(320, 240, "", 4);
    sensor_translated_shutter ts{};
    img_exif_data rec{};
    board([&] {
        fmt_exifmux_ops.init();
        ASSERT_EQ(switch_mode(3), 0);
        ae_still_state *s = ae_still_get(0);
        s->saved[0].shutter = 1012;   // 1/30 s
        s->saved[0].iso = 400;
        ASSERT_EQ(img_exif_compute(IMG_EXIF_STILL, 0), 0);
        ASSERT_EQ(img_exif_get_record(0, &rec), 0);
        const UW idx = 1012;
        ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &idx, &ts), 0);
        still_double d;
        d.name("D:\\EXIF3A.JPG");
        d.s.main_w = 320, d.s.main_h = 240;
        d.add(main, EXIF_PIC_MAIN, 0);
        to_pic_info(rec, d.s.info);
        fmt_ctx ctx{};
        ctx.instance = &d.s;
        ASSERT_EQ(fmt_exifmux_ops.open(&ctx), 0);
        ASSERT_EQ(vfs_ops()->open(d.s.h, d.s.name, "w"), 0);
        EXPECT_EQ(fmt_exifmux_ops.process(&ctx, EXIF_KIND_NO_THUMB, 0, 0), 0);
        vfs_ops()->close(d.s.h);
        EXPECT_EQ(fmt_exifmux_ops.close(&ctx), 0);
    });
    EXPECT_EQ(rec.shutter_speed[0], -4906);
    EXPECT_EQ(rec.shutter_speed[1], -1000);
    ASSERT_NE(ts.den, 0);
    const std::string p = host_copy("D:\\EXIF3A.JPG", "exif3a.jpg");
    EXPECT_NEAR(std::stod(tag(p, "ExposureTime", true)), double(ts.num) / ts.den, 1e-6);
    EXPECT_EQ(tag(p, "FNumber", true), "3.6");
    EXPECT_EQ(tag(p, "FocalLength", true), "5");
    // The 35 mm focal length by the formula, computed again: 16:9 diagonal factor 1.147, a 2688
    // wide window of 2 um cells, no sampling, 5 mm at zoom 1.0.
    const double D = 1147.0 * 2688 * 200 * 1 / 1e8;
    const int f35 = int(500 * 43.3 * 1024 / D / 100) >> 10;
    EXPECT_EQ(f35, 35);
    EXPECT_EQ(tag(p, "FocalLengthIn35mmFormat", true), std::to_string(f35));
    EXPECT_EQ(tag(p, "ISO", true), "400");
    EXPECT_EQ(tag(p, "Flash", true), "32");
    EXPECT_EQ(tag(p, "Flash", false), "No flash function");
    // Tv 4.906 is 1/30 s again; Av 3.73 is F3.6 again.
    EXPECT_NEAR(std::stod(tag(p, "ShutterSpeedValue", true)), std::pow(2.0, -4.906), 1e-4);
    EXPECT_NEAR(std::stod(tag(p, "ShutterSpeedValue", true)), double(ts.num) / ts.den, 0.02 * ts.num / ts.den);
    EXPECT_NEAR(std::stod(tag(p, "ApertureValue", true)), 3.6, 0.1);
    EXPECT_EQ(tag(p, "ExposureProgram", true), "2");
    EXPECT_EQ(tag(p, "MeteringMode", true), "2");
    EXPECT_EQ(tag(p, "ExposureCompensation", true), "0");
}

TEST_F(Exif3a, DefaultsLongShutterSlotsAndRegistration)
{
    board([] {
        img_exif_data r{};
        // the playback record is the default one
        ASSERT_EQ(img_exif_compute(IMG_EXIF_PLAYBACK, 0), 0);
        ASSERT_EQ(img_exif_get_record(0, &r), 0);
        EXPECT_EQ(r.shutter_speed[0], 5906);
        EXPECT_EQ(r.shutter_speed[1], 1000);
        EXPECT_EQ(r.aperture[0], 297u);
        EXPECT_EQ(r.aperture[1], 100u);
        EXPECT_EQ(r.exposure_time[1], 60u);
        EXPECT_EQ(r.flash, IMG_EXIF_FLASH_NONE);
        EXPECT_EQ(memcmp(r.flashpix_version, "0100", 4), 0);
        // the long-shutter range
        ae_still_get(0)->saved[0].shutter = H(4096);
        ASSERT_EQ(img_exif_compute(IMG_EXIF_STILL, 0), 0);
        ASSERT_EQ(img_exif_get_record(0, &r), 0);
        EXPECT_EQ(r.shutter_speed[0], 7000);
        EXPECT_EQ(r.shutter_speed[1], -1000);
        // a two-frame capture: shots 0-3 to slots 0, 1, 1, 1
        ae_still_get(0)->p.capture_type = AE_CAPTURE_TWO_FRAME;
        const UW want[] = {0, 1, 1, 1};
        for (UW shot = 0; shot < 4; shot++) EXPECT_EQ(img_exif_slot_of_shot(shot), want[shot]) << shot;
        ae_still_get(0)->p.capture_type = 0;
        EXPECT_EQ(img_exif_slot_of_shot(3), 0u);
        // a bracketing series of nine reaches slot 6, which no record holds
        ae_aeb_setting a{};
        a.flags = AE_AEB_ON, a.count = 9;
        ASSERT_EQ(ae_still_set_aeb(0, &a), 0);
        EXPECT_EQ(img_exif_slot_of_shot(6), 6u);
        EXPECT_EQ(img_exif_compute(IMG_EXIF_STILL, 6), -1);
        EXPECT_EQ(img_exif_get_record(6, &r), -1);
        const img_exif_text t = {"x", 2};
        EXPECT_EQ(img_exif_set_debug_text(6, &t), -1);
        EXPECT_EQ(img_exif_compute(IMG_EXIF_STILL, 5), 0);
        EXPECT_EQ(img_exif_get_record(0, nullptr), -1);
        // registration: a kind above 2 is refused; an empty function restores the built-in one
        EXPECT_EQ(img_exif_register_compute_func(3, img_exif_my_compute_func_pb), -1);
        EXPECT_EQ(img_exif_register_compute_func(IMG_EXIF_PLAYBACK, img_exif_my_compute_func_pb), 0);
        EXPECT_EQ(img_exif_compute(IMG_EXIF_PLAYBACK, 0), 0);
        EXPECT_EQ(img_exif_get_record(0, &r), 0);
        EXPECT_EQ(r.iso, 121);
        EXPECT_EQ(img_exif_register_compute_func(IMG_EXIF_PLAYBACK, nullptr), -1);
        EXPECT_EQ(img_exif_compute(IMG_EXIF_PLAYBACK, 0), 0);
        EXPECT_EQ(img_exif_get_record(0, &r), 0);
        EXPECT_EQ(r.iso, 100);
        EXPECT_EQ(img_exif_compute(3, 0), -1);
    });
}

TEST(Exif3aFocal, ThirtyFiveMillimetreFormula)
{
    struct kase {
        UW width, cell, sampling, aspect, focal, zoom;
        H want;
    } cases[] = {
        {2688, 200, 1, SENSOR_ASPECT_16_9, 500, 1024, 35},   // this sensor at zoom 1.0
        {2688, 200, 1, SENSOR_ASPECT_16_9, 500, 2048, 70},   // 2x digital zoom
        {1344, 200, 2, SENSOR_ASPECT_16_9, 500, 1024, 35},   // binned: the same field of view
        {2688, 200, 1, 0x403, 500, 1024, 32},                // 4:3: a longer diagonal
    };
    for (const kase &k : cases) {
        const double D = double(UW(k.aspect == SENSOR_ASPECT_16_9 ? 1147 : 1250) * k.width * k.cell * k.sampling) / 1e8;
        const H again = H(W(k.focal * 43.3 * k.zoom / D / 100) >> 10);
        EXPECT_EQ(again, k.want);
        EXPECT_EQ(img_exif_focal_35mm(k.width, k.cell, k.sampling, k.aspect, k.focal, k.zoom), k.want);
    }
}

TEST_F(Exif3a, DebugTextStaysInsideItsBuffer)
{
    board([] {
        img_exif_data r{};
        UB mode = 1;
        ASSERT_EQ(img_exif_set_debug_mode(&mode), 0);
        ASSERT_EQ(img_exif_compute(IMG_EXIF_STILL, 0), 0);
        ASSERT_EQ(img_exif_get_record(0, &r), 0);
        ASSERT_NE(r.text, nullptr);
        std::string t(r.text);
        EXPECT_EQ(r.text_len, t.size() + 1);
        EXPECT_EQ(t.rfind("\n<INFO>\n", 0), 0u);
        EXPECT_EQ(t.substr(t.size() - 7), "\n<END>\n");
        EXPECT_NE(t.find("\nae_luma_weight[64]:\n"), std::string::npos);
        EXPECT_EQ(t.find("ae_post_auto_knee"), std::string::npos);
        mode = 2;
        ASSERT_EQ(img_exif_set_debug_mode(&mode), 0);
        ASSERT_EQ(img_exif_compute(IMG_EXIF_STILL, 0), 0);
        ASSERT_EQ(img_exif_get_record(0, &r), 0);
        EXPECT_NE(std::string(r.text).find("\nae_post_auto_knee: 0\n"), std::string::npos);
        // mode 3: the AF block with an AF text that fills its buffer to the last byte, no
        // terminator; every computation starts afresh, so the texts never pile up
        mode = 3;
        ASSERT_EQ(img_exif_set_debug_mode(&mode), 0);
        char *af = img_exif_af_text();
        ASSERT_NE(af, nullptr);
        EXPECT_EQ(uintptr_t(af) % 8, 0u);
        for (UW i = 0; i < IMG_EXIF_AF_TEXT_SIZE; i++) af[i] = (i % 50 == 49) ? '\n' : char('a' + i % 26);
        UW first = 0;
        for (int k = 0; k < 8; k++) {
            ASSERT_EQ(img_exif_compute(IMG_EXIF_STILL, 0), 0);
            ASSERT_EQ(img_exif_get_record(0, &r), 0);
            if (k == 0) first = r.text_len;
            EXPECT_EQ(r.text_len, first);
            EXPECT_LE(r.text_len, IMG_EXIF_TEXT_SIZE);
        }
        t = r.text;
        EXPECT_EQ(t.rfind("AF cap setting information\n", 0), 0u);
        EXPECT_GT(t.size(), size_t(IMG_EXIF_AF_TEXT_SIZE));
        EXPECT_EQ(t.substr(t.size() - 7), "\n<END>\n");
        // mode 0 frees the AF buffer and drops the text
        mode = 0;
        ASSERT_EQ(img_exif_set_debug_mode(&mode), 0);
        EXPECT_EQ(img_exif_af_text(), nullptr);
        ASSERT_EQ(img_exif_get_record(0, &r), 0);
        EXPECT_EQ(r.text, nullptr);
        EXPECT_EQ(r.text_len, 0u);
        UB got = 9;
        img_exif_get_debug_mode(&got);
        EXPECT_EQ(got, 0);
    });
}

}  // namespace
