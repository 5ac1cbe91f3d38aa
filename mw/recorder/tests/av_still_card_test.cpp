// The AV recorder's still capture on FAT card images: the scripted DSP encodes each JPEG with the
// quantisation tables the recorder loaded for the quality chosen, the still-image stream writes it
// to D: and exiftool, jpeginfo and identify judge the file; the still debug dumps land on E: and
// D: only while the switch is on and hold the bytes they name; and the capture profiler's shutter
// lag of a single still and of a burst, in virtual time.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "card_fixture.h"
#include "dsp/dsp.h"
#include "dsp/idsp_batch.h"
#include "dsp/iavobj.h"
#include "exif_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mw/format_api.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "peripheral/rtc.h"
#include "recorder/av_fctl.h"
#include "recorder/av_mux.h"
#include "recorder/av_recorder.h"
#include "recorder/av_still.h"
#include "recorder/av_still_flow.h"
#include "recorder/cap_prof.h"
#include "recorder/image_stream.h"
#include "recorder/mmgr.h"
#include "recorder/photo_pipe.h"
#include "recorder/raw_cap_shot.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_shutter.h"
#include "recorder/still_helpers.h"
#include "still_jpeg_encode.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "storage/mwfio.h"
#include "testsupport/mw_fakes.h"
#include "testsupport/rec_app.h"
#include "testsupport/still_models.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

int name_cb(UW cmd, UB, UW, fmt_media_ctx *, mmgr_dmf_req *req)
{
    static int n = 0;
    if (cmd == MMGR_CB_NAME)
        snprintf(req->name, MMGR_NAME_LEN, "d:\\AVST%04d.JPG", ++n);
    return 0;
}

