// The sound of a movie played through the video player's pipe: the board's audio layer up with
// its decode jobs behind the IAV audio calls (as the start-up registers them), the movie's AAC
// frames fed by the demux into the audio FIFO, decoded by the job and sent out by the DAI, whose
// transmit side is captured. ffmpeg's own decode of the movie's track judges the capture (the
// lag of best cross-correlation, the SNR there, the length); the pictures the DSP model shows at
// the same virtual moments judge sound against picture.
#include <algorithm>
#include <cmath>
#include <functional>

#include "audio/au_init.h"
#include "audio/aujob.h"
#include "audio_fixture.h"
#include "core/heap.h"
#include "dsp/iav_audio.h"
#include "player/plyr_core.h"
#include "peripheral/dma.h"
#include "peripheral/peripheral.h"
#include "plyr_demux_fixture.h"
#include "soc/audio.h"
#include "system/audio_iav.h"

namespace {

using namespace isotest;

constexpr UW kRate = 48000;
constexpr double kFrameS = 1001.0 / 30000;   // the movies' picture duration
// A rising chirp on both channels: every moment its own pitch, so the cross-correlation has one
// peak.
constexpr const char *kChirp = "aevalsrc='0.5*sin(2*PI*(300*t+300*t*t))|0.5*sin(2*PI*(300*t+300*t*t))'";

// What was shown and sent out at one virtual moment of the play.
struct moment {
    uint32_t ms;
    size_t pictures;      // pictures the DSP model has shown
    uint64_t samples;     // sample frames the DAI has sent since the capture began
};

class PlyrSound : public PlyrDemux {
protected:
    std::string clip_, ref_, cap_;
    std::vector<int16_t> want_;   // ffmpeg's decode of the clip's track, left channel
    std::vector<moment> log_;

    // ffmpeg's movie of `n` pictures with the chirp in 48 kHz stereo (AAC-LC, or the sound
    // options given), and its track as ffmpeg decodes it.
    void make_clip(const std::string &name, int n, const std::string &sound = "-c:a aac -b:a 128k")
    {
        clip_ = dir + "/" + name;
        int st = 0;
        const double s = n * kFrameS;
        std::string o = sh("ffmpeg -v error -y -f lavfi -i \"testsrc2=s=320x240:r=30000/1001\" -f lavfi -i \"" +
                               std::string(kChirp) + ":s=48000:d=" + std::to_string(s) + "\" -frames:v " + std::to_string(n) +
                               " -c:v libx264 -threads 1 -preset ultrafast -g 30 -keyint_min 30 -sc_threshold 0 -bf 0 "
                               "-x264-params open-gop=0:scenecut=0 -video_track_timescale 180000 -fflags +bitexact "
                               "-map_metadata -1 " + sound + " '" + clip_ + "' 2>&1",
                           &st);
        ASSERT_EQ(st, 0) << o;
        put(clip_, name);
        ASSERT_NO_FATAL_FAILURE(reference());
    }
    // The clip's track as ffmpeg decodes it.
    void reference()
    {
        ref_ = dir + "/ref.wav";
        int st = 0;
        const std::string o = sh("ffmpeg -v error -y -i '" + clip_ + "' -map 0:a -ac 2 -ar 48000 -c:a pcm_s16le '" + ref_ + "' 2>&1", &st);
        ASSERT_EQ(st, 0) << o;
        const audiotest::wav w = audiotest::read_wav16(ref_);
        ASSERT_EQ(w.channels, 2u);
        want_.clear();
        for (size_t i = 0; i < w.s.size(); i += 2) want_.push_back(w.s[i]);
        cap_ = dir + "/cap.wav";
    }
    // The camera's own recording of `n` pictures of the DSP model's encoder and the same chirp
    // in the audio encoder's raw AAC frames, made by the firmware's muxer on the card.
    void record_clip(const std::string &name, int n)
    {
        feeder f;
        f.video = model_units({.width = 320, .height = 240, .fps_num = 30000, .fps_den = 1001, .bitrate = 1000000, .M = 1,
                               .N = 15, .idr_interval = 2},
                              UW(n));
        f.audio = encode_aac(dir, n * kFrameS, 48000, 2, kChirp);
        describe(f, "d:\\" + name, movie_desc{320, 240, 30000, 1001, 1});
        fmt_mc_set_u32(m(), FMT_MV_IDR, 2);
        *fmt_mc_at(m(), FMT_MV_GOP_ALIGN) = 0;
        ASSERT_EQ(record(), 0);
        clip_ = extract(name);
        ASSERT_NO_FATAL_FAILURE(reference());
    }

