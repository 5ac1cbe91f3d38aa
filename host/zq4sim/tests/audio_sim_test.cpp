// The camera's audio as zq4sim runs it: the audio phases of the start-up on a fresh board, the
// "audio" and "audbg" command-line keys, and the microphone and capture board actions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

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

}  // namespace
