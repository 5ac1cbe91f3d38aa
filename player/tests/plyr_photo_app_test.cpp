// The application library's photo open, zoom and stop on the real photo pipe: the checks and the
// 24-byte request of the playback library, the photo demux on a FAT card and the DSP model's
// decoder, what output 0 shows judged against ImageMagick's -auto-orient.
#include "plyr_photo_fixture.h"

#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/app_stream.h"
#include "mw/stream.h"

namespace {

using namespace isotest;

class AppPhotoPlay : public PlyrPhotoOpen {
protected:
    // The playback library over the photo pipe the fixture made (player pipe 0).
    static void app_up()
    {
        app_pipe_reset();
        app_pipe_handles[APP_PH_PLYR_PHOTO] = 0;
        app_pback_reset();
        ASSERT_EQ(app_stream_init(), 0);
        // The back-ends the fixture's services started already keep the ids they have.
        for (const auto &[type, ops] : {std::pair{UW(APP_STREAM_FILE), &str_fio_ops}, std::pair{UW(APP_STREAM_ASYNC), &str_aio_ops}})
            for (UW id = 0; app_stream_ids[type] < 0 && id < STREAM_BACKENDS; id++) {
                const stream_io_ops *o = nullptr;
                if (VQP_stream_cmd(MW_STREAM_CREATE, id, u(&o)) == 0 && o == ops) app_stream_ids[type] = INT(id);
                if (o) VQP_stream_cmd(MW_STREAM_DELETE, u(&o), 0);
            }
        ASSERT_GE(app_stream_ids[APP_STREAM_FILE], 0);
        ASSERT_GE(app_stream_ids[APP_STREAM_ASYNC], 0);
    }
    // The open is queued: its end is the message it posts (bounded, virtual time).
    static W settled()
    {
        const auto ended = [] {
            for (UW id : posted())
                if (id == PLYR_PHOTO_MSG_SHOWN || id == PLYR_PHOTO_MSG_OPEN_FAILED || id == PLYR_PHOTO_MSG_UNSUPPORTED)
                    return true;
            return false;
        };
        for (int i = 0; i < 500 && !ended(); i++) dly_tsk(10);
        return state();
    }
    static SIZE pool_free()
    {
        T_RMPL r{};
        ref_mpl(G_player.mpl_id, &r);
        return r.fmplsz;
    }
};

// A photo opened by the application shows turned by its EXIF orientation and fitted into output
// 0's window, with the library's callback registered, enabled and run on the decoded picture; the
// library's zoom magnifies it around the centre; a file that is no image reaches no pipe; the stop
// leaves the pipe ready; the player's message pool is whole again afterwards.
TEST_F(AppPhotoPlay, TheApplicationShowsZoomsAndStopsAPhoto)
{
    hosttools::require({"convert", "exiftool", "djpeg"});
    const std::string f = picture("APP6.JPG", 6, true);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        ASSERT_NO_FATAL_FAILURE(app_up());
        const SIZE before = pool_free();
        const int n = get_decode_pic_number();
        EXPECT_EQ(app_pback_photo_open("d:\\APP6.JPG", 0), 0);
        EXPECT_EQ(settled(), PLYR_PS_DECODED);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_SHOWN});
        EXPECT_EQ(get_decode_pic_number(), n + 1);
        EXPECT_EQ(info().rotation, 1u);
        EXPECT_GE(shown_psnr(f, "-auto-orient", 360, 480, 140), 30.0);
        ASSERT_NE(G_plyr_photo->pp_impl[0], nullptr);   // the library's callback, run by the pass
        EXPECT_EQ(G_plyr_photo->pp_on[0], 1);
        // The thumbnail by the option word, as the library passes its argument on.
        EXPECT_EQ(app_pback_photo_open("d:\\APP6.JPG", 0x2000000u), 0);
        EXPECT_EQ(settled(), PLYR_PS_DECODED);
        EXPECT_EQ(info().width, 160u);
        EXPECT_EQ(G_plyr_photo->pp_impl[1], nullptr);   // registered once
        taken();
        // Back to the main picture, then the library's zoom at the centre: the middle half turned.
        EXPECT_EQ(app_pback_photo_open("d:\\APP6.JPG", 0), 0);
        EXPECT_EQ(settled(), PLYR_PS_DECODED);
        taken();
        EXPECT_EQ(app_pback_photo_zoom(0, 0, 200), 0);
        EXPECT_EQ(info().zoom, 200u);
        EXPECT_EQ(taken(), std::vector<UW>{PLYR_PHOTO_MSG_ZOOMED});
        EXPECT_GE(shown_psnr(f, "-crop 320x240+160+120 +repage -rotate 90", 360, 480, 140), 30.0);
        // A file that is not an image: refused by the library, the picture stays.
        EXPECT_EQ(app_pback_photo_open("d:\\NONE.JPG", 0), -1);
        dly_tsk(50);
        EXPECT_EQ(state(), PLYR_PS_DECODED);
        EXPECT_EQ(app_pback_photo_stop(0), 0);
        EXPECT_EQ(state(), PLYR_PS_READY);
        EXPECT_EQ(pool_free(), before);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
    });
}

}  // namespace
