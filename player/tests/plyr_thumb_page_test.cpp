// Pages of thumbnails through the thumbnail pipe on the DSP model: pictures on a FAT card (JPEGs
// made by ImageMagick and exiftool, movies made by ffmpeg) demuxed in the DeMux manager task into
// the decoder's bits FIFO, decoded by the model's multi-scene decoder into the windows of the
// display channel; each window of the decoded page is judged against the picture as ImageMagick
// or ffmpeg makes it at the fitted size (PSNR of the luma). A picture that cannot be opened takes
// the open-fail image, or ends the page as failed.
#include "plyr_thumb_page_fixture.h"

namespace {

// A page of nine: JPEG main pictures of two aspects, EXIF thumbnails, a screennail asked of a
// file without one (its main picture), movies' first frames.
TEST_F(PlyrThumbPage, APageOfNineDecodesEachPictureIntoItsWindow)
{
    hosttools::require({"convert", "exiftool", "ffmpeg"});
    std::vector<std::string> host;
    const std::vector<want> page = {
        {"A.JPG", 2, 2, 0}, {"B.JPG", 2, 0, 0}, {"C.JPG", 2, 3, 0}, {"M1.MP4", 1, 1, 0}, {"D.JPG", 2, 2, 0},
        {"M2.MP4", 1, 1, 0}, {"E.JPG", 2, 0, 0}, {"M1.MP4", 1, 1, 0}, {"F.JPG", 2, 2, 0},
    };
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false), b = jpeg("B.JPG", "white-darkred", "640x480", true),
                      c = jpeg("C.JPG", "yellow-navy", "480x640", false), d = jpeg("D.JPG", "cyan-maroon", "1280x720", false),
                      e = jpeg("E.JPG", "orange-purple", "800x600", true), ff = jpeg("F.JPG", "gold-blue", "320x320", false);
    // In 90 kHz, the thumbnail time's own unit.
    const std::string m1 = part("M1.MP4", 0, 60, "-c:a aac", 90000), m2 = part("M2.MP4", 100, 90, "-c:a aac", 90000);
    const std::vector<std::string> files = {a, b, c, m1, d, m2, e, m1, ff};
    const std::vector<std::pair<UW, UW>> sizes = {{640, 480}, {160, 120}, {480, 640}, {320, 240}, {1280, 720},
                                                  {320, 240}, {160, 120}, {320, 240}, {320, 320}};
    std::vector<UB> luma;
    W state = -1;
    UW pages_before = 0, pages_after = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        pages_before = plyr_thumb_decoded_count();
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        pages_after = plyr_thumb_decoded_count();
        luma = page_luma();
        state = VQP_player_cmd(PLYR_THM_PIPE_STATE, 0, 0);
    });
    EXPECT_EQ(msg_count(PLYR_THM_MSG_SHOWN), 1u);
    EXPECT_EQ(msg_count(PLYR_THM_MSG_FAILED), 0u);
    EXPECT_EQ(state, PLYR_THM_PS_SHOWN);
    EXPECT_EQ(pages_after, pages_before + 1);
    ASSERT_FALSE(luma.empty());
    for (size_t i = 0; i < page.size(); i++) {
        const d1_win r = fitted(int(i), sizes[i].first, sizes[i].second);
        const double q = psnr(luma, r, reference(page[i], files[i], UW(r.w), UW(r.h)));
        EXPECT_GE(q, 30.0) << "picture " << i << " (" << page[i].name << ") at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// Movie frames at a time, in files of both time scales ffmpeg writes here (90 and 180 kHz): the
// thumbnail shows the key frame at or before the time, judged against ffmpeg's frame at that key
// frame's time; a picture at a later key frame than the first is never the first frame.
TEST_F(PlyrThumbPage, MovieFramesAtATimeShowTheKeyFrameAtOrBeforeIt)
{
    hosttools::require({"ffmpeg"});
    const std::string m9 = part("M9.MP4", 0, 120, "-c:a aac", 90000), m18 = part("M18.MP4", 0, 120, "-c:a aac", 180000);
    // Key frames every 30 pictures at 29.97 fps: 0, 1001, 2002 and 3003 ms.
    const std::vector<want> page = {{"M9.MP4", 1, 1, 1001}, {"M9.MP4", 1, 1, 2002}, {"M9.MP4", 1, 1, 1500},
                                    {"M18.MP4", 1, 1, 1001}, {"M18.MP4", 1, 1, 2002}, {"M18.MP4", 1, 1, 3100},
                                    {"M9.MP4", 1, 1, 0}, {"M18.MP4", 1, 1, 900}, {"M9.MP4", 1, 1, 60000}};
    const W key_ms[] = {1001, 2002, 1001, 1001, 2002, 3003, 0, 0, 3003};
    const std::vector<std::string> files = {m9, m9, m9, m18, m18, m18, m9, m18, m9};
    std::vector<UB> luma;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        ASSERT_EQ(add_record(isodemux_udta_param{0xffff, 0xffff, 6006, 180000, 1, 30, 0, 1, 1024}), 0);
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        luma = page_luma();
    });
    EXPECT_EQ(msg_count(PLYR_THM_MSG_SHOWN), 1u);
    ASSERT_FALSE(luma.empty());
    for (size_t i = 0; i < page.size(); i++) {
        const d1_win r = fitted(int(i), 320, 240);
        const want at_key = {page[i].name, 1, 1, key_ms[i]};
        const double q = psnr(luma, r, reference(at_key, files[i], UW(r.w), UW(r.h)));
        EXPECT_GE(q, 30.0) << "picture " << i << " asked at " << page[i].ms << " ms";
        if (key_ms[i] != 0) {
            const double first = psnr(luma, r, reference({page[i].name, 1, 1, 0}, files[i], UW(r.w), UW(r.h)));
            EXPECT_LT(first, q - 3) << "picture " << i << " is the first frame";
        }
    }
}

// A recording split into two files: a time past the first file's last picture (+ 100 ticks) is
// demuxed from the second file at the time less the first file's length; a time inside the first
// stays there; the file alone (no split known) keeps its own last key frame.
TEST_F(PlyrThumbPage, ASplitMovieIsDemuxedFromTheFileThatHoldsTheTime)
{
    hosttools::require({"ffmpeg"});
    const std::string s1 = part("S1.MP4", 0, 60, "-c:a aac", 90000), s2 = part("S2.MP4", 60, 60, "-c:a aac", 90000);
    splits["d:\\S1.MP4"] = {"d:\\S2.MP4"};
    // 2002 ms is the first file's end: the second file's first frame; 3003 ms its key frame 30.
    const std::vector<want> page = {{"S1.MP4", 1, 1, 1001}, {"S1.MP4", 1, 1, 2002}, {"S1.MP4", 1, 1, 3003}};
    const std::vector<std::pair<std::string, W>> refs = {{s1, 1001}, {s2, 0}, {s2, 1001}};
    std::vector<UB> luma;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        luma = page_luma();
    });
    EXPECT_EQ(msg_count(PLYR_THM_MSG_SHOWN), 1u);
    ASSERT_FALSE(luma.empty());
    for (size_t i = 0; i < page.size(); i++) {
        const d1_win r = fitted(int(i), 320, 240);
        const double q = psnr(luma, r, reference({"", 1, 1, refs[i].second}, refs[i].first, UW(r.w), UW(r.h)));
        EXPECT_GE(q, 30.0) << "picture " << i << " asked at " << page[i].ms << " ms";
        // Not the first file's last key frame.
        if (i > 0) {
            EXPECT_LT(psnr(luma, r, reference({"", 1, 1, 1001}, s1, UW(r.w), UW(r.h))), q - 3) << "picture " << i;
        }
    }
}

// The second file of a page missing: with the open-fail image its window shows that image and the
// page is shown; without one the page ends as failed in state 4.
TEST_F(PlyrThumbPage, APictureThatCannotBeOpenedTakesTheOpenFailImageOrFailsThePage)
{
    hosttools::require({"convert", "exiftool"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false), fail = jpeg("FAIL.JPG", "pink-teal", "320x240", false);
    const std::vector<want> page = {{"A.JPG", 2, 2, 0}, {"NONE.JPG", 2, 2, 0}, {"A.JPG", 2, 2, 0}};
    std::vector<UB> luma;
    W state_with = -1, state_without = -1;
    size_t shown = 0, failed = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        state_without = VQP_player_cmd(PLYR_THM_PIPE_STATE, 0, 0);
        failed = msg_count(PLYR_THM_MSG_FAILED);
        static char img_name[64] = "d:\\FAIL.JPG";
        const plyr_thumb_image img = {img_name, W(exif_id)};
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_OPEN_FAIL_IMG, 0, u(&img)), 0);
        thm_msgs.clear();
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        shown = msg_count(PLYR_THM_MSG_SHOWN);
        state_with = VQP_player_cmd(PLYR_THM_PIPE_STATE, 0, 0);
        luma = page_luma();
    });
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(state_without, PLYR_THM_PS_OPEN_FAILED);
    EXPECT_TRUE(said("plyr_thumb_open: detcet OPEN_FAIL"));
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(state_with, PLYR_THM_PS_SHOWN);
    ASSERT_FALSE(luma.empty());
    const d1_win r = fitted(1, 320, 240);
    EXPECT_GE(psnr(luma, r, reference({"FAIL.JPG", 2, 2, 0}, fail, UW(r.w), UW(r.h))), 30.0);
    const d1_win r2 = fitted(2, 640, 480);
    EXPECT_GE(psnr(luma, r2, reference(page[2], a, UW(r2.w), UW(r2.h))), 30.0);
}

}  // namespace

