// The AV recorder: its single instance, its event bits, the setter and getter map, the buffer
// size checks, the audio clock switch, the event muxer slots and muxer messages, and the
// picture-in-video refusals.
#include <string.h>

#include "recorder/av_mon.h"
#include "recorder/av_movie.h"
#include "recorder/av_mux.h"
#include "recorder/rec_movie.h"
#include "recorder/rec_sound.h"
#include "audio/calibre.h"
#include "rec_fixture.h"

using namespace rectest;

namespace {

class RecAv : public Rec {};

TEST_F(RecAv, OneInstanceEventBitsReferAndWait)
{
    start([&] {
        up();
        INT ctx = 0;
        EXPECT_EQ(app().cmd(REC_CMD_CREATE, static_cast<UW>(av_id), addr(&ctx)), -1);
        EXPECT_TRUE(printed("ZELV av_recorder has too many instances"));
        EXPECT_EQ(ctx, -1);
        EXPECT_FALSE(rec_ctx_used(2));
        // Only some of the bits set: -1; all of them: 0.
        ASSERT_EQ(mw_rec_av_set_event(0, 0x5), 0);
        EXPECT_EQ(mw_rec_av_refer(0, 0x7), -1);
        EXPECT_EQ(mw_rec_av_refer(0, 0x5), 0);
        // A wait for bits already set returns at once and clears them.
        const UW t0 = coretest::now_ms();
        EXPECT_EQ(mw_rec_av_wait(0, 0x4, 1000), 0);
        EXPECT_EQ(coretest::now_ms(), t0);
        EXPECT_EQ(mw_rec_av_refer(0, 0x4), -1);
        EXPECT_EQ(mw_rec_av_refer(0, 0x1), 0);
        // A wait that times out says so.
        EXPECT_EQ(mw_rec_av_wait(0, 0x40, 30), -1);
        EXPECT_EQ(coretest::now_ms(), t0 + 30);
        EXPECT_TRUE(printed("STM wait flag failed ErrorCode: -50 40"));
        // 0xba00108a sets bit 0x80; the framework's event range reaches the pipe.
        EXPECT_EQ(app().cmd(REC_CMD_SET_EVENT_80, 1), 0);
        EXPECT_EQ(mw_rec_av_refer(0, AV_EVT_80), 0);
        EXPECT_EQ(app().cmd(0xba001011u, 0), 0);
        EXPECT_EQ(mw_rec_av_refer(0, 0x11), 0);
        // An event command neither gives back a transition lock another task holds nor ends
        // a waited change: the lock and done bits are not part of its pattern.
        ASSERT_EQ(mw_rec_av_clear_event(0, AV_EVT_STM_LOCK | AV_EVT_STM_DONE), 0);
        EXPECT_EQ(app().cmd(0xba00101eu, 1), 0);
        EXPECT_EQ(mw_rec_av_refer(0, AV_EVT_STM_LOCK), -1);
        EXPECT_EQ(mw_rec_av_refer(0, AV_EVT_STM_DONE), -1);
        EXPECT_EQ(mw_rec_av_refer(0, 0x0e), 0);
        ASSERT_EQ(mw_rec_av_set_event(0, AV_EVT_STM_LOCK), 0);
        // The state query and the codes the AV recorder does not handle.
        EXPECT_EQ(app().cmd(REC_CMD_GET_STATE, 1), STM_IDLE);
        EXPECT_EQ(mw_av_recorder_cmd(0xba001076u, 0, 0), -1);
        EXPECT_EQ(mw_av_recorder_cmd(0xba001e25u, 0, 0), -1);
        // A handled code whose module is not built fails with a message.
        EXPECT_EQ(app().cmd(0xba001071u, 1, 3), -1);
        EXPECT_TRUE(printed("AV_REC: cmd ba001071 not built"));
        // Delete and create again.
        EXPECT_EQ(app().cmd(REC_CMD_DELETE, 1), 0);
        EXPECT_EQ(app().cmd(REC_CMD_CREATE, static_cast<UW>(av_id), addr(&ctx)), 0);
        EXPECT_EQ(ctx, 1);
        EXPECT_EQ(inst().preview_a->width, 320);
    });
    run_ms(500);
}

// An audio calibration request (0xba0010cd, to every pipe) is turned into the audio input's
// calibration set-up, which the pipe's next recording takes once; a request with its enable word
// 0 arms nothing and a null request is refused.
TEST_F(RecAv, AnAudioCalibrationRequestIsTakenByTheNextRecordingOnly)
{
    start([&] {
        up();
        UB req[2068] = {};
        const auto put = [&req](UW at, UW v) { memcpy(req + at, &v, sizeof v); };
        put(REC_AUDIO_CALIB_ENABLE, 1);
        put(REC_AUDIO_CALIB_MODE, 1);
        put(REC_AUDIO_CALIB_PARAM, 2);
        put(REC_AUDIO_CALIB_TONE, 43);
        EXPECT_EQ(app().cmd_ptr(REC_CMD_AUDIO_CALIB, 0, req), 0);
        const calibre_param *c = reinterpret_cast<const calibre_param *>(uintptr_t(av_audio_calib_take(0)));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->calibrate, 1u);
        EXPECT_EQ(c->operate_mode, 1u);
        EXPECT_EQ(c->proc_mode, 2u);
        EXPECT_EQ(c->apply, 0u);
        EXPECT_EQ(c->tone_bin, 43u);
        EXPECT_EQ(reinterpret_cast<const UB *>(c->ref_level), req + REC_AUDIO_CALIB_SILENT);
        EXPECT_EQ(reinterpret_cast<const UB *>(c->max_atten), req + REC_AUDIO_CALIB_RANGE);
        EXPECT_EQ(av_audio_calib_take(0), 0u) << "one recording only";
        put(REC_AUDIO_CALIB_ENABLE, 0);
        EXPECT_EQ(app().cmd_ptr(REC_CMD_AUDIO_CALIB, 1, req), 0);
        EXPECT_EQ(av_audio_calib_take(0), 0u);
        EXPECT_EQ(app().cmd(REC_CMD_AUDIO_CALIB, 1, 0), -1);
        // The set-up record of a sound with a calibration: its address and the effect switch.
        rec_sound_job job{};
        job.calib_setup = static_cast<UW>(reinterpret_cast<uintptr_t>(c));
        UB rec[REC_AENC_SIZE];
        rec_sound_iav_record(&job, rec);
        UW w[2];
        memcpy(&w[0], rec + REC_AENC_CALIB, 4);
        memcpy(&w[1], rec + REC_AENC_EFFECT, 4);
        EXPECT_EQ(w[0], job.calib_setup);
        EXPECT_EQ(w[1], 1u);
    });
    run_ms(500);
}

