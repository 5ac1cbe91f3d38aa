// Encode jobs end to end: the board's microphone tone through the input task, the encoder task
// and its codec into an audio-encode ring, driven through the job calls as the recorder drives
// them; ffprobe, ffmpeg and sox judge what comes out.
#include "audio_fixture.h"

#include <zq4/dsp_bits.h>
#include <zq4/dsp_ucode.h>

#include "aucodec/adpcm.h"
#include "audio/aenc.h"
#include "audio/au_api.h"
#include "audio/au_iav.h"
#include "audio/aujob.h"
#include "audio/calibre.h"

namespace {

using audiotest::Audio;

// An audio-encode ring as the IAV layer offers it: fixed-size chunks, 32-byte descriptors; every
// committed frame is taken out at once (the mux side), its bytes and descriptor kept.
struct ring {
    static constexpr UW kChunk = 2048, kSlots = 8;
    alignas(4) UB chunks[kSlots][kChunk];
    alignas(4) UB descs[kSlots][BITS_INFO_SIZE];
    UW wr = 0;
    bool keep = true;   // the frames' bytes too
    struct frame {
        UW num, pts, type, size;
        std::vector<UB> bytes;
    };
    std::vector<frame> frames;
};
ring *rg;

const au_iav_ops ring_ops = {
    .next_chunk = [](UW) { return int(uintptr_t(rg->chunks[rg->wr % ring::kSlots])); },
    .next_desc = [](UW) { return int(uintptr_t(rg->descs[rg->wr % ring::kSlots])); },
    .commit_desc =
        [](UW) {
            const UB *d = rg->descs[rg->wr % ring::kSlots];
            ring::frame f;
            f.num = dsp_rd32(d + BI_FRAME_NUM);
            f.pts = dsp_rd32(d + BI_PTS);
            f.type = dsp_rd32(d + BI_TYPE_SIZE) & 7u;
            f.size = bi_pic_size(dsp_rd32(d + BI_TYPE_SIZE));
            if (f.num != BI_FRAME_NUM_EOS && rg->keep) {
                const UB *b = rg->chunks[rg->wr % ring::kSlots];
                f.bytes.assign(b, b + f.size);
            }
            rg->frames.push_back(std::move(f));
            rg->wr++;
            return 0;
        },
};

class AudioEnc : public Audio {
protected:
    ring r;
    void SetUp() override
    {
        Audio::SetUp();
        rg = &r;
    }
    void TearDown() override
    {
        au_iav_register(nullptr);
        Audio::TearDown();
    }
    static bool wait_state(audio_job_handle *h, UW state, int ms = 2000)
    {
        for (int i = 0; i < ms && audio_job_get_status(h) != int(state); i++) dly_tsk(1);
        return audio_job_get_status(h) == int(state);
    }
    static audio_job_info aac_info(UW chunk = ring::kChunk)
    {
        static au_aac_param p;
        p = au_aac_param{2, {}, 128000};
        audio_job_info i{};
        i.pure_mode = 1;   // the input switches its receiver on at its start
        i.lead[0] = AENC_FIFO_IAV;
        i.lead[1] = 1;
        i.dec_word = chunk;
        i.src_sample_freq = i.dst_sample_freq = 48000;
        i.src_ch_mode = i.dst_ch_mode = 2;
        i.fade_out_time = 20;
        i.codec_type = AU_CODEC_AAC;
        i.codec_param_size = sizeof p;
        i.codec_param = &p;
        return i;
    }
    // The job from creation to deletion: set-up, start, `ms` of encoding, stop (fade-out and
    // drain), close, delete.
    void record(audio_job_info info, UW ms, UW *virtual_ms, std::function<void(audio_job_handle *)> during = nullptr)
    {
        if (aini_chksta_enc_init_done(1) != 0) audio_enc_init();
        ASSERT_EQ(aini_chksta_enc_init_done(5000), 0);
        au_iav_register(&ring_ops);
        audio_job_handle h{};
        h.type = AUJOB_ENCODE;
        ASSERT_GE(audio_job_create(&h), 0);
        h.data = &info;
        ASSERT_EQ(audio_job_setup_info(&h), 0);
        ASSERT_TRUE(wait_state(&h, AUJOB_READY));
        ASSERT_EQ(audio_job_start(&h), 0);
        ASSERT_TRUE(wait_state(&h, AUJOB_ENC_PROC));
        const UW t0 = audio_now_ms();
        if (during) during(&h);
        else dly_tsk(ms);
        ASSERT_EQ(audio_job_stop(&h), 0);
        ASSERT_TRUE(wait_state(&h, AUJOB_READY, 5000)) << audio_job_get_status(&h);
        *virtual_ms = audio_now_ms() - t0;
        ASSERT_EQ(audio_job_close(&h), 0);
        ASSERT_TRUE(wait_state(&h, AUJOB_IDLE));
        ASSERT_EQ(audio_job_delete(&h), 0);
    }
    void dump(const std::string &file)
    {
        std::ofstream f(file, std::ios::binary);
        for (const ring::frame &fr : r.frames) f.write(reinterpret_cast<const char *>(fr.bytes.data()), std::streamsize(fr.bytes.size()));
    }
};

TEST_F(AudioEnc, MicrophoneToneComesOutOfTheAacFramesAsThatTone)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    UW ran = 0;
    run_audio([&] { record(aac_info(), 3000, &ran); }, 20000);
    ASSERT_GT(r.frames.size(), 10u);
    ASSERT_EQ(aenc_instances_used(), 0u);
    // Frames numbered in order, 1024 samples apart on the 90 kHz clock, the EOS descriptor last.
    const ring::frame &eos = r.frames.back();
    EXPECT_EQ(eos.num, BI_FRAME_NUM_EOS);
    EXPECT_EQ(eos.size, BI_SIZE_EOS);
    const size_t n = r.frames.size() - 1;
    for (size_t i = 0; i < n; i++) {
        ASSERT_NE(r.frames[i].num, BI_FRAME_NUM_EOS) << i;
        EXPECT_EQ(r.frames[i].num, r.frames[0].num + i);
        EXPECT_EQ(r.frames[i].pts, UW(uint64_t(i) * 1024 * 90000 / 48000));
        EXPECT_LE(r.frames[i].size, ring::kChunk);
    }
    // The frames cover the time the job ran, within a frame and the drain's one input block.
    EXPECT_NEAR(double(n) * 1024 / 48, double(ran), 1024 / 48.0 + 256 / 48.0 + 30);
    const std::string aac = path("track.aac"), wav = path("track.wav");
    dump(aac);
    int rc = 0;
    const std::string probe = audiotest::sh("ffprobe -v error -show_streams -count_frames " + aac, &rc);
    ASSERT_EQ(rc, 0) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos);
    EXPECT_NE(probe.find("channels=2"), std::string::npos);
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(n)), std::string::npos) << probe;
    const std::string dec = audiotest::sh("ffmpeg -v error -y -i " + aac + " " + wav, &rc);
    ASSERT_EQ(rc, 0) << dec;
    // The right channel has 0 dB of ADC gain: the -20 dBFS tone, RMS -23 dBFS, at 1 kHz.
    const double rms = audiotest::sox_stat(wav, "RMS     amplitude", "trim 0.5 1.5 remix 2");
    EXPECT_NEAR(20 * std::log10(rms), -23.0, 1.0);
    EXPECT_NEAR(audiotest::sox_stat(wav, "Rough   frequency", "trim 0.5 1.5 remix 2"), 1000, 30);
}

