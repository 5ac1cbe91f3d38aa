// The thumbnail service on a FAT32 card with the real format manager and EXIF demuxer: the
// picture and window chosen for a JPEG without an EXIF thumbnail (made by ffmpeg), one with a
// thumbnail (added by exiftool), and a corrupt file shown with the default ROM's fail picture.
#include <cmath>

#include <dsp/dsp.h>
#include <dispmw/d1.h>
#include <dsp/iav_still.h>
#include <mqueue/mqueue.h>
#include <mw/format.h>
#include <mw/stream.h>
#include <mwsys/registry.h>
#include <storage/cfs.h>
#include <storage/mwfio.h>

#include "dsp_player.h"
#include "iso_fixture.h"
#include "app3/app_format.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/app_stream.h"
#include "app3/app_thumb.h"
#include "th_slot_view.h"
#include "plyr_thumb_int.h"
#include "testsupport/mw_fakes.h"
#include <player/plyr_api.h>
#include <player/plyr_core.h>

namespace {

using hosttools::sh;

std::vector<th_motion_req> &adds()
{
    static std::vector<th_motion_req> a;
    return a;
}

// A thumbnail player that takes motion-file requests (handles from 0) and memory requests.
int player(UW cmd, UW p1, UW p2)
{
    static std::vector<std::unique_ptr<uint8_t[]>> blocks;
    if (cmd == PB_CMD_POOL_BLOCK) {
        blocks.emplace_back(new uint8_t[p1]());
        *reinterpret_cast<void **>(static_cast<uintptr_t>(p2)) = blocks.back().get();
        return 0;
    }
    if (cmd == TH_CMD_ADD) {
        adds().push_back(th_slot_view(*reinterpret_cast<const plyr_thumb_add_req *>(static_cast<uintptr_t>(p2))));
        return static_cast<int>(adds().size()) - 1;
    }
    return 0;
}
int zero() { return 0; }
int three(UW, UW, UW) { return 0; }
int status(UW) { return 0; }

class AppThumbCard : public isotest::IsoMux {
protected:
    std::string logged;
    bool logged_has(const std::string &s)
    {
        log_flush();
        logged += console->take_output();
        return logged.find(s) != std::string::npos;
    }
    void card()
    {
        hosttools::require({"ffmpeg", "exiftool", "mcopy", "mmd"});
        make_card("-F 32", 65536);
        const std::string pic = dir + "/pic.jpg", cap = dir + "/cap.jpg", thm = dir + "/thm.jpg", bad = dir + "/bad.jpg";
        const std::string rom = std::string(ZQ4_SOURCE_DIR) + "/host/zq4sim/default_rom/invalid.jpg";
        int st = 0;
        const std::string o =
            sh("ffmpeg -v error -f lavfi -i testsrc=size=640x480 -frames:v 1 '" + pic + "' && cp '" + pic + "' '" + cap +
                   "' && ffmpeg -v error -f lavfi -i testsrc=size=160x120 -frames:v 1 '" + thm +
                   "' && exiftool -q -overwrite_original '-ThumbnailImage<=" + thm + "' '" + cap +
                   "' && head -c 3000 /dev/urandom > '" + bad + "' && mmd -i '" + img + "' ::/DCIM ::/DCIM/100MEDIA && mcopy -i '" +
                   img + "' '" + pic + "' ::/DCIM/100MEDIA/PIC0001.JPG && mcopy -i '" + img + "' '" + cap +
                   "' ::/DCIM/100MEDIA/CAP0001.JPG && mcopy -i '" + img + "' '" + bad +
                   "' ::/DCIM/100MEDIA/BAD0001.JPG && mcopy -i '" + img + "' '" + rom + "' ::/INVALID.JPG 2>&1",
               &st);
        ASSERT_EQ(st, 0) << o;
    }
    static void services()
    {
        irq_table_reset();
        ASSERT_EQ(rtc_init(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        ASSERT_EQ(cfs_init(), 0);
        mw_set_active_slot(3);
        ASSERT_EQ(mw_fio_init(), 0);
        ASSERT_EQ(app_stream_init(), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        app_format_reset();
        ASSERT_EQ(app_format_register_demuxers(), 0);
        static const mw_component_ops ops = {.init = zero, .lock = zero, .unlock = zero, .set = three, .get = three,
                                             .command = player, .status = status};
        int idx = -1;
        mw_role_register(MW_ROLE_PLAYER, &ops, &idx);
        app_pipe_reset();
        app_pipe_handles[APP_PH_PLYR_THUMB] = 14;
        app_pback_thumb_reset();
        adds().clear();
    }
};

}  // namespace

TEST_F(AppThumbCard, PicturesOfRealFiles)
{
    card();
    static int no_fail = 0, plain = -9, with_thm = -9, corrupt = -9;
    static W plain_mode = -1, thm_mode = -1, bad_mode = -1;
    with_card([this] {
        services();
        add_file_setting s{};
        s.layout = 1;
        no_fail = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\BAD0001.JPG", 0, 0, &s);
        EXPECT_TRUE(logged_has("No thumbnail fail file registered"));
        app_pback_thumb_set_fail_file("D:\\INVALID.JPG");
        s = add_file_setting{};
        s.layout = 1;
        plain = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\PIC0001.JPG", 0, 1, &s);
        plain_mode = s.mode;
        s = add_file_setting{};
        s.layout = 1;
        with_thm = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\CAP0001.JPG", 0, 2, &s);
        thm_mode = s.mode;
        s = add_file_setting{};
        s.layout = 1, s.mode = 3;
        corrupt = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\BAD0001.JPG", 0, 3, &s);
        bad_mode = s.mode;
    });
    EXPECT_EQ(no_fail, -1);
    ASSERT_EQ(adds().size(), 3u);
    // no EXIF thumbnail: the main picture, its centred square
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(plain_mode, 1);
    EXPECT_EQ(adds()[0].mode, 1);
    EXPECT_EQ(adds()[0].src_x, 80);
    EXPECT_EQ(adds()[0].src_w, 480);
    EXPECT_EQ(adds()[0].src_h, 480);
    // the EXIF thumbnail (160 x 120 of a 640 x 480 picture): its centred square
    EXPECT_EQ(with_thm, 1);
    EXPECT_EQ(thm_mode, 0);
    EXPECT_EQ(adds()[1].src_x, 20);
    EXPECT_EQ(adds()[1].src_w, 120);
    // the corrupt file: the fail picture (160 x 120, no thumbnail of its own), mode 0
    EXPECT_EQ(corrupt, 2);
    EXPECT_EQ(bad_mode, 0);
    EXPECT_STREQ(adds()[2].name, "D:\\INVALID.JPG");
    EXPECT_EQ(adds()[2].src_w, 120);
    EXPECT_EQ(adds()[2].src_x, 20);
    fsck();
}

namespace {

// The real player core with its thumbnail pipe behind VQP_player_cmd.
void real_player()
{
    ASSERT_EQ(mq_mem_init(), 0);
    ASSERT_EQ(iav_init(), 0);
    G_plyr_thumb = nullptr;
    int idx = -1;
    ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
    int type = -1, id = -1;
    ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, static_cast<UW>(reinterpret_cast<uintptr_t>(&plyr_thumb_pipe_ops)),
                             static_cast<UW>(reinterpret_cast<uintptr_t>(&type))),
              0);
    ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, static_cast<UW>(type), static_cast<UW>(reinterpret_cast<uintptr_t>(&id))), 0);
    app_pipe_handles[APP_PH_PLYR_THUMB] = id;
}

}  // namespace