namespace {

// Blending two pictures through alpha tables (two jobs in one command, the counter moved by both)
// and rescaling one into memory, on the DSP model; an alpha value in place of a table is refused.
TEST_F(PlyrThumbPage, BlendAndRescaleWorkOnPicturesInMemory)
{
    constexpr UH W = 64, H = 32;
    constexpr size_t PIC = size_t(W) * H * 3 / 2;
    UB got[3] = {}, scaled[2] = {};
    size_t blended = 0, after_refusal = 0;
    UW blend_done = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        // The pictures in the bits buffer of an IAV object of their own (DSP-reachable memory).
        const int obj = iavobj_create(8192 * 4, 16 * BITS_INFO_SIZE);
        ASSERT_GT(obj, 0);
        UB *next = reinterpret_cast<UB *>(uintptr_t(iavobj_get_bitsbuffer_base(UW(obj))));
        auto take = [&](size_t n) {
            UB *p = next;
            std::memset(p, 0, n);
            next += (n + 31) & ~size_t(31);
            return p;
        };
        UB *a = take(PIC), *b = take(PIC), *t1 = take(PIC), *t2 = take(PIC), *half = take(PIC), *mid = take(PIC);
        UB *small = take(PIC / 4);
        ASSERT_TRUE(a && b && t1 && t2 && half && mid && small);
        std::memset(a, 200, PIC);
        std::memset(b, 40, PIC);
        for (UW y = 0; y < H; y++)
            for (UW x = 0; x < W; x++) half[y * W + x] = x < W / 2 ? 255 : 0, mid[y * W + x] = 128;
        for (UB *p : {a, b, t1, t2, half, mid}) cache_clean_d_range(p, PIC);
        auto blend = [&](UW alpha1) {
            plyr_thumb_blend_req *r = nullptr;
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, sizeof *r, u(&r)), 0);
            std::memset(r, 0, sizeof *r);
            r->count = 2;
            r->entry[0] = {u(a), u(b), u(t1), alpha1, W, H, W, 0};
            r->entry[1] = {u(a), u(b), u(t2), u(mid), W, H, W, 0};
            ASSERT_EQ(VQP_player_cmd(PLYR_THM_BLEND | PLYR_CODE_WAIT, 0, u(r)), 0);
            dly_tsk(10);   // the Message Manager's delivery
        };
        const UW before = get_thumbnail_blend_done_num();
        ASSERT_NO_FATAL_FAILURE(blend(u(half)));
        blend_done = UB(get_thumbnail_blend_done_num() - before);
        cache_inv_d_range(t1, PIC);
        cache_inv_d_range(t2, PIC);
        got[0] = t1[5 * W + 3], got[1] = t1[5 * W + W - 3], got[2] = t2[7 * W + 9];
        blended = msg_count(PLYR_THM_MSG_BLENDED);
        ASSERT_NO_FATAL_FAILURE(blend(100));
        after_refusal = msg_count(PLYR_THM_MSG_BLENDED);
        // The left half (200) and the right half (40) of `t1` scaled to 32 x 16.
        plyr_thumb_rescale_req *s = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, sizeof *s, u(&s)), 0);
        *s = {u(t1), u(t1 + W * H), W, W | UW(H) << 18, u(small), u(small + (W / 2) * (H / 2)), W / 2, (W / 2) | UW(H / 2) << 18};
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_RESCALE | PLYR_CODE_WAIT, 0, u(s)), 0);
        cache_inv_d_range(small, PIC / 4);
        scaled[0] = small[3 * (W / 2) + 2], scaled[1] = small[3 * (W / 2) + W / 2 - 2];
        iavobj_delete(UW(obj));
    });
    EXPECT_EQ(blend_done, 2u);
    EXPECT_EQ(got[0], 200);
    EXPECT_EQ(got[1], 40);
    EXPECT_NEAR(got[2], 120, 1);
    EXPECT_EQ(blended, 1u);
    EXPECT_EQ(after_refusal, 2u);
    EXPECT_TRUE(logtext::printed("Err: Please send a alpha table address, not just an alpha value"));
    EXPECT_EQ(scaled[0], 200);
    EXPECT_EQ(scaled[1], 40);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace

