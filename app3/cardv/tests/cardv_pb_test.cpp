// The playback applications (the thumbnail browser and the single-file player) on a fake DCF list,
// with the card status, the player's playback calls, the media look-ups, the deletions and the
// dialogs answered or recorded at link time; the dialogs are answered through the applications'
// own key handling.
#include <string.h>
#include <algorithm>

#include "cardv_fixture.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/app_thumb.h"
#include "app3/card.h"
#include <mwsys/registry.h>
#include <player/plyr_thumb.h>
#include "cardv/menus.h"

using namespace cardvtest;

namespace {

// The DCF layer's list: names in order and the current one (index).
struct dcf_list {
    std::vector<std::string> names;
    std::vector<UW> read_only;
    int cur = 0;
    int base = 1;   // the position of the first file (the DCF engine counts from 0, the car layer from 1)
    int pos(int i) const { return i + base; }
};
dcf_list dcf;
int card_status = 0;
int dmf_status = 0;
std::vector<UW> dialogs;
std::vector<std::string> calls;

void call(const std::string &s) { calls.push_back(s); }
bool called(const std::string &s)
{
    for (const std::string &c : calls)
        if (c == s) return true;
    return false;
}
int give(int i, char *buf, UW size)
{
    if (i < 0 || i >= static_cast<int>(dcf.names.size())) return -1;
    dcf.cur = i;
    if (buf) snprintf(buf, size, "%s", dcf.names[i].c_str());
    return dcf.pos(i);
}
bool is_movie(const char *name) { return strstr(name, ".MOV") != nullptr; }

}  // namespace

extern "C" int __real_dialog_setup(UW type, UW message, dialog_answer_fn answer);
extern "C" int __wrap_dialog_setup(UW type, UW message, dialog_answer_fn answer)
{
    dialogs.push_back(message);
    return __real_dialog_setup(type, message, answer);
}
extern "C" int __wrap_app_card_status_check(UW) { return card_status; }
extern "C" int __wrap_app_dmf_get_status(void) { return dmf_status; }
extern "C" int __wrap_app_dmf_get_file_amount(UW) { return static_cast<int>(dcf.names.size()); }
extern "C" int __wrap_app_dmf_get_cur_file(UW, char *buf, UW size) { return give(dcf.cur, buf, size); }
extern "C" int __wrap_app_dmf_get_next_file(UW, char *buf, UW size) { return give(dcf.cur + 1, buf, size); }
extern "C" int __wrap_app_dmf_get_prev_file(UW, char *buf, UW size) { return give(dcf.cur - 1, buf, size); }
extern "C" int __wrap_app_dmf_get_first_file(UW, char *buf, UW size) { return give(0, buf, size); }
extern "C" int __wrap_app_dmf_get_last_file(UW, char *buf, UW size) { return give(static_cast<int>(dcf.names.size()) - 1, buf, size); }
extern "C" int __wrap_app_dmf_set_cur_file(UW, UW name)
{
    const char *n = reinterpret_cast<const char *>(static_cast<uintptr_t>(name));
    for (size_t i = 0; i < dcf.names.size(); i++)
        if (dcf.names[i] == n) {
            dcf.cur = static_cast<int>(i);
            return 0;
        }
    return -1;
}
extern "C" int __wrap_app_dmf_get_file_pos(UW, UW name)
{
    const char *n = reinterpret_cast<const char *>(static_cast<uintptr_t>(name));
    for (size_t i = 0; i < dcf.names.size(); i++)
        if (dcf.names[i] == n) return dcf.pos(static_cast<int>(i));
    return -1;
}
extern "C" int __wrap_app_dmf_get_file_mode(UW, UW name, UW out)
{
    const char *n = reinterpret_cast<const char *>(static_cast<uintptr_t>(name));
    UW *mode = reinterpret_cast<UW *>(static_cast<uintptr_t>(out));
    for (size_t i = 0; i < dcf.names.size(); i++)
        if (dcf.names[i] == n) {
            *mode = i < dcf.read_only.size() ? dcf.read_only[i] : 0;
            return 0;
        }
    return -1;
}
extern "C" int __wrap_app_format_get_media_type(const char *name) { return is_movie(name) ? 1 : 2; }
// A movie lasts 61.5 s (the media information's duration in milliseconds); the player is at
// player_ms.
UW player_ms = 0;
extern "C" int __wrap_app_format_get_media_info2(const char *name, UB *info)
{
    memset(info, 0, 152);
    const UW duration = 61500;
    if (is_movie(name)) memcpy(info + 24, &duration, 4);
    return 0;
}
extern "C" int __real_VQP_player_cmd(UW cmd, UW p1, UW p2);
extern "C" int __wrap_VQP_player_cmd(UW cmd, UW p1, UW p2)
{
    if (cmd == 0xc0001205u) return static_cast<int>(player_ms);   // the video pipe's position
    return __real_VQP_player_cmd(cmd, p1, p2);
}
extern "C" int __wrap_app_pback_video_open(const char *name, int) { call(std::string("video(") + name + ")"); return 0; }
extern "C" int __wrap_app_pback_photo_open(const char *name, UW) { call(std::string("photo(") + name + ")"); return 0; }
extern "C" int __wrap_app_pback_video_play(int mode, UW arg)
{
    char t[40];
    snprintf(t, sizeof t, "play(%d,0x%x)", mode, static_cast<unsigned>(arg));
    call(t);
    return 0;
}
extern "C" int __wrap_app_pback_stop_all(UW) { return 0; }
extern "C" int __wrap_app_pback_video_pbcapture(UW kind) { call("pbcapture(" + std::to_string(kind) + ")"); return 0; }
extern "C" int __wrap_app_async_dmf_delete(UW, const char *path) { call(std::string("delete(") + path + ")"); return 0; }
extern "C" int __wrap_app_async_dmf_del_all(UW, UW) { call("delete all"); return 0; }
extern "C" int __wrap_app_sound_play(UW sound, int) { call("sound(" + std::to_string(sound) + ")"); return 0; }

