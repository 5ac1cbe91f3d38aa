// Movie recording end to end: the scripted application takes the AV recorder PREVIEW -> MRECORD
// -> PREVIEW, the movie recorder control programs the DSP model's encoder, the mux glue's movie
// stream writes split MP4 files on a FAT32 card image; the clips are judged by ffprobe, ffmpeg's
// framemd5 and fsck.fat.
#include <fstream>
#include <iterator>
#include <sstream>

#include "dsp/dsp_mon.h"
#include "dsp/iavobj.h"
#include "log_text.h"
#include "movie_card_fixture.h"
#include "mw/format/iso/isomux_recover.h"
#include "mw/avi.h"
#include "mw/rawmux.h"
#include "storage/mwfio.h"
#include "mwsys/syscmd.h"
#include "recorder/av_mon.h"
#include "storage/fsutil.h"
#include "zq4/dsp_cmd_fields.h"

namespace moviecard {
namespace {

class RecMovieCard : public MovieCard {
protected:
    // Mode 7: the H.264 main stream and an MJPEG second stream in an AVI of its own (the AVI
    // muxer registered as format 3); called on the board, before the preview.
    static void mjpeg_second_stream()
    {
        UW avi_id = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, streamtest::u(&fmt_avimux_ops), streamtest::u(&avi_id)), 0);
        av_mux_cfg &mc = *av_mux_cfg_of(0);
        mc.formats |= 1u << 3;
        mc.fmt_id[3] = avi_id;
        av_instance &in = G_av_recorder.instances[0];
        *in.stream[1] = *in.stream[0];
        in.stream[1]->width = 640;   // the input's size, which the DSP codes the pictures at
        in.stream[1]->height = 360;
        in.stream[1]->file_format = 3;
        in.video_bitstream_mode = 7;
        in.video_bs_size = 128 * 16384;   // room for the JPEGs beside the H.264 frames
        set_main_jpeg_qmatrix(4, 9);   // the MJPEG stream's quality, as the application loads it
    }
};

// Three minutes recorded at a 60 s split: three clips, each an MP4 of one H.264 stream at 29.97
// frames a second (time base 1/180000, streamable as mediainfo reads it) that ffmpeg decodes
// without a word, each starting at a key frame and showing
// its pictures one frame apart from 0; together they hold every picture the encoder coded, and
// decoded one after the other they give the pictures of the clips' streams joined into one.
TEST_F(RecMovieCard, ThreeMinutesAtASixtySecondSplitGiveClipsThatTogetherHoldEveryFrame)
{
    ASSERT_NO_FATAL_FAILURE(card(128));
    UB recording = 0, after = 0;
    uint64_t coded = 0;
    std::vector<UW> states;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 60000));
            soc::dsp_model_codec_clear();
            to(STM_PREVIEW);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            dly_tsk(179500);   // three minutes with the stop's GOP
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            coded = soc::dsp_model_codec().h264_pictures;
            states = state_messages();
            down();
        },
        200000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_EQ(states, (std::vector<UW>{HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, HMSG_NEW_MW_STATE_BASE + STM_MRECORD,
                                       HMSG_NEW_MW_STATE_BASE + STM_PREVIEW}));
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 3u);
    std::vector<std::string> each, joined_parts;
    size_t frames = 0;
    for (const std::string &n : names) {
        const std::string f = take(n);
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "") << n;
        EXPECT_EQ(probe(f, "stream=codec_name,r_frame_rate,time_base"), "h264,30000/1001,1/180000\n") << n;
        EXPECT_EQ(sh("mediainfo --Inform='General;%IsStreamable%' '" + f + "'"), "Yes\n") << n;
        EXPECT_EQ(probe(f, "frame=key_frame", "-select_streams v -read_intervals %+#1").substr(0, 1), "1") << n;
        const shown_times t = shown_at(f);
        EXPECT_EQ(t.got, t.want) << n;
        const auto md5 = isotest::frame_md5s(f);
        frames += md5.size();
        if (&n != &names.back()) {
            EXPECT_NEAR(double(md5.size()), 60 * 30000 / 1001.0, 15) << n;   // a minute, to a GOP
        }
        each.insert(each.end(), md5.begin(), md5.end());
        const std::string es = f + ".h264";
        EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 '" + es + "' 2>&1"), "");
        joined_parts.push_back(es);
    }
    EXPECT_GE(frames, size_t(179.5 * 30000 / 1001));
    EXPECT_EQ(frames, coded);
    std::string list;
    for (const std::string &p : joined_parts) list += "'" + p + "' ";
    const std::string joined = path("joined.h264");
    sh("cat " + list + "> '" + joined + "'");
    EXPECT_EQ(isotest::frame_md5s(joined), each);
    cardtest::expect_clean_volume(img_);
}

