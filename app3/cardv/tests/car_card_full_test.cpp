// Loop recording's card-full handling and the lock quota over the car file layer on a FAT32
// card image: the oldest unlocked clip is deleted through the asynchronous operation manager
// while the muxer is held, and the card's contents (mdir, mattrib, fsck.fat) show what went.
#include <algorithm>
#include <string>
#include <vector>

#include "car_card_fixture.h"

namespace {

using cartest::sh;

std::vector<std::string> &calls()
{
    static std::vector<std::string> v;
    return v;
}
void note(const std::string &s) { calls().push_back(s); }
std::string str(UW a, UW b) { return std::to_string(static_cast<INT>(a)) + "," + std::to_string(static_cast<INT>(b)); }

int fake_op(UW id, UW p1, UW p2)
{
    char b[48];
    snprintf(b, sizeof b, "op(0x%x,%d)", static_cast<unsigned>(id), static_cast<int>(p1));
    note(b);
    return 0;
}

}  // namespace

extern "C" int __real_VQP_recorder_cmd(UW cmd, UW a, UW b);
extern "C" int __wrap_VQP_recorder_cmd(UW cmd, UW a, UW b)
{
    char t[48];
    snprintf(t, sizeof t, "rec(0x%x,%s)", static_cast<unsigned>(cmd), str(a, b).c_str());
    note(t);
    return 0;
}
extern "C" int app_sound_play(UW sound, int start)
{
    note("sound(" + str(sound, static_cast<UW>(start)) + ")");
    return 0;
}

namespace {

// One case: the clips on the card (oldest first) and which of them are read-only.
struct clip {
    const char *name;
    const char *date;
    bool locked;
    unsigned bytes;
};

class CarCardFull : public cartest::CarCard {
protected:
    void card_with(const std::vector<clip> &clips)
    {
        ::unlink(img.c_str());   // a case's card of its own
        std::string s = "cd '" + dir + "' && rm -rf src && mkdir src && mmd -i '" + img + "' ::/NORMAL";
        for (const clip &c : clips) {
            s += " && head -c " + std::to_string(c.bytes) + " /dev/zero > src/" + c.name + " && touch -d '" + c.date +
                 "' src/" + c.name + " && mcopy -m -i '" + img + "' src/" + c.name + " ::/NORMAL/";
            if (c.locked)
                s += " && mattrib -i '" + img + "' +r ::/NORMAL/" + c.name;
        }
        card(s);
    }
    static void start_app(INT auto_delete)
    {
        choose_layer("c_dcf=enable");
        start_recording(auto_delete, fake_op);
        calls().clear();
    }
};

const std::vector<clip> four = {
    {"A.MP4", "2020-01-01 10:00:00", false, 1000},
    {"B.MP4", "2020-01-01 10:01:00", false, 2000},
    {"C.MP4", "2020-01-01 10:02:00", false, 3000},
    {"D.MP4", "2020-01-01 10:03:00", false, 4000},
};

std::vector<clip> locking(std::vector<clip> v, std::initializer_list<int> which)
{
    for (int i : which)
        v[static_cast<size_t>(i)].locked = true;
    return v;
}

struct full_case {
    const char *what;
    std::vector<clip> clips;
    INT auto_delete;
    int reports;                        // card-full reports before the manager runs
    std::vector<std::string> gone;      // clips deleted
    std::vector<std::string> want;      // the calls, in order
    const char *line;                   // a log line that must appear ("" none)
};

TEST_F(CarCardFull, TableOfCases)
{
    const std::string hold = "rec(0xba001121,0,0)", release = "rec(0xba001121,0,1)";
    const std::string warn = "op(0x41,6)", sound = "sound(0,1)", stop = "op(0x1,0)";
    const std::vector<full_case> cases = {
        {"the oldest unlocked clip", four, 5, 1, {"A.MP4"}, {hold, release},
         "====== ASYNC_MGR_MSG_OP_DONE  ASYNC_OP_DMF_FDEL"},
        {"the two oldest locked: the third", locking(four, {0, 1}), 5, 1, {"C.MP4"}, {hold, release}, ""},
        {"a second report while queued", four, 5, 2, {"A.MP4"}, {hold, release},
         "ASYNC is busy, skip the rec_car_video_card_full_handling for this time"},
        {"one clip left: recording stops", {four[0]}, 5, 1, {}, {stop}, ""},
        {"loop recording off", four, 0, 1, {}, {warn, sound, stop}, ""},
        {"every clip locked, below the quota", locking(four, {0, 1, 2, 3}), 5, 1, {}, {warn, sound, stop}, ""},
    };
    for (const full_case &c : cases) {
        SCOPED_TRACE(c.what);
        card_with(c.clips);
        static const full_case *now;
        now = &c;
        with_big_card([this] {
            start_app(now->auto_delete);
            for (int i = 0; i < now->reports; i++)
                EXPECT_EQ(rec_car_video_card_full_handling(), 0);
            complete();
            EXPECT_EQ(calls(), now->want);
            EXPECT_EQ(rec_car_video.delete_busy, 0);
            if (now->line[0]) {
                EXPECT_TRUE(logged_has(now->line));
            }
        });
        for (const clip &k : c.clips) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), k.name) != c.gone.end();
            EXPECT_EQ(on_card(k.name), !gone) << k.name << "\n" << names();
        }
        EXPECT_EQ(fsck(), "");
        TearDown();
        SetUp();
    }
}