// A ten-minute job of virtual time beside a ten-second one: the IAV frames of each, dumped one
// after another as the job wrote them (ADTS), are a stream ffprobe reads (remuxed by ffmpeg into
// an MP4 file, whose duration is the frames' own), numbered without a gap, the EOS descriptor
// last and only there. The long one lasts 10:00 plus the stop's tail (its 20 ms fade-out, the
// input block under way and the last frame's padding, three frames at most), and that tail is the
// short job's to one frame: over ten minutes the stream neither gains nor loses a frame.
TEST_F(AudioEnc, ATenMinuteJobGivesTenMinutesOfFramesAndTheEosLast)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    double secs[2] = {};
    const UW run_ms[2] = {10000, 600000};
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(run_ms[k]);
        r.frames.clear();
        UW ran = 0;
        run_audio([&] { record(aac_info(), run_ms[k], &ran); }, run_ms[k] + 20000);
        ASSERT_GT(r.frames.size(), 2u);
        EXPECT_EQ(r.frames.back().num, BI_FRAME_NUM_EOS);
        const size_t n = r.frames.size() - 1;
        size_t gaps = 0, eos = 0;
        for (size_t i = 0; i < n; i++) {
            eos += r.frames[i].num == BI_FRAME_NUM_EOS;
            gaps += r.frames[i].num != r.frames[0].num + i;
        }
        EXPECT_EQ(eos, 0u);
        EXPECT_EQ(gaps, 0u);
        const std::string aac = path("track.aac"), m4a = path("track.m4a");
        dump(aac);
        int rc = 0;
        const std::string mux = audiotest::sh("ffmpeg -v error -y -i " + aac + " -c copy " + m4a, &rc);
        ASSERT_EQ(rc, 0) << mux;
        const std::string probe = audiotest::sh("ffprobe -v error -show_entries format=duration -of csv=p=0 " + m4a, &rc);
        ASSERT_EQ(rc, 0) << probe;
        secs[k] = std::stod(probe);
        EXPECT_NEAR(secs[k], double(n) * 1024 / 48000, 1e-3) << probe;
        std::remove(aac.c_str());
        std::remove(m4a.c_str());
    }
    constexpr double frame = 1024 / 48000.0;
    EXPECT_GE(secs[1], 600.0);
    EXPECT_LT(secs[1], 600.0 + 3 * frame + 1e-3) << "the stop's tail";
    EXPECT_NEAR(secs[1] - secs[0], 590.0, frame) << secs[0] << " s and " << secs[1] << " s";
}

