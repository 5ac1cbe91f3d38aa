// The editor-mode emergency cut with the real DCF file editor on a FAT card: a recording made by
// the muxer is the source; the recording application's cut (once the source clip is closed)
// leaves "D:\EMERGENCY\<source name>" holding the requested seconds around the event, judged by
// ffmpeg's frame md5 lists against the source's, and the card by fsck.fat.
#include "dcf_edit_world.h"

#include <string.h>

#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/applib.h"
#include "cardv/cardv.h"
#include "cardv/rec_event.h"
#include "mw/dcf_fedt.h"
#include "mw/editor.h"

using namespace isotest;

namespace {

constexpr char SOURCE[] = "D:\\DCIM\\100ZELIV\\ZELI0001.MP4";

class CarEmergencyCut : public DcfEditWorld {
protected:
    // The recording application in editor mode, recording, its source clip the one just closed.
    static void recording_app(int ed)
    {
        static UB prefs[512];
        app_pref = prefs;
        app_status.emergency_type = EMERGENCY_EDITOR;
        app_status.pending_app = -1;
        rec_car_video.func = rec_car_video_func;
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video_app.gflags |= APP_GF_READY | APP_GF_BUSY;
        rec_editor = rec_editor_rec{};
        rec_editor.requested = 2;   // seconds
        app_pipe_handles[APP_PH_EDITOR] = ed;
        strcpy(app_rec_state.last_clip_name[0], SOURCE);
    }
};

TEST_F(CarEmergencyCut, CutIntoEmergencyUnderTheSourceName)
{
    make_card("-F 16 -s 8", 64 * 1024);
    static std::vector<std::string> src_md5;
    with_card([&] {
        int ed = -1;
        editor_world(&ed);
        feeder f;
        clip(f, 90, 2, 3.0);
        describe(f, SOURCE, movie_desc{320, 240, 30000, 1001, 3});
        ASSERT_EQ(record(), 0);
        start_dcf();
        recording_app(ed);
        // 61 s into the recording, 1 s into this clip: 2 s centred on the event, from its start.
        rec_car_video.emergency_start = 0;
        rec_car_video.record_time = 60;
        rec_car_video_event_on_recorder(REC_HMSG_NEXT_FILE_OPENED, 0, 0);
        rec_car_video.record_time = 61;
        ASSERT_EQ(rec_car_video_event_key(0, 0), 0);
        ASSERT_EQ(rec_editor.busy, REC_EDITOR_REQUESTED);
        ASSERT_EQ(rec_car_video_func(0x55, 0, 0), 0);
        EXPECT_EQ(rec_editor.busy, REC_EDITOR_CUTTING);
        dly_tsk(200);
        EXPECT_EQ(count_of(REC_HMSG_EDITOR_DONE), 1) << coretest::kernel_console();
        rec_car_video_editor_report(REC_HMSG_EDITOR_DONE);
        EXPECT_EQ(rec_editor.busy, 0);
    });
    const auto copy = [this](const std::string &on_card, const std::string &host) {
        int st = 0;
        const std::string o = sh("mcopy -n -i '" + img + "' '::" + on_card + "' '" + dir + "/" + host + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        return dir + "/" + host;
    };
    const std::vector<std::string> src = frame_md5s(copy("/DCIM/100ZELIV/ZELI0001.MP4", "src.mp4"));
    const std::vector<std::string> cut = frame_md5s(copy("/EMERGENCY/ZELI0001.MP4", "cut.mp4"));
    ASSERT_EQ(src.size(), 90u);
    // 0 to 2000 ms: the editor keeps whole groups of 15 pictures, the three that end before 2 s.
    ASSERT_EQ(cut.size(), 45u);
    EXPECT_EQ(cut, std::vector<std::string>(src.begin(), src.begin() + 45));
    fsck();
}

}  // namespace
