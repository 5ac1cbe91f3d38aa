// The car recorder's start-up at the zq4sim console: the record format, the power-on
// application's countdown on virtual time (each 500 ms tick logged in red), its hand-over to the
// recording application with and without power on the USB cable, and the clock check at boot,
// whose clock survives a reset and a power cycle.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "card_image.h"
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
                           "] Switch other APP after 0 seconds\x1b", "] flag 0, class 0, charge 0\x1b",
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
    // The indicator (GPIO 36) goes on with the picture at the tick that counts 5 (after the
    // picture's file checks, within 2 ms) and off at the hand-over, 2.5 s later.
    const std::string mon = zq4sim_test::read_file(dir_ + "/err.txt");
    static const std::regex change("([0-9]+)\\.([0-9]{3}) ms (high|low)\n");
    std::vector<std::pair<long, std::string>> seen;
    for (std::sregex_iterator it(mon.begin(), mon.end(), change), end; it != end; ++it)
        seen.push_back({std::stol((*it)[1]) * 1000 + std::stol((*it)[2]), (*it)[3]});
    ASSERT_EQ(seen.size(), 2u) << mon;
    EXPECT_EQ(seen[0].second, "high");
    EXPECT_EQ(seen[1].second, "low");
    EXPECT_NEAR(seen[0].first, t[0].first * 1000L, 2000);
    EXPECT_NEAR(seen[1].first - seen[0].first, 2500000, 2000);
}

// A charger on the USB cable (power, no host), then a reset (both at the first prompt, before the
// first countdown ends): the next start-up finds the power
// (the USB-power bit of the hand-over) and, with the host wait's class running (it exports no
// unit), still starts the recording application; a power-on delay of 0 (off, the default) keeps
// the six ticks.
TEST_F(SimCardv, ACableWithPowerIsSeenAtTheHandOver) {
    const std::string out = run("@sim usb plug charger\n@sim reset\n" + zq4sim_test::start_up_done);
    const size_t second = boot_at(out, 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("] flag 1, class 1, charge 0\x1b", second), std::string::npos) << out.substr(second);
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

// The log's millisecond stamp of the first `line` at or after `from` ("[00012345] line"), -1 if none.
long log_stamp(const std::string &out, const std::string &line, size_t from = 0) {
    const size_t at = out.find(line, from);
    return at == std::string::npos || at < 8 ? -1L : std::stol(out.substr(at - 8, 8));
}

// A closed clip on the card image `img` (mtools path `clip`), copied to `dir`/clip.mov: an h264
// movie whose first picture is a key frame, read by ffmpeg without a complaint; its picture count
// as ffprobe counts it (-1 when it cannot).
int probe_clip(const std::string &dir, const std::string &img, const std::string &clip, std::string *rate = nullptr) {
    int st;
    const std::string f = dir + "/clip.mov";
    EXPECT_EQ(zq4sim_test::sh("mcopy -o -n -i " + img + " '" + clip + "' '" + f + "'", &st), "");
    const std::string probe = zq4sim_test::sh(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,r_frame_rate,nb_read_frames -of default=nw=1 '" + f + "'", &st);
    EXPECT_EQ(st, 0) << probe;
    EXPECT_NE(probe.find("codec_name=h264\n"), std::string::npos) << probe;
    if (rate) {
        const size_t r = probe.find("r_frame_rate=");
        *rate = r == std::string::npos ? "" : probe.substr(r + 13, probe.find('\n', r) - r - 13);
    }
    const std::string key = zq4sim_test::sh("ffprobe -v error -select_streams v:0 -read_intervals %+#1 "
                                            "-show_entries frame=key_frame -of csv=p=0 '" + f + "'", &st);
    EXPECT_EQ(key, "1\n") << key;
    EXPECT_EQ(zq4sim_test::sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1", &st), "");
    const size_t n = probe.find("nb_read_frames=");
    EXPECT_NE(n, std::string::npos) << probe;
    return n == std::string::npos ? -1 : std::stoi(probe.substr(n + 15));
}

// The picture size of the clip probe_clip last copied to `dir`, as ffprobe reads it ("W,H\n").
std::string clip_size(const std::string &dir) {
    return zq4sim_test::sh("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + dir +
                           "/clip.mov'");
}

// A closed clip on the card image `img` (mtools path `clip`): one whole minute that ffprobe and
// ffmpeg read without a complaint (1800 pictures at 30000/1001, the first a key frame).
void expect_whole_minute(const std::string &dir, const std::string &img, const std::string &clip) {
    SCOPED_TRACE(clip);
    std::string rate;
    EXPECT_EQ(probe_clip(dir, img, clip, &rate), 1800);
    EXPECT_EQ(rate, "30000/1001");
}

// A fresh 4 GB FAT32 card image in `dir`, the camera run on it with a charger for `input`
// (board actions after the plug) and the command line `cmdline`; the card image's quoted path.
// `files` given: the card holds them (cardimg::build), else it is empty.
std::string record_on_a_card(const std::string &dir, const std::string &input, const std::string &cmdline,
                             const std::vector<cardimg::file> &files = {}) {
    int st;
    if (files.empty()) {
        const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
        EXPECT_EQ(st, 0) << o;
    } else {
        EXPECT_EQ(cardimg::build(dir + "/card.img", dir, 4096, files), "");
    }
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n" << input;
    st = std::system(("cd '" + dir + "' && timeout 850 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img" +
                      (cmdline.empty() ? std::string() : " --cmdline '" + cmdline + "'") +
                      " < in.txt > out.txt 2> err.txt").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    return "'" + dir + "/card.img'";
}

// The sound track of the clip expect_whole_minute last copied to `dir`: the camera's configured
// sound (AAC, 48 kHz, two channels) as long as the pictures within one of them, whose decoded
// sound is the microphone's tone far above digital silence (about -91 dB).
void expect_sound_of_the_tone(const std::string &dir) {
    int st;
    const std::string f = dir + "/clip.mov";
    const std::string audio = zq4sim_test::sh("ffprobe -v error -select_streams a -show_entries "
                                              "stream=codec_name,sample_rate,channels,duration -of default=nw=1 '" + f + "'", &st);
    EXPECT_EQ(st, 0) << audio;
    EXPECT_NE(audio.find("codec_name=aac\nsample_rate=48000\nchannels=2\n"), std::string::npos) << audio;
    const std::string vdur = zq4sim_test::sh("ffprobe -v error -select_streams v:0 -show_entries stream=duration "
                                             "-of csv=p=0 '" + f + "'", &st);
    const size_t d = audio.find("duration=");
    ASSERT_NE(d, std::string::npos) << audio;
    EXPECT_NEAR(std::stod(audio.substr(d + 9)), std::stod(vdur), 1001.0 / 30000) << audio << vdur;
    const std::string vol = zq4sim_test::sh("ffmpeg -v info -nostats -i '" + f + "' -map 0:a -af volumedetect -f null - 2>&1", &st);
    const size_t m = vol.find("mean_volume: ");
    ASSERT_NE(m, std::string::npos) << vol;
    EXPECT_GT(std::stod(vol.substr(m + 13)), -40.0) << vol.substr(m, 40);
}

// Power on the USB cable (a charger) and a 4 GB card, a tone on the board's microphone: the camera
// records by itself, splitting the recording at the default loop length of one minute. After 200 s
// of virtual time and a power cut the card holds consecutive DCF-named MOV clips; every closed one
// is a whole minute that ffprobe and ffmpeg read without a complaint (1800 pictures at 30000/1001,
// the first a key frame) with the microphone's tone on its sound track, and the file system is
// sound. The movie editor (the emergency cut's) is set up with the recorder.
// The card-ready set-up puts the PC player's four files into D:\Player, byte for byte the ROM's
// placeholders, when "Player.exe" is missing or empty, and leaves a player already there alone.
TEST(SimCardvStart, TheCardReceivesThePcPlayerUnlessItHoldsOne) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy", "cmp"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const char *src = getenv("ZQ4_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "run under ctest (ZQ4_SOURCE_DIR names the sources)";
    const std::string rom = std::string(src) + "/host/zq4sim/default_rom/";
    const char *const names[] = {"Player.exe", "msvcp71.dll", "msvcr71.dll", "mfc71u.dll"};
    struct row {
        const char *what;
        bool present, empty;
    } rows[] = {{"no player", false, false}, {"an empty Player.exe", true, true}, {"a player of its own", true, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        testsupport::temp_dir tmp("zq4sim-player-");
        const std::string dir = tmp.path();
        std::vector<cardimg::file> files;
        if (r.present) {
            std::ofstream(dir + "/own.exe") << (r.empty ? "" : "a player the user put here\n");
            files.push_back({"/Player/Player.exe", "2013-05-01 10:00:00", 0, r.empty ? "" : dir + "/own.exe", false});
        }
        // No charger: the camera stays in preview, so the power cut interrupts no recording.
        int st;
        if (files.empty()) {
            const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
            ASSERT_EQ(st, 0) << o;
        } else {
            ASSERT_EQ(cardimg::build(dir + "/card.img", dir, 4096, files), "");
        }
        std::ofstream(dir + "/in.txt") << "@sim wait 8s\n@sim power cut\n";
        st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                          " < in.txt > out.txt 2> err.txt").c_str());
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
        const std::string img = "'" + dir + "/card.img'";
        EXPECT_EQ(zq4sim_test::read_file(dir + "/out.txt").find("PC player copy to D:\\Player failed"), std::string::npos);
        for (const char *n : names) {
            const std::string got = dir + "/got_" + n;
            const std::string o = zq4sim_test::sh("mcopy -n -i " + img + " '::/Player/" + n + "' '" + got + "' 2>&1", &st);
            if (r.present && !r.empty) {
                if (std::string(n) == "Player.exe") {
                    EXPECT_EQ(st, 0) << o;
                    EXPECT_EQ(zq4sim_test::sh("cmp '" + got + "' '" + dir + "/own.exe' 2>&1", &st), "");
                } else {
                    EXPECT_NE(st, 0) << n << " was copied: " << o;
                }
                continue;
            }
            ASSERT_EQ(st, 0) << n << ": " << o;
            EXPECT_EQ(zq4sim_test::sh("cmp '" + got + "' '" + rom + n + "' 2>&1", &st), "") << n;
            EXPECT_EQ(st, 0) << n;
        }
        EXPECT_EQ(zq4sim_test::sh("fsck.fat -n " + img + " >/dev/null 2>&1; echo $?", &st), "0\n");
    }
}

// The record key at the console: the first tap stops the recording the camera started by
// itself, and it stays stopped (the preview does not start it again); the second tap starts a new
// clip. The stopped clip holds as many pictures as the movie stream reported for it.
TEST(SimCardvStart, TheRecordKeyStopsTheRecordingAndASecondTapRestartsIt) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-key-");
    const std::string dir = tmp.path();
    const std::string img = record_on_a_card(
        dir, "@sim wait 30s\n@sim key rec tap\n@sim wait 3s\n@sim key rec tap\n@sim wait 10s\n@sim power cut\n", "");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    // The virtual times (ms) of the recorder's state changes and of the clip ends.
    const auto times = [&out](const std::string &what) {
        std::vector<long> v;
        const std::regex line("\\[([0-9]+)\\] " + what);
        for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) v.push_back(std::stol((*it)[1]));
        return v;
    };
    const std::vector<long> records = times("cur_state = STM_MRECORD"), ends = times("MMGR End \\[0\\]"),
                            taps = times("application receives user key command 0xD8010011");
    ASSERT_EQ(records.size(), 2u) << out;
    ASSERT_EQ(ends.size(), 1u) << out;
    ASSERT_EQ(taps.size(), 2u) << out;
    EXPECT_LT(records[0], taps[0]);
    EXPECT_LT(taps[0], ends[0]);
    // The clip ends before the second tap (its data track's end mark within the track's second),
    // and the recording starts again only with that tap.
    EXPECT_LT(ends[0], taps[1]);
    EXPECT_GE(records[1], taps[1]) << "the stopped recording started again by itself";
    static const std::regex frames("MMGR End \\[0\\]: vcfno=([0-9]+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, frames)) << out;
    int st;
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    ASSERT_EQ(count(list, ".MOV"), 2u) << list;
    EXPECT_EQ(probe_clip(dir, img, list.substr(0, list.find('\n'))), std::stoi(m[1]));
}

// The record key stops a recording in daylight and in a dim scene (20 lux: the AE's slow shutter
// runs the sensor at half its rate and has the DSP code each of its pictures twice). The stop
// reports no failure and the sound input never overran; the stopped clip keeps 30000/1001 with
// as many pictures as the recording lasted (to the end of its last GOP, half a second), and its
// sound track is as long as its pictures within one picture.
TEST(SimCardvStart, TheRecordKeyStopsARecordingWholeInDaylightAndUnderSlowShutter) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    struct row {
        const char *what, *light;
        const char *vsync;   // the sensor's rate the last slow-shutter switch left
    } rows[] = {{"daylight", "", "fps:30"}, {"dim scene", "@sim scene light 20\n", "fps:14"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        testsupport::temp_dir tmp("zq4sim-stop-");
        const std::string dir = tmp.path();
        const std::string img = record_on_a_card(
            dir, std::string(r.light) + "@sim audio in tone 1000 -20\n@sim wait 20s\n@sim key rec tap\n@sim wait 4s\n@sim power cut\n", "");
        const std::string out = zq4sim_test::read_file(dir + "/out.txt");
        const size_t ss = out.rfind("[SS] set lens vsync ");
        ASSERT_NE(ss, std::string::npos) << out;
        EXPECT_EQ(out.compare(ss + 20, strlen(r.vsync), r.vsync), 0) << out.substr(ss, 40);
        for (const char *bad : {"[AIN] DMA is full", "audio_encode_chksta_rdy() failed!", "not at IDLE after close_audio_encode",
                                "the sound did not reach the last picture", " gave up"})
            EXPECT_EQ(out.find(bad), std::string::npos) << bad;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("\\[([0-9]+)\\] cur_state = STM_MRECORD"))) << out;
        const long started = std::stol(m[1]);
        ASSERT_TRUE(std::regex_search(out, m, std::regex("\\[([0-9]+)\\] \\[AV_FCL\\] : Rcv SMSG_CONFIG new_state: STM_PREVIEW cur_state: STM_MRECORD")))
            << out;
        const double recorded = (std::stol(m[1]) - started) / 1000.0;
        int st;
        const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
        ASSERT_EQ(st, 0) << list;
        ASSERT_EQ(count(list, ".MOV"), 1u) << list;
        std::string rate;
        const int pictures = probe_clip(dir, img, list.substr(0, list.find('\n')), &rate);
        EXPECT_EQ(rate, "30000/1001");
        const double vdur = pictures * 1001.0 / 30000;
        EXPECT_GE(vdur, recorded - 0.2) << pictures << " pictures in " << recorded << " s";
        EXPECT_LE(vdur, recorded + 0.7) << pictures << " pictures in " << recorded << " s";
        expect_sound_of_the_tone(dir);
        EXPECT_EQ(zq4sim_test::sh("fsck.fat -n " + img + " >/dev/null 2>&1; echo $?", &st), "0\n");
    }
}

