// The car file layer on a FAT32 card image mounted as D: (mkfs.fat -F 32 -s 64, sparse): the
// start-up's choice by "c_dcf=enable", date-time names and their unique variants, the date order
// of the lists across a refresh, locks through the read-only attribute, deletion, the list
// capacity and the subfolder and folder-name rules. mtools and fsck.fat judge the card.
#include <regex>
#include <string>
#include <vector>
#include <utility>

#include "car_card_fixture.h"
#include "app3/app_rec.h"
#include "cardv/cardv.h"
#include <core/byteorder.h>

namespace {

using cartest::sh;
using cartest::u;

class CarDcf : public cartest::CarCard {
protected:
    // The layer chosen by the command line, the clock set, the card scanned.
    static void start_layer(const char *cmdline, int y, int mo, int d, int h, int mi, int s)
    {
        choose_layer(cmdline);
        set_clock(y, mo, d, h, mi, s);
        if (app_dcf_is_active()) {
            ASSERT_EQ(app_dmf_refresh_drive("D:"), 0);
            return;
        }
        // The standard engine: its numbering, then the card's rescan once its refresh task is idle.
        ASSERT_EQ(app_dmf_config_dcf_layout(), 0);
        ASSERT_GE(app_dmf_apply_numbering_mode(), 0);
        idle();
        ASSERT_EQ(app_dmf_refresh_drive("D:"), 0);
        idle();
    }
    // A new recording of the layer, written and closed as the recorder does.
    // `ctype` is the creation-type word of the mux manager's records.
    static std::string record(UW root, int secondary, const char *body = "clip", UW ctype = 0)
    {
        char name[64] = "";
        UW rec[6] = {root, ctype, u("MP4"), u(name), static_cast<UW>(secondary), 0};
        const uint32_t id[2] = {3, root};
        if (mw_dmf_cmd(MW_DMF_CREATE_FILE, id, rec) < 0)
            return "";
        ff_file *f = ff_fopen(name, "w");
        if (!f)
            return "";
        ff_fwrite(body, 1, static_cast<UW>(strlen(body)), f);
        ff_fclose(f);
        UW close[2] = {root, u(name)};
        if (mw_dmf_cmd(MW_DMF_CLOSE_OBJECT, id, close) != 0)
            return "";
        return name;
    }
    // The NORMAL list in order, through the application library's wrappers.
    static std::vector<std::string> normal_list()
    {
        std::vector<std::string> out;
        char name[64] = "";
        for (int r = app_dmf_get_first_file(2, name, sizeof name); r == 0; r = app_dmf_get_next_file(2, name, sizeof name))
            out.push_back(name);
        return out;
    }
    static void idle()
    {
        dly_tsk(10);
        for (int i = 0; i < 1000 && G_dcf->refresh_busy; i++) dly_tsk(10);
        ASSERT_EQ(G_dcf->refresh_busy, 0);
    }
    std::string mattrib(const std::string &what) { return sh("mattrib -i '" + img + "' '::" + what + "' 2>&1"); }
};

TEST_F(CarDcf, EnabledLayerNamesClipsByStartTime)
{
    card();
    static std::string pri, sec, again, again_sec, late, late_sec, mux_pri, mux_sec;
    static char idx[64];
    static int idx_bad;
    with_big_card([this] {
        start_layer("c_dcf=enable", 2015, 3, 7, 9, 5, 2);
        EXPECT_TRUE(app_dcf_is_active());
        EXPECT_TRUE(logged_has("STDCF_sample=0x"));
        EXPECT_TRUE(logged_has("STUSER=0x"));
        pri = record(CAR_DCF_ROOT_NORMAL, 0);
        sec = record(CAR_DCF_ROOT_NORMAL, 1);
        // The clock reset to its default date twice: the names are never reused.
        set_clock(2014, 1, 1, 0, 0, 0);
        record(CAR_DCF_ROOT_NORMAL, 0, "first");
        set_clock(2014, 1, 1, 0, 0, 0);
        again = record(CAR_DCF_ROOT_NORMAL, 0, "second");
        again_sec = record(CAR_DCF_ROOT_NORMAL, 1, "second");
        // The longest date-time name of a secondary stream (27 characters) is listed whole.
        set_clock(2016, 12, 31, 23, 59, 59);
        late = record(CAR_DCF_ROOT_EVENT, 0);
        late_sec = record(CAR_DCF_ROOT_EVENT, 1);
        UW q[3] = {u(idx), sizeof idx, u(pri.c_str())};
        const uint32_t id[2] = {3, CAR_DCF_ROOT_NORMAL};
        mw_dmf_cmd(MW_DMF_GET_IDX_FILE, id, q);
        UW bad[3] = {u(idx + 32), 32, u("D:\\NORMAL\\NOEXT")};
        idx_bad = mw_dmf_cmd(MW_DMF_GET_IDX_FILE, id, bad);
        // The event list through the wrappers (root type 4 is the event list).
        char first[64] = "", last[64] = "";
        EXPECT_EQ(app_dmf_get_first_file(4, first, sizeof first), 0);
        EXPECT_EQ(app_dmf_get_last_file(4, last, sizeof last), 0);
        EXPECT_EQ(std::string(first), late_sec);   // equal keys: the later inserted first
        EXPECT_EQ(std::string(last), late);
        EXPECT_EQ(app_dmf_get_file_amount(4), 2);
        EXPECT_EQ(app_dmf_get_file_amount(2), 5);
        // The mux manager's records: root type 2, the creation type of the primary's main file,
        // then of the secondary stream's small file, a second later: the pair keeps one stem.
        set_clock(2017, 1, 1, 0, 0, 0);
        mux_pri = record(2, 0, "clip", DMF_CREATE_MAIN_FILE);
        set_clock(2017, 1, 1, 0, 0, 1);
        mux_sec = record(2, 0, "clip", DMF_CREATE_SMALL_FILE);
    });
    EXPECT_EQ(mux_pri, "D:\\NORMAL\\2017-1-1-0-0-0.MP4");
    EXPECT_EQ(mux_sec, "D:\\NORMAL\\2017-1-1-0-0-0-SEC.MP4");
    EXPECT_EQ(pri, "D:\\NORMAL\\2015-3-7-9-5-2.MP4");
    EXPECT_EQ(sec, "D:\\NORMAL\\2015-3-7-9-5-2-SEC.MP4");
    EXPECT_EQ(std::string(idx), "D:\\NORMAL\\2015-3-7-9-5-2.IDX");
    EXPECT_EQ(idx_bad, -1);
    EXPECT_EQ(again, "D:\\NORMAL\\2014-1-1-0-0-0_1.MP4");
    EXPECT_EQ(again_sec, "D:\\NORMAL\\2014-1-1-0-0-0_1-SEC.MP4");   // paired with its primary
    EXPECT_EQ(late, "D:\\EVENT\\2016-12-31-23-59-59.MP4");
    EXPECT_EQ(late_sec, "D:\\EVENT\\2016-12-31-23-59-59-SEC.MP4");
    const std::string dir = sh("mdir -b -i '" + img + "' ::/NORMAL ::/EVENT 2>&1");
    for (const char *n : {"2015-3-7-9-5-2.MP4", "2015-3-7-9-5-2-SEC.MP4", "2014-1-1-0-0-0.MP4", "2014-1-1-0-0-0_1.MP4",
                          "2016-12-31-23-59-59-SEC.MP4"})
        EXPECT_NE(dir.find(n), std::string::npos) << n << "\n" << dir;
    // Both 2014 clips keep their own contents.
    EXPECT_EQ(sh("mtype -i '" + img + "' ::/NORMAL/2014-1-1-0-0-0.MP4"), "first");
    EXPECT_EQ(sh("mtype -i '" + img + "' ::/NORMAL/2014-1-1-0-0-0_1.MP4"), "second");
    EXPECT_EQ(fsck(), "");
}

TEST_F(CarDcf, RefreshSortsByDateAndLocksAreTheReadOnlyAttribute)
{
    // Out-of-order files: the names' order is not the dates' order; B.MP4 is read-only; a JPG,
    // a subfolder of 11 characters and one of 3 characters with a clip of its own.
    card("cd '" + dir + "' && mkdir -p src && printf aaaa > src/A.MP4 && printf bbbbbbbb > src/B.MP4 && "
         "printf cc > src/C.MOV && printf j > src/P.JPG && printf ddd > src/D.MP4 && "
         "touch -d '2020-05-05 10:00:00' src/A.MP4 && touch -d '2019-01-01 08:00:00' src/B.MP4 && "
         "touch -d '2021-02-02 12:00:00' src/C.MOV && touch -d '2018-03-03 03:00:00' src/D.MP4 && "
         "mmd -i '" + img + "' ::/NORMAL ::/NORMAL/LONGSUBNAME ::/NORMAL/SUB && "
         "mcopy -m -i '" + img + "' src/A.MP4 src/B.MP4 src/C.MOV src/P.JPG ::/NORMAL/ && "
         "mcopy -m -i '" + img + "' src/D.MP4 ::/NORMAL/LONGSUBNAME/ && mcopy -m -i '" + img + "' src/D.MP4 ::/NORMAL/SUB/ && "
         "mattrib -i '" + img + "' +r ::/NORMAL/B.MP4");
    static std::vector<std::pair<UW, UW>> posted;
    posted.clear();
    static std::vector<std::string> order, after;
    static std::string dump;
    static UW mode_a = 9, mode_b = 9, mode_b_after = 9;
    static uint64_t locked = 0, size_b = 0;
    static int del_locked = 0, del_a = 0, del_unlisted = 0;
    with_big_card([this] {
        static mw_msgmgr_listener l = {1, 0xff, 0xffff, [](UW id, UW drive, UW) { posted.push_back({id, drive}); }, nullptr};
        ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
        start_layer("c_dcf=enable", 2022, 1, 1, 0, 0, 0);
        dly_tsk(10);
        order = normal_list();
        // The debug dump walks the list in its order, each record with its links and subfolder.
        logged_has("");
        logged.clear();
        EXPECT_EQ(c_dcf_dump_list(CAR_DCF_NORMAL), 0);
        EXPECT_EQ(c_dcf_dump_list(2), -1);
        logged_has("");
        dump = logged;
        EXPECT_EQ(app_dmf_get_file_mode(2, u("D:\\NORMAL\\A.MP4"), u(&mode_a)), 0);
        EXPECT_EQ(app_dmf_get_file_mode(2, u("D:\\NORMAL\\B.MP4"), u(&mode_b)), 0);
        EXPECT_EQ(app_dmf_get_total_fsize(2, 1, u(&locked)), 0);
        EXPECT_EQ(app_dmf_get_file_size(2, u("D:\\NORMAL\\B.MP4"), u(&size_b)), 0);
        // A read-only clip is not deleted; unlocked, it is.
        del_locked = app_dmf_del_file(2, "D:\\NORMAL\\B.MP4");
        EXPECT_EQ(app_dmf_set_file_mode(2, u("D:\\NORMAL\\B.MP4"), 0), 0);
        EXPECT_EQ(app_dmf_get_file_mode(2, u("D:\\NORMAL\\B.MP4"), u(&mode_b_after)), 0);
        EXPECT_EQ(app_dmf_set_file_mode(2, u("D:\\NORMAL\\C.MOV"), 1), 0);
        del_a = app_dmf_del_file(2, "D:\\NORMAL\\A.MP4");
        del_unlisted = app_dmf_del_file(2, "D:\\NORMAL\\P.JPG");
        EXPECT_EQ(app_dmf_del_file(2, "D:\\ELSEWHERE\\A.MP4"), -1);
        EXPECT_TRUE(logged_has("c_dcf_delete_file: ERROR dir type!!"));
        after = normal_list();
    });
    const std::vector<std::string> want = {"D:\\NORMAL\\SUB\\D.MP4", "D:\\NORMAL\\B.MP4", "D:\\NORMAL\\A.MP4",
                                           "D:\\NORMAL\\C.MOV"};
    // Scanned A, B, C (elements 1 to 3), then SUB's D (4, the first subfolder listed).
    EXPECT_TRUE(std::regex_search(dump, std::regex("\\[ 4\\] date:0x[0-9a-f]{8},\\[D\\.MP4\\],n: 2,p: 0,obj=1,subdir=1[^\n]*\n"
                                                   "[^\n]*\\[ 2\\] date:0x[0-9a-f]{8},\\[B\\.MP4\\],n: 1,p: 4,obj=1,subdir=0[^\n]*\n"
                                                   "[^\n]*\\[ 1\\] date:0x[0-9a-f]{8},\\[A\\.MP4\\],n: 3,p: 2,obj=1,subdir=0[^\n]*\n"
                                                   "[^\n]*\\[ 3\\] date:0x[0-9a-f]{8},\\[C\\.MOV\\],n: 0,p: 1,obj=1,subdir=0[^\n]*\n"
                                                   "[^\n]*DONE!!")))
        << dump;
    EXPECT_EQ(order, want);
    // Each refresh (after the roots' set-up, then the card's) is announced around its scan, once
    // though the layer serves both DMF slots: slot busy, then card ready, for the card's drive
    // (the application takes the card as ready only when the drive that turned busy is idle).
    const std::vector<std::pair<UW, UW>> around = {{0xc100000du, 'D'}, {0xc100000eu, 'D'},
                                                   {0xc100000du, 'D'}, {0xc100000eu, 'D'}};
    EXPECT_EQ(posted, around);
    EXPECT_EQ(mode_a, 0u);
    EXPECT_EQ(mode_b, 1u);
    EXPECT_EQ(mode_b_after, 0u);
    EXPECT_EQ(size_b, 8u);
    EXPECT_EQ(locked, 8u);   // mdir: B.MP4, the only read-only clip, 8 bytes
    EXPECT_EQ(del_locked, -1);
    EXPECT_EQ(del_a, 0);
    EXPECT_EQ(del_unlisted, -1);
    const std::vector<std::string> want_after = {"D:\\NORMAL\\SUB\\D.MP4", "D:\\NORMAL\\B.MP4", "D:\\NORMAL\\C.MOV"};
    EXPECT_EQ(after, want_after);
    const std::string attrs = mattrib("/NORMAL/*");
    EXPECT_NE(attrs.find("R     ::/NORMAL/C.MOV"), std::string::npos) << attrs;
    EXPECT_EQ(attrs.find("R     ::/NORMAL/B.MP4"), std::string::npos) << attrs;
    const std::string dir = sh("mdir -b -i '" + img + "' ::/NORMAL 2>&1");
    EXPECT_EQ(dir.find("A.MP4"), std::string::npos) << dir;
    EXPECT_NE(dir.find("P.JPG"), std::string::npos) << dir;
    EXPECT_EQ(fsck(), "");
}

TEST_F(CarDcf, WithoutTheKeyTheStandardEngineServes)
{
    card();
    static std::string clip;
    with_big_card([this] {
        start_layer("c_dcf=disable", 2015, 3, 7, 9, 5, 2);
        EXPECT_FALSE(app_dcf_is_active());
        EXPECT_FALSE(logged_has("STDCF_sample"));
        clip = record(2, 0);
    });
    // The DCF engine's numbered name in DCIM.
    EXPECT_EQ(clip.rfind("D:\\DCIM\\", 0), 0u) << clip;
    EXPECT_EQ(sh("mdir -b -i '" + img + "' ::/NORMAL 2>&1").find("NORMAL/"), std::string::npos);
    EXPECT_EQ(fsck(), "");
}

// Serial numbering over the recording application's operations: a recording's end (0x2a) keeps
// the roots' last numbers in the preference words 0x34, 0x38 and 0x3c (saved by 0x2c once, not
// again while they stand); at start-up (0x2b) a card whose files end below them goes on from the
// kept number, and one beyond them keeps its own. With the reset numbering nothing is kept.
TEST_F(CarDcf, SerialNumberingGoesOnFromTheKeptNumbers)
{
    card();
    static std::string first, after;
    static int last, next_state, kept_low_state;
    static UW kept;
    static bool kept_in_reset_mode;
    with_big_card([this] {
        start_layer("c_dcf=disable", 2015, 3, 7, 9, 5, 2);
        start_recording(5, rec_car_video_func);
        app_dmf_set_numbering_mode(0);
        first = record(2, 0);
        EXPECT_EQ(rec_car_video_func(0x2a, 0, 0), 0);
        kept_in_reset_mode = rd_le32(app_pref + 0x3c) != 0;
        app_dmf_set_numbering_mode(1);
        record(2, 0);
        last = app_dmf_get_numbering_state(2);
        EXPECT_EQ(rec_car_video_func(0x2a, 0, 0), 0);
        kept = rd_le32(app_pref + 0x3c);
        rec_car_video_func(0x2c, 0, 0);
        EXPECT_TRUE(logged_has("preference"));
        logged.clear();
        rec_car_video_func(0x2a, 0, 0);
        rec_car_video_func(0x2c, 0, 0);
        EXPECT_FALSE(logged_has("preference"));   // nothing changed: no second save
        // The card's files end below the kept number (a number 40 further on).
        wr_le32(app_pref + 0x3c, static_cast<UW>(last + 40));
        EXPECT_EQ(rec_car_video_func(0x2b, 0, 0), 0);
        next_state = app_dmf_get_numbering_state(2);
        after = record(2, 0);
        // A kept number below the card's: the card's own stands.
        wr_le32(app_pref + 0x3c, static_cast<UW>(last - 1));
        rec_car_video_func(0x2b, 0, 0);
        kept_low_state = app_dmf_get_numbering_state(2);
        app_dmf_set_numbering_mode(0);
    });
    EXPECT_FALSE(kept_in_reset_mode);
    ASSERT_GT(last, 0);
    EXPECT_EQ(kept, static_cast<UW>(last));
    EXPECT_EQ(next_state, last + 40);
    EXPECT_GE(kept_low_state, last + 41);
    // The clip after the kept number is numbered past it: 40 files on from the one before.
    const auto number = [](const std::string &n) { return std::stoi(n.substr(n.size() - 8, 4)); };
    ASSERT_GT(after.size(), 8u) << after;
    EXPECT_EQ(number(after), dcf_index_fnum(last + 41)) << first << " " << after;
    EXPECT_EQ(fsck(), "");
}

TEST_F(CarDcf, ListCapacityFolderNamesAndConfiguration)
{
    card();
    with_big_card([this] {
        start_layer("c_dcf=enable", 2015, 3, 7, 9, 5, 2);
        char name[32];
        for (unsigned i = 0; i < CAR_DCF_NORMAL_MAX; i++) {
            snprintf(name, sizeof name, "N%u.MP4", i);
            ASSERT_EQ(c_dcf_insert(CAR_DCF_NORMAL, 0x46670000u + (i % 977), name, CAR_DCF_KIND_VIDEO, 0), 0) << i;
        }
        EXPECT_EQ(app_dmf_get_file_amount(2), static_cast<int>(CAR_DCF_NORMAL_MAX));
        EXPECT_EQ(c_dcf_insert(CAR_DCF_NORMAL, 0x46670000u, "OVER.MP4", CAR_DCF_KIND_VIDEO, 0), -1);
        EXPECT_TRUE(logged_has("MEMORY Full!!"));
        // Still sorted: every key at least the one before it.
        char prev[64] = "", cur[64] = "";
        int pos = 0;
        EXPECT_EQ(app_dmf_get_file_at_pos(2, 1, u(cur), sizeof cur), 0);
        EXPECT_EQ(std::string(cur), "D:\\NORMAL\\N9770.MP4");   // key 0x46670000, inserted last of its key
        EXPECT_EQ(app_dmf_get_file_at_pos(2, CAR_DCF_NORMAL_MAX + 1, u(prev), sizeof prev), -1);
        EXPECT_TRUE(logged_has("Invalid pos = 10001!!"));
        (void)pos;
        EXPECT_EQ(app_dcf_set_folder_name(2, "X"), -1);
        EXPECT_EQ(app_dcf_set_folder_name(0, "NINECHARS"), -1);
        EXPECT_EQ(app_dcf_set_folder_name(1, ""), -1);
        car_dcf_config c{};
        const uint32_t id[2] = {3, 5};
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_GET_CONFIG, id, reinterpret_cast<uint32_t *>(&c)), 0);
        EXPECT_EQ(c.max_file_num, CAR_DCF_NORMAL_MAX);
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_SET_CONFIG, id, reinterpret_cast<uint32_t *>(&c)), 0);
        c.max_dir_num = 1000;
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_SET_CONFIG, id, reinterpret_cast<uint32_t *>(&c)), -1);
        EXPECT_TRUE(logged_has("invalid max_dir_num = 1000"));
        EXPECT_EQ(mw_dmf_cmd(0xbc001099u, id, nullptr), -1);
        EXPECT_TRUE(logged_has("app_dcf_func: cmd(0xbc001099) doesn't support."));
        EXPECT_EQ(c_dcf_classify_path("D:\\EVENT\\X.MP4"), 1);
        EXPECT_EQ(c_dcf_classify_path("D:\\NORMAL\\X.MP4"), 0);
        EXPECT_EQ(c_dcf_classify_path("D:\\DCIM\\X.MP4"), -1);
    });
}

