// The audio jobs at the console of a booted camera ("t audio"): a WAV file from the card plays
// through the IAV audio decode channel (the decode set-up, the decoder reading the audio-decode
// object through the IAV layer's descriptor calls, the play time, the video time stamp of a play
// in step with the video) into the transmit capture, and
// the calibration curve comes from NVD 1 object 14 once the object is there (the identity, said
// once, before). The application stays off, as on a factory bench: its recorder would hold the
// IAV memory the sound's object needs.
#include "sim_card_dir.h"

#include "wav_file.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

class AudioConsole : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "sox"}));
        make_dir("audio-console");
        int st = 0;
        // Curve 1 of the set all 3, the others 0.
        const std::string o = sh("cd '" + dir_ + "' && truncate -s 96M card.img && mkfs.fat -F 32 card.img && "
                                 "sox -n -r 48000 -c 2 -b 16 tone.wav synth 0.5 sine 1000 vol 0.5 && "
                                 "(head -c 2048 /dev/zero; head -c 2048 /dev/zero | tr '\\0' '\\3'; head -c 4096 /dev/zero) > curve.bin && "
                                 "mcopy -i card.img tone.wav curve.bin ::",
                                 &st);
        ASSERT_EQ(st, 0) << o;
    }
    std::string console(const std::string &input)
    {
        return run_on("--card card.img --cmdline 'osd=8bit osd=tv_full app=disable' --audio-capture cap.wav", input);
    }
};

TEST_F(AudioConsole, AFilePlaysThroughTheIavDecodeChannelBitExact)
{
    const std::string out = console("t audio play d:\\tone.wav\nt audio play d:\\nothing.wav\nt audio play d:\\tone.wav 65\n"
                                    "t audio play d:\\tone.wav 32 sync\n");
    EXPECT_NE(out.find("audio decode channel_id 0 created"), std::string::npos) << out;
    // 24000 samples in 24 frames of 1024 (the last one short): their 500 ms played.
    EXPECT_NE(out.find("t audio: played d:\\tone.wav, 24 frames in 500 ms"), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: cannot open d:\\nothing.wav"), std::string::npos) << out;
    EXPECT_NE(out.find("Usage: t audio play FILE.wav [volume 0-64] [sync]"), std::string::npos) << out;
    // In step with the video: the decoder waits until it is given the DSP's video time stamp; the
    // volume is the DSP's to allow, in decode mode only.
    const size_t synced = out.find("t audio play d:\\tone.wav 32 sync");
    ASSERT_NE(synced, std::string::npos) << out;
    EXPECT_NE(out.find("audio volume control only can be set in decode mode", synced), std::string::npos) << out;
    EXPECT_NE(out.find("[ADEC] First Valid Video PTS unknown", synced), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: played d:\\tone.wav, 24 frames in 500 ms", synced), std::string::npos) << out.substr(synced);
    aucodec_tool::wav_file src, cap;
    ASSERT_EQ(aucodec_tool::wav_read(dir_ + "/tone.wav", src), "");
    ASSERT_EQ(aucodec_tool::wav_read(dir_ + "/cap.wav", cap), "");
    EXPECT_EQ(cap.rate, 48000u);
    const std::vector<int16_t> s = aucodec_tool::wav_pcm16(src), c = aucodec_tool::wav_pcm16(cap);
    size_t fs = 0, fc = 0;
    while (fs < s.size() && s[fs] == 0) fs++;
    while (fc < c.size() && c[fc] == 0) fc++;
    ASSERT_GE(c.size() - fc, s.size() - fs) << "the capture holds less than the file";
    size_t bad = 0;
    for (size_t i = 0; fs + i < s.size(); i++) bad += c[fc + i] != s[fs + i];
    EXPECT_EQ(bad, 0u) << "of " << s.size() - fs << " samples";
}

// The job list, the codec tasks' profiling around a play, the libraries' versions.
TEST_F(AudioConsole, JobsProfilingAndLibraryVersions)
{
    const std::string out = console("t audio jobs\nt audio play d:\\tone.wav\nt audio prof on\nt audio play d:\\tone.wav\n"
                                    "t audio prof\nt audio prof off\nt audio prof sideways\nt audio libinfo\nt audio jobs\n");
    // None before the first play (the application, which would make the beep job, is off); then
    // the play's decode job, kept with its channel, idle.
    EXPECT_NE(out.find("t audio: 0 audio jobs"), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: job 0: decode, state 0, codec 0x00, 48000 Hz, task state 0\nt audio: 1 audio job\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("t audio: codec profiling on"), std::string::npos) << out;
    // The second play's 24 frames counted.
    const size_t prof = out.find("t audio prof\n");
    ASSERT_NE(prof, std::string::npos) << out;
    EXPECT_NE(out.find("t audio: job 0 (decode): 24 frames profiled", prof), std::string::npos) << out.substr(prof);
    EXPECT_NE(out.find("<AUD><CCNT> Frame Num: ", prof), std::string::npos) << out.substr(prof);
    EXPECT_NE(out.find("t audio: codec profiling off"), std::string::npos) << out;
    EXPECT_NE(out.find("Usage: t audio prof [on|off]"), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: AAC encoder: revision 1793, "), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: ADPCM encoder: revision 1685, "), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: ADPCM decoder: revision 1684, "), std::string::npos) << out;
}

TEST_F(AudioConsole, TheCalibrationCurveComesFromTheNvdOnceItIsThere)
{
    std::string out = console("t audio curve 1\nt audio curve 4\n");
    EXPECT_NE(out.find("AUCALIB: no calibration curve set in NVD 1 object 14: the identity curve applies"), std::string::npos)
        << out;
    EXPECT_NE(out.find("t audio: curve 1: 0 0 0 0 ... 0 (2048 of 2048 zero)"), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: no calibration curve 4"), std::string::npos) << out;
    // The set stored (the state folder keeps the NAND), then read at the next start.
    out = console("nvd save calib 14 d:\\curve.bin\nt audio curve 1\nt audio curve 2\n");
    EXPECT_EQ(out.find("AUCALIB: no calibration curve set"), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: curve 1: 3 3 3 3 ... 3 (0 of 2048 zero)"), std::string::npos) << out;
    EXPECT_NE(out.find("t audio: curve 2: 0 0 0 0 ... 0 (2048 of 2048 zero)"), std::string::npos) << out;
}

}  // namespace