// The DSP: exposures at the capture start; a raw-to-YUV advance answers the YUV picture; a
// YUV-to-JPEG advance encodes a 640 x 480 picture and its 160 x 120 thumbnail with the tables of
// the DSP's blocks 0 and 1, puts them into the still IAV object and tells the mux manager.
struct card_dsp {
    static card_dsp &get()
    {
        static card_dsp d;
        return d;
    }
    UW exposures = 1;
    UW yuv_n = 0, jpeg_n = 0, bits_at = 0;
    // One exposure per still capture start (the shots start each picture), its end also handed to
    // the shutter controller as the raw-capture monitor does; `started` counts them.
    bool per_start = false;
    bool silent = false;   // the capture start makes no exposure
    UW started = 0;
    static void send(UW id, UW n) { rec_stm_post(id, n, 1); }
    static int start()
    {
        card_dsp &d = get();
        if (d.silent)
            return 0;
        if (d.per_start) {
            const UW i = d.started++;
            dly_tsk(3);
            send(RAW_IMAGE_CAPTURE_START, i);
            send(RAW_IMAGE_DATA_READY, i);
            if (d.started == d.exposures)
                send(RAW_IMAGE_CAPTURE_COMPLETE, d.exposures);
            mq_snd_msg(G_rec_shutter_cntl.queue_id, RAW_IMAGE_CAPTURE_COMPLETE, i, 0);
            return 0;
        }
        for (UW i = 0; i < d.exposures; i++) {
            dly_tsk(3);   // the exposure
            if (cap_prof_enabled())
                rec_cap_prof_mark(i, CAP_A_EXP_END);
            send(RAW_IMAGE_CAPTURE_START, i);
            send(RAW_IMAGE_DATA_READY, i);
        }
        send(RAW_IMAGE_CAPTURE_COMPLETE, d.exposures);
        return 0;
    }
    static std::vector<UB> encode(int w, int h, unsigned block, int seed)
    {
        std::vector<UB> rgb(size_t(w) * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                UB *p = &rgb[(size_t(y) * w + x) * 3];
                p[0] = UB(x + seed), p[1] = UB(y * 2), p[2] = UB((x ^ y) + seed);
            }
        const UB *zz = reinterpret_cast<const UB *>(uintptr_t(idsp_batch_area_get()->jpeg_qmatrix[block].buf));
        return stilljpeg::encode_rgb(w, h, rgb.data(), zz);
    }
    void put(UW obj, UW type, const std::vector<UB> &b)
    {
        iav_obj o{};
        if (iavobj_get(obj, &o) != 0)
            return;
        if (!bits_at || bits_at < o.bits_base)
            bits_at = o.bits_base;
        UB *q = reinterpret_cast<UB *>(uintptr_t(iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit)));
        memcpy(reinterpret_cast<void *>(uintptr_t(bits_at)), b.data(), b.size());
        dsp_wr32(q + BI_FRAME_NUM, jpeg_n + 1);   // 0 marks an empty descriptor
        dsp_wr32(q + BI_START_ADDR, dsp_addr(bits_at));
        dsp_wr32(q + BI_TYPE_SIZE, bi_type_size(type, 0, UW(b.size())));
        dsp_wr32(q + BI_STREAM, 0);
        iavobj_update_buffer_wp(obj);
        bits_at += (UW(b.size()) + 31) & ~31u;
    }
    // Multi-frame sets: the picture of frame n a raw-to-YUV writes into the YUV buffer its advance
    // names: the scene (a grey ramp) with the frame's own noise, grey chroma.
    static UB scene(UW x, UW y) { return UB(40 + (x + y) * 160 / (640 + 480)); }
    static UB noisy(UW n, UW x, UW y)
    {
        UW h = (n * 2654435761u) ^ (x * 40503u) ^ (y * 2246822519u);
        h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
        return UB(int(scene(x, y)) + int(h % 61) - 30);
    }
    static std::vector<UB> grey_encode(const UB *y, UW pitch)
    {
        std::vector<UB> rgb(size_t(640) * 480 * 3);
        for (UW r = 0; r < 480; r++)
            for (UW x = 0; x < 640; x++)
                for (int c = 0; c < 3; c++) rgb[(size_t(r) * 640 + x) * 3 + c] = y[size_t(r) * pitch + x];
        const UB *zz = reinterpret_cast<const UB *>(uintptr_t(idsp_batch_area_get()->jpeg_qmatrix[0].buf));
        return stilljpeg::encode_rgb(640, 480, rgb.data(), zz);
    }
    static int adv(const void *r)
    {
        card_dsp &d = get();
        namespace A = dsp_wire::still_capture_adv;
        const UB *q = static_cast<const UB *>(r);
        auto f = [&](const dsp_field &fl) { return dsp_field_get(q, fl, 4); };
        UB *buf = reinterpret_cast<UB *>(uintptr_t(f(dsp_wire::field<A::fields, "y_buf_addr">)));
        const UW pitch = f(dsp_wire::field<A::fields, "yuv_buf_pitch">);
        if (f(dsp_wire::field<A::fields, "adv_raw2yuv">)) {
            if (buf) {
                UB *uv = reinterpret_cast<UB *>(uintptr_t(f(dsp_wire::field<A::fields, "uv_buf_addr">)));
                for (UW y = 0; y < 480; y++)
                    for (UW x = 0; x < 640; x++) buf[size_t(y) * pitch + x] = noisy(d.yuv_n, x, y);
                memset(uv, 128, size_t(pitch) * 240);
            }
            send(YUV_IMAGE_DATA_READY, d.yuv_n++);
        }
        if (f(dsp_wire::field<A::fields, "adv_yuv2jpeg">)) {
            const UW obj = UW(av_still_seq_of(0)->still_obj);
            d.put(obj, PIC_TYPE_JPEG, buf ? grey_encode(buf, pitch) : encode(640, 480, 0, int(d.jpeg_n)));
            d.put(obj, PIC_TYPE_THUMB, encode(160, 120, 1, int(d.jpeg_n)));
            mq_snd_msg(G_mmgr.queue_id, MMGR_IMAGE_DATA_READY, 1, 0);
            send(JPEG_IMAGE_DATA_READY, d.jpeg_n++);
        }
        return 0;
    }
    static int raw_info(UW *addr, UW *pitch, UW *width, UW *rows)
    {
        *addr = 0xc6000000u, *pitch = 2560, *width = 1280, *rows = 960;
        return 0;
    }
    // A blend as its record says: each byte (src1 x (256 - a) + src2 x a + 128) / 256.
    static int blend(const void *r)
    {
        namespace B = dsp_wire::still_blend;
        const UB *q = static_cast<const UB *>(r);
        auto f = [&](const dsp_field &fl) { return dsp_field_get(q, fl, 4); };
        auto p = [&](const dsp_field &fl) { return reinterpret_cast<UB *>(uintptr_t(f(fl))); };
        for (int c = 0; c < 2; c++) {
            const UB *s1 = p(c ? dsp_wire::field<B::fields, "src1_c_addr"> : dsp_wire::field<B::fields, "src1_l_addr">);
            const UB *s2 = p(c ? dsp_wire::field<B::fields, "src2_c_addr"> : dsp_wire::field<B::fields, "src2_l_addr">);
            const UB *a = p(c ? dsp_wire::field<B::fields, "alpha_c_addr"> : dsp_wire::field<B::fields, "alpha_l_addr">);
            UB *o = p(c ? dsp_wire::field<B::fields, "dst_c_addr"> : dsp_wire::field<B::fields, "dst_l_addr">);
            const UW w = f(c ? dsp_wire::field<B::fields, "img_c_width"> : dsp_wire::field<B::fields, "img_l_width">);
            const UW h = f(c ? dsp_wire::field<B::fields, "img_c_height"> : dsp_wire::field<B::fields, "img_l_height">);
            const UW pitch = f(c ? dsp_wire::field<B::fields, "dst_c_pitch"> : dsp_wire::field<B::fields, "dst_l_pitch">);
            for (size_t i = 0; i < size_t(pitch) * h; i++)
                if (i % pitch < w) o[i] = UB((s1[i] * (256 - a[i]) + s2[i] * a[i] + 128) / 256);
        }
        send(ISP_CMDS_DATA_READY, 2);
        return 0;
    }
    static int mctf_me(const void *)
    {
        send(ISP_CMDS_DATA_READY, 3);
        return 0;
    }
    static int other(const void *) { return 0; }
    static int none() { return 0; }
    static int stat(UW *, UW *) { return 0; }
};
// The multi-frame search of a steady burst.
int mf_search(UW, W *x, W *y, UW) { return *x = 0, *y = 0, 0; }
int mf_steady() { return 0; }
int mf_setup(UW, UW) { return 0; }
const photo_img_ops card_img_ops = {.gmv_search = mf_search, .gmv_check = mf_steady, .gmv_setup = mf_setup};
alignas(32) UB mf_area[3 * 640 * 480 * 3 / 2 + 4096 + 640 * 480];
const photo_dsp_ops card_dsp_ops = {
    .capture_adv = card_dsp::adv,
    .raw2yuv = card_dsp::other,
    .resample_yuv = card_dsp::other,
    .blend = card_dsp::blend,
    .vwarp = card_dsp::other,
    .raw2raw = card_dsp::other,
    .subtract = card_dsp::other,
    .combine = card_dsp::other,
    .timer_mode = card_dsp::other,
    .release = card_dsp::none,
    .capture_start = card_dsp::start,
    .raw_info = card_dsp::raw_info,
    .encode_state = card_dsp::none,
    .aaa_stat = card_dsp::stat,
    .mctf_me = card_dsp::mctf_me,
};

