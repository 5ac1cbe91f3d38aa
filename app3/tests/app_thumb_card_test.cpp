// The thumbnail service on a FAT32 card with the real format manager and EXIF demuxer: the
// picture and window chosen for a JPEG without an EXIF thumbnail (made by ffmpeg), one with a
// thumbnail (added by exiftool), and a corrupt file shown with the default ROM's fail picture.
#include <dsp/dsp.h>
#include <mqueue/mqueue.h>
#include <mw/format.h>
#include <mw/stream.h>
#include <mwsys/registry.h>
#include <storage/cfs.h>
#include <storage/mwfio.h>

#include "iso_fixture.h"
#include "app3/app_format.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/app_stream.h"
#include "app3/app_thumb.h"
#include "th_slot_view.h"
#include "plyr_thumb_int.h"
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
