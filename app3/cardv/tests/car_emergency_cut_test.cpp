// The editor-mode emergency cut with the real DCF file editor on a FAT card: a recording made by
// the muxer is the source; the recording application's cut (once the source clip is closed)
// leaves "D:\EMERGENCY\<source name>" holding the requested seconds around the event, judged by
// ffmpeg's frame md5 lists against the source's, and the card by fsck.fat.
#include "iso_fixture.h"

#include <string.h>

#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/applib.h"
#include "cardv/cardv.h"
#include "cardv/rec_event.h"
#include "dmf/dcf_types.h"
#include "dmf/dmf_dcf.h"
#include "mw/dcf_fedt.h"
#include "mw/dmf.h"
#include "mw/editor.h"
#include "mw/isodemux.h"
#include "mwsys/registry.h"
#include "storage/mwfio.h"

using namespace isotest;

namespace {

constexpr char SOURCE[] = "D:\\DCIM\\100ZELIV\\ZELI0001.MP4";

class CarEmergencyCut : public IsoMux {
protected:
    void world(int *ed)
    {
        services();
        ASSERT_EQ(mw_fio_init(), 0);
        mw_registry_reset();
        UW id = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_isodemux_ops), u(&id)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        ff_mkdir("D:\\DCIM");
        ff_mkdir("D:\\DCIM\\100ZELIV");
        *ed = edt_dcf_setup(0);
        ASSERT_GE(*ed, 0);
    }
    static void start_dcf()
    {
        G_dcf = nullptr;
        mw_dmf_reset();
        ASSERT_EQ(mw_dcf_select(), 0);
        static const dcf_mode_strings names = {nullptr, nullptr, "ZELIV", "ZELI", nullptr};
        static dmf_instance_rec rec;
        rec = dmf_instance_rec{'d', {0, 0, 0}, 3, 0, &names};
        int32_t out = -1;
        uint32_t p[2] = {u(&rec), u(&out)};
        ASSERT_EQ(mw_dmf_cmd(MW_DMF_CREATE, nullptr, p), 0);
        static const dmf_dcf_config c{DCF_CFG_DEFAULT, 9999, 900, 999, 100, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
        const uint32_t idp[2] = {0, 3};
        ASSERT_EQ(mw_dmf_cmd(MW_DMF_SET_CONFIG, idp, reinterpret_cast<uint32_t *>(uintptr_t(u(&c)))), 0);
    }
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
        world(&ed);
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