// The mode key (the "lock" key outside a recording) at the console: after the record key stopped
// the recording, a tap gives photo mode, a second the thumbnail browser with the stopped clip
// under its cursor, a third the recording application's preview again, where the record key
// starts a new clip. Both clips are whole movies and the card is sound.
TEST(SimCardvStart, TheModeKeyTakesTheCameraFromRecordingToPlaybackAndBack) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-mode-");
    const std::string dir = tmp.path();
    const std::string img = record_on_a_card(dir,
                                             "@sim wait 20s\n@sim key rec tap\n@sim wait 3s\n"
                                             "@sim key lock tap\n@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n"
                                             "@sim key lock tap\n@sim wait 5s\n@sim key rec tap\n@sim wait 10s\n"
                                             "@sim power cut\n",
                                             "");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    const size_t stopped = out.find("MMGR End [0]");
    ASSERT_NE(stopped, std::string::npos) << out;
    // Photo mode: the photo pipe's preview.
    const size_t photo = out.find("[PH_FCL] : Rcv state request new_state: STM_PREVIEW cur_state: STM_IDLE", stopped);
    ASSERT_NE(photo, std::string::npos) << out.substr(stopped);
    static const std::regex to_thumb("Mode switch to ([0-9]+) ");
    std::smatch m;
    const std::string after_photo = out.substr(photo);
    ASSERT_TRUE(std::regex_search(after_photo, m, to_thumb)) << after_photo;
    const std::string browser_line = "[thumb_motion] tab 0 page 0 file 1 of 1: D:\\DCIM\\100MEDIA\\";
    const size_t browser = out.find(browser_line, photo);
    ASSERT_NE(browser, std::string::npos) << after_photo;
    // Back in the recording application: its start and preview, no recording until the key.
    const size_t back = out.find("< car_video_start>", browser);
    ASSERT_NE(back, std::string::npos) << out.substr(browser);
    const long back_at = log_stamp(out, "cur_state = STM_PREVIEW", back);
    const long record_at = log_stamp(out, "cur_state = STM_MRECORD", back);
    ASSERT_GT(back_at, 0) << out.substr(back);
    ASSERT_GT(record_at, 0) << out.substr(back);
    EXPECT_GE(record_at - back_at, 4000) << "the recording started again without the key";
    EXPECT_EQ(count(out, "cur_state = STM_MRECORD"), 2u);
    int st;
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    ASSERT_EQ(count(list, ".MOV"), 2u) << list;
    // The browser's cursor stood on the stopped clip.
    const std::string first = list.substr(0, list.find('\n'));
    const std::string name = first.substr(first.rfind('/') + 1);
    EXPECT_EQ(out.compare(browser + browser_line.size(), name.size(), name), 0) << out.substr(browser, 100) << " " << name;
    EXPECT_GT(probe_clip(dir, img, first), 0);
    EXPECT_EQ(zq4sim_test::sh("fsck.fat -n " + img + " >/dev/null 2>&1; echo $?", &st), "0\n");
}

// The browser's page on the LCD's own pixels (960 x 240 for a 16:9 screen, each pixel 4/9 as wide
// as tall), from the raw screenshot `png` in `dir`: the pictures of the top row's first two
// columns, each the box of the pixels that differ from the page's background (the top-left
// corner's colour); the bottom row and the third column are empty and each picture is square on
// the screen. Gives the boxes {x, y, width, height} and the screenshot's pixels (RGB).
struct cell_box {
    int x, y, w, h;
};
constexpr int kLcdW = 960, kLcdH = 240;
std::vector<cell_box> browser_cells(const std::string &dir, const std::string &png, std::string *rgb_out) {
    std::vector<cell_box> boxes;
    int st;
    const std::string o = zq4sim_test::sh("convert '" + dir + "/" + png + "' -depth 8 rgb:'" + dir + "/page.rgb' 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
    const std::string rgb = zq4sim_test::read_file(dir + "/page.rgb");
    EXPECT_EQ(rgb.size(), size_t(kLcdW) * kLcdH * 3) << png;
    if (rgb.size() != size_t(kLcdW) * kLcdH * 3) return boxes;
    if (rgb_out) *rgb_out = rgb;
    const auto px = [&](int x, int y, int c) { return int(static_cast<unsigned char>(rgb[(size_t(y) * kLcdW + x) * 3 + c])); };
    const auto picture = [&](int x, int y) {
        int d = 0;
        for (int c = 0; c < 3; c++) d += std::abs(px(x, y, c) - px(0, 0, c));
        return d > 24;
    };
    for (int y = kLcdH / 2; y < kLcdH; y++)
        for (int x = 0; x < kLcdW; x++) EXPECT_FALSE(picture(x, y)) << png << " " << x << "," << y << ": the bottom row is empty";
    for (int col = 0; col < 3; col++) {
        int x0 = kLcdW, y0 = kLcdH, x1 = -1, y1 = -1;
        for (int y = 0; y < kLcdH / 2; y++)
            for (int x = col * kLcdW / 3; x < (col + 1) * kLcdW / 3; x++)
                if (picture(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        if (col == 2) {
            EXPECT_LT(x1, 0) << png << ": a third picture";
            break;
        }
        if (x1 < 0) {
            ADD_FAILURE() << png << ": column " << col << " is blank";
            return boxes;
        }
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        EXPECT_NEAR(w * 4.0 / 9.0, h, h * 0.08) << png << " " << col << ": " << w << "x" << h << " is not square on the screen";
        boxes.push_back({x0, y0, w, h});
    }
    return boxes;
}

// The thumbnail browser on the LCD: two clips recorded and stopped by the record key, then two
// taps of the mode key give the browser with its cursor on the newer clip, the second of the
// list; key 2 (previous) moves it to the first. With the shipped command line the recorder
// embeds no thumbnail in its clips, so each cell holds the thumbnail fail picture (the default
// ROM's invalid.jpg): the top row's first two columns hold one picture each on the page's
// background, square on the screen and of the colour of the fail picture's centred square
// (ImageMagick's average) within a few levels; the cursor's cell is drawn larger than the other.
const char kBrowseTwoClips[] =
    "@sim wait 10s\n@sim key rec tap\n@sim wait 3s\n@sim key rec tap\n@sim wait 5s\n"
    "@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n@sim wait 3s\n@sim key lock tap\n"
    "@sim wait 5s\n@sim screenshot second.png raw\n@sim key key2 tap\n@sim wait 3s\n"
    "@sim screenshot first.png raw\n@sim wait 100ms\n@sim power cut\n";

TEST(SimCardvStart, TheBrowsersPageShowsTheClipsCellsAndTheCursorOnTheLcd) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "convert"}));
    const char *src = getenv("ZQ4_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "run under ctest (ZQ4_SOURCE_DIR names the sources)";
    testsupport::temp_dir tmp("zq4sim-browse-");
    const std::string dir = tmp.path();
    record_on_a_card(dir, kBrowseTwoClips, "");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    const size_t second = out.find("[thumb_motion] tab 0 page 0 file 2 of 2: D:\\DCIM\\100MEDIA\\");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("[thumb_motion] tab 0 page 0 file 1 of 2: D:\\DCIM\\100MEDIA\\", second), std::string::npos) << out;
    EXPECT_EQ(out.find("[thumb_motion] page 0 not drawn"), std::string::npos) << out;
    int st;
    const std::string ref = zq4sim_test::sh("convert '" + std::string(src) + "/host/zq4sim/default_rom/invalid.jpg' -gravity "
                                            "center -crop 120x120+0+0 +repage -scale 1x1! -depth 8 rgb:- | od -An -tu1", &st);
    ASSERT_EQ(st, 0) << ref;
    std::istringstream in(ref);
    int want[3] = {-1, -1, -1};
    in >> want[0] >> want[1] >> want[2];
    // The heights of the pictures of the top row's first two columns, each of the fail picture's colour.
    const auto cells = [&](const std::string &png) {
        std::vector<int> heights;
        std::string rgb;
        for (const cell_box &b : browser_cells(dir, png, &rgb)) {
            double mean[3] = {};
            for (int y = b.y; y < b.y + b.h; y++)
                for (int x = b.x; x < b.x + b.w; x++)
                    for (int c = 0; c < 3; c++) mean[c] += static_cast<unsigned char>(rgb[(size_t(y) * kLcdW + x) * 3 + c]);
            for (int c = 0; c < 3; c++) EXPECT_NEAR(mean[c] / (double(b.w) * b.h), want[c], 12.0) << png << " " << b.x << " channel " << c;
            heights.push_back(b.h);
        }
        return heights;
    };
    const std::vector<int> on_second = cells("second.png"), on_first = cells("first.png");
    ASSERT_EQ(on_second.size(), 2u);
    ASSERT_EQ(on_first.size(), 2u);
    EXPECT_GT(on_second[1], on_second[0]);
    EXPECT_GT(on_first[0], on_first[1]);
}

// The 8 x 4 box means (RGB, 96 numbers) of a picture file, as ImageMagick makes them ("" crop: all of it).
std::vector<int> box_means(const std::string &file, const std::string &crop) {
    int st;
    const std::string o = zq4sim_test::sh("convert '" + file + "'" + (crop.empty() ? "" : " -crop " + crop + " +repage") +
                                          " -filter box -resize 8x4! -depth 8 rgb:- | od -An -tu1 -v", &st);
    std::istringstream in(o);
    std::vector<int> v;
    for (int n; in >> n;) v.push_back(n);
    EXPECT_EQ(v.size(), 96u) << o;
    return v;
}

// With "rec_thm=header" on the command line every clip carries its thumbnail in its header: the
// same two clips as above each hold the 0xA9 "thm" box of udta with ".JPG", the JPEG's size and a
// JPEG that djpeg decodes at the thumbnail size the recording application asked for, and that is
// the clip's first picture (PSNR against ffmpeg's scaling of it at least 22 dB; a wrong picture
// or wrong colours give below 20). The browser then shows the clips' own pictures instead of the
// fail picture: on the LCD each cell's 8 x 4 box means are those of the middle square of its clip's
// first picture within 20 levels, and the cursor's cell is still the larger.
// The checks above for the two clips the script `input` leaves; `firsts` gets the 8 x 4 box means of
// the middle square of each clip's first picture, `thumbs` the extracted thumbnails' files, in the
// browser's order.
void expect_own_header_thumbnails(const std::string &dir, const std::string &input, std::vector<std::vector<int>> &firsts,
                                  std::vector<std::string> &thumbs) {
    const std::string img = record_on_a_card(dir, input, "osd=8bit osd=tv_full rec_thm=header");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    EXPECT_EQ(count(out, "mmgr_add_thumb_to_movie_impl("), 2u) << out;
    int st;
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    std::vector<std::string> clips;
    std::istringstream names(list);
    for (std::string line; std::getline(names, line);)
        if (line.find(".MOV") != std::string::npos) clips.push_back(line);
    ASSERT_EQ(clips.size(), 2u) << list;
    for (size_t i = 0; i < clips.size(); i++) {
        SCOPED_TRACE(clips[i]);
        const std::string mov = dir + "/clip" + std::to_string(i) + ".mov", jpg = dir + "/thm" + std::to_string(i) + ".jpg";
        EXPECT_GT(probe_clip(dir, img, clips[i]), 0);
        int pw = 0, ph = 0;
        ASSERT_EQ(std::sscanf(clip_size(dir).c_str(), "%d,%d", &pw, &ph), 2);
        ASSERT_EQ(zq4sim_test::sh("mcopy -o -i " + img + " '" + clips[i] + "' '" + mov + "' 2>&1", &st), "");
        const std::string b = zq4sim_test::read_file(mov);
        const size_t at = b.find("\xa9thm");
        ASSERT_NE(at, std::string::npos) << "no thumbnail box";
        ASSERT_GE(at, 4u);
        const auto be32 = [&](size_t p) {
            return uint32_t(static_cast<unsigned char>(b[p])) << 24 | uint32_t(static_cast<unsigned char>(b[p + 1])) << 16 |
                   uint32_t(static_cast<unsigned char>(b[p + 2])) << 8 | uint32_t(static_cast<unsigned char>(b[p + 3]));
        };
        const uint32_t box = be32(at - 4);
        ASSERT_GT(box, 20u);
        ASSERT_LE(at - 4 + box, b.size());
        EXPECT_EQ(b.compare(at + 4, 8, std::string(".JPG\0\0\0\0", 8)), 0);
        const uint32_t len = be32(at + 12);
        EXPECT_EQ(len, box - 20);
        std::ofstream(jpg, std::ios::binary) << b.substr(at + 16, box - 20);
        thumbs.push_back(jpg);
        const std::string head = zq4sim_test::sh("djpeg '" + jpg + "' | head -c 15 | head -n 2", &st);
        std::istringstream hs(head);
        std::string magic;
        int w = 0, h = 0;
        hs >> magic >> w >> h;
        EXPECT_EQ(magic, "P6") << head;
        // The recording application's thumbnail for a MOV at 16:9 (416 x 240), or the PIV default (160 x 120).
        EXPECT_TRUE((w == 416 && h == 240) || (w == 160 && h == 120)) << w << "x" << h;
        const std::string first = dir + "/first" + std::to_string(i) + ".png";
        ASSERT_EQ(zq4sim_test::sh("ffmpeg -v error -y -i '" + mov + "' -frames:v 1 '" + first + "' 2>&1", &st), "");
        const std::string psnr = zq4sim_test::sh("ffmpeg -v info -nostats -i '" + jpg + "' -i '" + first + "' -lavfi '[1]scale=" +
                                                 std::to_string(w) + ":" + std::to_string(h) +
                                                 "[f];[0][f]psnr' -f null - 2>&1 | grep -o 'average:[0-9.]*'", &st);
        ASSERT_EQ(psnr.rfind("average:", 0), 0u) << psnr;
        EXPECT_GE(std::stod(psnr.substr(8)), 22.0) << psnr;
        // The browser's square cell shows the middle square of the picture.
        const int side = std::min(pw, ph);
        firsts.push_back(box_means(first, std::to_string(side) + "x" + std::to_string(side) + "+" +
                                              std::to_string((pw - side) / 2) + "+" + std::to_string((ph - side) / 2)));
    }
    EXPECT_EQ(zq4sim_test::sh("fsck.fat -n " + img + " >/dev/null 2>&1; echo $?", &st), "0\n");
    // The browser's cells: column 0 the older clip, column 1 the newer.
    const auto cells = [&](const std::string &png) {
        std::vector<int> heights;
        const std::vector<cell_box> boxes = browser_cells(dir, png, nullptr);
        for (size_t k = 0; k < boxes.size() && k < firsts.size(); k++) {
            const cell_box &c = boxes[k];
            const std::vector<int> m = box_means(dir + "/" + png, std::to_string(c.w) + "x" + std::to_string(c.h) + "+" +
                                                                     std::to_string(c.x) + "+" + std::to_string(c.y));
            for (size_t j = 0; j < m.size() && j < firsts[k].size(); j++)
                EXPECT_NEAR(m[j], firsts[k][j], 20) << png << " cell " << k << " mean " << j;
            heights.push_back(c.h);
        }
        return heights;
    };
    const std::vector<int> on_second = cells("second.png"), on_first = cells("first.png");
    ASSERT_EQ(on_second.size(), 2u);
    ASSERT_EQ(on_first.size(), 2u);
    EXPECT_GT(on_second[1], on_second[0]);
    EXPECT_GT(on_first[0], on_first[1]);
}

