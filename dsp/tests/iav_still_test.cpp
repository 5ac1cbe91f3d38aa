// The IAV still and JPEG API: the mode, state and chip checks with their messages, the JPEG
// decode ring's limits, the decode shared word, and the operations that fill in their request.
#include "dsp/boot.h"
#include "dsp/cmd_still.h"
#include "dsp/cmd_sys.h"
#include "dsp/idsp_batch.h"
#include "dsp/iav_still.h"
#include "dsp/vdsp.h"
#include "dsp/vin_cfg.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

// Each test runs its body on the board task through go(), leaves its findings in statics, and
// checks them once go() has returned. A body calls mode_up() first, so that the layer is running
// in a known mode, and then makes the still or JPEG calls. What a call did is judged from its
// return value, from the last log line, or from the words of the last posted command, so each must
// be read before the next call replaces it. The words in a request begin after the command's code
// word: request offset n is command byte n + 4.
class IavStill : public Iav {
protected:
    // The mode is set after up(), so it is the one in force when the test makes its first call.
    void mode_up(int mode)
    {
        up();
        set_dsp_operation_mode(mode);
    }
    // Gives the newest log line only. A call that logs nothing would show an older call's message,
    // so the tests that use it write a "mark" line before each call.
    static std::string last() { return log_tail(1); }
};

// The calls form one list in two modes: six in encode mode, then four in decode mode. Results are
// matched to the rows by position alone, so a call added or moved here needs the same change in
// the table.
TEST_F(IavStill, ChecksRefuseWithTheirMessagesAndTheChipChecksPassForThisDsp)
{
    // nullptr: the checks pass and the command is posted.
    struct row {
        const char *what;
        int rv;
        const char *refused;
    };
    static std::vector<std::pair<int, std::string>> got;
    got.clear();   // static for the board task: empty at each run
    go([this] {
        mode_up(DSP_MODE_ENCODE);
        // Makes one call and records its return value with the log line it left. After a silent
        // call that line is the mark, which has no IAV_ERR in it and so passes as an accepted
        // call.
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
        // From here the same zeroed request meets decode mode. The three refusals that follow are
        // due to the mode, which is why start_still_raw2yuv can be given no request at all.
        set_dsp_operation_mode(DSP_MODE_DECODE);
        note([&] { return setup_mctf_blend(req); });
        note([&] { return start_still_raw2yuv(nullptr); });
        note([&] { return stop_photo_capture(req); });
        note([&] { return start_still_proc_from_memory(req); });   // any mode with the encoder at rest
    });
    // The rv column counts only in rows with a message; for accepted rows the return value has
    // just to be 0 or more.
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
    // An ASSERT, since the loop below indexes rows by the position in got and must not run past
    // its end.
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(rows[i].what);
        if (rows[i].refused) {
            EXPECT_EQ(got[i].first, rows[i].rv);
            // The whole line is compared, its newline included, so a change to a message's wording
            // fails here.
            EXPECT_EQ(got[i].second, rows[i].refused);
        } else {
            EXPECT_GE(got[i].first, 0);
            EXPECT_EQ(got[i].second.find("IAV_ERR"), std::string::npos) << got[i].second;
        }
    }
}