namespace {

std::vector<UW> stage_codes;
int on_stage(const void *stage)
{
    UW code;
    std::memcpy(&code, stage, sizeof code);
    stage_codes.push_back(code);
    return 0;
}

// The picture effects: the decoded-picture adjustment on and off and a colour correction with
// the caller's tables reach the DSP (through either effect command); a stage chain rescales a
// window of one picture and blends two pairs in one blend, each stage between the adjustment's on
// and off and after its callback; a chain with a colour-matrix or unknown stage is refused whole.
TEST_F(PlyrThumbPage, PictureEffectsAndStageChainsRunOnTheDecoder)
{
    constexpr UH W = 64, H = 32;
    constexpr size_t PIC = size_t(W) * H * 3 / 2;
    std::vector<std::array<UW, 2>> adj;   // {enable, position among the chain's DSP commands}
    std::vector<std::array<UW, 6>> cc;
    bool tables_ok = false;
    int bad_effect = 0, refused[2] = {0, 0}, chain = -1;
    UB got[3] = {}, scaled[2] = {};
    size_t blended = 0, rescales = 0, blends = 0;
    std::vector<UW> codes_refused;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        const int obj = iavobj_create(8192 * 8, 16 * BITS_INFO_SIZE);
        ASSERT_GT(obj, 0);
        UB *next = reinterpret_cast<UB *>(uintptr_t(iavobj_get_bitsbuffer_base(UW(obj))));
        auto take = [&](size_t n) {
            UB *q = next;
            std::memset(q, 0, n);
            next += (n + 31) & ~size_t(31);
            return q;
        };
        constexpr size_t IN_TABLE = 2304, CC3D_TABLE = 16384;
        UB *in_table = take(IN_TABLE), *cc3d_table = take(CC3D_TABLE), *a = take(PIC), *b = take(PIC), *t1 = take(PIC), *t2 = take(PIC), *alpha = take(PIC);
        UB *small = take(PIC), *stages = take(3 * PLYR_THM_BLEND_STAGE_LEN);
        for (UW y = 0; y < H; y++)
            for (UW x = 0; x < W; x++) a[y * W + x] = x < W / 2 ? 200 : 40;
        std::memset(b, 40, PIC);
        std::memset(alpha, 255, PIC);
        for (UB *q : {a, b, t1, t2, alpha}) cache_clean_d_range(q, PIC);

        soc::dsp_model_trace_clear();
        static plyr_thumb_effect_req fx;
        static UW pair[2];
        std::memset(in_table, 0x11, IN_TABLE);
        std::memset(cc3d_table, 0x22, CC3D_TABLE);
        cache_clean_d_range(in_table, IN_TABLE);
        cache_clean_d_range(cc3d_table, CC3D_TABLE);
        pair[0] = u(in_table), pair[1] = u(cc3d_table);
        fx = {PLYR_THM_FX_ADJUST, 1};
        EXPECT_EQ(VQP_player_cmd(PLYR_THM_IMAGE_EFFECT, 0, u(&fx)), 0);
        fx = {PLYR_THM_FX_COLOR, u(pair)};
        EXPECT_EQ(VQP_player_cmd(PLYR_THM_IMAGE_EFFECT, 0, u(&fx)), 0);
        fx = {PLYR_THM_FX_ADJUST, 0};
        EXPECT_EQ(VQP_player_cmd(PLYR_THM_EFFECT, 0, u(&fx)), 0);
        fx = {7, 0};
        bad_effect = VQP_player_cmd(PLYR_THM_EFFECT, 0, u(&fx));
        dly_tsk(100);   // the commands reach the DSP with the next frames
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) {
            if (t.code == dsp_wire::still_dec_adv_pic_adj::code) adj.push_back({t.words[0] & 0xff, 0});
            if (t.code == dsp_wire::color_correction::code)
                cc.push_back({t.words[1] & 0xff, t.words[2], t.words[3], t.words[4], t.words[5], t.words[6]});
        }
        // What the DSP was given: the caller's tables (copies of them).
        for (const std::array<UW, 6> &c : cc) {
            const UB *in = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(c[4])));
            const UB *m3 = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(c[5])));
            tables_ok = c[4] && c[5] && in[0] == 0x11 && in[IN_TABLE - 1] == 0x11 && m3[0] == 0x22 && m3[CC3D_TABLE - 1] == 0x22;
        }

        // The chain: a rescale of the left half of `a`, then two blends (the slide show's form).
        auto pic = [&](plyr_thumb_stage_pic &q, const UB *luma, bool plane) {
            q = plyr_thumb_stage_pic{};
            q.flags = 3;   // NV12
            q.luma = u(luma), q.chroma = plane ? 0 : u(luma) + UW(W) * H, q.pitch = W;
            q.w = W, q.h = H;
        };
        std::memset(stages, 0, 3 * PLYR_THM_BLEND_STAGE_LEN);
        auto *rs = reinterpret_cast<plyr_thumb_rescale_stage *>(stages);
        rs->code = PLYR_THM_STAGE_RESCALE, rs->one_a = rs->one_b = 1;
        pic(rs->pic[0], a, false);
        pic(rs->pic[1], small, false);
        rs->pic[1].w = W / 2, rs->pic[1].h = H / 2, rs->pic[1].pitch = W / 2;
        rs->crop = 1;
        rs->crop_win[0] = 0, rs->crop_win[1] = 0, rs->crop_win[2] = W / 2, rs->crop_win[3] = H;
        for (int n = 0; n < 2; n++) {
            auto *bs = reinterpret_cast<plyr_thumb_blend_stage *>(stages + PLYR_THM_STAGE_LEN + n * PLYR_THM_BLEND_STAGE_LEN);
            bs->code = PLYR_THM_STAGE_BLEND, bs->one_a = bs->one_b = 1;
            pic(bs->pic[0], alpha, true);
            pic(bs->pic[1], n ? b : a, false);
            pic(bs->pic[2], n ? a : b, false);
            pic(bs->pic[3], n ? t2 : t1, false);
            bs->last = UB(n);
        }
        static plyr_thumb_de_req rq;
        rq = {1, 0, 3, on_stage, nullptr, stages};
        stage_codes.clear();
        thm_msgs.clear();
        soc::dsp_model_trace_clear();
        chain = VQP_player_cmd(PLYR_THM_STAGES, 0, u(&rq));
        dly_tsk(100);
        blended = msg_count(PLYR_THM_MSG_BLENDED);
        UW pos = 0;
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) {
            if (t.code == dsp_wire::still_dec_adv_pic_adj::code) adj.push_back({t.words[0] & 0xff, pos});
            rescales += t.code == dsp_wire::rescale_dram_to_dram::code;
            blends += t.code == dsp_wire::multi_scene_blending::code;
            pos++;
        }
        cache_inv_d_range(t1, PIC);
        cache_inv_d_range(t2, PIC);
        cache_inv_d_range(small, PIC);
        got[0] = t1[3 * W + 2], got[1] = t1[3 * W + W - 2], got[2] = t2[3 * W + 2];
        scaled[0] = small[3 * (W / 2) + 2], scaled[1] = small[3 * (W / 2) + W / 2 - 2];

        // Refused whole: a colour-matrix stage after the rescale, or an unknown code.
        const std::vector<UW> saved = stage_codes;
        stage_codes.clear();
        soc::dsp_model_trace_clear();
        reinterpret_cast<plyr_thumb_blend_stage *>(stages + PLYR_THM_STAGE_LEN)->code = PLYR_THM_STAGE_R2Y;
        refused[0] = VQP_player_cmd(PLYR_THM_STAGES_2, 0, u(&rq));
        reinterpret_cast<plyr_thumb_blend_stage *>(stages + PLYR_THM_STAGE_LEN)->code = 0x1234;
        refused[1] = VQP_player_cmd(PLYR_THM_STAGES, 0, u(&rq));
        codes_refused = stage_codes;
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) rescales += t.code == dsp_wire::rescale_dram_to_dram::code;
        stage_codes = saved;
        iavobj_delete(UW(obj));
    });
    ASSERT_GE(adj.size(), 2u);
    EXPECT_EQ(adj[0][0], 1u);
    EXPECT_EQ(adj[1][0], 0u);
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_EQ(cc[0][0], 1u) << "enabled";
    EXPECT_EQ(cc[0][1], 0x8000u);
    EXPECT_EQ(cc[0][2], 0x8000u);
    EXPECT_EQ(cc[0][3], 0x8000u);
    EXPECT_TRUE(tables_ok) << "the input table, then the 3D table";
    EXPECT_EQ(bad_effect, -1);
    EXPECT_TRUE(logtext::printed("plyr_thumb_image_effect: function not supported"));

    EXPECT_EQ(chain, 0);
    EXPECT_EQ(stage_codes, (std::vector<UW>{PLYR_THM_STAGE_RESCALE, PLYR_THM_STAGE_BLEND, PLYR_THM_STAGE_BLEND}));
    EXPECT_EQ(rescales, 1u);
    EXPECT_EQ(blends, 1u) << "both blend stages in one blend";
    EXPECT_EQ(blended, 1u);
    // Each of the three stages between an adjustment on and off.
    ASSERT_EQ(adj.size(), 2u + 6u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(adj[2 + 2 * i][0], 1u) << "stage " << i;
        EXPECT_EQ(adj[3 + 2 * i][0], 0u) << "stage " << i;
    }
    EXPECT_EQ(got[0], 200) << "alpha 255 takes the first source";
    EXPECT_EQ(got[1], 40);
    EXPECT_EQ(got[2], 40);
    EXPECT_EQ(scaled[0], 200) << "only the left half, scaled";
    EXPECT_EQ(scaled[1], 200);

    EXPECT_EQ(refused[0], -1);
    EXPECT_EQ(refused[1], -1);
    EXPECT_TRUE(codes_refused.empty()) << "no stage runs of a refused chain";
    EXPECT_EQ(rescales, 1u);
    EXPECT_TRUE(logtext::printed("Not surpport R2Y tyoe 0xC0000001 in decode mode"));
    EXPECT_TRUE(logtext::printed("Unknown code 0x1234"));
    EXPECT_TRUE(logtext::printed("rec_de(): get_stage_info fail, r -1"));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace

namespace {

// A page of 20 JPEG pictures (main pictures and EXIF thumbnails) on a 5 x 4 grid.
TEST_F(PlyrThumbPage, APageOfTwentyDecodesEveryWindow)
{
    hosttools::require({"convert", "exiftool"});
    COLS = 5, ROWS = 4;
    const char *colours[] = {"red-blue", "white-darkred", "yellow-navy", "cyan-maroon", "orange-purple"};
    std::vector<want> page;
    std::vector<std::string> files;
    for (int i = 0; i < 20; i++) {
        const std::string name = "P" + std::to_string(i) + ".JPG";
        files.push_back(jpeg(name, colours[i % 5], i % 2 ? "640x480" : "480x640", i % 4 == 1));
        page.push_back({name, 2, i % 4 == 1 ? 0 : 2, 0});
    }
    std::vector<UB> luma;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        luma = page_luma();
    });
    EXPECT_EQ(msg_count(PLYR_THM_MSG_SHOWN), 1u);
    ASSERT_FALSE(luma.empty());
    for (size_t i = 0; i < page.size(); i++) {
        const bool thumb = page[i].mode == 0;
        const d1_win r = fitted(int(i), thumb ? 160 : i % 2 ? 640 : 480, thumb ? 120 : i % 2 ? 480 : 640);
        EXPECT_GE(psnr(luma, r, reference(page[i], files[i], UW(r.w), UW(r.h))), 30.0) << "picture " << i << " " << r.x << "," << r.y << " " << r.w << "x" << r.h;

    }
}

