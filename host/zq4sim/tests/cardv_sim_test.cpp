// The car recorder's start-up at the zq4sim console: the record format, the power-on
// application's countdown on virtual time (each 500 ms tick logged in red), its hand-over to the
// recording application with and without power on the USB cable, and the clock check at boot,
// whose clock survives a reset and a power cycle.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <vector>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::count;

class SimCardv : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("cardv"));
        int st;
        const std::string o = zq4sim_test::sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }

    // The countdown's ticks of the boot whose log starts at `from`: {time stamp in ms, count}.
    static std::vector<std::pair<int, int>> ticks(const std::string &out, size_t from = 0) {
        static const std::regex tick("\x1b\\[0;31m\\[([0-9]{8})\\] Switch other APP after ([0-9]+) seconds\x1b");
        std::vector<std::pair<int, int>> v;
        const std::string rest = out.substr(from);
        for (std::sregex_iterator it(rest.begin(), rest.end(), tick), end; it != end; ++it)
            v.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
        return v;
    }

    // Where the `n`-th (from 0) boot's log starts.
    static size_t boot_at(const std::string &out, int n) {
        size_t at = 0;
        for (int i = 0; i <= n; i++) {
            at = out.find("] dram = ", i ? at + 1 : 0);
            if (at == std::string::npos) return at;
        }
        return at;
    }
};

// Without power on the USB cable: the MOV/AAC record format, six ticks of 500 ms counting 5 to 0,
// then the recording application starts, makes its recorder pipe and enters the preview; the
// operations not built yet log their refusal. The clock of the new board became 2014-01-01.
// (Timing checks use the log's millisecond stamps and the GPIO history in microseconds.)
TEST_F(SimCardv, PowerOnCountsDownAndHandsOverToTheRecordingApplication) {
    const std::string out = run(zq4sim_test::start_up_done + "date\n@sim gpio history 36\n");
    const char *order[] = {"] AV record format - Video: MOV / Audio: AAC\x1b", "] Poweron APP  is starting!\x1b",
                           "] Switch other APP after 0 seconds\x1b", "] flag 0, class -1, charge 0\x1b",
                           "] app_misc_poweron_stop\x1b",
                           "] [AV_FCL] : Rcv SMSG_CONFIG new_state: STM_PREVIEW cur_state: STM_IDLE\x1b",
                           "< car_video_start> app_status.rec_bitrate=0 ", "] cur_state = STM_PREVIEW\x1b"};
    size_t at = 0;
    for (const char *line : order) {
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << out.substr(at);
        at = next;
    }
    EXPECT_EQ(count(out, "AV record format - Video:"), 1u) << out;
    const auto t = ticks(out);
    ASSERT_EQ(t.size(), 6u) << out;
    for (size_t i = 0; i < t.size(); i++) {
        EXPECT_EQ(t[i].second, int(5 - i));
        if (i) {
            EXPECT_EQ(t[i].first - t[i - 1].first, 500) << i;
        }
    }
    // Nothing switches to the USB application; without USB power nothing records.
    EXPECT_EQ(out.find("Usb is being connected"), std::string::npos) << out;
    EXPECT_EQ(out.find("STM_MRECORD"), std::string::npos) << out;
    EXPECT_NE(out.find("date\nWed Jan  1 00:00:0"), std::string::npos) << out;
    EXPECT_NE(out.find(" 2014\n"), std::string::npos) << out;
    // The indicator (GPIO 36) goes on with the picture at the tick that counts 5 and off at the
    // hand-over, 2.5 s later.
    const std::string mon = zq4sim_test::read_file(dir_ + "/err.txt");
    static const std::regex change("([0-9]+)\\.([0-9]{3}) ms (high|low)\n");
    std::vector<std::pair<long, std::string>> seen;
    for (std::sregex_iterator it(mon.begin(), mon.end(), change), end; it != end; ++it)
        seen.push_back({std::stol((*it)[1]) * 1000 + std::stol((*it)[2]), (*it)[3]});
    ASSERT_EQ(seen.size(), 2u) << mon;
    EXPECT_EQ(seen[0].second, "high");
    EXPECT_EQ(seen[1].second, "low");
    EXPECT_EQ(seen[0].first / 1000, t[0].first);
    EXPECT_NEAR(seen[1].first - seen[0].first, 2500000, 1000);   // within the register accesses' steps
}

// A charger on the USB cable (power, no host), then a reset (both at the first prompt, before the
// first countdown ends): the next start-up finds the power
// (the USB-power bit of the hand-over) and, with no class running, still starts the recording
// application; a power-on delay of 0 (off, the default) keeps the six ticks.
TEST_F(SimCardv, ACableWithPowerIsSeenAtTheHandOver) {
    const std::string out = run("@sim usb plug charger\n@sim reset\n" + zq4sim_test::start_up_done);
    const size_t second = boot_at(out, 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("] flag 1, class -1, charge 0\x1b", second), std::string::npos) << out.substr(second);
    EXPECT_EQ(ticks(out, second).size(), 6u) << out.substr(second);
    EXPECT_NE(out.find("] app_misc_poweron_stop\x1b", second), std::string::npos) << out.substr(second);
    EXPECT_EQ(out.find("Usb is being connected"), std::string::npos) << out;
}