TEST(SimCardvStart, WithHeaderThumbnailsEveryClipCarriesItsFirstPictureAndTheBrowserShowsIt) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "convert", "djpeg", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-thumbs-");
    std::vector<std::vector<int>> firsts;
    std::vector<std::string> thumbs;
    expect_own_header_thumbnails(tmp.path(), kBrowseTwoClips, firsts, thumbs);
}

// PSNR (ffmpeg) of picture `a` against picture `b` scaled to `a`'s size; -1 when ffmpeg says none.
double psnr_of(const std::string &a, const std::string &b) {
    int st;
    const std::string o = zq4sim_test::sh("ffmpeg -v info -nostats -i '" + a + "' -i '" + b + "' -lavfi '[1][0]scale2ref[f][r];"
                                          "[r][f]psnr' -f null - 2>&1 | grep -o 'average:[0-9.inf]*'", &st);
    return o.rfind("average:", 0) == 0 ? std::stod(o.substr(8)) : -1;
}

// Loop recording splits one recording into clips, and each clip carries its own first picture:
// the camera records by itself, the chart in the middle of the scene changes 20 s into the first
// clip, the one-minute split starts the second clip on the new chart, the record key stops it
// and the mode key opens the browser. Both clips pass the checks above (a thumbnail that is the
// clip's own first picture, the browser's cells those pictures); the second clip's thumbnail is
// its own first picture, far closer to it than the first clip's picture is (more than 3 dB: with
// the sensor streaming the exposed pictures are dim, the chart a small part of them, and the
// first clip's picture scores about 24 dB against the second clip's first picture, its own
// thumbnail about 28.5; the recording's first picture kept for every clip would score the same
// as the first clip's), and the two clips' first pictures differ in at least 6 of their 96 box
// means by more than 40 levels.
TEST(SimCardvLoop, EachClipOfASplitRecordingCarriesItsOwnFirstPictureAsThumbnail) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "convert", "djpeg", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-loopthm-");
    const std::string dir = tmp.path();
    const char script[] =
        "@sim wait 25s\n@sim scene chart colour\n@sim wait 50s\n@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n"
        "@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n@sim screenshot second.png raw\n@sim key key2 tap\n@sim wait 3s\n"
        "@sim screenshot first.png raw\n@sim wait 100ms\n@sim power cut\n";
    std::vector<std::vector<int>> firsts;
    std::vector<std::string> thumbs;
    expect_own_header_thumbnails(dir, script, firsts, thumbs);
    ASSERT_EQ(thumbs.size(), 2u);
    ASSERT_EQ(firsts.size(), 2u);
    const double cross = psnr_of(thumbs[0], dir + "/first1.png"), own = psnr_of(thumbs[1], dir + "/first1.png");
    EXPECT_GT(cross, 0.0);
    EXPECT_GT(own - cross, 3.0) << "the second clip holds the first clip's picture: " << own << " dB against " << cross;
    int differ = 0;
    for (size_t j = 0; j < firsts[0].size() && j < firsts[1].size(); j++) differ += std::abs(firsts[0][j] - firsts[1][j]) > 40;
    EXPECT_GE(differ, 6) << "the two clips' first pictures hardly differ";
}

// With "rec_thm=image" every clip gets a thumbnail file beside it, named after the clip (".THM"
// for ".MOV"), a split clip after itself: the camera records by itself, the chart changes 20 s
// into the first clip, the one-minute split starts the second clip, the record key stops it, a
// second recording makes the third. The card holds exactly one .THM per clip and no other; each
// passes `jpeginfo -c`, exiftool reads a JPEG at the recording application's thumbnail size (416 x
// 240 for a MOV at 16:9, or the default 160 x 120), and each is its own clip's first picture: at
// least 22 dB against it, and the second clip's more than 3 dB closer to its own first picture than
// the first clip's thumbnail is (named after the first clip, a split clip's photo would overwrite
// the first clip's file, or be the first clip's picture). fsck finds the card clean.
TEST(SimCardvLoop, WithImageThumbnailsEveryClipAndEverySplitClipHasItsOwnThmFile) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffmpeg", "jpeginfo", "exiftool"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-thmfile-");
    const std::string dir = tmp.path();
    const std::string img = record_on_a_card(
        dir, "@sim wait 25s\n@sim scene chart colour\n@sim wait 50s\n@sim key rec tap\n@sim wait 3s\n@sim key rec tap\n"
             "@sim wait 5s\n@sim key rec tap\n@sim wait 2s\n@sim power cut\n", "rec_thm=image");
    int st;
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA | sort", &st);
    ASSERT_EQ(st, 0) << list;
    std::vector<std::string> movs, thms;
    std::istringstream names(list);
    for (std::string line; std::getline(names, line);) {
        const std::string ext = line.size() > 4 ? line.substr(line.size() - 4) : "";
        (ext == ".MOV" ? movs : ext == ".THM" ? thms : movs).push_back(line);
    }
    ASSERT_EQ(movs.size(), 3u) << list;
    ASSERT_EQ(thms.size(), movs.size()) << list;
    std::vector<std::string> jpgs, firsts;
    for (size_t i = 0; i < movs.size(); i++) {
        SCOPED_TRACE(movs[i]);
        EXPECT_EQ(thms[i], movs[i].substr(0, movs[i].size() - 4) + ".THM");
        const std::string mov = dir + "/c" + std::to_string(i) + ".mov", jpg = dir + "/t" + std::to_string(i) + ".jpg",
                          first = dir + "/f" + std::to_string(i) + ".png";
        ASSERT_EQ(zq4sim_test::sh("mcopy -o -i " + img + " '" + movs[i] + "' '" + mov + "' 2>&1", &st), "");
        ASSERT_EQ(zq4sim_test::sh("mcopy -o -i " + img + " '" + thms[i] + "' '" + jpg + "' 2>&1", &st), "");
        const std::string check = zq4sim_test::sh("jpeginfo -c '" + jpg + "'", &st);
        EXPECT_EQ(st, 0) << check;
        const std::string exif = zq4sim_test::sh("exiftool -s -s -s -FileType -ImageWidth -ImageHeight '" + jpg + "'", &st);
        EXPECT_TRUE(exif == "JPEG\n416\n240\n" || exif == "JPEG\n160\n120\n") << exif;
        ASSERT_EQ(zq4sim_test::sh("ffmpeg -v error -y -i '" + mov + "' -frames:v 1 '" + first + "' 2>&1", &st), "");
        EXPECT_GE(psnr_of(jpg, first), 22.0);
        jpgs.push_back(jpg), firsts.push_back(first);
    }
    const double own = psnr_of(jpgs[1], firsts[1]), cross = psnr_of(jpgs[0], firsts[1]);
    EXPECT_GT(own - cross, 3.0) << own << " dB against " << cross;
    EXPECT_EQ(zq4sim_test::sh("fsck.fat -n " + img + " >/dev/null 2>&1; echo $?", &st), "0\n");
}

TEST(SimCardvLoop, AChargerAndACardRecordOneMinuteClipsOneAfterAnother) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-loop-");
    const std::string dir = tmp.path();
    int st;
    const std::string img = record_on_a_card(dir, "@sim audio in tone 1000 -20\n@sim wait 200s\n@sim power cut\n", "");
    // The movie editor is up for the emergency cut from the first recording on.
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    EXPECT_NE(out.find("[MW_EDT] zelv_edt_cmd_task is ready"), std::string::npos) << out;
    EXPECT_EQ(out.find("no movie editor"), std::string::npos) << out;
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
    // The layout encodes the primary stream alone: the secondary stream leaves no companion file.
    EXPECT_EQ(list.find("_thm."), std::string::npos) << list;
    for (size_t i = 0; i + 1 < clips.size(); i++) {
        expect_whole_minute(dir, img, "::DCIM/100MEDIA/" + clips[i]);
        expect_sound_of_the_tone(dir);
    }
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
}

// The car file layer chosen on the command line ("c_dcf=enable"; the default command line keeps
// the DCF engine): the start-up makes the NORMAL and EVENT folders, the card is ready after the
// layer's scan and the camera records by itself into NORMAL, each clip named by its start on the
// clock (a new board's clock starts at 2014-01-01 00:00:00); the layout encodes the primary stream
// alone, so no "-SEC" file of the secondary stream lies beside the clips; the closed clips are
// whole minutes, nothing goes to DCIM or EVENT, and the file system is sound after the power cut.
TEST(SimCardvLoop, TheCarFileLayerRecordsIntoNormalUnderDateTimeNames) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-cdcf-");
    const std::string dir = tmp.path();
    int st;
    const std::string img = record_on_a_card(dir, "@sim wait 140s\n@sim power cut\n", "osd=8bit osd=tv_full c_dcf=enable");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    EXPECT_NE(out.find("] STDCF_sample=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("] LockFileSize is 00000   0"), std::string::npos) << out;
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::NORMAL ::EVENT", &st);
    EXPECT_EQ(list, "::/NORMAL/2014-1-1-0-0-5.MOV\n::/NORMAL/2014-1-1-0-1-5.MOV\n::/NORMAL/2014-1-1-0-2-5.MOV\n");
    EXPECT_NE(zq4sim_test::sh("mdir -b -i " + img + " ::DCIM 2>&1", &st), "");
    EXPECT_NE(st, 0);   // no DCIM folder
    for (const char *clip : {"::NORMAL/2014-1-1-0-0-5.MOV", "::NORMAL/2014-1-1-0-1-5.MOV"})
        expect_whole_minute(dir, img, clip);
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
}

// Loop recording on a full card (the car file layer): a 4 GB card holding three old clips of
// 2013, the second read-only, and a filler that leaves about 280 MB. The camera records by itself
// at the bit rate of its default resolution (1920 x 1080 at 30 frames), so the card runs out about
// 131 s after the power-on; when the recorder's storage watch says the card is running out, the
// oldest unlocked clip is deleted and recording goes on: the two unlocked old clips first (the
// search steps past the read-only one; each frees nothing, so the next warning follows 2 s later),
// then the earliest new ones, one deletion for each warning (seven in 400 s of virtual time: three
// at about 131 s, then one a minute, the last at about 371 s). After 400 s the read-only clip is
// still there and read-only, the latest closed clip is a whole minute, and the file system is
// sound after the power cut.
TEST(SimCardvLoop, AFullCardLosesItsOldestUnlockedClipsAndRecordingGoesOn) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "mmd", "mattrib", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-full-");
    const std::string dir = tmp.path();
    const std::string old = dir + "/old.mov";
    std::ofstream(old) << std::string(4096, 'o');
    const uint64_t MB = 1ull << 20;
    const std::vector<cardimg::file> files = {
        {"/NORMAL/2013-5-1-10-0-0.MOV", "2013-05-01 10:00:00", 0, old, false},
        {"/NORMAL/2013-5-1-10-1-0.MOV", "2013-05-01 10:01:00", 0, old, true},
        {"/NORMAL/2013-5-1-10-2-0.MOV", "2013-05-01 10:02:00", 0, old, false},
        {"/FILLER.BIN", "2013-05-01 09:00:00", 3815 * MB, "", false},
    };
    int st;
    const std::string img = record_on_a_card(dir, "@sim wait 400s\n@sim power cut\n", "osd=8bit osd=tv_full c_dcf=enable", files);
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    EXPECT_EQ(count(out, "] [REC_CAR_VIDEO] STORAGE_RUNOUT\x1b"), 7u) << out;
    // At this bit rate the reserve lasts less than the two warnings the old clips waste: the card
    // can fill before the third (the clip is closed with its index kept) and the restart deletes
    // once more.
    const bool filled = out.find("fmt_isomux_close: the file met a write error, its index is kept") != std::string::npos;
    EXPECT_EQ(count(out, "] ====== ASYNC_MGR_MSG_OP_DONE  ASYNC_OP_DMF_FDEL\x1b"), filled ? 8u : 7u) << out;
    EXPECT_NE(out.find("] c_dcf_get_next_file fn=D:\\NORMAL\\2013-5-1-10-2-0.MOV\x1b"), std::string::npos);
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::NORMAL", &st);
    for (const char *gone : {"2013-5-1-10-0-0.MOV", "2013-5-1-10-2-0.MOV"})
        EXPECT_EQ(list.find(std::string("/") + gone + "\n"), std::string::npos) << gone << "\n" << list;
    EXPECT_NE(list.find("/2013-5-1-10-1-0.MOV\n"), std::string::npos) << list;
    // The new clips left are those of the fifth and sixth minute, the earlier ones deleted oldest
    // first (a clip restarted after the card filled is named by its later start second).
    std::vector<std::string> minute[7];
    static const std::regex clip(R"(/(2014-1-1-0-(\d)-\d+\.MOV)\n)");
    for (std::sregex_iterator it(list.begin(), list.end(), clip), end; it != end; ++it) {
        const int m = std::stoi((*it)[2].str());
        if (m < 7) minute[m].push_back((*it)[1].str());
    }
    for (int m = 0; m < 5; m++) EXPECT_TRUE(minute[m].empty()) << m << "\n" << list;
    ASSERT_EQ(minute[5].size(), 1u) << list;
    EXPECT_EQ(minute[6].size(), 1u) << list;
    const std::string attr = zq4sim_test::sh("mattrib -i " + img + " ::NORMAL/2013-5-1-10-1-0.MOV", &st);
    EXPECT_EQ(attr.substr(0, attr.find("::")).find('R') != std::string::npos, true) << attr;   // still read-only
    expect_whole_minute(dir, img, "::NORMAL/" + minute[5][0]);
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
}