// The service's requests as the thumbnail pipe itself reads them: each file lands in the slot the
// page asked for with its name, picture and windows, a slot outside the small buffers is refused,
// and a page drawn from the slots is queued with their ids and file identities.
TEST_F(AppThumbCard, FilesLandInTheRealThumbnailPipesSlots)
{
    card();
    static int plain = -9, with_thm = -9, corrupt = -9, beyond = -9, drawn = -9;
    static plyr_thumb_param prm[3];
    static char names[3][64];
    static UB used[3];
    static plyr_thumb_page_hdr queued;
    static plyr_thumb_entry entry0;
    static UW type0 = 0;
    with_card([this] {
        services();
        real_player();
        app_pback_thumb_set_fail_file("D:\\INVALID.JPG");
        add_file_setting s{};
        s.layout = 1;
        plain = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\PIC0001.JPG", 0, 4, &s);
        s = add_file_setting{};
        s.layout = 1, s.time = 0;
        with_thm = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\CAP0001.JPG", 0, 7, &s);
        s = add_file_setting{};
        s.layout = 1;
        corrupt = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\BAD0001.JPG", 0, 9, &s);
        plyr_thumb_pipe *p = G_plyr_thumb;
        ASSERT_NE(p, nullptr);
        type0 = p->count0;
        s = add_file_setting{};
        s.layout = 1;
        beyond = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\PIC0001.JPG", 0, static_cast<UB>(p->count0), &s);
        const int slots[3] = {4, 7, 9};
        for (int i = 0; i < 3; i++) {
            prm[i] = p->param[slots[i]];
            memcpy(names[i], p->names[slots[i]], sizeof names[i]);
            used[i] = p->used[slots[i]];
        }
        pbthumb_draw_item it{};
        it.kind = 0, it.handle = 7, it.time = 0;
        it.frames[0] = pbthumb_keyframe{100, 200, 3000, 3000, 100, 200, 3000, 3000, 255, 0, 1, {}};
        pbthumb_draw_list l{0, 1, 1, 0, &it};
        drawn = app_pback_thumb_draw(&l);
        queued = G_plyr_thumb_ring[0].hdr;
        entry0 = G_plyr_thumb_ring[0].entry[0];
        VQP_player_cmd(PLYR_CMD_RELEASE, static_cast<UW>(app_pipe_handles[APP_PH_PLYR_THUMB]), 0);
    });
    EXPECT_EQ(plain, 4);
    EXPECT_EQ(with_thm, 7);
    EXPECT_EQ(corrupt, 9);
    EXPECT_EQ(beyond, -1);
    EXPECT_TRUE(logged_has("invalid for type 0 buffer")) << type0;
    for (UB u8 : used)
        EXPECT_EQ(u8, 1);
    // the main picture (no EXIF thumbnail), cropped to its centred square
    EXPECT_STREQ(names[0], "D:\\DCIM\\100MEDIA\\PIC0001.JPG");
    EXPECT_EQ(prm[0].pic_mode, 1);
    EXPECT_EQ(prm[0].kind, TH_SRC_JPEG);
    EXPECT_EQ(prm[0].ratio, 1000);
    EXPECT_EQ((std::vector<int>{prm[0].crop_x, prm[0].crop_y, prm[0].crop_w, prm[0].crop_h}), (std::vector<int>{80, 0, 480, 480}));
    // the EXIF thumbnail, the module that demuxes it
    EXPECT_STREQ(names[1], "D:\\DCIM\\100MEDIA\\CAP0001.JPG");
    EXPECT_EQ(prm[1].pic_mode, 0);
    EXPECT_EQ((std::vector<int>{prm[1].crop_x, prm[1].crop_w}), (std::vector<int>{20, 120}));
    EXPECT_NE(prm[1].module_id, 0);
    // the unreadable file: the fail picture
    EXPECT_STREQ(names[2], "D:\\INVALID.JPG");
    EXPECT_EQ(prm[2].pic_mode, 0);
    // the drawn page names the slot and its file identity
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(queued.entries, 1);
    EXPECT_EQ(queued.keys, 1);
    EXPECT_EQ(entry0.type, 0);
    EXPECT_EQ(entry0.slot_id, 7u);
    EXPECT_EQ(entry0.file_id, prm[1].file_id);
    EXPECT_EQ(entry0.key[0].layer, 1);
    EXPECT_EQ(entry0.key[0].win[1][2], 3000);
    fsck();
}

