// The PC-camera recorder on the streams' card fixture: its one instance, the command table's
// checked settings (the MJPEG tick of a frame-rate code, the bit-stream buffers), the state
// requests with their token and state messages, and a movie recording start with the kernel's
// "mwaudio=disable" switch. The recorder modules' encoder and movie services are test services
// that record what they were asked.
#include "boot_cmdline.h"
#include "log_text.h"
#include "recorder/pccam_recorder.h"
#include "recorder/rec_codes.h"
#include "streams_fixture.h"

namespace streamtest {
namespace {

// The services of the recorder's modules, as a test registers them.
struct services_log {
    std::vector<std::string> calls;
    UB audio_mode_at_prepare = 0xff;
    int movie_stop_busy = 0;   // answers -1 this many times first
} svc_log;
int t_configure(pccam_instance *) { return svc_log.calls.push_back("configure"), 0; }
int t_start_mjpeg(pccam_instance *) { return svc_log.calls.push_back("start_mjpeg"), 0; }
int t_stop_mjpeg(pccam_instance *) { return svc_log.calls.push_back("stop_mjpeg"), 0; }
int t_prepare(pccam_instance *in)
{
    svc_log.calls.push_back("prepare");
    svc_log.audio_mode_at_prepare = in->audio_mode;
    // The movie recorder's objects: the video ring, and the audio ring the audio mode asks for.
    in->video_iav = make_ring(VIDEO_ENCODE_ID, 64, 256 << 10).id;
    in->audio_iav = make_ring(AUDIO_ENCODE_ID, 64, 64 << 10).id;
    return 0;
}
int t_movie_start(pccam_instance *) { return svc_log.calls.push_back("movie_start"), 0; }
int t_movie_stop(pccam_instance *, int slot)
{
    svc_log.calls.push_back("movie_stop " + std::to_string(slot));
    return svc_log.movie_stop_busy-- > 0 ? -1 : 0;
}
constexpr pccam_services test_services = {
    .configure_encoder = t_configure,
    .start_mjpeg = t_start_mjpeg,
    .stop_mjpeg = t_stop_mjpeg,
    .movie_prepare = t_prepare,
    .movie_start = t_movie_start,
    .movie_stop = t_movie_stop,
};

constexpr UB PCCAM_KIND = 3;   // the PC-camera recorder's index in the registry
const char *const audio_busy = "audio not at IDLE in the av preview_to_idle, please notice audio team  ";

class Pccam : public Streams {
protected:
    void SetUp() override
    {
        Streams::SetUp();
        svc_log = services_log{};
    }
    // The recorder initialised in the registry with its instance; 0 the instance.
    static void up()
    {
        pccam_recorder_reset();
        pccam_services_register(nullptr);
        G_recorder.impl_ops[PCCAM_KIND] = &pccam_recorder_impl_ops;
        ASSERT_EQ(pccam_recorder_impl_ops.init(), 0);
        ASSERT_EQ(pccam_recorder_impl_ops.create(PCCAM_KIND), 0);
    }
    static UW request(UB state, UW flags = 0) { return state | flags; }
    // In the scenario: the services, the kernel's command line, the recorder with the test's
    // services and its instance set up for a 160 x 96 movie recording.
    static void movie_ready(const char *cmdline)
    {
        services();
        coretest::hand_over_cmdline(cmdline);
        ASSERT_NO_FATAL_FAILURE(up());
        pccam_services_register(&test_services);
        pccam_instance &in = *pccam_inst(0);
        in.video.width = 160, in.video.height = 96, in.video.rate_code = 0;
        in.video_format = mp4_id;
    }
    // The recorder's marked streams closed as the mux manager closes them.
    static void close_marked()
    {
        for (UW k = 0; k < MMGR_MARKS; k++)
            if (mmgr_mark_entry(k)->used && mmgr_mark_entry(k)->kind == PCCAM_KIND) mmgr_mark_entry(k)->stream->close(mmgr_mark_entry(k)->stream);
    }
    static bool flag_set(UW bits)
    {
        FLGPTN p = 0;
        return pol_flg(pccam_inst(0)->flag_id, bits, TWF_ANDW, &p) == E_OK;
    }
};

TEST(PccamTicks, FrameRateCodes)
{
    struct row {
        UW code, tick, fps;
    } rows[] = {{0, 6006, 30}, {1, 6006, 30}, {2, 3003, 60}, {3, 3003, 60}, {5, 36000, 5}, {30, 6000, 30}};
    for (const row &r : rows) {
        EXPECT_EQ(pccam_mjpeg_tick(r.code), r.tick) << r.code;
        EXPECT_EQ(pccam_fps(r.code), r.fps) << r.code;
    }
}

// One instance; the second create is refused, a second initialisation too; the settings the
// commands check and keep.
TEST_F(Pccam, InstanceAndCommands)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        services();
        ASSERT_NO_FATAL_FAILURE(up());
        EXPECT_EQ(pccam_recorder_impl_ops.init(), -1);
        EXPECT_TRUE(logtext::printed("mw_pccam_recorder_init: Already initialized"));
        EXPECT_EQ(pccam_recorder_impl_ops.create(PCCAM_KIND), -1);
        EXPECT_TRUE(logtext::printed("ZELV pccam_recorder has too many instances"));
        pccam_instance &in = *pccam_inst(0);
        EXPECT_EQ(in.quality, PCCAM_QUALITY_DEFAULT);
        EXPECT_EQ(in.audio.sample_rate, PCCAM_AUDIO_RATE_DEFAULT);
        EXPECT_TRUE(flag_set(REC_EVT_STM_LOCK));