TEST_F(RecAv, DefaultsOfTheInstance)
{
    start([&] {
        up();
        const av_instance &in = inst();
        EXPECT_EQ(in.preview_a->width, 320);
        EXPECT_EQ(in.preview_a->height, 240);
        EXPECT_EQ(in.preview_a->frame_rate, 30);
        EXPECT_EQ(in.preview_b->width, 448);
        EXPECT_EQ(in.preview_b->frame_rate, 10);
        EXPECT_EQ(in.audio->sample_rate, 48000u);
        EXPECT_EQ(in.video_bs_size, 0x3ff000u);
        EXPECT_EQ(in.still_bs_size, 0x3ff000u);
        EXPECT_EQ(in.third_bit_rate, 600000u);
        for (unsigned i = 0; i < AV_STREAM_OPTIONS; i++)
            EXPECT_EQ(in.stream_opts[i], 1) << i;
        EXPECT_EQ(mw_rec_av_refer(0, AV_EVT_STM_LOCK), 0);
        for (const void *p : {static_cast<const void *>(in.stream[0]), static_cast<const void *>(in.still),
                              static_cast<const void *>(in.audio), static_cast<const void *>(in.gps_param)})
            EXPECT_EQ(addr(p) % 32, 0u);
    });
    run_ms(100);
}