class AvStillCard : public cardtest::Card {
protected:
    struct cfgs {
        mmgr_image_cfg mux{};
    };
    static UW &sid()
    {
        static UW v;
        return v;
    }
    static UW &fid()
    {
        static UW v;
        return v;
    }
    static cfgs &c()
    {
        static cfgs x;
        return x;
    }
    // The recorder with one AV pipe in preview, the still-image stream as its image manager, a
    // still capture record of `count` pictures at `quality`, the scripted DSP.
    static void up(UW count, UB quality)
    {
        ASSERT_EQ(cfs_init(), 0);
        ASSERT_EQ(mw_fio_init(), 0);
        rtc_init();
        ASSERT_EQ(mq_mem_init(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        mw_registry_reset();
        testsupport::recorder_fakes_install();
        ASSERT_GE(testsupport::msg_recorder::get().install(), 0);
        ASSERT_EQ(iav_init(), 0);
        testsupport::rec_app::get().reset();
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_RECORDER, &mw_recorder_ops, &idx), 0);
        INT av = -1, pipe = -1;
        ASSERT_EQ(testsupport::rec_app::get().cmd(REC_CMD_REGISTER, u(&av_recorder_impl_ops), u(&av)), 0);
        ASSERT_EQ(testsupport::rec_app::get().cmd(REC_CMD_CREATE, UW(av), u(&pipe)), 0);
        ASSERT_EQ(pipe, 1);
        ASSERT_EQ(mw_mmgr_start(), 0);   // the mux manager serves its notices
        mmgr_image_register();
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&sid())), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_exifmux_ops), u(&fid())), 0);
        ASSERT_EQ(idsp_batch_init(), 0);
        ASSERT_NO_FATAL_FAILURE(still(count, quality));
    }
    // A still capture record of `count` pictures at `quality` and the scripted DSP, in preview.
    static void still(UW count, UB quality)
    {
        rec_still_cap_record r{};
        r.count = count;
        r.main_w = 640, r.main_h = 480, r.thm_w = 160, r.thm_h = 120, r.thm_act_w = 160, r.thm_act_h = 120;
        r.main_quality = quality, r.thm_quality = 70, r.scr_quality = 70;
        ASSERT_EQ(testsupport::rec_app::get().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &r), 0);
        card_dsp::get() = card_dsp{};
        card_dsp::get().exposures = count;
        photofctl_dsp_ops_set(&card_dsp_ops);
        av_instance &in = G_av_recorder.instances[0];
        in.still_bs_size = 2u << 20;
        in.rec_stm_state = STM_PREVIEW;
        mmgr_image_cfg &m = c().mux;
        m = mmgr_image_cfg{};
        m.main_w = 640, m.main_h = 480, m.thumb_w = 160, m.thumb_h = 120;
        memcpy(m.tag, "JPG", 4);
        m.fno_t = 2;
        m.rec_cb = name_cb;
        m.stream_type = sid(), m.fmt_id = fid();
        av_still_flow_cfg f{};
        f.mux_cfg = &m;
        ASSERT_EQ(av_still_flow_set(0, &f), 0);
        dly_tsk(10);
    }
    static void shoot()
    {
        rec_stm_post(SMSG_CONFIG, STM_FFOCUS, 1);
        rec_stm_post(SMSG_CONFIG, STM_FLOCK, 1);
        rec_stm_post(SMSG_CONFIG, STM_CAPTURE, 1);
        dly_tsk(500);
    }
    // The JPEG files in the card's root.
    std::vector<std::string> jpegs_on(const std::string &img)
    {
        std::vector<std::string> v;
        const std::string list = hosttools::sh("mdir -b " + m(img) + " ::");
        size_t at = 0;
        while (at < list.size()) {
            const size_t nl = list.find('\n', at);
            std::string l = list.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            at = nl == std::string::npos ? list.size() : nl + 1;
            if (l.rfind("::/", 0) == 0)
                l = l.substr(3);
            if (l.size() > 4 && l.compare(l.size() - 4, 4, ".JPG") == 0)
                v.push_back(l);
        }
        return v;
    }
    static void down()
    {
        photofctl_dsp_ops_set(nullptr);
        photofctl_img_ops_set(nullptr);
        photofctl_still_dump_switch(0);
    }
};