    // The board's audio as the start-up brings it up for playback: the audio heap, the hardware
    // layer, the drivers, the stages up to the decoder, the decode jobs behind the IAV audio
    // calls (on the interrupt-line table the services made).
    void board_extras() override
    {
        // The card fixture's pools leave the audio heap out: only that area is added here (the
        // fixed heaps exist already and are refused again).
        mem_map_t m{};
        m.audio = audiotest::audio_map().audio;
        mpl_create_system_pools(&m);
        ASSERT_GT(mpl_get_id(MPL_IDX_AUDIO), 0);
        host_boot::hal_image_place();
        hal_attach();
        gpio_init();
        ASSERT_EQ(dma_init(), 0);
        ASSERT_EQ(idc_init(), 0);
        ASSERT_EQ(audio_init(), 0);
        audio_infra_init();
        ASSERT_EQ(aini_chksta_infra_init_done(5000), 0);
        audio_dec_init();
        ASSERT_EQ(aini_chksta_dec_init_done(5000), 0);
        audio_iav_jobs_init();
    }

    void note() { log_.push_back({coretest::now_ms(), soc::dsp_model_picture_md5s().size(), soc::audio_capture_frames()}); }
    // Waits `ms` of virtual time, noting every 10 ms.
    void watch(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            dly_tsk(10);
            note();
        }
    }
    // Plays on until the pipe reports the end (at most `ms`).
    void watch_to_end(int ms)
    {
        for (int t = 0; t < ms && VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0) != PLYR_VS_ENDED; t += 10) {
            dly_tsk(10);
            note();
        }
        watch(300);
    }

    // The left channel of the capture.
    std::vector<int16_t> captured() const
    {
        const audiotest::wav w = audiotest::read_wav16(cap_);
        std::vector<int16_t> l;
        for (size_t i = 0; i + 1 < w.s.size(); i += 2) l.push_back(w.s[i]);
        return l;
    }

    // Where `len` samples of the capture from `at` sit in the reference: the reference index of
    // the best normalised cross-correlation (searched over the whole reference in steps of 8,
    // then sample by sample around the best) and its value.
    std::pair<long, double> locate(const std::vector<int16_t> &got, size_t at, size_t len) const
    {
        auto corr = [&](size_t r) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = 0; i < len; i += 4) {
                const double x = got[at + i], y = want_[r + i];
                xy += x * y, xx += x * x, yy += y * y;
            }
            return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        };
        long best = -1;
        double bv = -2;
        for (size_t r = 0; r + len <= want_.size(); r += 8)
            if (const double v = corr(r); v > bv) bv = v, best = long(r);
        const long from = std::max(0L, best - 64), to = std::min(long(want_.size() - len), best + 64);
        for (long r = from; r <= to; r++)
            if (const double v = corr(size_t(r)); v > bv) bv = v, best = r;
        return {best, bv};
    }
    // The SNR (dB) of `len` captured samples from `at` against the reference from `r`.
    double snr(const std::vector<int16_t> &got, size_t at, long r, size_t len) const
    {
        double sig = 0, err = 0;
        for (size_t i = 0; i < len; i++) {
            const double x = got[at + i], y = want_[size_t(r) + i];
            sig += y * y, err += (x - y) * (x - y);
        }
        return 10 * std::log10(sig / std::max(err, 1.0));
    }
    // The first and one-past-last sample louder than the silence floor, from `from`.
    static std::pair<size_t, size_t> sounding(const std::vector<int16_t> &s, size_t from = 0)
    {
        size_t a = from;
        while (a < s.size() && std::abs(int(s[a])) < 300) a++;
        size_t b = s.size();
        while (b > a && std::abs(int(s[b - 1])) < 300) b--;
        return {a, b};
    }
    // The sound's mean lead (s) over the picture across the moments whose capture sample lies in
    // [from, to), capture sample x holding reference sample x + shift: the sound's clip time less
    // the shown picture's, less half a picture (a picture is seen for its whole duration).
    double lead(uint64_t from, uint64_t to, long shift) const
    {
        double sum = 0;
        int n = 0;
        for (const moment &m : log_) {
            if (m.samples < from || m.samples >= to || m.pictures == 0) continue;
            sum += double(long(m.samples) + shift) / kRate - double(m.pictures - 1) * kFrameS - kFrameS / 2;
            n++;
        }
        return n ? sum / n : 1e9;
    }
};

