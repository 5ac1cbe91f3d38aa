// The PC-camera recorder's stream with its sound, against the DSP model and the firmware's own
// audio jobs: the board's microphone through the audio input and the encode job into the
// instance's audio object, beside the MJPEG pictures. The PCM track is judged by sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

// The recorder's names first: the IAV headers define some of the same as macros.
#include "recorder/pccam_recorder.h"
#include "recorder/rec_movie.h"
#include "recorder/rec_sound.h"
#include "recorder/still_jpeg.h"
#include "recorder/av_still.h"
#include "audio/aenc.h"
#include "audio/ain.h"
#include "audio/au_init.h"
#include "audio_fixture.h"
#include "dsp/iav_audio.h"
#include "dsp/iavobj.h"
#include "log_text.h"
#include "peripheral/dma.h"
#include "record_fixture.h"
#include "soc/audio.h"
#include "soc/dsp_model.h"
#include "system/audio_iav.h"
#include "testsupport/temp_dir.h"
#include "zq4/dsp_bits.h"

using namespace dsptest;

namespace {

constexpr UW kRate = 48000, kSpf = 1024;

class PccamSound : public Record {
protected:
    pccam_instance in_{};
    std::vector<std::vector<UB>> audio_;
    UW audio_eos_ = 0, audio_after_eos_ = 0;
    testsupport::temp_dir tmp_{"pccam_sound_"};

    // The board as the start-up brings it up for a recording: the pools with the audio heap, the
    // drivers, the audio stages up to the encoder, the audio jobs behind the IAV audio calls.
    void run_board(std::function<void()> body)
    {
        soc::dsp_vin_set_format({640, 360, 30});
        start(
            [body] {
                if (!audiotest::board_up(true, true)) return;
                audio_iav_jobs_init();
                body();
            },
            10, false);
        for (int i = 0; i < 6000 && !coretest::body_done(); i++) run_ms(10);
        ASSERT_TRUE(coretest::body_done()) << "the scenario did not run to its end";
    }

    // The instance as the flow control leaves it before the encode starts: the picture object
    // with the quality tables loaded, the audio object, the webcam's sound settings (48 kHz
    // mono 16-bit PCM, 1024 samples a frame).
    void objects()
    {
        const int v = iavobj_create(64 * 16384, 256 * BITS_INFO_SIZE), a = iavobj_create(64 * 4096, 256 * BITS_INFO_SIZE);
        ASSERT_GT(v, 0);
        ASSERT_GT(a, 0);
        ASSERT_EQ(set_iavobj_mode(PIC_ENCODE_ID, UW(v)), 0);
        ASSERT_EQ(set_iavobj_mode(AUDIO_ENCODE_ID, UW(a)), 0);
        id_ = UW(v);
        iavobj_get(id_, &o_);
        in_.video_iav = v, in_.audio_iav = a;
        in_.mjpeg_type = PCCAM_MJPEG_AV;
        rec_audio_cfg_default(&in_.audio);
        in_.audio.codec = REC_AUDIO_PCM;
        in_.audio.sample_rate = kRate;
        in_.audio.channel_mode = 1;
        in_.audio.samples_per_frame = kSpf;
        UB table[JPEG_QTABLE_BYTES];
        jpeg_qtable_scale(table, PCCAM_QUALITY_DEFAULT);
        ASSERT_EQ(rec_jpeg_table_to_dsp(0, table), 0);
    }

