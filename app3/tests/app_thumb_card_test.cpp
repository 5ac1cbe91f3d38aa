// The thumbnail service on a FAT32 card with the real format manager and EXIF demuxer: the
// picture and window chosen for a JPEG without an EXIF thumbnail (made by ffmpeg), one with a
// thumbnail (added by exiftool), and a corrupt file shown with the default ROM's fail picture.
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
        adds().push_back(*reinterpret_cast<const th_motion_req *>(static_cast<uintptr_t>(p2)));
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