TEST_F(AvStillCard, AStillLandsOnTheCardWithTheQualityChosen)
{
    hosttools::require({"jpeginfo", "exiftool", "identify"});
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UB state = 99;
    run_card(img, [&] {
        ASSERT_NO_FATAL_FAILURE(up(1, 90));
        shoot();
        state = G_av_recorder.instances[0].rec_stm_state;
        down();
    });
    EXPECT_EQ(state, STM_PREVIEW);
    expect_clean(img);
    int st = 0;
    const std::string out = path("still.jpg");
    hosttools::sh("mcopy -n " + m(img) + " ::AVST0001.JPG '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
    EXPECT_EQ(st, 0) << ji;
    const std::string ex = hosttools::sh("exiftool -a -G1 '" + out + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << ex;
    EXPECT_NE(ex.find("Image Width"), std::string::npos) << ex;
    EXPECT_EQ(hosttools::sh("exiftool -s3 -ImageWidth '" + out + "' 2>/dev/null"), "640\n");
    EXPECT_EQ(hosttools::sh("identify -format %Q '" + out + "'"), "90");
}

// The dumps: off, nothing is written to E: and D: holds only the still; on, E:\IDSP_CFG.BIN and
// D:\IDSP_R2Y_CFG00.BIN hold the saved configuration of the first shot.
TEST_F(AvStillCard, DebugDumpsOnlyWithTheSwitchAndWithTheBytesTheyName)
{
    const std::string img = pc_card("card.img", 64, "-F 32"), img2 = pc_card("nand.img", 64, "-F 32");
    static std::vector<UB> saved;
    static bool e_before = true, d_before = true;
    run_card(
        img,
        [&] {
            ASSERT_NO_FATAL_FAILURE(up(1, 85));
            static UB params[300];
            for (unsigned i = 0; i < sizeof params; i++)
                params[i] = UB(i * 7 + 3);
            static adv_shot_param rec[1];
            rec[0].addr = u(params), rec[0].size = sizeof params;
            static adv_shot_img im{};
            im.params = rec, im.count = 1, im.iso_mode = [] { return ISO_MODE_LOW; };
            adv_shot_img_register(&im);
            ASSERT_EQ(adv_shot_alloc(1), 0);
            ASSERT_EQ(adv_shot_save(0), 0);
            saved.assign(reinterpret_cast<UB *>(uintptr_t(G_adv_shot.buf_addr)),
                         reinterpret_cast<UB *>(uintptr_t(G_adv_shot.buf_addr)) + ADV_SHOT_CFG_SIZE);
            mw_set_active_slot(3);   // the card: A:\ names go to D:
            photofctl_still_dump_switch(0);
            shoot();
            ff_file *f = ff_fopen("E:\\IDSP_CFG.BIN", "r");
            e_before = f != nullptr;
            if (f) ff_fclose(f);
            f = ff_fopen("D:\\IDSP_R2Y_CFG00.BIN", "r");
            d_before = f != nullptr;
            if (f) ff_fclose(f);
            ASSERT_NO_FATAL_FAILURE(still(1, 85));
            photofctl_still_dump_switch(1);
            shoot();
            adv_shot_release();
            adv_shot_img_register(nullptr);
            mw_set_active_slot(-1);
            down();
        },
        0x0c, img2);
    EXPECT_FALSE(e_before) << "no dump with the switch off";
    EXPECT_FALSE(d_before) << "no dump with the switch off";
    expect_clean(img);
    expect_clean(img2);
    int st = 0;
    const std::string e = path("cfg_e.bin"), d = path("cfg_d.bin");
    hosttools::sh("mcopy -n " + m(img2) + " ::IDSP_CFG.BIN '" + e + "'", &st);
    ASSERT_EQ(st, 0);
    hosttools::sh("mcopy -n " + m(img) + " ::IDSP_R2Y_CFG00.BIN '" + d + "'", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(cardtest::read_file(e), std::string(saved.begin(), saved.end()));
    EXPECT_EQ(cardtest::read_file(d), std::string(saved.begin(), saved.end()));
    EXPECT_EQ(saved[0], 3);
    EXPECT_NE(hosttools::sh("mdir -b " + m(img) + " ::"), "");
}

// The shutter lag as the capture profiler reports it, from the capture request (S2) to the first
// exposure's end and to the JPEG of the last picture, for a still and a burst of three.
TEST_F(AvStillCard, ShutterLagOfAStillAndABurst)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UW lag_expo[2], lag_jpeg[2];
    run_card(img, [&] {
        const UW counts[2] = {1, 3};
        for (int k = 0; k < 2; k++) {
            const UW n = counts[k];
            if (k == 0) {
                ASSERT_NO_FATAL_FAILURE(up(n, 90));
            } else {
                ASSERT_NO_FATAL_FAILURE(still(n, 90));
            }
            cap_prof_reset();
            cap_prof_enable(1);
            shoot();
            const UW s2 = cap_prof_get(0, CAP_A_S2);
            lag_expo[k] = cap_prof_get(0, CAP_A_EXP_END) - s2;
            lag_jpeg[k] = cap_prof_get(n - 1, CAP_A_JPEG_END) - s2;
            cap_prof_enable(0);
        }
        down();
    });
    printf("[ BENCH    ] shutter lag (virtual ms): still S2->exposure %u, S2->JPEG %u; burst of 3 S2->exposure %u, "
           "S2->last JPEG %u\n",
           unsigned(lag_expo[0]), unsigned(lag_jpeg[0]), unsigned(lag_expo[1]), unsigned(lag_jpeg[1]));
    EXPECT_GE(lag_expo[0], 3u) << "the exposure takes 3 ms of the DSP";
    EXPECT_GE(lag_jpeg[0], lag_expo[0]);
    EXPECT_GE(lag_jpeg[1], lag_jpeg[0]);
}

// The application's raw-capture callbacks take the stills: the shutter controller runs the first
// shot, whose still capture start begins the DSP's capture, and before each further picture of a
// burst the following configuration and the following shot. Each shot holds the sensor's stream,
// sets the still shutter and releases it; the JPEGs land on the card.
TEST_F(AvStillCard, TheShotCallbacksTakeEachPictureThroughTheShutterController)
{
    hosttools::require({"jpeginfo", "exiftool"});
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UB state[2] = {99, 99};
    static UW started[2], holds[2], releases[2], shutters[2], aux[2], jpegs[2];
    static bool first_leave = false, following_leave = false;
    run_card(img, [&] {
        using testsupport::still_models;
        testsupport::rec_app &app = testsupport::rec_app::get();
        // A single still, then a burst of three.
        const UW counts[2] = {1, 3};
        for (int k = 0; k < 2; k++) {
            if (k == 0) {
                ASSERT_NO_FATAL_FAILURE(up(counts[k], 90));
            } else {
                ASSERT_NO_FATAL_FAILURE(still(counts[k], 90));
            }
            still_models::get().install();
            ASSERT_EQ(app.cmd(testsupport::rec_app::CB_FOLLOWING_CFG, 1, u(reinterpret_cast<void *>(raw_cap_following_config))), 0);
            ASSERT_EQ(app.cmd(testsupport::rec_app::CB_FIRST_SHOT, 1, u(reinterpret_cast<void *>(raw_cap_rsh_first))), 0);
            ASSERT_EQ(app.cmd(testsupport::rec_app::CB_FOLLOWING_SHOT, 1, u(reinterpret_cast<void *>(raw_cap_rsh_following))), 0);
            card_dsp::get().per_start = true;
            shoot();
            if (k == 0)
                first_leave = logtext::printed("Rsh first: leave", 400);
            else
                following_leave = logtext::printed("Following: leave", 400);
            jpegs[k] = av_still_seq_of(0)->jpegs;
            const still_models &m = still_models::get();
            state[k] = G_av_recorder.instances[0].rec_stm_state;
            started[k] = card_dsp::get().started;
            for (const auto &c : m.trace) {
                holds[k] += c.what == "dev" && c.cmd == SENSOR_DEV_HOLD_STREAM;
                releases[k] += c.what == "dev" && c.cmd == SENSOR_DEV_RELEASE_STREAM;
                shutters[k] += c.what == "set" && c.cmd == SENSOR_SET_SHUTTER;
                aux[k] += c.what == "set" && c.cmd == SENSOR_CFG_AUX;
            }
            still_models::uninstall();
        }
        down();
    });
    EXPECT_TRUE(first_leave);
    EXPECT_TRUE(following_leave);
    for (int k = 0; k < 2; k++) {
        const UW n = k == 0 ? 1 : 3;
        EXPECT_EQ(state[k], STM_PREVIEW) << k;
        EXPECT_EQ(started[k], n) << "one DSP still capture per shot";
        EXPECT_EQ(holds[k], n) << k;
        EXPECT_EQ(releases[k], n) << k;
        EXPECT_GE(shutters[k], n) << k;
        EXPECT_EQ(jpegs[k], n) << k;
    }
    EXPECT_GT(aux[1], aux[0]) << "the following configuration set the sensor up again";
    expect_clean(img);
    // Four JPEGs (the names count on across the tests of this run), each accepted.
    const std::vector<std::string> files = jpegs_on(img);
    ASSERT_EQ(files.size(), 4u);
    for (const std::string &name : files) {
        const std::string out = path("shot.jpg");
        int st = 0;
        hosttools::sh("rm -f '" + out + "'; mcopy -n " + m(img) + " '::" + name + "' '" + out + "'", &st);
        ASSERT_EQ(st, 0) << name;
        EXPECT_EQ(hosttools::sh("jpeginfo -c '" + out + "' >/dev/null; echo $?"), "0\n") << name;
        EXPECT_EQ(hosttools::sh("exiftool -s3 -ImageWidth '" + out + "' 2>/dev/null"), "640\n") << name;
    }
}

// A burst whose following shot cannot be taken (none registered) ends with the picture it has:
// one JPEG on the card and back to preview, instead of waiting for pictures that never come.
TEST_F(AvStillCard, ABurstWhoseFollowingShotCannotBeTakenEndsWithThePicturesTaken)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UB state = 99;
    static UW started = 0, jpegs = 0;
    static bool told = false;
    run_card(img, [&] {
        testsupport::rec_app &app = testsupport::rec_app::get();
        ASSERT_NO_FATAL_FAILURE(up(3, 90));
        testsupport::still_models::get().install();
        ASSERT_EQ(app.cmd(testsupport::rec_app::CB_FIRST_SHOT, 1, u(reinterpret_cast<void *>(raw_cap_rsh_first))), 0);
        card_dsp::get().per_start = true;
        shoot();
        told = logtext::printed("[AV_FCL] no following-shot callback registered for picture 1", 400);
        state = G_av_recorder.instances[0].rec_stm_state;
        started = card_dsp::get().started;
        jpegs = av_still_seq_of(0)->jpegs;
        testsupport::still_models::uninstall();
        down();
    });
    EXPECT_TRUE(told);
    EXPECT_EQ(state, STM_PREVIEW);
    EXPECT_EQ(started, 1u);
    EXPECT_EQ(jpegs, 1u);
    expect_clean(img);
    EXPECT_EQ(jpegs_on(img).size(), 1u);
}

// The streams in use of the AV pipe's mux pool and the mux manager's marks.
UW av_streams_in_use()
{
    UW n = 0;
    const av_mux_pool *p = av_mux_pool_of(0);
    for (UW i = 0; p && i < p->count; i++)
        n += p->streams[i].s.in_use ? 1 : 0;
    return n;
}

// Many photos in a row: every still closes its stream once its JPEG is written, so the pool of
// four AV streams and the mux manager's eight marks never run out. Twelve single stills, then two
// bursts of six; every one back in preview with no stream or mark left, 24 JPEGs on the card, each
// decoded whole by djpeg and read by exiftool.
TEST_F(AvStillCard, ManyStillsInARowEachCloseTheirStream)
{
    hosttools::require({"djpeg", "exiftool"});
    const std::string img = pc_card("card.img", 64, "-F 32");
    constexpr int SINGLES = 12, BURSTS = 2, BURST = 6;
    static UB state[SINGLES + BURSTS];
    static UW streams[SINGLES + BURSTS], marks[SINGLES + BURSTS], jpegs[SINGLES + BURSTS];
    static bool no_stream = true, stopped = false;
    run_card(img, [&] {
        for (int k = 0; k < SINGLES + BURSTS; k++) {
            const UW n = k < SINGLES ? 1 : BURST;
            if (k == 0) {
                ASSERT_NO_FATAL_FAILURE(up(n, 90));
            } else {
                ASSERT_NO_FATAL_FAILURE(still(n, 90));
            }
            shoot();
            for (const std::string &l : logtext::last(400))
                if (l == "av_mux: no free stream in instance 0" || l == "[AV_FCL] Create mmgr context fail")
                    no_stream = false;
                else if (l.find("without a JPEG stopped") != std::string::npos)
                    stopped = true;
            state[k] = G_av_recorder.instances[0].rec_stm_state;
            jpegs[k] = av_still_seq_of(0)->jpegs;
            dly_tsk(50);   // the mux manager's finish pass
            streams[k] = av_streams_in_use();
            marks[k] = G_mmgr_active.count;
        }
        down();
    });
    EXPECT_TRUE(no_stream) << "a still found no free stream";
    EXPECT_FALSE(stopped) << "every stream ends with its own JPEG";
    for (int k = 0; k < SINGLES + BURSTS; k++) {
        EXPECT_EQ(state[k], STM_PREVIEW) << k;
        EXPECT_EQ(jpegs[k], k < SINGLES ? 1u : UW(BURST)) << k;
        EXPECT_EQ(streams[k], 0u) << "still " << k << " left its streams open";
        EXPECT_EQ(marks[k], 0u) << "still " << k << " left its marks";
    }
    expect_clean(img);
    const std::vector<std::string> files = jpegs_on(img);
    EXPECT_EQ(files.size(), size_t(SINGLES + BURSTS * BURST));
    for (const std::string &name : files) {
        const std::string out = path("many.jpg");
        int st = 0;
        hosttools::sh("rm -f '" + out + "'; mcopy -n " + m(img) + " '::" + name + "' '" + out + "'", &st);
        ASSERT_EQ(st, 0) << name;
        EXPECT_EQ(hosttools::sh("djpeg -pnm '" + out + "' 2>&1 >/dev/null | head -c 200; echo $?"), "0\n") << name;
        EXPECT_EQ(hosttools::sh("exiftool -s3 -ImageWidth '" + out + "' 2>/dev/null"), "640\n") << name;
    }
}

// A still broken off before its JPEG (from CAPTURE, no exposure made) stops the stream opened
// for it: none is left, and the next still is written.
TEST_F(AvStillCard, AStillBrokenBeforeItsJpegStopsItsStream)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UB state[2] = {99, 99};
    static UW streams[2] = {9, 9}, marks[2] = {9, 9};
    static bool stopped = false;
    run_card(img, [&] {
        ASSERT_NO_FATAL_FAILURE(up(1, 90));
        card_dsp::get().silent = true;
        rec_stm_post(SMSG_CONFIG, STM_FFOCUS, 1);
        rec_stm_post(SMSG_CONFIG, STM_FLOCK, 1);
        rec_stm_post(SMSG_CONFIG, STM_CAPTURE, 1);
        dly_tsk(100);
        rec_stm_post(SMSG_CONFIG, STM_PREVIEW, 1);
        dly_tsk(100);
        stopped = logtext::printed("[AV_FCL] 1 photo mux stream(s) without a JPEG stopped", 400);
        state[0] = G_av_recorder.instances[0].rec_stm_state;
        streams[0] = av_streams_in_use(), marks[0] = G_mmgr_active.count;
        ASSERT_NO_FATAL_FAILURE(still(1, 90));
        shoot();
        dly_tsk(50);
        state[1] = G_av_recorder.instances[0].rec_stm_state;
        streams[1] = av_streams_in_use(), marks[1] = G_mmgr_active.count;
        down();
    });
    EXPECT_TRUE(stopped);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(state[k], STM_PREVIEW) << k;
        EXPECT_EQ(streams[k], 0u) << k;
        EXPECT_EQ(marks[k], 0u) << k;
    }
    expect_clean(img);
    EXPECT_EQ(jpegs_on(img).size(), 1u);
}