// The power monitor during a recording: the microphone tone's power in dBFS, the codec's
// programmed gain added.
TEST_F(AudioEnc, ThePowerMonitorReadsTheMicrophonesLevelDuringARecording)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    W db[2] = {1, 1};
    double gain[2] = {};
    UW ran = 0;
    r.keep = false;
    run_audio([&] {
        gain[0] = soc::es8388_adc_gain_db(0);
        gain[1] = soc::es8388_adc_gain_db(1);
        record(aac_info(), 0, &ran, [&](audio_job_handle *) {
            EXPECT_EQ(audio_power_monitor_enable(), 0);
            dly_tsk(500);
            EXPECT_EQ(audio_power_monitor_get_dB(db), 0);
            EXPECT_EQ(audio_power_monitor_disable(), 0);
        });
    });
    // A sine's power is 3 dB below its peak; each channel has its own gain.
    for (int c = 0; c < 2; c++) EXPECT_NEAR(double(db[c]), -20 - 3.01 + gain[c], 1.0) << c;
}

TEST_F(AudioEnc, FramesThatCannotFitTheSlotAreRefusedAtSetUp)
{
    int st = -1;
    run_audio([&] {
        audio_enc_init();
        ASSERT_EQ(aini_chksta_enc_init_done(5000), 0);
        au_iav_register(&ring_ops);
        audio_job_handle h{};
        h.type = AUJOB_ENCODE;
        ASSERT_GE(audio_job_create(&h), 0);
        // 1024 stereo 24-bit PCM samples: 6144 bytes, more than a 2048-byte slot.
        static au_pcm_param p{24, 0, 0, 1024};
        audio_job_info info = aac_info();
        info.codec_type = AU_CODEC_PCM;
        info.codec_param = &p;
        info.codec_param_size = sizeof p;
        h.data = &info;
        const UW before = aumain_handled();
        ASSERT_EQ(audio_job_setup_info(&h), 0);
        for (int i = 0; i < 1000 && aumain_handled() == before; i++) dly_tsk(1);
        st = audio_job_get_status(&h);
        EXPECT_EQ(audio_job_delete(&h), 0);
    });
    EXPECT_EQ(st, int(AUJOB_IDLE));
    EXPECT_NE(uart_text().find("AU2: Error, audio frame of up to 6144 bytes does not fit the IAV slot of 2048 bytes"),
              std::string::npos);
}

}  // namespace

