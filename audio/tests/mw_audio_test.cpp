// The middleware's audio component: registered for the audio role, reached through the audio
// dispatcher; its codec commands do what the codec dispatchers do, in that order.
#include "audio_fixture.h"

#include "audio/au_api.h"
#include "audio/au_hw.h"
#include "audio/beep.h"
#include "mw/mw_audio.h"
#include "mwsys/registry.h"

namespace {

using audiotest::Audio;

// Returns the codec register writes logged since the last clear, as register and value pairs in
// their order, and leaves out the reads.
std::vector<std::pair<uint8_t, uint8_t>> writes()
{
    std::vector<std::pair<uint8_t, uint8_t>> w;
    for (const soc::es8388_txn &t : soc::es8388_log())
        if (t.write) w.emplace_back(t.reg, t.value);
    // Emptying the log here makes a call cover just what ran since the previous one; without it a
    // command's writes would turn up again in the sequence it is compared with.
    soc::es8388_log_clear();
    return w;
}

TEST_F(Audio, MiddlewareAudioComponentServesTheAudioRole)
{
    // Each start value differs from the result expected below (before starts at 0 and must become
    // -1, wait starts at 1 and must become 0), so a step that did not run fails its check.
    int before = 0, idx = -1, again = -1, set = 0, get = 0, st = 0, unknown = 0, clip = 0, wait = 1, m2s = -1, on = -1, off = -1;
    int pll = -1, nops = -1;
    bool same_in = false, same_out = false, powered_off = false, powered_on = false;
    run_audio([&] {
        // The registry has to be empty for the first command, which must return -1 and print that
        // no audio was registered.
        mw_registry_reset();
        before = VQP_audio_cmd(MW_AUDIO_NOP, 0, 0);
        idx = mw_audio_register();
        again = mw_audio_init();
        set = mw_module_set(UW(idx), nullptr);
        st = mw_module_status(UW(idx), 0);
        get = mw_audio_ops.get(7, 0, 0);
        unknown = VQP_audio_cmd(0xc20010ffu, 0, 0);
        // The input and output paths: power down, the mode, power up.
        soc::es8388_log_clear();
        EXPECT_EQ(VQP_audio_cmd(MW_AUDIO_INPUT, 2, 0), 0);
        // Taken before the direct calls, so in_cmd holds the command's writes alone; the writes()
        // call in the comparison then collects those of the three dispatchers.
        const auto in_cmd = writes();
        aucodec_power_down_all();
        aucodec_set_input_mode(2);
        aucodec_power_up_all();
        // Two empty logs would compare equal, hence the check that the command wrote something.
        same_in = !in_cmd.empty() && in_cmd == writes();
        EXPECT_EQ(VQP_audio_cmd(MW_AUDIO_OUTPUT, 5, 0), 0);
        const auto out_cmd = writes();
        aucodec_power_down_all();
        aucodec_set_outputs(5);
        aucodec_power_up_all();
        same_out = !out_cmd.empty() && out_cmd == writes();
        off = VQP_audio_cmd(MW_AUDIO_POWER, 0, 0);
        const auto off_cmd = writes();
        aucodec_power_down_all();
        powered_off = !off_cmd.empty() && off_cmd == writes();
        on = VQP_audio_cmd(MW_AUDIO_POWER, 1, 0);
        const auto on_cmd = writes();
        aucodec_power_up_all();
        powered_on = !on_cmd.empty() && on_cmd == writes();
        // Sound clips go to the beeps (no pattern yet: refused); nothing plays, so the wait ends.
        clip = VQP_audio_cmd(MW_AUDIO_CLIP, 0, 0);
        wait = VQP_audio_cmd(MW_AUDIO_WAIT_BEEP, 0, 0);
        m2s = VQP_audio_cmd(MW_AUDIO_MONO2STEREO, 1, 0);
        // Sends 0 after the 1 above; the result is not looked at.
        VQP_audio_cmd(MW_AUDIO_MONO2STEREO, 0, 0);
        // The helpers: the PLL's source set (here the one in use), the no-ops.
        pll = mw_audio_set_pll(audio_clk.src);
        nops = mw_audio_iav_nop() + mw_audio_nothing();
    });
    const std::string u = uart_text();
    EXPECT_EQ(before, -1);
    EXPECT_NE(u.find("No audio was registered"), std::string::npos);
    EXPECT_GE(idx, 0);
    EXPECT_EQ(again, 0);
    EXPECT_NE(u.find("mw_audio_init: Already initialized"), std::string::npos);
    EXPECT_EQ(set, -1);
    EXPECT_EQ(get, -1);
    EXPECT_NE(u.find("ZELV_AUDIO didn't have parameter 7"), std::string::npos);
    EXPECT_EQ(st, -1);
    EXPECT_NE(u.find("ZELV_AUDIO didn't implement status()"), std::string::npos);
    EXPECT_EQ(unknown, -1);
    // The command number is printed in upper-case hexadecimal without a prefix: 0xc20010ff becomes
    // C20010FF.
    EXPECT_NE(u.find("ZELV_AUDIO: unknown command C20010FF"), std::string::npos);
    EXPECT_TRUE(same_in);
    EXPECT_TRUE(same_out);
    EXPECT_EQ(off, 0);
    EXPECT_TRUE(powered_off);
    EXPECT_EQ(on, 0);
    EXPECT_TRUE(powered_on);
    EXPECT_EQ(clip, -1);
    EXPECT_NE(u.find("Error! beep pattern is not ready!"), std::string::npos);
    EXPECT_EQ(wait, 0);
    EXPECT_EQ(m2s, 0);
    EXPECT_EQ(pll, 0);
    EXPECT_NE(u.find("Current pll src is the same as setting!"), std::string::npos);
    EXPECT_EQ(nops, 0);
}

}  // namespace