// Without a photo mux context of the application's, a still takes one made from the pipe's still
// track (its muxer and stream, as 0xba001067 and 0xba00106f give them for the track of the still
// files) with the still capture record's sizes; with neither, no stream is opened and nothing
// is written.
TEST_F(AvStillCard, TheStillTrackGivesTheStillItsPhotoMuxContext)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UW streams[2] = {9, 9};
    static bool made[2] = {true, false};
    static UB state[2] = {99, 99};
    run_card(img, [&] {
        ASSERT_NO_FATAL_FAILURE(up(1, 90));
        for (int with_track = 0; with_track < 2; with_track++) {
            ASSERT_NO_FATAL_FAILURE(still(1, 90));
            av_still_flow_cfg f{};
            ASSERT_EQ(av_still_flow_set(0, &f), 0);
            if (with_track) {
                UW fmt[2] = {REC_TRACK_STILL, fid()}, str[2] = {REC_TRACK_STILL, sid()};
                testsupport::rec_app::get().cmd_ptr(REC_CMD_SET_FILE_FORMAT, 1, fmt);
                testsupport::rec_app::get().cmd_ptr(REC_CMD_SET_STREAM, 1, str);
            }
            card_dsp::get().silent = true;   // the capture holds before its picture
            log_printf("-- still %d --", with_track);
            rec_stm_post(SMSG_CONFIG, STM_CAPTURE, 1);
            dly_tsk(100);
            streams[with_track] = av_mux_still_streams(0);
            made[with_track] = false;
            bool after = false;
            for (const std::string &l : logtext::last(200)) {
                if (l == "-- still " + std::to_string(with_track) + " --")
                    after = true;
                else if (after && l == "[AV_FCL] mmgr init photo success")
                    made[with_track] = true;
            }
            rec_stm_post(SMSG_CONFIG, STM_PREVIEW, 1);
            dly_tsk(100);
            state[with_track] = G_av_recorder.instances[0].rec_stm_state;
        }
        down();
    });
    EXPECT_EQ(streams[0], 0u);
    EXPECT_FALSE(made[0]);
    EXPECT_EQ(streams[1], 1u);
    EXPECT_TRUE(made[1]);
    for (UB st : state)
        EXPECT_EQ(st, STM_PREVIEW);
    expect_clean(img);
}

