// The sound track of a recording made by the firmware's own audio jobs: the board's microphone
// through the audio input, the encode job the IAV audio calls drive (registered as the start-up
// registers it) and its AAC encoder into the IAV audio object, against the DSP model recording
// the video. ffprobe, ffmpeg and sox judge the track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// The recorder's names first: the IAV headers define some of the same as macros.
#include "recorder/rec_movie.h"
#include "recorder/rec_sound.h"
#include "recorder/rec_vpipe.h"
#include "audio/aenc.h"
#include "audio/ain.h"
#include "audio/au_api.h"
#include "audio/au_init.h"
#include "audio/aujob.h"
#include "audio/calibre.h"
#include "audio_fixture.h"
#include "dsp/iav_audio.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_msg.h"
#include "dsp/iavobj.h"
#include "movie_pipe.h"
#include "mw/rawmux.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "peripheral/dma.h"
#include "record_fixture.h"
#include "soc/audio.h"
#include "system/audio_iav.h"
#include "testsupport/mw_fakes.h"
#include "zq4/dsp_bits.h"

using namespace dsptest;

namespace {

constexpr UW kRate = 48000, kSpf = 1024;
constexpr double kAudioFrameS = double(kSpf) / kRate;

// The audio frames a consumer took from the audio object, up to its first end-of-stream
// descriptor, and what came after it.
struct track {
    std::vector<std::vector<UB>> frames;
    UW eos = 0, after_eos = 0, pauses = 0;
    UW first_frame_ms = 0;   // virtual time the first frame was taken
};

class MovieSound : public Record {
protected:
    rec_movie_pipe p_{};
    static MovieSound *self;
    track t_;

    // The audio object's descriptors, taken as the sound mux takes them.
    void take_audio(UW id)
    {
        for (;;) {
            bits_info_t d{};
            iavobj_peek_frame_desc(id, 1, &d);
            if (d.pic_size == 0) return;
            if (d.frame_num == BI_FRAME_NUM_EOS) {
                t_.eos++;
            } else if (d.pic_size == BI_SIZE_PAUSE) {
                t_.pauses++;
            } else if (t_.eos) {
                t_.after_eos++;
            } else {
                if (t_.frames.empty()) t_.first_frame_ms = ms();
                const UB *b = reinterpret_cast<const UB *>(uintptr_t(d.start_addr | DSP_ARM_ALIAS));
                t_.frames.emplace_back(b, b + d.pic_size);
            }
            iavobj_remove_frame(id);
        }
    }
    static int drain()
    {
        if (self && self->p_.video_obj > 0) {
            self->id_ = UW(self->p_.video_obj);
            self->consume();
        }
        if (self && self->p_.sound.obj > 0) self->take_audio(UW(self->p_.sound.obj));
        return 0;
    }

    // The board as the start-up brings it up for a recording: the pools with the audio heap, the
    // drivers, the audio stages up to the encoder, the audio jobs behind the IAV audio calls; then
    // the DSP in ENCODE (the scenario's first step).
    void run_av(std::function<void()> body, int max_ms = 60000)
    {
        self = this;
        soc::dsp_vin_set_format({640, 360, 30});
        start(
            [body] {
                if (!audiotest::board_up(true, true)) return;
                audio_iav_jobs_init();
                body();
            },
            10, false);
        for (int i = 0; i < max_ms / 10 && !coretest::body_done(); i++) run_ms(10);
        ASSERT_TRUE(coretest::body_done()) << "the scenario did not run to its end";
    }
    void TearDown() override
    {
        rec_movie_set_drain(nullptr);
        self = nullptr;
        Record::TearDown();
    }

    // The sound settings of the recorder's pipe: AAC-LC, 48 kHz stereo, 128 kbit/s, raw frames.
    static void aac_sound(rec_sound_job &s)
    {
        s.obj = -1;
        s.channel = REC_AUDIO_CHANNEL;
        rec_audio_cfg_default(&s.audio);
        s.bs_size = 64 * 1536;
        s.desc_size = 64 * BITS_INFO_SIZE;
    }