// Two decode objects differ only in the length of their bit ring. 8192 + 4096 = 12288 is not a
// multiple of 8192 and is refused, while 8192 * 4 = 32768 is taken.
TEST_F(IavStill, JpegDecodeRingLimitsAndTheDecodeSharedWord)
{
    static int bad_rv, ok_rv;
    static UW purpose, waited, rst_set, rst_clear, flag_set, flag_clear, stop_word;
    go([this] {
        mode_up(DSP_MODE_DECODE);
        // This local hides the fixture's rec(), hence the this->rec() further down.
        UB rec[IAV_JDEC_REC_SIZE] = {};
        const int bad = iavobj_create(8192 + 4096, 16 * BITS_INFO_SIZE);
        const int ok = iavobj_create(8192 * 4, 16 * BITS_INFO_SIZE);
        put32(rec + IAV_JDEC_REC_OBJ, UW(bad));
        bad_rv = set_jpeg_decode_info(rec);
        put32(rec + IAV_JDEC_REC_OBJ, UW(ok));
        // Model time in whole milliseconds around the accepted call. The set-up itself has to take
        // at least 60 ms; rounding both readings down can't make a wait of 60 ms or more look
        // shorter than 60.
        const UW t0 = UW(soc::now() / soc::ms);
        ok_rv = set_jpeg_decode_info(rec);
        waited = UW(soc::now() / soc::ms) - t0;
        purpose = this->rec(UW(ok)).purpose;
        UB adv2[IAV_ADV2_REC_SIZE] = {};
        adv2[IAV_ADV2_REC_SHARED] = 1;
        ASSERT_EQ(start_multi_scene_decode_adv_2(adv2), 0);
        // area_num() - 1 is the command just posted, so the word is read before the next call
        // posts another. Word 31 carries the shared word's address in the DSP's view, or 0 when
        // sharing is off.
        rst_set = area_word(area_num() - 1, 31);
        flag_set = UW(iav_get_dec_shared_word_flag());
        adv2[IAV_ADV2_REC_SHARED] = 0;
        // Request offset 120 is command byte 124, which is word 31, the very word that carries the
        // shared address. It must go out as 0 even though the caller filled it.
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

// Five attempts, each on a fresh object: a bad bit ring, a bad descriptor ring, two good ones with
// different write pointers, and a good one in the wrong mode. The indexes of got follow the order
// of the try_obj calls.
TEST_F(IavStill, JpegEncodeSetUpChecksTheObjectsRingsAndStartsOnA32ByteBoundary)
{
    struct out {
        int rv;
        std::string line;
        UW purpose, base, start, info_start;
    };
    static std::vector<out> got;
    got.clear();   // static for the board task: empty at each run
    // Written by accepted attempts only, so after the run they hold the values of the fourth one,
    // got[3]. The last attempt is refused and leaves them alone.
    static UW bits_base, desc_wp;
    got.clear();
    go([this] {
        mode_up(DSP_MODE_ENCODE);
        idsp_batch_area_get()->jpeg_qmatrix[0] = idsp_qmatrix_slot{0xc0100000u, 1};
        auto try_obj = [this](UW bits, UW descs, UW advance, bool mjpeg) {
            const UW id = make(VIDEO_ENCODE_ID, bits, descs);
            // With no advance the write pointer stays where a new object has it.
            if (advance) {
                EXPECT_EQ(iavobj_update_bits_buffer_wp(id, advance), 0);
            }
            UB r[JPEG_ENC_REQ_SIZE] = {};
            put32(r + IAV_JENC_REC_OBJ, id);
            if (mjpeg) r[28 + 1] = 1;   // is_mjpeg, bit 8 of command word 32
            log_printf("mark");
            const int rv = set_jpeg_encode_info(r, 0);
            out o{rv, last(), 0, 0, 0, 0};
            // Read after refused calls as well, to show that a refusal leaves the object's purpose
            // as it was.
            o.purpose = this->rec(id).purpose;
            // A refused call posts nothing of its own, so the last command in the area would
            // belong to an earlier attempt.
            if (rv >= 0) {
                o.base = area_word(area_num() - 1, 2);
                o.start = area_word(area_num() - 1, 17);
                o.info_start = area_word(area_num() - 1, 18);
                bits_base = iavobj_get_bitsbuffer_base(id);
                desc_wp = UW(iavobj_get_desc_buffer_wp(id));
            }
            got.push_back(o);
        };
        // 16384 + 8192 = 24576 bytes is one and a half times the required 16384.
        try_obj(16384 + 8192, 32, 0, false);
        // 33 descriptors of 32 bytes make 1056 bytes, 32 more than the 1024 the ring must be a
        // multiple of.
        try_obj(16384, 33, 0, false);
        try_obj(16384, 32, 5, true);          // write pointer base + 5: start base + 32
        // The next write position is base + 16381. Rounding up to 32 gives base + 16384, one past
        // the ring's last byte, so the start wraps to the base.
        try_obj(16384, 32, 16384 - 3, false); // rounded up past the limit: the base
        set_dsp_operation_mode(DSP_MODE_DECODE);
        // The rings are good this time; only the decode mode makes the call fail.
        try_obj(16384, 32, 0, false);
    });
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].line, "IAV_ERR encode jpeg fifo is not multiple of 16384 bytes\n");
    EXPECT_EQ(got[1].line, "IAV_ERR encode jpeg desc fifo is not multiple of 1024 bytes\n");
    EXPECT_EQ(got[4].line, "IAV_ERR set_jpeg_encode_info API at wrong time\n");
    for (int i : {0, 1, 4}) {
        EXPECT_EQ(got[i].rv, -1);
        EXPECT_EQ(got[i].purpose, UW(VIDEO_ENCODE_ID));   // untouched
    }
    EXPECT_GE(got[2].rv, 0);
    EXPECT_EQ(got[2].purpose, UW(VIDEO_ENCODE_ID));   // MJPEG: the video purpose over the picture one
    EXPECT_EQ(got[2].start - got[2].base, 32u);
    EXPECT_GE(got[3].rv, 0);
    EXPECT_EQ(got[3].purpose, UW(PIC_ENCODE_ID));
    EXPECT_EQ(got[3].start, got[3].base);
    EXPECT_EQ(got[3].base, dsp_addr(bits_base));
    EXPECT_EQ(got[3].info_start, dsp_addr(desc_wp));
}

// The same request is sent twice, first with a progressive JPEG buffer size of 0 and then with a
// real one. The first posts one command and the second posts two.
TEST_F(IavStill, StillCaptureAddsTheProgressiveJpegBufferOnlyWhenItHasASize)
{
    static UW n_plain, n_pjpeg, code, start, size, sel;
    static iav_preproc_info sizes;
    go([this] {
        mode_up(DSP_MODE_ENCODE);
        UB r[STILL_CAPTURE_REQ_SIZE] = {};
        r[0] = 7;                                   // output_select
        // Each size word has the width in its low half and the height in its high half.
        put32(r + 8, 1920 | 1080u << 16);           // vidcap
        put32(r + 12, 4000 | 3000u << 16);          // main
        put32(r + 16, 720 | 480u << 16);            // preview A
        put32(r + 44, 320 | 240u << 16);            // preview B
        UB *init = dsp_working_init_data();
        dsp_wr32(init + DSP_INIT_PJPEG_BUF_SIZE, 0);
        const UW n0 = area_num();
        ASSERT_GE(start_still_capture(r), 0);
        n_plain = area_num() - n0;
        dsp_wr32(init + DSP_INIT_DSP_BUF_PTR, 0x01000000);
        dsp_wr32(init + DSP_INIT_DSP_BUF_SIZE, 0x00800000);
        dsp_wr32(init + DSP_INIT_PJPEG_BUF_SIZE, 0x00100000);
        // Counted afresh, so that n_pjpeg covers the second capture alone.
        const UW n1 = area_num();
        ASSERT_GE(start_still_capture(r), 0);
        n_pjpeg = area_num() - n1;
        // The buffer command is the later of the two, so it is the last one in the area. It gives
        // the DSP buffer's start and the two sizes added: 0x00800000 + 0x00100000 = 0x00900000.
        code = area_word(area_num() - 1, 0);
        start = area_word(area_num() - 1, 1);
        size = area_word(area_num() - 1, 2);
        sel = iav_still_state_get()->output_select;
        iav_get_preproc_info(&sizes);
    });
    EXPECT_EQ(n_plain, 1u);
    EXPECT_EQ(n_pjpeg, 2u);
    EXPECT_EQ(code, 0x2127u);
    EXPECT_EQ(start, 0x01000000u);
    EXPECT_EQ(size, 0x00900000u);
    EXPECT_EQ(sel, 7u);
    // One field from each of the four size words, two widths and two heights, so a swapped half or
    // a mixed-up picture shows.
    EXPECT_EQ(sizes.cap_width, 1920);
    EXPECT_EQ(sizes.encode_height, 3000);
    EXPECT_EQ(sizes.preview_width_A, 720);
    EXPECT_EQ(sizes.preview_height_B, 240);
}

// The VIN registers are set first, because both the preview and the capture command take their
// input size and configuration address from them and not from the caller's record.
TEST_F(IavStill, PhotoPreviewAndCaptureTakeTheVinConfigurationAndCaptureNeedsAPhotoLiveView)
{
    static UW lv[16], lv_noskip[16], cap[16], slot;
    static int cap_rv, def_rv, novin_rv;
    go([this] {
        mode_up(DSP_MODE_ENCODE);
        ASSERT_EQ(idsp_batch_init(), 0);
        // Stands in for the register access functions by accepting them and returning 0.
        iav_vin_set_reg_ops_hook([](int (*)(UW, UH), UH (*)(UW)) { return 0; });
        ASSERT_EQ(enable_iav_vin_config(), 0);
        iav_vin_set_reg(VIN_REG_CAP_START_H, 0);
        // The window's ends are inclusive: 0 to 1919 is 1920 columns, and 0 to 1079 below is 1080
        // lines.
        iav_vin_set_reg(VIN_REG_CAP_END_H, 1919);
        iav_vin_set_reg(VIN_REG_CAP_START_V, 0);
        iav_vin_set_reg(VIN_REG_CAP_END_V, 1079);
        UB info[VIN_CONFIG_INFO_SIZE];
        ASSERT_GE(get_vin_config_info(info), 0);
        slot = dsp_addr(dsp_rd32(info + 4));
        // The last command posted, on whichever road it took.
        static dsp_cmd posted;
        // For several commands posted together it keeps the last. The hook has no captures, so
        // posted has to be static for it to reach.
        ASSERT_EQ(dsp_cmd_hook_register([](int, const dsp_cmd *c, UW n, void *) { posted = c[n - 1]; }, nullptr), 0);
        // Copies the words out at once, since the next post overwrites posted.
        auto words = [](UW *w) {
            for (UW i = 0; i < 16; i++) w[i] = dsp_rd32(posted.b + 4 * i);
        };
        UB r[IAV_PHOTO_LV_REC_SIZE] = {};
        put32(r + 68, 30);   // vin_fps_numer
        put32(r + 72, 1);    // vin_fps_denom
        // Offset 48 is command byte 52, which is word 13, the first of the vskip VIN words checked
        // below.
        put32(r + 48, 0xdeadbeef);   // vskip VIN fields the caller left: cleared without vskip
        ASSERT_GE(setup_photo_preview(r), 0);
        words(lv_noskip);
        r[24] = 2;   // vskip
        ASSERT_GE(setup_photo_preview(r), 0);
        words(lv);
        UB c[IAV_PHOTO_CAP_REC_SIZE] = {};
        put32(c + 40, 0x12345678);   // vskip_vin_w 0x5678: the caller's vskip fields stay
        cap_rv = start_photo_capture(c);   // not in a photo live view
        // With this setting on, the record that was just refused is accepted outside a photo live
        // view. It is turned off again before the mode changes.
        dsp_def_cfg_set(1);
        def_rv = start_photo_capture(c);
        words(cap);
        dsp_def_cfg_set(0);
        set_dsp_operation_mode(DSP_MODE_DECODE);
        // This record was accepted twice in encode mode; in decode mode it is refused.
        novin_rv = setup_photo_preview(r);
    });
    const UW wh = 1920 | 1080u << 16;
    // Size, configuration address and a low half of 116 come as a group of three words: from word
    // 8 in the preview, again from word 13 when vskip is set, and from word 6 in the capture.
    EXPECT_EQ(lv_noskip[8], wh);
    EXPECT_EQ(lv_noskip[9], slot);
    EXPECT_EQ(lv_noskip[10] & 0xffff, 116u);
    EXPECT_EQ(lv_noskip[13], 0u);
    EXPECT_EQ(lv_noskip[14], 0u);
    EXPECT_EQ(lv[13], wh);
    EXPECT_EQ(lv[14], slot);
    EXPECT_EQ(lv[15] & 0xffff, 116u);
    EXPECT_EQ(cap_rv, -1);
    EXPECT_GE(def_rv, 0);
    EXPECT_EQ(cap[6], wh);
    EXPECT_EQ(cap[7], slot);
    EXPECT_EQ(cap[8] & 0xffff, 116u);
    EXPECT_EQ(cap[11], 0x12345678u);
    EXPECT_EQ(novin_rv, -1);
}

}  // namespace