// The free bytes of the card image `img` (quoted) as mdir counts them.
uint64_t free_bytes(const std::string &img) {
    int st;
    const std::string listing = zq4sim_test::sh("mdir -i " + img + " ::", &st);
    std::smatch m;
    if (!std::regex_search(listing, m, std::regex("([0-9 ]+) bytes free"))) return 0;
    std::string digits = m[1];
    digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
    return std::stoull(digits);
}

// A short clip of the camera's own (the car file layer's first clip, stopped with the record key
// after about 4 s), copied to `dir`/old.mov for cards that need old recordings.
void record_a_short_clip(const std::string &dir) {
    int st;
    const std::string o = zq4sim_test::sh("mkdir -p '" + dir + "/short' && cd '" + dir + "/short' && truncate -s 4G card.img && "
                                          "mkfs.fat -F 32 -s 64 card.img 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/short/in.txt") << "@sim usb plug charger\n@sim wait 8s\n@sim key rec tap\n@sim wait 1s\n@sim power cut\n";
    st = std::system(("cd '" + dir + "/short' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " --cmdline 'osd=8bit osd=tv_full c_dcf=enable' < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/short/err.txt");
    const std::string img = "'" + dir + "/short/card.img'";
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::NORMAL | sort", &st);
    ASSERT_EQ(st, 0) << list;
    const std::string first = list.substr(0, list.find('\n'));
    ASSERT_EQ(zq4sim_test::sh("mcopy -n -i " + img + " '" + first + "' '" + dir + "/old.mov'", &st), "");
    ASSERT_GT(probe_clip(dir + "/short", img, first), 0);
}

// Twenty minutes of loop recording at the console on a full card (the car file layer): a 4 GB card
// with three old clips of the camera's own of 2013, the second made read-only, and a filler that
// leaves about 300 MB free. The camera records by itself with a charger for 20 minutes of virtual
// time, then the power is cut. The card kept within its room: every storage warning deleted one
// clip, oldest first (the two unlocked old clips, then the earliest new ones: what is left is the
// latest run of the new clips), and recording never stopped; the read-only clip is still there
// and read-only (far below the quota). The recording went on without a gap: every remaining closed
// clip holds the pictures the movie stream reported at its split, a whole minute, and the video
// time stamps of the splits advance by exactly those pictures from clip to clip; the file system
// is sound after the power cut.
TEST(SimCardvLoop, TwentyMinutesOnAFullCardKeepTheCardWithinItsRoom) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "mmd", "mattrib", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-e2e-");
    const std::string dir = tmp.path();
    ASSERT_NO_FATAL_FAILURE(record_a_short_clip(dir));
    const std::string old = dir + "/old.mov";
    std::vector<cardimg::file> files = {
        {"/NORMAL/2013-5-1-10-0-0.MOV", "2013-05-01 10:00:00", 0, old, false},
        {"/NORMAL/2013-5-1-10-1-0.MOV", "2013-05-01 10:01:00", 0, old, true},
        {"/NORMAL/2013-5-1-10-2-0.MOV", "2013-05-01 10:02:00", 0, old, false},
    };
    const std::string img = "'" + dir + "/card.img'";
    ASSERT_EQ(cardimg::build(dir + "/card.img", dir, 4096, files), "");
    const uint64_t MB = 1ull << 20;
    files.push_back({"/FILLER.BIN", "2013-05-01 09:00:00", (free_bytes(img) - 300 * MB) & ~(MB - 1), "", false});
    ASSERT_EQ(cardimg::build(dir + "/card.img", dir, 4096, files), "");
    const uint64_t room = free_bytes(img);
    ASSERT_GT(room, 290 * MB);
    ASSERT_LT(room, 310 * MB);
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim wait 20m\n@sim power cut\n";
    // (the guard sits below the test's time-out, 1500 s: the run takes ~250 s alone, far more on a loaded machine)
    // Twenty minutes of the card's rotation, not of the picture: without the sensor streaming
    // ("aaa=off") the minutes cost a third of the host time.
    int st = std::system(("cd '" + dir + "' && timeout 1400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                          " --cmdline 'osd=8bit osd=tv_full c_dcf=enable aaa=off' < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    // Every warning deleted one clip, and recording never stopped before the power cut.
    const size_t warnings = count(out, "] [REC_CAR_VIDEO] STORAGE_RUNOUT\x1b");
    EXPECT_GE(warnings, 10u) << out;
    EXPECT_EQ(count(out, "] ====== ASYNC_MGR_MSG_OP_DONE  ASYNC_OP_DMF_FDEL\x1b"), warnings) << out;
    EXPECT_EQ(out.find("ASYNC_MGR_MSG_OP_FAILED"), std::string::npos) << out;
    EXPECT_EQ(out.find("] MMGR End ["), std::string::npos) << out;
    EXPECT_EQ(out.find("Record start failed"), std::string::npos) << out;
    // The clips the camera made, in the order it made them.
    std::vector<std::string> made;
    static const std::regex named("\\] NORMAL 0 clip filename\\[D:\\\\NORMAL\\\\([^\\]]+)\\]");
    for (std::sregex_iterator it(out.begin(), out.end(), named), end; it != end; ++it) made.push_back((*it)[1]);
    ASSERT_GE(made.size(), 20u) << out;
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::NORMAL", &st);
    ASSERT_EQ(st, 0) << list;
    const auto on_card = [&list](const std::string &name) { return list.find("/NORMAL/" + name + "\n") != std::string::npos; };
    EXPECT_FALSE(on_card("2013-5-1-10-0-0.MOV")) << list;
    EXPECT_FALSE(on_card("2013-5-1-10-2-0.MOV")) << list;
    EXPECT_TRUE(on_card("2013-5-1-10-1-0.MOV")) << list;
    const std::string attr = zq4sim_test::sh("mattrib -i " + img + " ::NORMAL/2013-5-1-10-1-0.MOV", &st);
    EXPECT_NE(attr.substr(0, attr.find("::")).find('R'), std::string::npos) << attr;
    // Oldest first: what is left of the new clips is the latest run of them, the two unlocked old
    // clips and the earlier new ones went, one for each warning.
    size_t first_kept = 0;
    while (first_kept < made.size() && !on_card(made[first_kept])) first_kept++;
    for (size_t i = first_kept; i < made.size(); i++) EXPECT_TRUE(on_card(made[i])) << made[i] << "\n" << list;
    EXPECT_EQ(count(list, "\n"), made.size() - first_kept + 1) << list;
    EXPECT_EQ(first_kept + 2, warnings) << list;
    ASSERT_GE(made.size() - first_kept, 3u) << list;
    // Without a gap: every closed clip left holds a whole minute of pictures, and the pictures of
    // the last two joined are one stream: decoded whole they give the pictures of each clip
    // decoded alone, one after the other.
    for (size_t i = first_kept; i + 1 < made.size(); i++) {
        const std::string f = "'" + dir + "/clip.mov'";
        EXPECT_EQ(zq4sim_test::sh("mcopy -o -n -i " + img + " '::NORMAL/" + made[i] + "' " + f, &st), "");
        EXPECT_EQ(zq4sim_test::sh("ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
                                  "-of csv=p=0 " + f, &st), "1800\n") << made[i];
    }
    std::string each;
    const std::string joined = dir + "/joined.h264";
    for (size_t i = made.size() - 3; i + 1 < made.size(); i++) {
        expect_whole_minute(dir, img, "::NORMAL/" + made[i]);
        const std::string f = "'" + dir + "/clip.mov'";
        each += zq4sim_test::sh("ffmpeg -v error -i " + f + " -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6", &st);
        EXPECT_EQ(zq4sim_test::sh("ffmpeg -v error -i " + f + " -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 - >> '" + joined + "'",
                                  &st), "");
    }
    EXPECT_EQ(count(each, "\n"), 3600u);
    EXPECT_EQ(zq4sim_test::sh("ffmpeg -v error -f h264 -i '" + joined + "' -f framemd5 - | grep -v '^#' | cut -d, -f6", &st), each);
    // The card kept room, and the file system is sound but for, at most, the clip the power cut.
    EXPECT_GT(free_bytes(img), 0u);
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    if (st != 0) {
        for (size_t at = 0, end; (end = o.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = o.substr(at, end - at);
            if (line.rfind("  ", 0) == 0 || line.find("fsck.fat") != std::string::npos || line.find(".img") != std::string::npos) continue;
            // fsck's own framing, and the stored free count that still holds the clusters the
            // truncation of the cut clip's chain frees.
            if (line.empty() || line == "Leaving filesystem unchanged.") continue;
            if (line.rfind("Free cluster summary wrong", 0) == 0 && o.find(made.back()) != std::string::npos) continue;
            EXPECT_NE(line.find(made.back()), std::string::npos) << o;
        }
    }
}

// The camera run with a charger on the card image `dir`/card.img and the state folder `dir`/state
// for `input` (board actions after the plug); its console log.
std::string run_with_a_charger(const std::string &dir, const std::string &input) {
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n" << input;
    const int st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --state state"
                                " --card card.img < in.txt > out.txt 2> err.txt").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    return zq4sim_test::read_file(dir + "/out.txt");
}

// A card that cannot take the clips the recorder names: DCIM\100MEDIA holds folders under the
// first six names the DCF engine gives (01010000_0001.MOV and on), so every record start fails
// when its file is opened. The camera says why (the storage error and its warning), starts again
// by itself three times, each after a pause on virtual time, then says it stops trying; virtual
// time goes on (the wait and the power cut are served) and no clip is written.
TEST(SimCardvStart, ARecordStartThatKeepsFailingIsTriedThreeTimesMoreThenGivenUp) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mmd", "mdir"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-nostart-");
    const std::string dir = tmp.path();
    std::string dirs = "::/DCIM ::/DCIM/100MEDIA";
    for (int n = 1; n <= 6; n++) dirs += " ::/DCIM/100MEDIA/01010000_000" + std::to_string(n) + ".MOV";
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img"
                                          " && mmd -i card.img " + dirs, &st);
    ASSERT_EQ(st, 0) << o;
    const std::string out = run_with_a_charger(dir, "@sim wait 30s\ndate\n@sim power cut\n");
    static const std::regex start("\\[([0-9]{8})\\] \\[AV_FCL\\] : Rcv SMSG_CONFIG new_state: STM_MRECORD cur_state: STM_PREVIEW");
    std::vector<int> at;
    for (std::sregex_iterator it(out.begin(), out.end(), start), end; it != end; ++it) at.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(at.size(), 4u) << out;
    for (size_t i = 1; i < at.size(); i++) EXPECT_GE(at[i] - at[i - 1], 1500) << i;
    EXPECT_GE(count(out, "] [REC_CAR_VIDEO] STORAGE IO ERROR\x1b"), 4u) << out;
    EXPECT_GE(count(out, "] Storage IO error\x1b"), 4u) << out;
    const char *said[] = {"] [REC_CAR_VIDEO] Record start failed (1 of 3): next try in 2 s\x1b",
                          "] [REC_CAR_VIDEO] Record start failed (2 of 3): next try in 2 s\x1b",
                          "] [REC_CAR_VIDEO] Record start failed (3 of 3): next try in 2 s\x1b",
                          "] [REC_CAR_VIDEO] Record start failed 4 times: no more automatic starts\x1b"};
    size_t from = 0;
    for (const char *line : said) {
        from = out.find(line, from);
        ASSERT_NE(from, std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(out.find("next try", from), std::string::npos);
    // Time went on: the wait was served and the clock at the console reads half a minute after
    // the power-on (a new board's clock starts at 2014-01-01 00:00:00).
    EXPECT_TRUE(std::regex_search(out, std::regex("Wed Jan  1 00:00:[34][0-9] 2014"))) << out.substr(from);
    const std::string list = zq4sim_test::sh("mdir -/ -b -i '" + dir + "/card.img' ::/DCIM/100MEDIA", &st);
    EXPECT_EQ(st, 0) << list;
    EXPECT_EQ(count(list, ".MOV/\n"), 6u) << list;
    EXPECT_EQ(count(list, ".MOV\n"), 0u) << list;
}

// Power cuts while recording, on one state folder: each cut recording leaves its index in the
// NAND's index store, and the next start finds it ("Movie recovery?", answered by the camera
// itself): the editor rebuilds the cut clip from its index to whole GOPs, releases the index and
// the camera goes back to recording, into the next clip. Each rebuilt clip is one that ffprobe and
// ffmpeg read without a complaint (h264 and aac, as many pictures as the rebuild kept, the first a
// key frame), the index store never fills (its four places would be full by the fifth run: each
// start finds only the one index the last cut left, none is taken over) and the file system is
// sound.
TEST(SimCardvStart, EveryClipAPowerCutInterruptedIsRecoveredAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-cuts-");
    const std::string dir = tmp.path();
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    static const std::regex opened("\\] Stream\\[0\\] D:\\\\DCIM\\\\100MEDIA\\\\([0-9A-Z_]+\\.MOV) Opened");
    static const std::regex kept("fmt_isomux_recover\\(\\): ([0-9]+) video frames, [0-9]+ audio frames kept");
    std::string cut;   // the clip the last power cut interrupted
    for (int run = 1; run <= 6; run++) {
        SCOPED_TRACE(run);
        const std::string out = run_with_a_charger(dir, "@sim wait 10s\n@sim power cut\n");
        EXPECT_EQ(out.find("taken over"), std::string::npos) << out;
        EXPECT_EQ(out.find("Record start failed"), std::string::npos) << out;
        std::smatch m;
        if (!cut.empty()) {
            EXPECT_NE(out.find("] (1)edtr_recover_file = D:\\DCIM\\100MEDIA\\" + cut), std::string::npos) << out;
            EXPECT_EQ(out.find("Delete recover fail file"), std::string::npos) << out;
            ASSERT_TRUE(std::regex_search(out, m, kept)) << out;
            const int frames = std::stoi(m[1]);
            EXPECT_GT(frames, 0);
            EXPECT_EQ(frames % 15, 0) << frames;   // whole GOPs of N = 15
            const std::string f = dir + "/clip.mov";
            ASSERT_EQ(zq4sim_test::sh("mcopy -o -n -i '" + dir + "/card.img' '::DCIM/100MEDIA/" + cut + "' '" + f + "'", &st), "");
            const std::string probe = zq4sim_test::sh("ffprobe -v error -count_frames -show_entries "
                                                      "stream=codec_name,nb_read_frames -of default=nw=1 '" + f + "'", &st);
            EXPECT_EQ(st, 0) << probe;
            EXPECT_NE(probe.find("codec_name=h264\nnb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << probe;
            EXPECT_NE(probe.find("codec_name=aac\n"), std::string::npos) << probe;
            const std::string key = zq4sim_test::sh("ffprobe -v error -select_streams v:0 -read_intervals %+#1 "
                                                    "-show_entries frame=key_frame -of csv=p=0 '" + f + "'", &st);
            EXPECT_EQ(key, "1\n") << key;
            EXPECT_EQ(zq4sim_test::sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1", &st), "");
        } else {
            EXPECT_EQ(out.find("fmt_isomux_recover()"), std::string::npos) << out;
        }
        // Recording went on after the recovery, into a clip of its own.
        ASSERT_TRUE(std::regex_search(out, m, opened)) << out;
        EXPECT_NE(m[1].str(), cut);
        cut = m[1].str();
        const std::string fsck = zq4sim_test::sh("fsck.fat -n '" + dir + "/card.img' 2>&1", &st);
        EXPECT_EQ(st, 0) << fsck;
    }
}

// A cut clip that cannot be rebuilt (its data overwritten on the host): the recovery fails, the
// clip is deleted and its index released ("Recovery fail!"), and the camera records again; the
// next start finds only the index of that new recording, whose clip it rebuilds.
TEST(SimCardvStart, ACutClipThatCannotBeRebuiltIsDeletedAndItsIndexReleased) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-unrec-");
    const std::string dir = tmp.path();
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    const std::string clip = "D:\\DCIM\\100MEDIA\\01010000_0001.MOV";
    std::string out = run_with_a_charger(dir, "@sim wait 10s\n@sim power cut\n");
    ASSERT_NE(out.find("] Stream[0] " + clip + " Opened"), std::string::npos) << out;
    std::ofstream(dir + "/junk.bin") << std::string(4096, '\0');
    ASSERT_EQ(zq4sim_test::sh("mcopy -o -i '" + dir + "/card.img' '" + dir + "/junk.bin' ::DCIM/100MEDIA/01010000_0001.MOV 2>&1", &st), "");
    out = run_with_a_charger(dir, "@sim wait 10s\n@sim power cut\n");
    const char *order[] = {"] (1)edtr_recover_file = ", "] app_editor_recover_end_hdlr() : Delete recover fail file :",
                           "][MW_IDX] idx_raw_clean: ", "] Stream[0] "};
    size_t at = 0;
    for (const char *line : order) {
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(out.find("delete failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("fmt_isomux_recover(): " ), out.find("fmt_isomux_recover(): File Not enough")) << out;
    out = run_with_a_charger(dir, "@sim wait 5s\n@sim power cut\n");
    EXPECT_NE(out.find("] (1)edtr_recover_file = " + clip), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("fmt_isomux_recover\\(\\): [1-9][0-9]* video frames"))) << out;
    const std::string fsck = zq4sim_test::sh("fsck.fat -n '" + dir + "/card.img' 2>&1", &st);
    EXPECT_EQ(st, 0) << fsck;
}


// The camera restarted with the G-sensor's sensitivity at 2, record resolution 1 (and the
// preference bytes `prefs`, which may replace it) and
// the command-line keys `keys` (the emergency type among them), recording on the card image
// `dir`/card.img (holding `files` too, and with `room` given a filler that leaves about that many
// bytes free) with a charger for `actions` (board actions after the plug, the power cut last); its
// console log from the second start-up on.
std::string record_in_event_mode(const std::string &dir, const std::string &keys, const std::string &actions,
                                 const std::vector<std::pair<int, unsigned>> &prefs = {},
                                 const std::vector<cardimg::file> &files = {}, uint64_t room = 0) {
    // (Record resolution 1, 2560 x 1080 at 30 frames, the sensor's first: these runs are not about
    // the resolution, and its smaller capture records faster than the default's 2688 x 1512.)
    std::vector<std::pair<int, unsigned>> bytes = {{0x8f, 2}, {0x06, 1}};
    bytes.insert(bytes.end(), prefs.begin(), prefs.end());
    zq4sim_test::preset_preferences(dir, bytes);
    if (::testing::Test::HasFatalFailure()) return {};
    if (!files.empty()) {
        EXPECT_EQ(cardimg::add(dir + "/card.img", dir, files), "");
    }
    if (room) {
        const uint64_t MB = 1ull << 20;
        const uint64_t size = (free_bytes("'" + dir + "/card.img'") - room) & ~(MB - 1);
        EXPECT_EQ(cardimg::add(dir + "/card.img", dir, {{"/FILLER.BIN", "2013-05-01 09:00:00", size, "", false}}), "");
    }
    std::ofstream(dir + "/in.txt") << "nvd save pref 0 d:\\pref.bin\n@sim wait 1s\n@sim reset\n@sim usb plug charger\n" << actions
                                   << "@sim power cut\n";
    const int st = std::system(("cd '" + dir + "' && timeout 500 '" ZQ4SIM_PATH "' --fast --boot direct --state state"
                                " --card card.img --cmdline 'osd=8bit osd=tv_full " + keys + "'"
                                " < in.txt > out.txt 2> err.txt").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    const size_t second = out.find("] dram = ", out.find("] dram = ") + 1);
    EXPECT_NE(second, std::string::npos) << out;
    return second == std::string::npos ? std::string() : out.substr(second);
}

// `lines` appear in `out` in this order.
void expect_in_order(const std::string &out, std::initializer_list<const char *> lines) {
    size_t at = 0;
    for (const char *line : lines) {
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << out.substr(at);
        at = next;
    }
}

// Editor mode ("emergency_type=editor") at boot, the G-sensor's sensitivity at 2: the clips are
// named by the record library, so the recording application knows the clip being recorded; a
// shock of 800 mg 30 s into the recording triggers, makes the EMERGENCY folder, and when the
// clip closes (editor mode records clips of five minutes) the cut of that clip into
// D:\EMERGENCY under its own name is handed to the movie editor, which writes it there.
TEST(SimCardvEvent, AShockInEditorModeAsksTheEditorForTheRecordingsCut) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-emerg-");
    const std::string dir = tmp.path();
    const std::string out = record_in_event_mode(dir, "emergency_type=editor", "@sim wait 30s\n@sim gsensor shock 0 0 800\n@sim wait 310s\n");
    ASSERT_FALSE(out.empty());
    ASSERT_NO_FATAL_FAILURE(expect_in_order(out, {"] DemoApp emergency type set to EMERGENCY_EDITOR\x1b",
                                                  "] The clip filename is D:\\DCIM\\100MEDIA\\01010000_0001.MOV\x1b",
                                                  "\ndmard05 Trigger auto lock \n",
                                                  "] Emergency clip D:\\EMERGENCY\\01010000_0001.MOV from "
                                                  "D:\\DCIM\\100MEDIA\\01010000_0001.MOV"}));
    EXPECT_EQ(out.find("Emergency record action abort"), std::string::npos) << out;
    EXPECT_EQ(out.find("iso_edit_release_mpl_idx"), std::string::npos) << out;   // its work buffers came back whole
    int s2;
    const std::string img = "'" + dir + "/card.img'";
    EXPECT_EQ(zq4sim_test::sh("mdir -b -i " + img + " ::EMERGENCY", &s2), "::/EMERGENCY/01010000_0001.MOV\n");
    EXPECT_EQ(s2, 0);
    // The cut is a movie of its own: whole picture groups, a key frame first, read without a
    // complaint; the file system is sound.
    EXPECT_GT(probe_clip(dir, img, "::EMERGENCY/01010000_0001.MOV"), 0);
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &s2);
    EXPECT_EQ(s2, 0) << o;
}

// Lock-file mode (the default emergency type), the G-sensor's sensitivity at 2, with the car file
// layer and with the standard DCF layout (date-prefixed names such as 01010000_0001.MOV): a shock
// 90 s after the power-on, in the second clip, locks the clip before it at the next check and the
// second clip itself once it has closed; the locked total grows by their sizes. After 150 s more
// and a power cut the two are read-only and the other two are not, and every closed clip is a
// whole minute.
TEST(SimCardvEvent, AShockInLockFileModeLocksTheClipItHitAndTheOneBefore) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "mattrib", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const struct { const char *keys, *folder; } layouts[] = {
        {"c_dcf=enable", "::/NORMAL"},
        {"", "::/DCIM/100MEDIA"},
    };
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.folder);
        testsupport::temp_dir tmp("zq4sim-lock-");
        const std::string dir = tmp.path();
        const std::string out = record_in_event_mode(dir, layout.keys, "@sim wait 90s\n@sim gsensor shock 0 0 800\n@sim wait 150s\n");
        ASSERT_FALSE(out.empty());
        ASSERT_NO_FATAL_FAILURE(expect_in_order(out, {"] DemoApp emergency type set to EMERGENCY_LOCK_FILE\x1b",
                                                      "] [REC_CAR_VIDEO] is recording\x1b", "\ndmard05 Trigger auto lock \n",
                                                      "] LockFileSize is 222222222   ", "] LockFileSize is 222222222   "}));
        int st;
        const std::string img = "'" + dir + "/card.img'";
        const std::string attrs = zq4sim_test::sh("mattrib -/ -i " + img + " " + layout.folder, &st);
        ASSERT_EQ(st, 0) << attrs;
        // The clips in the order they were recorded, each with its read-only flag.
        std::vector<std::pair<std::string, bool>> clips;
        for (size_t at = 0, end; (end = attrs.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = attrs.substr(at, end - at);
            const size_t path = line.find(std::string(layout.folder) + "/");
            if (path != std::string::npos && line.find(".THM") == std::string::npos)
                clips.push_back({line.substr(path), line.substr(0, path).find('R') != std::string::npos});
        }
        std::sort(clips.begin(), clips.end());   // the names are their start times within one hour
        ASSERT_EQ(clips.size(), 4u) << attrs;
        for (size_t i = 0; i < clips.size(); i++) {
            SCOPED_TRACE(clips[i].first);
            EXPECT_EQ(clips[i].second, i < 2);
            if (i + 1 < clips.size()) expect_whole_minute(dir, img, clips[i].first);
        }
        const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
    }
}

// The pictures of a movie file as its packets' digests (ffmpeg's framemd5 of the stream copied).
std::vector<std::string> picture_digests(const std::string &file) {
    int st;
    const std::string list = zq4sim_test::sh("ffmpeg -v error -i '" + file + "' -map 0:v -c copy -f framemd5 - 2>&1", &st);
    EXPECT_EQ(st, 0) << list;
    std::vector<std::string> v;
    for (size_t at = 0, end; at < list.size(); at = end + 1) {
        end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        const std::string line = list.substr(at, end - at);
        if (!line.empty() && line[0] != '#') v.push_back(line.substr(line.rfind(',') + 1));
    }
    return v;
}

// The number after `key` in the first line of `out` holding `what` (-1 without one).
long number_after(const std::string &out, const std::string &what, const std::string &key) {
    const size_t at = out.find(what);
    if (at == std::string::npos) return -1;
    const size_t k = out.find(key, at);
    return k == std::string::npos ? -1 : std::stol(out.substr(k + key.size()));
}

// A clip's state in `attrs`, a listing of `mattrib -/`: -1 not listed (gone), 0 listed, 1 listed
// and read-only.
int clip_state(const std::string &attrs, const std::string &path) {
    const size_t at = attrs.find(path + "\n");
    if (at == std::string::npos) return -1;
    const size_t line = attrs.rfind('\n', at);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    return attrs.substr(from, at - from).find('R') != std::string::npos ? 1 : 0;
}

// Lock-file mode on a card that fills up (the car file layer, the G-sensor's sensitivity at 2): a
// 4 GB card with a filler that leaves about 244 MB, a little over 2.6 minutes at the camera's bit
// rate (about 90 MB a minute clip). A shock 90 s after the power-on locks the clip it hit and the
// one before; the card runs out about 165 s after the power-on, in the third clip, and the loop
// recording deletes the oldest unlocked clips, stepping past the two locked ones (far below the
// quota), and recording goes on (each deletion frees the 40 s the clip just closed held, so the
// warnings come about 40 s apart, none near the end of the run). After
// 300 s the two are still there and read-only, the clips recorded after them up to the first one
// kept are gone, every closed clip left reads whole in ffprobe, and the file system is sound.
TEST(SimCardvEvent, LockedClipsOutliveTheCardFullRotation) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "mmd", "mattrib", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-lockfull-");
    const std::string dir = tmp.path();
    const std::string out = record_in_event_mode(dir, "c_dcf=enable", "@sim wait 90s\n@sim gsensor shock 0 0 800\n@sim wait 210s\n",
                                                 {}, {}, 244ull << 20);
    ASSERT_FALSE(out.empty());
    ASSERT_NO_FATAL_FAILURE(expect_in_order(out, {"\ndmard05 Trigger auto lock \n", "] LockFileSize is 222222222   ",
                                                  "] LockFileSize is 222222222   ", "] [REC_CAR_VIDEO] STORAGE_RUNOUT\x1b"}));
    const size_t warnings = count(out, "] [REC_CAR_VIDEO] STORAGE_RUNOUT\x1b");
    EXPECT_GE(warnings, 2u) << out;
    EXPECT_EQ(count(out, "] ====== ASYNC_MGR_MSG_OP_DONE  ASYNC_OP_DMF_FDEL\x1b"), warnings) << out;
    EXPECT_EQ(out.find("] LockFileSize is 111111    "), std::string::npos) << out;
    std::vector<std::string> made;
    static const std::regex named("\\] NORMAL 0 clip filename\\[D:\\\\NORMAL\\\\([^\\]]+)\\]");
    for (std::sregex_iterator it(out.begin(), out.end(), named), end; it != end; ++it) made.push_back((*it)[1]);
    ASSERT_GE(made.size(), 6u) << out;
    int st;
    const std::string img = "'" + dir + "/card.img'";
    const std::string attrs = zq4sim_test::sh("mattrib -/ -i " + img + " ::/NORMAL", &st);
    ASSERT_EQ(st, 0) << attrs;
    const auto state = [&attrs](const std::string &name) { return clip_state(attrs, "::/NORMAL/" + name); };
    EXPECT_EQ(state(made[0]), 1) << attrs;
    EXPECT_EQ(state(made[1]), 1) << attrs;
    // The deletions took the oldest unlocked clips, one a warning; the rest are there, unlocked.
    for (size_t i = 2; i < made.size(); i++) {
        SCOPED_TRACE(made[i]);
        EXPECT_EQ(state(made[i]), i < 2 + warnings ? -1 : 0) << attrs;
        if (i >= 2 + warnings && i + 1 < made.size()) {
            EXPECT_GT(probe_clip(dir, img, "::NORMAL/" + made[i]), 0);
        }
    }
    for (size_t i = 0; i < 2; i++) expect_whole_minute(dir, img, "::NORMAL/" + made[i]);
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
}

// The lock quota at the console (lock-file mode, the car file layer): a 4 GB card already holding
// two locked clips of 2013 of 600 MiB each, more than a quarter of the card. The locked total at
// card ready is the size mdir gives the read-only clips; a shock in the second clip locks the
// clip before it, and then, with preference 0xb5 at 0, the locked total is over the quarter: the
// oldest locked clip is unlocked and deleted and the total falls by its size; with 0xb5 set the
// quota is half the card and every locked clip stays.
TEST(SimCardvEvent, LockingPastTheQuotaUnlocksAndDeletesTheOldestLockedClip) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "mmd", "mattrib"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const uint64_t MB = 1ull << 20, old_size = 600 * MB;
    const std::vector<cardimg::file> files = {
        {"/NORMAL/2013-5-1-10-0-0.MOV", "2013-05-01 10:00:00", old_size, "", true},
        {"/NORMAL/2013-5-1-10-1-0.MOV", "2013-05-01 10:01:00", old_size, "", true},
    };
    for (const unsigned half : {0u, 1u}) {
        SCOPED_TRACE(half);
        testsupport::temp_dir tmp("zq4sim-quota-");
        const std::string dir = tmp.path();
        const std::string out = record_in_event_mode(dir, "c_dcf=enable", "@sim wait 90s\n@sim gsensor shock 0 0 800\n@sim wait 20s\n",
                                                     {{0xb5, half}}, files);
        ASSERT_FALSE(out.empty());
        int st;
        const std::string img = "'" + dir + "/card.img'";
        const long at_ready = number_after(out, "] LockFileSize is 00000   ", "00000   ");
        EXPECT_EQ(uint64_t(at_ready), 2 * old_size) << out;
        const long locked = number_after(out, "] LockFileSize is 222222222   ", "222222222   ");
        EXPECT_GT(uint64_t(locked), 2 * old_size) << out;
        const std::string attrs = zq4sim_test::sh("mattrib -/ -i " + img + " ::/NORMAL", &st);
        ASSERT_EQ(st, 0) << attrs;
        const auto read_only = [&attrs](const std::string &name) { return clip_state(attrs, "::/NORMAL/" + name); };
        // The first clip of this start (named by the clock, which ran on from the preset's start)
        // is the clip before the shock.
        const size_t first = attrs.find("::/NORMAL/2014-");
        ASSERT_NE(first, std::string::npos) << attrs;
        EXPECT_EQ(read_only(attrs.substr(first + 10, attrs.find('\n', first) - first - 10)), 1) << attrs;
        EXPECT_EQ(read_only("2013-5-1-10-1-0.MOV"), 1) << attrs;
        const std::string sizes = zq4sim_test::sh("mdir -i " + img + " ::NORMAL", &st);
        EXPECT_TRUE(std::regex_search(sizes, std::regex(" " + std::to_string(old_size) + " .* 2013-5-1-10-1-0.MOV\n"))) << sizes;
        if (half) {
            EXPECT_EQ(out.find("] LockFileSize is 111111    "), std::string::npos) << out;
            EXPECT_EQ(read_only("2013-5-1-10-0-0.MOV"), 1) << attrs;
        } else {
            const long after = number_after(out, "] LockFileSize is 111111    ", "111111    ");
            EXPECT_EQ(uint64_t(after), uint64_t(locked) - old_size) << out;
            EXPECT_EQ(read_only("2013-5-1-10-0-0.MOV"), -1) << attrs;
            EXPECT_EQ(count(out, "] ====== ASYNC_MGR_MSG_OP_DONE"), 0u) << out;   // not a card-full deletion
        }
        const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
    }
}

// The overlapped pre-record mode ("emergency_type=prec_overlapped"), the G-sensor's sensitivity at
// 2: a shock 30 s into the recording starts the event muxer's clip in D:\EVENT with the frames it
// pre-recorded while the normal clip goes on; a second shock 5 s later is not reported (the event
// clip under way is not extended by it); 20 s after the event the clip ends at its next picture
// group. The event clip holds as many pictures as the movie stream reported at its end,
// a whole 20 s and at most the pre-record window and a second more; its pictures are a run of the
// normal clip's (the two overlap), which stays a whole minute; the file system is sound.
TEST(SimCardvEvent, AShockInTheOverlappedModeWritesAnEventClipBesideTheNormalClip) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-evov-");
    const std::string dir = tmp.path();
    const std::string out = record_in_event_mode(dir, "emergency_type=prec_overlapped",
                                                 "@sim wait 30s\n@sim gsensor shock 0 0 800\n@sim wait 5s\n"
                                                 "@sim gsensor shock 800 0 0\n@sim wait 55s\n");
    ASSERT_FALSE(out.empty());
    // The jolts after the first (the step back, the second shock) are not reported while the
    // event clip runs: one trigger, no refusal.
    EXPECT_EQ(count(out, "Trigger auto lock"), 1u) << out;
    EXPECT_EQ(out.find("under processing"), std::string::npos) << out;
    ASSERT_NO_FATAL_FAILURE(expect_in_order(out, {"] DemoApp emergency type set to EMERGENCY_PREC_OVERLAPPED\x1b",
                                                  "] AV_REC: event muxers pre-record ",
                                                  "] Stream[0] D:\\DCIM\\100MEDIA\\01010000_0001.MOV Opened\x1b",
                                                  "] [Debug - Event recording] Overlapped case. Event recording starts.\x1b",
                                                  "\ndmard05 Trigger auto lock \n",
                                                  "] The event clip filename is D:\\EVENT\\01010000_0001_E0001.MOV\x1b",
                                                  "] Stream[0] D:\\EVENT\\01010000_0001_E0001.MOV Opened\x1b",
                                                  "] [Debug - Event recording] Event recording is going to stop.\x1b",
                                                  "] MMGR Event clip end [0]: vcfno=",
                                                  "] [Debug - Event recording] Event recording stops.\x1b"}));
    EXPECT_EQ(out.find("There might be something wrong"), std::string::npos) << out;
    EXPECT_EQ(out.find("Something error when muxers format change."), std::string::npos) << out;
    const long window_ms = number_after(out, "] AV_REC: event muxers pre-record ", "pre-record ");
    const long reported = number_after(out, "] MMGR Event clip end [0]: ", "vcfno=");
    ASSERT_GT(window_ms, 0) << out;
    int st;
    const std::string img = "'" + dir + "/card.img'";
    EXPECT_EQ(zq4sim_test::sh("mdir -b -i " + img + " ::EVENT", &st), "::/EVENT/01010000_0001_E0001.MOV\n");
    const int frames = probe_clip(dir, img, "::EVENT/01010000_0001_E0001.MOV");
    EXPECT_EQ(frames, reported);
    EXPECT_GE(frames, 600);
    EXPECT_LE(frames, 600 + window_ms * 30 / 1000 + 30);
    const std::vector<std::string> event = picture_digests(dir + "/clip.mov");
    expect_whole_minute(dir, img, "::DCIM/100MEDIA/01010000_0001.MOV");
    const std::vector<std::string> normal = picture_digests(dir + "/clip.mov");
    ASSERT_EQ(event.size(), size_t(frames));
    EXPECT_NE(std::search(normal.begin(), normal.end(), event.begin(), event.end()), normal.end());
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
}