    // A movie pipe of one H.264 stream (M 3, N 15, 2 Mbit/s, 30 fps) with that sound, started.
    void begin_movie(recording *r)
    {
        r_ = r;
        streams_ = 1;
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        ASSERT_EQ(mw_msgmgr_init(), 0);
        ASSERT_GE(testsupport::msg_recorder::get().install(), 0);
        rec_movie_set_drain(drain);
        ASSERT_GE(preproc(ENC_W, ENC_H), 0);
        p_ = rectest::movie_pipe(REC_AV_BOTH);
        aac_sound(p_.sound);
        ASSERT_EQ(create_audio_encode_channel(), 0);
        ASSERT_EQ(rec_setup_movie_encoder(&p_), 0);
        ASSERT_GT(p_.video_obj, 0);
        ASSERT_GT(p_.sound.obj, 0);
        id_ = UW(p_.video_obj);
        iavobj_get(id_, &o_);
        r->start = rec_start_movie_recorder(&p_);
    }

    // The frames as an ADTS file (AAC-LC, 48 kHz, two channels), for the PC tools.
    std::string adts(const std::string &name) const
    {
        const std::string f = tmp_.path() + "/" + name;
        std::ofstream o(f, std::ios::binary);
        for (const std::vector<UB> &fr : t_.frames) {
            const UW len = UW(fr.size()) + 7;
            const UB h[7] = {0xff, 0xf1, UB(1 << 6 | 3 << 2), UB(2 << 6 | len >> 11), UB(len >> 3), UB((len & 7) << 5 | 0x1f), 0xfc};
            o.write(reinterpret_cast<const char *>(h), 7);
            o.write(reinterpret_cast<const char *>(fr.data()), std::streamsize(fr.size()));
        }
        return f;
    }
    static double probe_duration(const std::string &f, std::string *out)
    {
        int rc = 0;
        *out = audiotest::sh("ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels,duration -count_frames "
                             "-show_entries stream=nb_read_frames -of default=nw=1 " + f, &rc);
        if (rc != 0) return -1;
        const size_t at = out->find("duration=");
        return at == std::string::npos ? -1 : std::strtod(out->c_str() + at + 9, nullptr);
    }

    // An audio encode job through the IAV audio calls as the recorder's sound set-up makes it:
    // its object, the encode channel, the set-up record; READY. The object's id.
    UW sound_job(UB mode, const calibre_param *calib = nullptr)
    {
        rec_sound_job s{};
        aac_sound(s);
        s.mode = mode;
        s.calib_setup = static_cast<UW>(reinterpret_cast<uintptr_t>(calib));
        const int obj = iavobj_create(s.bs_size, s.desc_size);
        EXPECT_GT(obj, 0);
        s.obj = obj;
        EXPECT_EQ(create_audio_encode_channel(), 0);
        UB rec[REC_AENC_SIZE];
        rec_sound_iav_record(&s, rec);
        EXPECT_EQ(set_audio_encode_info(rec), 0);
        EXPECT_EQ(chk_audio_encode_rdy(REC_AUDIO_CHANNEL), 0);
        return obj > 0 ? UW(obj) : 0;
    }
    // Stops the job and takes its frames up to its end-of-stream descriptor; READY again.
    void stop_sound(UW obj)
    {
        ASSERT_EQ(stop_audio_encode(REC_AUDIO_CHANNEL), 0);
        for (int i = 0; i < 500 && !t_.eos; i++) {
            dly_tsk(10);
            take_audio(obj);
        }
        EXPECT_EQ(chk_audio_encode_rdy(REC_AUDIO_CHANNEL), 0);
        dly_tsk(100);
        take_audio(obj);
    }