// The clock at boot: a year outside 2014..2037 becomes 2014-01-01 00:00:00, one inside stays;
// the clock survives the reset and the power cycle between (its battery is in).
TEST_F(SimCardv, AClockOutsideItsYearsBecomes2014AtTheNextStart) {
    struct row {
        const char *set, *restart, *want_day, *want_year;
    } rows[] = {
        {"2040/05/06 07:08:09", "@sim reset\n", "Wed Jan  1 00:00:0", " 2014\n"},
        {"2013/12/31 23:00:00", "@sim power cut\n@sim power on\n", "Wed Jan  1 00:00:0", " 2014\n"},
        {"2037/12/31 23:00:00", "@sim reset\n", "Thu Dec 31 23:00:0", " 2037\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.set);
        const std::string out =
            run(zq4sim_test::start_up_done + "date -s " + r.set + "\n" + r.restart + zq4sim_test::start_up_done + "date\n");
        const size_t second = boot_at(out, 1);
        ASSERT_NE(second, std::string::npos) << out;
        const size_t answer = out.find("date\n", out.find("a:\\> ", second));
        ASSERT_NE(answer, std::string::npos) << out.substr(second);
        EXPECT_EQ(out.compare(answer + 5, strlen(r.want_day), r.want_day), 0) << out.substr(answer, 200);
        EXPECT_EQ(out.compare(answer + 5 + 19, 6, r.want_year), 0) << out.substr(answer, 200);
    }
}

// Power on the USB cable (a charger) and a 4 GB card: the camera records by itself, splitting the
// recording at the default loop length of one minute. After 200 s of virtual time and a power cut
// the card holds consecutive DCF-named MOV clips; every closed one is a whole minute that ffprobe
// and ffmpeg read without a complaint (1800 pictures at 30000/1001, the first a key frame), and
// the file system is sound.
TEST(SimCardvLoop, AChargerAndACardRecordOneMinuteClipsOneAfterAnother) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-loop-");
    const std::string dir = tmp.path();
    int st;
    std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim wait 200s\n@sim power cut\n";
    st = std::system(("cd '" + dir + "' && timeout 500 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    const std::string img = "'" + dir + "/card.img'";
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    // The primary stream's clips, in the order of their DCF numbers.
    std::vector<std::string> clips;
    for (int n = 1; n <= 9; n++) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, "_%04d.MOV\n", n);
        const size_t at = list.find(suffix);
        if (at == std::string::npos) break;
        const size_t from = list.rfind('/', at) + 1;
        clips.push_back(list.substr(from, at + strlen(suffix) - 1 - from));
    }
    // 200 s less the start-up: three whole minutes, the fourth cut by the power.
    ASSERT_GE(clips.size(), 4u) << list;
    for (size_t i = 0; i + 1 < clips.size(); i++) {
        SCOPED_TRACE(clips[i]);
        const std::string f = dir + "/clip.mov";
        ASSERT_EQ(zq4sim_test::sh("mcopy -o -n -i " + img + " '::DCIM/100MEDIA/" + clips[i] + "' '" + f + "'", &st), "");
        const std::string probe = zq4sim_test::sh(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,r_frame_rate,nb_read_frames -of default=nw=1 '" + f + "'", &st);
        EXPECT_EQ(st, 0) << probe;
        EXPECT_NE(probe.find("codec_name=h264\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("r_frame_rate=30000/1001\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=1800\n"), std::string::npos) << probe;
        const std::string key = zq4sim_test::sh("ffprobe -v error -select_streams v:0 -read_intervals %+#1 "
                                                "-show_entries frame=key_frame -of csv=p=0 '" + f + "'", &st);
        EXPECT_EQ(key, "1\n") << key;
        EXPECT_EQ(zq4sim_test::sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1", &st), "");
    }
    o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
}

// Left alone without car power the camera powers itself off after three minutes (the default
// preference), but not while a command it was given at the console still runs: the command ends
// and the next line's command runs; three minutes after it the camera powers off.
TEST_F(SimCardv, AutoPowerOffWaitsForTheConsolesCommand) {
    const std::string idle = run("@sim wait 200s\necho late\n");
    EXPECT_NE(idle.find("======= Power Off ======="), std::string::npos) << idle;
    EXPECT_EQ(idle.find("\nlate\n"), std::string::npos) << idle;
    const std::string busy = run("sleep 200\necho awake\n@sim wait 200s\necho later\n");
    const size_t awake = busy.find("\nawake\n"), off = busy.find("======= Power Off =======");
    ASSERT_NE(awake, std::string::npos) << busy;
    EXPECT_NE(off, std::string::npos) << busy;
    EXPECT_LT(awake, off) << busy;
    EXPECT_EQ(busy.find("\nlater\n"), std::string::npos) << busy;
}

}  // namespace