// The overlapped mode after the recording was stopped and started again with the record key (two
// taps: a stopped recording stays stopped until the key starts it; the second comes as soon as the
// stop is done, and the shock at the same time as before): the
// second recording's muxers keep as many sample-table entries in memory as the first one's, so the
// event clip beside the normal clip keeps up with the encoder (no frames pile up in the rings), ends
// about 20 s after the shock and holds as many pictures as the movie stream reported.
TEST(SimCardvEvent, AnOverlappedEventAfterARecordingRestartKeepsUpWithTheEncoder) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-evrs-");
    const std::string dir = tmp.path();
    const std::string out = record_in_event_mode(dir, "emergency_type=prec_overlapped",
                                                 "@sim wait 10s\n@sim key rec tap\n@sim wait 1800ms\n@sim key rec tap\n@sim wait 6200ms\n"
                                                 "@sim gsensor shock 0 0 800\n@sim wait 25s\n");
    ASSERT_FALSE(out.empty());
    ASSERT_NO_FATAL_FAILURE(expect_in_order(out, {"] Stream[0] D:\\DCIM\\100MEDIA\\01010000_0001.MOV Opened\x1b",
                                                  "] Stream[0] D:\\DCIM\\100MEDIA\\01010000_0002.MOV Opened\x1b",
                                                  "\ndmard05 Trigger auto lock \n",
                                                  "] Stream[0] D:\\EVENT\\01010000_0002_E0001.MOV Opened\x1b",
                                                  "] MMGR Event clip end [0]: vcfno=",
                                                  "] [Debug - Event recording] Event recording stops.\x1b"}));
    EXPECT_EQ(out.find("frames waiting, speed up"), std::string::npos) << out;
    EXPECT_EQ(out.find("audio encode descriptors full"), std::string::npos) << out;
    const long event = log_stamp(out, "] [Debug - Event recording] Overlapped case. Event recording starts."),
               stops = log_stamp(out, "] [Debug - Event recording] Event recording stops.");
    ASSERT_GT(event, 0) << out;
    // The clip's seconds are counted on the one-second recording timer: the 20th tick after the
    // shock ends it, 19 to 20 s later depending on where the shock falls between two ticks.
    EXPECT_GE(stops - event, 19000) << out;
    EXPECT_LE(stops - event, 22000) << out;
    const long reported = number_after(out, "] MMGR Event clip end [0]: ", "vcfno=");
    int st;
    const std::string img = "'" + dir + "/card.img'";
    EXPECT_EQ(zq4sim_test::sh("mdir -b -i " + img + " ::EVENT", &st), "::/EVENT/01010000_0002_E0001.MOV\n");
    const int frames = probe_clip(dir, img, "::EVENT/01010000_0002_E0001.MOV");
    EXPECT_EQ(frames, reported);
    EXPECT_GE(frames, 600);
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
}