TEST_F(RecAv, SetterAndGetterMap)
{
    start([&] {
        up();
        struct sv {
            UW stream, value;
        };
        struct {
            UW cmd;
            sv arg;
            int result;
            const char *text;
        } cases[] = {
            {REC_CMD_SET_STREAM, {1, 2}, 0, nullptr},
            {REC_CMD_SET_STREAM, {3, 1}, -1, "MW_REC_SET_STREAM: unsupport stream_id 3"},
            {REC_CMD_SET_STREAM, {0, 9}, -1, "MW_REC_SET_STREAM no support this type"},
            {REC_CMD_SET_FILE_FORMAT, {2, 1}, 0, nullptr},
            {REC_CMD_SET_FILE_FORMAT, {5, 1}, -1, "MW_REC_SET_FILE_FORMAT: unsupport stream_id 5"},
            {REC_CMD_SET_FILE_FORMAT, {0, 4}, -1, "MW_REC_SET_FILE_FORMAT no support this type"},
            {REC_CMD_VIDEO_SET_BITRATE, {0, 12000000}, 0, nullptr},
            {REC_CMD_VIDEO_SET_BITRATE, {4, 1}, -1, "MW_REC_VIDEO_SET_BITRATE: unsupport stream_id 4"},
        };
        for (auto &c : cases) {
            sv a = c.arg;
            EXPECT_EQ(app().cmd_ptr(c.cmd, 1, &a), c.result) << std::hex << c.cmd;
            if (c.text) {
                EXPECT_TRUE(printed(c.text)) << c.text;
            }
        }
        EXPECT_EQ(inst().stream[1]->type, 2u);
        EXPECT_EQ(inst().stream[0]->type, 0u);
        EXPECT_EQ(inst().stream[2]->file_format, 1u);
        // The application's records: the bit-rate range {kind, stream, average, maximum, minimum}
        // and the GOP {mode, M, N, IDR, stream}, a byte each.
        rec_rate_record rate{3, 1, {}, 8000000, 12000000, 6000000}, bad_rate{3, 3, {}, 1, 1, 1};
        EXPECT_EQ(app().cmd_ptr(REC_CMD_VIDEO_SET_RATE_RANGE, 1, &rate), 0);
        EXPECT_EQ(inst().stream[1]->bit_rate, 8000000u);
        EXPECT_EQ(app().cmd_ptr(REC_CMD_VIDEO_SET_RATE_RANGE, 1, &bad_rate), -1);
        EXPECT_TRUE(printed("MW_REC_VIDEO_SET_BITRATE: unsupport stream_id 3"));
        rec_gop_record gop{1, 3, 15, 1, 1, {}}, bad{1, 1, 1, 1, 3, {}};
        EXPECT_EQ(app().cmd_ptr(REC_CMD_VIDEO_SET_GOP, 1, &gop), 0);
        EXPECT_EQ(inst().stream[1]->gop_m, 3u);
        EXPECT_EQ(inst().stream[1]->gop_n, 15u);
        EXPECT_EQ(inst().stream[1]->gop_idr, 1u);
        EXPECT_EQ(app().cmd_ptr(REC_CMD_VIDEO_SET_GOP, 1, &bad), -1);
        EXPECT_TRUE(printed("MW_REC_VIDEO_SET_GOP: unsupport stream_id 3"));
        // The file callback of the pipe's muxers: the still code's word and the glue's movies' naming.
        for (const UW cb : {0x1234u, 0u}) {
            EXPECT_EQ(app().cmd(REC_CMD_NAMING_CB, 1, cb), 0);
            EXPECT_EQ(inst().still->words[1], cb);
            EXPECT_EQ(av_mux_settings_of(inst().index)->naming_cb, cb);
        }
        // The application's raw-capture callbacks reach the still configuration.
        EXPECT_EQ(app().register_capture_callbacks(1), 0);
        ASSERT_NE(inst().still->first_shot, nullptr);
        inst().still->first_shot(7, 0, 8, 0, 0, -1, nullptr);
        ASSERT_EQ(app().callbacks.size(), 1u);
        EXPECT_EQ(app().callbacks[0].which, 1);
        EXPECT_EQ(app().callbacks[0].a, 7u);
        // Sizes from the configured sound and stream.
        EXPECT_EQ(app().cmd(REC_CMD_AUDIO_FRAME_BYTES, 1), 1536);   // AAC, 2 channels
        EXPECT_EQ(app().cmd(REC_CMD_AUDIO_FRAMES_PER_SEC, 1), 47);  // 48000 / 1024 rounded up
        struct {
            UW code, fps;
        } rates[] = {{0, 30}, {1, 30}, {2, 60}, {3, 60}, {25, 25}};
        for (auto &r : rates) {
            inst().stream[0]->frame_rate = r.code;
            EXPECT_EQ(app().cmd(REC_CMD_VIDEO_FRAMES_PER_SEC, 1), static_cast<int>(r.fps)) << r.code;
        }
    });
    run_ms(200);
}