// PREVIEW -> PRERECORD -> MRECORD -> PREVIEW: while pre-recording the stream keeps the last 3 s
// (from a key frame) of what the encoder codes into its pool-8 buffers; the recording's one file
// starts with them at a key frame and goes on without a gap to the stop.
TEST_F(RecMovieCard, APreRecordStartsTheFileWithTheBufferedFramesAtAKeyFrame)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB prerecording = 0, recording = 0, after = 0;
    uint64_t coded_before_record = 0, coded = 0;
    bool budget_line = false;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            // At 4 Mbit/s the pool-8 budget of the test board is some 8 s, its descriptors 16 KB.
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0, 4000000));
            ASSERT_NO_FATAL_FAILURE(prerecord_muxer(3000));
            soc::dsp_model_codec_clear();
            to(STM_PREVIEW);
            to(STM_PRERECORD);
            prerecording = wait_state(STM_PRERECORD);
            budget_line = logtext::printed("ctx_pipe->prerec_time 3000 ms,   max_pre_rec_time=  7176 ms ", 40);
            dly_tsk(8000);
            coded_before_record = soc::dsp_model_codec().h264_pictures;
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            dly_tsk(4000);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            coded = soc::dsp_model_codec().h264_pictures;
            down();
        },
        60000));
    EXPECT_EQ(prerecording, STM_PRERECORD);
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_TRUE(budget_line);
    EXPECT_TRUE(logtext::printed("recavfctl_precord_to_mrecord_finish", 4000));
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 1u);
    const std::string f = take(names[0]);
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
    EXPECT_EQ(probe(f, "frame=key_frame", "-select_streams v -read_intervals %+#1").substr(0, 1), "1");
    const shown_times t = shown_at(f);
    EXPECT_EQ(t.got, t.want);
    // The frames coded since the recording started, after the pre-record's last 3 s (from the
    // first key frame in them: at most a GOP less).
    const size_t recorded = coded - coded_before_record;
    EXPECT_GE(t.got.size(), recorded + 90 - 15);
    EXPECT_LE(t.got.size(), recorded + 90);
    cardtest::expect_clean_volume(img_);
}

// With header thumbnails a recording from a pre-record carries one too: the photo is taken when
// the recording starts (the encoder runs already), and the clip's header holds it.
TEST_F(RecMovieCard, ARecordingFromAPreRecordCarriesAHeaderThumbnail)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"djpeg"}));
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB recording = 0, after = 0;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0, 4000000));
            ASSERT_NO_FATAL_FAILURE(prerecord_muxer(2000));
            G_av_recorder.instances[0].thm_kind = REC_THM_HEADER;
            to(STM_PREVIEW);
            to(STM_PRERECORD);
            ASSERT_EQ(wait_state(STM_PRERECORD), STM_PRERECORD);
            dly_tsk(3000);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            dly_tsk(3000);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 1u);
    const std::string f = take(names[0]);
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
    std::ifstream in(f, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    const size_t at = b.find("\xa9thm");
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 4u);
    const UB *h = reinterpret_cast<const UB *>(b.data() + at - 4);
    const size_t n = size_t(h[0]) << 24 | size_t(h[1]) << 16 | size_t(h[2]) << 8 | h[3];
    ASSERT_GT(n, 20u);
    ASSERT_LE(at - 4 + n, b.size());
    EXPECT_EQ(b.substr(at + 4, 8), std::string(".JPG\0\0\0\0", 8));
    const std::string jpg = path("thm.jpg");
    std::ofstream(jpg, std::ios::binary) << b.substr(at + 16, n - 20);
    EXPECT_EQ(sh("djpeg -pnm '" + jpg + "' | head -c 15 | tr '\\n' ' '"), "P6 160 120 255 ");
    cardtest::expect_clean_volume(img_);
}

// A pre-record that ends without a recording leaves no file, and the next one starts again.
TEST_F(RecMovieCard, APreRecordEndedWithoutARecordingLeavesNoFile)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    std::vector<UB> states;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0, 4000000));
            ASSERT_NO_FATAL_FAILURE(prerecord_muxer(2000));
            to(STM_PREVIEW);
            for (int i = 0; i < 2; i++) {
                to(STM_PRERECORD);
                states.push_back(wait_state(STM_PRERECORD));
                dly_tsk(3000);
                to(STM_PREVIEW);
                states.push_back(wait_state(STM_PREVIEW));
            }
            down();
        },
        60000));
    EXPECT_EQ(states, (std::vector<UB>{STM_PRERECORD, STM_PREVIEW, STM_PRERECORD, STM_PREVIEW}));
    EXPECT_TRUE(clips().empty());
    cardtest::expect_clean_volume(img_);
}

// Bit-stream mode 10: three H.264 streams in one object, each its own movie stream and file; the
// three files decode and hold the same number of frames.
TEST_F(RecMovieCard, ThreeStreamsRecordThreeFiles)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB recording = 0, after = 0;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            av_instance &in = G_av_recorder.instances[0];
            for (UW s = 1; s < 3; s++) {
                *in.stream[s] = *in.stream[0];
                in.stream[s]->width = 640;   // the input's size, which the DSP codes them at
                in.stream[s]->height = 360;
                in.stream[s]->bit_rate = 500000;
            }
            in.video_bitstream_mode = 10;
            ASSERT_EQ(fmt_mp4mux_ops.set(nullptr, ISOMUX_PARAM_INSTANCES, 3), 0);   // the application's choice
            to(STM_PREVIEW);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            dly_tsk(4000);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_TRUE(logtext::printed("THIRDStream: CABAC, 640 x 360, 30000/1001, progressive", 4000));
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 3u);
    std::vector<size_t> frames;
    std::vector<std::string> sizes;
    for (const std::string &n : names) {
        const std::string f = take(n);
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "") << n;
        frames.push_back(isotest::frame_md5s(f).size());
        sizes.push_back(probe(f, "stream=width,height"));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"320,240\n", "640,360\n", "640,360\n"}));
    EXPECT_GE(frames[0], 120u);
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(frames[2], frames[0]);
    cardtest::expect_clean_volume(img_);
}

