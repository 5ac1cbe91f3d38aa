// The video editor application and its merge overlay on fakes of the player, the editor library,
// the DCF and format look-ups and the playlist store (link-time wraps that record each call); the
// dialogs opened are recorded and answered through the application's own key handling.
#include <string.h>

#include "cardv_fixture.h"
#include "app3/app_tbs.h"
#include "mw/dcf_fedt.h"
#include "mw/editor2.h"

using namespace cardvtest;

namespace {

// Message numbers of the dialogs in the order they were opened; tests compare the whole list when
// exactly one dialog is expected and the last entry otherwise.
std::vector<UW> dialogs;
// One text line per recorded fake call, arguments included, so a test can check a value such as
// "B(4800)" as well as the call itself.
std::vector<std::string> calls;
UW player_ms = 0;
UW width = 1920, height = 1080;
// Width reported for the clip whose name contains "0002"; every other name gets `width`. Both
// clips share `height`, so a mismatched pair differs by width alone.
UW width2 = 1920;
// Result of the playlist section look-up; 0 lets the interval be stored, and a test sets -4 to
// take the failure path.
int section_result = 0;
// Result of the editor library's check of a merge pair; 0 accepts the pair and the negative values
// each lead to a dialog of their own.
int check_merge = 0;
UW section_values[4];

void call(const std::string &s) { calls.push_back(s); }
// Matches the whole line, not a prefix, and ignores order and repeats; a test that cares about the
// latest call looks at calls.back() instead.
bool called(const std::string &s)
{
    for (const std::string &c : calls)
        if (c == s) return true;
    return false;
}

}  // namespace

extern "C" int __real_dialog_setup(UW type, UW message, dialog_answer_fn answer);
// The linker sends the application's calls here and __real_ reaches the genuine function, so the
// dialog really opens and can be answered with keys after its number is noted.
extern "C" int __wrap_dialog_setup(UW type, UW message, dialog_answer_fn answer)
{
    dialogs.push_back(message);
    return __real_dialog_setup(type, message, answer);
}
// Every player command gets the same answer, the current position, so marks depend only on
// player_ms.
extern "C" int __wrap_VQP_player_cmd(UW, UW, UW) { return static_cast<int>(player_ms); }
extern "C" int __wrap_app_pback_video_play(int mode, UW arg)
{
    call("play(" + std::to_string(mode) + "," + std::to_string(arg) + ")");
    return 0;
}
// Stop and close leave no line in `calls`, so a check that `calls` is empty says nothing about
// them.
extern "C" int __wrap_app_pback_video_stop(UW) { return 0; }
extern "C" int __wrap_app_pback_video_close(void) { return 0; }
extern "C" int __wrap_app_pback_video_open(const char *name, int) { call(std::string("open(") + name + ")"); return 0; }
extern "C" int __wrap_app_dmf_get_file_amount(UW) { return 2; }
extern "C" int __wrap_app_dmf_get_cur_file(UW, char *buf, UW size)
{
    snprintf(buf, size, "D:\\DCIM\\100MEDIA\\MOV_0001.MOV");
    return 1;
}
extern "C" int __wrap_app_dmf_get_next_file(UW, char *buf, UW size)
{
    snprintf(buf, size, "D:\\DCIM\\100MEDIA\\MOV_0002.MOV");
    return 2;
}
extern "C" int __wrap_app_format_get_media_type(const char *) { return 1; }
// Fills a 152-byte record with zeros, then puts the width at byte 16 and the height at byte 20;
// memcpy avoids relying on the buffer's alignment.
extern "C" int __wrap_app_format_get_media_info2(const char *name, UB *info)
{
    memset(info, 0, 152);
    const UW w = strstr(name, "0002") ? width2 : width;
    memcpy(info + 16, &w, 4);
    memcpy(info + 20, &height, 4);
    return 0;
}
extern "C" int __wrap_app_editor_cmd_1201(int, UW v) { call("A(" + std::to_string(v) + ")"); return 0; }
extern "C" int __wrap_app_editor_cmd_1202(int, UW v) { call("B(" + std::to_string(v) + ")"); return 0; }
extern "C" int __wrap_app_editor_clean_list(int) { return 0; }
extern "C" int __wrap_app_editor_edit_file(int type, const char *f) { call("file(" + std::to_string(type) + "," + f + ")"); return 0; }
extern "C" int __wrap_app_editor_run_1105(int) { call("crop"); return 0; }
extern "C" int __wrap_app_editor_cmd_1109(int) { call("partial delete"); return 0; }
// Only the divide code gets its own name; another command sent by this way shows up as "other" and
// cannot pass for a divide.
extern "C" int __wrap_app_editor_cmd(int, UW code, UW) { call(code == EDT_DCF_DIVIDE ? "divide" : "other"); return 0; }
extern "C" int __wrap_app_editor_cmd_1206(int) { return check_merge; }
extern "C" int __wrap_app_editor_cmd_1106(int) { call("merge"); return 0; }
// The record is zeroed even when section_result reports a failure, so the caller never sees
// leftover bytes.
extern "C" int __wrap_app_tbs_plist_get_curr_section_info(UB *out)
{
    memset(out, 0, APP_TBS_RECORD_BYTES);
    return section_result;
}
extern "C" int __wrap_app_tbs_plist_get_cur_pos(void) { return 3; }
// Keeps the four values for the test; the playlist test reads the interval's start from index 2
// and its end from index 3.
extern "C" int __wrap_app_tbs_plist_set_section_values(UW a, UW b, UW c, UW d)
{
    const UW v[4] = {a, b, c, d};
    memcpy(section_values, v, sizeof v);
    return 0;
}