TEST_F(RecAv, BufferSizesBeyondThePoolsAreRefused)
{
    start([&] {
        up();
        const UW ring_free = static_cast<UW>(app().cmd(REC_CMD_POOL_FREE_A, 1));
        const UW desc_free = static_cast<UW>(app().cmd(REC_CMD_POOL_FREE_B, 1));
        ASSERT_GT(ring_free, 0u);
        ASSERT_GT(desc_free, 0u);
        struct {
            UW kind, size;
            int result;
            const char *text;
        } cases[] = {
            {0, 0x100000, 0, nullptr},
            {0, ring_free + 1, -1, "SET_VIDEO_ENCODE_SIZE over IAV buffer"},
            {1, desc_free + 1, -1, "SET_VIDEO_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer"},
            {2, ring_free + 1, -1, "SET_AUDIO_ENCODE_SIZE over IAV buffer"},
            {3, desc_free + 1, -1, "SET_AUDIO_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer"},
            {4, ring_free + 1, -1, "SET_MJPEG_ENCODE_SIZE over IAV buffer"},
            {6, ring_free + 1, -1, "SET_CAPTURE_BITSTREAM_SIZE over IAV buffer"},
            {7, desc_free + 1, -1, "SET_CAPTURE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer"},
            {8, ring_free + 1, -1, "SET_PIV_ENCODE_SIZE over IAV buffer"},
            {9, desc_free + 1, -1, "SET_PIV_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer"},
        };
        for (auto &c : cases) {
            struct {
                UW kind, size;
            } req{c.kind, c.size};
            EXPECT_EQ(app().cmd_ptr(REC_CMD_SET_ENCODE_SIZE, 1, &req), c.result) << c.kind;
            if (c.text) {
                EXPECT_TRUE(printed(c.text)) << c.text;
            }
        }
        EXPECT_EQ(inst().video_bs_size, 0x100000u);
        // With the global bit-stream buffer the capture ring must fit in it.
        INT bs = 0;
        ASSERT_EQ(app().cmd_ptr(REC_CMD_BS_CREATE, 0, &bs), 0);
        ASSERT_GT(bs, 0);
        struct {
            UW kind, size;
        } cap{6, G_recorder.REC_BS_SIZE + 1};
        EXPECT_EQ(app().cmd_ptr(REC_CMD_SET_ENCODE_SIZE, 1, &cap), -1);
        EXPECT_TRUE(printed("SET_CAPTURE_BITSTREAM_SIZE over BS buffer (" + std::to_string(G_recorder.REC_BS_SIZE + 1) +
                            " " + std::to_string(G_recorder.REC_BS_SIZE) + ")"));
    });
    run_ms(200);
}

std::vector<std::string> &clock_log()
{
    static std::vector<std::string> v;
    return v;
}
int clock_now = 12287999;
int clock_get() { return clock_now; }
void clock_set(UW hz)
{
    clock_log().push_back("set " + std::to_string(hz));
    clock_now = static_cast<int>(hz);
}
int piv_start(UW, UW)
{
    clock_log().push_back("piv");
    return 0;
}
const av_services test_services = {.audio_clock_get = clock_get, .audio_clock_set = clock_set, .piv_start = piv_start};