// The display library: the answer of a device choice and the steps taken, recorded.
namespace {
int select_answer = 0;
int select_mode_result = 0;
std::vector<std::string> disp;
void d(const std::string &s) { disp.push_back(s); }
}  // namespace
extern "C" int __wrap_app_disp_select_device(UW mask, UW) { d("select(" + std::to_string(mask) + ")"); return select_answer; }
extern "C" int __wrap_app_disp_select_mode(UW mask, W) { d("mode(" + std::to_string(mask) + ")"); return select_mode_result; }
extern "C" int __wrap_app_disp_start(UW mask, UW) { d("start(" + std::to_string(mask) + ")"); return 0; }
extern "C" int __wrap_app_disp_stop(UW mask, UW) { d("stop(" + std::to_string(mask) + ")"); return 0; }
extern "C" int __wrap_app_disp_setup(UW mask) { d("setup(" + std::to_string(mask) + ")"); return 0; }
extern "C" int __wrap_app_disp_ch_setup(int ch) { d("ch_setup(" + std::to_string(ch) + ")"); return 0; }
extern "C" int __wrap_app_disp_set_backlight(UW mask, int on) { d("backlight(" + std::to_string(mask) + "," + std::to_string(on) + ")"); return 0; }
extern "C" int __wrap_app_rec_fw_set(UW id, UW value)
{
    char t[40];
    snprintf(t, sizeof t, "rec_set(%x,%u)", static_cast<unsigned>(id), static_cast<unsigned>(value));
    d(t);
    return 0;
}
extern "C" int __wrap_app_disp_lcd_panel_mode(void) { return 7; }
// Channel 1 shows nothing, channel 2 the LCD panel.
extern "C" int __wrap_app_disp_get_chan_device(int ch) { return ch == 2 ? APP_DISP_LCD : APP_DISP_NONE; }
extern "C" int __wrap_app_audio_update_routing(void) { d("audio"); return 0; }