// Bit-stream mode 7: the DSP codes an MJPEG stream beside the H.264 one; the main stream is
// recorded in an MP4 file and the MJPEG stream, the mux manager's MJPEG movie, in one AVI file
// of its pictures (video code "MJPG"). Both decode without a word and hold the frames of the
// recording time, the MJPEG movie as many as the H.264 one.
TEST_F(RecMovieCard, TheMjpegSecondStreamModeRecordsAnMp4AndAnMjpegAvi)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB recording = 0, after = 0;
    uint64_t coded = 0;
    UW start_ms = 0, stop_ms = 0;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            ASSERT_NO_FATAL_FAILURE(mjpeg_second_stream());
            soc::dsp_model_codec_clear();
            to(STM_PREVIEW);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            start_ms = UW(soc::now() / soc::ms);
            dly_tsk(6000);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            stop_ms = UW(soc::now() / soc::ms);
            coded = soc::dsp_model_codec().h264_pictures;
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    // The main stream's clip and its MJPEG companion, named after it.
    const std::string list = sh("mdir -b " + m(img_) + " ::/DCIM/100ZELIV 2>/dev/null | sort");
    ASSERT_EQ(list, "::/DCIM/100ZELIV/ZELI0001.MP4\n::/DCIM/100ZELIV/ZELI0001_thm.AVI\n");
    const std::string mp4 = take("ZELI0001.MP4"), avi = take("ZELI0001_thm.AVI");
    const std::string counted = "-count_frames -select_streams v -show_entries stream=codec_name,codec_tag_string,width,height,nb_read_frames";
    const std::string h264 = probe(mp4, "stream=codec_name,width,height,nb_read_frames", "-count_frames -select_streams v");
    const std::string mjpeg = sh("ffprobe -v error " + counted + " -of csv=p=0 '" + avi + "' 2>&1");
    for (const std::string &f : {mp4, avi})
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "") << f;
    // Every picture coded is in its file; each holds the recording's time at 29.97 frames a
    // second (the stop ends the MJPEG stream first, then the H.264 GOP: up to a GOP more).
    const double want = (stop_ms - start_ms) * 30000 / 1001000.0;
    EXPECT_EQ(h264, "h264,320,240," + std::to_string(coded) + "\n");
    EXPECT_NEAR(double(coded), want, 20);
    ASSERT_EQ(mjpeg.substr(0, mjpeg.rfind(',') + 1), "mjpeg,MJPG,640,360,");
    const long pictures = std::stol(mjpeg.substr(mjpeg.rfind(',') + 1));
    EXPECT_NEAR(double(pictures), want, 20);
    EXPECT_LE(uint64_t(pictures), coded);
    EXPECT_GT(uint64_t(pictures) + 15, coded);
    cardtest::expect_clean_volume(img_);
}

// Bit-stream mode 7 paused and resumed: both streams pause at the end of the H.264 GOP and go on
// in their files after the resume; the AVI holds the MJPEG pictures of both parts of the
// recording and none of the pause, the MP4 every H.264 picture coded.
TEST_F(RecMovieCard, TheMjpegSecondStreamModePausesAndResumesBothStreamsInTheirFiles)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB recording = 0, after = 0;
    int paused = -9, resumed = -9;
    uint64_t coded = 0, coded_at_pause = 0, coded_at_resume = 0;
    UW recorded_ms = 0;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            ASSERT_NO_FATAL_FAILURE(mjpeg_second_stream());
            soc::dsp_model_codec_clear();
            to(STM_PREVIEW);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            UW t0 = UW(soc::now() / soc::ms);
            dly_tsk(3000);
            paused = mw_av_recorder_cmd(REC_CMD_MOVIE_PAUSE, 0, 0);
            recorded_ms = UW(soc::now() / soc::ms) - t0;
            coded_at_pause = soc::dsp_model_codec().h264_pictures;
            dly_tsk(2000);
            coded_at_resume = soc::dsp_model_codec().h264_pictures;
            resumed = mw_av_recorder_cmd(REC_CMD_MOVIE_RESUME, 0, 0);
            t0 = UW(soc::now() / soc::ms);
            dly_tsk(3000);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            recorded_ms += UW(soc::now() / soc::ms) - t0;
            coded = soc::dsp_model_codec().h264_pictures;
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_EQ(coded_at_resume, coded_at_pause) << "nothing is coded while paused";
    const std::string list = sh("mdir -b " + m(img_) + " ::/DCIM/100ZELIV 2>/dev/null | sort");
    ASSERT_EQ(list, "::/DCIM/100ZELIV/ZELI0001.MP4\n::/DCIM/100ZELIV/ZELI0001_thm.AVI\n");
    const std::string mp4 = take("ZELI0001.MP4"), avi = take("ZELI0001_thm.AVI");
    for (const std::string &f : {mp4, avi})
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "") << f;
    EXPECT_EQ(probe(mp4, "stream=codec_name,nb_read_frames", "-count_frames -select_streams v"),
              "h264," + std::to_string(coded) + "\n");
    const std::string mjpeg = sh("ffprobe -v error -count_frames -select_streams v -show_entries "
                                 "stream=codec_tag_string,nb_read_frames -of csv=p=0 '" + avi + "' 2>&1");
    ASSERT_EQ(mjpeg.substr(0, 5), "MJPG,") << mjpeg;
    const long pictures = std::stol(mjpeg.substr(5));
    // Both parts' pictures (each part up to a GOP longer at its end), none of the pause's 2 s.
    const double want = recorded_ms * 30000 / 1001000.0;
    EXPECT_NEAR(double(pictures), want, 30);
    EXPECT_LE(uint64_t(pictures), coded);
    EXPECT_GT(uint64_t(pictures) + 30, coded);
    cardtest::expect_clean_volume(img_);
}

