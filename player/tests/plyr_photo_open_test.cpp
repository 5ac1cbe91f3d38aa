// The photo pipe's decode side on the player core with the real photo demux and the DSP model's
// JPEG decoder: pictures ImageMagick and exiftool made on a FAT card, opened by the option word
// (main picture, thumbnail, screennail) with each EXIF orientation; the decoded picture judged
// against djpeg; damaged and unsupported pictures; no output enabled; zoom and pan; the
// picture-in-picture pass and the post-processing callbacks.
#include "plyr_photo_fixture.h"
#include "dsp/sync.h"
#include "mwsys/resource.h"
#include "zq4/dsp_cmd_fields.h"

namespace {

using namespace isotest;

int pp_calls[2];
plyr_photo_pp_rec pp_seen;
int pp_ok(const plyr_photo_pp_rec *r)
{
    pp_calls[0]++;
    pp_seen = *r;
    return 0;
}
int pp_bad(const plyr_photo_pp_rec *)
{
    pp_calls[1]++;
    return -3;
}
const plyr_photo_pp_impl pp_ok_rec = {pp_ok, 1, 2}, pp_bad_rec = {pp_bad, 2, 2};

// Main picture, thumbnail and screennail (none: the main picture) by the option word, with
// each EXIF orientation and a user rotation: state 4, 0xc000000a, the picture the decoder holds
// as djpeg decodes it, the rotation the orientation asks for and the window fitted to it.
TEST_F(PlyrPhotoOpen, TheChosenPictureIsDecodedAndShownWithItsOrientation)
{
    hosttools::require({"convert", "exiftool", "djpeg"});
    struct orient_case {
        int orientation;
        UW rotation;   // the effective code without a user rotation
        UW win_w, win_h, off_x;
    };
    const orient_case cases[] = {
        {1, 0, 640, 480, 0}, {3, 3, 640, 480, 0}, {6, 1, 360, 480, 140}, {8, 2, 360, 480, 140}, {2, 4, 640, 480, 0},
    };
    std::vector<std::string> files;
    for (const orient_case &c : cases)
        files.push_back(picture("O" + std::to_string(c.orientation) + ".JPG", c.orientation, c.orientation == 1));
    const std::string thumb = dir + "/thumb_x.jpg";
    sh("exiftool -b -ThumbnailImage '" + files[0] + "' > '" + thumb + "'");
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        for (size_t i = 0; i < std::size(cases); i++) {
            const orient_case &c = cases[i];
            SCOPED_TRACE("orientation " + std::to_string(c.orientation));
            const std::string name = "d:\\O" + std::to_string(c.orientation) + ".JPG";
            open(name.c_str(), 0);
            EXPECT_EQ(state(), PLYR_PS_DECODED);
            EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_SHOWN});
            const plyr_photo_info pi = info();
            EXPECT_EQ(pi.width, PIC_W);
            EXPECT_EQ(pi.height, PIC_H);
            EXPECT_EQ(pi.cx, W(PIC_W / 2));
            EXPECT_EQ(pi.zoom, 100u);
            EXPECT_EQ(pi.exif_orientation, UW(c.orientation));
            EXPECT_EQ(pi.rotation, c.rotation);
            EXPECT_EQ(G_plyr_photo->win[0].pic_w, c.win_w);
            EXPECT_EQ(G_plyr_photo->win[0].pic_h, c.win_h);
            EXPECT_EQ(G_plyr_photo->win[0].off_x, W(c.off_x));
            UW w = 0, h = 0;
            EXPECT_GE(decoded_psnr(files[i], &w, &h), 30.0);
            EXPECT_EQ(w, PIC_W);
            EXPECT_EQ(h, PIC_H);
            // The output shows it turned as ImageMagick's -auto-orient does, fitted into its window.
            EXPECT_GE(shown_psnr(files[i], "-auto-orient", c.win_w, c.win_h, c.off_x), 30.0);
        }
        // A user half turn on orientation 6 (a quarter turn) gives the other quarter turn.
        open("d:\\O6.JPG", 3u << 12);
        EXPECT_EQ(info().rotation, 2u);
        // The thumbnail by the option word; the screennail falls back to the main picture.
        open("d:\\O1.JPG", 0x2000000u);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        UW w = 0, h = 0;
        EXPECT_GE(decoded_psnr(thumb, &w, &h), 30.0);
        EXPECT_EQ(w, 160u);
        EXPECT_EQ(info().width, 160u);
        EXPECT_EQ(info().choice, 0x2000000u);
        open("d:\\O1.JPG", 0x1000000u);
        EXPECT_GE(decoded_psnr(files[0], &w, &h), 30.0);
        EXPECT_EQ(w, PIC_W);
        posted().clear();
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
    });
}

