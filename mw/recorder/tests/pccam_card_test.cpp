// The PC-camera recorder's movie recording end to end: its state request from idle to STM_MRECORD
// and back, the encoder set-up and its own movie recorder programming the DSP model's encoder,
// its mux glue's movie stream writing an MP4 through the mux manager onto a FAT32 card image with
// the DCF naming; the clip is judged by ffprobe, ffmpeg and fsck.fat.
#include "log_text.h"
#include "movie_card_fixture.h"
#include "recorder/pccam_recorder.h"

namespace moviecard {
namespace {

class PccamCard : public MovieCard {};

// Three seconds of a PC-camera recording at 320 x 240, 29.97 frames a second (M 1, N 15), video
// only ("mwaudio=disable"): one clip on the card whose H.264 stream ffprobe reads at that size
// with every picture the encoder coded in it at 29.97 frames a second (time base 1/180000), which
// ffmpeg decodes without a word; the card
// stays clean and the recorder is idle again with its channel given back.
TEST_F(PccamCard, AMovieRecordingIsAnMp4ClipOnTheCard)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB recording = 0xff, after = 0xff;
    INT channel_after = 0;
    uint64_t coded = 0;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            coretest::hand_over_cmdline("osd=8bit mwaudio=disable");
            ASSERT_NO_FATAL_FAILURE(cardtest::mount_slots(slots_, disk_));
            ASSERT_EQ(rtc_init(), 0);
            rtc_tm tm{};
            tm.year = 2026, tm.mon = 12, tm.mday = 30, tm.hour = 6, tm.min = 0, tm.sec = 0;
            ASSERT_EQ(rtc_set_tm(&tm), 0);
            ASSERT_NO_FATAL_FAILURE(encode_ready());
            ASSERT_GE(preproc(320, 240), 0);
            ASSERT_NO_FATAL_FAILURE(rectest::rec_framework_up());
            ASSERT_NO_FATAL_FAILURE(streamtest::file_services(&mp4_id_));
            ASSERT_EQ(mw_mmgr_set_mode(1), 0);
            ASSERT_EQ(mmgr_task_create(), 0);
            // The mux manager's index buffers, which the AV recorder's mux glue sets up at the
            // recorders' start on the camera.
            ASSERT_EQ(av_mux_init(), 0);
            pccam_recorder_reset();
            pccam_services_register(nullptr);
            INT kind = -1, pipe = -1;
            testsupport::rec_app &app = testsupport::rec_app::get();
            ASSERT_EQ(app.cmd(REC_CMD_REGISTER, static_cast<UW>(reinterpret_cast<uintptr_t>(&pccam_recorder_impl_ops)),
                              static_cast<UW>(reinterpret_cast<uintptr_t>(&kind))),
                      0);
            ASSERT_EQ(app.cmd(REC_CMD_CREATE, static_cast<UW>(kind), static_cast<UW>(reinterpret_cast<uintptr_t>(&pipe))), 0);
            pccam_instance &in = *pccam_inst(0);
            in.video = {320, 240, 1, 1, 15, 15};
            in.video_format = mp4_id_;
            dly_tsk(10);
            soc::dsp_model_codec_clear();
            ASSERT_EQ(pccamfctl_process(SMSG_CONFIG, STM_MRECORD, 0), 0);
            recording = in.state;
            dly_tsk(3000);
            ASSERT_EQ(pccamfctl_process(SMSG_CONFIG, STM_IDLE, 0), 0);
            after = in.state;
            channel_after = in.channel;
            coded = soc::dsp_model_codec().h264_pictures;
            // The mux manager ends the clip after the encoder's end mark.
            for (int i = 0; i < 300 && clips().empty(); i++) dly_tsk(10);
            dly_tsk(500);
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_IDLE);
    EXPECT_EQ(channel_after, -1);
    EXPECT_TRUE(logtext::printed(" --> force video only record"));
    const std::vector<std::string> v = clips();
    ASSERT_EQ(v.size(), 1u) << sh("mdir -/ " + m(img_) + " ::");
    const std::string f = take(v[0]);
    const std::string streams = probe(f, "stream=codec_type,codec_name,width,height,nb_read_frames", "-count_frames");
    EXPECT_EQ(streams.find("audio"), std::string::npos) << streams;
    int frames = 0;
    char codec[16] = {};
    unsigned w = 0, h = 0;
    ASSERT_EQ(std::sscanf(streams.c_str(), "%15[^,],video,%u,%u,%d", codec, &w, &h, &frames), 4) << streams;
    EXPECT_STREQ(codec, "h264");
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    // Three seconds at 29.97 and the stop's frames, every one the encoder coded.
    EXPECT_GE(frames, 90) << streams;
    EXPECT_EQ(uint64_t(frames), coded) << streams;
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
    EXPECT_EQ(probe(f, "stream=r_frame_rate,time_base"), "30000/1001,1/180000\n");
    cardtest::expect_clean_volume(img_);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
}  // namespace moviecard