    testsupport::temp_dir tmp_{"movie_sound_"};
};
MovieSound *MovieSound::self = nullptr;

bool have_tools() { return std::system("command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null && command -v sox >/dev/null") == 0; }

// A movie of three seconds: the microphone's 1 kHz tone comes out of the AAC track at its level
// (-20 dBFS peak with the right channel's 0 dB of gain: -23 dBFS RMS), the track lasts as long as
// the video, and the end-of-stream descriptor ends it.
TEST_F(MovieSound, TheMicrophoneToneComesOutOfTheMoviesAacTrackAsLongAsTheVideo)
{
    if (!have_tools()) GTEST_SKIP() << "ffprobe, ffmpeg or sox is not installed";
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    recording r;
    int stopped = -2;
    ASSERT_NO_FATAL_FAILURE(run_av([&] {
        ASSERT_NO_FATAL_FAILURE(begin_movie(&r));
        for (int i = 0; i < 90; i++) {
            dly_tsk(33);
            drain();
        }
        stopped = rec_stop_movie_recorder(&p_);
    }));
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(r.eos, 1u);
    EXPECT_GE(t_.eos, 1u);
    EXPECT_EQ(t_.after_eos, 0u);
    ASSERT_GT(t_.frames.size(), 100u);
    // The pictures are 3000 ticks of 90 kHz apart. At the stop the video completes its GOP first;
    // the sound runs on until its frames cover the last picture and then stops: the track is as
    // long as the pictures and at most four audio frames longer (the frame that reached the last
    // picture, the input's two buffers after the stop and the encoder's last, padded frame).
    const double frame_s = 3000.0 / 90000, video_s = r.consumed * frame_s, audio_s = t_.frames.size() * kAudioFrameS;
    EXPECT_GE(audio_s, video_s) << r.consumed << " pictures, " << t_.frames.size() << " audio frames";
    EXPECT_LE(audio_s, video_s + 4 * kAudioFrameS) << r.consumed << " pictures, " << t_.frames.size() << " audio frames";
    std::string probe;
    const std::string aac = adts("track.aac");
    const double dur = probe_duration(aac, &probe);
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("profile=LC"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(t_.frames.size())), std::string::npos) << probe;
    EXPECT_NEAR(dur, audio_s, kAudioFrameS) << probe;
    const std::string wav = tmp_.path() + "/track.wav";
    int rc = 0;
    const std::string dec = audiotest::sh("ffmpeg -v error -xerror -y -i " + aac + " " + wav, &rc);
    ASSERT_EQ(rc, 0) << dec;
    const double rms = audiotest::sox_stat(wav, "RMS     amplitude", "trim 0.5 1.5 remix 2");
    EXPECT_NEAR(20 * std::log10(rms), -23.0, 1.0);
    EXPECT_NEAR(audiotest::sox_stat(wav, "Rough   frequency", "trim 0.5 1.5 remix 2"), 1000, 30);
    EXPECT_EQ(aenc_instances_made(), 1u);
}

// The sound of a movie starts with its video: an encode job started a second before the video
// start (audio mode 1) makes no frame in that second; its receiver comes on with the second DSP
// message after the video start, and the track covers the time from there to its stop.
TEST_F(MovieSound, TheSyncStartDropsTheSoundBeforeTheVideoStart)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    recording r;
    UW early = 99, video_start = 0, rx_start = 0, sound_stop = 0;
    ASSERT_NO_FATAL_FAILURE(run_av([&] {
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        const UW obj = sound_job(1);
        ASSERT_GT(obj, 0u);
        ASSERT_EQ(start_audio_encode(REC_AUDIO_CHANNEL, 1), 0);
        ASSERT_EQ(chk_audio_encode_started(REC_AUDIO_CHANNEL), 0);
        dly_tsk(1000);
        take_audio(obj);
        early = UW(t_.frames.size());
        // The video start with its sound, as the IAV video start does for a start record with audio.
        r_ = &r;
        const int vid = iavobj_create(32 * 16384, 256 * BITS_INFO_SIZE);
        ASSERT_GT(vid, 0);
        id_ = UW(vid);
        video_start = ms();
        r.start = start_h264_encode(id_, ENC_W, ENC_H, 1, 1000000, 30, false);
        iav_arm_ain_start(1);
        iavobj_get(id_, &o_);
        for (int i = 0; i < 60; i++) {
            dly_tsk(33);
            consume();
            take_audio(obj);
        }
        sound_stop = ms();
        ASSERT_NO_FATAL_FAILURE(stop_sound(obj));
        end();
        rx_start = ain_ctx.rx_start_time;
    }));
    EXPECT_GE(r.start, 0);
    EXPECT_EQ(early, 0u);
    EXPECT_GE(rx_start, video_start);
    EXPECT_LE(rx_start, video_start + 3 * 34);   // the second or third DSP message
    EXPECT_EQ(t_.eos, 1u);
    const double covered_s = (sound_stop - rx_start) / 1000.0, audio_s = t_.frames.size() * kAudioFrameS;
    EXPECT_NEAR(audio_s, covered_s, 0.1) << t_.frames.size() << " frames";
}