// A damaged file ends in state 3 with 0xc000000b, a progressive one (not a picture the decoder
// takes) in state 5 with 0xc0000010; with no output enabled an open posts 0xc000000a and
// decodes nothing.
TEST_F(PlyrPhotoOpen, BadPicturesFailAndNoOutputMeansNoDecode)
{
    hosttools::require({"convert", "exiftool", "djpeg"});
    const std::string good = picture("G.JPG", 1, false);
    picture("PROG.JPG", 1, false, "-interlace JPEG");
    const std::string bad = dir + "/BAD.JPG";
    sh("head -c 4000 '" + good + "' > '" + bad + "'; head -c 20000 /dev/urandom >> '" + bad + "'");
    put(bad, "BAD.JPG");
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        open("d:\\BAD.JPG", 0);
        EXPECT_EQ(state(), PLYR_PS_OPEN_FAILED);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_OPEN_FAILED});
        open("d:\\PROG.JPG", 0);
        EXPECT_EQ(state(), PLYR_PS_UNSUPPORTED);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_UNSUPPORTED});
        open("d:\\NONE.JPG", 0);
        EXPECT_EQ(state(), PLYR_PS_OPEN_FAILED);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_OPEN_FAILED});
        // A good picture afterwards shows.
        open("d:\\G.JPG", 0);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_GE(decoded_psnr(good), 30.0);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_SHOWN});
        // No output: the line, state 4, 0xc000000a, and the decoder's count stays.
        vout_state[0] = false;
        const int n = get_decode_pic_number();
        open("d:\\G.JPG", 0);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_SHOWN});
        EXPECT_EQ(get_decode_pic_number(), n);
        EXPECT_TRUE(logged("plyr_photo_open(): Vout_enable[0] 0, Vout_enable[1] 0, no Vout, no decode."));
        vout_state[0] = true;
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
    });
}

// Zoom and pan: the centre moves by the rotation table (mirrored: -dx, +dy), the zoom is kept
// and 0xc000000c posted; a zoom of 0 is refused and keeps the picture; rotate turns it.
TEST_F(PlyrPhotoOpen, ZoomPansByTheRotationAndRotateTurnsThePicture)
{
    hosttools::require({"convert", "exiftool", "djpeg"});
    const std::string f = picture("Z.JPG", 1, false);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        open("d:\\Z.JPG", 4u << 12);   // the user's mirror
        ASSERT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(info().rotation, 4u);
        taken();
        const int n = get_decode_pic_number();
        static UW z[2];
        z[0] = UW(UH(40)) << 16 | UH(W(-20)), z[1] = 200;
        VQP_player_cmd(PLYR_PHOTO_ZOOM | PLYR_CODE_WAIT, 0, u(z));
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(info().cx, W(PIC_W / 2 - 40));
        EXPECT_EQ(info().cy, W(PIC_H / 2 - 20));
        EXPECT_EQ(info().zoom, 200u);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_ZOOMED});
        EXPECT_EQ(get_decode_pic_number(), n + 1);
        // The shown crop follows: half the picture around the centre, mirrored, on the whole output.
        EXPECT_GE(shown_psnr(f, "-crop 320x240+120+100 +repage -flop", PIC_W, PIC_H, 0), 30.0);
        z[0] = 0, z[1] = 0;
        VQP_player_cmd(PLYR_PHOTO_ZOOM | PLYR_CODE_WAIT, 0, u(z));
        EXPECT_EQ(info().zoom, 200u);
        EXPECT_TRUE(taken().empty());
        EXPECT_EQ(get_decode_pic_number(), n + 1);
        // A quarter turn: the window turns with it and the picture is decoded again.
        VQP_player_cmd(PLYR_PHOTO_ROTATE | PLYR_CODE_WAIT, 0, 1u << 12);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(info().rotation, 1u);
        EXPECT_EQ(G_plyr_photo->win[0].pic_w, 360u);
        EXPECT_EQ(get_decode_pic_number(), n + 2);
        EXPECT_GE(shown_psnr(f, "-crop 320x240+120+100 +repage -rotate 90", 360, 480, 140), 30.0);
        // An output change: the set-up is invalid, then changed: decoded again on what is there.
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_CHANGE_INVALID, 0, 0), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_VOUT_CHANGED, 0, 0), 0);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(get_decode_pic_number(), n + 3);
        EXPECT_EQ(G_plyr_photo->vout_enable[0], 1);
        // A grid of 2 x 2: the cells whose table byte is above the index get black frames in the
        // decoded picture, the others none.
        static const UB cells[4] = {1, 0, 0, 1};
        static UW grid[3];
        grid[0] = 2, grid[1] = 2u << 16 | 2u, grid[2] = u(cells);
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_GRID, 0, u(grid)), 0);
        open("d:\\Z.JPG", 0);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        UW ya = 0, uva = 0, pitch = 0, w = 0, h = 0;
        ASSERT_EQ(get_decode_jpeg_pic_info(&ya, &uva, &pitch, &w, &h), 0);
        const UB *y = reinterpret_cast<const UB *>(uintptr_t(ya));
        const UB *c = reinterpret_cast<const UB *>(uintptr_t(uva));
        EXPECT_EQ(y[size_t(100) * pitch + 0], 16);           // cell (0, 0): left edge
        EXPECT_EQ(y[size_t(1) * pitch + 100], 16);           // its top edge
        EXPECT_EQ(c[size_t(0) * pitch + 100], 128);
        EXPECT_EQ(y[size_t(360) * pitch + 639], 16);         // cell (1, 1): right edge
        EXPECT_NE(y[size_t(100) * pitch + 320], 16);         // cell (0, 1): no frame
        EXPECT_NE(y[size_t(1) * pitch + 500], 16);
        grid[0] = 0;
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_GRID, 0, u(grid)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
    });
}

