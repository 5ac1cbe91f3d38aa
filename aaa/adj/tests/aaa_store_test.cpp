// The 3A store: the digital-gain checks and the white-balance gains through the sensor-image
// manager, the channel rule, the path ids and the frame-rate arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "aaa/aaa_store.h"
#include "aaa/is2.h"
#include "aaa3a_fixture.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;
using testsupport::sensor_img_fake;

// The fake's handler copies the sent gains here. Element 0 is cleared before each case, so a 0
// there afterwards means that nothing was sent.
UW g_sent[3];

// Packs a fixed 1 from bit 24, the channel from bit 16 and the mode in the low bits, so
// IMG_PATH(0, 3) is 0x01000003. Nothing is masked: a channel above 255 would spill into the bits
// above it.
constexpr UW IMG_PATH(UW ch, UW mode) { return 1u << 24 | ch << 16 | mode; }

// Each case sets both digital gains, sends the same white-balance gains and then looks at four
// results: the return code, the printed lines, the digital gain left in the store and the red gain
// that reached the fake. The checks after the loop depend on what the cases left behind.
TEST_F(Aaa, WhiteBalanceGainsAndTheirChecks)
{
    run([] {
        mw_registry_reset();
        sensor_img_fake::get().install();
        // The second parameter carries the record's address as a plain word, so the handler turns
        // it back into a pointer and copies three words while the call is still running.
        sensor_img_fake::get().on(IS2_CMD_WB_GAIN_SET, [](UW, UW p2) {
            std::memcpy(g_sent, reinterpret_cast<const void *>(uintptr_t(p2)), sizeof g_sent);
            return 0;
        });
        const aaa_wb_gain gains{6000, 4096, 8000};
        struct c {
            const char *what;
            UW path;
            UH dgain, global;
            int rc;
            std::vector<std::string> lines;
            UH dgain_after;
            UW sent_r;   // 0: nothing sent
        };
        // A gain of 4096 is 1x. With dgain 0xe00 (3584) the red gain goes out as 6000 x 3584 /
        // 4096 = 5250; one step lower, 0xdff, is put back to 4096 and 6000 goes out unchanged. A
        // global gain of 8192 doubles it to 12000.
        const c cases[] = {
            {"video, dgain 0xe00 kept", IMG_PATH(0, 0), 0xe00, 4096, 0, {}, 0xe00, UW(6000ull * 0xe00 / 4096)},
            {"video, dgain 0xdff reset", IMG_PATH(0, 0), 0xdff, 4096, 0, {"incorrect dgain!, reset to 1x"}, 4096, 6000},
            {"still, global 4095 reset", IMG_PATH(0, 3), 4096, 4095, 0, {"incorrect global_dgain!, reset to 1x"}, 4096, 6000},
            {"global 2x", IMG_PATH(0, 2), 4096, 8192, 0, {}, 4096, 12000},
            {"PIV", IMG_PATH(0, 8), 4096, 4096, -1,
             {"PIV mode is not completed yet", "Set WB gain @ neither video/still mode"}, 4096, 0},
            {"mode 5", IMG_PATH(0, 5), 4096, 4096, -1, {"Set WB gain @ neither video/still mode"}, 4096, 0},
        };
        for (const c &k : cases) {
            // Both gains must be set again for every case, because a refused value is replaced in
            // the store by 1x and would otherwise carry over into the next case.
            img_aaa_set_dgain(0, k.dgain);
            img_aaa_set_global_dgain(k.global);
            g_sent[0] = 0;
            // 99 is neither of the expected results, so a call that did not run would show up.
            int rc = 99;
            const auto lines = printed_by([&] { rc = img_aaa_set_wb_gain(k.path, &gains); });
            EXPECT_EQ(rc, k.rc) << k.what;
            EXPECT_EQ(aaatest::texts(lines), k.lines) << k.what;
            UH d;
            img_aaa_get_dgain(0, &d);
            EXPECT_EQ(d, k.dgain_after) << k.what;
            EXPECT_EQ(g_sent[0], k.sent_r) << k.what;
        }
        // The path the manager got, and the gains kept per mode.
        const auto calls = sensor_img_fake::get().calls_of(IS2_CMD_WB_GAIN_SET);
        // Four of the six cases send; PIV and mode 5 return -1 before reaching the manager. Index
        // 2 below is therefore the third case, the still path.
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[2].p1, IMG_PATH(0, 3));
        aaa_wb_gain got{};
        EXPECT_EQ(img_aaa_get_wb_gain(0, &got), 0);
        EXPECT_EQ(got.b, 8000u);
        EXPECT_EQ(img_aaa_get_wb_gain(4, &got), 0);
        UB changed = 0;
        img_aaa_get_video_wb(0, &got, &changed);
        EXPECT_EQ(changed, 1);
        std::vector<std::string> lines = aaatest::texts(printed_by([&] { EXPECT_EQ(img_aaa_get_wb_gain(8, &got), -1); }));
        EXPECT_EQ(lines, (std::vector<std::string>{"PIV mode is not completed yet", "Get WB gain @ neither video/still mode"}));
        // A zero gain is refused before anything changes.
        const aaa_wb_gain zero{0, 4096, 4096};
        // A gain of 0 is rejected by its own check, with one message and no text about the mode.
        // The count below still being 4 shows that nothing went out.
        lines = aaatest::texts(printed_by([&] { EXPECT_EQ(img_aaa_set_wb_gain(IMG_PATH(0, 0), &zero), -1); }));
        EXPECT_EQ(lines, (std::vector<std::string>{"incorrect wb gain!"}));
        EXPECT_EQ(sensor_img_fake::get().count(IS2_CMD_WB_GAIN_SET), 4u);
    });
}

