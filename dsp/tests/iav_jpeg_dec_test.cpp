// JPEG stills through the IAV still and JPEG API against the DSP model in DECODE: a picture made
// by cjpeg decoded into the DSP's buffer (DEC_JPEGSTILL_STATE, its size and pixels in the decode
// message), re-encoded by a capture into the picture object; a thumbnail page of two scenes; a
// picture with optimised (non-standard) Huffman tables refused as the model's error.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dsp/cmd_sys.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "dsp/idsp_batch.h"
#include "host_tools.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"
#include "vdsp_fixture.h"
#include "zq4/dsp_cmd_fields.h"

using namespace dsptest;

namespace {

constexpr UW PIC_W = 64, PIC_H = 48;

// A PIC_W x PIC_H picture whose luma rises left to right (0 .. 252), as cjpeg makes it.
std::vector<UB> make_jpeg(const std::string &options)
{
    hosttools::require({"cjpeg"});
    testsupport::temp_dir dir("jpegdec");
    {
        std::ofstream ppm(dir / "in.ppm", std::ios::binary);
        ppm << "P6\n" << PIC_W << " " << PIC_H << "\n255\n";
        for (UW y = 0; y < PIC_H; y++)
            for (UW x = 0; x < PIC_W; x++)
                for (int c = 0; c < 3; c++) ppm.put(char(x * 4));
    }
    int st = 0;
    hosttools::sh("cjpeg -quality 95 " + options + " -outfile " + (dir / "out.jpg") + " " + (dir / "in.ppm"), &st);
    EXPECT_EQ(st, 0);
    std::ifstream in(dir / "out.jpg", std::ios::binary);
    return std::vector<UB>(std::istreambuf_iterator<char>(in), {});
}

class JpegDec : public Vdsp {
protected:
    UW obj_ = 0;

