// The video editor application on a FAT card: a clip the muxer recorded (M = 3, IDR every 15
// frames, AAC) is edited through the editor's own keys (marks from the player's position, the
// question answered yes) by the application library's editor wrappers, the DCF file editor, the
// ISO edit module and the DCF engine; the editor's report reaches the application through the
// message manager as on the camera, its result dialog leads back to the playback application.
// The oracles: ffprobe's frame count and ffmpeg's frame md5s of the edited files against slices
// of the source's, mtools' listing of the card, and fsck.fat.
#include "dcf_edit_world.h"

#include "cardv_fixture.h"
#include "app3/app.h"
#include "app3/app_pipe.h"
#include "app3/applib.h"
#include "mqueue/mqueue.h"
#include "mw/editor2.h"

namespace {

using isotest::feeder;

// What the player's position query answers (the editor's marks); the open video's name.
UW player_ms = 0;
constexpr char CLIP[] = "D:\\DCIM\\100ZELIV\\ZELI0001.MP4";
std::vector<UW> dialogs;

}  // namespace

extern "C" int __real_dialog_setup(UW type, UW message, dialog_answer_fn answer);
extern "C" int __wrap_dialog_setup(UW type, UW message, dialog_answer_fn answer)
{
    dialogs.push_back(message);
    return __real_dialog_setup(type, message, answer);
}
// No player here: the position of the open video, and nothing plays.
extern "C" int __wrap_VQP_player_cmd(UW cmd, UW, UW) { return cmd == 0xc0001205u ? static_cast<int>(player_ms) : 0; }
extern "C" int __wrap_app_pback_video_play(int, UW) { return 0; }
extern "C" int __wrap_app_pback_video_stop(UW) { return 0; }
extern "C" int __wrap_app_pback_video_close(void) { return 0; }
extern "C" int __wrap_app_pback_video_open(const char *, int) { return 0; }
// The playback's DCF set: one video, the clip.
extern "C" int __wrap_app_dmf_get_file_amount(UW) { return 1; }
extern "C" int __wrap_app_dmf_get_cur_file(UW, char *buf, UW size)
{
    snprintf(buf, size, "%s", CLIP);
    return 1;
}
extern "C" int __wrap_app_format_get_media_info2(const char *, UB *info)
{
    memset(info, 0, 152);
    return -1;
}