// A virtual ten-minute sound job (audio mode 0: the input starts at once): ffprobe reads the
// frames as AAC-LC of ten minutes within one frame; the end-of-stream descriptor is last.
TEST_F(MovieSound, ATenMinuteSoundJobGivesTenMinutesOfAacFrames)
{
    if (!have_tools()) GTEST_SKIP() << "ffprobe, ffmpeg or sox is not installed";
    ASSERT_TRUE(soc::audio_in_tone(440, -10));
    UW rx_start = 0, stopped_at = 0;
    ASSERT_NO_FATAL_FAILURE(run_av(
        [&] {
            ASSERT_NO_FATAL_FAILURE(encode_ready());
            const UW obj = sound_job(0);
            ASSERT_GT(obj, 0u);
            ASSERT_EQ(start_audio_encode(REC_AUDIO_CHANNEL, 1), 0);
            ASSERT_EQ(chk_audio_encode_started(REC_AUDIO_CHANNEL), 0);
            rx_start = ain_ctx.rx_start_time;
            while (ms() < rx_start + 600000) {
                dly_tsk(ms() + 200 < rx_start + 600000 ? 200 : rx_start + 600000 - ms());
                take_audio(obj);
            }
            stopped_at = ms();
            ASSERT_NO_FATAL_FAILURE(stop_sound(obj));
        },
        700000));
    EXPECT_EQ(stopped_at, rx_start + 600000);
    EXPECT_EQ(t_.eos, 1u);
    EXPECT_EQ(t_.after_eos, 0u);
    std::string probe;
    const double dur = probe_duration(adts("ten.aac"), &probe);
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("profile=LC"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(t_.frames.size())), std::string::npos) << probe;
    EXPECT_NEAR(dur, 600.0, kAudioFrameS) << probe << t_.frames.size() << " frames";
}

// The IAV audio calls reach the jobs: a decode channel's job is made, a sample-rate change with
// every job idle is served, the encode channel's task is there.
TEST_F(MovieSound, TheIavAudioCallsReachTheJobsOrFailWithAMessage)
{
    int dec = 0, rate = -9, downmix = -1, downmix_bad = 0;
    UW handler = 0, freq = 0;
    bool downmixed = false;
    ASSERT_NO_FATAL_FAILURE(run_av([&] {
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        ASSERT_GT(sound_job(1), 0u);
        handler = get_audio_enc_task_handler(REC_AUDIO_CHANNEL);
        // The down-mix reaches the encode job's chain in encode mode.
        ASSERT_NE(handler, 0u);
        const audio_chain *chain = reinterpret_cast<au_task *>(uintptr_t(handler))->chain;
        downmix_bad = set_audio_downmix(1, 1);
        downmix = set_audio_downmix(REC_AUDIO_CHANNEL, 1);
        downmixed = chain->slots[AU_SLOT_DOWNMIX] != nullptr;
        ASSERT_EQ(set_audio_downmix(REC_AUDIO_CHANNEL, 0), 0);
        ASSERT_EQ(close_audio_encode(REC_AUDIO_CHANNEL), 0);
        ASSERT_EQ(chk_audio_encode_idle(REC_AUDIO_CHANNEL), 0);
        rate = set_audio_sample_freq_iav(0, 32000, 0);
        freq = get_audio_sample_freq();
        set_audio_sample_freq_iav(0, 48000, 0);
        dec = create_audio_decode_channel();
    }));
    EXPECT_EQ(downmix, 0);
    EXPECT_TRUE(downmixed);
    EXPECT_EQ(downmix_bad, 1);
    EXPECT_TRUE(log_has("set wrong audio channel for dwnmix control"));
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(freq, 32000u);
    // The decoder task exists: the decode channel's job is made.
    EXPECT_EQ(dec, 0);
    EXPECT_TRUE(log_has("audio decode channel_id 0 created"));
}