// A movie played through to its end gives its own sound at the output: one stretch as long as
// ffmpeg's decode of the track, matching it sample for sample (after the codec) from its start,
// and the sound keeps to the pictures shown with it. ffmpeg's movie and the camera's own.
class PlyrSoundEnd : public PlyrSound {
protected:
    // Plays `name` (on the card; made by `make` in the firmware's run when given) to its end.
    // `chunk`: the start and the lead may be that many samples more. `adpcm`: the decode must be
    // ffmpeg's sample for sample (IMA ADPCM's block state carries on from the file's first
    // block, so a start that loses the first chunk shows as a constant offset).
    void plays_to_end(const std::string &name, std::function<void()> make, size_t chunk = 0, bool adpcm = false)
    {
        const std::string path = "d:\\" + name;
        with_card([&] {
            if (make) {
                ASSERT_NO_FATAL_FAILURE(up(180000, 6006, &plyr_video_pipe_ops));
                ASSERT_NO_FATAL_FAILURE(make());
            }
            ASSERT_NO_FATAL_FAILURE(open_through_pipe(path.c_str(), path.c_str(), !make));
            ASSERT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_READY) << coretest::kernel_console();
            EXPECT_NE(G_plyr_video->movie.has_audio, 0u) << coretest::kernel_console();
            ASSERT_EQ(soc::audio_capture_start(cap_), "");
            note();
            ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
            watch_to_end(6000);
            soc::audio_capture_stop();
        });
        ASSERT_FALSE(want_.empty());
        const std::vector<int16_t> got = captured();
        const auto [a, b] = sounding(got);
        ASSERT_LT(a, b) << "no sound at the output";
        // The same sound without gaps: every stretch where the first one puts it, the first within a
        // picture of the clip's start (the sound before the first picture's time is dropped).
        const size_t len = 4800;
        const auto [r0, c0] = locate(got, a + 2400, len);
        ASSERT_GT(c0, 0.99);
        const long shift = r0 - long(a + 2400);
        EXPECT_LE(double(long(a) + shift), kFrameS * kRate + double(chunk)) << "the sound starts with the clip's first picture";
        for (size_t at : {a + 2400, a + (b - a) / 2, b - len - 2400}) {
            const auto [r, c] = locate(got, at, len);
            EXPECT_GT(c, 0.99) << "at capture sample " << at;
            EXPECT_NEAR(double(r), double(long(at) + shift), 2) << "at capture sample " << at;
            if (!adpcm) {
                EXPECT_GT(snr(got, at, r, len), 40.0) << "at capture sample " << at;
                continue;
            }
            const int dc = int(got[at]) - int(want_[size_t(r)]);
            EXPECT_EQ(dc, 0) << "at capture sample " << at;
            size_t off = 0;
            for (size_t i = 0; i < len; i++) off += int(got[at + i]) - int(want_[size_t(r) + i]) != dc;
            EXPECT_EQ(off, 0u) << "samples off ffmpeg's decode by other than " << dc << " from capture sample " << at;
        }
        // It ends with the clip's sound.
        EXPECT_NEAR(double(long(b) + shift), double(sounding(want_).second), 0.02 * kRate) << "the sound's end";
        EXPECT_NEAR(lead(a + kRate / 4, b - kRate / 4, shift), 0.0, kFrameS + double(chunk) / kRate) << "sound against picture";
    }
};

TEST_F(PlyrSoundEnd, AnFfmpegMoviesAacSoundReachesTheOutputInStepWithItsPictures)
{
    ASSERT_NO_FATAL_FAILURE(make_clip("S0001.MP4", 90));
    plays_to_end("S0001.MP4", nullptr);
}

// Another user's decode channel made first (as the console's sound test makes one): the player's
// own channel, the second, is the one the DSP starts at the picture.
TEST_F(PlyrSoundEnd, TheSoundStartsOnThePlayersOwnChannelWhenAnotherWasMadeFirst)
{
    ASSERT_NO_FATAL_FAILURE(make_clip("S0002.MP4", 60));
    plays_to_end("S0002.MP4", [] { ASSERT_EQ(create_audio_decode_channel(), 0); });
    EXPECT_EQ(plyr_audio_dec_channel(), 1);
}

