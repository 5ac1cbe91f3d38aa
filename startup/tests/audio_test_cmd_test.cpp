// "t audio" on the booted camera, the factory words: the task states and the jobs' status, the
// debug mask and its bound, the libraries, a beep heard at the audio output (the transmit capture)
// cut at 500 ms, a job task's profiling request, the effect profiling of a task's chain and the
// IAV audio channels' tasks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <audio/ain.h>
#include <audio/aout.h>
#include <audio/au_api.h>
#include <audio/au_os.h>
#include <audio/aujob.h>
#include <audio/beep.h>
#include <core/util.h>
#include <dsp/iav_audio.h>
#include <soc/audio.h>

#include "aac_file.h"
#include "firmware_task.h"
#include "shell_capture.h"
#include "testsupport/temp_dir.h"
#include "wav_file.h"

namespace {

using shelltest::g_out;
using zq4test::run_in_firmware;

// Calls the shell's audio command from a task on the booted camera and judges it twice: by return
// code and captured text while the task runs, and by the order of the console messages once the
// run has ended. One copy of the clip feeds both the ROM callbacks and the expected samples, so
// the captured sound is compared with the bytes offered to the audio layer. The order of the
// commands matters: the beep is tried before and after a table is set, the job profile follows the
// beep, and the tasks are listed before and after the decode channel is created.
zelqsh_cmd_fn audio_handler()
{
    for (const test_cmd *c = test_cmd_list(); c; c = c->next)
        if (c->name && std::strcmp(c->name, "audio") == 0) return reinterpret_cast<zelqsh_cmd_fn>(c->handler);
    return nullptr;
}

// The camera ROM's beep clip (this board has no ROM file system: the audio layer reads it here).
const std::vector<uint8_t> &clip_file()
{
    // Loaded on the first call and then shared by reference, so the size, the read and the
    // expected samples agree. If no clip has the wanted name the vector stays empty and the test
    // stops at its check for an empty clip.
    static std::vector<uint8_t> d;
    if (d.empty())
        for (const aucodec_tool::rom_file &f : aucodec_tool::beep_clips())
            if (f.name == "error_12k.pcm") d = f.data;
    return d;
}
const audio_rom_ops rom = {
    .size = [](const char *name) { return std::strcmp(name, "error_12k.pcm") ? -1 : int(clip_file().size()); },
    .read = [](const char *name, void *buf, UW size) {
        // A buffer smaller than the clip is refused before the copy, so nothing is ever partly
        // written.
        if (std::strcmp(name, "error_12k.pcm") || clip_file().size() > size) return -1;
        std::memcpy(buf, clip_file().data(), clip_file().size());
        return int(clip_file().size());
    },
};

std::vector<int16_t> beep_clip()
{
    const std::vector<uint8_t> &f = clip_file();
    std::vector<int16_t> s(f.size() / 2);
    // The bytes are little-endian pairs: 0x34 0x12 becomes 0x1234, and 0xff 0xff becomes -1. An
    // odd last byte is dropped by the halved size.
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(f[2 * i] | f[2 * i + 1] << 8);
    return s;
}

size_t count_of(const std::string &s, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character further on, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

TEST(AudioTestCmd, FactoryWordsAnswerAndRefuse)
{
    // A fatal assertion in the body leaves just the lambda, and the checks after the run still
    // happen. The starting values of missing_rc and level are ones those checks reject, so a body
    // that stopped early cannot pass them.
    int missing_rc = 0, rc_a = 0, rc_b = 0;
    UW level = 0, dec_task = 0;
    const std::string console = run_in_firmware([&] {
        const zelqsh_cmd_fn audio = audio_handler();
        ASSERT_NE(audio, nullptr);
        const auto t = [audio](const char *line) { return shelltest::run_captured(audio, line); };
        // The console's usage, the job's results.
        EXPECT_EQ(t("audio"), -1);
        // Searching backwards from position 0 can match only at the very start, so the usage has
        // to be the first text captured.
        EXPECT_EQ(g_out.rfind("Audio test command list:\n\tstatus\n\tdbg\n\tlibinfo\n\tbeep\n\tprofile\n\tefxp\n\ttasks\n", 0), 0u) << g_out;
        EXPECT_EQ(t("audio nosuch"), -1);
        EXPECT_EQ(g_out.rfind("Audio test command list:\n", 0), 0u) << g_out;
        EXPECT_EQ(t("audio dbg"), -1);
        EXPECT_NE(g_out.find("\tbit 12: audio init\n"), std::string::npos) << g_out;
        // This equals the maximum that the console names, so the bound itself is already refused.
        EXPECT_EQ(t("audio dbg 0x4000"), -1);
        EXPECT_EQ(t("audio dbg 0x15"), 0);
        // Copied before the mask is cleared, because the check for 0x15 comes after the run.
        level = audio_debug_level;
        audio_debug_level = 0;
        EXPECT_EQ(t("audio status"), 0);
        EXPECT_EQ(t("audio libinfo g711_enc"), -1);
        EXPECT_EQ(t("audio libinfo ADPCM_DEC"), 0);
        EXPECT_EQ(t("audio libinfo aac_enc"), 0);
        EXPECT_EQ(t("audio libinfo opus"), -1);
        EXPECT_EQ(t("audio profile 0 0 1"), -1);
        EXPECT_NE(g_out.find("Usage: t audio profile <job idx>"), std::string::npos) << g_out;
        EXPECT_EQ(t("audio profile 3 0 1 1 0x44 0 0"), -1);   // no job 3
        EXPECT_EQ(t("audio efxp enable AIN"), -1);
        EXPECT_NE(g_out.find("Usage: t audio efxp enable|disable"), std::string::npos) << g_out;
        EXPECT_EQ(t("audio efxp enable 12345 0"), -1);
        EXPECT_EQ(t("audio efxp enable AIN 15"), -1);   // no effect in slot 15
        // The input's level meter: profiled from now, then not.
        EXPECT_EQ(t("audio efxp enable AIN 1"), 0);
        // Slot n is bit n of the mask: slot 1 gives 1 << 1 = 2.
        EXPECT_TRUE(ain_chain()->profile_mask & 2u);
        // The minimum starts at the largest 32-bit value, which shows that no measurement has
        // lowered it yet.
        EXPECT_EQ(ain_chain()->profile[1]->min, 0xffffffffu);
        EXPECT_EQ(t("audio efxp disable AIN 1"), 0);
        EXPECT_EQ(ain_chain()->profile_mask & 2u, 0u);
        // Without a beep table (the application sets it) the beep is refused.
        missing_rc = t("audio beep 0 64");
        // The return code is the same as for the absent table, so the usage text is what tells a
        // bad argument from a beep that is not ready.
        EXPECT_EQ(t("audio beep 0 65"), -1);
        EXPECT_NE(g_out.find("Usage: t audio beep"), std::string::npos) << g_out;
        // The application's table: its beep clip for every number.
        audio_register_rom(&rom);
        // Static, so the table stays valid after the body returns, whether or not the audio layer
        // holds on to the pointer.
        static audio_beep_pattern table[BEEP_GROUPS];
        for (audio_beep_pattern &p : table) p = audio_beep_pattern{"error_12k.pcm", BEEP_TYPE_MONO, 1, {}};
        ASSERT_EQ(audio_set_beep_pattern_src(1, table), 0);
        testsupport::temp_dir tmp("t-audio-beep-");
        const std::string cap = tmp.path() + "/cap.wav";
        // The capture has to be running before the beep command, or the first samples could be
        // lost.
        ASSERT_EQ(soc::audio_capture_start(cap), "");
        rc_a = t("audio beep 0 64");
        dly_tsk(300);
        soc::audio_capture_stop();
        // The beep job's task is job 0's: its profiling request taken.
        rc_b = t("audio profile 0 0 1 1 0x44 0 0");
        const au_task *task = static_cast<const au_task *>(aujob_entry(0) ? aujob_entry(0)->task : nullptr);
        ASSERT_NE(task, nullptr);
        // The event 0x44 sits in bits 16 to 23, and the two enables given as 1 leave bits 4 and 8:
        // 0x440000 + 0x100 + 0x10.
        EXPECT_EQ(task->prof_mode, 0x440110u);
        // No IAV audio channel yet: nothing listed; then decode channel 0 with its job's task.
        EXPECT_EQ(t("audio tasks"), 0);
        ASSERT_EQ(create_audio_decode_channel(), 0);
        dec_task = get_audio_dec_task_handler(0);
        EXPECT_NE(dec_task, 0u);
        EXPECT_EQ(t("audio tasks"), 0);
        aucodec_tool::wav_file w;
        ASSERT_EQ(aucodec_tool::wav_read(cap, w), "");
        ASSERT_EQ(w.channels, 2u);
        const std::vector<int16_t> got = aucodec_tool::wav_pcm16(w), clip = beep_clip();
        ASSERT_FALSE(clip.empty());
        // Both leading silences are skipped, so the output delay does not matter. The capture is
        // interleaved stereo, with frame n at samples 2n and 2n + 1: if the clip starts with two
        // zeros and the sound begins at frame 100, got[200] is compared with clip[2].
        size_t at = 0, first = 0;
        while (at < got.size() / 2 && got[2 * at] == 0) at++;
        while (first < clip.size() && clip[first] == 0) first++;
        // A silent capture drives at to the end and fails here, which also keeps the comparison
        // below inside the capture.
        ASSERT_GE(got.size() / 2, at + clip.size() - first) << "the beep is not at the audio output";
        size_t bad = 0;
        // The mono clip must appear in both channels, within 1 of each sample. A frame adds at
        // most one to bad, even when both channels differ.
        for (size_t i = 0; first + i < clip.size(); i++)
            bad += std::abs(got[2 * (at + i)] - clip[first + i]) > 1 || std::abs(got[2 * (at + i) + 1] - clip[first + i]) > 1;
        EXPECT_EQ(bad, 0u) << "of " << clip.size() - first << " frames";
    });
    EXPECT_EQ(level, 0x15u);
    EXPECT_EQ(missing_rc, -1);
    EXPECT_EQ(rc_a, 0) << console;
    EXPECT_EQ(rc_b, 0);
    const std::vector<const char *> in_order = {
        "<AUD>: Not support debug level, current level: 0x0",
        "<AUD>: Max level: 0x4000",
        "<AUD>: Audio debug level: 0x15",
        "<AUD>: AIN_CS=",
        "Audio type lib. not enable!! Please enable audio type lib.....",
        "[Audio_Type] ADPCM_DEC",
        "[SVNREV]     1684",
        "[Audio_Type] AAC_ENC",
        "[SVNREV]     1793",
        "non-support audio type.....sorry.....",
        "<AUD><Profile> Job Idx: 3, CPU lock: 0, CCNT en: 1",
        "<AUD><Profile> PMNC0 en: 1, PMNC0 event: 0x44",
        "No task in 3th job",
        "This task is invalid, please check the task has been created !!",
        "The effect ID is not yet registered on this task, please check the effect has been installed in this ID !!",
        "effect id = 1  ",
        "Error! beep pattern is not ready!",
        "<AUD><Profile> Job Idx: 0, CPU lock: 0, CCNT en: 1",
    };
    // The cast gives signed decimal text, so a handle of 0x80000000 or above would be looked for
    // as a negative number.
    const std::string listed = "DECODE_JOB  Channel ID: 0  Task handler address:" + std::to_string(int(dec_task));
    size_t at = 0;
    for (const char *l : in_order) {
        const size_t p = console.find(l, at);
        EXPECT_NE(p, std::string::npos) << "missing or out of order: " << l << "\n" << console.substr(at);
        // The next search starts at this match, which enforces the order. After a miss the
        // position stays put, so one absent message does not hide the later ones.
        if (p != std::string::npos) at = p;
    }
    EXPECT_NE(console.find(listed, at), std::string::npos) << console.substr(at);
    // The tasks were listed twice, but the first time there was no channel, so one line is right.
    EXPECT_EQ(count_of(console, "DECODE_JOB"), 1u) << console;
    EXPECT_EQ(console.find("ENCODE_JOB"), std::string::npos) << console;
    EXPECT_EQ(console.find("not created"), std::string::npos) << console;
}

}  // namespace