        // The encode configuration, as the framework forwards its video-input change request:
        // the picture size, and frame-rate code 5 ticks 36000 at 180000; a null request fails.
        rec_stream_record ec{};
        ec.width = 320, ec.height = 240, ec.fr_code = 5, ec.tick = 6006, ec.time_scale = 180000;
        EXPECT_EQ(mw_pccam_cmd(PCCAM_CMD_ENC_CONFIG, 0, u(&ec)), 0);
        EXPECT_EQ(in.video.width, 320u);
        EXPECT_EQ(in.video.height, 240u);
        EXPECT_EQ(in.video.gop_m, 1u);
        EXPECT_EQ(in.time_scale, 180000u);
        EXPECT_EQ(in.tick, 36000u);
        EXPECT_EQ(mw_pccam_cmd(PCCAM_CMD_FPS, 0, 0), 5);
        EXPECT_EQ(mw_pccam_cmd(PCCAM_CMD_ENC_CONFIG, 0, 0), -1);

        // Bit-stream buffers: only audio and MJPEG; one that leaves the IAV buffer less than its
        // reserve is refused.
        G_recorder.REC_BS_SIZE = 4u << 20;
        struct row {
            UW type, bs;
            int result;
            const char *said;
        } rows[] = {
            {1, 1 << 20, -1, "REC_PCCAM_PIPE: No such BS_type!"},
            {PCCAM_BS_MJPEG, (4u << 20) - 0xc0000u + 1, -1, "SET_MJPEG_ENCODE_SIZE over IAV buffer"},
            {PCCAM_BS_AUDIO, (4u << 20) - 0xc0000u + 1, -1, "SET_AUDIO_ENCODE_SIZE over IAV buffer"},
            {PCCAM_BS_MJPEG, (4u << 20) - 0xc0000u, 0, nullptr},
        };
        for (const row &r : rows) {
            const pccam_bs_request q{r.type, r.bs, 0, 64 * BITS_INFO_SIZE, 1, 1, 0};
            EXPECT_EQ(mw_pccam_cmd(PCCAM_CMD_BS_BUFFER, 0, u(&q)), r.result) << r.type << " " << r.bs;
            if (r.said) {
                EXPECT_TRUE(logtext::printed(r.said)) << r.said;
            }
        }
        EXPECT_EQ(in.mjpeg_bs.bs_size, (4u << 20) - 0xc0000u);

        // Option bytes, encoder flag bit 14, the state.
        EXPECT_EQ(mw_pccam_cmd(PCCAM_CMD_OPTION_PAIR, 0, 0x21), 0);
        EXPECT_EQ(in.options[1], 1);
        EXPECT_EQ(in.options[2], 2);
        EXPECT_EQ(mw_pccam_cmd(PCCAM_CMD_ENC_FLAG14, 0, 1), 0);
        EXPECT_EQ(in.encoder_flags, 1u << 14);
        EXPECT_EQ(mw_pccam_cmd(REC_CMD_GET_STATE, 0, 0), STM_IDLE);
        const UW track[3] = {PCCAM_TRACK_MJPEG, 7, 0};
        EXPECT_EQ(mw_pccam_cmd(REC_CMD_SET_FILE_FORMAT, 0, u(track)), 0);
        EXPECT_EQ(in.mjpeg_format, 7u);
        EXPECT_EQ(mw_pccam_cmd(0xba0010ffu, 0, 0), 0);   // not in the table: no effect

