// Benchmarks of the car file layer and the loop recording's card-full handling at the zq4sim
// console, on virtual time (the log's millisecond stamps):
// - the card-ready refresh of a NORMAL folder holding 10000 clips, each a minute later than the
//   one before (every sorted insertion walks the whole list): from "Set refreshing: 1" to
//   "Set refreshing: 0";
// - the time from the recorder's storage warning (0xba00001a, "[REC_CAR_VIDEO] STORAGE_RUNOUT")
//   to the deletion's completion ("ASYNC_MGR_MSG_OP_DONE") while the muxer is held, with 0, 200
//   and 1000 locked clips ahead of the oldest unlocked one (one mode read each), at the camera's
//   bit-rate selection 0, the highest of its table (18 Mbit/s); the encoder's rings must not fill
//   while the muxer is held ("frames waiting").
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "card_image.h"
#include "sim_card_dir.h"
#include "testsupport/bench_proc.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::read_file;
using zq4sim_test::sh;

// A 4 GB card image `dir`/card.img whose NORMAL folder holds `n` clips of one cluster
// ("C00001.MOV" and on), one minute apart from 2013-05-01 10:00, the first `locked` of them
// read-only, then one unlocked; a filler leaves about `room` bytes free (0: no filler).
std::string make_card(const std::string &dir, int n, int locked, uint64_t room) {
    int st;
    std::string o = sh("cd '" + dir + "' && rm -rf src && mkdir src && mkfs.fat -F 32 -s 64 -C card.img " +
                       std::to_string(4096 * 1024) + " && mmd -i card.img ::NORMAL", &st);
    if (st) return o;
    std::tm tm{};
    tm.tm_year = 113, tm.tm_mon = 4, tm.tm_mday = 1, tm.tm_hour = 10;
    const time_t t0 = timegm(&tm);
    for (int i = 0; i < n; i++) {
        char base[16];
        snprintf(base, sizeof base, "C%05d.MOV", i + 1);
        const std::string name = dir + "/src/" + base;
        std::ofstream(name) << "clip";
        const utimbuf when{t0 + 60 * i, t0 + 60 * i};
        utime(name.c_str(), &when);
    }
    if (n) {
        o = sh("cd '" + dir + "' && TZ=UTC mcopy -m -i card.img src/*.MOV ::NORMAL/", &st);
        if (st) return o;
    }
    for (int i = 0; i < locked; i += 500) {
        std::string names;
        for (int k = i; k < locked && k < i + 500; k++) {
            char name[32];
            snprintf(name, sizeof name, " ::NORMAL/C%05d.MOV", k + 1);
            names += name;
        }
        o = sh("cd '" + dir + "' && mattrib -i card.img +r" + names, &st);
        if (st) return o;
    }
    if (room) {
        const std::string listing = sh("mdir -i '" + dir + "/card.img' ::");
        std::smatch m;
        if (!std::regex_search(listing, m, std::regex("([0-9 ]+) bytes free"))) return listing;
        std::string digits = m[1];
        digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
        const uint64_t MB = 1ull << 20, free_now = std::stoull(digits);
        return cardimg::add(dir + "/card.img", dir, {{"/FILLER.BIN", "2013-05-01 09:00:00", (free_now - room) & ~(MB - 1), "", false}});
    }
    return "";
}

// The camera with a charger on `dir`/card.img and the car file layer for `input`; its log.
std::string run(const std::string &dir, const std::string &input) {
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n" << input << "@sim power cut\n";
    int st;
    const std::string o = sh("cd '" + dir + "' && timeout 600 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                             " --cmdline 'osd=8bit osd=tv_full c_dcf=enable' < in.txt > out.txt 2> err.txt", &st);
    EXPECT_EQ(st, 0) << o << read_file(dir + "/err.txt");
    return read_file(dir + "/out.txt");
}

// The millisecond stamps of every line holding `what`.
std::vector<long> stamps(const std::string &out, const std::string &what) {
    std::vector<long> v;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
        if (at >= 9 && out[at - 9] == '[') v.push_back(std::stol(out.substr(at - 8, 8)));
    return v;
}

TEST(CardFullBench, RefreshOfTenThousandClips) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "mmd", "mattrib"}));
    testsupport::temp_dir tmp("zq4bench-refresh-");
    ASSERT_EQ(make_card(tmp.path(), 10000, 0, 0), "");
    const std::string out = run(tmp.path(), "@sim wait 10s\n");
    const std::vector<long> on = stamps(out, "] [RiviZoz - Card] Set refreshing: 1"), off = stamps(out, "] [RiviZoz - Card] Set refreshing: 0");
    ASSERT_EQ(on.size(), 1u) << out;
    ASSERT_EQ(off.size(), 1u) << out;
    EXPECT_EQ(out.find("MEMORY Full!!"), std::string::npos);
    std::printf("car file layer: the card-ready refresh of a NORMAL folder of 10000 clips (dated in scan order, each "
                "insertion walking the list) takes %ld ms of virtual time\n", off[0] - on[0]);
}

TEST(CardFullBench, WarningToDeletionWithLeadingLockedClips) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "mmd", "mattrib"}));
    const double load0 = testsupport::bench::load_now();
    for (const int locked : {0, 200, 1000}) {
        SCOPED_TRACE(locked);
        testsupport::temp_dir tmp("zq4bench-cardfull-");
        ASSERT_EQ(make_card(tmp.path(), locked + 1, locked, 60ull << 20), "");
        const std::string out = run(tmp.path(), "@sim wait 150s\n");
        const std::vector<long> warned = stamps(out, "] [REC_CAR_VIDEO] STORAGE_RUNOUT\x1b"),
                                done = stamps(out, "] ====== ASYNC_MGR_MSG_OP_DONE  ASYNC_OP_DMF_FDEL");
        ASSERT_GE(warned.size(), 1u) << out;
        ASSERT_GE(done.size(), 1u) << out;
        long worst = 0;
        for (size_t i = 0; i < warned.size() && i < done.size(); i++) worst = std::max(worst, done[i] - warned[i]);
        EXPECT_EQ(out.find("frames waiting"), std::string::npos) << out;
        // The oldest unlocked clip went, every locked one stayed.
        char unlocked[32];
        snprintf(unlocked, sizeof unlocked, "/NORMAL/C%05d.MOV\n", locked + 1);
        const std::string card = sh("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + tmp.path() + "/card.img' ::NORMAL");
        EXPECT_EQ(card.find(unlocked), std::string::npos) << card;
        EXPECT_EQ(count(card, "/NORMAL/C"), size_t(locked)) << card;
        std::printf("card full, %4d locked clips ahead of the oldest unlocked one: %ld ms of virtual time from the storage "
                    "warning to the deletion's completion (the first), %ld ms at worst over %zu deletions (load average "
                    "%.1f)\n",
                    locked, done[0] - warned[0], worst, done.size(), load0);
    }
}

}  // namespace