namespace {

// Loop recording for a virtual hour: a job per 5-minute clip, created and deleted, leaves the
// audio heap as it found it and makes one encoder task, reused.
TEST_F(AudioEnc, LoopRecordingKeepsPoolUseFlat)
{
    ASSERT_TRUE(soc::audio_in_tone(440, -10));
    constexpr int kClips = 12;
    UW free_after[kClips] = {};
    r.keep = false;
    UW tasks = 0, made = 0, clip_frames = 0, clip_ms = 0;
    size_t eos = 0;
    run_audio(
        [&] {
            static au_pcm_param p{16, 0, 0, 512};
            for (int c = 0; c < kClips; c++) {
                audio_job_info info = aac_info();
                info.codec_type = AU_CODEC_PCM;
                info.codec_param = &p;
                info.codec_param_size = sizeof p;
                UW ran = 0;
                r.frames.clear();
                record(info, 300000, &ran);
                if (HasFatalFailure()) return;
                clip_frames = UW(r.frames.size()) - 1;
                clip_ms = ran;
                eos += !r.frames.empty() && r.frames.back().num == BI_FRAME_NUM_EOS;
                T_RMPL m{};
                ref_mpl(audio_heaps.cached_heap_id, &m);
                free_after[c] = m.fmplsz;
                tasks = aenc_instances_used();
                made = aenc_instances_made();
            }
        },
        kClips * 301000 + 5000);
    EXPECT_EQ(eos, size_t(kClips));
    // The clip's frames cover the time it ran (the drain's last input block and the messages
    // in between take less than three frames).
    EXPECT_NEAR(double(clip_frames), clip_ms * 48.0 / 512, 3);
    EXPECT_EQ(tasks, 0u);
    EXPECT_EQ(made, 1u);
    for (int c = 2; c < kClips; c++) EXPECT_EQ(free_after[c], free_after[1]) << "clip " << c;
}

}  // namespace