TEST_F(RecAv, AudioClockSwitchesOnlyWhenTheRateFamilyChanges)
{
    start([&] {
        up();
        clock_log().clear();
        clock_now = 12287999;   // counts as 12,288,000
        av_services_register(&test_services);
        testsupport::mw_fake<MW_ROLE_6>::get().install();   // stands where no monitor is
        // The application's record: AAC, 1024 samples a frame, 128 kb/s.
        rec_audio_record a{0x20, 0, 32000, 2, 0, 0x10, 0x400, 128000};
        EXPECT_EQ(app().cmd_ptr(REC_CMD_AUDIO_SETTINGS, 1, &a), 0);
        EXPECT_TRUE(clock_log().empty());
        EXPECT_EQ(inst().audio->sample_rate, 32000u);
        EXPECT_EQ(inst().audio->codec, 0x20u);
        EXPECT_EQ(inst().audio->samples_per_frame, 1024u);
        EXPECT_EQ(inst().audio->bit_rate, 128000u);
        // Outside preview the clock moves at once.
        a.sample_rate = 44100;
        EXPECT_EQ(app().cmd_ptr(REC_CMD_AUDIO_SETTINGS, 1, &a), 0);
        EXPECT_EQ(clock_log(), std::vector<std::string>{"set 11289600"});
        // In preview with the frame-rate monitor suspended around it.
        inst().rec_stm_state = STM_PREVIEW;
        inst().frmon = 3;
        clock_log().clear();
        a.sample_rate = 48000;
        EXPECT_EQ(app().cmd_ptr(REC_CMD_AUDIO_SETTINGS, 1, &a), 0);
        EXPECT_EQ(clock_log(), std::vector<std::string>{"set 12288000"});
        av_services_register(nullptr);
    });
    run_ms(10000);
}

// The buffer budget's audio parameters (0xba001096): the pipe's codec, channel mode, bits and
// samples a frame (an ADPCM block's bytes) at the offsets the library reads; the frame bytes the
// recorder itself answers (0xba00109a) follow the same settings.
TEST_F(RecAv, AudioParametersFollowThePipesSoundSettings)
{
    start([&] {
        up();
        av_services_register(&test_services);
        struct row {
            UW format;
            UH frame;
            UB codec, bits;
            UH samples;
            int frame_bytes;
        } rows[] = {
            {0x20, 0x400, 0x20, 16, 1024, 2 * 768},   // AAC: the codec's largest frame, two channels
            {0x60, 2048, 0x60, 16, 2048, 2048},        // ADPCM: the block
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.format);
            rec_audio_record a{r.format, 0, 48000, 2, 0, 0x10, r.frame, 128000};
            ASSERT_EQ(app().cmd_ptr(REC_CMD_AUDIO_SETTINGS, 1, &a), 0);
            rec_audio_params p;
            memset(&p, 0xee, sizeof p);
            ASSERT_EQ(app().cmd_ptr(REC_CMD_AUDIO_PARAMS, 1, &p), 0);
            EXPECT_EQ(p.codec, r.codec);
            EXPECT_EQ(p.channel_mode, 2);
            EXPECT_EQ(p.bits, r.bits);
            EXPECT_EQ(p.samples, r.samples);
            const UB *raw = reinterpret_cast<const UB *>(&p);
            EXPECT_EQ(raw[1], 0);   // the rest cleared
            EXPECT_EQ(raw[31], 0);
            EXPECT_EQ(app().cmd(REC_CMD_AUDIO_FRAME_BYTES, 1), r.frame_bytes);
        }
        EXPECT_EQ(app().cmd(REC_CMD_AUDIO_PARAMS, 1, 0), -1);   // no record to fill
        av_services_register(nullptr);
    });
    run_ms(1000);
}

// The buffer budget asks for the pipe's data tracks: with none attached both are off without an
// interval (a "not built" -1 read as "on" made the budget give up), a third track is refused.
TEST_F(RecAv, DataTrackQueriesAnswerOffAndRefuseATrackBeyondTwo)
{
    start([&] {
        up();
        for (UW track : {0u, 1u}) {
            EXPECT_EQ(app().cmd(REC_CMD_EXT_STATE, 1, track), 0) << track;
            EXPECT_EQ(app().cmd(REC_CMD_EXT_PERIOD, 1, track), 0) << track;
        }
        EXPECT_EQ(app().cmd(REC_CMD_EXT_STATE, 1, 2), -1);
        EXPECT_TRUE(printed("MW_REC_GET_EXT_STATE: No such track"));
        EXPECT_EQ(app().cmd(REC_CMD_EXT_PERIOD, 1, 2), -1);
        EXPECT_TRUE(printed("MW_REC_GET_EXT_DATA_PERIOD: No such track"));
    });
    run_ms(1000);
}

