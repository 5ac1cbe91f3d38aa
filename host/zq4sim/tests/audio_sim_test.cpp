// The camera's audio as zq4sim runs it: the audio phases of the start-up on a fresh board, the
// "audio" and "audbg" command-line keys, and the microphone and capture board actions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>

#include "aac_file.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"
#include "wav_file.h"

namespace {

using zq4sim_test::read_file;

class AudioSim : public ::testing::Test {
protected:
    int run(const std::string &args, const std::string &input = "") {
        std::string cmd = "cd '" + dir_ + "' && printf '" + input + "' | timeout 60 '" ZQ4SIM_PATH "' " + args +
                          " > out.txt 2> err.txt";
        const int st = std::system(cmd.c_str());
        out_ = read_file(dir_ + "/out.txt");
        err_ = read_file(dir_ + "/err.txt");
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    size_t find_in_order(const std::vector<std::string> &lines) {
        size_t at = 0;
        for (const std::string &l : lines) {
            const size_t p = out_.find(l, at);
            if (p == std::string::npos) {
                ADD_FAILURE() << "missing or out of order: " << l;
                return std::string::npos;
            }
            at = p;
        }
        return at;
    }

    testsupport::temp_dir tmp_{"zq4sim-audio-"};
    std::string dir_ = tmp_.path(), out_, err_;
};

TEST_F(AudioSim, FreshBoardRunsTheAudioPhasesInOrder)
{
    ASSERT_EQ(run("--fast --run-for 2s"), 0) << err_;
    find_in_order({"Global audio cachable heap is created successfully(", "Global audio non-cache heap is created successfully",
                   "audio infra code is ready in DRAM", "audio encoder code is ready in DRAM",
                   "audio decoder code is ready in DRAM", "audio alsa is ready"});
    find_in_order({"aini task begin", ">>>>>>>>>>>>>>>>data is 0x0", "got an message : AU_INIT_INFRA",
                   "got an message : AU_INIT_ENC", "got an message : AU_INIT_DEC", "got an message : AU_INIT_ALSA"});
    EXPECT_EQ(out_.find("Allocated memory pool size is not enough"), std::string::npos);
}

TEST_F(AudioSim, AudioDisableStartsNoAudioAndTheBootGoesOn)
{
    ASSERT_EQ(run("--fast --run-for 2s --cmdline 'audio=disable'"), 0) << err_;
    for (const char *l : {"Global audio", "aini task begin", "data is 0x", "audio infra code", "got an message"})
        EXPECT_EQ(out_.find(l), std::string::npos) << l;
    EXPECT_NE(out_.find("a:\\>"), std::string::npos) << out_;
}

TEST_F(AudioSim, DebugLevelAboveItsMaximumIsCut)
{
    ASSERT_EQ(run("--fast --run-for 1s --cmdline 'audbg=0x5000'"), 0) << err_;
    find_in_order({"<AUD>: Wrong Audio debug level: 0x5000", "<AUD>: Max level: 0x4000", "<AUD>: Audio debug level: 0x5000"});
}

TEST_F(AudioSim, MicrophoneAndCaptureActions)
{
    ASSERT_EQ(run("--fast", "@sim audio in tone 1000 -20\\n@sim audio in tone 1000 6\\n@sim audio capture c.wav\\n"
                            "@sim wait 1s\\n@sim audio capture stop\\n@sim audio status\\n"),
              0)
        << err_;
    const std::string all = out_ + err_;
    EXPECT_NE(all.find("DBFS 0 or below"), std::string::npos) << all;
    EXPECT_NE(all.find("dai rate 48000 Hz"), std::string::npos) << all;
    int rc = std::system(("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 '" + dir_ +
                          "/c.wav' > '" + dir_ + "/probe.txt' 2>&1")
                             .c_str());
    EXPECT_EQ(rc, 0);
    EXPECT_NE(read_file(dir_ + "/probe.txt").find("48000,2"), std::string::npos) << read_file(dir_ + "/probe.txt");
}

// The camera's own sounds on a booted board, in its transmit capture from power-on: the power-on
// beep (its ROM clip, played by DMA while the application starts) sample for sample, then a key
// press's key sound: the application's command through the audio component registered at
// start-up, the beep job's decoder and the audio output playing the ROM's beep clip on both
// channels.
TEST_F(AudioSim, TheBootPlaysThePowerOnBeepAndAKeyPlaysTheBeepClip)
{
    ASSERT_EQ(run("--fast --audio-capture c.wav", std::string(zq4sim_test::start_up_done) + "@sim key rec tap\\n@sim wait 1s\\n"), 0)
        << err_;
    aucodec_tool::wav_file cap;
    ASSERT_EQ(aucodec_tool::wav_read(dir_ + "/c.wav", cap), "");
    EXPECT_EQ(cap.rate, 48000u);
    ASSERT_EQ(cap.channels, 2u);
    const std::vector<int16_t> got = aucodec_tool::wav_pcm16(cap);
    std::vector<uint8_t> on, beep;
    for (const aucodec_tool::rom_file &f : aucodec_tool::beep_clips()) {
        if (f.name == "power_on.wav") on = f.data;
        if (f.name == "error_12k.pcm") beep = f.data;
    }
    ASSERT_GT(on.size(), 44u);
    ASSERT_FALSE(beep.empty());
    // The power-on beep: the capture's first frames are the clip's.
    std::vector<int16_t> clip((on.size() - 44) / 2);
    for (size_t i = 0; i < clip.size(); i++) clip[i] = int16_t(on[44 + 2 * i] | on[45 + 2 * i] << 8);
    ASSERT_GE(got.size(), clip.size());
    size_t bad = 0;
    for (size_t i = 0; i < clip.size(); i++) bad += got[i] != clip[i];
    EXPECT_EQ(bad, 0u) << "of " << clip.size() << " samples of the power-on beep";
    // The key sound after it: the mono clip on both channels, within the one step the beep
    // volume's full scale (just below unity in Q15) takes off a positive sample.
    size_t at = clip.size() / 2;
    while (at < got.size() / 2 && got[at * 2] == 0 && got[at * 2 + 1] == 0) at++;
    const size_t n = beep.size() / 2;
    // Where the clip starts: its first sample that is not 0.
    size_t first = 0;
    while (first < n && int16_t(beep[2 * first] | beep[2 * first + 1] << 8) == 0) first++;
    ASSERT_GE(got.size() / 2, at + n - first) << "no key sound after the power-on beep";
    bad = 0;
    for (size_t i = 0; first + i < n; i++) {
        const int16_t v = int16_t(beep[2 * (first + i)] | beep[2 * (first + i) + 1] << 8);
        bad += std::abs(got[(at + i) * 2] - v) > 1 || std::abs(got[(at + i) * 2 + 1] - v) > 1;
    }
    EXPECT_EQ(bad, 0u) << "of " << n - first << " frames of the key sound, from frame " << at;
    EXPECT_EQ(out_.find("No audio was registered"), std::string::npos);
    EXPECT_EQ(out_.find("queue is full"), std::string::npos) << "a codec write lost while the beep played";
}

// The key sound on the booted camera: the application sets its beep table at its start, before
// the audio infrastructure is up; the infrastructure's start keeps it, so a key press plays the
// beep clip and the audio output carries it whole.
TEST_F(AudioSim, AKeyPressAfterTheBootSoundsTheApplicationsBeep)
{
    ASSERT_EQ(run("--audio-capture k.wav", std::string(zq4sim_test::start_up_done) + "@sim key rec tap\\n@sim wait 1s\\n"), 0)
        << err_;
    EXPECT_EQ(out_.find("beep pattern is not ready"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("beep is not init yet"), std::string::npos) << out_;
    aucodec_tool::wav_file cap;
    ASSERT_EQ(aucodec_tool::wav_read(dir_ + "/k.wav", cap), "");
    ASSERT_EQ(cap.channels, 2u);
    const std::vector<int16_t> got = aucodec_tool::wav_pcm16(cap);
    std::vector<uint8_t> beep;
    for (const aucodec_tool::rom_file &f : aucodec_tool::beep_clips())
        if (f.name == "error_12k.pcm") beep = f.data;
    ASSERT_FALSE(beep.empty());
    std::vector<int16_t> clip;
    for (size_t i = 0; i + 1 < beep.size(); i += 2) clip.push_back(int16_t(beep[i] | beep[i + 1] << 8));
    while (!clip.empty() && clip.front() == 0) clip.erase(clip.begin());
    ASSERT_GT(clip.size(), 100u);
    // The clip's frames somewhere in the capture, both channels, each within one volume step.
    const size_t frames = got.size() / 2;
    bool found = false;
    for (size_t at = 0; !found && at + clip.size() <= frames; at++) {
        if (std::abs(got[at * 2] - clip[0]) > 1) continue;
        size_t bad = 0;
        for (size_t i = 0; i < clip.size() && bad == 0; i++)
            bad += std::abs(got[(at + i) * 2] - clip[i]) > 1 || std::abs(got[(at + i) * 2 + 1] - clip[i]) > 1;
        found = bad == 0;
    }
    EXPECT_TRUE(found) << "the key's beep clip is not in the " << frames << " frames of the audio output";
}

// A recording at boot: a charger and an empty card, a -20 dBFS 1 kHz tone at the microphone's
// analogue input. The first one-minute clip's AAC track, decoded by ffmpeg, is that tone on each
// channel at -20 dBFS plus the ADC gain the firmware programmed into the codec (what `audio
// status` reports; the routing at start-up picks the line input, 0 dB on both channels), within
// 1 dB (the RMS of a sine lies 3.01 dB below its peak); the sound lasts as long as the pictures
// within one picture.
TEST(AudioSimRecording, AToneAtTheMicrophoneIsTheClipsSoundAtTheProgrammedLevel)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mdir", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-level-");
    const std::string dir = tmp.path();
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim audio in tone 1000 -20\n@sim wait 70s\n"
                                      "@sim audio status\n@sim power cut\n";
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    const std::string mon = read_file(dir + "/out.txt") + read_file(dir + "/err.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(mon, m, std::regex("adc gain (-?[0-9.]+)/(-?[0-9.]+) dB"))) << mon;
    const double gain[2] = {std::stod(m[1]), std::stod(m[2])};
    const std::string list = zq4sim_test::sh("mdir -b -i '" + dir + "/card.img' ::DCIM/100MEDIA", &st);
    const size_t at = list.find("_0001.MOV\n");
    ASSERT_NE(at, std::string::npos) << list;
    const std::string clip = list.substr(0, at + 9);
    const std::string f = dir + "/clip.mov";
    ASSERT_EQ(zq4sim_test::sh("mcopy -o -n -i '" + dir + "/card.img' '" + clip + "' '" + f + "'", &st), "");
    const std::string dur = zq4sim_test::sh("ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 '" + f + "'", &st);
    ASSERT_TRUE(std::regex_search(dur, m, std::regex("video,([0-9.]+)\naudio,([0-9.]+)\n"))) << dur;
    EXPECT_NEAR(std::stod(m[1]), 60.06, 0.001) << dur;
    EXPECT_NEAR(std::stod(m[2]), std::stod(m[1]), 1001.0 / 30000) << dur;
    const std::string stats = zq4sim_test::sh("ffmpeg -v info -nostats -i '" + f + "' -map 0:a -af "
                                              "astats=measure_overall=none:measure_perchannel=RMS_level -f null - 2>&1", &st);
    const std::regex rms("Channel: ([12])\n[^\n]*RMS level dB: (-?[0-9.]+)\n");
    int seen = 0;
    for (std::sregex_iterator it(stats.begin(), stats.end(), rms), end; it != end; ++it, seen++) {
        const int ch = std::stoi((*it)[1]) - 1;
        SCOPED_TRACE(ch);
        EXPECT_NEAR(std::stod((*it)[2]) + 3.01, -20 + gain[ch], 1.0) << stats;
    }
    EXPECT_EQ(seen, 2) << stats;
}

// The AUDIO calibration at the console of the recording camera, a -20 dBFS 1 kHz tone at the
// microphone: the test clip records with its sound measured, the calibration ends done and the
// curve it derived (the tone's bins attenuated, the rest 0) is saved: after a power cycle the
// camera reads the same curve back. The test clip is deleted.
TEST(AudioSimCalibration, TheConsoleCalibrationOfARecordingCameraSavesACurveThatSurvivesAPowerCycle)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-audiocal-");
    const std::string dir = tmp.path();
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && mkfs.fat -C -n ZELVCARD card.img 65536 >/dev/null", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim audio in tone 1000 -20\n" + zq4sim_test::start_up_done +
                                          "t cal -mgr cmd AUDIO 0 1 1 10 12 0\n@sim wait 10s\nt audio curve 1\n"
                                          "@sim power cut\n@sim power on\n" + zq4sim_test::start_up_done +
                                          "t audio curve 1\n@sim power cut\n";
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    const std::string out = read_file(dir + "/out.txt");
    EXPECT_EQ(out.find("no memory for the calibration buffers"), std::string::npos) << out;
    EXPECT_NE(out.find("[CALIBRATION] NORMAL AUDIO CALIBRATION DONE!!"), std::string::npos) << out;
    EXPECT_NE(out.find("audio_status = 0"), std::string::npos) << out;
    EXPECT_NE(out.find("[CALMGR CLI][OK] AUDIO CALIBRATION DONE!!! "), std::string::npos) << out;
    const std::regex curve(R"(t audio: curve 1: .* \((\d+) of 2048 zero\))");
    std::vector<int> zeros;
    for (std::sregex_iterator it(out.begin(), out.end(), curve), end; it != end; ++it) zeros.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(zeros.size(), 2u) << out;
    EXPECT_GT(zeros[0], 2048 - 64) << "the tone's bins only";
    EXPECT_LT(zeros[0], 2048) << "the tone's bins carry attenuation";
    EXPECT_EQ(zeros[1], zeros[0]) << "the saved curve after the power cycle";
    const size_t cycle = out.find("t audio curve 1");
    EXPECT_EQ(out.find("no calibration curve set", cycle + 1), std::string::npos) << out;
    const std::string list = zq4sim_test::sh("mdir -/ -b -i '" + dir + "/card.img' ::", &st);
    EXPECT_EQ(list.find(".MOV"), std::string::npos) << list;
}

}  // namespace