// Bit-stream mode 7 stopped while paused: the MJPEG stream has no end after its pause mark, so
// the movie is resumed to be stopped; both files end whole, at most two GOPs past the pause, and
// nothing waits for pictures that will not come.
TEST_F(RecMovieCard, TheMjpegSecondStreamModeStoppedWhilePausedIsResumedSoThatBothFilesEnd)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB after = 0;
    int paused = -9;
    uint64_t coded = 0;
    UW stopped_ms = 0;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            ASSERT_NO_FATAL_FAILURE(mjpeg_second_stream());
            soc::dsp_model_codec_clear();
            to(STM_PREVIEW);
            to(STM_MRECORD);
            wait_state(STM_MRECORD);
            dly_tsk(3000);
            paused = mw_av_recorder_cmd(REC_CMD_MOVIE_PAUSE, 0, 0);
            dly_tsk(1000);
            coded = soc::dsp_model_codec().h264_pictures;
            const UW stop_at = UW(soc::now() / soc::ms);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            stopped_ms = UW(soc::now() / soc::ms) - stop_at;
            down();
        },
        60000));
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_LT(stopped_ms, 1500u);
    EXPECT_TRUE(logtext::printed("recavfctl_mrecord_to_preview: the movie is paused with its MJPEG stream, it is resumed to be stopped", 4000));
    const std::string list = sh("mdir -b " + m(img_) + " ::/DCIM/100ZELIV 2>/dev/null | sort");
    ASSERT_EQ(list, "::/DCIM/100ZELIV/ZELI0001.MP4\n::/DCIM/100ZELIV/ZELI0001_thm.AVI\n");
    const std::string mp4 = take("ZELI0001.MP4"), avi = take("ZELI0001_thm.AVI");
    for (const std::string &f : {mp4, avi})
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "") << f;
    const std::string h264 = probe(mp4, "stream=nb_read_frames", "-count_frames -select_streams v");
    const uint64_t in_mp4 = std::stoull(h264);
    EXPECT_GE(in_mp4, coded + 1) << "what the resume for the stop coded";
    EXPECT_LE(in_mp4, coded + 30) << "at most two GOPs past the pause";
    coded = in_mp4;
    const std::string mjpeg = sh("ffprobe -v error -count_frames -select_streams v -show_entries "
                                 "stream=codec_tag_string,nb_read_frames -of csv=p=0 '" + avi + "' 2>&1");
    ASSERT_EQ(mjpeg.substr(0, 5), "MJPG,") << mjpeg;
    const long pictures = std::stol(mjpeg.substr(5));
    EXPECT_LE(uint64_t(pictures), coded);
    EXPECT_GT(uint64_t(pictures) + 15, coded);
    cardtest::expect_clean_volume(img_);
}

// Bit-stream mode 2: one CAVLC H.264 stream. The video object is made with the encoder's work
// space and a CAVLC intermediate object beside it, both given back at the stop; the file holds
// one H.264 stream whose picture parameters say CAVLC (ffmpeg's header trace).
TEST_F(RecMovieCard, TheCavlcModeRecordsOneCavlcStreamAndGivesBackItsIntermediateObject)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB recording = 0, after = 0;
    int cavlc_purpose = -1, video_obj = 0, cavlc_obj = 0, after_obj = -1;
    UW video_bits = 0;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            G_av_recorder.instances[0].video_bitstream_mode = 2;
            to(STM_PREVIEW);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            const rec_movie_pipe &p = *av_movie_pipe(0);
            video_obj = p.video_obj;
            cavlc_obj = p.cavlc_obj;
            iav_obj o{};
            if (iavobj_get(static_cast<UW>(cavlc_obj), &o) == 0)
                cavlc_purpose = o.purpose;
            if (iavobj_get(static_cast<UW>(video_obj), &o) == 0)
                video_bits = o.bits_len;
            dly_tsk(3000);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            after_obj = av_movie_pipe(0)->cavlc_obj;
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_TRUE(logtext::printed("PriStream: CAVLC, 320 x 240, 30000/1001, progressive", 4000));
    EXPECT_GT(video_obj, 0);
    EXPECT_GT(cavlc_obj, 0);
    EXPECT_NE(cavlc_obj, video_obj);
    EXPECT_EQ(cavlc_purpose, static_cast<int>(CAVLC_IN_DESC_ID));
    EXPECT_EQ(video_bits, av_movie_pipe(0)->bs_size + av_movie_pipe(0)->cavlc_work_bs);
    EXPECT_EQ(after_obj, 0);
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 1u);
    const std::string f = take(names[0]);
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
    EXPECT_EQ(probe(f, "stream=codec_name"), "h264\n");
    EXPECT_GE(isotest::frame_md5s(f).size(), 75u);
    const std::string trace = sh("ffmpeg -v trace -i '" + f + "' -c copy -bsf:v trace_headers -f null - 2>&1 | grep -c 'entropy_coding_mode_flag  *0'");
    EXPECT_NE(trace, "0\n");
    cardtest::expect_clean_volume(img_);
}