// Channels 0 and 1 have their own values, and the out-of-range numbers tried here fall back to
// channel 0 for reading (2) and for writing (7).
TEST_F(Aaa, ChannelRule)
{
    run([] {
        img_aaa_set_dgain(0, 5000);
        img_aaa_set_dgain(1, 6000);
        UH d = 0;
        const auto lines = printed_by([&] { img_aaa_get_dgain(2, &d); });
        EXPECT_EQ(d, 5000);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "vin_num is error !");
        EXPECT_TRUE(lines[0].red);
        ae_exp_record e{};
        e.shutter = 1012;
        printed_by([&] { img_aaa_set_video_exposure(7, &e); });
        ae_exp_record got{};
        UB changed = 0;
        // The record was written through channel 7, so finding its shutter and a raised change
        // flag under channel 0 proves where it landed.
        img_aaa_get_video_exposure(0, &got, &changed);
        EXPECT_EQ(got.shutter, 1012);
        EXPECT_EQ(changed, 1);
        // Channel 1 must still hold its own 6000 after the two out-of-range calls.
        img_aaa_get_dgain(1, &d);
        EXPECT_EQ(d, 6000);
    });
}

// The face records are kept whole: zero before the first set, each of the two face-AF records
// apart from the other, a null record or a third index refused with the copy kept.
TEST_F(Aaa, FaceRecordsAreKeptWhole)
{
    run([] {
        img_aaa_store_reset();
        // The face buffer starts as 0xee so that the zeros expected next can come only from the
        // getter, not from the buffer's own initial content.
        std::vector<UB> face(AAA_FACE_BYTES, 0xee), af0(AAA_FACE_AF_BYTES), af1(AAA_FACE_AF_BYTES), back(AAA_FACE_AF_BYTES);
        ASSERT_EQ(img_aaa_get_face_rec(face.data()), 0);
        EXPECT_EQ(face, std::vector<UB>(AAA_FACE_BYTES, 0));
        for (UW i = 0; i < AAA_FACE_BYTES; i++) face[i] = UB(i * 3 + 1);
        const std::vector<UB> given = face;
        ASSERT_EQ(img_aaa_set_face_rec(face.data()), 0);
        // Wiping the caller's buffer before reading back shows that the store holds its own copy
        // and not the pointer; the expected bytes survive in the separate vector.
        std::fill(face.begin(), face.end(), 0);
        ASSERT_EQ(img_aaa_get_face_rec(face.data()), 0);
        EXPECT_EQ(face, given);
        // One record counts up from 1 and the other down from 200. They differ at every index,
        // since i + 1 = 200 - i has no whole solution, so a mix-up of the two records cannot pass.
        for (UW i = 0; i < AAA_FACE_AF_BYTES; i++) af0[i] = UB(i + 1), af1[i] = UB(200 - i);
        ASSERT_EQ(img_aaa_set_face_af_rec(0, af0.data()), 0);
        ASSERT_EQ(img_aaa_set_face_af_rec(1, af1.data()), 0);
        struct c {
            UW i;
            const void *in;
            int result;
        };
        const c refused[] = {{2, af0.data(), -1}, {0, nullptr, -1}};
        for (const c &k : refused) EXPECT_EQ(img_aaa_set_face_af_rec(k.i, k.in), k.result) << k.i;
        EXPECT_EQ(img_aaa_get_face_af_rec(2, back.data()), -1);
        EXPECT_EQ(img_aaa_get_face_af_rec(0, nullptr), -1);
        EXPECT_EQ(img_aaa_get_face_rec(nullptr), -1);
        EXPECT_EQ(img_aaa_set_face_rec(nullptr), -1);
        // Reading both records after the refused calls checks that neither the bad index nor the
        // null pointer disturbed them.
        ASSERT_EQ(img_aaa_get_face_af_rec(0, back.data()), 0);
        EXPECT_EQ(back, af0);
        ASSERT_EQ(img_aaa_get_face_af_rec(1, back.data()), 0);
        EXPECT_EQ(back, af1);
        // The buffer still holds the second record's bytes here, so the zeros must be written by
        // the getter after the reset.
        img_aaa_store_reset();
        ASSERT_EQ(img_aaa_get_face_af_rec(1, back.data()), 0);
        EXPECT_EQ(back, std::vector<UB>(AAA_FACE_AF_BYTES, 0));
    });
}