// A multi-frame high-ISO set of three: the set's one JPEG lands on the card, jpeginfo and fsck
// accept it, and it is the three frames' mean: their noise falls by about the square root of
// three against a single frame's.
TEST_F(AvStillCard, AMultiFrameSetLandsAsOneJpegOfItsFramesMean)
{
    hosttools::require({"jpeginfo", "convert"});
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UB state = 99;
    static UW jpegs = 0, merged = 0;
    run_card(img, [&] {
        ASSERT_NO_FATAL_FAILURE(up(3, 95));
        photofctl_img_ops_set(&card_img_ops);
        av_still_flow_cfg f{};
        f.mux_cfg = &c().mux;
        f.cap_flags = AV_CAP_MFHISO;
        f.mf_buf = u(mf_area), f.mf_buf_size = sizeof mf_area;
        ASSERT_EQ(av_still_flow_set(0, &f), 0);
        shoot();
        dly_tsk(500);
        state = G_av_recorder.instances[0].rec_stm_state;
        jpegs = av_still_seq_of(0)->jpegs, merged = av_still_seq_of(0)->merged;
        down();
    });
    EXPECT_EQ(state, STM_PREVIEW);
    EXPECT_EQ(jpegs, 1u);
    EXPECT_EQ(merged, 2u);
    expect_clean(img);
    EXPECT_EQ(jpegs_on(img).size(), 1u);
    int st = 0;
    const std::string out = path("mf.jpg"), grey = path("mf.gray");
    hosttools::sh("mcopy -n " + m(img) + " ::" + jpegs_on(img).at(0) + " '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
    EXPECT_EQ(st, 0) << ji;
    hosttools::sh("convert '" + out + "' -colorspace gray -depth 8 'gray:" + grey + "'", &st);
    ASSERT_EQ(st, 0);
    FILE *g = fopen(grey.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    std::vector<UB> y(size_t(640) * 480);
    ASSERT_EQ(fread(y.data(), 1, y.size(), g), y.size());
    fclose(g);
    double blended = 0, single = 0, mean = 0;
    for (UW r = 0; r < 480; r++)
        for (UW x = 0; x < 640; x++) {
            const double s = card_dsp::scene(x, r), m3 = (card_dsp::noisy(0, x, r) + card_dsp::noisy(1, x, r) + card_dsp::noisy(2, x, r)) / 3.0;
            blended += (y[size_t(r) * 640 + x] - s) * (y[size_t(r) * 640 + x] - s);
            single += (card_dsp::noisy(0, x, r) - s) * (card_dsp::noisy(0, x, r) - s);
            mean += (y[size_t(r) * 640 + x] - m3) * (y[size_t(r) * 640 + x] - m3);
        }
    const double n = 640.0 * 480.0;
    blended = sqrt(blended / n), single = sqrt(single / n), mean = sqrt(mean / n);
    printf("noise: single frame %.2f, set's JPEG %.2f (ratio %.3f, 1/sqrt(3) = 0.577); JPEG against the frames' mean %.2f\n",
           single, blended, blended / single, mean);
    EXPECT_LT(blended / single, 0.65) << "the JPEG is the blend of the three frames";
    EXPECT_LT(mean, 3.0) << "the JPEG is their mean";
}

}  // namespace