// The non-overlapped pre-record mode ("emergency_type=prec_non_overlapped"): a shock 30 s into the
// recording splits the normal clip 11 s after the event; the clip that holds the event goes to
// D:\EVENT whole (from its start to the split, the next picture group after the 11 s) and the
// recording goes on in a new normal clip, one whole minute; nothing is written twice.
TEST(SimCardvEvent, AShockInTheNonOverlappedModeMovesTheSplitClipIntoTheEventFolder) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-evnov-");
    const std::string dir = tmp.path();
    const std::string out =
        record_in_event_mode(dir, "emergency_type=prec_non_overlapped", "@sim wait 30s\n@sim gsensor shock 0 0 800\n@sim wait 80s\n");
    ASSERT_FALSE(out.empty());
    ASSERT_NO_FATAL_FAILURE(expect_in_order(out, {"] DemoApp emergency type set to EMERGENCY_PREC_NON_OVERLAPPED\x1b",
                                                  "] Stream[0] D:\\DCIM\\100MEDIA\\01010000_0001.MOV Opened\x1b",
                                                  "] [Debug - Event recording] Non-overlapped case. Event recording starts.\x1b",
                                                  "\ndmard05 Trigger auto lock \n",
                                                  "] The event clip filename is D:\\EVENT\\01010000_0001_E0001.MOV\x1b",
                                                  "] The clip filename is D:\\DCIM\\100MEDIA\\",
                                                  "] [Debug - Event recording] Event recording stops.\x1b"}));
    EXPECT_EQ(out.find("There might be something wrong"), std::string::npos) << out;
    // The split's place: the clip's start and the event as the log stamps them (milliseconds).
    const auto stamp = [&out](const std::string &line) { return log_stamp(out, line); };
    const long opened = stamp("] Stream[0] D:\\DCIM\\100MEDIA\\01010000_0001.MOV Opened"),
               event = stamp("] [Debug - Event recording] Non-overlapped case.");
    ASSERT_GT(opened, 0) << out;
    ASSERT_GT(event, opened) << out;
    int st;
    const std::string img = "'" + dir + "/card.img'";
    EXPECT_EQ(zq4sim_test::sh("mdir -b -i " + img + " ::EVENT", &st), "::/EVENT/01010000_0001_E0001.MOV\n");
    const int frames = probe_clip(dir, img, "::EVENT/01010000_0001_E0001.MOV");
    const long expected = (event - opened + 11000) * 30000 / 1001 / 1000;
    EXPECT_GE(frames, expected - 30) << expected;   // the recording timer's whole seconds
    EXPECT_LE(frames, expected + 45) << expected;   // and the picture group the split waits for
    // The recording went on in a new normal clip, a whole minute; the next one was cut by the power.
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA | sort", &st);
    ASSERT_EQ(count(list, ".MOV\n"), 2u) << list;
    expect_whole_minute(dir, img, list.substr(0, list.find('\n')));
    const std::string o = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
}