// Bad input: a damaged JPEG in a page ends the page with one message and no crash; counters that
// never move end each wait with its line, the page still reported, the preload ended (its JPEG
// decode aborted) and the blend still posted.
TEST_F(PlyrThumbPage, DamagedPicturesAndStuckCountersStillEndEachRequest)
{
    hosttools::require({"convert", "exiftool"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false);
    sh("head -c 3000 '" + a + "' > '" + dir + "/CUT.JPG' && head -c 2000 /dev/urandom > '" + dir + "/NOISE.JPG'");
    put(dir + "/CUT.JPG", "CUT.JPG");
    put(dir + "/NOISE.JPG", "NOISE.JPG");
    size_t cut_msgs = 0, noise_failed = 0, stuck_shown = 0, stuck_blended = 0;
    int stuck_preload = -9, aborts = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        ASSERT_NO_FATAL_FAILURE(open_page({{"A.JPG", 2, 2, 0}, {"CUT.JPG", 2, 2, 0}}));
        cut_msgs = msg_count(PLYR_THM_MSG_SHOWN) + msg_count(PLYR_THM_MSG_FAILED);
        thm_msgs.clear();
        ASSERT_NO_FATAL_FAILURE(open_page({{"NOISE.JPG", 2, 0, 0}, {"A.JPG", 2, 2, 0}}));
        noise_failed = msg_count(PLYR_THM_MSG_FAILED);
        soc::dsp_model_faults().dec_counters_stuck = true;
        thm_msgs.clear();
        ASSERT_NO_FATAL_FAILURE(open_page({{"A.JPG", 2, 2, 0}}));
        stuck_shown = msg_count(PLYR_THM_MSG_SHOWN);
        // A preload whose pictures are never counted: its wait ends with its line and the JPEG
        // decode aborted, and the request still completes.
        soc::dsp_model_trace_clear();
        ASSERT_NO_FATAL_FAILURE(preload_slot0(0, &stuck_preload));
        dly_tsk(100);   // the abort reaches the DSP with the next batch
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) aborts += t.code == dsp_wire::jpeg_decode_abort::code;
        const int obj = iavobj_create(8192 * 4, 16 * BITS_INFO_SIZE);
        ASSERT_GT(obj, 0);
        const UW buf = iavobj_get_bitsbuffer_base(UW(obj));
        plyr_thumb_blend_req *r = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, sizeof *r, u(&r)), 0);
        std::memset(r, 0, sizeof *r);
        r->count = 1;
        r->entry[0] = {buf, buf + 4096, buf + 8192, buf + 12288, 32, 16, 32, 0};
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_BLEND | PLYR_CODE_WAIT, 0, u(r)), 0);
        dly_tsk(10);
        stuck_blended = msg_count(PLYR_THM_MSG_BLENDED);
        iavobj_delete(UW(obj));
        soc::dsp_model_faults().dec_counters_stuck = false;
    });
    EXPECT_EQ(cut_msgs, 1u);
    EXPECT_EQ(noise_failed, 1u);
    EXPECT_TRUE(logtext::printed("plyr_thumb_image_open(): Cannot open image"));
    EXPECT_EQ(stuck_shown, 1u);
    EXPECT_TRUE(logtext::printed("PLYR_THUMB: Cannot wait thumb decode..."));
    EXPECT_EQ(stuck_preload, 0);
    EXPECT_TRUE(logtext::printed("plyr_thumb_preload_file_ext_zq4: waiting too long... something wrong"));
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(stuck_blended, 1u);
    EXPECT_TRUE(logtext::printed("plyr_thumb_blend_files: time out"));
}

}  // namespace

namespace {

// An output change: the shown page is sent again after it and decoded on the output as it is
// now; with no output left it is not decoded.
TEST_F(PlyrThumbPage, AfterAnOutputChangeTheShownPageIsDecodedAgain)
{
    hosttools::require({"convert"});
    jpeg("A.JPG", "red-blue", "640x480", false);
    UW moved = 0, page_w = 0, moved_off = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        ASSERT_NO_FATAL_FAILURE(open_page({{"A.JPG", 2, 2, 0}, {"A.JPG", 2, 2, 0}}));
        ASSERT_EQ(msg_count(PLYR_THM_MSG_SHOWN), 1u);
        const UW before = plyr_thumb_decoded_count();
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_VOUT_BEFORE, 0, 1), 0);
        out_w_now = 720;
        vout_on[0] = true, vout_on[1] = false;
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_VOUT_AFTER, 0, 1), 0);
        moved = plyr_thumb_decoded_count() - before;
        UW y = 0, uv = 0, pitch = 0, h = 0;
        get_decode_jpeg_pic_info(&y, &uv, &pitch, &page_w, &h);
        vout_on[0] = false;
        const UW again = plyr_thumb_decoded_count();
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_VOUT_BEFORE, 0, 1), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_VOUT_AFTER, 0, 1), 0);
        moved_off = plyr_thumb_decoded_count() - again;
    });
    EXPECT_TRUE(logtext::printed("[PLYR_THUMB_FUNC]: plyr_thumb_vout_change_invalid"));
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(page_w, 720u);
    EXPECT_EQ(moved_off, 0u);
    EXPECT_TRUE(logtext::printed("plyr_thumb_vout_changed(): Vout_enable[0] 0, Vout_enable[1] 0, no Vout, no decode."));
}

}  // namespace