namespace {

// A file of IMA ADPCM blocks as a WAVE file (format 0x11) that ffmpeg reads.
void write_ima_wav(const std::string &path, UW rate, UW ch, UW block, const std::vector<UB> &data)
{
    std::ofstream f(path, std::ios::binary);
    auto w32 = [&](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto w16 = [&](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    const UW spb = UW(adpcm_samples_per_block(int(block), int(ch)));
    f.write("RIFF", 4);
    w32(4 + 28 + 8 + UW(data.size()));
    f.write("WAVEfmt ", 8);
    w32(20);
    w16(0x11);
    w16(uint16_t(ch));
    w32(rate);
    w32(rate * block / spb);
    w16(uint16_t(block));
    w16(4);
    w16(2);
    w16(uint16_t(spb));
    f.write("data", 4);
    w32(UW(data.size()));
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

TEST_F(AudioEnc, PcmAndAdpcmTracksCarryTheTone)
{
    struct row {
        const char *name;
        UW codec;
        UW bits, big_endian, frame, block;
    } rows[] = {
        {"pcm16le", AU_CODEC_PCM, 16, 0, 512, 0},
        {"pcm16be", AU_CODEC_PCM, 16, 1, 512, 0},
        {"pcm24le", AU_CODEC_PCM, 24, 0, 256, 0},
        {"adpcm", AU_CODEC_ADPCM, 0, 0, 0, 1024},
    };
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        r.frames.clear();
        static au_pcm_param pcm;
        static au_adpcm_param adpcm;
        pcm = au_pcm_param{UH(c.bits), UB(c.big_endian), 0, c.frame};
        adpcm = au_adpcm_param{c.block};
        audio_job_info info = aac_info();
        info.codec_type = c.codec;
        info.codec_param = c.codec == AU_CODEC_PCM ? static_cast<void *>(&pcm) : static_cast<void *>(&adpcm);
        info.codec_param_size = c.codec == AU_CODEC_PCM ? sizeof pcm : sizeof adpcm;
        UW ran = 0;
        run_audio([&] { record(info, 1500, &ran); }, 10000);
        if (HasFatalFailure()) return;
        ASSERT_GT(r.frames.size(), 2u);
        EXPECT_EQ(r.frames.back().num, BI_FRAME_NUM_EOS);
        const std::string raw = path(std::string(c.name) + ".raw"), wav = path(std::string(c.name) + ".wav");
        dump(raw);
        int rc = 0;
        std::string conv;
        if (c.codec == AU_CODEC_ADPCM) {
            std::vector<UB> all;
            for (const ring::frame &fr : r.frames) {
                if (fr.num == BI_FRAME_NUM_EOS) continue;
                EXPECT_EQ(fr.size, c.block);
                all.insert(all.end(), fr.bytes.begin(), fr.bytes.end());
            }
            const std::string ima = path("ima.wav");
            write_ima_wav(ima, 48000, 2, c.block, all);
            conv = audiotest::sh("ffmpeg -v error -y -i " + ima + " " + wav, &rc);
        } else {
            const std::string fmt = c.bits == 24 ? (c.big_endian ? "s24be" : "s24le") : (c.big_endian ? "s16be" : "s16le");
            conv = audiotest::sh("ffmpeg -v error -y -f " + fmt + " -ar 48000 -ac 2 -i " + raw + " -c:a pcm_s16le " + wav, &rc);
        }
        ASSERT_EQ(rc, 0) << conv;
        const double rms = audiotest::sox_stat(wav, "RMS     amplitude", "trim 0.3 0.8 remix 2");
        EXPECT_NEAR(20 * std::log10(rms), -23.0, c.codec == AU_CODEC_ADPCM ? 0.5 : 0.1);
        EXPECT_NEAR(audiotest::sox_stat(wav, "Rough   frequency", "trim 0.3 0.8 remix 2"), 1000, 30);
    }
}

}  // namespace

namespace {

// The down-mix: a microphone whose left channel carries a tone and whose right is silent gives,
// mixed, half the left in every channel of the track; the next job on the same encoder starts
// without it.
TEST_F(AudioEnc, TheDownMixPutsHalfOfEachChannelIntoEveryChannelOfTheTrack)
{
    const std::string in = path("left.wav");
    int rc = 0;
    const std::string made = audiotest::sh("sox -D -n -r 48000 -c 2 -b 16 " + in + " synth 20 sine 1000 gain -14 remix 1 0", &rc);
    ASSERT_EQ(rc, 0) << made;
    ASSERT_EQ(soc::audio_in_wav(in), "");
    struct row {
        const char *name;
        UW channels;
        bool downmix;
    } rows[] = {{"mono", 1, false}, {"mono mixed", 1, true}, {"stereo mixed", 2, true}, {"mono again", 1, false}};
    std::vector<ring::frame> got[4];
    int wrong_type = 0;
    run_audio(
        [&] {
            for (size_t n = 0; n < 4; n++) {
                const row &c = rows[n];
                static au_pcm_param pcm;
                pcm = au_pcm_param{16, 0, 0, 512};
                audio_job_info info = aac_info();
                info.codec_type = AU_CODEC_PCM;
                info.codec_param = &pcm;
                info.codec_param_size = sizeof pcm;
                info.dst_ch_mode = c.channels == 1 ? 1 : 2;
                UW ran = 0;
                r.frames.clear();
                record(info, 0, &ran, [&](audio_job_handle *h) {
                    if (c.downmix) {
                        EXPECT_EQ(audio_downmix_enable(h, 0), 0) << c.name;
                    }
                    dly_tsk(1500);
                });
                if (HasFatalFailure()) return;
                got[n] = std::move(r.frames);
            }
            audio_job_handle none{};
            none.type = AUJOB_PREVIEW;
            wrong_type = audio_downmix_enable(&none, 0);
        },
        20000);
    if (HasFatalFailure()) return;
    double rms[4] = {};
    bool same_lr = false;
    for (size_t n = 0; n < 4; n++) {
        const row &c = rows[n];
        SCOPED_TRACE(c.name);
        // 16-bit little-endian samples from 0.3 s on (the enable reaches the task between frames).
        std::vector<int16_t> s;
        for (const ring::frame &fr : got[n])
            for (size_t i = 0; i + 1 < fr.bytes.size(); i += 2) s.push_back(int16_t(fr.bytes[i] | fr.bytes[i + 1] << 8));
        const size_t from = 14400 * c.channels, to = 57600 * c.channels;
        ASSERT_GT(s.size(), to);
        double sum = 0;
        bool eq = true;
        for (size_t i = from; i < to; i += c.channels) {
            sum += double(s[i]) * s[i];
            for (UW k = 1; k < c.channels; k++) eq = eq && s[i + k] == s[i];
        }
        rms[n] = std::sqrt(sum / double((to - from) / c.channels));
        if (c.channels == 2) same_lr = eq;
    }
    EXPECT_GT(rms[0], 1000.0);
    EXPECT_NEAR(rms[1] / rms[0], 0.5, 0.01);
    EXPECT_NEAR(rms[2] / rms[0], 0.5, 0.01);
    EXPECT_TRUE(same_lr);
    EXPECT_NEAR(rms[3] / rms[0], 1.0, 0.01);
    EXPECT_EQ(wrong_type, -3);
}

}  // namespace

namespace {

TEST_F(AudioEnc, MuteFadesTheTrackOutAndUnmuteFadesItBackIn)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    UW ran = 0;
    int bad = 0;
    run_audio([&] {
        record(aac_info(), 0, &ran, [&](audio_job_handle *h) {
            dly_tsk(1000);
            EXPECT_EQ(audio_encode_mute(h), 0);
            dly_tsk(1000);
            EXPECT_EQ(audio_encode_unmute(h), 0);
            dly_tsk(1000);
            audio_job_handle none{};
            bad = audio_encode_mute(&none);
        });
    }, 20000);
    EXPECT_EQ(bad, -3);
    const std::string aac = path("mute.aac"), wav = path("mute.wav");
    dump(aac);
    int rc = 0;
    const std::string dec = audiotest::sh("ffmpeg -v error -y -i " + aac + " " + wav, &rc);
    ASSERT_EQ(rc, 0) << dec;
    const audiotest::wav w = audiotest::read_wav16(wav);
    ASSERT_EQ(w.channels, 2u);
    auto level = [&](double from, double to) { return audiotest::rms_db(w.s, 2, 1, size_t(from * 48000), size_t(to * 48000)); };
    // The job's start is the stream's start: the tone, then silence from a little after the mute
    // (the messages and the decoder's delay are well under 50 ms), the tone again after unmute.
    EXPECT_NEAR(level(0.4, 0.9), -23.0, 1.0);
    EXPECT_LT(level(1.2, 1.9), -70.0);
    EXPECT_NEAR(level(2.3, 2.9), -23.0, 1.0);
    // Fades, not steps: some 20 ms into each 100 ms fade the level lies between.
    double mid_out = -200, mid_in = -200;
    for (double t = 0.98; t < 1.15; t += 0.005) mid_out = std::max(mid_out, level(t, t + 0.005) < -26 && level(t, t + 0.005) > -45 ? level(t, t + 0.005) : mid_out);
    for (double t = 1.98; t < 2.15; t += 0.005) mid_in = std::max(mid_in, level(t, t + 0.005) < -26 && level(t, t + 0.005) > -45 ? level(t, t + 0.005) : mid_in);
    EXPECT_GT(mid_out, -45.0);
    EXPECT_GT(mid_in, -45.0);
}

}  // namespace

namespace {

// The encode job's calibration curve (effect_enable 1): a stored curve of +1 over the tone's bins
// of the right channel lowers the track's right channel by 6 dB and leaves the left one; a PCM
// job has it shaped by the input's effect, an AAC job by its encoder.
std::vector<UB> curve_set;
const audio_nvd_ops curve_nvd = {
    .load = [](UW, UW, void *buf, UW size) {
        if (curve_set.size() != size) return -1;
        memcpy(buf, curve_set.data(), size);
        return 0;
    },
    .save = [](UW, UW, const void *, UW) { return -1; },
};

TEST_F(AudioEnc, AStoredCalibrationCurveShapesTheTrack)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    curve_set.assign(CALIBRE_SET_BYTES, 0);
    for (UW k = 30; k < 56; k++) curve_set[1024 + k] = 1;
    for (UW codec : {AU_CODEC_PCM, AU_CODEC_AAC}) {
        SCOPED_TRACE(codec);
        r.frames.clear();
        static au_pcm_param pcm{16, 0, 0, 512};
        static calibre_param cal{0, CALIBRE_MODE_NORMAL, 0, 1, nullptr, nullptr, 0};
        audio_job_info info = aac_info();
        if (codec == AU_CODEC_PCM) {
            info.codec_type = AU_CODEC_PCM;
            info.codec_param = &pcm;
            info.codec_param_size = sizeof pcm;
        }
        info.effect_enable = 1;
        info.calib_setup = UW(uintptr_t(&cal));
        UW ran = 0;
        double gl = 0;
        run_audio(
            [&] {
                audio_register_nvd(&curve_nvd);
                gl = soc::es8388_adc_gain_db(0);
                record(info, 1500, &ran);
                audio_register_nvd(nullptr);
            },
            10000);
        if (HasFatalFailure()) return;
        const std::string raw = path("track.raw"), wav = path("track.wav");
        dump(raw);
        int rc = 0;
        const std::string conv = codec == AU_CODEC_PCM
                                     ? audiotest::sh("ffmpeg -v error -y -f s16le -ar 48000 -ac 2 -i " + raw + " -c:a pcm_s16le " + wav, &rc)
                                     : audiotest::sh("ffmpeg -v error -y -i " + raw + " " + wav, &rc);
        ASSERT_EQ(rc, 0) << conv;
        const double right = audiotest::sox_stat(wav, "RMS     amplitude", "trim 0.5 0.8 remix 2");
        const double left = audiotest::sox_stat(wav, "RMS     amplitude", "trim 0.5 0.8 remix 1");
        EXPECT_NEAR(20 * std::log10(right), -23.0 - 6.02, 1.0);
        EXPECT_NEAR(20 * std::log10(left), -23.0 + gl, 1.0);
    }
}

// An encoder creation the audio heap cannot serve whole is refused half-way and gives back what
// it took, twice in a row (no half-made encoder stays behind to be handed out); with the memory
// back the next creation makes a working encoder.
TEST_F(AudioEnc, ACreationRefusedForLackOfMemoryGivesBackWhatItTook)
{
    int first = 0, second = 0, later = -1;
    UW before = 0, after = 0, made_refused = 9, made_later = 0;
    run_audio(
        [&] {
            audio_enc_init();
            ASSERT_EQ(aini_chksta_enc_init_done(5000), 0);
            const ID heap = audio_heaps.cached_heap_id;
            T_RMPL q{};
            std::vector<void *> fillers;
            // Room for the encoder's first blocks (its unit alone takes 64 KiB), not for them and
            // its codec's work area.
            constexpr UW kRoom = 150000;
            for (ref_mpl(heap, &q); q.fblksz > kRoom; ref_mpl(heap, &q))
                fillers.push_back(audio_malloc(heap, UW(q.fblksz) - (fillers.empty() ? kRoom : 64)));
            before = q.fmplsz;
            audio_job_handle h{};
            h.type = AUJOB_ENCODE;
            first = audio_job_create(&h);
            second = audio_job_create(&h);
            ref_mpl(heap, &q);
            after = q.fmplsz;
            made_refused = aenc_instances_made();
            for (void *f : fillers) audio_free(heap, f);
            later = audio_job_create(&h);
            made_later = aenc_instances_made();
            if (later >= 0) audio_job_delete(&h);
        },
        10000);
    EXPECT_EQ(first, -2);
    EXPECT_EQ(second, -2);
    EXPECT_EQ(after, before) << "a refused creation gives its memory back";
    EXPECT_EQ(made_refused, 0u);
    EXPECT_GE(later, 0);
    EXPECT_EQ(made_later, 1u);
    EXPECT_NE(uart_text().find("AUJOB: no memory for an audio encoder"), std::string::npos);
}

}  // namespace