// ---- a sound-only recording through the sound recording control -------------------------------

// The sound muxer's output: a host file.
int hf_zero() { return 0; }
int hf_write(stream_handle *h, UW n, const void *b)
{
    return std::fwrite(b, 1, n, reinterpret_cast<FILE *>(h)) == n ? int(n) : -1;
}
int hf_seek(stream_handle *h, int64_t off, int origin)
{
    return std::fseek(reinterpret_cast<FILE *>(h), long(off), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
}
int64_t hf_tell(stream_handle *h) { return std::ftell(reinterpret_cast<FILE *>(h)); }
const stream_io_ops host_file = {hf_zero, hf_zero, hf_zero, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, hf_write, hf_seek, nullptr, hf_tell, hf_tell};

// The consumer of the audio object, as the sound media manager's feed gives it to the muxer.
struct sound_consumer {
    UW obj = 0;
    UW frames = 0, eos = 0;
    static int peek(void *user, uint32_t, uint32_t, fmt_mux_frame *f)
    {
        sound_consumer &c = *static_cast<sound_consumer *>(user);
        bits_info_t d{};
        iavobj_peek_frame_desc(c.obj, 1, &d);
        if (d.pic_size == 0) return 1;
        if (d.frame_num == BI_FRAME_NUM_EOS || d.pic_size == BI_SIZE_PAUSE) {
            f->flags = FMT_FRAME_EOS;
            c.eos++;
            return 0;
        }
        f->ring_start = reinterpret_cast<UB *>(uintptr_t(iavobj_get_bitsbuffer_base(c.obj)));
        f->ring_end = reinterpret_cast<UB *>(uintptr_t(iavobj_get_bitsbuffer_limit(c.obj) + 1));
        f->data = reinterpret_cast<UB *>(uintptr_t(d.start_addr | DSP_ARM_ALIAS));
        f->size = d.pic_size;
        c.frames++;
        return 0;
    }
    static int release(void *user, uint32_t)
    {
        iavobj_remove_frame(static_cast<sound_consumer *>(user)->obj);
        return 0;
    }
};

// A sound-only recording of three seconds: the sound control sizes the object from pool 8, sets
// the encoder up, starts, stops and deletes it; the sound muxer takes the frames as they come into
// an ADTS file that ffprobe reads at the configured 48 kHz and two channels, as long as recorded.
TEST_F(MovieSound, ASoundOnlyRecordingGivesAFileAtTheConfiguredRateAndChannels)
{
    if (!have_tools()) GTEST_SKIP() << "ffprobe, ffmpeg or sox is not installed";
    ASSERT_TRUE(soc::audio_in_tone(440, -10));
    const std::string name = tmp_.path() + "/snd.aac";
    static FILE *out;
    out = std::fopen(name.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    static sound_consumer cons;
    cons = sound_consumer{};
    static fmt_mux_feed feed = {sound_consumer::peek, sound_consumer::release, &cons};
    alignas(8) static UB body[FMT_SOUND_SIZE];
    static fmt_ctx fc;
    static volatile bool consuming;
    int setup = -9, started = -9, stopped = -9;
    UW seconds = 0, recorded_ms = 0;
    ASSERT_NO_FATAL_FAILURE(run_av([&] {
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        rec_sound_job j{};
        aac_sound(j);
        ASSERT_EQ(create_audio_encode_channel(), 0);
        setup = rec_setup_sound_encoder(0, &j);
        ASSERT_EQ(setup, 0);
        seconds = j.bs_size / (rec_audio_enc_needed_size(&j.audio) * rec_audio_frames_per_sec(&j.audio));
        cons.obj = UW(j.obj);
        memset(body, 0, sizeof body);
        fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(body);
        m->type = FMT_MEDIA_SOUND;
        fmt_mc_set_u32(m, FMT_SD_FORMAT_TAG, 0xff);
        fmt_mc_set_u32(m, FMT_SD_CHANNELS, UW(audio_get_ch_num_by_mode(j.audio.channel_mode)));
        fmt_mc_set_u32(m, FMT_SD_RATE, j.audio.sample_rate);
        fmt_mc_set_u32(m, FMT_SD_SPF, j.audio.samples_per_frame);
        fmt_mc_set_u32(m, FMT_SD_STREAM0, UW(uintptr_t(&host_file)));
        fmt_mc_set_u32(m, FMT_SD_STREAM0 + 4, UW(uintptr_t(out)));
        fmt_mc_set_u32(m, FMT_SD_MUX_FEED, UW(uintptr_t(&feed)));
        fc = fmt_ctx{FMT_MEDIA_SOUND, m, nullptr};
        ASSERT_EQ(fmt_soundmux_ops.open(&fc), 0);
        // The muxer's task: every 5 ms, as the mux manager would at each audio notice.
        consuming = true;
        static uint32_t stk[2048];
        T_CTSK ct{TA_ACT, 0, reinterpret_cast<FP>(+[](VP_INT) {
                      while (consuming) {
                          fmt_soundmux_ops.process(&fc, 0, 1, 0);
                          dly_tsk(5);
                      }
                  }),
                  5, sizeof stk, stk};
        ASSERT_GT(acre_tsk(&ct), 0);
        const UW t0 = ms();
        started = rec_start_sound_recorder(&j, j.runout_threshold);
        dly_tsk(3000);
        recorded_ms = ms() - t0;
        stopped = rec_stop_sound_recorder(&j);
        consuming = false;
        dly_tsk(20);
        EXPECT_EQ(j.obj, -1);
        EXPECT_EQ(fmt_soundmux_ops.close(&fc), 0);
    }));
    std::fclose(out);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(stopped, 0);
    // 1536 bytes and 47 frames a second of AAC at 48 kHz stereo: the pool gives the five seconds.
    EXPECT_EQ(seconds, REC_SOUND_MAX_SECONDS);
    std::string probe;
    const double dur = probe_duration(name, &probe);
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(cons.frames)), std::string::npos) << probe;
    EXPECT_NEAR(dur, recorded_ms / 1000.0, 0.1) << probe;
    EXPECT_EQ(audiotest::sh("ffmpeg -v error -xerror -i '" + name + "' -f null - 2>&1"), "");
}

}  // namespace