// In preview with the automatic recording on, the end of a deletion starts recording again
// (operation 0); after a failed start it leaves the restart to the start retry's timer, so that
// a start failing on a card made full again does not delete one clip after another.
TEST_F(CarCardFull, ADeletionRestartsRecordingUnlessTheLastStartFailed)
{
    card_with(four);
    static std::vector<std::string> first, second;
    static bool retry_armed;
    with_big_card([this] {
        start_app(5);
        app_status.auto_record = 1;
        rec_car_video.state = REC_STATE_PREVIEW;
        EXPECT_EQ(rec_car_video_card_full_handling(), 0);
        complete();
        first = calls();
        calls().clear();
        rec_car_video.record_time = 2;
        rec_car_video_recording_ended();   // a start that failed in its first seconds
        EXPECT_EQ(rec_car_video_card_full_handling(), 0);
        complete();
        second = calls();
        retry_armed = logged_has("[REC_CAR_VIDEO] Record start failed (1 of 3): next try in 2 s");
        app_timer_unregister(1, rec_car_video_start_retry_timer);
        rec_car_video_card_ready();   // a card ready clears the count
        app_timer_unregister(1, app_rec_dsc_video_auto_record_timer);
        app_status.auto_record = 0;
    });
    const std::string hold = "rec(0xba001121,0,0)", release = "rec(0xba001121,0,1)";
    EXPECT_EQ(first, (std::vector<std::string>{hold, release, "op(0x0,0)"}));
    EXPECT_EQ(second, (std::vector<std::string>{hold, release}));
    EXPECT_TRUE(retry_armed);
    EXPECT_FALSE(on_card("A.MP4"));
    EXPECT_FALSE(on_card("B.MP4"));
    EXPECT_EQ(fsck(), "");
}

TEST_F(CarCardFull, LockedTotalAndQuota)
{
    // B.MP4 and C.MP4 are read-only: 2000 + 3000 bytes, as mdir lists them.
    card_with(locking(four, {1, 2}));
    static uint64_t at_ready;
    static int step_small, step_big, step_half;
    with_big_card([this] {
        start_app(5);
        rec_car_video_on_message(HMSG_DCF_SLOT_IDLE, 0, 0);   // card ready
        at_ready = rec_car_video_locked_total();
        EXPECT_TRUE(logged_has("LockFileSize is 00000   5000"));
        // A 32 GB card: the quota is a quarter, 8 GB; the locked total within it deletes nothing.
        rec_car_video.card_capacity_kb = 32ull * 1024 * 1024;
        step_small = rec_car_video_lock_quota_step();
        // More than 8 GB locked (the lock steps' count): the oldest locked clip is unlocked and
        // deleted, without the recorder hold.
        rec_car_video_locked_add(9ll << 30);
        app_pref[CARDV_PREF_LOCK_QUOTA_HALF] = 1;   // half the card: 16 GB, still within
        step_half = rec_car_video_lock_quota_step();
        app_pref[CARDV_PREF_LOCK_QUOTA_HALF] = 0;
        step_big = rec_car_video_lock_quota_step();
        EXPECT_TRUE(logged_has("LockFileSize is 111111    " + std::to_string((9ull << 30) + 3000)));
        complete();
        EXPECT_TRUE(calls().empty()) << calls().size();
        // A card-full deletion queued with the quota's: only its own completion releases the hold.
        rec_car_video_locked_add(9ll << 30);
        EXPECT_EQ(rec_car_video_lock_quota_step(), 1);   // C.MP4
        EXPECT_EQ(rec_car_video_card_full_handling(), 0); // A.MP4
        complete(1);   // the quota's deletion: the muxer stays held
        EXPECT_EQ(calls(), std::vector<std::string>{"rec(0xba001121,0,0)"});
        EXPECT_EQ(rec_car_video.delete_busy, 1);
        complete();
        const std::vector<std::string> want = {"rec(0xba001121,0,0)", "rec(0xba001121,0,1)"};
        EXPECT_EQ(calls(), want);
    });
    EXPECT_EQ(at_ready, 5000u);
    EXPECT_EQ(step_small, 0);
    EXPECT_EQ(step_half, 0);
    EXPECT_EQ(step_big, 1);
    EXPECT_FALSE(on_card("A.MP4"));
    EXPECT_FALSE(on_card("B.MP4"));
    EXPECT_FALSE(on_card("C.MP4"));
    EXPECT_TRUE(on_card("D.MP4"));
    EXPECT_EQ(fsck(), "");
}

}  // namespace