// The car's power goes (the USB cable pulled) 20 s into a recording, with the default power-off
// delay of 30 s: the recording goes on for the delay, then the busy recording application is asked
// to stop for the power-off application, which shows its picture for a second and powers the
// board off (a console command then gets no answer), or, with "self_refresh=enable", restarts it.
// The clip that was being written is whole by ffprobe and ffmpeg, and the file system is sound.
TEST(SimCardvPower, PullingTheCarPowerEndsTheClipAndPowersOffAfterTheDelay) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    struct row {
        const char *cmdline;
        bool restarts;
    } rows[] = {{"", false}, {"osd=8bit osd=tv_full self_refresh=enable", true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.cmdline);
        testsupport::temp_dir tmp("zq4sim-unplug-");
        const std::string dir = tmp.path();
        const std::string img = record_on_a_card(dir, "@sim wait 20s\n@sim usb unplug\n@sim wait 40s\ndate\n", r.cmdline);
        const std::string out = zq4sim_test::read_file(dir + "/out.txt");
        auto stamp = [&out](const char *line, size_t from = 0) { return log_stamp(out, line, from); };
        const long pulled = stamp("] usb cable is removed\x1b");
        const long asked = stamp("] App switch is blocked by busy app_id = ");
        const long stopped = stamp("] cur_state = STM_PREVIEW\x1b", out.find("] [app_rec_car_video]Stop record for switch"));
        const long off = stamp("] ======= Power Off =======\x1b");
        ASSERT_GT(pulled, 0) << out;
        // The delay counts 30 ticks of the one-second timer, the first within a second.
        EXPECT_GE(asked - pulled, 29000) << out;
        EXPECT_LE(asked - pulled, 30000) << out;
        EXPECT_GE(stopped, asked) << out;
        EXPECT_GE(off - stopped, 1000) << out;   // the picture's second
        const size_t off_at = out.find("] ======= Power Off =======\x1b");
        ASSERT_NE(off_at, std::string::npos) << out;
        EXPECT_EQ(out.find("] dram = ", off_at) != std::string::npos, r.restarts) << out.substr(off_at);
        if (!r.restarts) {
            EXPECT_EQ(out.find("\nWed Jan", off_at), std::string::npos) << out.substr(off_at);
        }
        int st;
        const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
        ASSERT_EQ(st, 0) << list;
        const size_t last = list.rfind(".MOV\n");
        ASSERT_NE(last, std::string::npos) << list;
        const size_t begin = list.rfind('\n', last) + 1;
        // Recorded from about 4.8 s to the stop: about 46 s of pictures.
        EXPECT_GT(probe_clip(dir, img, list.substr(begin, last + 4 - begin)), 40 * 30) << list;
        const std::string fsck = zq4sim_test::sh("fsck.fat -n " + img + " 2>&1", &st);
        EXPECT_EQ(st, 0) << fsck;
    }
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

// Night mode by the clock (preferences: on, night from 18:00, day from 07:00, recording at
// 1296p, resolution 15): the camera starts at 17:59:45 and records; 18:00 switches to the night
// resolution 7, whose restart waits while the recording runs and comes 3 s after the record key
// stopped it (the night value set, the recording application told, operation 0x13 not built
// yet); at 07:00 the day resolution 15 comes back with its own restart 3 s later.
TEST(SimCardvNight, TheClocksHourSwitchesTheResolutionAndTheRestartWaitsForTheRecordingToStop) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-night-");
    const std::string dir = tmp.path();
    ASSERT_NO_FATAL_FAILURE(zq4sim_test::preset_preferences(dir, {{0xc1, 1}, {0xbf, 18}, {0xc0, 7}, {0x06, 15}}));
    std::ofstream(dir + "/in.txt") << "nvd save pref 0 d:\\pref.bin\n@sim wait 1s\n@sim reset\n@sim usb plug charger\n"
                                      "date -s 2014/05/01 17:59:45\n@sim wait 30s\n@sim key rec tap\n@sim wait 5s\n"
                                      "echo morning\ndate -s 2014/05/02 07:00:00\n@sim wait 5s\n@sim power cut\n";
    const int st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --state state"
                                " --card card.img < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    // The time stamp (ms) of the first line holding `text` after `from`; -1 when none.
    const auto stamp = [&](const std::string &text, size_t from = 0) -> long {
        const size_t at = out.find(text, from);
        if (at == std::string::npos) return -1;
        const size_t open = out.rfind("[", at);
        return open == std::string::npos ? -1 : std::stol(out.substr(open + 1, 8));
    };
    const size_t boot = out.find("] dram = ", out.find("] dram = ") + 1);
    ASSERT_NE(boot, std::string::npos) << out;
    EXPECT_NE(out.find("] The clip filename is D:\\DCIM\\100MEDIA\\05011759_0001.MOV\x1b", boot), std::string::npos) << out;
    const long key = stamp("] application receives user key command 0xD8010011", boot);
    ASSERT_GT(key, 30000) << out;
    const size_t key_at = out.find("] application receives user key command 0xD8010011", boot);
    // Nothing of night mode while the recording ran past 18:00.
    EXPECT_EQ(out.substr(boot, key_at - boot).find("set flick mode"), std::string::npos) << out;
    const long night = stamp("] set flick mode to 6\x1b", key_at);
    EXPECT_GE(night, key + 2750) << out;
    EXPECT_LE(night, key + 4000) << out;
    EXPECT_EQ(stamp("] ####video_res_on_set_bn:sensor_video_res = 7\x1b", key_at), night) << out;
    const size_t morning = out.find("echo morning", key_at);
    ASSERT_NE(morning, std::string::npos) << out;
    EXPECT_EQ(out.substr(key_at, morning - key_at).find("sensor_video_res = 15"), std::string::npos) << out;
    const long day = stamp("] set flick mode to 7\x1b", morning);
    ASSERT_GT(day, night) << out;
    EXPECT_LE(day, night + 3500) << out;   // within the second after the clock was set
    const long restart = stamp("] set flick mode to 6\x1b", morning);
    EXPECT_GE(restart, day + 2750) << out;
    EXPECT_LE(restart, day + 3250) << out;
    EXPECT_EQ(stamp("] ####video_res_on_set_bn:sensor_video_res = 15\x1b", morning), restart) << out;
}

// A record resolution change while the camera runs (operation 0x13, here by night mode: the
// day resolution 15 in byte 6, night from 18:00) gives the following clips the new resolution's
// size: the AV pipe's preview is set up again with it and the encoder scales the new sensor
// mode's capture into it. The camera records the stored day resolution, 1280 x 720 at 60 frames,
// until the record key stops it after 18:00; the night switch to 7 follows; the next recording is
// 1920 x 1080 at 30 frames and whole.
TEST(SimCardvRes, ARecordResolutionChangeGivesTheNextClipsItsSize) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mdir", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-res-");
    const std::string dir = tmp.path();
    const std::string out = record_in_event_mode(
        dir, "", "date -s 2014/05/01 17:59:45\n@sim wait 20s\n@sim key rec tap\n@sim wait 6s\n@sim key rec tap\n"
                 "@sim wait 8s\n@sim key rec tap\n@sim wait 2s\n",
        {{0xc1, 1}, {0xbf, 18}, {0xc0, 7}, {0x06, 15}});
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.find("] ####video_res_on_set_bn:sensor_video_res = 7\x1b"), std::string::npos) << out;
    int st;
    const std::string img = "'" + dir + "/card.img'";
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    std::vector<std::string> clips;
    static const std::regex mov("[^\n]*\\.MOV");
    for (std::sregex_iterator it(list.begin(), list.end(), mov), end; it != end; ++it) clips.push_back(it->str());
    std::sort(clips.begin(), clips.end());
    ASSERT_EQ(clips.size(), 2u) << list;
    const char *sizes[] = {"1280,720\n", "1920,1080\n"}, *rates[] = {"60000/1001", "30000/1001"};
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(clips[i]);
        std::string rate;
        ASSERT_GT(probe_clip(dir, img, clips[i], &rate), 0);
        EXPECT_EQ(rate, rates[i]);
        EXPECT_EQ(clip_size(dir), sizes[i]);
    }
}

// The stored record resolution (preference byte 6) is the one the camera records after a restart:
// the sensor starts in its mode and the recorder's main stream takes its size and rate. Stored 16
// records 1280 x 720; stored 3 (1920 x 1080 at 60 frames, the default) asks for a capability the
// DSP does not grant and becomes 6, 1920 x 1080 at 30 frames. ffprobe and ffmpeg read the clip.
TEST(SimCardvRes, TheStoredRecordResolutionIsRecordedAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    struct row {
        unsigned stored;
        const char *size, *rate;
    };
    for (const row &r : {row{16, "1280,720\n", "30000/1001"}, row{3, "1920,1080\n", "30000/1001"}}) {
        SCOPED_TRACE(r.stored);
        testsupport::temp_dir tmp("zq4sim-res-");
        const std::string dir = tmp.path();
        const std::string out = record_in_event_mode(dir, "", "@sim wait 8s\n@sim key rec tap\n@sim wait 2s\n", {{0x06, r.stored}});
        ASSERT_FALSE(out.empty());
        const std::string img = "'" + dir + "/card.img'";
        const std::string clip = zq4sim_test::copy_first_clip(dir + "/card.img", dir + "/first.mov");
        ASSERT_FALSE(clip.empty()) << out;
        std::string rate;
        EXPECT_GT(probe_clip(dir, img, clip, &rate), 0);
        EXPECT_EQ(rate, r.rate);
        EXPECT_EQ(clip_size(dir), r.size);
    }
}

// The video stamp on (preference 0x43 = 3): the recording lays the three lines out on the stamp
// canvas, which the camera started at boot, and every second draws them and hands them to the
// encoder as the main stream's blend; no graphics command is refused on the way (the canvas used
// to refuse each stamp command, nine a second) and the recorder takes the blend list; the clip
// is whole.
TEST(SimCardvStamp, TheVideoStampIsDrawnAndHandedToTheEncoderWithoutAGraphicsError) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-stamp-");
    const std::string dir = tmp.path();
    const std::string out = record_in_event_mode(dir, "", "@sim wait 8s\n@sim key rec tap\n@sim wait 3s\n", {{0x43, 3}});
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(std::regex_search(out, std::regex("date w is [1-9][0-9]*  h is 36"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("s w is [1-9][0-9]*  h is 36"))) << out;
    for (const char *bad : {"mw/graphics/g2/", "G_IMPL_ERR", "UDF_ERR", "[G2 check] Something wrong", "AV_REC: cmd ba001091",
                            "in av_pipeline is not allowed", "memory canvas not built", "stamp: no memory canvas"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;
    int st;
    const std::string img = "'" + dir + "/card.img'";
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    EXPECT_GT(probe_clip(dir, img, list.substr(0, list.find('\n'))), 0) << list;
    // The pictures: the date and time line stands white over the scene at the bottom right of
    // the 2560 x 1080 picture, in the ROM's font at 36 pixels; frames a second apart show the
    // line of their second. Each frame's line (its bright pixels) is matched against the line
    // rendered for every second of the minute: the best matches are consecutive seconds and
    // cover the rendering nearly whole.
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"convert", "fc-match"}));
    zq4sim_test::sh("mcopy -o -i " + img + " '" + list.substr(0, list.find('\n')) + "' '" + dir + "/clip.mov'", &st);
    ASSERT_EQ(st, 0);
    // lines.sh DIR: each frame's line box (BOX t w h x y); then for each second s of the minute
    // the seconds' two digits of the rendering and of each frame's line, their bright pixels
    // and those both have (SCORE t s r b both); with "full t s" the whole line instead.
    std::ofstream(dir + "/lines.sh")
        << "set -e\ncd \"$1\"\nF=$(fc-match -f '%{file}' 'Liberation Mono:style=Regular')\n"
           "n() { convert \"$@\" -format '%[fx:round(mean*w*h)]' info:; }\n"
           "render() { convert -size 700x80 xc:black -font \"$F\" -pointsize 36 -fill white -annotate +10+50 "
           "\"2014/01/01 00:00:$1\" -threshold 50% -trim +repage r.pgm; }\n"
           "if [ \"$2\" = full ]; then render $4; echo \"FULL $3 $(n r.pgm) $(n r.pgm b$3.pgm -compose multiply -composite)\"; "
           "exit 0; fi\n"
           "for t in 3 4; do\n"
           "  ffmpeg -v error -y -ss $t -i clip.mov -frames:v 1 -pix_fmt gray f$t.pgm\n"
           "  convert f$t.pgm -crop 660x56+1900+920 +repage -threshold 60% -trim -format \"BOX $t %w %h %X %Y\\n\" info:\n"
           "  convert f$t.pgm -crop 660x56+1900+920 +repage -threshold 60% -trim +repage b$t.pgm\n"
           "  convert b$t.pgm -gravity east -crop 46x27+0+0 +repage d$t.pgm\n"
           "  eval d$t=$(n d$t.pgm)\n"
           "done\n"
           "for s in $(seq -w 0 59); do\n"
           "  r=$(convert -size 700x80 xc:black -font \"$F\" -pointsize 36 -fill white -annotate +10+50 \"2014/01/01 00:00:$s\" "
           "-threshold 50% -trim +repage -gravity east -crop 46x27+0+0 +repage -write rd.pgm -format '%[fx:round(mean*w*h)]' info:)\n"
           "  echo \"SCORE 3 $s $r $d3 $(n rd.pgm d3.pgm -compose multiply -composite)\"\n"
           "  echo \"SCORE 4 $s $r $d4 $(n rd.pgm d4.pgm -compose multiply -composite)\"\n"
           "done\n";
    const std::string lines = zq4sim_test::sh("sh '" + dir + "/lines.sh' '" + dir + "'", &st);
    ASSERT_EQ(st, 0) << lines;
    std::istringstream in(lines);
    std::string word;
    double best[2] = {0, 0};
    int best_s[2] = {-1, -1}, boxes = 0;
    while (in >> word) {
        if (word == "BOX") {
            int t, w, h, x, y;
            in >> t >> w >> h >> x >> y;
            // "2014/01/01 00:00:00" rendered is 412 x 27; the line starts about 44 pixels in.
            EXPECT_NEAR(w, 412, 8) << lines;
            EXPECT_NEAR(h, 27, 3) << lines;
            EXPECT_NEAR(x, 44, 8) << lines;
            boxes++;
        } else if (word == "SCORE") {
            int t, s;
            double r, b, both;
            in >> t >> s >> r >> b >> both;
            const double iou = both / (r + b - both);
            if (iou > best[t - 3]) best[t - 3] = iou, best_s[t - 3] = s;
        }
    }
    EXPECT_EQ(boxes, 2) << lines;
    ASSERT_GE(best_s[0], 0) << lines;
    ASSERT_GE(best_s[1], 0) << lines;
    EXPECT_EQ(best_s[1], (best_s[0] + 1) % 60) << lines;
    // The whole line of each frame's second: the rendering's pixels nearly all bright in the frame.
    for (int i = 0; i < 2; i++) {
        char two[3];
        snprintf(two, sizeof two, "%02d", best_s[i]);
        const std::string full = zq4sim_test::sh("sh '" + dir + "/lines.sh' '" + dir + "' full " + std::to_string(i + 3) + " " + two, &st);
        double r = 0, both = 0;
        int t = 0;
        ASSERT_EQ(std::sscanf(full.c_str(), "FULL %d %lf %lf", &t, &r, &both), 3) << full;
        EXPECT_GT(both / r, 0.85) << full;
    }
}