namespace {

constexpr UW KEY = 0xd8010000u, K_UP = 0x00, K_DOWN = 0x01, K_LEFT = 0x02, K_RIGHT = 0x03, K_SET = 0x11,
             K_MODE = 0x0f, K_COPY = 0x0d, K_DELETE = 0x18, K_EDIT = 0x10;
constexpr UW OBJ_SPEED_ICON = 94, BMP_SPEED_ICON_FIRST = 0x160;
constexpr UW HMSG_PHOTO_SHOWN = 0xc000000au, HMSG_MENU_DELETE = 0xf001031cu;
const char *const MOV1 = "D:\\DCIM\\100MEDIA\\MOV_0001.MOV";
const char *const MOV2 = "D:\\DCIM\\100MEDIA\\MOV_0002.MOV";
const char *const JPG3 = "D:\\DCIM\\100MEDIA\\IMG_0003.JPG";
const char *const JPG4 = "D:\\DCIM\\100MEDIA\\IMG_0004.JPG";

// Clips MOV_0001.MOV ... MOV_000n.MOV in the first DCF folder.
std::vector<std::string> movie_names(int n)
{
    std::vector<std::string> names;
    for (int i = 1; i <= n; i++) {
        char name[40];
        snprintf(name, sizeof name, "D:\\DCIM\\100MEDIA\\MOV_%04d.MOV", i);
        names.push_back(name);
    }
    return names;
}

class CardvPb : public Cardv {
protected:
    void SetUp() override
    {
        Cardv::SetUp();
        dcf = dcf_list{};
        card_status = 0;
        dmf_status = 0;
        dialogs.clear();
        calls.clear();
        disp.clear();
        select_answer = 0;
        select_mode_result = 0;
        player_ms = 0;
    }
    static app_descriptor *current()
    {
        app_descriptor *d = nullptr;
        EXPECT_EQ(app_mgr_get_app(app_mgr.current, &d), 0);
        return d;
    }
    static void key(UW code)
    {
        current()->on_message(KEY + code, 0, 0);
        current()->on_message(KEY + 0x800 + code, 0, 0);
        drain();
    }
    static void answer(bool yes)
    {
        if (yes) key(K_RIGHT);
        key(K_SET);
    }
    // The recording application, then the browser on `names` (the first one current).
    static void browse(std::vector<std::string> names)
    {
        dcf.names = std::move(names);
        dcf.cur = 0;
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        cardv_register_playback_apps();
        rec_ready();
        ASSERT_EQ(app_util_switch_app(cardv_ids.thumb), 0);
        drain();
        ASSERT_EQ(app_mgr.current, cardv_ids.thumb);
    }
    static void play(std::vector<std::string> names)
    {
        browse(std::move(names));
        key(K_SET);
        ASSERT_EQ(app_mgr.current, cardv_ids.multi_pb);
    }
    static bool text_drawn(const std::string &t)
    {
        for (const std::string &c : ext_fake::get().calls)
            if (c.find(t) != std::string::npos) return true;
        return false;
    }
    static UW icon() { return ext_fake::get().bitmap(1, OBJ_SPEED_ICON) - BMP_SPEED_ICON_FIRST; }
};

TEST_F(CardvPb, BrowseOpensTheFileUnderTheCursorAndTheModeKeyGoesBack)
{
    run([&] {
        browse({MOV1, MOV2, JPG3});
        // Next, next, previous: the second file; set opens it in the player.
        key(K_RIGHT);
        key(K_RIGHT);
        key(K_LEFT);
        EXPECT_EQ(dcf.cur, 1);
        key(K_SET);
        ASSERT_EQ(app_mgr.current, cardv_ids.multi_pb);
        EXPECT_TRUE(called(std::string("video(") + MOV2 + ")"));
        EXPECT_TRUE(logged_has(std::string("Config current file: ") + MOV2));
        // Right steps to the photo (nothing plays), which the photo player shows.
        calls.clear();
        key(K_RIGHT);
        EXPECT_TRUE(called(std::string("photo(") + JPG3 + ")"));
        // Past the last file the set starts again.
        pb_multi_on_message(HMSG_PHOTO_SHOWN, 0, 0);
        key(K_RIGHT);
        EXPECT_TRUE(called(std::string("video(") + MOV1 + ")"));
        // The mode key: the browser again (the player's last mode); from there the recording.
        key(K_MODE);
        EXPECT_EQ(app_mgr.current, cardv_ids.thumb);
        // An HDMI set plugged in while browsing takes the picture.
        disp.clear();
        thumb_motion_on_message(0xe0020201u, 0, 0);
        EXPECT_EQ(disp, (std::vector<std::string>{"select(1)", "backlight(2,0)", "stop(2)", "ch_setup(1)", "audio"}));
        key(K_MODE);
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
    });
}

TEST_F(CardvPb, SpeedsDoubleAndHalveInsideTheirRangeWithTheirIcons)
{
    run([&] {
        play({MOV1, MOV2});
        key(K_SET);
        EXPECT_TRUE(called("play(310,0x100)"));
        EXPECT_EQ(icon(), 6u);
        struct step {
            UW key;
            const char *play;
            UW icon;
        };
        const step steps[] = {
            {K_RIGHT, "play(310,0x200)", 7}, {K_RIGHT, "play(310,0x400)", 7}, {K_RIGHT, "play(310,0x800)", 7},
            {K_RIGHT, "play(310,0x800)", 7},   // 8 times is the most
            {K_SET, "play(310,0x100)", 6},      // set: normal speed again
            {K_LEFT, "play(310,0x80)", 9},   {K_LEFT, "play(310,0x40)", 9},   {K_LEFT, "play(310,0x20)", 9},
            {K_LEFT, "play(310,0x20)", 9},      // 1/8 is the least
            {K_SET, "play(310,0x100)", 6},
            {K_SET, "play(303,0x0)", 10},       // set at normal speed pauses
            {K_DOWN, "play(311,0x100)", 1},     // play toggles the direction: reverse
            {K_RIGHT, "play(311,0x200)", 2},
            {K_UP, "play(303,0x0)", 5},         // pause in reverse
        };
        for (const step &s : steps) {
            SCOPED_TRACE(s.play);
            calls.clear();
            key(s.key);
            EXPECT_EQ(calls, (std::vector<std::string>{s.play}));
            EXPECT_EQ(icon(), s.icon);
        }
        EXPECT_TRUE(logged_has("[pb_multi]Video rewind play: speed = 0x200"));
    });
}

// Every second while the video plays, the screen's time shows the position and the duration; a
// pause, the end of the clip and leaving the player stop it.
TEST_F(CardvPb, ThePlayTimeShowsThePositionAndTheDurationWhileAVideoPlays)
{
    constexpr UW STR_TIME = 0x16d, OBJ_TIME = 0x25;
    run([&] {
        play({MOV1, MOV2});
        const ext_fake &f = ext_fake::get();
        struct step {
            UW key;        // 0: none, else the key before the tick
            UW msg;        // a player report before the tick
            UW ms;
            const char *shown;
        };
        const step steps[] = {
            {0, 0, 5000, ""},                  // opened, not playing: nothing
            {K_SET, 0, 12400, "00:12/01:01"},  // set plays
            {0, 0, 13400, "00:13/01:01"},
            {K_SET, 0, 20000, "00:13/01:01"},  // set at normal speed pauses: the time stays
            {K_SET, 0, 21000, "00:21/01:01"},  // and plays again
            {0, 0xc0000003u, 61500, "00:21/01:01"},   // the clip ended
            {K_SET, 0, 3000, "00:03/01:01"},
            {K_RIGHT, 0, 4000, "00:04/01:01"},   // faster: still playing
        };
        for (const step &s : steps) {
            SCOPED_TRACE(s.ms);
            if (s.key) key(s.key);
            if (s.msg) pb_multi_on_message(s.msg, 0, 0);
            player_ms = s.ms;
            app_timer_tick(1);
            EXPECT_EQ(f.text(STR_TIME), s.shown);
        }
        // The text goes into the time object, which is shown.
        EXPECT_TRUE(text_drawn("gui_text(25,16d,"));
        EXPECT_TRUE(f.shown(1, OBJ_TIME));
        // Leaving the player stops it.
        key(K_MODE);
        EXPECT_NE(app_mgr.current, cardv_ids.multi_pb);
        player_ms = 15000;
        app_timer_tick(1);
        EXPECT_EQ(f.text(STR_TIME), "00:04/01:01");
    });
}

TEST_F(CardvPb, DeleteAsksAndFollowsTheCard)
{
    run([&] {
        play({MOV1, MOV2});
        // A write-protected card: "Card Protected", nothing asked.
        card_status = CARD_STATUS_WP_CARD;
        key(K_DELETE);
        EXPECT_TRUE(dialogs.empty());
        EXPECT_TRUE(logged_has("WARNING_CARD_PROTECTED"));
        EXPECT_TRUE(text_drawn("Card Protected"));
        card_status = 0;
        // "Delete this file": no keeps it, yes deletes it; the next file opens.
        key(K_DELETE);
        ASSERT_EQ(dialogs, (std::vector<UW>{0}));
        answer(false);
        EXPECT_FALSE(called(std::string("delete(") + MOV1 + ")"));
        key(K_DELETE);
        answer(true);
        EXPECT_TRUE(called(std::string("delete(") + MOV1 + ")"));
        dcf.names.erase(dcf.names.begin());
        dcf.cur = 0;
        calls.clear();
        pb_multi_on_message(ASYNC_OP_DMF_FDEL | HMSG_ASYNC_RESULT, 0, 0);
        drain();
        EXPECT_TRUE(called(std::string("video(") + MOV2 + ")"));
        // The menu's "Delete all files", then nothing is left: back to the browser.
        pb_multi_on_message(HMSG_MENU_DELETE, 0, 1);
        drain();
        EXPECT_EQ(dialogs.back(), 1u);
        answer(true);
        EXPECT_TRUE(called("delete all"));
        dcf.names.clear();
        pb_multi_on_message(ASYNC_OP_DMF_DEL_ALL | HMSG_ASYNC_RESULT, 0, 0);
        drain();
        EXPECT_EQ(app_mgr.current, cardv_ids.thumb);
    });
}

TEST_F(CardvPb, CopyAndCaptureCheckTheCard)
{
    run([&] {
        play({JPG3, MOV1});
        pb_multi_on_message(HMSG_PHOTO_SHOWN, 0, 0);
        // A full card: sound 0, "Card Full", no question.
        card_status = CARD_STATUS_NOT_ENOUGH_SPACE;
        key(K_COPY);
        EXPECT_TRUE(called("sound(0)"));
        EXPECT_TRUE(logged_has("WARNING_CARD_FULL"));
        EXPECT_TRUE(text_drawn("Card Full"));
        EXPECT_TRUE(dialogs.empty());
        // A good card: "COPY TO FLASH" is asked for a photo.
        card_status = 0;
        key(K_COPY);
        EXPECT_EQ(dialogs, (std::vector<UW>{0x43}));
        answer(false);
        // Capture from a video: the DCF layer's limits refuse it before anything is written.
        key(K_RIGHT);
        dmf_status = 0x2;
        calls.clear();
        EXPECT_EQ(pb_multi_func(5, 0, 0), -1);
        EXPECT_TRUE(logged_has("DMF ERR: Reach Max file index"));
        EXPECT_TRUE(calls.empty());
        dmf_status = 0;
        EXPECT_EQ(pb_multi_func(5, 0, 0), 0);
        EXPECT_TRUE(called("pbcapture(16)"));
    });
}

TEST_F(CardvPb, TheEditKeyRefusesAReadOnlyFileAndTheEditorComesBack)
{
    run([&] {
        play({MOV1, MOV2});
        dcf.read_only = {1, 0};
        key(K_EDIT);
        EXPECT_EQ(dialogs, (std::vector<UW>{0x44}));   // "THE FILE IS READ-ONLY!"
        EXPECT_EQ(app_mgr.current, cardv_ids.multi_pb);
        answer(false);
        key(K_RIGHT);
        key(K_EDIT);
        ASSERT_EQ(app_mgr.current, cardv_ids.editor);
        // The editor's back key: the player again.
        EXPECT_EQ(edtr_video_func(6, 0, 0), 0);
        drain();
        EXPECT_EQ(app_mgr.current, cardv_ids.multi_pb);
    });
}

TEST_F(CardvPb, APhotoKeepsTheKeysUntilItIsShownAndJackPlaybackLocksTheModeKey)
{
    run([&] {
        play({JPG3, JPG4, MOV1});
        // The photo player works: the next key waits and runs once the photo is shown.
        calls.clear();
        key(K_RIGHT);
        EXPECT_TRUE(calls.empty());
        pb_multi_on_message(HMSG_PHOTO_SHOWN, 0, 0);
        drain();
        EXPECT_TRUE(logged_has("Do blocked operation"));
        EXPECT_TRUE(called(std::string("photo(") + JPG4 + ")"));
        // A TV plays the card on the user's choice: the mode key stays in both applications.
        app_status.pb_mode_lock = 1;
        app_status.av_jack_to_playback = 1;
        key(K_MODE);
        EXPECT_TRUE(logged_has("Mode button is locked."));
        EXPECT_EQ(app_mgr.current, cardv_ids.multi_pb);
        app_status.pb_mode_lock = 0;
        key(K_MODE);
        ASSERT_EQ(app_mgr.current, cardv_ids.thumb);
        app_status.pb_mode_lock = 1;
        key(K_MODE);
        EXPECT_EQ(app_mgr.current, cardv_ids.thumb);
        app_status.pb_mode_lock = 0;
        app_status.av_jack_to_playback = 0;
    });
}

TEST_F(CardvPb, TheBrowserDeletesThroughTheMenuItemAndPagesBySix)
{
    run([&] {
        const std::vector<std::string> names = movie_names(8);
        browse(names);
        // Page down: the first file of the next page; again: back to the first page.
        key(K_DOWN);
        EXPECT_EQ(dcf.cur, 6);
        key(K_DOWN);
        EXPECT_EQ(dcf.cur, 0);
        key(K_UP);
        EXPECT_EQ(dcf.cur, 6);
        // A write-protected card refuses the delete key.
        card_status = CARD_STATUS_WP_CARD;
        key(K_DELETE);
        EXPECT_TRUE(logged_has("WARNING_CARD_PROTECTED"));
        EXPECT_EQ(widget_mgr_get_current(), 0u);
        // Otherwise the menu's delete item; its set asks "Delete this file".
        card_status = 0;
        key(K_DELETE);
        EXPECT_EQ(widget_mgr_get_current(), WIDGET_QUICK_MENU);
        EXPECT_EQ(menu_widget_tab, 2);
        EXPECT_EQ(menu_widget_item, 8);
        widget_mgr_close(WIDGET_ALL, 0);
        thumb_motion_on_message(HMSG_MENU_DELETE, 0, 0);
        drain();
        ASSERT_EQ(dialogs, (std::vector<UW>{0}));
        answer(true);
        EXPECT_TRUE(called(std::string("delete(") + names[6] + ")"));
        thumb_motion_on_message(ASYNC_OP_DMF_FDEL | HMSG_ASYNC_RESULT, static_cast<UW>(-5), 0);
        EXPECT_TRUE(logged_has("Delete files failed: -5"));
    });
}

// The browser's page through the thumbnail pages, against a thumbnail pipe that records the pages
// it is sent: the second page of eight files adds files 7 and 8 and draws six cells, the two
// files' pictures and four empty ones; the DCF layer's current file is the cursor's again.
namespace {
struct thumb_pipe_log {
    std::vector<std::string> added;
    std::vector<UW> cells;   // the last page's slot ids
    int pages = 0;
    std::vector<std::string> order;   // decodes ("decode n", "decode n wait") and draws, in turn
    std::vector<std::vector<W>> frames;   // the last page's first key frames: x, y, w, h, layer
} thumb_log;
}  // namespace
// The thumbnail service's file step (it opens the file on the card, which this fixture has not):
// the name recorded and the next handle given.
extern "C" int __wrap_app_pback_thumb_add_motion_file(const char *name, UB, UB, add_file_setting *)
{
    thumb_log.added.push_back(name);
    return static_cast<int>(thumb_log.added.size()) - 1;
}
namespace {
int thumb_player(UW cmd, UW p1, UW p2)
{
    static std::vector<std::unique_ptr<uint8_t[]>> blocks;
    if (cmd == PB_CMD_POOL_BLOCK) {
        blocks.emplace_back(new uint8_t[p1]());
        *reinterpret_cast<void **>(static_cast<uintptr_t>(p2)) = blocks.back().get();
        return 0;
    }
    if ((cmd & ~PB_CMD_WAIT) == TH_CMD_DECODE) {
        const auto *rq = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
        thumb_log.order.push_back("decode " + std::to_string(rq[0]) + (cmd & PB_CMD_WAIT ? " wait" : ""));
    }
    if (cmd == TH_CMD_DRAW || cmd == TH_CMD_DRAW_ALT) {
        thumb_log.order.push_back("draw");
        const auto *h = reinterpret_cast<const plyr_thumb_page_hdr *>(static_cast<uintptr_t>(p2));
        const auto *e = reinterpret_cast<const plyr_thumb_entry *>(static_cast<uintptr_t>(h->entries_addr));
        thumb_log.cells.clear();
        thumb_log.frames.clear();
        for (int i = 0; i < h->entries; i++) {
            thumb_log.cells.push_back(e[i].slot_id);
            const plyr_thumb_key &k = e[i].key[0];
            thumb_log.frames.push_back({k.win[0][0], k.win[0][1], k.win[0][2], k.win[0][3], k.layer});
        }
        thumb_log.pages++;
    }
    return 0;
}
int zero() { return 0; }
int three(UW, UW, UW) { return 0; }
int status(UW) { return 0; }
}  // namespace

// The browser starts with its cursor on the DCF layer's current file, whichever way the layer
// counts positions (the DCF engine from 0, the car file layer from 1): the fourth of eight files,
// its cell the focused one.
class CardvPbCount : public CardvPb, public ::testing::WithParamInterface<int> {};
TEST_P(CardvPbCount, TheCursorStartsOnTheCurrentFile)
{
    run([&] {
        for (const std::string &n : movie_names(8)) dcf.names.push_back(n);
        dcf.cur = 3;
        dcf.base = GetParam();
        static const mw_component_ops ops = {.init = zero, .lock = zero, .unlock = zero, .set = three, .get = three,
                                             .command = thumb_player, .status = status};
        int idx = -1;
        mw_role_register(MW_ROLE_PLAYER, &ops, &idx);
        app_pipe_handles[APP_PH_PLYR_THUMB] = 14;
        thumb_log = thumb_pipe_log{};
        install();
        ASSERT_EQ(cardv_register_hooks(), 0);
        cardv_register_playback_apps();
        rec_ready();
        ASSERT_EQ(app_util_switch_app(cardv_ids.thumb), 0);
        drain();
        EXPECT_TRUE(logged_has("[thumb_motion] tab 0 page 0 file 4 of 8: D:\\DCIM\\100MEDIA\\MOV_0004.MOV"));
        EXPECT_EQ(dcf.cur, 3);
        ASSERT_EQ(thumb_log.frames.size(), 6u);
        EXPECT_EQ(thumb_log.frames[3][4], 5);   // the focus's layer
        EXPECT_EQ(thumb_log.frames[0][4], 1);
        app_pipe_handles[APP_PH_PLYR_THUMB] = -1;
    });
}
INSTANTIATE_TEST_SUITE_P(FirstPosition, CardvPbCount, ::testing::Values(0, 1));

TEST_F(CardvPb, TheBrowserDrawsItsPageThroughTheThumbnailPages)
{
    run([&] {
        const std::vector<std::string> names = movie_names(8);
        browse(names);
        static const mw_component_ops ops = {.init = zero, .lock = zero, .unlock = zero, .set = three, .get = three,
                                             .command = thumb_player, .status = status};
        int idx = -1;
        mw_role_register(MW_ROLE_PLAYER, &ops, &idx);
        app_pipe_handles[APP_PH_PLYR_THUMB] = 14;
        thumb_log = thumb_pipe_log{};
        key(K_DOWN);
        EXPECT_EQ(dcf.cur, 6);
        ASSERT_GE(thumb_log.pages, 1);
        ASSERT_EQ(thumb_log.added, (std::vector<std::string>{names[6], names[7]}));
        EXPECT_EQ(thumb_log.cells, (std::vector<UW>{0, 1, TH_HANDLE_NONE, TH_HANDLE_NONE, TH_HANDLE_NONE, TH_HANDLE_NONE}));
        // Back to the first page: six files, their pictures in the cells.
        thumb_log.added.clear();
        key(K_DOWN);
        EXPECT_EQ(dcf.cur, 0);
        EXPECT_EQ(thumb_log.added, (std::vector<std::string>(names.begin(), names.begin() + 6)));
        EXPECT_EQ(thumb_log.cells, (std::vector<UW>{0, 1, 2, 3, 4, 5}));
        // The page is queued only after the player has decoded its pictures (a waiting empty
        // decode behind the page's own), then the cursor's cell marked.
        ASSERT_GE(thumb_log.order.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(thumb_log.order.end() - 4, thumb_log.order.end()),
                  (std::vector<std::string>{"decode 6", "decode 0 wait", "draw", "draw"}));
        // The cursor inside the page: the files before it are stepped to backwards.
        key(K_RIGHT);
        // After the page, the cursor's cell (the second) drawn larger over the others.
        ASSERT_EQ(thumb_log.frames.size(), 6u);
        EXPECT_EQ(thumb_log.frames[1], (std::vector<W>{3300, 500, 3400, 4400, 5}));
        EXPECT_EQ(thumb_log.frames[0], (std::vector<W>{250, 700, 3000, 4000, 1}));
        thumb_log.added.clear();
        key(K_RIGHT);
        EXPECT_EQ(dcf.cur, 2);
        EXPECT_EQ(thumb_log.added, (std::vector<std::string>(names.begin(), names.begin() + 6)));
        app_pipe_handles[APP_PH_PLYR_THUMB] = -1;
    });
}

// A display jack: the set on channel 1 takes the picture and the LCD goes dark (in the USB
// application the recorder is told with its display-path setting 0xba002005); pulled out, the
// LCD comes back; a jack that leaves channel 1's device as it was changes nothing.
TEST_F(CardvPb, AJackChangeMovesThePictureBetweenTheSetAndTheLcd)
{
    run([&] {
        install();
        struct row {
            const char *what;
            UW msg;
            int answer;
            UB jack_playback;
            std::vector<std::string> steps;
            UB hdmi;
        };
        const row rows[] = {
            {"HDMI in", 0xe0020201u, APP_DISP_D_SAME, 0,
             {"select(1)", "backlight(2,0)", "stop(2)", "ch_setup(1)", "audio"}, 1},
            {"HDMI in with jack playback: channel 1 is the playback's", 0xe0020201u, APP_DISP_D_SAME, 1,
             {"select(1)", "backlight(2,0)", "stop(2)", "audio"}, 1},
            {"HDMI out: the LCD again", 0xe0020200u, APP_DISP_F_NONE, 0,
             {"select(1)", "select(2)", "mode(2)", "start(2)", "setup(2)", "backlight(2,1)", "audio"}, 0},
            {"no change on channel 1", 0xe0020201u, APP_DISP_F_SAME, 0, {"select(1)"}, 1},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            disp.clear();
            select_answer = r.answer;
            app_status.av_jack_to_playback = r.jack_playback;
            EXPECT_EQ(cardv_display_jack(r.msg, nullptr), 0);
            EXPECT_EQ(disp, r.steps);
            // The USB application's road: the recorder's setting after the backlight goes off.
            std::vector<std::string> usb = r.steps;
            const auto dark = std::find(usb.begin(), usb.end(), "backlight(2,0)");
            if (dark != usb.end()) usb.insert(dark + 1, "rec_set(ba002005,0)");
            disp.clear();
            EXPECT_EQ(cardv_display_jack(r.msg, nullptr, 1), 0);
            EXPECT_EQ(disp, usb);
            EXPECT_EQ(app_get_hdmi_jack(), r.hdmi);
        }
        EXPECT_TRUE(logged_has("Display FCHAN has no changed"));
        app_status.av_jack_to_playback = 0;
        // An audio jack: its bit and the routing.
        disp.clear();
        cardv_audio_jack(0xe0040201u);
        EXPECT_EQ(app_status.jack_flags & APP_JACK_AUDIO2, APP_JACK_AUDIO2);
        cardv_audio_jack(0xe0040200u);
        EXPECT_EQ(app_status.jack_flags & APP_JACK_AUDIO2, 0);
        EXPECT_EQ(disp, (std::vector<std::string>{"audio", "audio"}));
        // The recording application's display mode operation (0x25): the LCD's channel in the
        // panel's mode; and the mode key's return from photo mode with a TV set plugged restarts
        // the channels that show something.
        disp.clear();
        EXPECT_EQ(rec_car_video_func(0x25, 0, 0), 0);
        EXPECT_EQ(disp, (std::vector<std::string>{"mode(2)"}));
        disp.clear();
        EXPECT_EQ(cardv_restart_display_channels(), 0);
        EXPECT_EQ(disp, (std::vector<std::string>{"stop(2)", "start(2)", "setup(2)"}));
        // The LCD video-mode keys: the LCD's channel takes the panel's mode and starts, or stops.
        disp.clear();
        EXPECT_EQ(cardv_lcd_video(1), 0);
        EXPECT_EQ(disp, (std::vector<std::string>{"mode(2)", "start(2)", "setup(2)"}));
        disp.clear();
        EXPECT_EQ(cardv_lcd_video(0), 0);
        EXPECT_EQ(disp, (std::vector<std::string>{"stop(2)"}));
    });
}

// The USB cable pulled: the browser on the TV when jack playback is on and the TV takes its mode,
// else the main application.
TEST_F(CardvPb, TheCableOutGoesToTheBrowserOnATvOrToTheMainApplication)
{
    struct row {
        const char *what;
        int answer;
        UB jack_playback;
        int mode_result;
        bool thumb;
        UB locked;
    };
    const row rows[] = {
        {"a TV with jack playback", 0, 1, 0, true, 1},
        {"a TV that refuses the mode", 0, 1, -1, false, 0},
        {"a TV without jack playback", 0, 0, 0, false, 0},
        {"no TV", APP_DISP_F_NONE, 1, 0, false, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        run([&] {
            dcf.names = {MOV1};
            install();
            ASSERT_EQ(cardv_register_hooks(), 0);
            cardv_register_playback_apps();
            rec_ready();
            // The last mode the recording (the browser's start writes its own).
            if (app_pref) app_pref[PREF_SYS_MODE] = 0;
            app_status.av_jack_to_playback = r.jack_playback;
            select_answer = r.answer;
            select_mode_result = r.mode_result;
            ASSERT_EQ(app_util_switch_app(cardv_ids.usb_msc), 0);
            drain();
            usb_msc_on_message(HMSG_USB_DETECT_REMOVE, 0, 0);
            drain();
            EXPECT_EQ(app_mgr.current, r.thumb ? cardv_ids.thumb : cardv_ids.rec);
            EXPECT_EQ(app_status.pb_mode_lock, r.locked);
            app_status.av_jack_to_playback = 0;
            app_status.pb_mode_lock = 0;
        });
    }
}

}  // namespace