// A movie start whose file format has no muxer fails at once and gives back what it set up: the
// pipe stays in PREVIEW without a DSP-hang report, and the next start, with the muxer, records.
TEST_F(RecMovieCard, AStartWithoutAMuxerFailsAtOnceAndTheNextStartRecords)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB refused = 0, recorded = 0, after = 0;
    uint64_t refused_ms = 0;
    size_t hang = 9;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            av_mux_cfg_of(0)->formats = 0;
            to(STM_PREVIEW);
            const uint64_t t0 = soc::now() / soc::ms;
            ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_MRECORD, 1), 0);
            for (int i = 0; i < 2000 && !logtext::printed("av_movie_glue: no muxer registered for file format 0", 400); i++)
                dly_tsk(1);
            dly_tsk(50);
            refused_ms = soc::now() / soc::ms - t0;
            refused = state();
            hang = testsupport::msg_recorder::get().count(HMSG_DSP_HANG);
            av_mux_cfg_of(0)->formats = 1;
            to(STM_MRECORD);
            recorded = wait_state(STM_MRECORD);
            dly_tsk(2000);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            down();
        },
        60000));
    EXPECT_EQ(refused, STM_PREVIEW);
    EXPECT_LT(refused_ms, 1000u);
    EXPECT_EQ(hang, 0u);
    EXPECT_EQ(recorded, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + take(names[0]) + "' -f null - 2>&1"), "");
    cardtest::expect_clean_volume(img_);
}

// Power lost while recording, swept over a clip: a recording split every 6 s is cut (the card
// takes no more sectors) every 0.5 s of virtual time through its second clip. After each cut the
// board starts afresh: the first clip is intact (the frames of the uncut recording's first clip),
// the cut clip is rebuilt by the ISO recovery to whole GOPs that are the first frames of the uncut
// recording's second clip (or, cut before the muxer first flushed its tables to the index store,
// refused with the file as it was), and fsck.fat finds nothing to mend.
class RecMovieCut : public MovieCard {
protected:
    struct run_result {
        std::vector<uint64_t> sectors;   // sectors written at each 0.5 s of the recording
        std::string cut_clip;            // the clip being written at the cut
        std::vector<UB> index;           // the index store at the cut
    };
    static run_result *&out()
    {
        static run_result *r;
        return r;
    }
    static void on_cut(void *user)
    {
        out()->index = idxtest::dev_part().bytes;
        const av_mux_pool *pool = av_mux_pool_of(0);
        for (const av_mux_stream &e : pool->streams)
            if (e.s.in_use && e.s.ctx) out()->cut_clip = e.s.ctx->name;
        *static_cast<bool *>(user) = true;
    }
    // One recording of 12.5 s (split every 6 s), cut after `cut_sectors` sectors (none: UINT32_MAX).
    void record(run_result &r, uint32_t cut_sectors)
    {
        out() = &r;
        static bool cut;
        cut = false;
        disk_[0] = fatkit::file_disk{};
        disk_[0].fail_after_writes = cut_sectors;
        disk_[0].on_cut = on_cut;
        disk_[0].cut_user = &cut;
        mem_map_virtual.ucode = {};
        ASSERT_NO_FATAL_FAILURE(run_for(
            [&] {
                ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 6000));
                to(STM_PREVIEW);
                to(STM_MRECORD);
                ASSERT_EQ(wait_state(STM_MRECORD), STM_MRECORD);
                for (int i = 0; i < 25 && !cut; i++) {
                    dly_tsk(500);
                    r.sectors.push_back(disk_[0].sectors_written);
                }
                if (cut) return;   // the board is dead: nothing more reaches the card
                to(STM_PREVIEW);
                ASSERT_EQ(wait_state(STM_PREVIEW), STM_PREVIEW);
                down();
            },
            40000));
    }
    // A fresh board on the card and the index store as the cut left them: the recovery's result.
    int recover(const run_result &r)
    {
        power_cycle();
        fatkit::kit_reset();
        for (int i = 0; i < 2; i++)
            if (cardtest::slot(i).fd >= 0) close(cardtest::slot(i).fd), cardtest::slot(i).fd = -1;
        EXPECT_NO_FATAL_FAILURE(cardtest::open_slots(slots_, 0x0c, 0x0c));
        idxtest::dev_part().bytes = r.index;
        static int result;
        static const run_result *rr;
        result = 99, rr = &r;
        static std::string *slots;
        static fatkit::file_disk *disks;
        slots = slots_, disks = disk_;
        disk_[0] = fatkit::file_disk{};
        start([] {
            ASSERT_NO_FATAL_FAILURE(cardtest::mount_slots(slots, disks));
            ASSERT_EQ(cfs_init(), 0);
            ASSERT_EQ(mw_fio_init(), 0);
            mw_set_active_slot(3);
            idx_raw_set_device(&idxtest::ram_part);
            UW id = 9;
            ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, streamtest::u(idx_raw_ops()), streamtest::u(&id)), 0);
            ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, streamtest::u(&str_fio_ops), streamtest::u(&id)), 0);
            ASSERT_EQ(fmt_mp4mux_ops.init(), 0);
            std::vector<UB> movie(FMT_MOVIE_SIZE);
            idx_ctx ix{};
            ASSERT_GT(idx_raw_ops()->open(&ix, rr->cut_clip.c_str(), -1), 0) << rr->cut_clip;
            ASSERT_EQ(idx_raw_ops()->read(&ix, 0, FMT_MOVIE_SIZE, movie.data()), 0);
            VQP_index_cmd(MW_INDEX_FORGET, 0xffffffffu, 0);
            result = fmt_isomux_recover(reinterpret_cast<fmt_media_ctx *>(movie.data()), &str_fio_ops, 0);
            cardtest::unmount_slots(slots, disks);
        });
        for (int i = 0; i < 600 && !coretest::body_done(); i++) run_ms(100);
        return result;
    }
};