        // The application's 24-byte audio record (as the record library sends it) sets the
        // codec, the rate, the bit rate and the frame; the block's other fields stay.
        in.audio.channel_mode = 2;
        const rec_audio_record aac{0x20, 0, 48000, 2, 0, 0x10, 1024, 128000};
        EXPECT_EQ(mw_pccam_cmd(REC_CMD_AUDIO_SETTINGS, 0, u(&aac)), 0);
        EXPECT_EQ(in.audio.codec, 0x20u);
        EXPECT_EQ(in.audio.sample_rate, 48000u);
        EXPECT_EQ(in.audio.bit_rate, 128000u);
        EXPECT_EQ(in.audio.samples_per_frame, 1024u);
        EXPECT_EQ(in.audio.channel_mode, 2u);
        const rec_audio_record adpcm{0x60, 0, 32000, 2, 0, 0x10, 512, 0};
        EXPECT_EQ(mw_pccam_cmd(REC_CMD_AUDIO_SETTINGS, 0, u(&adpcm)), 0);
        EXPECT_EQ(in.audio.frame_size, 512u);
        EXPECT_EQ(in.audio.samples_per_frame, 1024u);
        EXPECT_EQ(mw_pccam_cmd(REC_CMD_AUDIO_SETTINGS, 0, 0), -1);
    });
}

// State requests: a pair outside the four changes is refused, the unchanged state is still
// posted and the token is set again; request flag bit 19 posts nothing; bit 16 signals the
// change done. An MJPEG start that cannot make its picture object fails and the state stays.
TEST_F(Pccam, StateRequestsKeepTheTokenAndPostTheState)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        services();
        ASSERT_NO_FATAL_FAILURE(up());
        struct row {
            UW param;
            UB state_after;
            size_t posts;          // 0xba000000 + the state
            bool done_bit;
        } rows[] = {
            {request(STM_PREVIEW), STM_IDLE, 1, false},
            {request(STM_PREVIEW, PCCAM_REQ_QUIET), STM_IDLE, 0, false},
            {request(STM_CAPTURE, PCCAM_REQ_SIGNAL_DONE), STM_IDLE, 1, true},
            {request(STM_MJPEG), STM_IDLE, 1, false},   // no picture object on this fixture
        };
        for (const row &r : rows) {
            msgs().clear();
            clr_flg(pccam_inst(0)->flag_id, ~REC_EVT_STM_DONE);
            EXPECT_EQ(pccamfctl_process(SMSG_CONFIG, r.param, 0), 0);
            dly_tsk(5);
            EXPECT_EQ(pccam_inst(0)->state, r.state_after) << std::hex << r.param;
            EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_IDLE), r.posts) << std::hex << r.param;
            EXPECT_TRUE(flag_set(REC_EVT_STM_LOCK)) << std::hex << r.param;
            EXPECT_EQ(flag_set(REC_EVT_STM_DONE), r.done_bit) << std::hex << r.param;
        }
        EXPECT_EQ(pccamfctl_process(JPEG_IMAGE_DATA_READY, 0, 0), 0);
        EXPECT_EQ(pccamfctl_process(ILLEGAL_VIDEO_SIGNAL, 0, 0), 0);
        EXPECT_TRUE(logtext::printed(" sensor signal lose in photo pipe "));
        EXPECT_EQ(pccamfctl_process(0xa2000099u, 0, 0), -1);
    });
}

