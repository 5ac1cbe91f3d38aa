// The dialog widget (its keys, answers and the auto-answer) and the movie recovery application's
// roads that end without a recovery: no card, a message before it started, jack changes before
// it is ready.
#include <string.h>

#include "cardv_fixture.h"

using namespace cardvtest;

namespace {

constexpr UW KEY = 0xd8010000u;
constexpr UW KEY_UP = 0x00, KEY_LEFT = 0x02, KEY_RIGHT = 0x03, KEY_MENU = 0x10, KEY_SET = 0x11, KEY_SET_B = 0x30;

std::vector<UW> answers;
int on_answer(UW a)
{
    answers.push_back(a);
    return 0;
}

}  // namespace

TEST_F(Cardv, DialogAnswersOnceWithTheCursorOrNoOnMenu)
{
    struct row {
        UW type;
        std::vector<UW> keys;
        UW answer;
    };
    const row rows[] = {
        {1, {KEY_SET}, 0},                             // the cursor starts on no
        {1, {KEY_RIGHT, KEY_SET_B}, 1},
        {1, {KEY_LEFT, KEY_LEFT, KEY_UP, KEY_SET}, 0},  // wraps both ways; up does nothing
        {1, {KEY_RIGHT, KEY_MENU}, 0},                 // MENU answers no wherever the cursor is
        {0, {KEY_RIGHT, KEY_SET}, 0},                  // one button: the cursor stays on it
    };
    run([&] {
        install();
        for (const row &r : rows) {
            SCOPED_TRACE(testing::PrintToString(r.keys));
            answers.clear();
            ASSERT_EQ(dialog_setup(r.type, 2, on_answer), 0);
            ASSERT_EQ(widget_mgr_show(WIDGET_DIALOG), 0);
            for (UW k : r.keys) EXPECT_EQ(widget_mgr_on_message(KEY + k, 0, 0), 0) << k;
            EXPECT_EQ(answers, (std::vector<UW>{r.answer}));
            EXPECT_EQ(widget_mgr_get_current(), 0u);   // hidden before its handler ran
            queued();
        }
        // Other messages go on to the application.
        ASSERT_EQ(dialog_setup(1, 0x44, on_answer), 0);
        ASSERT_EQ(widget_mgr_show(WIDGET_DIALOG), 0);
        EXPECT_EQ(widget_mgr_on_message(KEY + 0x0f, 0, 0), WIDGET_NOT_HANDLED);
        EXPECT_EQ(widget_mgr_on_message(0xc0000001u, 0, 0), WIDGET_NOT_HANDLED);
        widget_mgr_close(WIDGET_ALL, -1);
        // Messages past the table's 69 are refused.
        EXPECT_EQ(dialog_setup(1, 69, on_answer), -1);
        // The auto-answer of the loop test: a question answers yes by itself through the SET key;
        // a message only informs and waits.
        dialog_auto_answer = 1;
        app_status.loop_test = 1;
        answers.clear();
        ASSERT_EQ(dialog_setup(1, 2, on_answer), 0);
        ASSERT_EQ(widget_mgr_show(WIDGET_DIALOG), 0);
        const std::vector<UW> posted = queued();
        ASSERT_EQ(posted, (std::vector<UW>{KEY + KEY_SET}));
        EXPECT_EQ(widget_mgr_on_message(posted[0], 0, 0), 0);
        EXPECT_EQ(answers, (std::vector<UW>{1}));
        queued();
        ASSERT_EQ(dialog_setup(0, 3, on_answer), 0);
        ASSERT_EQ(widget_mgr_show(WIDGET_DIALOG), 0);
        EXPECT_TRUE(queued().empty());
        widget_mgr_close(WIDGET_ALL, -1);
        // Outside the loop test the word is not honoured: the question waits for the user.
        app_status.loop_test = 0;
        answers.clear();
        ASSERT_EQ(dialog_setup(1, 8, on_answer), 0);   // "Format card?"
        ASSERT_EQ(widget_mgr_show(WIDGET_DIALOG), 0);
        EXPECT_TRUE(queued().empty());
        EXPECT_EQ(widget_mgr_on_message(KEY + KEY_MENU, 0, 0), 0);
        EXPECT_EQ(answers, (std::vector<UW>{0}));
        dialog_auto_answer = 0;
        // A stamp question starts on yes while the stamp is on, on no while it is off.
        for (UB off : {0, 1}) {
            app_pref[0xa2] = off;   // the speed stamp's off flag
            answers.clear();
            ASSERT_EQ(dialog_setup(1, 0x3f, on_answer), 0);
            ASSERT_EQ(widget_mgr_show(WIDGET_DIALOG), 0);
            EXPECT_EQ(widget_mgr_on_message(KEY + KEY_SET, 0, 0), 0);
            EXPECT_EQ(answers, (std::vector<UW>{off ? 0u : 1u}));
        }
        app_pref[0xa2] = 0;
    });
}

// Without a card the recovery application asks nothing: it leaves to the main application and
// the recovery is over (the next card check asks again); nothing was deleted or released.
TEST_F(Cardv, MovieRecoveryWithoutACardLeavesToTheMainApplication)
{
    run([&] {
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        rec_ready();
        EXPECT_EQ(misc_mvrecover.on_message(0xc0000001u, 0, 0), -1);
        EXPECT_TRUE(logged_has("mvrecover handles message for other application!"));
        app_status.update_flags = CARDV_UPDATE_RECOVERY;
        ASSERT_EQ(app_util_switch_app(cardv_ids.recovery), 0);
        EXPECT_EQ(app_mgr.current, cardv_ids.recovery);
        EXPECT_TRUE(misc_mvrecover.gflags & APP_GF_ON);
        // Before READY (the player's first report is still queued) jack changes wait.
        EXPECT_EQ(misc_mvrecover.on_message(HMSG_HDMI_IN, 0, 0), 0);
        EXPECT_EQ(misc_mvrecover.on_message(HMSG_AUDIO_JACK_BASE + 0x101, 0, 0), 0);
        EXPECT_TRUE(logged_has("[misc_mvrecover] System is not ready. Jack event will be handled later"));
        EXPECT_TRUE(logged_has("[misc_mvrecover] System is not ready. Audio jack event will be handled later"));
        drain();
        EXPECT_EQ(app_mgr.current, cardv_ids.rec) << log_text();
        EXPECT_EQ(app_status.update_flags & CARDV_UPDATE_RECOVERY, 0u);
        EXPECT_EQ(app_status.debug_flags & 1u, 0u);
        EXPECT_FALSE(misc_mvrecover.gflags & APP_GF_ON);
        EXPECT_FALSE(logged_has("Delete recover fail file"));
        EXPECT_FALSE(logged_has("App switching flow error"));
    });
}