// The picture-in-picture pass fills the application's buffer black and fits the picture into
// it (judged against djpeg's picture scaled by ImageMagick); at zoom 150 the picture is decoded
// at 100 for the pass and again at 150; the callbacks get the decoded picture, a failing one is
// logged and the other still runs.
TEST_F(PlyrPhotoOpen, ThePictureInPicturePassAndThePostProcessingCallbacks)
{
    hosttools::require({"convert", "exiftool", "djpeg"});
    const std::string f = picture("P.JPG", 1, false);
    // ImageMagick's reference: djpeg's luma sampled to 176 x 132 as the pass places it (a ratio
    // that is no whole number, so that the two nearest-neighbour samplers do not tie).
    UW rw = 0, rh = 0;
    djpeg_luma(f, &rw, &rh);
    sh("convert '" + f + ".pgm' -sample 176x132! gray:'" + dir + "/ref.gray'");
    std::ifstream in(dir + "/ref.gray", std::ios::binary);
    const std::vector<UB> ref(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(ref.size(), 176u * 132u);
    static std::vector<UB> luma(192 * 144), chroma(192 * 72);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        pp_calls[0] = pp_calls[1] = 0;
        const int bad = VQP_player_cmd(PLYR_PHOTO_FUNC_PP_REGISTER, 0, u(&pp_bad_rec));
        const int ok = VQP_player_cmd(PLYR_PHOTO_FUNC_PP_REGISTER, 0, u(&pp_ok_rec));
        ASSERT_GE(bad, 0);
        ASSERT_GE(ok, 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_PP_ENABLE, 0, UW(bad)), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_PP_ENABLE, 0, UW(ok)), 0);
        std::fill(luma.begin(), luma.end(), 200);
        std::fill(chroma.begin(), chroma.end(), 50);
        static plyr_photo_yuv buf;
        buf = {u(luma.data()), u(chroma.data()), 192, 176, 132};
        static UW pb[2];
        pb[0] = 0, pb[1] = u(&buf);
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_PIP_BUF, 0, u(pb)), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_PHOTO_FUNC_PIP, 0, 1), 0);
        int n = get_decode_pic_number();
        open("d:\\P.JPG", 0);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(get_decode_pic_number(), n + 1);   // at 100: the pass and the outputs
        EXPECT_EQ(taken(), (std::vector<UW>{PLYR_PHOTO_MSG_PIP_DONE, PLYR_PHOTO_MSG_SHOWN}));
        EXPECT_EQ(pp_calls[0], 1);
        pp_calls[0] = pp_calls[1] = 0;
        n = get_decode_pic_number();
        static UW z[2];
        z[0] = 0, z[1] = 150;
        VQP_player_cmd(PLYR_PHOTO_ZOOM | PLYR_CODE_WAIT, 0, u(z));
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(get_decode_pic_number(), n + 2);   // at 100 for the pass, at 150 for the outputs
        const std::vector<UW> msgs = taken();
        EXPECT_EQ(msgs, (std::vector<UW>{PLYR_PHOTO_MSG_PIP_DONE, PLYR_PHOTO_MSG_ZOOMED}));
        // The 4:3 picture fills the 176 x 132 buffer; what lies past its width in the pitch stays.
        EXPECT_EQ(G_plyr_photo->pip_place[0][2], 176u);
        EXPECT_EQ(G_plyr_photo->pip_place[0][3], 132u);
        EXPECT_GE(psnr(luma.data(), 192, ref.data(), 176, 176, 132), 30.0);
        EXPECT_EQ(luma[180], 200);
        EXPECT_EQ(chroma[180], 50);
        EXPECT_EQ(pp_calls[0], 1);
        EXPECT_EQ(pp_calls[1], 1);
        EXPECT_TRUE(logged(("Detect the " + std::to_string(bad) + "th postproc process fail").c_str()));
        EXPECT_EQ(pp_seen.out[0].width, PIC_W);
        EXPECT_EQ(pp_seen.out[0].height, PIC_H);
        EXPECT_NE(pp_seen.out[0].luma, 0u);
        EXPECT_EQ(pp_seen.out[1].luma, 0u);   // output 1 is off
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
    });
}