// The second argument appears from bit 24 and the channel from bit 16, while the low part depends
// on the channel and on the switches set so far. The order of the steps matters, because the
// switches stay in force for the later calls.
TEST_F(Aaa, PathIds)
{
    run([] {
        EXPECT_EQ(img_aaa_get_path_id(0, 1), 0x01000000u);
        EXPECT_EQ(img_aaa_get_path_id(1, 1), 0x01010a00u);
        aaa_path_switches sw{};
        sw.multi_ae = 1;
        img_aaa_set_path_switches(&sw);
        EXPECT_EQ(img_aaa_get_path_id(0, 2), 0x02000a00u);
        // multi_ae is still 1 in this record, so both switches are on and the low part moves from
        // 0xa00 to 0xb00.
        sw.second_path = 1;
        img_aaa_set_path_switches(&sw);
        EXPECT_EQ(img_aaa_get_path_id(0, 2), 0x02000b00u);
        UW id = 0;
        // An unknown channel is reported but still goes into the id unchanged: 3 gives 0x0103 in
        // the upper half.
        const auto lines = printed_by([&] { id = img_aaa_get_path_id(3, 1); });
        EXPECT_EQ(id, 0x01030b00u);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "[IA] Warning: Unknow channel number 3");
    });
}

TEST_F(Aaa, FrameRates)
{
    run([] {
        struct c {
            aaa_frate f;
            UW fps, up;
        };
        // The first conversion rounds to the nearest whole rate and the second rounds up: 100 / 3
        // = 33.3 gives 33 and 34, while 30000 / 1001 = 29.97 gives 30 both ways. A record whose
        // last field is 0 yields 0.
        const c cases[] = {
            {{30000, 1001, 1}, 30, 30},
            {{30000, 1000, 1}, 30, 30},
            {{60, 1, 1}, 60, 60},
            {{30000, 1001, 0}, 0, 0},      // not valid
            {{25, 0, 1}, 25, 25},          // tick 0: taken as 1, with the message
            {{100, 3, 1}, 33, 34},
        };
        for (const c &k : cases) {
            EXPECT_EQ(img_aaa_frate_to_fps(&k.f), k.fps) << k.f.time_scale << "/" << k.f.tick;
            EXPECT_EQ(img_aaa_frate_to_fps_up(&k.f), k.up) << k.f.time_scale << "/" << k.f.tick;
        }
        // The two conversions print different texts for the same zero tick, so each is checked by
        // itself.
        const aaa_frate zero{25, 0, 1};
        auto lines = aaatest::texts(printed_by([&] { img_aaa_frate_to_fps(&zero); }));
        EXPECT_EQ(lines, (std::vector<std::string>{"sensor_get_status: frate_info zero"}));
        lines = aaatest::texts(printed_by([&] { img_aaa_frate_to_fps_up(&zero); }));
        EXPECT_EQ(lines, (std::vector<std::string>{"sensor_get_status: main_frate zero"}));

        // Code to record and back must return the same code. The record starts zeroed on each
        // pass, so nothing is left over from the previous code.
        for (UW code : {120u, 200u, 180u, 240u, 30u}) {
            aaa_frate f{};
            ASSERT_EQ(img_aaa_frate_code_to_rec(code, &f), 0) << code;
            UW back = 0;
            ASSERT_EQ(img_aaa_frate_rec_to_code(&f, &back), 0);
            EXPECT_EQ(back, code);
        }
        aaa_frate f{};
        // Code 180 stands for 180000 / 1001, about 179.82 frames a second, and not for an exact
        // 180.
        img_aaa_frate_code_to_rec(180, &f);
        EXPECT_EQ(f.time_scale, 180000u);
        EXPECT_EQ(f.tick, 1001);
        EXPECT_EQ(img_aaa_frate_code_to_rec(7, &f), -1);
    });
}

}  // namespace