namespace {

constexpr UW SCR_W = 960, SCR_H = 480;

double window_psnr(const std::vector<UB> &page, const d1_win &r, const std::vector<UB> &ref)
{
    if (ref.size() != size_t(r.w) * r.h || page.size() < size_t(SCR_W) * SCR_H) return 0;
    double se = 0;
    for (W y = 0; y < r.h; y++)
        for (W x = 0; x < r.w; x++) {
            const double d = double(page[size_t(r.y + y) * SCR_W + size_t(r.x + x)]) - ref[size_t(y) * r.w + x];
            se += d * d;
        }
    const double mse = se / (double(r.w) * r.h);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// The whole road of a thumbnail page from the application library to the display: the service
// adds two card files to the real thumbnail pipe, asks for their decoding and draws a page of
// them; the DSP model's page then holds, in each item's window (fitted to its square), the part
// of the picture the service chose, against ImageMagick's crop of the file at that size.
TEST_F(AppThumbCard, APageDrawnByTheServiceReachesTheDisplay)
{
    hosttools::require({"convert"});
    card();
    // Pictures by ImageMagick (a gradient each), the second with exiftool's thumbnail.
    const std::string pic = dir + "/im.jpg", cap = dir + "/imt.jpg", thm = dir + "/imthm.jpg";
    int st = 0;
    const std::string o = sh("convert -size 640x480 gradient:red-blue -quality 92 '" + pic + "' && convert -size 640x480 "
                             "gradient:white-darkred -quality 92 '" + cap + "' && convert -size 160x120 gradient:white-darkred "
                             "-quality 80 '" + thm + "' && exiftool -q -overwrite_original '-ThumbnailImage<=" + thm + "' '" +
                                 cap + "' && mcopy -i '" + img + "' '" + pic + "' ::/DCIM/100MEDIA/IMG0001.JPG && mcopy -i '" +
                                 img + "' '" + cap + "' ::/DCIM/100MEDIA/IMG0002.JPG 2>&1",
                             &st);
    ASSERT_EQ(st, 0) << o;
    static int added[2] = {-9, -9}, decode = -9, drawn = -9;
    static std::vector<UB> luma;
    static W fitted[2][4];
    with_card([this] {
        services();
        ASSERT_TRUE(isotest::dsp_in_decode()) << coretest::kernel_console();
        real_player();
        testsupport::display_fake::get().install();
        testsupport::display_fake::get().on(D1_CMD_CHECK_VOUT_STATE, [](UW ch, UW) { return ch == 1 ? 1 : 0; });
        testsupport::display_fake::get().on(D1_CMD_CHAN_INFO, [](UW, UW rec) {
            auto *c = reinterpret_cast<d1_chan *>(static_cast<uintptr_t>(rec));
            memset(c, 0, sizeof *c);
            c->vout_w = SCR_W, c->vout_h = SCR_H;
            return 0;
        });
        const UW pipe = static_cast<UW>(app_pipe_handles[APP_PH_PLYR_THUMB]);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_2, pipe, 0x80000000u), 0);
        add_file_setting s{};
        s.layout = 1;
        added[0] = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\IMG0001.JPG", 0, 0, &s);
        s = add_file_setting{};
        s.layout = 1;
        added[1] = app_pback_thumb_add_motion_file("D:\\DCIM\\100MEDIA\\IMG0002.JPG", 0, 1, &s);
        const UB handles[2] = {0, 1}, flags[2] = {0, 0};
        decode = app_pback_thumb_decode(2, handles, flags, 1);
        const UW before = plyr_thumb_decoded_count();
        pbthumb_draw_item it[2]{};
        for (int i = 0; i < 2; i++) {
            it[i].kind = 0, it[i].handle = static_cast<UW>(i);
            it[i].frames[0] = pbthumb_keyframe{500 + 5000 * i, 2000, 3000, 5000, 500 + 5000 * i, 2000, 3000, 5000, 255, 0, 1, {}};
            const W px[4] = {W((500 + 5000 * i) * SCR_W / 10000), W(2000 * SCR_H / 10000), W(3000 * SCR_W / 10000),
                             W(5000 * SCR_H / 10000)};
            d1_chan c{};
            c.vout_w = SCR_W, c.vout_h = SCR_H;
            plyr_thumb_fit_motion(G_plyr_thumb, px, 1000, 0, c, fitted[i]);
            fitted[i][0] &= ~1, fitted[i][1] &= ~1;
        }
        pbthumb_draw_list l{0, 2, 1, 0, it};
        drawn = app_pback_thumb_draw(&l);
        for (int i = 0; i < 300 && plyr_thumb_decoded_count() == before; i++)
            dly_tsk(10);
        UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
        get_decode_jpeg_pic_info(&y, &uv, &pitch, &w, &h);
        if (y && w == SCR_W && h == SCR_H && pitch == SCR_W) {
            const UB *p = reinterpret_cast<const UB *>(static_cast<uintptr_t>(y));
            luma.assign(p, p + size_t(SCR_W) * SCR_H);
        }
        VQP_player_cmd(PLYR_CMD_RELEASE, pipe, 0);
    });
    EXPECT_EQ(added[0], 0);
    EXPECT_EQ(added[1], 1);
    EXPECT_EQ(decode, 0);
    EXPECT_EQ(drawn, 0);
    ASSERT_FALSE(luma.empty());
    // The main picture's centred square; the EXIF thumbnail's centred square.
    const std::string src[2] = {pic, thm};
    const std::string crop[2] = {"480x480+80+0", "120x120+20+0"};
    for (int i = 0; i < 2; i++) {
        const d1_win r = {fitted[i][0], fitted[i][1], fitted[i][2], fitted[i][3]};
        const std::string raw = dir + "/ref.y";
        sh("convert '" + src[i] + "' -crop " + crop[i] + " +repage -resize " + std::to_string(r.w) + "x" + std::to_string(r.h) +
           "! -colorspace YCbCr -channel R -separate -depth 8 gray:'" + raw + "'");
        FILE *f = fopen(raw.c_str(), "rb");
        std::vector<UB> ref(size_t(r.w) * r.h);
        const size_t n = f ? fread(ref.data(), 1, ref.size(), f) : 0;
        if (f) fclose(f);
        if (n != ref.size()) ref.clear();
        EXPECT_GE(window_psnr(luma, r, ref), 30.0) << "item " << i << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}