TEST_F(RecMovieCut, PowerLostEveryHalfSecondOfAClipLeavesTheClosedClipIntactAndTheCutOneRecovered)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    const std::string clean = path("clean.img");
    ASSERT_EQ(fattest::run("cp '" + img_ + "' '" + clean + "'").status, 0);
    run_result whole;
    ASSERT_NO_FATAL_FAILURE(record(whole, UINT32_MAX));
    std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 3u);
    const std::vector<std::string> first = isotest::frame_md5s(take(names[0]));
    const std::vector<std::string> second = isotest::frame_md5s(take(names[1]));
    ASSERT_GT(first.size(), 150u);
    ASSERT_GT(second.size(), 150u);
    // Cut points: every 0.5 s from 6.5 s to 11.5 s of the recording, as sectors the card took.
    ASSERT_GE(whole.sectors.size(), 24u);
    size_t tried = 0, recovered = 0, most = 0;
    std::string kept;
    for (size_t k = 12; k <= 22; k++) {
        const uint32_t at = uint32_t(whole.sectors[k]);
        SCOPED_TRACE("cut after " + std::to_string(at) + " sectors, " + std::to_string((k + 1) * 500) + " ms");
        ASSERT_EQ(fattest::run("cp '" + clean + "' '" + img_ + "'").status, 0);
        power_cycle();
        fatkit::kit_reset();
        for (int i = 0; i < 2; i++)
            if (cardtest::slot(i).fd >= 0) close(cardtest::slot(i).fd), cardtest::slot(i).fd = -1;
        ASSERT_NO_FATAL_FAILURE(cardtest::open_slots(slots_, 0x0c, 0x0c));
        run_result r;
        ASSERT_NO_FATAL_FAILURE(record(r, at));
        tried++;
        ASSERT_FALSE(r.cut_clip.empty());
        names = clips();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(isotest::frame_md5s(take(names[0])), first);
        const std::string before = fattest::read_file(take(names[1]));
        const int rv = recover(r);
        cardtest::expect_clean_volume(img_);
        if (rv != 0) {
            // Refused (the index not flushed yet): the file as it was, and only before any cut
            // that could be rebuilt.
            EXPECT_EQ(rv, -1);
            EXPECT_EQ(fattest::read_file(take(names[1])), before);
            EXPECT_EQ(recovered, 0u);
            kept += "-  ";
            continue;
        }
        recovered++;
        const std::string f = take(names[1]);
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
        const std::vector<std::string> got = isotest::frame_md5s(f);
        kept += std::to_string(got.size()) + "  ";
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.size() % 15, 0u);
        ASSERT_LE(got.size(), second.size());
        EXPECT_EQ(got, std::vector<std::string>(second.begin(), second.begin() + long(got.size())));
        EXPECT_GE(got.size(), most);   // a later cut keeps at least as much
        most = got.size();
    }
    std::printf("power cuts: %zu tried, %zu recovered; frames kept %s\n", tried, recovered, kept.c_str());
    EXPECT_GE(recovered, tried / 2);
}

// The recording monitors answered by the AV recorder while it records: the storage monitor warns
// once when the card's free space falls below the reserve plus what is not yet written, and again
// only after the application made room; the VBR monitor of a stream that produces less than its
// minimum raises the DSP's target one level a period; switched off, nothing more happens, and a
// second switch-off says the monitor is not on.
TEST_F(RecMovieCard, TheMonitorsWatchARealRecordingThroughTheRecordersAnswers)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    std::vector<size_t> warned;   // 0xba00001a posted, after 4, 20, 21 and 26 s of recording
    std::vector<UW> ratios;       // the DSP's rate changes of stream 0, in 1/256 of the set-up rate
    std::vector<uint64_t> at;     // and their virtual times (ms)
    uint64_t off_at = 0;
    std::vector<UB> levels;
    UW monitor = 0;
    int on = -1, off = -1, off_again = 0;
    size_t changes_after_off = 9;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            ASSERT_GE(VQP_system_cmd(0xb0001131u, static_cast<UW>(reinterpret_cast<uintptr_t>(&timerbase_mon_ops)),
                                     static_cast<UW>(reinterpret_cast<uintptr_t>(&monitor))),
                      0);
            UW h = 0;
            ASSERT_EQ(mw_monitor_cmd(MON_CREATE, monitor, static_cast<UW>(reinterpret_cast<uintptr_t>(&h))), 0);
            mw_set_active_slot(3);
            // Warn once about 1.5 MB are written (1 Mbit/s: after some 12 s).
            const UW free_kb = fs_get_free_space_kb('D');
            av_mux_cfg_of(0)->reserve_kb = free_kb - REC_STORAGE_RESERVE_EXTRA_KB - 1500;
            // Stream 0 must produce at least 4 Mbit/s: below it, the monitor climbs every 2 s.
            av_mon_cfg &mc = *av_mon_cfg_of(0, 0);
            mc.brate = rec_brate_settings{0, 0, {}, 1000000, 8000000, 4000000};
            mc.vbr.period_ms = 2000;
            testsupport::rec_app &app = testsupport::rec_app::get();
            testsupport::msg_recorder &msgs = testsupport::msg_recorder::get();
            to(STM_PREVIEW);
            to(STM_MRECORD);
            ASSERT_EQ(wait_state(STM_MRECORD), STM_MRECORD);
            soc::dsp_model_trace_clear();
            on = app.cmd(REC_CMD_STORAGE_MON_ON, 1, monitor) | app.cmd(REC_CMD_VBR_MON_ON, 1, monitor);
            dly_tsk(4000);
            warned.push_back(msgs.count(HMSG_STORAGE_FULL));
            dly_tsk(16000);
            warned.push_back(msgs.count(HMSG_STORAGE_FULL));
            av_storage_warn_ack(0);
            dly_tsk(1000);
            warned.push_back(msgs.count(HMSG_STORAGE_FULL));
            dly_tsk(5000);
            warned.push_back(msgs.count(HMSG_STORAGE_FULL));
            levels.push_back(G_rec_mon.vbr_level[0]);
            off = app.cmd(REC_CMD_VBR_MON_OFF, 1, 0) | app.cmd(REC_CMD_STORAGE_MON_OFF, 1, 0);
            off_again = app.cmd(REC_CMD_VBR_MON_OFF, 1, 0);
            for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
                if (t.code == dsp_wire::real_time_rate_modify::code && t.stream == 0) {
                    ratios.push_back(t.words[0]);
                    at.push_back(t.at / soc::ms);
                }
            off_at = soc::now() / soc::ms;
            dly_tsk(5000);
            changes_after_off = 0;
            for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
                changes_after_off += t.code == dsp_wire::real_time_rate_modify::code;
            changes_after_off -= ratios.size();
            to(STM_PREVIEW);
            ASSERT_EQ(wait_state(STM_PREVIEW), STM_PREVIEW);
            mw_monitor_cmd(MON_DELETE, monitor, 0);
            down();
        },
        60000));
    EXPECT_EQ(on, 0);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(off_again, -1);
    EXPECT_TRUE(logtext::printed("timerbase monitor not yet turn on", 2000));
    EXPECT_EQ(warned, (std::vector<size_t>{0, 1, 1, 2}));
    EXPECT_TRUE(logtext::printed("STORAGE_MON: The memory space is running out!", 4000));
    // One level a period from the average (level 2), the ladder's rates over the set-up rate, until
    // the encoder's output reaches the minimum (level 4 here: the output lags a period behind its
    // target); then the level stays.
    ASSERT_EQ(ratios.size(), 2u);
    for (size_t i = 0; i < ratios.size(); i++)
        EXPECT_EQ(ratios[i], rec_vbr_level_rate(UB(3 + i), 0) * 256ull / 1000000) << i;
    EXPECT_EQ(at[1] - at[0], 2000u);
    EXPECT_GE(off_at - at[1], 10000u);
    EXPECT_EQ(levels, (std::vector<UB>{4}));
    EXPECT_EQ(changes_after_off, 0u);
}

}  // namespace
}  // namespace moviecard