// QuickTime IMA ADPCM ("ima4") in a MOV: fed by chunk (ffmpeg's first are 26 blocks of 64
// samples), each chunk whole 34-byte channel blocks, decoded in QuickTime's block layout.
TEST_F(PlyrSoundEnd, AQuickTimeImaAdpcmMoviesSoundPlays)
{
    ASSERT_NO_FATAL_FAILURE(make_clip("Q0001.MOV", 90, "-f mov -c:a adpcm_ima_qt"));
    plays_to_end("Q0001.MOV", nullptr, 0, true);
    EXPECT_EQ(G_plyr_video->adec_setup[4], UB(AU_ADPCM_QT));
}

// PCM in a MOV is fed by chunk as well: the first chunk, starting before the first picture, is
// kept from the picture's time on.
TEST_F(PlyrSoundEnd, AMoviesChunkedPcmSoundStartsWithTheFirstPicture)
{
    ASSERT_NO_FATAL_FAILURE(make_clip("P0001.MOV", 90, "-f mov -c:a pcm_s16le"));
    plays_to_end("P0001.MOV", nullptr);
}

TEST_F(PlyrSoundEnd, TheCamerasOwnRecordingPlaysWithItsSound)
{
    plays_to_end("ZELI0001.MP4", [&] { record_clip("ZELI0001.MP4", 90); });
}

// The sound of a recording of two split files runs on across the split: one stretch, as long as
// the two files' pictures, with no silence in it (the second file's encoder delay is dropped).
TEST_F(PlyrSound, TheSoundRunsOnAcrossSplitFiles)
{
    part("V0001.MP4", 0, 45, "-c:a aac -ac 2");
    part("V0002.MP4", 45, 45, "-c:a aac -ac 2");
    splits["d:\\V0001.MP4"] = {"d:\\V0002.MP4"};
    cap_ = dir + "/cap.wav";
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\V0001.MP4", "d:\\V0001.MP4"));
        ASSERT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_READY) << coretest::kernel_console();
        ASSERT_EQ(soc::audio_capture_start(cap_), "");
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        watch_to_end(6000);
        soc::audio_capture_stop();
        EXPECT_GE(soc::dsp_model_picture_md5s().size(), 89u);
    });
    const std::vector<int16_t> got = captured();
    const auto [a, b] = sounding(got);
    ASSERT_LT(a, b) << "no sound at the output";
    EXPECT_NEAR(double(b - a) / kRate, 90 * kFrameS, 3 * kFrameS) << "the sound's length";
    size_t run = 0, longest = 0;
    for (size_t i = a; i < b; i++) {
        run = std::abs(int(got[i])) < 300 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // The second file's first AAC frame is its encoder's delay, which its edit list trims and the
    // decode drops: no silence at the split.
    EXPECT_LE(longest, size_t(64)) << "a silence in the sound";
}

// A sound the decode job cannot play (8-bit PCM): the job refuses the set-up, and the IAV
// set-up answers -1 at once instead of 0 (which left the player's open to wait out its 6 s check
// for READY and play silent); the same channel then takes a 16-bit set-up and is READY.
TEST_F(PlyrSound, ASoundSetUpTheJobRefusesFailsAtOnce)
{
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up(180000, 6006, &plyr_video_pipe_ops));
        const int ch = plyr_audio_dec_channel();
        ASSERT_GE(ch, 0);
        const int obj = iavobj_create(64 * 1024, 64 * 64);
        ASSERT_GT(obj, 0);
        std::vector<UB> movie(FMT_MOVIE_SIZE);
        fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(movie.data());
        fmt_mc_set_u32(m, FMT_MV_AUDIO_TAG, 1);
        fmt_mc_set_u32(m, FMT_MV_AUDIO_CH, 2);
        fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, 1024);
        struct step {
            UW bits;
            int answer;
        } const steps[] = {{8, -1}, {16, 0}};
        for (const step &k : steps) {
            SCOPED_TRACE(k.bits);
            fmt_mc_set_u32(m, FMT_MV_AUDIO_BITS, k.bits);
            UB rec[IAV_ADEC_REC_SIZE];
            plyr_video_audio_setup(m, 48000, UW(obj), rec);
            wr_le32(rec + 64, UW(ch));
            const uint32_t t0 = coretest::now_ms();
            EXPECT_EQ(set_audio_decode_info(rec), k.answer) << coretest::kernel_console();
            EXPECT_LT(coretest::now_ms() - t0, 100u);
            if (k.answer == 0) {
                EXPECT_EQ(chk_audio_decode_rdy(UW(ch)), 0);
            }
        }
        EXPECT_TRUE(logged("PCMCODEC NOT SUPPORT THE 8 BIT RESOLUTION", 200));
        EXPECT_TRUE(logged("AUJOB: set-up of job 0 refused", 200));
        iavobj_delete(UW(obj));
    });
}