// The application's request: the picture is read through the stream record it names, and every
// block of the message pool a command came in (request and path; a zoom's, a cross effect's) is
// given back, in play and in idle, whatever the open came to.
int counted_reads;
stream_io_ops counting_ops;
int counting_read(stream_handle *h, UW size, void *buf)
{
    counted_reads++;
    return str_fio_ops.read(h, size, buf);
}

TEST_F(PlyrPhotoOpen, TheApplicationsRequestReadsThroughItsStreamAndGivesItsBlocksBack)
{
    hosttools::require({"convert", "exiftool"});
    picture("S.JPG", 1, false);
    counting_ops = str_fio_ops;
    counting_ops.read = counting_read;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        const auto pool_free = [] {
            T_RMPL r{};
            ref_mpl(G_player.mpl_id, &r);
            return r.fmplsz;
        };
        const SIZE before = pool_free();
        counted_reads = 0;
        open("d:\\S.JPG", 0, u(&counting_ops));
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_GT(counted_reads, 0);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_SHOWN});
        // The file stream when the request names none; more opens than the pool holds blocks for.
        counted_reads = 0;
        for (int i = 0; i < 60; i++) open(i % 3 ? "d:\\S.JPG" : "d:\\NONE.JPG", 0);
        EXPECT_EQ(counted_reads, 0);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(pool_free(), before);
        for (UW code : {UW(PLYR_PHOTO_ZOOM), UW(PLYR_PHOTO_CROSS)}) {
            void *b = nullptr;
            ASSERT_EQ(mw_plyr_mpl_hdlr(8, &b), E_OK);
            static_cast<UW *>(b)[0] = code == PLYR_PHOTO_ZOOM ? 0 : UW(-1);
            static_cast<UW *>(b)[1] = code == PLYR_PHOTO_ZOOM ? 120 : UW(-1);
            VQP_player_cmd(code | PLYR_CODE_WAIT, 0, u(b));
        }
        EXPECT_EQ(info().zoom, 120u);
        EXPECT_EQ(pool_free(), before);
        // In idle an open shows nothing and its blocks still go back.
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
        open("d:\\S.JPG", 0);
        EXPECT_EQ(state(), PLYR_PS_IDLE);
        EXPECT_EQ(pool_free(), before);
    });
}

}  // namespace