// With "mwaudio=disable" on the kernel command line a movie recording start says it records
// video only, and its movie stream has no audio track; the stop asks the movie recorder again
// while it is busy, names the stream's mark and goes back to idle.
TEST_F(Pccam, MovieStartWithAudioDisabledRecordsVideoOnly)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        ASSERT_NO_FATAL_FAILURE(movie_ready("osd=8bit mwaudio=disable"));
        pccam_instance &in = *pccam_inst(0);
        EXPECT_EQ(pccamfctl_process(SMSG_CONFIG, request(STM_MRECORD), 0), 0);
        EXPECT_EQ(in.state, STM_MRECORD);
        EXPECT_TRUE(logtext::printed(" --> force video only record"));
        EXPECT_EQ(svc_log.audio_mode_at_prepare, PCCAM_VIDEO_ONLY);   // switched before the recorder is set up
        EXPECT_EQ(in.audio_mode, PCCAM_VIDEO_ONLY);
        int slot = -1;
        for (UW k = 0; k < MMGR_MARKS; k++)
            if (mmgr_mark_entry(k)->used && mmgr_mark_entry(k)->kind == PCCAM_KIND) slot = int(k);
        ASSERT_GE(slot, 0);
        mmgr_stream *s = mmgr_mark_entry(UW(slot))->stream;
        EXPECT_EQ(s->src.video_enabled, 1u);
        EXPECT_EQ(s->src.audio_enabled, 0u);
        EXPECT_EQ(s->state, MMGR_ST_START_REQ);   // the start notice reached it
        svc_log.movie_stop_busy = 2;
        EXPECT_EQ(pccamfctl_process(SMSG_CONFIG, request(STM_IDLE), 0), 0);
        EXPECT_EQ(in.state, STM_IDLE);
        const std::string stop = "movie_stop " + std::to_string(slot);
        EXPECT_EQ(svc_log.calls, (std::vector<std::string>{"configure", "prepare", "movie_start", stop, stop, stop}));
        EXPECT_EQ(in.audio_mode, PCCAM_AUDIO_BOTH);
        EXPECT_EQ(s->close(s), 0);
    });
    EXPECT_FALSE(logtext::printed(audio_busy)) << "no sound was recorded";
}

// A start installs the image algorithm's capture callback, which tells the state-transition
// manager (focus done, to every pipe out of idle); twice, once for each recording. (The MJPEG
// start installs it alike; its picture object is not in this fixture.)
TEST_F(Pccam, StartsInstallTheCaptureCallbackThatTellsTheStateManager)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        ASSERT_NO_FATAL_FAILURE(movie_ready("osd=8bit"));
        testsupport::img_algo_fake &algo = testsupport::img_algo_fake::get();
        algo.install();
        pccam_instance &in = *pccam_inst(0);
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            ASSERT_EQ(pccamfctl_process(SMSG_CONFIG, request(STM_MRECORD), 0), 0);
            ASSERT_EQ(in.state, STM_MRECORD);
            const std::vector<testsupport::mw_call> cb = algo.calls_of(0xc500101au);
            ASSERT_EQ(cb.size(), 1u);
            ASSERT_NE(cb[0].p1, 0u);
            fctl_messages();
            fctl_seen().clear();
            reinterpret_cast<void (*)(UW, UW)>(uintptr_t(cb[0].p1))(0, 0);
            EXPECT_EQ(fctl_count(RECORDER_NOTIFY_FOCUS_DONE), 1u);
            ASSERT_EQ(pccamfctl_process(SMSG_CONFIG, request(STM_IDLE), 0), 0);
            algo.calls.clear();
            close_marked();
        }
    });
}

// A movie recording with its sound: the stop asks whether the channel's audio encoder is idle
// again (here no audio job exists, so it is not) and says so; the recorder is idle all the same.
TEST_F(Pccam, MovieStopWithSoundChecksTheAudioEncoder)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        ASSERT_NO_FATAL_FAILURE(movie_ready("osd=8bit"));
        pccam_instance &in = *pccam_inst(0);
        ASSERT_EQ(pccamfctl_process(SMSG_CONFIG, request(STM_MRECORD), 0), 0);
        ASSERT_EQ(in.state, STM_MRECORD);
        EXPECT_EQ(svc_log.audio_mode_at_prepare, PCCAM_AUDIO_BOTH);
        ASSERT_EQ(pccamfctl_process(SMSG_CONFIG, request(STM_IDLE), 0), 0);
        EXPECT_EQ(in.state, STM_IDLE);
        close_marked();
    });
    EXPECT_TRUE(logtext::printed(audio_busy));
}

}  // namespace
}  // namespace streamtest