    // The audio object's descriptors, taken as the mux manager's stream takes them.
    void take_audio()
    {
        for (;;) {
            bits_info_t d{};
            iavobj_peek_frame_desc(UW(in_.audio_iav), 1, &d);
            if (d.pic_size == 0) return;
            if (d.frame_num == BI_FRAME_NUM_EOS) {
                audio_eos_++;
            } else if (d.pic_size != BI_SIZE_PAUSE) {
                if (audio_eos_) audio_after_eos_++;
                const UB *b = reinterpret_cast<const UB *>(uintptr_t(d.start_addr | DSP_ARM_ALIAS));
                audio_.emplace_back(b, b + d.pic_size);
            }
            iavobj_remove_frame(UW(in_.audio_iav));
        }
    }
    void take_both()
    {
        consume();
        take_audio();
    }
    static PccamSound *self;
    static int drain()
    {
        if (self) self->take_both();
        return 0;
    }
};
PccamSound *PccamSound::self = nullptr;

// Three seconds of a webcam stream with sound: the pictures as before, and beside them the
// microphone's 1 kHz tone as 2048-byte frames of mono PCM, as long as the pictures, ended by the
// job's end mark; sox hears the tone at its frequency and at the level the microphone's gain gives.
TEST_F(PccamSound, TheStreamCarriesTheMicrophoneAsPcmBesideThePictures)
{
    if (std::system("command -v sox >/dev/null") != 0) GTEST_SKIP() << "sox is not installed";
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    recording r[1];
    r_ = r;
    int configured = -2, started = -2, stopped = -2, idle_after = -2;
    double left_gain_db = -200;
    ASSERT_NO_FATAL_FAILURE(run_board([&] {
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        ASSERT_NO_FATAL_FAILURE(objects());
        configured = pccam_mjpeg_encode_services.configure_encoder(&in_);
        started = pccam_mjpeg_encode_services.start_mjpeg(&in_);
        for (int i = 0; i < 90; i++) {
            dly_tsk(33);
            take_both();
        }
        stopped = pccam_mjpeg_encode_services.stop_mjpeg(&in_);
        for (int i = 0; i < 100 && (r[0].eos == 0 || audio_eos_ == 0); i++) {
            dly_tsk(10);
            take_both();
        }
        idle_after = chk_audio_encode_idle(REC_AUDIO_CHANNEL);
        left_gain_db = soc::es8388_adc_gain_db(0);
    }));
    EXPECT_EQ(configured, 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(idle_after, 0);
    EXPECT_EQ(r[0].eos, 1u);
    EXPECT_EQ(audio_eos_, 1u);
    EXPECT_EQ(audio_after_eos_, 0u);
    ASSERT_GE(r[0].consumed, 80u);
    ASSERT_GT(audio_.size(), 100u);
    std::vector<UB> pcm;
    for (const auto &f : audio_) {
        EXPECT_EQ(f.size(), kSpf * 2);
        pcm.insert(pcm.end(), f.begin(), f.end());
    }
    // As long as the pictures, within the start and stop steps.
    const double video_s = r[0].consumed / 30.0, audio_s = double(audio_.size()) * kSpf / kRate;
    EXPECT_NEAR(audio_s, video_s, 0.25) << r[0].consumed << " pictures, " << audio_.size() << " audio frames";
    const std::string raw = write_clip(tmp_, "mic.raw", pcm);
    ASSERT_FALSE(raw.empty());
    const std::string as_raw = "-t raw -r 48000 -e signed -b 16 -c 1 " + raw;
    const double rms = audiotest::sox_stat(as_raw, "RMS     amplitude", "trim 0.5 1.5");
    // The mono track is the microphone's left channel: the tone of -20 dBFS peak (-23 dBFS RMS)
    // with that channel's ADC gain.
    ASSERT_GT(left_gain_db, -199.0);
    EXPECT_NEAR(20 * std::log10(rms), -23.0 + left_gain_db, 1.0) << "left ADC gain " << left_gain_db << " dB";
    EXPECT_NEAR(audiotest::sox_stat(as_raw, "Rough   frequency", "trim 0.5 1.5"), 1000, 30);
    EXPECT_FALSE(logtext::printed("pccam audio encode not built"));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The movie recorder of a PC-camera recording: the pipeline at the instance's 320 x 240, one
// H.264 stream (M 1, N 15) in the video object the set-up makes and the sound in its audio
// object, from the start to the stop, each ended by its end mark; ffprobe reads the
// pictures at that size and every one of them, ffmpeg decodes them, sox hears the tone.
TEST_F(PccamSound, TheMovieRecorderRecordsH264WithItsSound)
{
    if (std::system("command -v sox >/dev/null && command -v ffprobe >/dev/null") != 0) GTEST_SKIP() << "sox or ffprobe missing";
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    recording r[1];
    r_ = r;
    int configured = -2, prepared = -2, started = -2, stopped = -2;
    ASSERT_NO_FATAL_FAILURE(run_board([&] {
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        // The mux manager's drain at the stop: what the encoders made is taken before the
        // recorder gives the objects back.
        self = this;
        rec_movie_set_drain(drain);
        in_.video = {320, 240, 0, 1, 15, 1};
        in_.audio_mode = PCCAM_AUDIO_BOTH;
        rec_audio_cfg_default(&in_.audio);
        in_.audio.codec = REC_AUDIO_PCM;
        in_.audio.channel_mode = 1;
        configured = pccam_mjpeg_encode_services.configure_encoder(&in_);
        // The pipeline's encode size as the set-up's default command list gives it at the DSP's
        // boot (the DSP here runs already).
        ASSERT_GE(preproc(320, 240), 0);
        prepared = pccam_movie_services.movie_prepare(&in_);
        ASSERT_GT(in_.video_iav, 0);
        ASSERT_GT(in_.audio_iav, 0);
        id_ = UW(in_.video_iav);
        iavobj_get(id_, &o_);
        started = pccam_movie_services.movie_start(&in_);
        for (int i = 0; i < 90; i++) {
            dly_tsk(33);
            take_both();
        }
        stopped = pccam_movie_services.movie_stop(&in_, 0);
        rec_movie_set_drain(nullptr);
        self = nullptr;
    }));
    EXPECT_EQ(configured, 0);
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(r[0].eos, 1u);
    // The sound's end: the job's end mark at its close and the recorder's after it.
    EXPECT_GE(audio_eos_, 1u);
    EXPECT_EQ(audio_after_eos_, 0u);
    EXPECT_EQ(r[0].bad_num, 0u);
    ASSERT_GE(r[0].consumed, 60u);
    const std::string f = write_clip(tmp_, "m.h264", r[0].bytes);
    ASSERT_FALSE(f.empty());
    int rc = 0;
    EXPECT_EQ(audiotest::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,"
                            "nb_read_frames -of csv=p=0 '" + f + "'", &rc),
              "h264,320,240," + std::to_string(std::min<UW>(r[0].consumed, FRAMES)) + "\n");
    EXPECT_EQ(audiotest::sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1", &rc), "");
    ASSERT_GT(audio_.size(), 60u);
    std::vector<UB> pcm;
    for (const auto &fr : audio_) pcm.insert(pcm.end(), fr.begin(), fr.end());
    const std::string raw = write_clip(tmp_, "movie.raw", pcm);
    EXPECT_NEAR(audiotest::sox_stat("-t raw -r 48000 -e signed -b 16 -c 1 " + raw, "Rough   frequency", "trim 0.5 1"), 1000, 30);
    EXPECT_FALSE(logtext::printed("pccam movie recorder not built"));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