// The motion road: three files added to slots, preloaded into their slot buffers (the main
// picture cut to a square, an EXIF thumbnail, a movie's first frame), then a motion page queued
// that names the slots; the motion task shows it and each window of the page holds its picture
// (against ImageMagick's and ffmpeg's at the window's size). A slot never preloaded shows nothing.
TEST_F(PlyrThumbPage, PreloadedSlotsAreShownByTheMotionPage)
{
    hosttools::require({"convert", "exiftool", "ffmpeg"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false), b = jpeg("B.JPG", "white-darkred", "640x480", true);
    const std::string m1 = part("M1.MP4", 0, 30, "-c:a aac", 90000);
    // Windows in pixels of the 960 x 480 output (the coordinate option).
    const W win[4][4] = {{16, 40, 192, 192}, {320, 40, 256, 192}, {640, 40, 160, 120}, {16, 300, 160, 120}};
    std::vector<UB> luma;
    int preload = -9, queued = -9;
    UB decoded[4] = {};
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        const UW coord[3] = {0, 0, 1};
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_COORD, u(coord), 0), 0);
        struct file {
            const char *name;
            W mode, kind, module;
            UH crop[4];
        };
        const file files[4] = {{"d:\\A.JPG", 2, 2, W(exif_id), {80, 0, 480, 480}},
                               {"d:\\B.JPG", 0, 2, W(exif_id), {}},
                               {"d:\\M1.MP4", 1, 1, W(demux_id), {}},
                               {"d:\\B.JPG", 0, 2, W(exif_id), {}}};
        for (UW i = 0; i < 4; i++) {
            plyr_thumb_add_req r = {};
            r.type = 0, r.id = i;
            std::snprintf(r.name, sizeof r.name, "%s", files[i].name);
            r.param.pic_mode = files[i].mode, r.param.kind = files[i].kind, r.param.module_id = files[i].module;
            r.param.ratio = files[i].crop[2] ? 1000 : 1333;
            r.param.crop_x = files[i].crop[0], r.param.crop_y = files[i].crop[1];
            r.param.crop_w = files[i].crop[2], r.param.crop_h = files[i].crop[3];
            ASSERT_EQ(VQP_player_cmd(PLYR_THM_ADD_SLOT, 0, u(&r)), W(i));
        }
        // Slots 0-2 preloaded, slot 3 not.
        UW *req = nullptr;
        UB *ids = nullptr, *types = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 12, u(&req)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 3, u(&ids)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 3, u(&types)), 0);
        for (UB i = 0; i < 3; i++) ids[i] = i, types[i] = 0;
        req[0] = 3, req[1] = u(ids), req[2] = u(types);
        preload = VQP_player_cmd(PLYR_THM_PRELOAD | PLYR_CODE_WAIT, 0, u(req));
        for (int i = 0; i < 4; i++) decoded[i] = G_plyr_thumb->decoded[i];
        const UW after_preload = plyr_thumb_decoded_count();
        static plyr_thumb_entry e[4];
        std::memset(e, 0, sizeof e);
        for (int i = 0; i < 4; i++) {
            e[i].type = 0, e[i].slot_id = UW(i);
            std::memcpy(e[i].key[0].win[1], win[i], sizeof win[i]);
            std::memcpy(e[i].key[0].win[0], win[i], sizeof win[i]);
            e[i].key[0].layer = 1;
        }
        plyr_thumb_page_hdr h = {};
        h.type = 0, h.entries = 4, h.keys = 1, h.entries_addr = u(e);
        queued = VQP_player_cmd(PLYR_THM_QUEUE_PAGE_2, 0, u(&h));
        // The page is composed once the display command's counter moved.
        for (int i = 0; i < 200 && (msg_count(PLYR_THM_MSG_SHOWN) == 0 || plyr_thumb_decoded_count() == after_preload); i++)
            dly_tsk(10);
        luma = page_luma();
    });
    EXPECT_EQ(preload, 0);
    EXPECT_EQ((std::vector<int>{decoded[0], decoded[1], decoded[2], decoded[3]}), (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(msg_count(PLYR_THM_MSG_PAGE_STEP), 1u);
    EXPECT_EQ(msg_count(PLYR_THM_MSG_SHOWN), 1u);
    ASSERT_FALSE(luma.empty());
    // The references: A's centred square, B's EXIF thumbnail, the movie's first frame.
    const std::string sq = dir + "/sq.jpg";
    sh("convert '" + a + "' -crop 480x480+80+0 +repage -quality 95 '" + sq + "'");
    const want refs[3] = {{"", 2, 2, 0}, {"", 2, 0, 0}, {"", 1, 1, 0}};
    const std::string hosts[3] = {sq, b, m1};
    for (int i = 0; i < 3; i++) {
        const d1_win r = {win[i][0], win[i][1], win[i][2], win[i][3]};
        const double q = psnr(luma, r, reference(refs[i], hosts[i], UW(r.w), UW(r.h)));
        EXPECT_GE(q, 30.0) << "slot " << i;
    }
    // The slot never decoded left the background (black) in its window.
    size_t dark = 0;
    for (W y = 0; y < win[3][3]; y++)
        for (W x = 0; x < win[3][2]; x++) dark += luma[size_t(win[3][1] + y) * OUT_W + size_t(win[3][0] + x)] <= 20;
    EXPECT_EQ(dark, size_t(win[3][2] * win[3][3]));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

namespace {

// Motion mode 0: the flow-control task decodes the queued pages itself. A page of two key frames
// decodes its three slots at the first key frame's windows and shows them there; the second key
// frame only moves the decoded slots (no picture sent). An entry of layer 6 and one wholly
// outside the output are not sent. A later page whose entry names another file in a decoded slot
// decodes that slot again. Each window of the shown page against ImageMagick's and ffmpeg's.
TEST_F(PlyrThumbPage, MotionModeZeroDecodesThePagesPicturesIntoTheirWindows)
{
    hosttools::require({"convert", "exiftool", "ffmpeg"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false), b = jpeg("B.JPG", "white-darkred", "640x480", true);
    const std::string c = jpeg("C.JPG", "yellow-navy", "640x480", false);
    const std::string m1 = part("M1.MP4", 0, 30, "-c:a aac", 90000);
    // Windows in pixels of the 960 x 480 output: key frame 0, key frame 1 (moved, same sizes).
    const W win0[3][4] = {{16, 40, 192, 144}, {320, 40, 160, 120}, {640, 40, 160, 120}};
    const W win1[3][4] = {{16, 300, 192, 144}, {320, 300, 160, 120}, {640, 300, 160, 120}};
    std::vector<UB> luma1, luma2;
    std::vector<UW> only_slots;
    size_t shown1 = 0, steps1 = 0, shown2 = 0;
    UB decoded[4] = {};
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        const UW coord[3] = {0, 0, 1}, mode0[3] = {0, 0, 0};
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_COORD, u(coord), 0), 0);
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_MOTION_MODE, u(mode0), 0), 0);
        struct file {
            const char *name;
            W mode, kind, module;
        };
        const file files[4] = {{"d:\\A.JPG", 2, 2, W(exif_id)}, {"d:\\B.JPG", 0, 2, W(exif_id)},
                               {"d:\\M1.MP4", 1, 1, W(demux_id)}, {"d:\\C.JPG", 2, 2, W(exif_id)}};
        for (UW i = 0; i < 4; i++) {
            plyr_thumb_add_req r = {};
            r.type = 0, r.id = i;
            std::snprintf(r.name, sizeof r.name, "%s", files[i].name);
            r.param.pic_mode = files[i].mode, r.param.kind = files[i].kind, r.param.module_id = files[i].module;
            r.param.ratio = 1333;
            ASSERT_EQ(VQP_player_cmd(PLYR_THM_ADD_SLOT, 0, u(&r)), W(i));
        }
        static plyr_thumb_entry e[5];
        std::memset(e, 0, sizeof e);
        for (int i = 0; i < 3; i++) {
            e[i].type = 0, e[i].slot_id = UW(i);
            std::memcpy(e[i].key[0].win[1], win0[i], sizeof win0[i]);
            std::memcpy(e[i].key[1].win[1], win1[i], sizeof win1[i]);
            e[i].key[0].layer = UB(2 - i), e[i].key[1].layer = 1;
        }
        // Slot 3: layer 6 at key frame 0, outside the output at key frame 1.
        e[3].type = 0, e[3].slot_id = 3;
        const W away[4] = {2000, 40, 160, 120};
        std::memcpy(e[3].key[0].win[1], win0[1], sizeof win0[1]);
        e[3].key[0].layer = 6;
        std::memcpy(e[3].key[1].win[1], away, sizeof away);
        plyr_thumb_page_hdr h = {};
        h.type = 2, h.entries = 4, h.keys = 2, h.entries_addr = u(e);
        soc::dsp_model_trace_clear();
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_QUEUE_PAGE_2, 0, u(&h)), 0);
        for (int i = 0; i < 300 && msg_count(PLYR_THM_MSG_SHOWN) == 0; i++) dly_tsk(10);
        shown1 = msg_count(PLYR_THM_MSG_SHOWN), steps1 = msg_count(PLYR_THM_MSG_PAGE_STEP);
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
            if (t.code == dsp_wire::multi_scene_decode_adv_2::code) only_slots.push_back(t.words[0] >> 26 & 1);
        for (int i = 0; i < 4; i++) decoded[i] = G_plyr_thumb->decoded[i];
        luma1 = page_luma();
        // Slot 0 now holds another file (C.JPG's identity): decoded again at the key frame.
        static plyr_thumb_entry e2[1];
        std::memset(e2, 0, sizeof e2);
        e2[0].type = 0, e2[0].slot_id = 0, e2[0].file_id = 7;
        std::memcpy(e2[0].key[0].win[1], win1[0], sizeof win1[0]);
        std::snprintf(G_plyr_thumb->names[0], 64, "%s", "d:\\C.JPG");
        plyr_thumb_page_hdr h2 = {};
        h2.type = 2, h2.entries = 1, h2.keys = 1, h2.entries_addr = u(e2);
        thm_msgs.clear();
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_QUEUE_PAGE_2, 0, u(&h2)), 0);
        for (int i = 0; i < 300 && msg_count(PLYR_THM_MSG_SHOWN) == 0; i++) dly_tsk(10);
        shown2 = msg_count(PLYR_THM_MSG_SHOWN);
        luma2 = page_luma();
    });
    EXPECT_EQ(shown1, 1u);
    EXPECT_EQ(steps1, 1u);
    EXPECT_EQ((std::vector<int>{decoded[0], decoded[1], decoded[2], decoded[3]}), (std::vector<int>{1, 1, 1, 0}));
    // Key frame 0 sends its pictures (one command of three scenes), key frame 1 the slots only.
    EXPECT_EQ(only_slots, (std::vector<UW>{0, 1}));
    ASSERT_FALSE(luma1.empty());
    const want refs[3] = {{"", 2, 2, 0}, {"", 2, 0, 0}, {"", 1, 1, 0}};
    const std::string hosts[3] = {a, b, m1};
    for (int i = 0; i < 3; i++) {
        const d1_win r = {win1[i][0], win1[i][1], win1[i][2], win1[i][3]};
        EXPECT_GE(psnr(luma1, r, reference(refs[i], hosts[i], UW(r.w), UW(r.h))), 30.0) << "slot " << i;
        // Each key frame is a page of its own: nothing is left at the first key frame's windows.
        size_t dark = 0;
        for (W y = 0; y < win0[i][3]; y++)
            for (W x = 0; x < win0[i][2]; x++) dark += luma1[size_t(win0[i][1] + y) * OUT_W + size_t(win0[i][0] + x)] <= 20;
        EXPECT_EQ(dark, size_t(win0[i][2] * win0[i][3])) << "slot " << i;
    }
    EXPECT_EQ(shown2, 1u);
    ASSERT_FALSE(luma2.empty());
    const d1_win r = {win1[0][0], win1[0][1], win1[0][2], win1[0][3]};
    EXPECT_GE(psnr(luma2, r, reference(refs[0], c, UW(r.w), UW(r.h))), 30.0);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace

namespace {

// The slicing preload: JPEG slots decoded into their slot buffers (a main picture read in slices,
// an EXIF thumbnail), a movie slot skipped with its line, a missing file replaced by the open-fail
// image, 0xc0000013 at the end; a motion page then shows the main picture from its slot.
TEST_F(PlyrThumbPage, TheSlicingPreloadDecodesJpegSlotsOnly)
{
    hosttools::require({"convert", "exiftool", "ffmpeg"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false), b = jpeg("B.JPG", "white-darkred", "640x480", true);
    jpeg("FAIL.JPG", "pink-teal", "320x240", false);
    part("M1.MP4", 0, 30, "-c:a aac", 90000);
    const W win[4] = {16, 40, 192, 144};
    std::vector<UB> luma;
    UB decoded[4] = {};
    size_t loaded = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        const UW coord[3] = {0, 0, 1};
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_COORD, u(coord), 0), 0);
        static char img_name[64] = "d:\\FAIL.JPG";
        const plyr_thumb_image img = {img_name, W(exif_id)};
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_OPEN_FAIL_IMG, 0, u(&img)), 0);
        const struct {
            const char *name;
            W mode, kind, module;
        } files[4] = {{"d:\\A.JPG", 2, 2, W(exif_id)}, {"d:\\B.JPG", 0, 2, W(exif_id)},
                      {"d:\\M1.MP4", 1, 1, W(demux_id)}, {"d:\\NONE.JPG", 2, 2, W(exif_id)}};
        for (UW i = 0; i < 4; i++) {
            plyr_thumb_add_req r = {};
            r.type = 0, r.id = i;
            std::snprintf(r.name, sizeof r.name, "%s", files[i].name);
            r.param.pic_mode = files[i].mode, r.param.kind = files[i].kind, r.param.module_id = files[i].module;
            r.param.ratio = 1333;
            ASSERT_EQ(VQP_player_cmd(PLYR_THM_ADD_SLOT, 0, u(&r)), W(i));
        }
        UW *req = nullptr;
        UB *ids = nullptr, *types = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 12, u(&req)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 4, u(&ids)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 4, u(&types)), 0);
        for (UB i = 0; i < 4; i++) ids[i] = i, types[i] = 0;
        req[0] = 4, req[1] = u(ids), req[2] = u(types);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_SLICE_PRELOAD | PLYR_CODE_WAIT, 0, u(req)), 0);
        dly_tsk(10);
        loaded = msg_count(PLYR_THM_MSG_LOADED);
        for (int i = 0; i < 4; i++) decoded[i] = G_plyr_thumb->decoded[i];
        static plyr_thumb_entry e[1];
        std::memset(e, 0, sizeof e);
        e[0].type = 0, e[0].slot_id = 0;
        std::memcpy(e[0].key[0].win[1], win, sizeof win);
        std::memcpy(e[0].key[0].win[0], win, sizeof win);
        plyr_thumb_page_hdr h = {};
        h.type = 0, h.entries = 1, h.keys = 1, h.entries_addr = u(e);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_QUEUE_PAGE_2, 0, u(&h)), 0);
        for (int i = 0; i < 200 && msg_count(PLYR_THM_MSG_SHOWN) == 0; i++) dly_tsk(10);
        dly_tsk(50);
        luma = page_luma();
    });
    EXPECT_EQ((std::vector<int>{decoded[0], decoded[1], decoded[2], decoded[3]}), (std::vector<int>{1, 1, 0, 1}));
    EXPECT_TRUE(logtext::printed("Do not support video slicing preload"));
    EXPECT_TRUE(logtext::printed("plyr_thumb_slicing_preload_jpeg_file: detcet OPEN_FAIL"));
    EXPECT_EQ(loaded, 1u);
    ASSERT_FALSE(luma.empty());
    const d1_win r = {win[0], win[1], win[2], win[3]};
    EXPECT_GE(psnr(luma, r, reference({"", 2, 2, 0}, a, UW(r.w), UW(r.h))), 30.0);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace


#include "dsp/boot.h"
#include "player/plyr_test_cmd.h"
#include "shell_capture.h"

namespace {

int t_plyr(const std::string &line)
{
    return shelltest::run_captured([](zelqsh_env *e, int argc, char **argv) { return plyr_test_cmd(e, argc, argv); }, line);
}

// A slot buffer's NV12 picture of w x h as it lies in DRAM (chroma pitch x height after the luma).
std::vector<UB> slot_pixels(UW y, UW pitch, UW h, UW w)
{
    std::vector<UB> out;
    if (!y) return out;
    cache_inv_d_range(reinterpret_cast<void *>(uintptr_t(y)), pitch * h * 2);
    const UB *p = reinterpret_cast<const UB *>(uintptr_t(y));
    for (UW r = 0; r < h; r++) out.insert(out.end(), p + r * pitch, p + r * pitch + w);
    for (UW r = 0; r < h / 2; r++) out.insert(out.end(), p + pitch * h + r * pitch, p + pitch * h + r * pitch + w);
    return out;
}

double luma_psnr(const std::vector<UB> &a, const std::vector<UB> &b, size_t n)
{
    if (a.size() < n || b.size() < n || n == 0) return 0;
    double se = 0;
    for (size_t i = 0; i < n; i++) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

}  // namespace

// The slot buffers lie in DRAM where the thumbnail pipe's buffer information says (inside the
// DSP's buffer, 160 x 120 slots 160 bytes apart a row, the last slot after the type-0 ones): two
// preloaded JPEGs are found there as ImageMagick makes them at the slot's size. "t plyr de run"
// then blends the input slot over the output slot through the alpha table of "de blend_param":
// the output slot holds the mix of the two pictures (against the mix of ImageMagick's, and pixel
// for pixel against the buffers it started from), the input slot is untouched; a filter the
// callback does not know is said so.
TEST_F(PlyrThumbPage, TheSlotBuffersLieInDramAndTheTestCommandBlendsThem)
{
    hosttools::require({"convert"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false), b = jpeg("B.JPG", "white-darkred", "640x480", false);
    constexpr UW SW = 160, SH = 120, ALPHA = 200;
    plyr_thumb_buf_info info[PLYR_THM_BUF_TYPES] = {};
    int got_info = -9, run = -9, run_bad_filter = -9, info_before_layout = -9;
    UW dsp_buf = 0, dsp_size = 0;
    std::vector<UB> before[2], after[2];
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        // Before the decoder was set up for slots the DSP names no slot buffers.
        info_before_layout = VQP_player_cmd(PLYR_THM_BUF_INFO, 0, u(info));
        for (UW i = 0; i < 2; i++) {
            plyr_thumb_add_req r = {};
            r.type = 0, r.id = i;
            std::snprintf(r.name, sizeof r.name, "d:\\%s", i ? "B.JPG" : "A.JPG");
            r.param.pic_mode = 2, r.param.kind = 2, r.param.module_id = W(exif_id), r.param.ratio = 1333;
            ASSERT_EQ(VQP_player_cmd(PLYR_THM_ADD_SLOT, 0, u(&r)), W(i));
        }
        UW *req = nullptr;
        UB *ids = nullptr, *types = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 12, u(&req)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 2, u(&ids)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 2, u(&types)), 0);
        ids[0] = 0, ids[1] = 1, types[0] = types[1] = 0;
        req[0] = 2, req[1] = u(ids), req[2] = u(types);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_PRELOAD | PLYR_CODE_WAIT, 0, u(req)), 0);
        got_info = VQP_player_cmd(PLYR_THM_BUF_INFO, 0, u(info));
        get_dsp_buf_info(&dsp_buf, &dsp_size);
        const UW stride = info[0].pitch * info[0].height * 2;
        for (int i = 0; i < 2; i++) before[i] = slot_pixels(info[0].base + UW(i) * stride, info[0].pitch, SH, SW);

        std::memset(&G_plyr_test, 0, sizeof G_plyr_test);
        ASSERT_EQ(t_plyr("plyr de blend_param 0 1 1 " + std::to_string(ALPHA)), 0);
        run = t_plyr("plyr de run 0 1 1 1");
        for (int i = 0; i < 2; i++) after[i] = slot_pixels(t_plyr_slot_addr(0, UW(i)), info[0].pitch, SH, SW);
        ASSERT_EQ(t_plyr("plyr de filter 9"), 0);
        run_bad_filter = t_plyr("plyr de run 0 1 1 1");
    });
    EXPECT_EQ(info_before_layout, -1);
    EXPECT_TRUE(said("thumbnail player: get_jpeg_thm_buf_info time out"));
    ASSERT_EQ(got_info, 0);
    EXPECT_EQ(info[0].pitch, SW);
    EXPECT_EQ(info[0].height, SH);
    EXPECT_EQ(info[1].base, 0u) << "no type-1 slots by default";
    const UW small_end = info[0].base + 82 * SW * SH * 2;
    EXPECT_EQ(info[2].base, small_end) << "the last slot follows the type-0 buffers";
    EXPECT_EQ(info[2].pitch, 320u);
    EXPECT_EQ(info[2].height, 240u);
    EXPECT_GE(info[0].base, dsp_buf);
    EXPECT_LE(info[2].base + 320u * 240u * 2u, dsp_buf + dsp_size) << "inside the DSP's buffer";

    // The preloaded pictures where the information says, as ImageMagick makes them.
    const want ref = {"", 2, 2, 0};
    const std::vector<UB> ra = reference(ref, a, SW, SH), rb = reference(ref, b, SW, SH);
    EXPECT_GE(luma_psnr(before[0], ra, SW * SH), 30.0) << "slot 0";
    EXPECT_GE(luma_psnr(before[1], rb, SW * SH), 30.0) << "slot 1";

    EXPECT_EQ(run, 0);
    ASSERT_EQ(after[1].size(), before[1].size());
    EXPECT_EQ(after[0], before[0]) << "the input slot is left alone";
    size_t off = 0;
    for (size_t i = 0; i < after[1].size(); i++) {
        const UW m = (UW(before[0][i]) * ALPHA + UW(before[1][i]) * (255 - ALPHA) + 127) / 255;
        off += after[1][i] != m;
    }
    EXPECT_EQ(off, 0u) << "the output slot holds the mix of the two buffers, chroma too";
    std::vector<UB> mix(SW * SH);
    for (size_t i = 0; i < mix.size() && i < ra.size() && i < rb.size(); i++)
        mix[i] = UB((UW(ra[i]) * ALPHA + UW(rb[i]) * (255 - ALPHA) + 127) / 255);
    EXPECT_GE(luma_psnr(after[1], mix, SW * SH), 30.0);
    EXPECT_TRUE(said("CallBack function => stage_id = 0"));
    EXPECT_TRUE(said("pb de test: filter set to BLEND"));
    EXPECT_TRUE(said("Current HEAP free size "));
    EXPECT_TRUE(said("Filter is not support."));
    EXPECT_EQ(run_bad_filter, 0) << "the chain still runs";
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// Pictures turned by their rotation codes: each window holds the JPEG turned as ImageMagick turns
// it (1 a quarter turn clockwise, 2 anticlockwise, 3 a half turn) at the size the turned picture
// is fitted to.
TEST_F(PlyrThumbPage, RotationCodesTurnThePicturesOfAPage)
{
    hosttools::require({"convert"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false);
    std::vector<want> page;
    for (W r = 0; r < 4; r++) page.push_back({"A.JPG", 2, 2, 0, r});
    std::vector<UB> luma;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        for (int i = 0; i < 200 && msg_count(PLYR_THM_MSG_SHOWN) == 0; i++) dly_tsk(10);
        luma = page_luma();
    });
    ASSERT_EQ(msg_count(PLYR_THM_MSG_SHOWN), 1u);
    ASSERT_FALSE(luma.empty());
    const char *const degrees[4] = {"0", "90", "270", "180"};
    for (int r = 0; r < 4; r++) {
        const bool quarter = r == 1 || r == 2;
        const d1_win win = fitted(r, quarter ? 480 : 640, quarter ? 640 : 480);
        const std::string raw = dir + "/turned.y";
        sh("convert '" + a + "' -rotate " + degrees[r] + " -resize " + std::to_string(win.w) + "x" + std::to_string(win.h) +
           "! -colorspace YCbCr -channel R -separate -depth 8 gray:'" + raw + "'");
        std::vector<UB> ref(size_t(win.w) * win.h);
        FILE *f = std::fopen(raw.c_str(), "rb");
        const size_t n = f ? std::fread(ref.data(), 1, ref.size(), f) : 0;
        if (f) std::fclose(f);
        ASSERT_EQ(n, ref.size()) << "code " << r;
        EXPECT_GE(psnr(luma, win, ref), 30.0) << "code " << r << " (" << degrees[r] << " degrees)";
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// A slot whose record turns its picture a quarter turn: the preload keeps it unturned in the slot
// buffer (against ImageMagick's at the slot's size), and the motion page's display step shows it
// turned in a portrait window (against ImageMagick's -rotate 90 at the window's size).
TEST_F(PlyrThumbPage, ATurnedSlotIsKeptUnturnedAndShownTurned)
{
    hosttools::require({"convert"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false);
    const W win[4] = {96, 40, 144, 192};
    std::vector<UB> luma, slot;
    plyr_thumb_buf_info info[PLYR_THM_BUF_TYPES] = {};
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        const UW coord[3] = {0, 0, 1};
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_COORD, u(coord), 0), 0);
        int preloaded = -9;
        ASSERT_NO_FATAL_FAILURE(preload_slot0(UW(PLYR_ROT_90) << PLYR_ROT_SHIFT, &preloaded));
        ASSERT_EQ(preloaded, 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_BUF_INFO, 0, u(info)), 0);
        slot = slot_pixels(info[0].base, info[0].pitch, 120, 160);
        ASSERT_NO_FATAL_FAILURE(show_slot0(win, win));
        luma = page_luma();
    });
    const std::vector<UB> unturned = reference({"", 2, 2, 0}, a, 160, 120);
    EXPECT_GE(luma_psnr(slot, unturned, 160 * 120), 30.0) << "the slot keeps the picture unturned";
    ASSERT_FALSE(luma.empty());
    const std::string raw = dir + "/turned.y";
    sh("convert '" + a + "' -rotate 90 -resize 144x192! -colorspace YCbCr -channel R -separate -depth 8 gray:'" + raw + "'");
    std::vector<UB> ref(144 * 192);
    FILE *f = std::fopen(raw.c_str(), "rb");
    const size_t n = f ? std::fread(ref.data(), 1, ref.size(), f) : 0;
    if (f) std::fclose(f);
    ASSERT_EQ(n, ref.size());
    EXPECT_GE(psnr(luma, d1_win{win[0], win[1], win[2], win[3]}, ref), 30.0) << "shown turned";
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