namespace {

// The cross effect: refused below 5 output buffers in the resource manager's mode record; with
// them, (255 steps, 500 ms) on a 29.97 Hz output gives 14 frames of 18 each, the decoder is set
// up with them and the next picture's alpha, read from the decoder, falls to 0 over those frames;
// a zoom waits for it before it decodes (and fades) again. (-1, -1) switches it off without a decode, (0, 0) with one that fades no
// more.
TEST_F(PlyrPhotoOpen, TheCrossEffectFadesTheNextPictureInOverItsFrames)
{
    hosttools::require({"convert", "exiftool"});
    picture("A.JPG", 1, false);
    picture("B.JPG", 1, false, "-negate");
    std::vector<UW> alphas;
    UW setup[3] = {9, 9, 9};
    W decodes_off = -1, decodes_redecode = -1;
    UW alpha_after_zoom = 99, alpha_after_off = 99, zoom_ms = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        open("d:\\A.JPG", 0);
        ASSERT_EQ(state(), PLYR_PS_DECODED);
        auto cross = [](UW a, UW b) {
            void *blk = nullptr;
            ASSERT_EQ(mw_plyr_mpl_hdlr(8, &blk), E_OK);
            static_cast<UW *>(blk)[0] = a, static_cast<UW *>(blk)[1] = b;
            VQP_player_cmd(PLYR_PHOTO_CROSS | PLYR_CODE_WAIT, 0, u(blk));
        };
        cross(255, 500);
        EXPECT_TRUE(logtext::printed("[Player_Photo]: Could not support cross_effect under vout_buf < 5"));
        EXPECT_EQ(G_plyr_photo->cross_frames, 0u);
        UB cfg[MW_RES_CFG_SIZE];
        std::memcpy(cfg, mw_res_get_cfg(1), sizeof cfg);
        cfg[100] = 5;
        ASSERT_EQ(mw_res_set_cfg(cfg), 0);
        soc::dsp_model_trace_clear();
        cross(255, 500);
        EXPECT_EQ(G_plyr_photo->cross_frames, 14u);
        EXPECT_EQ(G_plyr_photo->cross_step, 18u);
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
            if (t.code == dsp_wire::jpeg_decoding_setup::code) setup[0] = t.words[2], setup[1] = t.words[3], setup[2] = t.words[4];
        open("d:\\B.JPG", 0);
        ASSERT_EQ(state(), PLYR_PS_DECODED);
        for (int i = 0; i < 40; i++) {
            UW a = 0;
            ASSERT_EQ(get_jpeg_decode_alpha(&a), 0);
            alphas.push_back(a);
            if (a == 0) break;
            iav_wait_vsync(1, 100);
        }
        open("d:\\A.JPG", 0);
        // The zoom right after the open waits for the rest of that picture's fade before its own.
        UW before_zoom = 99;
        get_jpeg_decode_alpha(&before_zoom);
        EXPECT_GT(before_zoom, 150u);
        static UW z[2];
        z[0] = 0, z[1] = 150;
        SYSTIM t0 = {}, t1 = {};
        get_tim(&t0);
        VQP_player_cmd(PLYR_PHOTO_ZOOM | PLYR_CODE_WAIT, 0, u(z));
        get_tim(&t1);
        zoom_ms = t1.ltime - t0.ltime;
        while (get_jpeg_decode_alpha(&alpha_after_zoom) == 0 && alpha_after_zoom != 0) iav_wait_vsync(1, 100);
        const int n = get_decode_pic_number();
        cross(UW(-1), UW(-1));
        decodes_off = get_decode_pic_number() - n;
        cross(0, 0);
        decodes_redecode = get_decode_pic_number() - n;
        get_jpeg_decode_alpha(&alpha_after_off);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
    });
    EXPECT_EQ((std::vector<UW>(setup, setup + 3)), (std::vector<UW>{255, 18, 14}));
    ASSERT_GE(alphas.size(), 2u);
    EXPECT_GT(alphas.front(), 200u);
    EXPECT_EQ(alphas.back(), 0u);
    for (size_t i = 1; i < alphas.size(); i++) EXPECT_LE(alphas[i], alphas[i - 1]);
    EXPECT_GE(alphas.size(), 12u);
    EXPECT_LE(alphas.size(), 16u);
    // The rest of the fade (about ten 60 Hz frames) came before the zoom's own decode (~50 ms).
    EXPECT_GE(zoom_ms, 150u);
    EXPECT_EQ(alpha_after_zoom, 0u);
    EXPECT_FALSE(logtext::printed("PLYR_PHOTO: Cannot wait alpha zero..."));
    EXPECT_EQ(decodes_off, 0);
    EXPECT_EQ(decodes_redecode, 1);
    EXPECT_EQ(alpha_after_off, 0u);
}

}  // namespace
