// The audio interface's events (six callback slots, called in slot order) and silent bit streams
// (the ROM file system's files by codec, rate and channel index, read into the 2048-byte buffer;
// the requests the table has no file for, and a file larger than the buffer, refused).
#include "audio_fixture.h"

#include <map>

#include "aac_file.h"
#include "audio/aenc.h"
#include "audio/au_api.h"
#include "audio/aujob.h"
#include "arch/hal.h"
#include "audio/au_hw.h"
#include "audio/ain.h"
#include "audio/aout.h"
#include "zq4/regs/dai.h"

namespace {

using audiotest::Audio;

// The ROM file system of the test: the firmware's silent streams, and what a test adds.
std::map<std::string, std::vector<uint8_t>> &rom_files()
{
    static std::map<std::string, std::vector<uint8_t>> f;
    return f;
}
const audio_rom_ops test_rom = {
    .size = [](const char *name) {
        auto it = rom_files().find(name);
        return it == rom_files().end() ? -1 : int(it->second.size());
    },
    .read = [](const char *name, void *buf, UW size) {
        auto it = rom_files().find(name);
        if (it == rom_files().end()) return -1;
        const UW n = std::min<UW>(size, UW(it->second.size()));
        std::memcpy(buf, it->second.data(), n);
        return int(n);
    },
};

class AudioApi : public Audio {
protected:
    void SetUp() override
    {
        Audio::SetUp();
        rom_files().clear();
        for (const aucodec_tool::rom_file &f : aucodec_tool::silent_streams()) rom_files()[f.name] = f.data;
    }
    void TearDown() override
    {
        audio_register_rom(nullptr);
        Audio::TearDown();
    }
};

TEST_F(AudioApi, SilentStreamsByCodecRateAndIndex)
{
    ASSERT_EQ(rom_files().size(), 7u);
    struct row {
        UB codec, index;
        UW rate;
        int result;           // -2: the file's size
        const char *file;     // the file read into the buffer
    };
    const row rows[] = {
        {0x20, 0, 48000, -2, "1_48k.aac"}, {0x20, 1, 48000, -2, "2_48k.aac"}, {0x20, 2, 48000, -2, "null.aac"},
        {0x20, 0, 44100, -2, "1_44k.aac"}, {0x20, 1, 44100, -2, "2_44k.aac"}, {0x20, 0, 32000, -2, "1_32k.aac"},
        {0x20, 1, 32000, -2, "2_32k.aac"}, {0x20, 2, 32000, -2, "null.aac"},
        {0x60, 0, 48000, 1024, nullptr}, {0x60, 1, 44100, 2048, nullptr}, {0x60, 2, 48000, -1, nullptr},
        {0x20, 0, 22050, -1, nullptr}, {0x10, 0, 48000, -1, nullptr}, {0x20, 3, 48000, -1, nullptr},
        {0x50, 1, 48000, -1, nullptr},   // no AC-3 stream in the ROM: "ROM FS Read Fail"
    };
    std::vector<std::string> bad;
    int before_open = 0, after_close = 0, too_big = 0;
    void *too_big_buf = reinterpret_cast<void *>(1);
    std::vector<uint8_t> after_refusal;
    run_audio([&] {
        audio_register_rom(&test_rom);
        audio_silent_req q{nullptr, 0x20, 0, {}, 48000};
        before_open = audio_silent_bs_request(&q);
        ASSERT_EQ(audio_silent_bs_open(), 0);
        for (const row &r : rows) {
            audio_silent_req req{nullptr, r.codec, r.index, {}, r.rate};
            const int got = audio_silent_bs_request(&req);
            const std::string what = std::to_string(r.codec) + "/" + std::to_string(r.index) + "/" + std::to_string(r.rate);
            if (r.file) {
                const std::vector<uint8_t> &want = rom_files()[r.file];
                if (got != int(want.size()) || !req.buf || std::memcmp(req.buf, want.data(), want.size()) != 0) bad.push_back(what);
            } else if (got != r.result || req.buf) {
                bad.push_back(what + " gave " + std::to_string(got));
            }
        }
        // A stream larger than the buffer: refused, the buffer keeps the last stream read.
        rom_files()["2_32k.aac"].assign(4096, 0x5a);
        audio_silent_req ok{nullptr, 0x20, 2, {}, 32000};
        ASSERT_GT(audio_silent_bs_request(&ok), 0);
        audio_silent_req big{nullptr, 0x20, 1, {}, 32000};
        too_big = audio_silent_bs_request(&big);
        too_big_buf = big.buf;
        const UB *b = static_cast<const UB *>(ok.buf);
        after_refusal.assign(b, b + rom_files()["null.aac"].size());
        audio_silent_bs_close();
        after_close = audio_silent_bs_request(&q);
    });
    EXPECT_EQ(before_open, -1);
    EXPECT_TRUE(bad.empty()) << bad.size() << " wrong, first " << (bad.empty() ? "" : bad[0]);
    EXPECT_EQ(too_big, -1);
    EXPECT_EQ(too_big_buf, nullptr);
    EXPECT_EQ(after_refusal, rom_files()["null.aac"]);
    EXPECT_EQ(after_close, -1);
    const std::string text = uart_text();
    EXPECT_NE(text.find("ROM FS Read Fail"), std::string::npos);
    EXPECT_NE(text.find("audio silent bs 2_32k.aac of 4096 bytes does not fit the 2048-byte buffer"), std::string::npos);
    EXPECT_NE(text.find("audio silent bs mem had been released"), std::string::npos);
}

// The hardware rate changes only while every job is idle (a READY job refuses it with -1 and the
// source lock is free again for the job's next request); a rate without a clock is refused and
// the rate in force stays.
TEST_F(AudioApi, TheSampleRateChangesOnlyWithEveryJobIdle)
{
    int busy = 9, job_after = 9, changed = 9, bad_rate = 9, back = 9, pll_busy = 9, pll_same = 9, pll_changed = 9, pll_back = 9;
    bool pll_src = false, pll_ready = false;
    UW rate0 = 0, rate1 = 0, rate2 = 0;
    run_audio([&] {
        audio_enc_init();
        ASSERT_EQ(aini_chksta_enc_init_done(5000), 0);
        rate0 = get_audio_sample_freq();
        static au_pcm_param p{16, 0, 0, 1024};
        audio_job_info info{};
        info.pure_mode = 1;
        info.lead[0] = AENC_FIFO_IAV;
        info.lead[1] = 1;
        info.dec_word = 4096;
        info.src_sample_freq = info.dst_sample_freq = 48000;
        info.src_ch_mode = info.dst_ch_mode = 2;
        info.codec_type = AU_CODEC_PCM;
        info.codec_param_size = sizeof p;
        info.codec_param = &p;
        audio_job_handle h{};
        h.type = AUJOB_ENCODE;
        ASSERT_GE(audio_job_create(&h), 0);
        h.data = &info;
        ASSERT_EQ(audio_job_setup_info(&h), 0);
        for (int i = 0; i < 1000 && audio_job_status_chk_ready(&h) != 0; i++) dly_tsk(1);
        ASSERT_EQ(audio_job_status_chk_ready(&h), 0);
        busy = set_audio_sample_freq(32000);
        pll_busy = audio_set_pll_clk(audio_clk.src == 2 ? 0 : 2);
        job_after = audio_job_close(&h);
        for (int i = 0; i < 1000 && audio_job_status_chk_idle(&h) != 0; i++) dly_tsk(1);
        ASSERT_EQ(audio_job_delete(&h), 0);
        changed = set_audio_sample_freq(32000);
        rate1 = get_audio_sample_freq();
        bad_rate = set_audio_sample_freq(12345);
        rate2 = get_audio_sample_freq();
        back = set_audio_sample_freq(48000);
        // The PLL's source: the one in use changes nothing, another one (the sensor's reference
        // clock, as a sensor driver gives it) with the same guards.
        hal_save_sensor_ref_clock(24000000);
        const UW src0 = audio_clk.src, other = src0 == 2 ? 0 : 2;
        pll_same = audio_set_pll_clk(src0);
        pll_changed = audio_set_pll_clk(other);
        pll_src = audio_clk.src == other;
        pll_ready = ain_chksta_ready() == 0 && aout_chksta_ready() == 0;
        pll_back = audio_set_pll_clk(src0);
    });
    EXPECT_EQ(rate0, 48000u);
    EXPECT_EQ(busy, -1);
    EXPECT_EQ(job_after, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(rate1, 32000u);
    EXPECT_EQ(bad_rate, -3);
    EXPECT_EQ(rate2, 32000u);
    EXPECT_EQ(back, 0);
    const std::string u = uart_text();
    EXPECT_NE(u.find("Audio Jobs are not all idle !!"), std::string::npos);
    EXPECT_EQ(pll_busy, -1);
    EXPECT_EQ(pll_same, 0);
    EXPECT_NE(u.find("Current pll src is the same as setting!"), std::string::npos);
    EXPECT_EQ(pll_changed, 0);
    EXPECT_TRUE(pll_src);
    EXPECT_TRUE(pll_ready);
    EXPECT_EQ(pll_back, 0);
}

// The input's gate and the DAI echo through the interface, and the effect profiles by slot (the
// meter's levels are read during a recording, beside the encoder's tests).
TEST_F(AudioApi, TheInputsMeterGateEchoAndEffectProfiles)
{
    int no_out = 0, bad_gate = 0, gate = -1, gate_off = -1, empty = 0, vol = -1, job = 0, none = 0;
    UW echo_on = 9, echo_off = 9;
    run_audio([&] {
        no_out = audio_power_monitor_get_dB(nullptr);
        noise_gate_params p{-97, -10, 60, 2, 1, 1, 4, 8, 0, 0};
        bad_gate = audio_noise_gate_enable(&p, 0);
        gate = audio_noise_gate_enable(nullptr, 1);
        dly_tsk(50);
        gate_off = audio_noise_gate_disable();
        audio_dai_rx_echo_on();
        echo_on = readl(DAI_BASE + DAI_RX_ECHO);
        audio_dai_rx_echo_off();
        echo_off = readl(DAI_BASE + DAI_RX_ECHO);
        empty = audio_ain_effect_profile_result(7);
        vol = audio_ain_effect_profile_result(AIN_SLOT_VOLUME);
        audio_job_handle h{};
        h.type = AUJOB_PREVIEW;
        job = audio_job_effect_profile_result(&h, 0);
        none = audio_aout_effect_profile_result(AU_CHAIN_SLOTS);
    });
    const std::string u = uart_text();
    EXPECT_EQ(no_out, -1);
    EXPECT_NE(u.find("some audio noise gate parameter is invaild!!!"), std::string::npos);
    EXPECT_EQ(gate, 0);
    EXPECT_NE(u.find("Enable audio noise gate!!"), std::string::npos);
    EXPECT_EQ(gate_off, 0);
    EXPECT_NE(u.find("Disable audio noise gate!!"), std::string::npos);
    EXPECT_EQ(echo_on, 1u);
    EXPECT_EQ(echo_off, 0u);
    EXPECT_EQ(empty, -1);
    EXPECT_NE(u.find("This effect ID is not ready ,please checking the effect install "), std::string::npos);
    EXPECT_EQ(vol, 0);
    EXPECT_NE(u.find("task AIN effect ID 4 : avg cycle  0 ,max cycle 0 ,min cycle 0 fram size"), std::string::npos) << u;
    EXPECT_EQ(job, -3);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(bad_gate, -1);
}

std::vector<std::string> &heard()
{
    static std::vector<std::string> h;
    return h;
}
template <int N>
void listener(UW ev, UW p1, UW p2)
{
    heard().push_back(std::to_string(N) + ":" + std::to_string(ev) + "," + std::to_string(p1) + "," + std::to_string(p2));
}

TEST(AudioEvents, SixCallbacksCalledInSlotOrder)
{
    heard().clear();
    const audio_event_cb cbs[7] = {listener<0>, listener<1>, listener<2>, listener<3>, listener<4>, listener<5>, listener<6>};
    for (int i = 0; i < 6; i++) EXPECT_EQ(audio_event_callback_attach(cbs[i]), 0) << i;
    EXPECT_EQ(audio_event_callback_attach(cbs[6]), -1);   // a seventh
    EXPECT_EQ(audio_event_callback_detach(cbs[6]), -1);   // never attached
    EXPECT_EQ(audio_event_callback_detach(cbs[2]), 0);
    EXPECT_EQ(audio_event_callback_attach(cbs[6]), 0);    // into the freed slot 2
    audio_event_send(AUDIO_EV_PWR_BEEP_DONE, 1, 2);
    const std::string ev = std::to_string(AUDIO_EV_PWR_BEEP_DONE) + ",1,2";
    EXPECT_EQ(heard(), (std::vector<std::string>{"0:" + ev, "1:" + ev, "6:" + ev, "3:" + ev, "4:" + ev, "5:" + ev}));
    for (int i : {0, 1, 3, 4, 5, 6}) EXPECT_EQ(audio_event_callback_detach(cbs[i]), 0);
}

}  // namespace