namespace {

// Both outputs on, channel 0 of its own size (480 x 240, its own grid): the decoder draws each
// picture of a page into both outputs' windows, each output's page of its own size (vout 1 the
// main one, vout 0 the second), a turned picture turned on both; with channel 1 alone vout 0
// shows the main page.
TEST_F(PlyrThumbPage, BothOutputsShowThePageInTheirOwnWindows)
{
    hosttools::require({"convert"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false);
    std::vector<UB> main_luma, sec_luma, alone;
    UW mw = 0, mh = 0, sw = 0, sh0 = 0, aw = 0, ah = 0;
    with_card([&] {
        ch0_w = 480, ch0_h = 240;
        vout_on[0] = vout_on[1] = true;
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        ASSERT_NO_FATAL_FAILURE(open_page({{"A.JPG", 2, 2, 0, 0}, {"A.JPG", 2, 2, 0, 1}}));
        for (int i = 0; i < 200 && msg_count(PLYR_THM_MSG_SHOWN) == 0; i++) dly_tsk(10);
        main_luma = shown_luma(1, &mw, &mh);
        sec_luma = shown_luma(0, &sw, &sh0);
        vout_on[0] = false;
        thm_msgs.clear();
        ASSERT_NO_FATAL_FAILURE(open_page({{"A.JPG", 2, 2, 0, 0}}));
        for (int i = 0; i < 200 && msg_count(PLYR_THM_MSG_SHOWN) == 0; i++) dly_tsk(10);
        alone = shown_luma(0, &aw, &ah);
    });
    ASSERT_EQ(mw, OUT_W);
    ASSERT_EQ(mh, OUT_H);
    ASSERT_EQ(sw, 480u);
    ASSERT_EQ(sh0, 240u);
    const char *const degrees[2] = {"0", "90"};
    for (int r = 0; r < 2; r++) {
        const UW pw = r ? 480 : 640, ph = r ? 640 : 480;
        const d1_win wm = fitted(r, pw, ph), w0 = fitted(r, pw, ph, 480, 240);
        EXPECT_GE(psnr(main_luma, wm, turned_ref(a, degrees[r], wm.w, wm.h)), 30.0) << "main output, picture " << r;
        EXPECT_GE(psnr(sec_luma, w0, turned_ref(a, degrees[r], w0.w, w0.h), 480), 30.0) << "second output, picture " << r;
    }
    EXPECT_EQ(aw, OUT_W) << "channel 1 alone: vout 0 shows the main page";
    EXPECT_EQ(ah, OUT_H);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// A preloaded slot on a motion page with both outputs on: each key frame names a window per
// output (pixels, the coordinate option), the display step shows the slot turned in both.
TEST_F(PlyrThumbPage, AMotionPageShowsItsSlotsOnBothOutputs)
{
    hosttools::require({"convert"});
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false);
    const W win1[4] = {96, 40, 144, 192}, win0[4] = {40, 20, 72, 96};
    std::vector<UB> main_luma, sec_luma;
    UW mw = 0, mh = 0, sw = 0, sh0 = 0;
    with_card([&] {
        ch0_w = 480, ch0_h = 240;
        vout_on[0] = vout_on[1] = true;
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        const UW coord[3] = {0, 0, 1};
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_COORD, u(coord), 0), 0);
        int preloaded = -9;
        ASSERT_NO_FATAL_FAILURE(preload_slot0(UW(PLYR_ROT_90) << PLYR_ROT_SHIFT, &preloaded));
        ASSERT_EQ(preloaded, 0);
        ASSERT_NO_FATAL_FAILURE(show_slot0(win1, win0));
        main_luma = shown_luma(1, &mw, &mh);
        sec_luma = shown_luma(0, &sw, &sh0);
    });
    ASSERT_EQ(sw, 480u);
    ASSERT_EQ(sh0, 240u);
    const d1_win w1 = {win1[0], win1[1], win1[2], win1[3]}, w0 = {win0[0], win0[1], win0[2], win0[3]};
    EXPECT_GE(psnr(main_luma, w1, turned_ref(a, "90", w1.w, w1.h)), 30.0) << "main output";
    EXPECT_GE(psnr(sec_luma, w0, turned_ref(a, "90", w0.w, w0.h), 480), 30.0) << "second output";
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace

namespace {

// The JPEG decoder's queues as the DSP reports them hold the display step back: a CABAC queue
// that is not empty, or a rescale queue of more than 60 entries, keeps the page from being shown
// until it drains (0xffff, none reported, counts as empty). In motion mode 0 a rescale queue that
// never drains before the second key frame ends the wait with its line and the page is shown.
TEST_F(PlyrThumbPage, FullJpegQueuesHoldTheMotionStepsBack)
{
    hosttools::require({"convert"});
    jpeg("A.JPG", "red-blue", "640x480", false);
    struct fullness {
        UH cabac, rescale;
        bool held;
    };
    const fullness cases[] = {{1, 0, true}, {0, 61, true}, {0, 60, false}, {0xffff, 0xffff, false}, {0, 0, false}};
    std::vector<int> held_displays, later_shown;
    size_t mode0_shown = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        const UW coord[3] = {0, 0, 1};
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_COORD, u(coord), 0), 0);
        int preloaded = -9;
        ASSERT_NO_FATAL_FAILURE(preload_slot0(0, &preloaded));
        ASSERT_EQ(preloaded, 0);
        static plyr_thumb_entry e;
        std::memset(&e, 0, sizeof e);
        e.type = 0, e.slot_id = 0;
        const W win[4] = {16, 40, 160, 120};
        for (plyr_thumb_key &k : e.key) std::memcpy(k.win[1], win, sizeof win), k.layer = 1;
        plyr_thumb_page_hdr h = {};
        h.type = 0, h.entries = 1, h.keys = 1, h.entries_addr = u(&e);
        auto displays = [] {
            int n = 0;
            for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) n += t.code == dsp_wire::multi_scene_display::code;
            return n;
        };
        for (const fullness &c : cases) {
            soc::dsp_model_faults().jpeg_cabac_fullness = c.cabac;
            soc::dsp_model_faults().jpeg_rescale_fullness = c.rescale;
            dly_tsk(100);   // the decode messages carry the new values from the next frame on
            soc::dsp_model_trace_clear();
            thm_msgs.clear();
            ASSERT_EQ(VQP_player_cmd(PLYR_THM_QUEUE_PAGE_2, 0, u(&h)), 0);
            dly_tsk(300);
            held_displays.push_back(displays());
            soc::dsp_model_faults().jpeg_cabac_fullness = soc::dsp_model_faults().jpeg_rescale_fullness = 0;
            for (int i = 0; i < 100 && msg_count(PLYR_THM_MSG_SHOWN) == 0; i++) dly_tsk(10);
            later_shown.push_back(int(msg_count(PLYR_THM_MSG_SHOWN)));
        }
        // Motion mode 0 with two key frames: the check before the second never sees room.
        const UW mode0[3] = {0, 0, 0};
        ASSERT_EQ(mw_player_ops.set(PLYR_THM_PARAM_MOTION_MODE, u(mode0), 0), 0);
        soc::dsp_model_faults().jpeg_rescale_fullness = 61;
        h.keys = 2;
        thm_msgs.clear();
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_QUEUE_PAGE_2, 0, u(&h)), 0);
        for (int i = 0; i < 1000 && msg_count(PLYR_THM_MSG_SHOWN) == 0; i++) dly_tsk(10);
        mode0_shown = msg_count(PLYR_THM_MSG_SHOWN);
        soc::dsp_model_faults().jpeg_rescale_fullness = 0;
    });
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        EXPECT_EQ(held_displays[i] == 0, cases[i].held) << "cabac " << cases[i].cabac << ", rescale " << cases[i].rescale;
        EXPECT_EQ(later_shown[i], 1) << "cabac " << cases[i].cabac << ", rescale " << cases[i].rescale;
    }
    EXPECT_EQ(mode0_shown, 1u);
    EXPECT_TRUE(logtext::printed("plyr_check_jpeg_queue: waiting too long... something wrong"));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace

namespace {

// A preload waiting for its pictures holds the motion task's display steps back: a page queued
// while the decoder never counts the pictures is shown only after the task's three retries, and
// still long before the preload's own wait gives up.
TEST_F(PlyrThumbPage, APreloadsWaitHoldsTheDisplayStepsForThreeFrames)
{
    hosttools::require({"convert"});
    jpeg("A.JPG", "red-blue", "640x480", false);
    uint64_t adv2_frame = 0, display_frame = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        plyr_thumb_add_req r = {};
        r.type = 0, r.id = 0;
        std::snprintf(r.name, sizeof r.name, "d:\\A.JPG");
        r.param.pic_mode = 2, r.param.kind = 2, r.param.module_id = W(exif_id), r.param.ratio = 1333;
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_ADD_SLOT, 0, u(&r)), 0);
        soc::dsp_model_faults().dec_counters_stuck = true;
        soc::dsp_model_trace_clear();
        UW *req = nullptr;
        UB *ids = nullptr, *types = nullptr;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 12, u(&req)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 1, u(&ids)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_POOL_BLOCK, 1, u(&types)), 0);
        ids[0] = 0, types[0] = 0;
        req[0] = 1, req[1] = u(ids), req[2] = u(types);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_PRELOAD, 0, u(req)), 0);
        auto first = [](UW code) -> uint64_t {
            for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
                if (t.code == code) return t.frame;
            return 0;
        };
        for (int i = 0; i < 200 && first(dsp_wire::multi_scene_decode_adv_2::code) == 0; i++) dly_tsk(2);
        adv2_frame = first(dsp_wire::multi_scene_decode_adv_2::code);
        ASSERT_NE(adv2_frame, 0u);
        // A page of the last slot (type 2, marked as holding its picture) queued during the wait.
        const UW last[6] = {2, 0, 0, 0, 2, 1000};
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_MARK_SLOT, 0, u(last)), 0);
        static plyr_thumb_entry e;
        std::memset(&e, 0, sizeof e);
        e.type = 2, e.slot_id = 0;
        const W win[4] = {0, 0, 5000, 5000};
        std::memcpy(e.key[0].win[1], win, sizeof win);
        e.key[0].layer = 1;
        plyr_thumb_page_hdr h = {};
        h.type = 0, h.entries = 1, h.keys = 1, h.entries_addr = u(&e);
        ASSERT_EQ(VQP_player_cmd(PLYR_THM_QUEUE_PAGE_2, 0, u(&h)), 0);
        for (int i = 0; i < 300 && first(dsp_wire::multi_scene_display::code) == 0; i++) dly_tsk(10);
        display_frame = first(dsp_wire::multi_scene_display::code);
        for (int i = 0; i < 2000 && !logtext::printed("plyr_thumb_preload_file_ext_zq4: waiting too long... something wrong");
             i++)
            dly_tsk(10);
        soc::dsp_model_faults().dec_counters_stuck = false;
    });
    ASSERT_NE(display_frame, 0u) << "the page is shown while the preload still waits";
    EXPECT_GE(display_frame - adv2_frame, 4u) << "held for three retries";
    EXPECT_LT(display_frame - adv2_frame, 20u) << "not for the preload's whole wait";
    EXPECT_TRUE(logtext::printed("plyr_thumb_preload_file_ext_zq4: waiting too long... something wrong"));
}

}  // namespace

namespace {

// A movie of a page that is a playlist shows its first entry's frame (the playlist service asked
// for it and told the walk is done); a playlist the service cannot read fails the page.
TEST_F(PlyrThumbPage, APlaylistInAPageShowsItsFirstEntry)
{
    hosttools::require({"convert", "ffmpeg"});
    const std::string m = part("B0001.MP4", 40, 30, "-c:a aac", 90000);
    const std::string a = jpeg("A.JPG", "red-blue", "640x480", false);
    const std::vector<want> page = {{"TRIP.PLS", 1, 1, 0}, {"A.JPG", 2, 2, 0}};
    std::vector<UB> luma;
    std::vector<UW> cmds;
    size_t shown = 0, failed = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        plist = {"d:\\B0001.MP4"};
        plist_cmds.clear();
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        luma = page_luma();
        cmds = plist_cmds;
        shown = msg_count(PLYR_THM_MSG_SHOWN);
        plist.clear();
        thm_msgs.clear();
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        failed = msg_count(PLYR_THM_MSG_FAILED);
    });
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(cmds, (std::vector<UW>{PLIST_CMD_OPEN, PLIST_CMD_ENTRY_NAME, PLIST_CMD_LAST_ENTRY}));
    ASSERT_FALSE(luma.empty());
    const d1_win r = fitted(0, 320, 240);
    EXPECT_GE(psnr(luma, r, reference({"", 1, 1, 0}, m, UW(r.w), UW(r.h))), 30.0) << "the entry's first frame";
    const d1_win r1 = fitted(1, 640, 480);
    EXPECT_GE(psnr(luma, r1, reference(page[1], a, UW(r1.w), UW(r1.h))), 30.0);
    EXPECT_EQ(failed, 1u) << "an unreadable playlist fails the page";
    EXPECT_TRUE(logtext::printed("plyr_thumb_open(): cannot read the playlist d:\\TRIP.PLS"));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
