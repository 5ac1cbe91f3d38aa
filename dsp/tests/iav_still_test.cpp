// The IAV still and JPEG API: the mode, state and chip checks with their messages, the JPEG
// decode ring's limits, the decode shared word, and the operations that fill in their request.
#include "dsp/iav_still.h"
#include "dsp/vdsp.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

class IavStill : public Iav {
protected:
    void mode_up(int mode)
    {
        up();
        set_dsp_operation_mode(mode);
    }
    static std::string last() { return log_tail(1); }
};

TEST_F(IavStill, ChecksRefuseWithTheirMessagesAndTheChipChecksPassForThisDsp)
{
    // nullptr: the checks pass and the command is posted.
    struct row {
        const char *what;
        int rv;
        const char *refused;
    };
    static std::vector<std::pair<int, std::string>> got;
    go([this] {
        mode_up(DSP_MODE_ENCODE);
        auto note = [](auto call) {
            log_printf("mark");
            const int rv = call();
            got.emplace_back(rv, last());
        };
        UB req[128] = {};
        note([&] { return start_jpeg_with_h264_capture(req); });
        note([&] { return start_jpeg_decode(req); });
        note([&] { return jpeg_decode_rescale_only(req); });
        note([&] { return still_cap_adv(req); });
        note([&] { return dsp_still_mctf_me(req); });
        note([&] { return jpeg_decode_freeze(1); });
        set_dsp_operation_mode(DSP_MODE_DECODE);
        note([&] { return setup_mctf_blend(req); });
        note([&] { return start_still_raw2yuv(nullptr); });
        note([&] { return stop_photo_capture(req); });
        note([&] { return start_still_proc_from_memory(req); });   // any mode with the encoder at rest
    });
    static const row rows[] = {
        {"jpeg with h264", -1, "IAV_ERR No support start_jpeg_with_h264_capture API for this chip\n"},
        {"jpeg decode in encode", -1, "IAV_ERR start_jpeg_decode API at wrong time\n"},
        {"rescale only", -1, "IAV_ERR No support jpeg_decode_rescale_only API for this chip\n"},
        {"still_cap_adv", 0, nullptr},
        {"mctf me", 0, nullptr},
        {"freeze", 0, nullptr},
        {"blend in decode", -1, "IAV_ERR setup_mctf_blend\n"},
        {"raw2yuv in decode", -1, "IAV_ERR start_still_raw2yuv API at wrong mode\n"},
        {"photo stop in decode", -1, "IAV_ERR stop_photo_capture() at wrong time\n"},
        {"processing from memory", 0, nullptr},
    };
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(rows[i].what);
        if (rows[i].refused) {
            EXPECT_EQ(got[i].first, rows[i].rv);
            EXPECT_EQ(got[i].second, rows[i].refused);
        } else {
            EXPECT_GE(got[i].first, 0);
            EXPECT_EQ(got[i].second.find("IAV_ERR"), std::string::npos) << got[i].second;
        }
    }
}

TEST_F(IavStill, JpegDecodeRingLimitsAndTheDecodeSharedWord)
{
    static int bad_rv, ok_rv;
    static UW purpose, waited, rst_set, rst_clear, flag_set, flag_clear, stop_word;
    go([this] {
        mode_up(DSP_MODE_DECODE);
        UB rec[IAV_JDEC_REC_SIZE] = {};
        const int bad = iavobj_create(8192 + 4096, 16 * BITS_INFO_SIZE);
        const int ok = iavobj_create(8192 * 4, 16 * BITS_INFO_SIZE);
        put32(rec + IAV_JDEC_REC_OBJ, UW(bad));
        bad_rv = set_jpeg_decode_info(rec);
        put32(rec + IAV_JDEC_REC_OBJ, UW(ok));
        const UW t0 = UW(soc::now() / soc::ms);
        ok_rv = set_jpeg_decode_info(rec);
        waited = UW(soc::now() / soc::ms) - t0;
        purpose = this->rec(UW(ok)).purpose;
        UB adv2[IAV_ADV2_REC_SIZE] = {};
        adv2[IAV_ADV2_REC_SHARED] = 1;
        ASSERT_EQ(start_multi_scene_decode_adv_2(adv2), 0);
        rst_set = area_word(area_num() - 1, 31);
        flag_set = UW(iav_get_dec_shared_word_flag());
        adv2[IAV_ADV2_REC_SHARED] = 0;
        put32(adv2 + 120, 0x1234);   // the caller's word is not sent
        ASSERT_EQ(start_multi_scene_decode_adv_2(adv2), 0);
        rst_clear = area_word(area_num() - 1, 31);
        flag_clear = UW(iav_get_dec_shared_word_flag());
        ASSERT_EQ(stop_jpeg_decode(2), 0);
        stop_word = area_word(area_num() - 1, 1);
    });
    EXPECT_EQ(bad_rv, -1);
    EXPECT_EQ(ok_rv, 0);
    EXPECT_GE(waited, 60u);
    EXPECT_EQ(purpose, UW(PIC_DECODE_ID));
    EXPECT_EQ(rst_set, dsp_addr(UW(uintptr_t(&iav_still_state_get()->dec_shared_word))));
    EXPECT_EQ(flag_set, 1u);
    EXPECT_EQ(rst_clear, 0u);
    EXPECT_EQ(flag_clear, 0u);
    EXPECT_EQ(stop_word, 2u);   // stop flag 2, decoder 0
}

}  // namespace
