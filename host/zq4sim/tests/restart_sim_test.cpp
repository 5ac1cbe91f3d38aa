// Restarts of the camera at the zq4sim console: the reset button and a power cut followed by power
// on start the firmware from what the hardware keeps (flash, card, RTC), so the second start looks
// like the first and the card's files are there and writable afterwards.
#include "sim_card_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::sh;

class SimRestart : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mtype"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("restart"));
        int st;
        std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img && "
                           "printf 'from the pc\\n' > pc.txt && mcopy -i card.img pc.txt ::", &st);
        ASSERT_EQ(st, 0) << o;
    }
};

TEST_F(SimRestart, ResetBeforeTheCardWasUsedLeavesItReachable) {
    const std::string out = run("@sim wait 300ms\n@sim reset\n@sim wait 2s\ncd d:\\\nls\n");
    for (const char *bad : {"pdm_init_diskmanager failed", "pf_init_prfile2 failed", "pdm_open_disk failed",
                            "pf_attach failed", "unkonwn prfile error"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;
    EXPECT_NE(out.find("d:\\> ls\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" pc.txt\n"), std::string::npos) << out;
}

TEST_F(SimRestart, FilesWrittenBeforeResetAndPowerCutAreListedAndReadBack) {
    const std::string out = run("@sim wait 300ms\n"
                                "cd d:\\\n"
                                "echo first > new.txt\n"
                                "@sim wait 1s\n"
                                "@sim reset\n"
                                // past the application's power-on messages (3 s after the start)
                                "@sim wait 4s\n"
                                "cd d:\\\n"
                                "cat new.txt\n"
                                "echo second >> new.txt\n"
                                "@sim wait 1s\n"
                                "@sim power cut\n"
                                "@sim power on\n"
                                "@sim wait 2s\n"
                                "cd d:\\\n"
                                "ls\n"
                                "cat new.txt\n"
                                "cat pc.txt\n");
    EXPECT_EQ(out.find("prfile2 failed"), std::string::npos) << out;
    EXPECT_NE(out.find("d:\\> cat new.txt\nfirst\nd:\\> echo second"), std::string::npos) << out;
    EXPECT_NE(out.find("d:\\> cat new.txt\nfirst\nsecond\nd:\\> cat pc.txt\nfrom the pc\n"), std::string::npos)
        << out;
    EXPECT_EQ(sh("mtype -i '" + dir_ + "/card.img' ::new.txt"), "first\nsecond\n");
}

// What the firmware prints while it starts: the same on each of three starts, apart from the
// times (the second and third starts come from the reset button and a
// power cycle). A first start on a fresh state folder goes before them: it also writes the
// default user preferences.
TEST_F(SimRestart, EachStartPrintsWhatTheFirstPrinted) {
    std::string out = run("@sim wait 2s\n@sim reset\n@sim wait 2s\n@sim reset\n@sim wait 2s\n@sim power cut\n@sim power on\n@sim wait 2s\n");
    std::string clean;
    for (size_t i = 0; i < out.size(); i++) {
        // "[%08u] " time stamps go: the virtual times differ from start to start
        if (out[i] == '[' && i + 9 < out.size() && out[i + 9] == ']' &&
            out.find_first_not_of("0123456789", i + 1) == i + 9) {
            i += 9;
            continue;
        }
        clean += out[i];
    }
    const std::string first_line = "dram = ";
    ASSERT_EQ(count(clean, first_line), 4u) << clean;
    std::vector<std::string> starts;
    for (size_t at = clean.find(first_line); at != std::string::npos;) {
        size_t next = clean.find(first_line, at + 1);
        std::string s = clean.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // up to the shell's greeting: the prompt it left before the restart follows
        const size_t end = s.find("type 'help' for help");
        EXPECT_NE(end, std::string::npos) << s;
        s = s.substr(0, end);
        // The first start of a new state folder formats its blank A: (before the greeting, which
        // waits for a:\); the later ones find it formatted.
        if (starts.empty()) {
            const std::string formatted = "\x1b[0m A drive is not formatted: format a\x1b[0m\n";
            const size_t f = s.find(formatted);
            EXPECT_NE(f, std::string::npos) << s;
            if (f != std::string::npos) s.erase(f, formatted.size());
        }
        starts.push_back(s);
        at = next;
    }
    EXPECT_NE(starts[0].find("Save default preference"), std::string::npos) << starts[0];
    EXPECT_EQ(starts[2], starts[1]);
    EXPECT_EQ(starts[3], starts[1]);
}

}  // namespace