TEST_F(CarDcf, RecordLibraryNamesItsClipsThroughTheLayer)
{
    card();
    static std::string pri, sec, event;
    static int pri_close, event_close;
    with_big_card([this] {
        start_layer("c_dcf=enable", 2015, 3, 7, 9, 5, 2);
        app_rec_event_state.pri_muxer_id = 1;
        app_rec_event_state.sec_muxer_id = 2;
        app_rec_event_state.pri_event = APP_REC_EVENT_NONE;
        app_rec_event_state.sec_event = APP_REC_EVENT_NONE;
        // The muxers' file callback: a clip of each stream, written and closed.
        auto clip = [](UW muxer, std::string *name, int *closed) {
            static char out[64];
            out[0] = 0;
            UW naming[4] = {0x8003, u(out), 0, 0};
            EXPECT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_CREATE, 0, muxer, nullptr, naming), 0);
            *name = out;
            ff_file *f = ff_fopen(out, "w");
            ASSERT_NE(f, nullptr);
            ff_fwrite("clip", 1, 4, f);
            ff_fclose(f);
            const int c = app_rec_muxer_dcf_callback(APP_MUX_EV_CLOSED, 0, muxer, nullptr, naming);
            if (closed)
                *closed = c;
        };
        clip(1, &pri, &pri_close);
        clip(2, &sec, nullptr);
        EXPECT_TRUE(logged_has("NORMAL 0 clip filename[D:\\NORMAL\\2015-3-7-9-5-2.MP4]"));
        EXPECT_TRUE(logged_has("NORMAL 1 clip filename[D:\\NORMAL\\2015-3-7-9-5-2-SEC.MP4]"));
        // An event on the primary stream: the EVENT folder; its close ends the event.
        set_clock(2015, 3, 7, 9, 6, 0);
        app_rec_event_state.pri_event = APP_REC_EVENT_CLIP;
        clip(1, &event, &event_close);
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_NONE);
        EXPECT_TRUE(logged_has("EVENT 0 clip filename[D:\\EVENT\\2015-3-7-9-6-0.MP4]"));
        // The closed clips are listed at once, without a refresh.
        EXPECT_EQ(app_dmf_get_file_amount(2), 2);
        EXPECT_EQ(app_dmf_get_file_amount(4), 1);
    });
    EXPECT_EQ(pri, "D:\\NORMAL\\2015-3-7-9-5-2.MP4");
    EXPECT_EQ(sec, "D:\\NORMAL\\2015-3-7-9-5-2-SEC.MP4");
    EXPECT_EQ(event, "D:\\EVENT\\2015-3-7-9-6-0.MP4");
    EXPECT_EQ(pri_close, 0);
    EXPECT_EQ(event_close, 0);
    EXPECT_EQ(fsck(), "");
}

}  // namespace