namespace {

constexpr UW KEY = 0xd8010000u, KEY_RIGHT = 0x03, KEY_LEFT = 0x02, KEY_SET = 0x11, KEY_MARK = 0x0c,
             KEY_PLAY = 0x01;

class CardvEdtr : public Cardv {
protected:
    // The fakes' state is global and outlives a test, so it is reset here. It is not reset between
    // two run() calls of one test, which is why tests with several runs clear the lists
    // themselves.
    void SetUp() override
    {
        Cardv::SetUp();
        dialogs.clear();
        calls.clear();
        player_ms = 0;
        width = width2 = 1920;
        height = 1080;
        section_result = 0;
        check_merge = 0;
        memset(section_values, 0, sizeof section_values);
    }
    // Hands the key straight to the editor's handler, then empties the application queue, so that
    // whatever the handler posted has taken effect before the next check.
    static void key(UW code)
    {
        edtr_video_on_message(KEY + code, 0, 0);
        drain();
    }
    // Yes needs RIGHT to move the selection before SET confirms it; with false only SET is
    // pressed, which also closes a result dialog.
    static void answer(bool yes)
    {
        if (yes) key(KEY_RIGHT);
        key(KEY_SET);
    }
    // The recording application first, then the editor with the edit mode the menu chose.
    static void open_editor(UB mode)
    {
        install();
        cardv_register_playback_apps();
        rec_ready();
        // The mode is set before the switch, so it is already in place when the editor starts.
        app_status.edit_op = mode;
        ASSERT_EQ(app_util_switch_app(cardv_ids.editor), 0);
        drain();
        ASSERT_EQ(app_mgr.current, cardv_ids.editor);
    }
    static void mark(UW ms)
    {
        // The position has to be set before the key, because the mark takes the player's position
        // at that moment: mark(1200) followed by mark(4800) gives A(1200) and B(4800).
        player_ms = ms;
        key(KEY_MARK);
    }
};

TEST_F(CardvEdtr, MarksConfirmAndTheEditOfEachMode)
{
    struct row {
        UB mode;
        UW question;
        const char *edit;
    };
    const row rows[] = {{1, 19, "crop"}, {2, 20, "partial delete"}, {3, 21, "divide"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.edit);
        dialogs.clear();
        calls.clear();
        // Each mode runs in its own run(), with the editor opened afresh, so no marks carry over
        // from the previous row.
        run([&] {
            open_editor(r.mode);
            EXPECT_TRUE(called("open(D:\\DCIM\\100MEDIA\\MOV_0001.MOV)"));
            mark(1200);
            mark(4800);
            EXPECT_TRUE(called("A(1200)"));
            EXPECT_TRUE(called("B(4800)"));
            ASSERT_EQ(dialogs, (std::vector<UW>{r.question}));
            answer(true);
            EXPECT_TRUE(called("file(0,D:\\DCIM\\100MEDIA\\MOV_0001.MOV)"));
            EXPECT_TRUE(called(r.edit));
            // Keys wait while the editor works; its report gives "Operation done!".
            calls.clear();
            key(KEY_PLAY);
            EXPECT_TRUE(calls.empty());
            // The faked edit commands return at once and report nothing, so the test delivers the
            // editor's completion message itself.
            edtr_video_on_message(E2_MSG_OK, 0, 0);
            drain();
            EXPECT_EQ(dialogs.back(), 24u);
            answer(false);
            // Closing the result dialog also clears the edit mode.
            EXPECT_EQ(app_status.edit_op, 0);
        });
    }
}

TEST_F(CardvEdtr, EqualMarksAskForPointBAgainAndAFailedEditSaysSo)
{
    run([&] {
        open_editor(1);
        mark(3000);
        mark(3000);
        EXPECT_TRUE(logged_has("Wrong mark time!"));
        EXPECT_TRUE(dialogs.empty());
        // Still at state 1: the next mark is point B again.
        mark(5000);
        EXPECT_TRUE(called("B(5000)"));
        ASSERT_EQ(dialogs, (std::vector<UW>{19}));
        answer(true);
        // The edit was accepted and started; the failure arrives later as a report, and picks a
        // different result dialog from the one for success.
        edtr_video_on_message(E2_MSG_NO_SPACE, 0, 0);
        drain();
        EXPECT_EQ(dialogs.back(), 27u);   // "Disk full!"
        answer(false);
        // While a TV output plays the card on the user's choice, the mode key stays.
        app_status.pb_mode_lock = 1;
        app_status.av_jack_to_playback = 1;
        // The current application is noted first, so the check proves that the mode key caused no
        // switch.
        const int here = app_mgr.current;
        key(0x0f);
        EXPECT_TRUE(logged_has("Mode button is locked."));
        EXPECT_EQ(app_mgr.current, here);
        app_status.pb_mode_lock = 0;
        app_status.av_jack_to_playback = 0;
    });
}

TEST_F(CardvEdtr, SpeedStaysInThePlayersRangeAndABigVideoKeepsItsSpeed)
{
    run([&] {
        open_editor(1);
        key(KEY_SET);   // play at normal speed
        EXPECT_TRUE(called("play(310,256)"));
        // Normal speed is 256, so the upper limit 2048 is 256 x 8 and the lower limit 32 is 256 /
        // 8; both loops press more often than needed to reach the limit, to show that it holds.
        for (int i = 0; i < 6; i++) key(KEY_RIGHT);
        EXPECT_EQ(calls.back(), "play(310,2048)");   // 8 times, never wrapping
        calls.clear();
        for (int i = 0; i < 10; i++) key(KEY_LEFT);
        EXPECT_EQ(calls.back(), "play(310,32)");     // an eighth, never 0
        // SET returns to normal speed from the slowest one.
        key(KEY_SET);
        EXPECT_EQ(calls.back(), "play(310,256)");
    });
    calls.clear();
    // The size is changed before the editor opens the clip; the first SET still starts playback,
    // and `calls` is cleared after it so that only the speed keys are judged.
    width = 2304;
    height = 1296;
    run([&] {
        open_editor(1);
        key(KEY_SET);
        calls.clear();
        key(KEY_RIGHT);
        key(KEY_LEFT);
        EXPECT_TRUE(calls.empty());
    });
}

TEST_F(CardvEdtr, PlaylistIntervalIsStoredInOrderOrRefused)
{
    run([&] {
        open_editor(5);
        mark(9000);
        mark(2000);   // backwards
        ASSERT_EQ(dialogs, (std::vector<UW>{40}));
        answer(true);
        // Marks 9000 then 2000 are stored as 2000 and 9000: the smaller one becomes the start.
        EXPECT_EQ(section_values[2], 2000u);
        EXPECT_EQ(section_values[3], 9000u);
        EXPECT_EQ(dialogs.back(), 41u);   // "Save interval successfully!"
        EXPECT_FALSE(called("crop"));
    });
    // The first run's dialogs are still in the list and would spoil the checks of the second.
    dialogs.clear();
    section_result = -4;
    run([&] {
        open_editor(5);
        mark(1000);
        mark(2000);
        answer(true);
        EXPECT_TRUE(logged_has("[Edtr_video] Fail to app_tbs_plist_get_curr_section_info = -4"));
        EXPECT_EQ(dialogs.back(), 42u);   // "Save interval fail!"
    });
}

TEST_F(CardvEdtr, MergeChecksThePairBeforeAsking)
{
    struct row {
        UW width2;
        int check;
        UW dialog;
    };
    // In the first row the widths differ (1920 against 1280), and dialog 30 appears although the
    // library's check would accept the pair; the next three have equal widths and fail that check;
    // only the last reaches the question, 22.
    const row rows[] = {{1280, 0, 30}, {1920, -5, 32}, {1920, -6, 33}, {1920, -2, 34}, {1920, 0, 22}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.dialog);
        dialogs.clear();
        calls.clear();
        width2 = r.width2;
        check_merge = r.check;
        run([&] {
            open_editor(4);
            // The overlay is opened on top of the running editor, which is what lets it return
            // there at the end.
            ASSERT_EQ(app_util_switch_app(cardv_ids.editor_overlay), 0);
            drain();
            ASSERT_FALSE(dialogs.empty());
            EXPECT_EQ(dialogs.back(), r.dialog);
            if (r.dialog == 22) {
                // The keys go to the overlay's own handler, since the key() helper addresses the
                // editor's.
                edtr_merge_on_message(KEY + KEY_RIGHT, 0, 0);
                edtr_merge_on_message(KEY + KEY_SET, 0, 0);
                drain();
                EXPECT_TRUE(called("merge"));
                // The editor's report ends the overlay: back to the editor below it.
                edtr_merge_on_message(E2_MSG_OK, 0, 0);
                drain();
                EXPECT_EQ(app_mgr.current, cardv_ids.editor);
            } else {
                EXPECT_FALSE(called("merge"));
            }
        });
    }
}

}  // namespace