// A pause silences the sound with its picture held; play goes on with both from where they
// stopped, still in step; a stop ends the sound with the picture.
TEST_F(PlyrSound, PauseResumeAndStopKeepSoundAndPictureInStep)
{
    ASSERT_NO_FATAL_FAILURE(make_clip("P0001.MP4", 120));
    uint64_t paused_at = 0, resumed_at = 0, stopped_at = 0;
    size_t paused_pics = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\P0001.MP4", "d:\\P0001.MP4"));
        ASSERT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_READY) << coretest::kernel_console();
        ASSERT_EQ(soc::audio_capture_start(cap_), "");
        note();
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        watch(1200);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PAUSE | PLYR_CODE_WAIT, 0, 0), 0);
        note();
        paused_at = log_.back().samples;
        paused_pics = log_.back().pictures;
        watch(1000);
        EXPECT_EQ(log_.back().pictures, paused_pics) << "the pause holds its picture";
        resumed_at = log_.back().samples;
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        watch(1500);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_STOP | PLYR_CODE_WAIT, 0, 0), 0);
        note();
        stopped_at = log_.back().samples;
        watch(500);
        soc::audio_capture_stop();
        // The pictures went on from the pause, each of the movie's in order.
        const std::vector<std::string> shown = soc::dsp_model_picture_md5s(), want = trimmed(clip_);
        EXPECT_GT(shown.size(), paused_pics + 30);
        ASSERT_LE(shown.size(), want.size());
        EXPECT_EQ(shown, std::vector<std::string>(want.begin(), want.begin() + long(shown.size())));
    });
    const std::vector<int16_t> got = captured();
    ASSERT_GT(got.size(), resumed_at);
    const size_t len = 4800;
    // Before the pause.
    const auto [a, unused] = sounding(got);
    ASSERT_LT(a, paused_at) << "no sound before the pause";
    const auto [r0, c0] = locate(got, a + 2400, len);
    ASSERT_GT(c0, 0.99);
    const long shift0 = r0 - long(a + 2400);
    EXPECT_NEAR(lead(a + kRate / 4, paused_at - kRate / 20, shift0), 0.0, kFrameS) << "sound against picture before the pause";
    // Silent while paused (a short fade allowed).
    const size_t quiet_from = size_t(paused_at) + kRate / 20;
    for (size_t i = quiet_from; i < resumed_at && i < got.size(); i++)
        ASSERT_LT(std::abs(int(got[i])), 300) << "sound during the pause at capture sample " << i;
    // After it: the sound takes up where the picture is, and keeps to it.
    const auto [b, e] = sounding(got, size_t(resumed_at));
    ASSERT_LT(b + kRate / 2, e) << "no sound after the pause";
    const auto [r1, c1] = locate(got, b + 2400, len);
    EXPECT_GT(c1, 0.99);
    const long shift1 = r1 - long(b + 2400);
    EXPECT_NEAR(double(shift1 + long(b)), double(paused_pics) * kFrameS * kRate, 0.05 * kRate)
        << "the sound goes on from the paused picture";
    const auto [r2, c2] = locate(got, e - len - 2400, len);
    EXPECT_GT(c2, 0.99);
    EXPECT_NEAR(double(r2), double(long(e - len - 2400) + shift1), 2) << "no gap after the resume";
    EXPECT_NEAR(lead(b + kRate / 4, std::min<uint64_t>(stopped_at, e), shift1), 0.0, kFrameS)
        << "sound against picture after the pause";
    // The stop ends the sound (its fade at most a twentieth of a second).
    EXPECT_LE(e, size_t(stopped_at) + kRate / 20) << "sound after the stop";
}

}  // namespace
