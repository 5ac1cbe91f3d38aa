// The PC-camera recorder's MJPEG encode against the DSP model: the JPEG encoder set up on the
// instance's picture object codes every input frame until the stop, the pictures numbered in a
// row and ended by one end mark, each a JPEG at the input's size that ffprobe and ffmpeg read;
// the starts that cannot run fail with their message and start nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder/pccam_recorder.h"
#include "recorder/still_jpeg.h"
#include "recorder/av_still.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "log_text.h"
#include "record_fixture.h"
#include "soc/dsp_model.h"
#include "testsupport/tool_judge.h"
#include "zq4/dsp_bits.h"

using namespace dsptest;

namespace {

class PccamEncode : public Record {
protected:
    pccam_instance in_{};

    // A picture object as the flow control makes it, and the quality tables loaded.
    void picture_object(UB mjpeg_type = PCCAM_MJPEG_VIDEO)
    {
        const int id = iavobj_create(64 * 16384, 256 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        ASSERT_EQ(set_iavobj_mode(PIC_ENCODE_ID, UW(id)), 0);
        id_ = UW(id);
        iavobj_get(id_, &o_);
        in_.video_iav = id;
        in_.mjpeg_type = mjpeg_type;
        UB table[JPEG_QTABLE_BYTES];
        jpeg_qtable_scale(table, PCCAM_QUALITY_DEFAULT);
        ASSERT_EQ(rec_jpeg_table_to_dsp(0, table), 0);
    }
};

TEST_F(PccamEncode, TheMjpegEncodeCodesEveryFrameUntilTheStop)
{
    recording r[1];
    int configured = -2, started = -2, stopped = -2, enc_state_after = -1;
    r_ = r;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        ASSERT_NO_FATAL_FAILURE(picture_object());
        configured = pccam_mjpeg_encode_services.configure_encoder(&in_);
        started = pccam_mjpeg_encode_services.start_mjpeg(&in_);
        take_until([&] { return r[0].consumed >= 20; });
        stopped = pccam_mjpeg_encode_services.stop_mjpeg(&in_);
        enc_state_after = get_dsp_encode_state();
        take_until([&] { return r[0].eos > 0; });
    }));
    EXPECT_EQ(configured, 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(enc_state_after, ENC_IDLE_STATE);
    EXPECT_GE(r[0].consumed, 20u);
    EXPECT_EQ(r[0].eos, 1u);
    EXPECT_EQ(r[0].bad_num, 0u);
    EXPECT_EQ(std::count(r[0].types.begin(), r[0].types.end(), UB(PIC_TYPE_JPEG)), long(r[0].consumed));
    const auto probe = testsupport::judge_bytes(
        "ffprobe -v error -f mjpeg -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0", r[0].bytes);
    EXPECT_EQ(probe.second, "mjpeg,640,360," + std::to_string(r[0].consumed) + "\n");
    const auto decode = testsupport::judge_bytes("ffmpeg -v error -xerror -f mjpeg -i pipe:0 -f null - <", r[0].bytes);
    EXPECT_EQ(decode.first, 0) << decode.second;
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// An audio-only stream without its audio object and a start without its picture object fail;
// neither leaves the encoder busy. A start returns once the encoder runs, so that a stop right
// after it ends the session (the stop found the encoder idle before and it ran on for good).
TEST_F(PccamEncode, StartsThatCannotRunFailAndStartNothing)
{
    std::vector<int> results;
    int busy_after = -1;
    UW eos = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        in_.mjpeg_type = PCCAM_MJPEG_AUDIO;
        results.push_back(pccam_mjpeg_encode_services.start_mjpeg(&in_));
        in_.mjpeg_type = PCCAM_MJPEG_VIDEO;
        in_.video_iav = 0;
        results.push_back(pccam_mjpeg_encode_services.start_mjpeg(&in_));
        busy_after = get_dsp_encode_state();
        ASSERT_NO_FATAL_FAILURE(picture_object());
        results.push_back(pccam_mjpeg_encode_services.configure_encoder(&in_));
        results.push_back(pccam_mjpeg_encode_services.start_mjpeg(&in_));
        results.push_back(pccam_mjpeg_encode_services.stop_mjpeg(&in_));   // at once: the encoder ends
        recording r[1];
        r_ = r;
        take_until([&] { return r[0].eos > 0; });
        eos = r[0].eos;
    }));
    EXPECT_EQ(eos, 1u);
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, 0, 0}));
    EXPECT_EQ(busy_after, ENC_IDLE_STATE);
    EXPECT_TRUE(logtext::printed("rec_start_mjpeg_encode: no audio object"));
    EXPECT_TRUE(logtext::printed("rec_start_mjpeg_encode: no picture object"));
}


// The pictures of an MJPEG stream of its own take the main stream's encode size of the pipeline's
// VIDEO_PREPROCESSING (scaled from the input's 640 x 360), the input's size while none is set.
struct EncodeSize {
    UW w, h;          // the pipeline's encode size (0: none sent)
    const char *probed;
};

class PccamEncodeSize : public PccamEncode, public ::testing::WithParamInterface<EncodeSize> {};

TEST_P(PccamEncodeSize, ThePicturesHaveThePipelinesEncodeSize)
{
    const EncodeSize c = GetParam();
    recording r[1];
    int started = -2;
    r_ = r;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        if (c.w) {
            ASSERT_GE(preproc(c.w, c.h), 0);
        }
        ASSERT_NO_FATAL_FAILURE(picture_object());
        started = pccam_mjpeg_encode_services.start_mjpeg(&in_);
        take_until([&] { return r[0].consumed >= 3; });
        pccam_mjpeg_encode_services.stop_mjpeg(&in_);
        take_until([&] { return r[0].eos > 0; });
    }));
    ASSERT_EQ(started, 0);
    const auto probe = testsupport::judge_bytes(
        "ffprobe -v error -f mjpeg -count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0", r[0].bytes);
    EXPECT_EQ(probe.second, std::string(c.probed) + "," + std::to_string(r[0].consumed) + "\n");
    const auto decode = testsupport::judge_bytes("ffmpeg -v error -xerror -f mjpeg -i pipe:0 -f null - <", r[0].bytes);
    EXPECT_EQ(decode.first, 0) << decode.second;
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, PccamEncodeSize,
                         ::testing::Values(EncodeSize{0, 0, "640,360"}, EncodeSize{848, 480, "848,480"},
                                           EncodeSize{320, 240, "320,240"}),
                         [](const ::testing::TestParamInfo<EncodeSize> &i) {
                             return i.param.w ? std::to_string(i.param.w) + "x" + std::to_string(i.param.h) : std::string("Input");
                         });

}  // namespace