// The car recorder's word around a card-full deletion: its begin changes nothing, its end lets
// the storage monitor warn again (the next acknowledgement answers 1, once); other words are
// refused.
TEST_F(RecAv, TheEndOfACardFullDeletionRearmsTheStorageWarning)
{
    start([&] {
        up();
        EXPECT_EQ(app().cmd(REC_CMD_STORAGE_WARN_ACK, 1, 0), 0);
        EXPECT_EQ(app().cmd(REC_CMD_CARD_DELETION, 1, REC_CARD_DELETION_BEGIN), 0);
        EXPECT_EQ(app().cmd(REC_CMD_STORAGE_WARN_ACK, 1, 0), 0);
        EXPECT_EQ(app().cmd(REC_CMD_CARD_DELETION, 1, REC_CARD_DELETION_DONE), 0);
        EXPECT_EQ(app().cmd(REC_CMD_STORAGE_WARN_ACK, 1, 0), 1);
        EXPECT_EQ(app().cmd(REC_CMD_STORAGE_WARN_ACK, 1, 0), 0);
        EXPECT_EQ(app().cmd(REC_CMD_CARD_DELETION, 1, 2), -1);
    });
    run_ms(1000);
}

// The event muxer slots (3 and 4) of the muxer configuration: each belongs to its video stream
// and needs a format module when enabled; an accepted one names the stream's event muxer, a
// disabled one takes it away. A message to a running muxer needs its four words and a known
// operation.
TEST_F(RecAv, EventMuxerSlotsAndMuxerMessagesAreChecked)
{
    start([&] {
        up();
        const auto slot = [](UB n, UH source, bool enable, INT module, UB id) {
            rec_muxer_cfg c{};
            c.slot = n, c.source = source, c.enable = enable ? 1 : 0, c.fmt_module = module, c.muxer_id = id;
            return app().cmd(REC_CMD_MUXER_CFG, 1, addr(&c));
        };
        const av_mux_cfg *mc = av_mux_cfg_of(0);
        ASSERT_NE(mc, nullptr);
        EXPECT_EQ(slot(MUXER_SLOT_EVENT_PRI, 2, true, 5, 4), -1);
        EXPECT_TRUE(printed("MW_REC_SET_MUXER: unsupport muxer slot 3 source 2"));
        EXPECT_EQ(slot(MUXER_SLOT_EVENT_PRI, 1, true, -1, 4), -1);
        EXPECT_TRUE(printed("MW_REC_SET_MUXER no support this format (module -1)"));
        EXPECT_EQ(mc->event_id[0], 0);
        EXPECT_EQ(slot(MUXER_SLOT_EVENT_PRI, 1, true, 5, 4), 0);
        EXPECT_EQ(slot(MUXER_SLOT_EVENT_SEC, 2, true, 5, 0), 0);   // the default id
        EXPECT_EQ(mc->event_id[0], AV_MUXER_ID_EVENT_PRI);
        EXPECT_EQ(mc->event_id[1], AV_MUXER_ID_EVENT_SEC);
        EXPECT_EQ(mc->event_fmt, 5u);
        EXPECT_EQ(slot(MUXER_SLOT_EVENT_SEC, 2, false, 5, 5), 0);
        EXPECT_EQ(mc->event_id[1], 0);
        EXPECT_EQ(mc->event_id[0], AV_MUXER_ID_EVENT_PRI);
        EXPECT_EQ(app().cmd(REC_CMD_MUXER_MSG, 1, 0), -1);
        const UW unknown[4] = {2, 1, 0, 0};
        EXPECT_EQ(app().cmd(REC_CMD_MUXER_MSG, 1, addr(unknown)), -1);
        EXPECT_TRUE(printed("AV_REC: muxer message 2 not supported"));
    });
    run_ms(1000);
}