namespace moviecard {
namespace {

// The video input lost while recording (the DSP reports an illegal signal with every message and
// drops into timer mode by itself): the recording ends fast, its clip is closed whole (ffmpeg
// decodes it without a word, every picture coded before the loss is in it), the pipe reaches
// STM_ILLEGAL_SIGNAL with one 0xba000009 however long the input stays lost, and no DSP-hang
// report; with the signal back the preview and a second recording work, that recording ended by
// the fast stop (option 0x100000) with its clip whole too, and the card is clean.
TEST_F(RecMovieCard, ALostSignalWhileRecordingClosesTheClipAndTheNextRecordingWorks)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB lost = 0, again = 0, after = 0;
    uint64_t coded_first = 0, coded = 0;
    size_t hang = 9;
    bool fast = true, dropped = false;
    std::vector<UW> states;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            soc::dsp_model_codec_clear();
            to(STM_PREVIEW);
            to(STM_MRECORD);
            ASSERT_EQ(wait_state(STM_MRECORD), STM_MRECORD);
            dly_tsk(4000);
            soc::dsp_model_faults().illegal_signal = 13;
            lost = wait_state(STM_ILLEGAL_SIGNAL, 15000);
            dly_tsk(1000);   // some thirty further notices
            soc::dsp_model_faults().illegal_signal = 0;
            dropped = logtext::printed("recavfctl_illegal_signal_handler: the input is still lost, the notices are dropped", 200);
            coded_first = soc::dsp_model_codec().h264_pictures;
            hang = testsupport::msg_recorder::get().count(HMSG_DSP_HANG);
            dly_tsk(500);
            to(STM_PREVIEW);
            wait_state(STM_PREVIEW);
            to(STM_MRECORD);
            again = wait_state(STM_MRECORD);
            dly_tsk(3000);
            ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_PREVIEW | REC_OPT_FAST, 1), 0);
            after = wait_state(STM_PREVIEW);
            fast = logtext::printed("recavfctl_mrecord_stop_fast not built", 400);
            coded = soc::dsp_model_codec().h264_pictures;
            states = state_messages();
            down();
        },
        80000));
    EXPECT_EQ(lost, STM_ILLEGAL_SIGNAL);
    EXPECT_EQ(hang, 0u);
    EXPECT_EQ(again, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_FALSE(fast);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(states, (std::vector<UW>{HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, HMSG_NEW_MW_STATE_BASE + STM_MRECORD,
                                       HMSG_ILLEGAL_SIGNAL, HMSG_NEW_MW_STATE_BASE + STM_PREVIEW,
                                       HMSG_NEW_MW_STATE_BASE + STM_MRECORD, HMSG_NEW_MW_STATE_BASE + STM_PREVIEW}));
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 2u);
    size_t frames[2] = {};
    for (size_t i = 0; i < 2; i++) {
        const std::string f = take(names[i]);
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "") << names[i];
        EXPECT_EQ(probe(f, "frame=key_frame", "-select_streams v -read_intervals %+#1").substr(0, 1), "1") << names[i];
        frames[i] = isotest::frame_md5s(f).size();
    }
    EXPECT_EQ(frames[0], coded_first);
    EXPECT_NEAR(double(frames[0]), 4 * 30000 / 1001.0, 20);
    EXPECT_EQ(frames[0] + frames[1], coded);
    cardtest::expect_clean_volume(img_);
}

}  // namespace
}  // namespace moviecard