// An audio calibration handed over with a recording's sound (the set-up record's effect words):
// the audio input measures the microphone's 1 kHz tone while the sound is coded, and the
// calibration reports done with its level and distortion; a sound without one measures nothing.
TEST_F(MovieSound, ACalibrationHandedOverWithTheSoundIsMeasuredWhileItIsCoded)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -10));
    calibre_param cal{};
    cal.calibrate = 1;
    cal.operate_mode = CALIBRE_MODE_MIC;
    cal.tone_bin = 43;   // 1000 Hz of 48 kHz in 2048-sample windows
    std::vector<int> status;
    bool levels = false;
    ASSERT_NO_FATAL_FAILURE(run_av(
        [&] {
            ASSERT_NO_FATAL_FAILURE(encode_ready());
            const calibre_param *const runs[] = {nullptr, &cal};
            for (const calibre_param *c : runs) {
                const UW obj = sound_job(0, c);
                ASSERT_GT(obj, 0u);
                ASSERT_EQ(start_audio_encode(REC_AUDIO_CHANNEL, 1), 0);
                for (int i = 0; i < 15; i++) {
                    dly_tsk(200);
                    take_audio(obj);
                }
                status.push_back(check_audio_calibre_status());
                if (c)
                    levels = get_audio_calibre_dBFS() != nullptr;
                ASSERT_NO_FATAL_FAILURE(stop_sound(obj));
                ASSERT_EQ(close_audio_encode(REC_AUDIO_CHANNEL), 0);
                for (int i = 0; i < 100 && chk_audio_encode_idle(REC_AUDIO_CHANNEL) != 0; i++)
                    dly_tsk(10);
                iavobj_delete(obj);
                t_ = decltype(t_){};
            }
        },
        20000));
    EXPECT_EQ(status, (std::vector<int>{-1, 0}));
    EXPECT_TRUE(levels);
}