// The photo stamp on (preference 0x42 = 1, the date and time line): a picture taken in photo mode
// carries the line burnt in at the bottom right of its 2688 x 1512 main picture, in the ROM's
// font at 1512 / 24 = 63 pixels, the time of the picture: the line's bright pixels form a box of
// the rendered line's size and cover the rendering of one second of the first minute nearly
// whole. The screennail (960 x 540) has its own, smaller line at its bottom right.
TEST(SimCardvStamp, APhotographCarriesTheDateAndTimeLine) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mdir", "exiftool", "convert", "fc-match"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-pstamp-");
    const std::string dir = tmp.path();
    const std::string out = record_in_event_mode(
        dir, "", "@sim wait 8s\n@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n@sim key rec tap\n@sim wait 15s\n",
        {{0x42, 1}});
    ASSERT_FALSE(out.empty());
    for (const char *bad : {"mw/graphics/g2/", "G_IMPL_ERR", "UDF_ERR", "in photo_pipeline is not allowed", "in av_pipeline is not allowed",
                            "photo recorder command ba001091"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;
    int st;
    const std::string img = "'" + dir + "/card.img'";
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(list, m, std::regex("[^\n]*\\.JPG"))) << list;
    zq4sim_test::sh("mcopy -o -i " + img + " '" + m.str(0) + "' '" + dir + "/photo.jpg'", &st);
    ASSERT_EQ(st, 0);
    // stamp.sh DIR: the main picture's bottom right (from x 1500, y 1280) thresholded and trimmed
    // (BOX w h x y), the rendering's size (REN w h) and, for each second of the first minute, the
    // rendering's bright pixels and those the picture has too, the line aligned at its box's
    // top left (COVER s r both); the screennail's bottom right (SBOX w h x y).
    std::ofstream(dir + "/stamp.sh")
        << "set -e\ncd \"$1\"\nF=$(fc-match -f '%{file}' 'Liberation Mono:style=Regular')\n"
           "n() { convert \"$@\" -format '%[fx:round(mean*w*h)]' info:; }\n"
           "convert photo.jpg -colorspace gray -crop 1188x232+1500+1280 +repage -threshold 60% -trim -format 'BOX %w %h %X %Y\\n' info:\n"
           "convert photo.jpg -colorspace gray -crop 1188x232+1500+1280 +repage -threshold 60% -trim +repage b.pgm\n"
           "exiftool -b -PreviewImage photo.jpg > screen.jpg\n"
           "convert screen.jpg -colorspace gray -crop 420x100+540+440 +repage -threshold 60% -trim -format 'SBOX %w %h %X %Y\\n' info:\n"
           "for s in $(seq -w 0 59); do\n"
           "  convert -size 1400x160 xc:black -font \"$F\" -pointsize 63 -fill white -annotate +10+100 \"2014/01/01 00:00:$s\" "
           "-threshold 50% -trim +repage r.pgm\n"
           "  [ $s = 00 ] && convert r.pgm -format 'REN %w %h\\n' info:\n"
           "  convert b.pgm r.pgm -compose multiply -composite both.pgm\n"
           "  echo \"COVER $s $(n r.pgm) $(n both.pgm)\"\n"
           "done\n";
    const std::string lines = zq4sim_test::sh("sh '" + dir + "/stamp.sh' '" + dir + "'", &st);
    ASSERT_EQ(st, 0) << lines;
    std::istringstream in(lines);
    std::string word;
    int bw = 0, bh = 0, rw = 0, rh = 0, sw = 0, sh = 0, best_s = -1;
    double best = 0;
    while (in >> word) {
        int x, y;
        if (word == "BOX") in >> bw >> bh >> x >> y;
        else if (word == "REN") in >> rw >> rh;
        else if (word == "SBOX") in >> sw >> sh >> x >> y;
        else if (word == "COVER") {
            int s;
            double r, both;
            in >> s >> r >> both;
            if (r > 0 && both / r > best) best = both / r, best_s = s;
        }
    }
    ASSERT_GT(rw, 0) << lines;
    EXPECT_NEAR(bw, rw, 12) << lines;
    EXPECT_NEAR(bh, rh, 5) << lines;
    EXPECT_GE(best_s, 0) << lines;
    EXPECT_GT(best, 0.85) << lines;
    // The screennail's line: 540 / 24 = 22 pixels high, about a third of the main one's width.
    EXPECT_NEAR(sh, 16, 5) << lines;
    EXPECT_NEAR(sw, rw * 22 / 63, 20) << lines;
}

}  // namespace

namespace {

// An NMEA sentence with its checksum ("$BODY*HH").
std::string nmea(const std::string &body) {
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char cs[8];
    snprintf(cs, sizeof cs, "*%02X", x);
    return "$" + body + cs;
}

// The recording's data track as ffmpeg copies the clip's text track out: each sample a 16-bit
// big-endian length and its bytes, which start with a NUL. A file's first sample holds the nine
// key digits and every later one the G-sensor reading and the GPS sentence, each byte but CR and
// LF raised by the key's offset (the sum of the digits). Gives the sentences, one a line;
// `samples` the count of samples after the key.
std::string decode_data_track(const std::string &raw, int *samples) {
    std::vector<std::string> s;
    for (size_t at = 0; at + 2 <= raw.size();) {
        const size_t n = (static_cast<unsigned char>(raw[at]) << 8) | static_cast<unsigned char>(raw[at + 1]);
        if (n == 0 || at + 2 + n > raw.size() || raw[at + 2] != '\0') break;
        s.push_back(raw.substr(at + 3, n - 1));
        at += 2 + n;
    }
    *samples = 0;
    if (s.empty() || s[0].size() != 10 || s[0][9] != '\n') return "";
    unsigned offset = 0;
    for (int i = 0; i < 9; i++) {
        if (s[0][i] < '1' || s[0][i] > '9') return "";
        offset += static_cast<unsigned>(s[0][i] - '0');
    }
    std::string text;
    for (size_t i = 1; i < s.size(); i++) {
        std::string line;
        for (char c : s[i])
            line += c == '\r' || c == '\n' ? c : static_cast<char>(static_cast<unsigned char>(c) - offset);
        ++*samples;
        // x, y and z of the G-sensor, then the sentence.
        const size_t t = line.rfind('\t');
        if (t != std::string::npos) text += line.substr(t + 1);
    }
    return text;
}

}  // namespace

// A drive fed to the GPS receiver while the camera records by itself: each one-minute clip carries
// its data track (a QuickTime text track in a MOV clip, one sample a second), which the decoder
// reads as the receiver's RMC sentences from the clip alone (the second clip, split from the first,
// has a key of its own); gpsbabel reads them as NMEA and finds the fed positions, in order, the
// second clip's after the first's.
TEST(SimCardvGps, TheClipsDataTrackCarriesTheFedPositionsThatGpsbabelReads) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "ffprobe", "ffmpeg", "gpsbabel"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-gps-");
    const std::string dir = tmp.path();
    // One fix a second for 135 s, moving north-east by 0.01' a second.
    std::vector<std::pair<double, double>> fed;   // latitude, longitude in degrees
    {
        std::ofstream f(dir + "/drive.nmea", std::ios::binary);
        for (int i = 0; i < 135; i++) {
            char body[128], lat[16], lon[16];
            snprintf(lat, sizeof lat, "%06.3f", 7.038 + i * 0.01);
            snprintf(lon, sizeof lon, "%06.3f", 31.0 + i * 0.01);
            snprintf(body, sizeof body, "GPRMC,12%02d%02d,A,48%s,N,011%s,E,022.4,084.4,280216,,,A", i / 60, i % 60, lat, lon);
            fed.push_back({48 + std::stod(lat) / 60, 11 + std::stod(lon) / 60});
            f << "@" << i << "s " << nmea(body) << "\r\n";
        }
    }
    // The power goes while the third clip records: the first two are whole.
    const std::string img = record_on_a_card(dir, "@sim gps feed drive.nmea\n@sim wait 131s\n@sim power cut\n", "");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    EXPECT_EQ(out.find("No EXT was registered."), std::string::npos) << out;
    EXPECT_EQ(out.find("Register GPS external track fail"), std::string::npos) << out;
    int st;
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    size_t from = 0;   // the fed positions already found in an earlier clip
    for (const char *number : {"0001", "0002"}) {
        SCOPED_TRACE(number);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(list, m, std::regex(std::string("[^\n]*_") + number + "\\.MOV"))) << list;
        const std::string f = dir + "/clip.mov";
        ASSERT_EQ(zq4sim_test::sh("mcopy -o -n -i " + img + " '" + m.str(0) + "' '" + f + "'", &st), "");
        const std::string streams = zq4sim_test::sh("ffprobe -v error -show_entries stream=codec_type,codec_tag_string -of csv=p=0 '" +
                                                    f + "'", &st);
        // The MOV muxer writes the data track as a QuickTime text track.
        EXPECT_EQ(streams, "video,avc1\naudio,mp4a\nsubtitle,text\n");
        const std::string raw = dir + "/gps.bin";
        ASSERT_EQ(zq4sim_test::sh("ffmpeg -v error -y -i '" + f + "' -map 0:s -c copy -f data '" + raw + "' 2>&1", &st), "");
        int samples = 0;
        const std::string text = decode_data_track(zq4sim_test::read_file(raw), &samples);
        // A one-minute clip: a sample a second.
        EXPECT_GE(samples, 58) << text;
        EXPECT_LE(samples, 61) << text;
        std::ofstream(dir + "/track.nmea", std::ios::binary) << text;
        const std::string csv = zq4sim_test::sh("gpsbabel -t -i nmea -f '" + dir + "/track.nmea' -o unicsv -F - 2>&1", &st);
        ASSERT_EQ(st, 0) << csv;
        // Each point of the track is one of the fed positions, later ones after earlier ones.
        std::vector<std::pair<double, double>> got;
        std::istringstream lines(csv);
        std::string line;
        std::getline(lines, line);   // the header
        EXPECT_EQ(line.rfind("No,Latitude,Longitude", 0), 0u) << csv;
        while (std::getline(lines, line)) {
            std::vector<std::string> col;
            std::istringstream cells(line);
            for (std::string c; std::getline(cells, c, ',');) col.push_back(c);
            ASSERT_GE(col.size(), 3u) << line;
            got.push_back({std::stod(col[1]), std::stod(col[2])});
        }
        EXPECT_GE(got.size(), 50u) << csv << text;
        const size_t first = from;
        for (const auto &p : got) {
            const auto it = std::find_if(fed.begin() + static_cast<long>(from), fed.end(), [&](const std::pair<double, double> &q) {
                return std::fabs(q.first - p.first) < 2e-6 && std::fabs(q.second - p.second) < 2e-6;
            });
            ASSERT_NE(it, fed.end()) << p.first << "," << p.second << "\n" << csv;
            from = static_cast<size_t>(it - fed.begin()) + 1;
        }
        // The clip's positions follow on from the previous clip's, within a couple of seconds.
        if (first > 0 && !got.empty()) {
            const auto it = std::find_if(fed.begin(), fed.end(), [&](const std::pair<double, double> &q) {
                return std::fabs(q.first - got[0].first) < 2e-6 && std::fabs(q.second - got[0].second) < 2e-6;
            });
            EXPECT_LE(static_cast<size_t>(it - fed.begin()), first + 2) << csv;
        }
    }
}