namespace moviecard {
namespace {

// The motion-JPEG recording: PREVIEW -> MJPEG -> PREVIEW with stream 0 an MJPEG stream in AVI.
// The JPEG encoder codes every input frame into its own object and the MJPEG movie writes them
// as one AVI file (video code "MJPG") that ffmpeg decodes without a word, holding the recording
// time at 29.97 frames a second; the state messages come in order, the object is given back and
// a second recording makes a second file.
TEST_F(RecMovieCard, AMotionJpegRecordingGivesAnAviOfEveryFrame)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB recording = 0, after = 0, again = 0;
    UW start_ms = 0, stop_ms = 0;
    INT obj_during = 0, obj_after = 9;
    std::vector<UW> states;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            // The pipeline's encode size is the MJPEG stream's (the DSP codes the pictures at it).
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit", 0, 1000000, 1, 640, 360));
            UW avi_id = 0;
            ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, streamtest::u(&fmt_avimux_ops), streamtest::u(&avi_id)), 0);
            av_mux_cfg &mc = *av_mux_cfg_of(0);
            mc.formats = 1u << 3;
            mc.fmt_id[3] = avi_id;
            av_instance &in = G_av_recorder.instances[0];
            in.stream[0]->type = AV_STREAM_TYPE_MJPEG;
            in.stream[0]->width = 640;
            in.stream[0]->height = 360;
            in.stream[0]->file_format = 3;
            in.video_bs_size = 128 * 16384;
            ASSERT_EQ(mw_av_recorder_cmd(REC_CMD_MJPEG_QUALITY, 0, 60), 0);
            to(STM_PREVIEW);
            to(STM_MJPEG);
            recording = wait_state(STM_MJPEG);
            start_ms = UW(soc::now() / soc::ms);
            obj_during = in.video_obj;
            dly_tsk(5000);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            stop_ms = UW(soc::now() / soc::ms);
            obj_after = in.video_obj;
            to(STM_MJPEG);
            again = wait_state(STM_MJPEG);
            dly_tsk(1000);
            to(STM_PREVIEW);
            wait_state(STM_PREVIEW);
            states = state_messages();
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MJPEG);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_EQ(again, STM_MJPEG);
    EXPECT_GT(obj_during, 0);
    EXPECT_EQ(obj_after, 0);
    const UW P = HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, J = HMSG_NEW_MW_STATE_BASE + STM_MJPEG;
    EXPECT_EQ(states, (std::vector<UW>{P, J, P, J, P}));
    const std::string list = sh("mdir -b " + m(img_) + " ::/DCIM/100ZELIV 2>/dev/null | sort");
    ASSERT_EQ(list, "::/DCIM/100ZELIV/ZELI0001.AVI\n::/DCIM/100ZELIV/ZELI0002.AVI\n");
    const std::string avi = take("ZELI0001.AVI");
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + avi + "' -f null - 2>&1"), "");
    const std::string got = sh("ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                               avi + "' 2>&1");
    ASSERT_EQ(got.substr(0, got.rfind(',') + 1), "mjpeg,MJPG,640,360,30000/1001,");
    EXPECT_EQ(sh("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + avi + "'"), "video\n");
    const long pictures = std::stol(got.substr(got.rfind(',') + 1));
    EXPECT_NEAR(double(pictures), (stop_ms - start_ms) * 30000 / 1001000.0, 10);
    cardtest::expect_clean_volume(img_);
}

// A recording stopped while paused (the AV recorder's pause, then PREVIEW): the movie stream,
// held at its pause mark, ends there; the stop returns at once and the clip holds what was
// recorded before the pause, whole (it waited at the pause mark for ever and lost the clip).
TEST_F(RecMovieCard, AStopWhilePausedClosesTheClipAtThePause)
{
    ASSERT_NO_FATAL_FAILURE(card(64));
    UB recording = 0, after = 0;
    int paused = -9;
    UW stop_at = 0, stopped_ms = 0;
    std::vector<UW> states;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 0));
            to(STM_PREVIEW);
            to(STM_MRECORD);
            recording = wait_state(STM_MRECORD);
            dly_tsk(3000);
            paused = mw_av_recorder_cmd(REC_CMD_MOVIE_PAUSE, 0, 0);
            dly_tsk(1000);
            stop_at = UW(soc::now() / soc::ms);
            to(STM_PREVIEW);
            after = wait_state(STM_PREVIEW);
            stopped_ms = UW(soc::now() / soc::ms) - stop_at;
            states = state_messages();
            down();
        },
        60000));
    EXPECT_EQ(recording, STM_MRECORD);
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_LT(stopped_ms, 1000u);
    const UW P = HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, R = HMSG_NEW_MW_STATE_BASE + STM_MRECORD;
    EXPECT_EQ(states, (std::vector<UW>{P, R, P}));
    EXPECT_TRUE(logtext::printed("recavfctl_mrecord_to_preview: the movie is paused, its file ends at the pause", 4000));
    const std::vector<std::string> names = clips();
    ASSERT_EQ(names.size(), 1u);
    const std::string f = take(names[0]);
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + f + "' -f null - 2>&1"), "");
    const size_t frames = isotest::frame_md5s(f).size();
    EXPECT_GE(frames, 90u - 5);
    EXPECT_LE(frames, 90u + 15);   // to the end of the GOP the pause finished
    EXPECT_EQ(frames % 15, 0u);
    cardtest::expect_clean_volume(img_);
}

}  // namespace
}  // namespace moviecard
