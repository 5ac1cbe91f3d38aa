// Decode jobs end to end: a stream in an audio-decode ring as the IAV layer offers it, through the
// job calls, the decoder task and the audio output into the board's transmit capture; ffmpeg makes
// the ADPCM and AAC streams and judges them by its own decode.
#include "audio_fixture.h"

#include <map>

#include <zq4/dsp_bits.h>
#include <zq4/dsp_ucode.h>

#include "audio/adec.h"
#include "audio/aout.h"
#include "audio/au_iav.h"
#include "audio/aujob.h"
#include "audio/au_api.h"
#include "audio/beep.h"

namespace {

using audiotest::Audio;

// An audio-decode ring: the frames of a stream, each handed out with its descriptor until it is
// released.
struct dring {
    struct item {
        std::vector<UB> bytes;
        UW pts, end;
        UW trim = 0;   // samples the decode drops from the frame's front
    };
    std::vector<item> items;
    size_t rd = 0;
    alignas(4) UB desc[BITS_INFO_SIZE];
    // Frames of `bytes` bytes each (the last may be short), 90 kHz time stamps `samples` apart.
    void split(const std::vector<UB> &s, size_t bytes, UW samples, UW rate = 48000)
    {
        for (size_t at = 0, n = 0; at < s.size(); at += bytes, n++)
            items.push_back({std::vector<UB>(s.begin() + long(at), s.begin() + long(std::min(s.size(), at + bytes))),
                             UW(uint64_t(n) * samples * 90000 / rate), 0});
        if (!items.empty()) items.back().end = 1;
    }
};
dring *dr;

const au_iav_ops dec_ops = {
    .next_chunk = [](UW) { return -1; },
    .next_desc = [](UW) { return -1; },
    .commit_desc = [](UW) { return -1; },
    .read_desc =
        [](UW) {
            if (dr->rd >= dr->items.size()) return -1;
            const dring::item &it = dr->items[dr->rd];
            memset(dr->desc, 0, sizeof dr->desc);
            dsp_wr32(dr->desc + BI_FRAME_NUM, UW(dr->rd + 1));
            dsp_wr32(dr->desc + BI_PTS, it.pts);
            dsp_wr32(dr->desc + BI_START_ADDR, UW(uintptr_t(it.bytes.data())));
            dsp_wr32(dr->desc + BI_TYPE_SIZE, bi_type_size(it.end, 0, UW(it.bytes.size())));
            dsp_wr32(dr->desc + BI_RSVD1, bi_audio_trim_word(it.trim));
            return int(uintptr_t(dr->desc));
        },
    .release_desc =
        [](UW) {
            dr->rd++;
            return 0;
        },
};

std::vector<UB> file_bytes(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<UB>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A WAV file's block alignment and data chunk.
std::vector<UB> wav_data(const std::string &p, UW *block_align)
{
    const std::vector<UB> d = file_bytes(p);
    auto u32 = [&](size_t o) { return UW(d[o] | d[o + 1] << 8 | d[o + 2] << 16 | UW(d[o + 3]) << 24); };
    for (size_t at = 12; at + 8 <= d.size();) {
        const UW len = u32(at + 4);
        if (!memcmp(&d[at], "fmt ", 4)) *block_align = UW(d[at + 20] | d[at + 21] << 8);
        if (!memcmp(&d[at], "data", 4))
            return std::vector<UB>(d.begin() + long(at + 8), d.begin() + long(std::min<size_t>(d.size(), at + 8 + len)));
        at += 8 + len + (len & 1);
    }
    return {};
}

// A stereo test signal whose first sample is not zero: a chirp over a little noise.
std::vector<int16_t> signal(size_t n, unsigned ch)
{
    std::vector<int16_t> s(n * ch);
    uint32_t r = 12345;
    for (size_t i = 0; i < n; i++)
        for (unsigned c = 0; c < ch; c++) {
            r = r * 1103515245u + 12345u;
            const double t = double(i) / 48000;
            const double v = 0.3 * std::sin(2 * M_PI * (200 + 2000 * t) * t * (c + 1)) + 0.01 * (double(r >> 16) / 32768 - 1) + 0.05;
            s[i * ch + c] = int16_t(std::lround(v * 32767));
        }
    return s;
}

std::vector<UB> le16(const std::vector<int16_t> &s)
{
    std::vector<UB> b;
    for (int16_t v : s) b.push_back(UB(v)), b.push_back(UB(uint16_t(v) >> 8));
    return b;
}

// Where the played sound starts: the first sample of either channel above `level`.
size_t onset(const std::vector<int16_t> &s, int level)
{
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        if (std::abs(s[i]) > level || std::abs(s[i + 1]) > level) return i / 2;
    return s.size() / 2;
}

class AudioDec : public Audio {
protected:
    dring ring;
    void SetUp() override
    {
        Audio::SetUp();
        dr = &ring;
    }
    void TearDown() override
    {
        au_iav_register(nullptr);
        Audio::TearDown();
    }
    static bool wait_state(audio_job_handle *h, UW state, int ms = 3000)
    {
        for (int i = 0; i < ms && audio_job_get_status(h) != int(state); i++) dly_tsk(1);
        return audio_job_get_status(h) == int(state);
    }
    static audio_job_info info(UW codec, void *param, UB param_size, UB ch_mode = 2)
    {
        audio_job_info i{};
        i.lead[0] = ADEC_FIFO_IAV;
        i.lead[1] = 3;
        i.src_sample_freq = i.dst_sample_freq = 48000;
        i.src_ch_mode = ch_mode;
        i.dst_ch_mode = 2;
        i.out_addr = aout_unit_address();
        i.codec_type = codec;
        i.codec_param_size = param_size;
        i.codec_param = param;
        return i;
    }
    // The job from creation to deletion, the stream played to its end into the capture file.
    // The decoder stage, the ring, the job created (its index in *idx), set up, the capture begun
    // and the job started; `ready` runs once the job is READY.
    void begin(audio_job_info *in, const std::string &cap, audio_job_handle *h, int *idx = nullptr,
               int (*create)(audio_job_handle *) = audio_job_create, std::function<void(audio_job_handle *)> ready = nullptr)
    {
        if (aini_chksta_dec_init_done(1) != 0) audio_dec_init();
        ASSERT_EQ(aini_chksta_dec_init_done(5000), 0);
        au_iav_register(&dec_ops);
        *h = audio_job_handle{};
        h->type = AUJOB_DECODE;
        const int i = create(h);
        ASSERT_GE(i, 0);
        if (idx) *idx = i;
        h->data = in;
        ASSERT_EQ(audio_job_setup_info(h), 0);
        ASSERT_TRUE(wait_state(h, AUJOB_READY));
        if (ready) ready(h);
        ASSERT_EQ(soc::audio_capture_start(cap), "");
        static UB start[6];
        memset(start, 0, sizeof start);
        h->data = start;
        ASSERT_EQ(audio_job_start(h), 0);
    }
    void play(audio_job_info in, const std::string &cap, UW *played_ms = nullptr, int (*create)(audio_job_handle *) = audio_job_create,
              std::function<void(audio_job_handle *)> ready = nullptr)
    {
        audio_job_handle h{};
        ASSERT_NO_FATAL_FAILURE(begin(&in, cap, &h, nullptr, create, ready));
        ASSERT_TRUE(wait_state(&h, AUJOB_PROC));
        const UW t0 = audio_now_ms();
        // The end of the stream brings the job back to READY once everything has played.
        ASSERT_TRUE(wait_state(&h, AUJOB_READY, 20000)) << audio_job_get_status(&h);
        if (played_ms) *played_ms = audio_now_ms() - t0;
        dly_tsk(200);
        soc::audio_capture_stop();
        ASSERT_EQ(audio_job_close(&h), 0);
        ASSERT_TRUE(wait_state(&h, AUJOB_IDLE));
        ASSERT_EQ(audio_job_delete(&h), 0);
        EXPECT_EQ(adec_instances_used(), 0u);
    }
    // The capture from its first sound equals `ref` from its first sound, sample for sample.
    static void expect_same(const std::vector<int16_t> &cap, const std::vector<int16_t> &ref, size_t *compared)
    {
        const size_t fc = onset(cap, 0), fr = onset(ref, 0);
        size_t bad = 0, n = 0;
        for (size_t i = 0; fr + i < ref.size() / 2 && fc + i < cap.size() / 2; i++, n++)
            for (int c = 0; c < 2; c++) bad += cap[(fc + i) * 2 + c] != ref[(fr + i) * 2 + c];
        EXPECT_EQ(bad, 0u);
        *compared = n;
    }
};

// PCM and IMA ADPCM streams play bit-exact: PCM the source's own samples, ADPCM the reference
// decode (sox's) of the ffmpeg-made stream (ffmpeg's own IMA decoder rounds a code's difference
// its own way and agrees with no reference decoder sample for sample).
struct stream_case {
    const char *what;
    UW codec;
    UB ch_mode;
    UB bits, big_endian;
};
class DecBitExact : public AudioDec, public ::testing::WithParamInterface<stream_case> {};

TEST_P(DecBitExact, StreamPlaysBitExactIntoTheTransmitCapture)
{
    const stream_case &c = GetParam();
    const size_t n = 48000;
    const unsigned ch = c.ch_mode == 1 ? 1 : 2;
    const std::vector<int16_t> src = signal(n, ch);
    std::vector<UB> stream;
    std::vector<int16_t> ref;
    size_t frame_bytes = 0;
    UW frame_samples = 1024;
    if (c.codec == AU_CODEC_PCM) {
        ref = src;
        if (c.bits == 24) {
            // 24-bit big-endian: the 16-bit samples with a low byte that does not round them.
            for (int16_t v : src) stream.push_back(UB(uint16_t(v) >> 8)), stream.push_back(UB(v)), stream.push_back(0x3c);
        } else {
            stream = le16(src);
        }
        frame_bytes = 1024 * ch * c.bits / 8;
    } else {
        audiotest::write_wav(path("src.wav"), 48000, ch, src);
        int rc = 0;
        const std::string out = audiotest::sh("ffmpeg -v error -y -i " + path("src.wav") + " -c:a adpcm_ima_wav " + path("ima.wav") +
                                                  " && sox " + path("ima.wav") + " -e signed -b 16 " + path("ref.wav"),
                                              &rc);
        ASSERT_EQ(rc, 0) << out;
        UW align = 0;
        stream = wav_data(path("ima.wav"), &align);
        ASSERT_GT(align, 8u);
        frame_bytes = align;
        frame_samples = ch == 2 ? align - 7 : 2 * align - 7;
        ref = audiotest::read_wav16(path("ref.wav")).s;
    }
    if (ch == 1) {
        std::vector<int16_t> both;
        for (int16_t v : ref) both.push_back(v), both.push_back(v);
        ref = both;
    }
    ring.split(stream, frame_bytes, frame_samples);
    static au_pcm_param pcm;
    static au_adpcm_param adpcm;
    pcm = au_pcm_param{c.bits, c.big_endian, 0, 1024};
    adpcm = au_adpcm_param{UW(frame_bytes)};
    audio_job_info in = c.codec == AU_CODEC_PCM ? info(c.codec, &pcm, sizeof pcm, c.ch_mode) : info(c.codec, &adpcm, sizeof adpcm, c.ch_mode);
    const std::string cap = path("cap.wav");
    UW ms = 0;
    run_audio([&] { play(in, cap, &ms); }, 30000);
    EXPECT_EQ(ring.rd, ring.items.size()) << "every frame released";
    const audiotest::wav out = audiotest::read_wav16(cap);
    EXPECT_EQ(out.rate, 48000u);
    size_t compared = 0;
    expect_same(out.s, ref, &compared);
    EXPECT_GE(compared, n - 64);
    // Played in real time: the stream's second and the output's latency.
    EXPECT_NEAR(double(ms), 1000.0, 150.0);
}

INSTANTIATE_TEST_SUITE_P(Audio, DecBitExact,
                         ::testing::Values(stream_case{"pcm16", AU_CODEC_PCM, 2, 16, 0}, stream_case{"pcm24be", AU_CODEC_PCM, 2, 24, 1},
                                           stream_case{"pcm16mono", AU_CODEC_PCM, 1, 16, 0},
                                           stream_case{"adpcm", AU_CODEC_ADPCM, 2, 16, 0},
                                           stream_case{"adpcmmono", AU_CODEC_ADPCM, 1, 16, 0}),
                         [](const auto &i) { return std::string(i.param.what); });

// QuickTime's IMA ADPCM ("ima4": 34-byte blocks per channel, one channel after the other) plays
// sample for sample as ffmpeg decodes it, stereo and mono: ffmpeg's own stream out of its MOV,
// one block a descriptor, through a job set up for the QuickTime layout.
TEST_F(AudioDec, QuickTimeAdpcmPlaysAsFfmpegDecodesIt)
{
    for (const unsigned ch : {2u, 1u}) {
        SCOPED_TRACE(ch);
        ring = dring{};
        audiotest::write_wav(path("src.wav"), 48000, ch, signal(48000, ch));
        int rc = 0;
        const std::string out = audiotest::sh("ffmpeg -v error -y -i " + path("src.wav") + " -c:a adpcm_ima_qt -f mov " + path("q.mov") +
                                                  " && ffmpeg -v error -y -i " + path("q.mov") + " -map 0:a -c copy -f data " +
                                                  path("q.raw") + " && ffmpeg -v error -y -i " + path("q.mov") +
                                                  " -c:a pcm_s16le " + path("ref.wav"),
                                              &rc);
        ASSERT_EQ(rc, 0) << out;
        const std::vector<UB> stream = file_bytes(path("q.raw"));
        ASSERT_EQ(stream.size() % (34 * ch), 0u);
        ring.split(stream, 34 * ch, 64);
        static au_adpcm_param p;
        p = au_adpcm_param{34 * ch, AU_ADPCM_QT};
        const std::string cap = path("cap.wav");
        run_audio([&] { play(info(AU_CODEC_ADPCM, &p, sizeof p, UB(ch == 1 ? 1 : 2)), cap); }, 30000);
        EXPECT_EQ(ring.rd, ring.items.size());
        std::vector<int16_t> ref = audiotest::read_wav16(path("ref.wav")).s;
        if (ch == 1) {   // the output plays a mono stream on both channels
            std::vector<int16_t> both;
            for (int16_t v : ref) both.push_back(v), both.push_back(v);
            ref = both;
        }
        size_t compared = 0;
        expect_same(audiotest::read_wav16(cap).s, ref, &compared);
        EXPECT_GE(compared, 48000u - 64);
    }
}

// A QuickTime ADPCM set-up whose block is not 34 bytes per channel is refused.
TEST_F(AudioDec, AQuickTimeAdpcmBlockOfAnotherSizeIsRefused)
{
    run_audio([&] {
        if (aini_chksta_dec_init_done(1) != 0) audio_dec_init();
        ASSERT_EQ(aini_chksta_dec_init_done(5000), 0);
        static au_adpcm_param p;
        p = au_adpcm_param{36, AU_ADPCM_QT};
        audio_job_info in = info(AU_CODEC_ADPCM, &p, sizeof p, 2);
        audio_job_handle h{};
        h.type = AUJOB_DECODE;
        ASSERT_GE(audio_job_create(&h), 0);
        h.data = &in;
        audio_job_setup_info(&h);
        dly_tsk(50);
        EXPECT_EQ(audio_job_get_status(&h), int(AUJOB_IDLE));
        ASSERT_EQ(audio_job_delete(&h), 0);
    }, 10000);
    EXPECT_NE(uart_text().find("AUJOB: QuickTime ADPCM block of 36 bytes is not 34 per channel for 2 channels"), std::string::npos);
}

// A frame that carries a front trim loses that many of its decoded samples, and only it: a trim
// of a whole frame, one of part of a frame, one longer than its frame (it goes on into the next),
// and two frames in the input buffer at once each cut at their own place. PCM, so the output is
// the source less exactly those samples.
TEST_F(AudioDec, AFramesFrontTrimDropsItsFirstDecodedSamples)
{
    const size_t n = 48000;
    const std::vector<int16_t> src = signal(n, 2);
    ring.split(le16(src), 4096, 1024);
    struct cut {
        size_t frame;
        UW samples;
    } const cuts[] = {{0, 1024}, {10, 100}, {20, 1500}, {30, 7}, {31, 1000}};
    std::vector<bool> gone(n, false);
    for (const cut &c : cuts) {
        ring.items[c.frame].trim = c.samples;
        for (size_t i = 0; i < c.samples; i++) gone[c.frame * 1024 + i] = true;
    }
    std::vector<int16_t> ref;
    for (size_t i = 0; i < n; i++)
        if (!gone[i]) ref.push_back(src[i * 2]), ref.push_back(src[i * 2 + 1]);
    static au_pcm_param pcm;
    pcm = au_pcm_param{16, 0, 0, 1024};
    const std::string cap = path("cap.wav");
    run_audio([&] { play(info(AU_CODEC_PCM, &pcm, sizeof pcm, 2), cap); }, 30000);
    EXPECT_EQ(ring.rd, ring.items.size());
    size_t compared = 0;
    expect_same(audiotest::read_wav16(cap).s, ref, &compared);
    EXPECT_GE(compared, ref.size() / 2 - 64);
}

// With the down-mix a stereo stream plays its two channels' mix, half of each, on both.
TEST_F(AudioDec, TheDownMixPlaysTheMixOfBothChannelsOnBoth)
{
    const std::vector<int16_t> src = signal(48000, 2);
    std::vector<int16_t> ref;
    for (size_t i = 0; i + 1 < src.size(); i += 2) {
        const int16_t m = int16_t((src[i] + src[i + 1]) >> 1);
        ref.push_back(m), ref.push_back(m);
    }
    ring.split(le16(src), 4096, 1024);
    static au_pcm_param pcm;
    pcm = au_pcm_param{16, 0, 0, 1024};
    const audio_job_info in = info(AU_CODEC_PCM, &pcm, sizeof pcm, 2);
    const std::string cap = path("cap.wav");
    run_audio([&] { play(in, cap, nullptr, audio_job_create, [](audio_job_handle *h) { EXPECT_EQ(audio_downmix_enable(h, 0), 0); }); },
              30000);
    size_t compared = 0;
    expect_same(audiotest::read_wav16(cap).s, ref, &compared);
    EXPECT_GE(compared, 48000u - 64);
}

// An ffmpeg-made ADTS stream plays as ffmpeg decodes it, within the AAC decoder's tolerance.
TEST_F(AudioDec, AdtsStreamPlaysAsFfmpegDecodesIt)
{
    audiotest::write_wav(path("src.wav"), 48000, 2, signal(48000, 2));
    int rc = 0;
    const std::string out = audiotest::sh("ffmpeg -v error -y -i " + path("src.wav") + " -c:a aac -b:a 128k -f adts " + path("s.aac") +
                                              " && ffmpeg -v error -y -i " + path("s.aac") + " -c:a pcm_s16le " + path("ref.wav"),
                                          &rc);
    ASSERT_EQ(rc, 0) << out;
    // One ADTS frame a descriptor, as the IAV object holds them.
    const std::vector<UB> s = file_bytes(path("s.aac"));
    for (size_t at = 0, n = 0; at + 7 <= s.size(); n++) {
        const size_t len = size_t((s[at + 3] & 3) << 11 | s[at + 4] << 3 | s[at + 5] >> 5);
        ASSERT_GT(len, 7u);
        ring.items.push_back({std::vector<UB>(s.begin() + long(at), s.begin() + long(std::min(s.size(), at + len))), UW(n * 1920), 0});
        at += len;
    }
    ring.items.back().end = 1;
    static au_aac_param p{2, {}, 0};
    const std::string cap = path("cap.wav");
    run_audio([&] { play(info(AU_CODEC_AAC, &p, sizeof p), cap); }, 30000);
    EXPECT_EQ(ring.rd, ring.items.size());
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s, r = audiotest::read_wav16(path("ref.wav")).s;
    const size_t fc = onset(c, 1000), fr = onset(r, 1000);
    double sig = 0, err = 0;
    size_t n = 0;
    for (size_t i = 0; fr + i < r.size() / 2 && fc + i < c.size() / 2; i++, n++)
        for (int k = 0; k < 2; k++) {
            const double a = r[(fr + i) * 2 + k], b = c[(fc + i) * 2 + k];
            sig += a * a;
            err += (a - b) * (a - b);
        }
    EXPECT_GT(n, 46000u);
    EXPECT_GT(10 * std::log10(sig / (err + 1)), 60.0) << "SNR against ffmpeg's decode";
}

// The video sync: without the first video time stamp nothing plays; once it is known the frames
// before it are dropped and the sound starts with the frame at it. A stop fades the sound out.
TEST_F(AudioDec, SyncDropsTheFramesBeforeTheVideoAndAStopFadesOut)
{
    const std::vector<int16_t> src = signal(48000 * 3, 2);
    ring.split(le16(src), 4096, 1024);
    static au_pcm_param pcm{16, 0, 0, 1024};
    audio_job_info in = info(AU_CODEC_PCM, &pcm, sizeof pcm);
    in.dec_byte = ADEC_SYNC_VIDEO;
    in.fade_out_time = 100;
    const std::string cap = path("cap.wav");
    adec_stats st{};
    size_t released_before_vpts = 99;
    UW stop_at = 0, ready_at = 0, played = 0;
    run_audio(
        [&] {
            audio_job_handle h{};
            int idx = -1;
            ASSERT_NO_FATAL_FAILURE(begin(&in, cap, &h, &idx));
            dly_tsk(300);
            released_before_vpts = ring.rd;
            EXPECT_EQ(audio_job_get_status(&h), int(AUJOB_FILLPCM));
            ASSERT_EQ(aujob_dec_set_vpts(UW(idx), 10 * 1920), 0);
            ASSERT_TRUE(wait_state(&h, AUJOB_PROC));
            dly_tsk(1000);
            stop_at = audio_now_ms();
            ASSERT_EQ(audio_job_stop(&h), 0);
            ASSERT_TRUE(wait_state(&h, AUJOB_READY));
            ready_at = audio_now_ms();
            adec_get_stats(static_cast<au_task *>(audio_get_tsk_hdlr_adr(&h)), &st);
            dly_tsk(200);
            soc::audio_capture_stop();
            ASSERT_EQ(audio_job_close(&h), 0);
            ASSERT_TRUE(wait_state(&h, AUJOB_IDLE));
            ASSERT_EQ(audio_job_delete(&h), 0);
        },
        20000);
    EXPECT_EQ(released_before_vpts, 0u);
    EXPECT_NE(uart_text().find("[ADEC] First Valid Video PTS unknown"), std::string::npos);
    EXPECT_EQ(st.dropped, 10u);
    // The first sound is frame 10's first sample.
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s;
    const size_t fc = onset(c, 0);
    ASSERT_LT(fc + 1024, c.size() / 2);
    for (size_t i = 0; i < 1024; i++) ASSERT_EQ(c[(fc + i) * 2], src[(10 * 1024 + i) * 2]) << i;
    // The stop: the fade-out takes its 100 ms (within a block and the output's buffers), then silence.
    EXPECT_NEAR(double(ready_at - stop_at), 100.0 + 60, 70.0);
    size_t last = c.size() / 2;
    while (last > 0 && c[(last - 1) * 2] == 0 && c[(last - 1) * 2 + 1] == 0) last--;
    played = UW(last - fc);
    EXPECT_LT(played, 48000u * 3 - 10 * 1024) << "the stream did not play to its end";
    auto peak = [&](size_t from, size_t to) {
        int m = 0;
        for (size_t i = from; i < to; i++) m = std::max(m, std::abs(int(c[i * 2])));
        return m;
    };
    EXPECT_LT(peak(last - 480, last), peak(last - 48000 / 2, last - 48000 / 4) / 4) << "the end is faded";
}

// The ROM file system of the beep test.
std::map<std::string, std::vector<UB>> rom;
const audio_rom_ops test_rom = {
    .size = [](const char *name) {
        auto it = rom.find(name);
        return it == rom.end() ? -1 : int(it->second.size());
    },
    .read = [](const char *name, void *buf, UW size) {
        auto it = rom.find(name);
        if (it == rom.end() || it->second.size() > size) return -1;
        memcpy(buf, it->second.data(), it->second.size());
        return int(it->second.size());
    },
};

// Beeps: each clip plays with its own samples (a mono clip on both channels), repeated as asked;
// what cannot play is refused with its message.
TEST_F(AudioDec, BeepsPlayTheirClipsAndRefuseWhatCannotPlay)
{
    const std::vector<int16_t> mono = signal(4800, 1), st = signal(9600, 2);
    rom = {{"beep_a.pcm", le16(mono)}, {"beep_b.pcm", le16(st)}};
    std::vector<audio_beep_pattern> pat(3 * BEEP_GROUPS);
    for (UW g = 0; g < BEEP_GROUPS; g++) {
        pat[g * 3 + 0] = audio_beep_pattern{"beep_a.pcm", BEEP_TYPE_MONO, 1, {}};
        pat[g * 3 + 1] = audio_beep_pattern{"beep_b.pcm", BEEP_TYPE_STEREO, 0, {}};
        pat[g * 3 + 2] = audio_beep_pattern{"gone.pcm", BEEP_TYPE_MONO, 0, {}};
    }
    std::vector<audio_beep_pattern> many(513 * BEEP_GROUPS, pat[0]);
    const std::string cap = path("cap.wav");
    int before_set = 0, too_many = 0, missing = 0, no_repeat = 0, in_pbeep = 0, first = -1, second = -1;
    UW gone_type = 0, gone_size = 9;
    bool done1 = false, done2 = false;
    run_audio(
        [&] {
            audio_dec_init();
            ASSERT_EQ(aini_chksta_dec_init_done(5000), 0);
            audio_register_rom(&test_rom);
            before_set = audio_play_beep(0, 1);
            too_many = audio_set_beep_pattern_src(513, many.data());
            ASSERT_EQ(audio_set_beep_pattern_src(3, pat.data()), 0);
            ASSERT_EQ(audio_get_beep_info(2, 0, &gone_type, &gone_size), 0);
            missing = audio_play_beep(2, 1);
            no_repeat = audio_play_beep(1, 2);
            aujob_pbeep_lock();
            in_pbeep = audio_play_beep(0, 1);
            aujob_pbeep_unlock();
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            first = audio_play_beep(0, 2);
            for (int i = 0; i < 2000 && !done1; i++, dly_tsk(1)) done1 = audio_play_beep_done() == 0;
            dly_tsk(100);
            second = audio_play_beep(1, 1);
            for (int i = 0; i < 2000 && !done2; i++, dly_tsk(1)) done2 = audio_play_beep_done() == 0;
            dly_tsk(200);
            soc::audio_capture_stop();
            audio_register_rom(nullptr);
        },
        20000);
    const std::string u = uart_text();
    EXPECT_EQ(before_set, -1);
    EXPECT_NE(u.find("Error! beep pattern is not ready!"), std::string::npos);
    EXPECT_EQ(too_many, -1);
    EXPECT_NE(u.find("Setup audio beep number [513]"), std::string::npos);
    EXPECT_EQ(gone_type, BEEP_TYPE_MISSING);
    EXPECT_EQ(gone_size, 0u);
    EXPECT_EQ(missing, -1);
    EXPECT_NE(u.find("Beep Type = 2 : ROM FS Read to Cache Fail"), std::string::npos);
    EXPECT_EQ(no_repeat, -1);
    EXPECT_NE(u.find("Beep Type = 1 : This file is not adaptive to do repeat process. "), std::string::npos);
    EXPECT_EQ(in_pbeep, -1);
    EXPECT_NE(u.find("Error! Audio is still at power beep state!"), std::string::npos);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(done1 && done2);
    EXPECT_EQ(u.find("audio_beep_task"), std::string::npos) << "no task trouble";
    // The mono clip twice on both channels, then silence, then the stereo clip (the capture
    // records while the transmitter runs: the pause between the beeps is not in it).
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s;
    const size_t fa = onset(c, 0);
    ASSERT_LT(fa + 9600, c.size() / 2);
    for (size_t i = 0; i < 9600; i++)
        for (int k = 0; k < 2; k++) ASSERT_EQ(c[(fa + i) * 2 + k], mono[i % 4800]) << i;
    size_t gap = fa + 9600;
    EXPECT_EQ(c[gap * 2], 0);
    while (gap < c.size() / 2 && c[gap * 2] == 0 && c[gap * 2 + 1] == 0) gap++;
    ASSERT_LT(gap + 9600, c.size() / 2);
    for (size_t i = 0; i < 9600; i++)
        for (int k = 0; k < 2; k++) ASSERT_EQ(c[(gap + i) * 2 + k], st[i * 2 + k]) << i;
    EXPECT_EQ(c[(gap + 9600) * 2], 0);
}

// The application sets its beep table and volume when it starts, which may be before the audio
// infrastructure is up: the infrastructure's start keeps both, and the beep then plays the clip
// at that volume. A new start of the audio layer forgets them.
TEST_F(AudioDec, ABeepTableSetBeforeTheInfrastructureStaysAndPlays)
{
    const std::vector<int16_t> mono = signal(4800, 1);
    rom = {{"beep_a.pcm", le16(mono)}};
    std::vector<audio_beep_pattern> pat(BEEP_GROUPS, audio_beep_pattern{"beep_a.pcm", BEEP_TYPE_MONO, 1, {}});
    const std::string cap = path("cap.wav");
    int set = -1, vol = -1, played = -1, after_restart = 0;
    bool done = false;
    run_audio(
        [&] {
            audio_register_rom(&test_rom);
            set = audio_set_beep_pattern_src(1, pat.data());
            vol = set_beep_volume(32);
            audio_infra_init();
            ASSERT_EQ(aini_chksta_infra_init_done(5000), 0);
            audio_dec_init();
            ASSERT_EQ(aini_chksta_dec_init_done(5000), 0);
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            played = audio_play_beep(0, 1);
            for (int i = 0; i < 2000 && !done; i++, dly_tsk(1)) done = audio_play_beep_done() == 0;
            dly_tsk(100);
            soc::audio_capture_stop();
            audio_beep_reset();
            after_restart = audio_play_beep(0, 1);
            audio_register_rom(nullptr);
        },
        20000, false);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(vol, 0);
    EXPECT_EQ(played, 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(after_restart, -1);
    const std::string u = uart_text();
    EXPECT_EQ(u.find("Error! beep pattern is not ready!"), u.rfind("Error! beep pattern is not ready!")) << "once, after the reset";
    // The clip at half volume on both channels (the volume set before the job was made).
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s;
    const size_t fa = onset(c, 0);
    ASSERT_LT(fa + 4800, c.size() / 2);
    size_t bad = 0;
    for (size_t i = 0; i < 4800; i++)
        for (int k = 0; k < 2; k++) bad += std::abs(c[(fa + i) * 2 + k] - mono[i] / 2) > 2;
    EXPECT_EQ(bad, 0u) << "of 4800 frames at half volume";
}

// The power-on beep lock holds job set-up, the other processor's job creation and the rate
// change; the IPC creation also waits for the decoder stage, and its small decoder plays as the
// common one does. A set volume scales the decoded sound.
TEST_F(AudioDec, PowerBeepLockIpcCreationAndVolume)
{
    const std::vector<int16_t> src = signal(48000 / 2, 2);
    ring.split(le16(src), 4096, 1024);
    static au_pcm_param pcm{16, 0, 0, 1024};
    int ipc_locked = 0, setup_locked = 0, rate_locked = 0, ipc_no_stage = 0;
    UW waited = 0;
    const std::string cap = path("cap.wav");
    run_audio(
        [&] {
            audio_job_handle h{};
            h.type = AUJOB_DECODE;
            ASSERT_GE(audio_job_create(&h), 0);
            audio_job_info in = info(AU_CODEC_PCM, &pcm, sizeof pcm);
            h.data = &in;
            aujob_pbeep_lock();
            const UW t0 = audio_now_ms();
            audio_job_handle g{};
            g.type = AUJOB_DECODE;
            ipc_locked = audio_ipc_job_create(&g);
            waited = audio_now_ms() - t0;
            setup_locked = audio_job_setup_info(&h);
            rate_locked = set_audio_sample_freq(32000);
            aujob_pbeep_unlock();
            EXPECT_EQ(audio_job_get_status(&h), int(AUJOB_IDLE));
            EXPECT_EQ(audio_job_delete(&h), 0);
            ipc_no_stage = audio_ipc_job_create(&g);
            EXPECT_EQ(aujob_count(), 0u);
            play(info(AU_CODEC_PCM, &pcm, sizeof pcm), cap, nullptr, audio_ipc_job_create,
                 [](audio_job_handle *j) { EXPECT_EQ(audio_set_dec_volume(j, 32), 0); });
        },
        30000);
    EXPECT_EQ(ipc_locked, -1);
    EXPECT_GE(waited, 1000u);
    EXPECT_EQ(setup_locked, -5);
    EXPECT_EQ(rate_locked, -4);
    EXPECT_EQ(ipc_no_stage, -1);
    const std::string u = uart_text();
    EXPECT_NE(u.find("Error !! Audio is still at power beep state!"), std::string::npos);
    EXPECT_NE(u.find("Error !! Audio is playing the power on beep!"), std::string::npos);
    EXPECT_NE(u.find("AUJOB: adec not init yet"), std::string::npos);
    // Volume 32 of 64 halves every sample (the Q31 gain 0.5, rounded down).
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s;
    const size_t fc = onset(c, 0);
    size_t bad = 0, n = 0;
    for (size_t i = 0; i < src.size() / 2 && fc + i < c.size() / 2; i++, n++)
        for (int k = 0; k < 2; k++) bad += c[(fc + i) * 2 + k] != (src[i * 2 + k] >> 1);
    EXPECT_GE(n, src.size() / 2 - 64);
    EXPECT_EQ(bad, 0u);
}

// Plug-in effects of the output chain: installed disabled, enabled, given a new configuration
// and disabled again between frames; the slots run out after eight; an empty id is refused.
struct gain_cfg {
    W gain;
};
int plugin_gain(audio_effect *e)
{
    const W g = static_cast<const gain_cfg *>(e->cfg)->gain;
    for (UW i = 0; i < e->in_channels * e->in_samples; i++) e->out_buffer[i] = au_q31_mul(e->in_buffer[i], g);
    return 0;
}

TEST_F(AudioDec, OutputPlugInEffectsInstallEnableUpdateAndDisable)
{
    const std::vector<int16_t> src = signal(48000 * 2, 2);
    ring.split(le16(src), 4096, 1024);
    static au_pcm_param pcm{16, 0, 0, 1024};
    static gain_cfg live{0x40000000}, next{0x20000000};
    static audio_effect fx{}, staged{}, spare[8]{};
    fx = audio_effect{};
    fx.process = plugin_gain;
    fx.cfg_size = sizeof live;
    fx.cfg = &live;
    fx.same_buffer = fx.same_channels = fx.same_samples = 1;
    staged = fx;
    staged.cfg = &next;
    int id = -1, empty = 0, update = -1, disable = -1;
    std::vector<int> ids;
    const std::string cap = path("cap.wav");
    run_audio(
        [&] {
            id = audio_aout_plugin_effect_install(&fx);
            for (audio_effect &e : spare) ids.push_back(audio_aout_plugin_effect_install(&e));
            empty = audio_aout_plugin_effect_enable(AU_CHAIN_SLOTS);
            ASSERT_EQ(audio_aout_plugin_effect_enable(UW(id)), 0);
            audio_job_info in = info(AU_CODEC_PCM, &pcm, sizeof pcm);
            audio_job_handle h{};
            ASSERT_NO_FATAL_FAILURE(begin(&in, cap, &h));
            dly_tsk(600);
            update = audio_aout_plugin_effect_conf_update(UW(id), &staged);
            dly_tsk(600);
            disable = audio_aout_plugin_effect_disable(UW(id));
            ASSERT_TRUE(wait_state(&h, AUJOB_READY, 5000));
            dly_tsk(200);
            soc::audio_capture_stop();
        },
        30000);
    EXPECT_EQ(id, int(AUDIO_PLUGIN_SLOT_FIRST));
    EXPECT_EQ(ids[6], int(AU_CHAIN_SLOTS) - 1);
    EXPECT_EQ(ids[7], -1) << "a ninth plug-in";
    EXPECT_EQ(empty, -1);
    EXPECT_NE(uart_text().find("This effect ID is not ready ,please checking the effect install "), std::string::npos);
    EXPECT_EQ(update, 0);
    EXPECT_EQ(disable, 0);
    // Half gain, then a quarter, then the samples unchanged: each change between two frames.
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s;
    const size_t fc = onset(c, 0);
    int phase = 0;
    size_t at[3] = {0, 0, 0}, odd = 0;
    for (size_t i = 0; i < src.size() / 2 && fc + i < c.size() / 2; i++) {
        const int16_t *x = &src[i * 2], *y = &c[(fc + i) * 2];
        auto is = [&](int sh) { return y[0] == (x[0] >> sh) && y[1] == (x[1] >> sh); };
        const int sh[3] = {1, 2, 0};
        if (!is(sh[phase]) && phase < 2 && is(sh[phase + 1])) {
            phase++;
            at[phase] = i;
        }
        if (!is(sh[phase])) odd++;
    }
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(odd, 0u);
    EXPECT_NEAR(double(at[1]), 0.6 * 48000, 0.15 * 48000);
    EXPECT_NEAR(double(at[2] - at[1]), 0.6 * 48000, 0.1 * 48000);
}

// The power-on beep: the clip up-sampled to the DAI rate and played by DMA before the audio
// tasks run; job set-up waits for it; its end frees the lock and sends its event once.
UW pbeep_events;
void count_pbeep(UW ev, UW, UW) { pbeep_events += ev == AUDIO_EV_PWR_BEEP_DONE; }

TEST_F(AudioDec, PowerOnBeepPlaysByDmaAndHoldsJobSetUpWhileItRuns)
{
    // The board's DAI has 32-bit slots: the clip must be stereo at the DAI's rate (0.5 s); a mono
    // clip and a 24 kHz one are refused.
    const std::vector<int16_t> clip = signal(24000, 2);
    audiotest::write_wav(path("on.wav"), 48000, 2, clip);
    audiotest::write_wav(path("mono.wav"), 48000, 1, signal(100, 1));
    audiotest::write_wav(path("half.wav"), 24000, 2, signal(100, 2));
    rom = {{"power_on.wav", file_bytes(path("on.wav"))}, {"power_off.wav", file_bytes(path("mono.wav"))}};
    pbeep_events = 0;
    const std::string cap = path("cap.wav");
    int bad_type = 0, bad_mono = 0, bad_ratio = 0, started = -1, busy = 0, setup = -1, after = -1;
    UW t_start = 0, t_setup = 0;
    run_audio(
        [&] {
            for (int i = 0; i < 100 && !(aini_get_flags() & AINI_BEEP_INIT); i++) dly_tsk(1);
            audio_register_rom(&test_rom);
            ASSERT_EQ(audio_event_callback_attach(count_pbeep), 0);
            bad_type = audio_play_power_onoff_beep(2);
            bad_mono = audio_play_power_onoff_beep(AUDIO_PWR_BEEP_OFF);
            rom["power_off.wav"] = file_bytes(path("half.wav"));
            bad_ratio = audio_play_power_onoff_beep(AUDIO_PWR_BEEP_OFF);
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            t_start = audio_now_ms();
            started = audio_play_power_onoff_beep(AUDIO_PWR_BEEP_ON);
            busy = audio_play_power_onoff_beep_done(0);
            audio_infra_init();
            ASSERT_EQ(aini_chksta_infra_init_done(5000), 0);
            audio_job_handle h{};
            h.type = AUJOB_DECODE;
            ASSERT_GE(audio_job_create(&h), 0);
            static au_pcm_param pcm{16, 0, 0, 1024};
            audio_job_info in = info(AU_CODEC_PCM, &pcm, sizeof pcm);
            h.data = &in;
            setup = audio_job_setup_info(&h);
            t_setup = audio_now_ms();
            after = audio_play_power_onoff_beep_done(0);
            EXPECT_TRUE(wait_state(&h, AUJOB_READY));
            dly_tsk(100);
            soc::audio_capture_stop();
            audio_register_rom(nullptr);
        },
        10000, false);
    EXPECT_EQ(bad_type, -1);
    EXPECT_EQ(bad_ratio, -1);
    const std::string u = uart_text();
    EXPECT_NE(u.find("Wrong power beep type!"), std::string::npos);
    EXPECT_EQ(bad_mono, -1);
    EXPECT_NE(u.find("[PBEEP] Only supports 2 channels at 32bits"), std::string::npos);
    EXPECT_NE(u.find("[PBEEP] Only supports 1x upsample at 32bits"), std::string::npos);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(busy, -1) << "the lock is taken while the beep plays";
    EXPECT_EQ(setup, 0);
    EXPECT_GE(t_setup - t_start, 490u) << "the set-up waited for the beep's end";
    EXPECT_LT(t_setup - t_start, 700u);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(pbeep_events, 1u);
    EXPECT_EQ(aini_get_flags() & AINI_BEEP_DONE, AINI_BEEP_DONE);
    // The clip's samples as they are in the file.
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s;
    const size_t fc = onset(c, 0);
    ASSERT_GE(c.size() / 2, fc + 24000);
    size_t bad = 0;
    for (size_t i = 0; i < 24000 * 2; i++) bad += c[fc * 2 + i] != clip[i];
    EXPECT_EQ(bad, 0u);
}

// A decoder's block buffers follow its block length (polling period x 512 samples): one polled
// every millisecond takes a quarter of the block, frame and stage buffers of one polled every
// 4 ms, and its frame buffer is too small for AAC frames, which its set-up refuses.
TEST_F(AudioDec, TheBlockBuffersFollowThePollingPeriod)
{
    UW taken[2] = {};
    static au_aac_param aac{2, {}, 0};
    run_audio([&] {
        audio_dec_init();
        ASSERT_EQ(aini_chksta_dec_init_done(5000), 0);
        audio_job_handle h[2]{};
        const UW polls[2] = {4, 1};
        for (int i = 0; i < 2; i++) {
            T_RMPL r{};
            ref_mpl(audio_heaps.cached_heap_id, &r);
            const UW before = UW(r.fmplsz);
            const adec_create_rec rec = {0x9000, 16, polls[i]};
            setup_audio_control_info(&rec);
            h[i].type = AUJOB_DECODE;
            ASSERT_GE(audio_job_create(&h[i]), 0);
            ref_mpl(audio_heaps.cached_heap_id, &r);
            taken[i] = before - UW(r.fmplsz);
        }
        au_iav_register(&dec_ops);
        audio_job_info in = info(AU_CODEC_AAC, &aac, sizeof aac);
        h[1].data = &in;
        audio_job_setup_info(&h[1]);
        dly_tsk(200);
        for (audio_job_handle &j : h) audio_job_delete(&j);
    });
    // Block 2048 -> 512 samples, frame buffer 4096 -> 1024 stereo samples, stage a block and a
    // frame: 3 x 1536 samples of two 32-bit channels less, with 1536 16-bit stereo samples.
    EXPECT_EQ(taken[0] - taken[1], UW(1536 * 8 + 3072 * 4 + 4608 * 8));
    EXPECT_NE(uart_text().find("AU2: Error, AAC frames of 2048 samples exceed the decoder's 1024"), std::string::npos);
}

// A video start later than 100 frames gives up the search and plays from the next frame. The
// decoders the audio heap holds are made; the next creation fails cleanly (no job registered),
// and deleting one lets it be made again from the kept instance.
TEST_F(AudioDec, AVideoStartBeyondTheSearchAndTheDecodersTheHeapHolds)
{
    const std::vector<int16_t> src = signal(1024 * 110, 2);
    ring.split(le16(src), 4096, 1024);
    static au_pcm_param pcm{16, 0, 0, 1024};
    int refused = 0, again = -1, refused_again = 0;
    bool refused_kept_heap = false;
    UW made = 0, jobs_after = 99, free_a = 0, free_b = 0;
    adec_stats st{};
    const std::string cap = path("cap.wav");
    run_audio(
        [&] {
            audio_dec_init();
            ASSERT_EQ(aini_chksta_dec_init_done(5000), 0);
            // Room for a decoder's first blocks but not for its buffers: refused half-way, twice,
            // the heap as it was.
            {
                T_RMPL q{};
                std::vector<void *> fillers;
                for (ref_mpl(audio_heaps.cached_heap_id, &q); q.fblksz > 20000; ref_mpl(audio_heaps.cached_heap_id, &q))
                    fillers.push_back(audio_malloc(audio_heaps.cached_heap_id, UW(q.fblksz) - (fillers.empty() ? 20000 : 64)));
                const UW before = q.fmplsz;
                audio_job_handle extra{};
                extra.type = AUJOB_DECODE;
                const int first = audio_job_create(&extra);
                refused_again = audio_job_create(&extra);
                ref_mpl(audio_heaps.cached_heap_id, &q);
                refused_kept_heap = first == -2 && q.fmplsz == before;
                for (void *f : fillers) audio_free(audio_heaps.cached_heap_id, f);
            }
            audio_job_info in = info(AU_CODEC_PCM, &pcm, sizeof pcm);
            in.dec_byte = ADEC_SYNC_VIDEO;
            audio_job_handle j{};
            int idx = -1;
            ASSERT_NO_FATAL_FAILURE(begin(&in, cap, &j, &idx));
            ASSERT_EQ(aujob_dec_set_vpts(UW(idx), 0x7fffffffu), 0);   // after every frame of the stream
            ASSERT_TRUE(wait_state(&j, AUJOB_PROC));
            ASSERT_TRUE(wait_state(&j, AUJOB_READY, 10000));
            adec_get_stats(static_cast<au_task *>(audio_get_tsk_hdlr_adr(&j)), &st);
            soc::audio_capture_stop();
            ASSERT_EQ(audio_job_close(&j), 0);
            ASSERT_TRUE(wait_state(&j, AUJOB_IDLE));
            ASSERT_EQ(audio_job_delete(&j), 0);
            audio_job_handle h[ADEC_INSTANCES + 1]{};
            for (; made <= ADEC_INSTANCES; made++) {
                h[made].type = AUJOB_DECODE;
                if ((refused = audio_job_create(&h[made])) < 0) break;
            }
            jobs_after = aujob_count();
            T_RMPL r{};
            ref_mpl(audio_heaps.cached_heap_id, &r);
            ref_mpl(audio_heaps.cached_heap_id, &r);
            free_a = r.fmplsz;
            if (made > 0) {
                ASSERT_EQ(audio_job_delete(&h[made - 1]), 0);
                again = audio_job_create(&h[made - 1]);
            }
            ref_mpl(audio_heaps.cached_heap_id, &r);
            free_b = r.fmplsz;
            for (UW i = 0; i < made; i++) audio_job_delete(&h[i]);
        },
        30000);
    const std::string u = uart_text();
    EXPECT_NE(u.find("audio can't sync with video in 100 audio frames "), std::string::npos);
    EXPECT_EQ(st.dropped, 100u);
    EXPECT_EQ(ring.rd, ring.items.size());
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s;
    const size_t fc = onset(c, 0);
    ASSERT_GE(c.size() / 2, fc + 1024);
    for (size_t i = 0; i < 1024; i++) ASSERT_EQ(c[(fc + i) * 2], src[(100 * 1024 + i) * 2]) << i;
    EXPECT_GE(made, 4u);
    EXPECT_EQ(refused, -2);
    EXPECT_EQ(jobs_after, made) << "the refused creation registers no job";
    EXPECT_NE(u.find(made == ADEC_INSTANCES ? "cannot get a adec_task_inst" : "AUJOB: no memory for an audio decoder"), std::string::npos);
    EXPECT_EQ(refused_again, -2);
    EXPECT_TRUE(refused_kept_heap) << "a refused creation gives its memory back";
    EXPECT_GE(again, 0);
    EXPECT_EQ(free_b, free_a) << "the kept instance is reused";
}

// A descriptor larger than the input buffer is dropped with its message; the frames around it play.
TEST_F(AudioDec, AFrameLargerThanTheInputBufferIsDropped)
{
    const std::vector<int16_t> src = signal(1024 * 8, 2);
    ring.split(le16(src), 4096, 1024);
    ring.items.insert(ring.items.begin() + 4, dring::item{std::vector<UB>(40000, 0x11), 0, 0});
    static au_pcm_param pcm{16, 0, 0, 1024};
    const std::string cap = path("cap.wav");
    run_audio([&] { play(info(AU_CODEC_PCM, &pcm, sizeof pcm), cap); }, 30000);
    EXPECT_NE(uart_text().find("Error Audio Bitstream Size !!!!"), std::string::npos);
    EXPECT_EQ(ring.rd, ring.items.size());
    const std::vector<int16_t> c = audiotest::read_wav16(cap).s;
    const size_t fc = onset(c, 0);
    ASSERT_GE(c.size() / 2, fc + src.size() / 2);
    size_t bad = 0;
    for (size_t i = 0; i < src.size(); i++) bad += c[fc * 2 + i] != src[i];
    EXPECT_EQ(bad, 0u);
}

}  // namespace