TEST_F(RecAv, PictureInVideoRefusalsInOrder)
{
    start([&] {
        up();
        clock_log().clear();
        av_services_register(&test_services);
        auto &img = testsupport::img_algo_fake::get();
        img.answer(testsupport::IMG_ZOOM_FACTOR, 11);
        EXPECT_EQ(app().cmd(REC_CMD_PIV, 1), -1);
        EXPECT_TRUE(printed("Dzoom factor 11 > 10X, the PIV should be disabled"));
        img.answer(testsupport::IMG_ZOOM_FACTOR, 2);
        EXPECT_EQ(app().cmd(REC_CMD_PIV, 1), -1);
        EXPECT_TRUE(printed("Recorder has stop/pause encode in PIV_cmd"));
        iav_set_stream_state(0, IAV_STRM_ENCODING);
        EXPECT_EQ(app().cmd(REC_CMD_PIV, 1), -1);
        EXPECT_TRUE(printed("PIV only work in Mrecord"));
        inst().rec_stm_state = STM_MRECORD;
        rec_vin_info info{};
        info.vb_time_us = 80;
        testsupport::sensor_img_fake::get().answer(testsupport::SIMG_VIN_INFO, 0, &info, sizeof info);
        EXPECT_EQ(app().cmd(REC_CMD_PIV, 1), -1);
        EXPECT_TRUE(printed("VB time <100  us, it cannot do PIV for a very small VB time 80 "));
        info.vb_time_us = 400;
        testsupport::sensor_img_fake::get().answer(testsupport::SIMG_VIN_INFO, 0, &info, sizeof info);
        inst().still_bs_size = 0x7fffffffu;
        EXPECT_EQ(app().cmd(REC_CMD_PIV, 1), -1);
        EXPECT_TRUE(printed("IAV remain memory size is not enough for PIV"));
        inst().still_bs_size = 0x1000;
        img.answer(IMG_CMD_PIV_READY, 1);   // busy
        EXPECT_EQ(app().cmd(REC_CMD_PIV, 1), -1);
        EXPECT_TRUE(printed("PIV function busy or not ready or off "));
        EXPECT_TRUE(clock_log().empty());
        av_services_register(nullptr);
    });
    run_ms(200);
}

// The PIV commands: a start of two stills takes the first at once and the second when the first
// is back at its idle stage; a busy image algorithm holds the capture; with PIV off nothing starts.
TEST_F(RecAv, PictureInVideoStillsOneAtATimeThroughTheirStages)
{
    start([&] {
        up();
        auto &img = testsupport::img_algo_fake::get();
        auto &simg = testsupport::sensor_img_fake::get();
        EXPECT_EQ(app().cmd(REC_CMD_PIV_START, 1, 2), 0);
        EXPECT_EQ(simg.count(SIMG_PIV_CAPTURE), 1u);
        EXPECT_EQ(img.count(IMG_CMD_PIV_SETTINGS), 1u);
        EXPECT_EQ(img.count(IMG_CMD_PIV_SETTINGS_B), 1u);
        EXPECT_EQ(app().cmd(REC_CMD_PIV_COUNT, 1), 1);
        // Capturing: the count is the algorithm's; no next capture meanwhile.
        img.answer(IMG_CMD_PIV_COUNT, 1);
        EXPECT_EQ(app().cmd(REC_CMD_PIV_STAGE, 1, REC_PIV_CAPTURING), 0);
        EXPECT_EQ(app().cmd(REC_CMD_PIV_COUNT, 1), 1);
        EXPECT_EQ(app().cmd(REC_CMD_PIV_NEXT, 1), 0);
        EXPECT_EQ(simg.count(SIMG_PIV_CAPTURE), 1u);
        EXPECT_EQ(simg.count(SIMG_PIV_STAGE), 1u);
        // Back at idle: the pending still starts.
        EXPECT_EQ(app().cmd(REC_CMD_PIV_STAGE, 1, REC_PIV_IDLE), 0);
        EXPECT_EQ(simg.count(SIMG_PIV_END), 1u);
        EXPECT_EQ(simg.count(SIMG_PIV_CAPTURE), 2u);
        EXPECT_EQ(app().cmd(REC_CMD_PIV_COUNT, 1), 0);
        // Busy: the capture waits.
        img.answer(IMG_CMD_PIV_READY, 1);
        EXPECT_EQ(app().cmd(REC_CMD_PIV_START, 1, 1), -1);
        EXPECT_TRUE(printed("Doing PIV. Do not repeat right now."));
        EXPECT_EQ(simg.count(SIMG_PIV_CAPTURE), 2u);
        G_recorder.piv_mode = 0;
        EXPECT_EQ(app().cmd(REC_CMD_PIV_START, 1, 1), -1);
        EXPECT_TRUE(printed("rec_piv_start: picture in video is off"));
        G_recorder.piv_mode = 1;
    });
    run_ms(200);
}

}  // namespace