namespace {

constexpr UW KEY = 0xd8010000u, KEY_RIGHT = 0x03, KEY_SET = 0x11, KEY_MARK = 0x0c;
constexpr UW DLG_DONE = 24;

feeder &frames()
{
    static feeder f;
    return f;
}
// The time of frame n of the clip, in ms, a little after the frame starts.
UW ms(int n) { return UW((uint64_t(n) * 1001 + 500) / 30); }
std::vector<std::string> cut(const std::vector<std::string> &a, size_t from, size_t to)
{
    return std::vector<std::string>(a.begin() + long(from), a.begin() + long(std::min(to, a.size())));
}

struct edit_case {
    const char *what;
    UB mode;          // the playback menu's edit item
    int a, b;         // the marks, as frames of the clip
    UW question;
    std::vector<std::pair<const char *, std::vector<std::pair<int, int>>>> files;   // name: source frames
};

class CardvEdtrCard : public isotest::DcfEditWorld, public ::testing::WithParamInterface<edit_case> {
protected:
    int ed = -1;
    void SetUp() override
    {
        IsoMux::SetUp();
        card_run_to_body_end = true;   // the application's timers never let the board idle
        hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mdir", "fsck.fat"});
        fmt_set_dcf_parts(nullptr);
        dialogs.clear();
        player_ms = 0;
        if (frames().video.empty()) clip(frames(), 90, 2, 3.0);
    }
    // The clip of 90 frames (3 s of sound) under the DCF name.
    void rec()
    {
        feeder f;   // its own (a copy would feed from the original's place)
        f.video = frames().video;
        f.audio = frames().audio;
        isotest::movie_desc d{320, 240, 30000, 1001, 3};
        describe(f, CLIP, d);
        ASSERT_EQ(record(), 0);
    }
    // A file of the card's clip folder, copied out by mtools ("" when it is not there).
    std::string host_copy(const std::string &name)
    {
        int st = 0;
        hosttools::sh("mcopy -n -i '" + img + "' '::/DCIM/100ZELIV/" + name + "' '" + dir + "/h_" + name + "' 2>&1", &st);
        return st == 0 ? dir + "/h_" + name : "";
    }
    // The clip as recorded, read through the file API before the edit.
    std::string source_copy()
    {
        const std::string out = dir + "/source.mp4";
        ff_file *fp = ff_fopen(CLIP, "r");
        if (!fp) return "";
        FILE *h = fopen(out.c_str(), "wb");
        char buf[32768];
        for (UW n; (n = ff_fread(buf, 1, sizeof buf, fp)) > 0;) fwrite(buf, 1, n, h);
        fclose(h);
        ff_fclose(fp);
        return out;
    }
    // The application side as the camera has it: the application queue fed by the message
    // manager, the car recorder's applications with the playback ones, the editor's pipe.
    void app_up()
    {
        hcm.msgq = mq_cre(HCM_QUEUE_CAPACITY);
        ASSERT_GT(hcm.msgq, 0);
        static mw_msgmgr_listener to_app = {2, MSGMGR_GROUP_ANY, MSGMGR_SUB_ANY, nullptr, app_msgq_send};
        ASSERT_GE(mw_msgmgr_add_listener(&to_app), 0);
        testsupport::display_fake::get().install();
        app_timer_init();
        cardvtest::install();
        cardv_register_playback_apps();
        app_pipe_reset();
        app_pipe_handles[APP_PH_EDITOR] = ed;
    }
    // The application queue's messages, through the loop's handling.
    static void drain()
    {
        mq_msg *m = nullptr;
        while (mq_prcv(hcm.msgq, &m) == 0 && m) {
            const UW id = m->msg_id, p1 = m->param[0], p2 = m->param[1];
            mq_msg_rel(m);
            app_handle_msg(id, p1, p2);
        }
    }
    static void key(UW code)
    {
        edtr_video_on_message(KEY + code, 0, 0);
        drain();
    }
    static void mark(int frame)
    {
        player_ms = ms(frame);
        key(KEY_MARK);
    }
};

TEST_P(CardvEdtrCard, TheEditorsKeysEditTheClipOnTheCard)
{
    const edit_case &k = GetParam();
    make_card("-F 16 -s 8", 64 * 1024);
    UW current = 0;
    std::string source;
    with_card([&] {
        editor_world(&ed);
        ASSERT_NO_FATAL_FAILURE(rec());
        start_dcf();
        source = source_copy();
        ASSERT_NO_FATAL_FAILURE(app_up());
        app_status.edit_op = k.mode;
        ASSERT_EQ(app_util_switch_app(cardv_ids.editor), 0);
        drain();
        ASSERT_EQ(app_mgr.current, cardv_ids.editor);
        mark(k.a);
        mark(k.b);
        ASSERT_EQ(dialogs, (std::vector<UW>{k.question}));
        key(KEY_RIGHT);
        key(KEY_SET);
        // The editor works in its own task; its report opens the result dialog.
        for (int i = 0; i < 600 && dialogs.size() < 2; i++) {
            dly_tsk(50);
            drain();
        }
        ASSERT_EQ(dialogs.size(), 2u) << coretest::kernel_console();
        EXPECT_EQ(dialogs[1], DLG_DONE) << coretest::kernel_console();
        // The dialog closed: back to the playback application.
        key(KEY_SET);
        current = UW(app_mgr.current);
    });
    EXPECT_EQ(current, UW(cardv_ids.multi_pb));
    const std::vector<std::string> src = isotest::frame_md5s(source);
    ASSERT_EQ(src.size(), 90u);
    std::string listing;
    for (const auto &f : k.files) listing += std::string("::/DCIM/100ZELIV/") + f.first + "\n";
    EXPECT_EQ(hosttools::sh("mdir -b -i '" + img + "' ::/DCIM/100ZELIV | sort"), listing);   // the table's names are sorted
    fsck();
    for (const auto &f : k.files) {
        const std::string h = host_copy(f.first);
        ASSERT_FALSE(h.empty()) << f.first;
        std::vector<std::string> want;
        for (const auto &r : f.second) {
            const std::vector<std::string> part = cut(src, size_t(r.first), size_t(r.second));
            want.insert(want.end(), part.begin(), part.end());
        }
        EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                                "-of csv=p=0 '" + h + "'"),
                  std::to_string(want.size()) + "\n")
            << f.first;
        EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + h + "' -f null - 2>&1"), "") << f.first;
        EXPECT_EQ(isotest::frame_md5s(h), want) << f.first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CardvEdtrCard,
    ::testing::Values(
        // The marks' interval, from the IDR at or before A up to the one at or before B, into a
        // new clip under the next DCF name; the source stays.
        edit_case{"crop", 1, 20, 70, 19, {{"ZELI0001.MP4", {{0, 90}}}, {"ZELI0002.MP4", {{15, 60}}}}},
        // Marked backwards: the interval between the IDRs goes, the clip stays one file.
        edit_case{"partial_delete", 2, 65, 35, 20, {{"ZELI0001.MP4", {{0, 30}, {60, 90}}}}},
        // At mark A: both sides become clips of their own under DCF names.
        edit_case{"divide", 3, 50, 80, 21, {{"ZELI0001.MP4", {{0, 45}}}, {"ZELI0002.MP4", {{45, 90}}}}}),
    [](const ::testing::TestParamInfo<edit_case> &i) { return std::string(i.param.what); });

}  // namespace
