// What the console-driven zq4sim tests share: a temporary folder with the card image (and
// state folder, or NAND chip image) that zq4sim is started on, and typing at its console.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_tools.h"
#include "testsupport/temp_dir.h"

namespace zq4sim_test {

using hosttools::sh;

inline std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The start-up ends when the recording application has made its decision to record: on a board
// without USB power the power-on countdown runs six ticks of 500 ms, each logged, the last about
// 2 s after the shell's prompt; the recording application then enters the preview and the card
// ready set-up (a burst of log lines), and its auto-record timer decides on its second tick after
// READY, about 2 s later (another burst). With the sensor streaming, the exposure settles and,
// once it has been in range for two seconds, its flicker detection runs and reports the mains
// frequency, the start-up's last line, about 7.5 s after power-on. A test that reads a command's
// answer word for word types it after this wait (typed input waits for the prompt), as a factory
// script waits for the camera to settle before it drives the shell.
inline const std::string start_up_done = "@sim wait 8s\n";

// How often `what` occurs in `s`.
inline size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

// Copies the first file of the card image's DCIM/100MEDIA (`img`) to `to`: its name on the card,
// or "" when the folder is empty or cannot be read or the copy failed.
inline std::string copy_first_clip(const std::string &img, const std::string &to) {
    int st = -1;
    const std::string list = sh("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + img + "' ::DCIM/100MEDIA", &st);
    const std::string clip = st == 0 ? list.substr(0, list.find('\n')) : "";
    if (clip.empty()) return "";
    sh("MTOOLS_SKIP_CHECK=1 mcopy -o -i '" + img + "' '" + clip + "' '" + to + "'", &st);
    return st == 0 ? clip : "";
}

// Preference bytes ({offset, value}; the G-sensor's sensitivity is 0x8f) preset as a factory
// script does it, before the camera records: the preference object is saved to the card at the
// console ("nvd load"), given the bytes on the host and loaded back ("nvd save"), then the camera
// restarts with it. The card image is `dir`/card.img, the state folder `dir`/state.
inline void preset_preferences(const std::string &dir, const std::vector<std::pair<int, unsigned>> &bytes) {
    int st;
    std::string o = sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/pref_in.txt") << "@sim wait 5s\nnvd load pref 0 d:\\pref.bin\n";
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --state state --card card.img"
                      " < pref_in.txt > pref_out.txt 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/pref_out.txt");
    const std::string img = "'" + dir + "/card.img'", bin = "'" + dir + "/pref.bin'";
    ASSERT_EQ(sh("mcopy -n -i " + img + " ::pref.bin " + bin, &st), "");
    for (const auto &[at, value] : bytes) {
        char poke[160];
        snprintf(poke, sizeof poke, "printf '\\%03o' | dd of=%s bs=1 seek=%d conv=notrunc 2>&1 >/dev/null", value, bin.c_str(), at);
        sh(poke, &st);
        ASSERT_EQ(st, 0);
    }
    ASSERT_EQ(sh("mcopy -o -i " + img + " " + bin + " ::pref.bin", &st), "");
}

class SimCardDir : public ::testing::Test {
protected:
    // Makes the test's own folder, /tmp/zq4sim-<tag>-XXXXXX; the test puts card.img there.
    void make_dir(const char *tag) {
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        tmp_ = std::make_unique<testsupport::temp_dir>(std::string("zq4sim-") + tag + "-");
        dir_ = tmp_->path();
    }

    // Types `input` at the console of zq4sim with the card; what the console printed, without
    // carriage returns.
    std::string run(const std::string &input) { return run_on("--card card.img", input); }

    // The same with the media options `media` (images in the test's folder). The simulator hands
    // over to the firmware itself: these runs test the firmware, whose interleaving with typed
    // input they check, and not the boot chain in front of it.
    std::string run_on(const std::string &media, const std::string &input) {
        std::ofstream(dir_ + "/in.txt", std::ios::binary) << input;
        int st = std::system(("cd '" + dir_ + "' && timeout 180 '" ZQ4SIM_PATH "' --fast --boot direct " + media +
                              " < in.txt > out.txt 2> err.txt").c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir_ + "/err.txt");
        return console();
    }

    // What the console has printed so far (the simulator may still run), without carriage returns.
    std::string console() const {
        std::string out;
        for (char c : read_file(dir_ + "/out.txt"))
            if (c != '\r') out += c;
        return out;
    }

    // Waits (wall time, the simulator runs on its own) until `cond` holds, at most `s` seconds.
    static bool wait_until(const std::function<bool()> &cond, int s) {
        for (int i = 0; i < s * 20; i++) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return cond();
    }

    std::unique_ptr<testsupport::temp_dir> tmp_;
    std::string dir_;
};

}  // namespace zq4sim_test