    // The DSP in DECODE, the IAV layer up, a JPEG decode object bound (largest output 320 x 240 on
    // a background of Y 16).
    void up()
    {
        base_init();
        ASSERT_EQ(dsp_vdsp_init(dsp_buf, dsp_size), 0);
        ASSERT_EQ(boot_dsp(DSP_MODE_DECODE), 0);
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        const int id = iavobj_create(8192 * 16, 16 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        obj_ = UW(id);
        UB rec[IAV_JDEC_REC_SIZE] = {};
        put32(rec + IAV_JDEC_REC_OBJ, obj_);
        rec[20] = 16, rec[21] = 128, rec[22] = 128;   // background (command offsets 24-26)
        put32(rec + 24, 320 | 240u << 16);            // largest output (command offsets 28, 30)
        ASSERT_GE(set_jpeg_decode_info(rec), 0);
    }

    // The JPEG into the object's ring; its first and last byte.
    std::pair<UW, UW> put_jpeg(const std::vector<UB> &j)
    {
        const UW at = iavobj_get_bitsbuffer_wp(obj_);
        std::memcpy(reinterpret_cast<void *>(uintptr_t(at)), j.data(), j.size());
        EXPECT_EQ(iavobj_update_bits_buffer_wp(obj_, UW(j.size())), 0);
        return {at, at + UW(j.size()) - 1};
    }

    // The JPEG fed and JPEG_DECODE for it; the DSP's message after it taken.
    void decode(const std::vector<UB> &j)
    {
        const auto [first, last] = put_jpeg(j);
        UB req[24] = {};
        put32(req, first);
        put32(req + 4, last);
        ASSERT_GE(start_jpeg_decode(req), 0);
        dly_tsk(100);
    }

    struct shown {
        UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
        UB luma(UW x, UW row) const { return *reinterpret_cast<const UB *>(uintptr_t(y + row * pitch + x)); }
    };
    static shown now_shown()
    {
        shown s;
        get_decode_jpeg_pic_info(&s.y, &s.uv, &s.pitch, &s.w, &s.h);
        return s;
    }
};

TEST_F(JpegDec, AStillIsDecodedIntoTheDspBufferAndACaptureReencodesIt)
{
    const std::vector<UB> jpeg = make_jpeg("");
    ASSERT_FALSE(jpeg.empty());
    int state = -1;
    UW decoded = 0;
    UB left = 0, mid = 0;
    shown s;
    std::vector<std::vector<UB>> pics;
    std::vector<UW> types;
    go([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        ASSERT_NO_FATAL_FAILURE(decode(jpeg));
        state = get_dsp_decode_state();
        decoded = UW(get_decode_pic_number());
        s = now_shown();
        left = s.luma(2, PIC_H / 2);
        mid = s.luma(PIC_W / 2, PIC_H / 2);
        // The still re-encoded into a picture object.
        set_main_jpeg_qmatrix(2, 7);
        const int pid = iavobj_create(16384 * 40, 16 * BITS_INFO_SIZE);
        ASSERT_GT(pid, 0);
        UB cap[IAV_CAP_STILL_REC_SIZE] = {};
        put32(cap + IAV_CAP_STILL_REC_OBJ, UW(pid));
        put32(cap + 40, 32 | 24u << 16);   // screennail (command offsets 44, 46)
        ASSERT_EQ(set_capture_still_pic_info(cap), 0);
        ASSERT_GE(capture_still_pic_on_decode(), 0);
        dly_tsk(100);
        for (;;) {
            bits_info_t d{};
            iavobj_peek_frame_desc(UW(pid), 1, &d);
            if (d.pic_size == 0 || d.pic_size == BI_SIZE_EOS) break;
            const UB *b = reinterpret_cast<const UB *>(uintptr_t(d.start_addr));
            pics.emplace_back(b, b + d.pic_size);
            types.push_back(d.pic_type);
            iavobj_remove_frame(UW(pid));
        }
    });
    EXPECT_EQ(state, int(DEC_ST_JPEGSTILL));
    EXPECT_EQ(decoded, 1u);
    EXPECT_EQ(s.w, PIC_W);
    EXPECT_EQ(s.h, PIC_H);
    EXPECT_EQ(s.y, dsp_buf);   // the start of the DSP's buffer
    EXPECT_EQ(s.uv, dsp_buf + PIC_W * PIC_H);
    // Luma of the gradient as the picture holds it (JFIF: full range, x * 4).
    EXPECT_NEAR(left, 8, 4);
    EXPECT_NEAR(mid, 128, 4);
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(types, (std::vector<UW>{PIC_TYPE_JPEG, PIC_TYPE_THUMB, PIC_TYPE_SCREEN}));
    EXPECT_EQ(testsupport::judge_jpeg(pics[0], "64 x 48"), "");
    EXPECT_EQ(testsupport::judge_jpeg(pics[1], "160 x 120"), "");
    EXPECT_EQ(testsupport::judge_jpeg(pics[2], "32 x 24"), "");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

TEST_F(JpegDec, TwoScenesMakeAPageOnTheBackground)
{
    const std::vector<UB> jpeg = make_jpeg("");
    int state = -1;
    UW decoded = 0;
    shown s;
    UB bg = 0, scene0 = 0, scene1 = 0;
    go([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        const auto [first, last] = put_jpeg(jpeg);
        UB req[116] = {};
        put32(req, 2 | 0u << 8 | 2u << 16 | 1u << 24);   // 2 scenes from scene 0, the last command
        const UW at[2][2] = {{0, 0}, {160, 120}};
        for (int i = 0; i < 2; i++) {
            UB *sc = req + 4 + 28 * i;
            put16(sc, UH(at[i][0]));
            put16(sc + 2, UH(at[i][1]));
            put16(sc + 4, 160);
            put16(sc + 6, 120);
            put32(sc + 16, dsp_addr(first));
            put32(sc + 20, last + 1 - first);
        }
        ASSERT_GE(start_multi_scene_decode(req), 0);
        dly_tsk(100);
        state = get_dsp_decode_state();
        decoded = UW(get_decode_pic_number());
        s = now_shown();
        bg = s.luma(300, 10);          // no scene there
        scene0 = s.luma(150, 60);      // the right of scene 0: bright
        scene1 = s.luma(165, 180);     // the left of scene 1: dark
    });
    EXPECT_EQ(state, int(DEC_ST_MULTISCENE));
    EXPECT_EQ(decoded, 2u);
    EXPECT_EQ(s.w, 320u);
    EXPECT_EQ(s.h, 240u);
    EXPECT_EQ(bg, 16);
    EXPECT_GT(scene0, 180);
    EXPECT_LT(scene1, 40);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The slot layout of MULTI_SCENE_SETUP: no slot buffers are named before it; then four 64 x 48
// small buffers and one 96 x 64 large one (and the last slot after it) at the top of the DSP's
// buffer, named in the decode message; a decode-only scene into small slot 1 leaves the picture
// (luma rising left to right) in that buffer's bytes; a scene into a slot outside the layout and a
// layout larger than the buffer are the model's errors.
TEST_F(JpegDec, TheSlotBuffersLieAtTheTopOfTheDspBuffer)
{
    namespace MSS = dsp_wire::multi_scene_setup;
    using dsp_wire::dsp_field_named;
    namespace ADV = dsp_wire::multi_scene_decode_adv_2;
    const std::vector<UB> jpeg = make_jpeg("");
    int before = 0, after = -1;
    UW base = 0, pitch = 0, lbase = 0, lpitch = 0;
    UB left = 0, right = 0, other = 0;
    std::vector<std::string> errors;
    go([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        before = get_jpeg_thumbnail_buf_info(&base, &pitch, &lbase, &lpitch);
        auto setup = [](UW count, UW w, UW h) {
            UB r[32] = {};   // the request dsp_multi_scene_setup takes
            auto put = [&](const dsp_field &f, UW v) { dsp_field_put(r, f, v, 4); };
            put(dsp_field_named(MSS::fields, "if_save_thumbnail"), 1);
            put(dsp_field_named(MSS::fields, "total_thumbnail"), count);
            put(dsp_field_named(MSS::fields, "saving_thumbnail_width"), w);
            put(dsp_field_named(MSS::fields, "saving_thumbnail_height"), h);
            put(dsp_field_named(MSS::fields, "if_save_large_thumbnail"), 1);
            put(dsp_field_named(MSS::fields, "total_large_thumbnail"), 1);
            put(dsp_field_named(MSS::fields, "saving_large_thumbnail_width"), 96);
            put(dsp_field_named(MSS::fields, "saving_large_thumbnail_height"), 64);
            return setup_multi_scene_decode(r);
        };
        ASSERT_GE(setup(4, 64, 48), 0);
        dly_tsk(100);
        after = get_jpeg_thumbnail_buf_info(&base, &pitch, &lbase, &lpitch);
        auto decode_into = [&](UW id) {
            const auto [first, last] = put_jpeg(jpeg);
            UB r[IAV_ADV2_REC_SIZE] = {};
            auto put = [&](const dsp_field &f, UW v) { dsp_field_put(r, f, v, 4); };
            put(dsp_field_named(ADV::fields, "total_scenes"), 1), put(dsp_field_named(ADV::fields, "scene_num"), 1);
            put(dsp_field_named(ADV::fields, "end"), 1);
            put(dsp_field_named(ADV::fields, "scene[0].main_output_width"), 64);
            put(dsp_field_named(ADV::fields, "scene[0].main_output_height"), 48);
            put(dsp_field_named(ADV::fields, "scene[0].source_base"), dsp_addr(first));
            put(dsp_field_named(ADV::fields, "scene[0].source_size"), last + 1 - first);
            put(dsp_field_named(ADV::fields, "scene[0].thumbnail_id"), id);
            put(dsp_field_named(ADV::fields, "scene[0].decode_only"), 1);
            ASSERT_GE(start_multi_scene_decode_adv_2(r), 0);
            dly_tsk(100);
        };
        ASSERT_NO_FATAL_FAILURE(decode_into(1));
        const UB *slot1 = reinterpret_cast<const UB *>(uintptr_t(base + 1 * pitch * 48 * 2));
        left = slot1[20 * pitch + 2], right = slot1[20 * pitch + 61];
        other = reinterpret_cast<const UB *>(uintptr_t(base))[20 * pitch + 61];
        soc::dsp_model_errors_clear();
        ASSERT_NO_FATAL_FAILURE(decode_into(4));
        ASSERT_GE(setup(255, 4096, 4096), 0);
        dly_tsk(100);
        errors = soc::dsp_model_errors();
        soc::dsp_model_errors_clear();
    });
    EXPECT_EQ(before, -1);
    ASSERT_EQ(after, 0);
    EXPECT_EQ(pitch, 64u);
    EXPECT_EQ(lpitch, 96u);
    const UW total = 4 * 64 * 48 * 2 + 2 * 96 * 64 * 2;
    EXPECT_EQ(base, ((dsp_buf + dsp_size) & ~31u) - total);
    EXPECT_EQ(lbase, base + 4 * 64 * 48 * 2);
    EXPECT_LT(left, 40);
    EXPECT_GT(right, 200);
    EXPECT_EQ(other, 0) << "slot 0 was not decoded into";
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("outside the slot layout"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("do not fit the DSP buffer"), std::string::npos) << errors[1];
}

TEST_F(JpegDec, APictureWithOptimisedHuffmanTablesIsTheModelsErrorAndIsNotShown)
{
    const std::vector<UB> jpeg = make_jpeg("-optimize");
    int state = -1;
    UW errors = 0;
    go([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        ASSERT_NO_FATAL_FAILURE(decode(jpeg));
        state = get_dsp_decode_state();
        errors = get_decode_error_count();
    });
    EXPECT_EQ(state, int(DEC_ST_IDLE));
    EXPECT_EQ(errors, 1u);
    ASSERT_EQ(soc::dsp_model_errors().size(), 1u);
    EXPECT_NE(soc::dsp_model_errors()[0].find("Huffman"), std::string::npos);
    soc::dsp_model_errors_clear();
}

}  // namespace
