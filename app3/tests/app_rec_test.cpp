// The record library: muxer set-up per container (checked on meaning: slots, muxer ids, modules,
// streams, blocks, tags), the pre-record muxers, the recording changes through the asynchronous
// operation manager, the exec commands, the null muxers, the record-resolution check and SGOP.
#include <gtest/gtest.h>

#include "mwsys/resource.h"
#include "rec_fixture.h"

using namespace rectest;

namespace {

// Adds nothing to Rec. GoogleTest groups tests by the fixture class named in TEST_F, so the empty
// classes here and further down only give each group of tests its own suite name.
class RecLib : public Rec {};

// Short name for the one recorder double. What it has recorded adds up over a test, so a count or
// an index into its calls is relative to the last time the test cleared them.
recorder_fake &rf() { return recorder_fake::get(); }

// Decodes the payload of each muxer configuration sent so far, in sending order. It reads the
// whole recorded list, so a test that sets the muxers up twice has to clear the calls in between
// or it gets both sets back.
std::vector<app_muxer_cfg> muxers()
{
    std::vector<app_muxer_cfg> v;
    for (const rec_call &c : rf().of(APP_RCMD_MUXER_CFG))
        v.push_back(c.as<app_muxer_cfg>());
    return v;
}

// Overlay for the payload of the audio settings command, read through as<audio_rec>(). The order
// and width of the fields are what gives each one its meaning, so unchecked fields such as word
// and b10 must stay to keep rate, flag and frame at their places.
struct audio_rec {
    UW format, word, rate, board;
    UB flag, b10;
    UH frame;
    UW bitrate;
};

TEST_F(RecLib, NothingToSetUp)
{
    rec_run([&] {
        // An argument of 0 selects no muxer group. That counts as success, and neither a command
        // nor a setting may reach the recorder.
        EXPECT_EQ(app_rec_setup_muxers(0), 0);
        EXPECT_TRUE(rf().calls.empty());
        EXPECT_TRUE(rf().settings.empty());
    });
}

TEST_F(RecLib, MovieMuxersPerContainer)
{
    rec_run([&] {
        // One row per container. The set-up is run once for each row and both muxers it configures
        // are compared with the same row, since the two differ only in slot, muxer id and source.
        struct k {
            UW code;
            int module;        // the format slot's module id, -1 for an empty slot
            const char *tag;
            // -1 for the 264 and TS rows, which get no file stream. Their index stream is still
            // checked to be 102 like the others.
            int file_stream;
            int set_200b;      // -1: not sent
            UW set_2002;
            // Tag and module of the companion file format sent beside the clip's own. MTS is the
            // one row with another tag, and its module -1 means no module.
            const char *thm;
            int thm_module;
        } cases[] = {
            {APP_MUX_MP4, -1, "MP4", 100, 1, 3, "THM", 0x4c},   {APP_MUX_MOV, 0x49, "MOV", 100, 0, 1, "THM", 0x4c},
            {APP_MUX_MP4_B, 0x48, "MP4", 100, 0, 1, "THM", 0x4c}, {APP_MUX_3GP, 0x4a, "3GP", 100, -1, 1, "THM", 0x4c},
            {APP_MUX_264, 0x40, "264", -1, 0, 1, "THM", 0x4c},  {APP_MUX_AVI, 0x51, "AVI", 100, 0, 1, "THM", 0x4c},
            {APP_MUX_MOV_B, -1, "MOV", 100, 1, 3, "THM", 0x4c}, {APP_MUX_TS, -1, "TS", -1, 0, 1, "THM", 0x4c},
            {APP_MUX_MTS, -1, "MTS", 100, 0, 1, "TDT", -1},
        };
        // Both values are set once before the loop because the set-up picks them up each time: the
        // size word must come back in each muxer configuration and the rate in the audio record.
        app_rec_set_mux_size_word(0x1400000);
        app_rec_set_audio_rate(48000);
        for (const k &c : cases) {
            // Calls and settings are both cleared for each row. Without it the 3GP row, which
            // sends no container setting, would still find the 0 left by the APP_MUX_MP4_B row
            // before it instead of -1, and the size checks would count earlier rows.
            rf().calls.clear();
            rf().settings.clear();
            // Raised on purpose before the set-up, so that the 0 read afterwards shows that the
            // set-up itself clears the flag.
            app_rec_set_event_flag(1);
            ASSERT_EQ(app_rec_setup_av_muxers(c.code, 0), 0) << c.code;
            EXPECT_EQ(app_rec_get_event_flag(), 0);
            EXPECT_EQ(rf().setting(APP_RSET_200B), c.set_200b) << c.code;
            EXPECT_EQ(rf().setting(APP_RSET_2002), static_cast<int>(c.set_2002)) << c.code;
            const auto m = muxers();
            // Fatal rather than EXPECT, because the loop below indexes m[0] and m[1].
            ASSERT_EQ(m.size(), 2u) << c.code;
            // Slots count from 0 while muxer ids and sources count from 1, so slot 1 has to carry
            // muxer id 2 and source 2.
            for (int i = 0; i < 2; i++) {
                EXPECT_EQ(m[i].slot, i) << c.code;
                EXPECT_EQ(m[i].muxer_id, i + 1) << c.code;
                EXPECT_EQ(m[i].source, i + 1) << c.code;
                EXPECT_EQ(m[i].fmt_module, c.module) << c.code;
                EXPECT_EQ(m[i].file_stream, c.file_stream) << c.code;
                EXPECT_EQ(m[i].index_stream, 102) << c.code;
                EXPECT_STREQ(m[i].ext_tag, c.tag) << c.code;
                EXPECT_EQ(m[i].mux_size_word, 0x1400000u);
                // No pre-record, but the lock-file mode (the default) names its clips itself.
                EXPECT_EQ(m[i].naming_cb, app_rec_muxer_dcf_callback);
                EXPECT_EQ(m[i].dmf_handle, 7);
                EXPECT_EQ(m[i].fmgr_handle, 9);
            }
            EXPECT_EQ(m[0].enable, 1);
            EXPECT_EQ(m[1].enable, 1);   // single stream encode mode 0
            // One block command per stream, primary first. The primary stream gets the larger
            // block, 0x80000 against 0x40000, and the higher figure in word 2, 4 against 2.
            const auto b = rf().of(APP_RCMD_BS_BLOCK);
            ASSERT_EQ(b.size(), 2u);
            EXPECT_EQ(b[0].word(1), 0x80000u);
            EXPECT_EQ(b[0].word(2), 4u);
            EXPECT_EQ(b[1].word(1), 0x40000u);
            EXPECT_EQ(b[1].word(2), 2u);
            const auto thm = rf().of(REC_CMD_SET_FILE_FORMAT);
            ASSERT_EQ(thm.size(), 1u);
            EXPECT_EQ(thm[0].word(0), 8u);
            // The word is unsigned, so it is cast to int to let a module sent as 0xffffffff match
            // the -1 of the MTS row.
            EXPECT_EQ(static_cast<int>(thm[0].word(1)), c.thm_module) << c.code;
            // Word 3 carries the address of the tag and not its characters. It is widened to a
            // pointer before the compare, so the string must still exist when the check runs.
            EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(thm[0].word(3))), c.thm);
            const auto a = rf().of(REC_CMD_AUDIO_SETTINGS);
            ASSERT_EQ(a.size(), 1u);
            const audio_rec ar = a[0].as<audio_rec>();
            // Audio format 0 takes its frame figure from the container: 0xf0 for TS and MTS, 0x3e9
            // for APP_MUX_MOV_B and 0x400 for the rest. The flag is 1 for exactly the three
            // containers that leave 0x400.
            const bool ts = c.code == APP_MUX_TS || c.code == APP_MUX_MTS;
            EXPECT_EQ(ar.frame, ts ? 0xf0 : c.code == APP_MUX_MOV_B ? 0x3e9 : 0x400) << c.code;
            EXPECT_EQ(ar.flag, ts || c.code == APP_MUX_MOV_B ? 1 : 0) << c.code;
            EXPECT_EQ(ar.board, 2u);
            EXPECT_EQ(ar.rate, 48000u);
        }
        // Audio format 0x60: the frame size by sample rate.
        for (const auto &fr : {std::pair<UW, UH>{8000, 0x200}, {22050, 0x400}, {32000, 0x800}}) {
            rf().calls.clear();
            // The rate has to be set before the set-up that reads it. With the calls cleared on
            // each pass, element 0 below is the record for this rate, for example 0x200 for 8000.
            app_rec_set_audio_rate(fr.first);
            app_rec_setup_av_muxers(APP_MUX_MOV, 0x60);
            EXPECT_EQ(rf().of(REC_CMD_AUDIO_SETTINGS)[0].as<audio_rec>().frame, fr.second);
        }
        // An unknown container, and a container the recorder refuses: no muxer configured.
        rf().calls.clear();
        EXPECT_EQ(app_rec_setup_av_muxers(0x55, 0), -1);
        rf().setting_results[APP_RSET_200B] = -1;
        // The forced -1 stays in force for the steps that follow. MOV fails on it before any muxer
        // is configured, while 3GP further down succeeds because it never sends this setting.
        EXPECT_EQ(app_rec_setup_av_muxers(APP_MUX_MOV, 0), -1);
        EXPECT_EQ(rf().count(APP_RCMD_MUXER_CFG), 0u);
        EXPECT_TRUE(logged_has("Recorder does not support this mux_format"));
        // 3GP sends no container setting and goes on.
        EXPECT_EQ(app_rec_setup_av_muxers(APP_MUX_3GP, 0), 0);
        EXPECT_EQ(rf().count(APP_RCMD_MUXER_CFG), 2u);
        // No AV pipe: the audio command's -1.
        ext_fake::get().pipes.erase(APP_PIPE_REC_AV);
        // Kept as the last step, since the AV pipe is not put back and a set-up after this one
        // would fail for the same reason.
        EXPECT_EQ(app_rec_setup_av_muxers(APP_MUX_MOV, 0), -1);
    });
}

TEST_F(RecLib, PrerecordMuxers)
{
    rec_run([&] {
        // Type 1 adds two muxers to the normal pair, in slots 3 and 4 with ids 4 and 5, so slot 2
        // is passed over. Its delay travels in a format command to module 0x55 and not in the
        // muxer configuration.
        app_rec_set_precmux_type(1);
        app_rec_state.delayed_mux_ms = 10000;
        app_rec_setup_av_muxers(APP_MUX_MOV, 0);
        auto m = muxers();
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(m[0].prerec_kind, 3);
        EXPECT_EQ(m[0].prerec_kind2, 3);
        EXPECT_EQ(m[0].prerec_time, 300000u);
        EXPECT_EQ(m[0].naming_cb, app_rec_muxer_dcf_callback);
        EXPECT_EQ(m[0].delay_ms, 0u);          // the delay belongs to the non-overlapped type
        EXPECT_EQ(m[2].slot, 3);
        EXPECT_EQ(m[2].muxer_id, 4);
        EXPECT_EQ(m[2].enable, 1);
        EXPECT_EQ(m[2].fmt_module, 0x55);      // the pre-record module
        EXPECT_EQ(m[2].file_stream, 112);      // the null stream
        EXPECT_EQ(m[3].slot, 4);
        EXPECT_EQ(m[3].muxer_id, 5);
        EXPECT_EQ(m[3].enable, 0);             // not the dual case
        EXPECT_EQ(m[3].naming_cb, nullptr);
        const auto &f = ext_fake::get().format_cmds;
        // back() on an empty vector is undefined, so the test stops here if no format command was
        // sent.
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f.back().target, 0x55u);
        EXPECT_EQ(f.back().p[1], APP_FMT_PARAM_DELAY);
        // The 10000 milliseconds stored in delayed_mux_ms above, passed on unchanged.
        EXPECT_EQ(f.back().p[2], 10000u);
        rf().calls.clear();
        // Type 2 configures the normal pair only, and the same stored delay now arrives in
        // delay_ms of both muxers.
        app_rec_set_precmux_type(2);
        app_rec_setup_av_muxers(APP_MUX_MOV, 0);
        m = muxers();
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].delay_ms, 10000u);
        EXPECT_EQ(m[1].delay_ms, 10000u);
        // A streaming mode: the larger blocks.
        rf().calls.clear();
        // Streaming mode 3 doubles both blocks: 0x80000 becomes 0x100000 for the primary stream
        // and 0x40000 becomes 0x80000 for the secondary one.
        app_rec_set_stream_mode(3);
        app_rec_setup_av_muxers(APP_MUX_MOV, 0);
        const auto b = rf().of(APP_RCMD_BS_BLOCK);
        EXPECT_EQ(b[0].word(1), 0x100000u);
        EXPECT_EQ(b[1].word(1), 0x80000u);
        EXPECT_TRUE(logged_has("Set 512K Block for Pri."));
        EXPECT_TRUE(logged_has("Set 256K Block for Sec."));
    });
}

TEST_F(RecLib, EventMuxerSwitchAndSplit)
{
    rec_run([&] {
        // The module a muxer is given when it takes the stream over; it comes back as the 0x49 in
        // the posts below.
        app_rec_settings.movie_fmt_module = 0x49;
        // Operation 4 twice returns the primary stream to muxer 1.
        EXPECT_EQ(app_rec_switch_event_muxer(0x040100), 4);
        // The request packs the operation in byte 2, the muxer now in use in byte 1 and the stream
        // in byte 0. 0x040100 leaves muxer 1 and answers 4, and 0x040400 leaves muxer 4 and
        // answers 1.
        EXPECT_EQ(app_rec_switch_event_muxer(0x040400), 1);
        auto &p = async_posts();
        ASSERT_EQ(p.size(), 4u);
        // Each switch posts two changes, in this order: the muxer being left goes to module 0x55
        // and the null stream 112, then the other one takes module 0x49 and stream 102.
        EXPECT_EQ(p[0], (std::array<UW, 4>{3, 1, 0x55, 112}));
        EXPECT_EQ(p[1], (std::array<UW, 4>{3, 4, 0x49, 102}));
        EXPECT_EQ(p[2], (std::array<UW, 4>{3, 4, 0x55, 112}));
        EXPECT_EQ(p[3], (std::array<UW, 4>{3, 1, 0x49, 102}));
        // The secondary stream: only with byte 0 = 1.
        p.clear();
        EXPECT_EQ(app_rec_switch_event_muxer(0x040201), 5);
        EXPECT_EQ(app_rec_switch_event_muxer(0x040502), 5);
        // Two posts for two calls: 0x040201 makes the usual pair, while 0x040502 has 2 in byte 0,
        // posts nothing and just answers the muxer id it was given.
        EXPECT_EQ(p.size(), 2u);
        p.clear();
        // Operations 9 and 7 stay on the same muxer and make one post each. 9 parks muxer 1 on the
        // null stream and 7 brings it back to stream 102. The list is not cleared between them,
        // hence p[1] for the second.
        EXPECT_EQ(app_rec_switch_event_muxer(0x090100), 1);
        EXPECT_EQ(p[0], (std::array<UW, 4>{6, 1, 0x55, 112}));
        EXPECT_EQ(app_rec_switch_event_muxer(0x070100), 1);
        EXPECT_EQ(p[1], (std::array<UW, 4>{6, 1, 0x49, 102}));
        EXPECT_EQ(app_rec_switch_event_muxer(0x0b0100), -1);
        EXPECT_TRUE(logged_has("Something error when muxers format change."));
        // Split: kind 12 posts the normal and the event muxer of the stream.
        p.clear();
        // Byte 2 selects the kind here as well. Kind 12 takes seconds, so 60 is posted as 60000,
        // once for muxer 1 and once for muxer 4.
        EXPECT_EQ(app_rec_set_muxer_split_time(0x0c0000, 60), 1);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0], (std::array<UW, 4>{5, 1, 60000, 0}));
        EXPECT_EQ(p[1], (std::array<UW, 4>{5, 4, 60000, 0}));
        p.clear();
        app_rec_set_muxer_split_time(0x0b0000, 30);
        app_rec_set_muxer_split_time(0x0a0000, 950);
        // Kind 11 also counts in seconds, so 30 becomes 30000, but kind 10 already has its final
        // unit and 950 is passed on as it is.
        EXPECT_EQ(p[0][2], 30000u);
        EXPECT_EQ(p[1][2], 950u);
        EXPECT_EQ(app_rec_set_muxer_split_time(0x0d0000, 1), -1);
        EXPECT_TRUE(logged_has("Something wrong? Please check func app_rec_set_muxer_split_time:"));
        // A full request table: the change is not made, the muxer id is still answered.
        async_full() = true;
        EXPECT_EQ(app_rec_set_muxer_split_time(0x0b0000, 30), 1);
        // Has to be lifted before the delayed muxer steps, which expect their change to be posted.
        async_full() = false;
        // Delayed muxer.
        p.clear();
        EXPECT_EQ(app_rec_set_delayed_muxer(0x000000, 12), 1);
        // Kind 0 only stores the delay, 12 seconds as 12000 milliseconds, and posts nothing. That
        // is why the post of the kind 1 call after it is the first in the list.
        EXPECT_EQ(app_rec_state.delayed_mux_ms, 12000u);
        app_rec_set_delayed_muxer(0x010000, 5);
        EXPECT_EQ(p[0], (std::array<UW, 4>{4, 1, 5000, 0}));
        EXPECT_EQ(app_rec_set_delayed_muxer(0x020000, 5), -1);
        EXPECT_TRUE(logged_has("does not support delayed muxer"));
    });
}

TEST_F(RecLib, ExecCommands)
{
    rec_run([&] {
        auto &pipes = ext_fake::get().pipes;
        EXPECT_EQ(app_rec_exec_record(0), 0);
        EXPECT_EQ(rf().calls.back().cmd, REC_CMD_EXEC_MRECORD);
        EXPECT_EQ(rf().calls.back().pipe, 1u);
        app_rec_exec_preview(1u << 31 | 1u << 16 | 1u << 17 | 1u << 19 | 1u << 20);
        // The sent command has bits 16 to 20 set, 0x1f0000 in all. The argument gives 16, 17, 19
        // and 20 directly; it leaves bit 18 clear and has bit 31 set instead.
        EXPECT_EQ(rf().calls.back().cmd, REC_CMD_EXEC_PREVIEW | 0x1f0000u);
        EXPECT_EQ(app_rec_exec_cmd(0xba001049, 0), -1);
        // The voice pipe's commands are refused on the AV pipe.
        const size_t n = rf().calls.size();
        // The pipe set up at the moment decides which commands are accepted. A refused one answers
        // -1 before anything is sent, which the unchanged call count shows.
        EXPECT_EQ(app_rec_exec_voice_record(0), -1);
        EXPECT_EQ(app_rec_exec_pccam_mjpeg(0), -1);
        EXPECT_EQ(rf().calls.size(), n);
        pipes[APP_PIPE_REC_CURRENT] = 3;   // the voice pipe set up
        EXPECT_EQ(app_rec_exec_voice_record(0), 0);
        // The same command that passed at the top of the test, now refused because the current
        // pipe is the voice pipe.
        EXPECT_EQ(app_rec_exec_record(0), -1);
        // No pipe set up: nothing is sent.
        pipes.erase(APP_PIPE_REC_CURRENT);
        rf().calls.clear();
        EXPECT_EQ(app_rec_exec_preview(0), -1);
        EXPECT_EQ(app_rec_exec_capture(0), -1);
        EXPECT_TRUE(rf().calls.empty());
        // The viewfinder: MJPEG set-up without a pipe, then STM_MJPEG.
        pipes[APP_PIPE_REC_CURRENT] = 1;
        // Record resolution 16 is 1280 by 720, so the frame figure expected below is 1280 * 720 /
        // 8 = 115200.
        app_video_set_record_res(16);
        app_rec_exec_viewfinder(0);
        EXPECT_EQ(rf().of(APP_RCMD_MJPEG_FRAME)[0].arg, 1280u * 720 / 8);
        EXPECT_EQ(rf().calls.back().cmd, REC_CMD_EXEC_MJPEG);
        // In a streaming mode the viewfinder starts the record command in place of the MJPEG one.
        app_rec_set_stream_mode(3);
        app_rec_exec_viewfinder(0);
        EXPECT_EQ(rf().calls.back().cmd, REC_CMD_EXEC_MRECORD);
    });
}

TEST_F(RecLib, NullMuxers)
{
    rec_run([&] {
        EXPECT_EQ(app_rec_set_null_muxers(), 0);
        auto c = rf().of(APP_RCMD_MUXER_CHANGE);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].word(1), 1u);
        EXPECT_EQ(c[0].word(2), 112u);
        rf().calls.clear();
        // Emergency type 3 gives two muxer changes where the default gave one, and the first of
        // them now has 2 in word 1.
        app_video_set_emergency_type(3);
        app_rec_set_null_muxers();
        c = rf().of(APP_RCMD_MUXER_CHANGE);
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c[0].word(1), 2u);
        // Without the null stream's id there is nothing to point the muxers at, so the call fails
        // and logs it.
        ext_fake::get().streams.erase(APP_STREAM_NULL);
        EXPECT_EQ(app_rec_set_null_muxers(), -1);
        EXPECT_TRUE(logged_has("===>>> Cannot get NULL stream id"));
    });
}

TEST_F(RecLib, RecordResolutionCheckAndSgop)
{
    rec_run([&] {
        // With the check switched off the answer is 0 whatever the resolution. It is switched on
        // again below and resolution 3 is then refused.
        app_rec_set_res_check_off(1);
        app_video_set_record_res(3);
        EXPECT_EQ(app_rec_check_record_res(1), 0);
        app_rec_set_res_check_off(0);
        EXPECT_EQ(app_rec_check_record_res(1), -1);    // 1920 wide at 60000/1001
        app_video_set_record_res(16);
        // The configuration in force keeps its other fields when the flag is written back.
        UB cfg[MW_RES_CFG_SIZE];
        // A pattern in which neighbouring bytes differ (1, 8, 15 and so on, wrapping at 256), so
        // that a byte lost, shifted or zeroed while the flag is written back shows up in the
        // compare below.
        for (unsigned i = 0; i < sizeof cfg; i++)
            cfg[i] = static_cast<UB>(i * 7 + 1);
        ASSERT_EQ(mw_res_set_cfg(cfg), 0);
        EXPECT_EQ(app_rec_check_record_res(20), 0);    // a 2304-wide sensor mode: high definition
        EXPECT_EQ(app_rec_mem_cfg()->hd_flag, 1);
        const UB *now = static_cast<const UB *>(mw_res_get_cfg(1));
        for (unsigned i = 0; i < sizeof cfg; i++) {
            // The flag is the one byte allowed to change; it is checked by itself after the loop.
            if (i != offsetof(app_mem_cfg, hd_flag)) {
                ASSERT_EQ(now[i], cfg[i]) << i;
            }
        }
        EXPECT_EQ(now[offsetof(app_mem_cfg, hd_flag)], 1);
        EXPECT_EQ(app_rec_check_record_res(1), -1);    // 1920-wide sensor mode: not
        // A refusal also writes the flag, so the 1 left by the accepted mode 20 does not linger.
        EXPECT_EQ(app_rec_mem_cfg()->hd_flag, 0);
        // Mode 20 passed a few lines up, so the -1 comes from this entry alone. It is cleared
        // afterwards to let the HDR flag be the only cause of the next refusal.
        granted() = {0x28};
        EXPECT_EQ(app_rec_check_record_res(20), -1);   // the capacity case
        granted().clear();
        app_set_hdr_flag(1);
        EXPECT_EQ(app_rec_check_record_res(20), -1);
        app_set_hdr_flag(0);
        // SGOP: the HDR resolution gives mode 4; an interlaced one forces 0.
        app_video_set_record_res(7);
        app_rec_apply_sgop();
        EXPECT_EQ(rf().calls.back().cmd, APP_RCMD_SGOP);
        EXPECT_EQ(rf().calls.back().arg, 4u);
        EXPECT_EQ(app_get_sgop_flag(), 1u);
        app_video_set_record_res(8);
        app_rec_apply_sgop();
        EXPECT_EQ(rf().calls.back().arg, 0u);
        EXPECT_TRUE(logged_has("interlace mode not yet support SGOP"));
        app_rec_set_res_check_off(1);
        // Resolution 7 again, as in the first SGOP step. Only the switched-off check differs, and
        // the flag now ends at 0 instead of 1.
        app_video_set_record_res(7);
        app_rec_apply_sgop();
        EXPECT_EQ(app_get_sgop_flag(), 0u);
    });
}

}  // namespace

namespace {

class RecSetup : public Rec {};

// The answers of a recorder that records: frame rate, audio figures, memory.
void answer_recorder()
{
    rf().answer(APP_RCMD_FRAME_RATE, 30);
    rf().answer(APP_RCMD_AUDIO_A, 47);
    rf().answer(APP_RCMD_AUDIO_B, 1024);
    rf().answer(APP_RCMD_DESC_MEM, 0x400000);
    rf().answer(APP_RCMD_FREE_MEM, 0x2000000);
}

TEST_F(RecSetup, RecordModeSendsTheWholeSetUp)
{
    rec_run([&] {
        answer_recorder();
        app_video_set_record_res(6);
        app_video_set_split_sel(0xf3);
        ASSERT_EQ(app_video_setup_record_mode(), 0);
        std::vector<UW> order;
        for (const rec_call &c : rf().calls)
            if (order.empty() || order.back() != c.cmd)
                order.push_back(c.cmd);
        // Answers the first place of a command in the order list, or -1 when it was not sent. The
        // list folds a run of equal commands into one entry, so places compare steps and not
        // single calls.
        auto pos = [&](UW cmd) {
            for (size_t i = 0; i < order.size(); i++)
                if (order[i] == cmd)
                    return static_cast<int>(i);
            return -1;
        };
        // Presence is checked before order because a missing command has place -1, which is less
        // than any real one and would satisfy the comparisons below as their left side.
        for (UW cmd : {REC_CMD_VIDEO_SET_GOP, REC_CMD_VIDEO_SET_RATE_RANGE, APP_RCMD_SPLIT_MODE, APP_RCMD_SPLIT_TIME,
                       APP_RCMD_BS_MODE, APP_RCMD_PIV_WINDOW, APP_RCMD_STILL_CAPTURE, APP_RCMD_THM_RECORD,
                       APP_RCMD_THM_KIND, APP_RCMD_REC_MODE, APP_RCMD_LEVEL, APP_RCMD_RING})
            EXPECT_GE(pos(cmd), 0) << std::hex << cmd;
        EXPECT_LT(pos(REC_CMD_VIDEO_SET_GOP), pos(REC_CMD_VIDEO_SET_RATE_RANGE));
        EXPECT_LT(pos(APP_RCMD_SPLIT_TIME), pos(APP_RCMD_BS_MODE));
        EXPECT_LT(pos(APP_RCMD_LEVEL), pos(APP_RCMD_RING));
        EXPECT_EQ(rf().of(APP_RCMD_SPLIT_TIME)[0].arg, 300000u);
        EXPECT_EQ(rf().of(APP_RCMD_BS_MODE)[0].arg, 1u);
        const auto gop = rf().of(REC_CMD_VIDEO_SET_GOP);
        ASSERT_EQ(gop.size(), 2u);
        EXPECT_EQ(gop[0].bytes[1], 3);   // entry 0: M = 3
        const auto lv = rf().of(APP_RCMD_LEVEL);
        ASSERT_EQ(lv.size(), 2u);
        EXPECT_EQ(lv[0].bytes[2], 40);   // 1080p30 at 18 Mbit/s
        EXPECT_EQ(lv[1].bytes[2], 21);
        // Video rings are not part of mode 1: the audio ring only.
        const auto rings = rf().of(APP_RCMD_RING);
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_EQ(rings[0].word(0), 2u);
        // A resumed recording: no GOP, no audio ring.
        rf().calls.clear();
        answer_recorder();
        // A resumed recording leaves out the two steps that the first run above did send, so zero
        // counts after the clear are meaningful.
        app_video_set_resume_rec(1);
        ASSERT_EQ(app_video_setup_record_mode(), 0);
        EXPECT_EQ(rf().count(REC_CMD_VIDEO_SET_GOP), 0u);
        EXPECT_EQ(rf().count(APP_RCMD_RING), 0u);
    });
}

TEST_F(RecSetup, StreamsOnAResolutionChange)
{
    rec_run([&] {
        app_video_set_record_res(6);
        ASSERT_EQ(app_video_setup_streams(), 0);
        const auto vin = rf().of(REC_CMD_VIN_CHANGE);
        ASSERT_EQ(vin.size(), 1u);
        // The same payload is read through two layouts, this one and rec_stream_record below. A
        // field moved in one of them alone makes the two readings disagree.
        const app_rec_stream_rec s = vin[0].as<app_rec_stream_rec>();
        EXPECT_EQ(s.sensor_mode, 20u);
        EXPECT_EQ(s.width, 1920);
        EXPECT_EQ(s.height, 1080);
        EXPECT_EQ(s.fr_code, 1);
        EXPECT_EQ(s.aspect, APP_ASPECT_16_9);
        EXPECT_EQ(s.time_scale, 30000u);
        // As the recorder reads it: a video-input change on input 0, progressive, 3003 ticks of
        // 90 kHz a frame.
        const rec_stream_record q = vin[0].as<rec_stream_record>();
        EXPECT_EQ(q.mode, 20u);
        EXPECT_EQ(q.channel, 0u);
        EXPECT_EQ(q.scan, 1);
        // Guards the division in the next check.
        ASSERT_NE(q.time_scale, 0u);
        // Ticks of 90 kHz per frame are tick * 90000 / time_scale; with a time scale of 30000 a
        // tick of 1001 gives 3003. The 64-bit product keeps larger ticks from overflowing.
        EXPECT_EQ(uint64_t(q.tick) * 90000 / q.time_scale, 3003u);
        EXPECT_EQ(app_get_capture_word(), 20u);
        const auto w = rf().of(APP_RCMD_WINDOW);
        ASSERT_EQ(w.size(), 1u);
        const app_rec_window_rec win = w[0].as<app_rec_window_rec>();
        EXPECT_EQ(win.kind, 1);
        EXPECT_EQ(win.width, 576u);
        EXPECT_EQ(win.height, 320u);
        EXPECT_EQ(win.fr_code, 15);   // record resolution 6 in the 30/60 Hz system
        EXPECT_EQ(win.tick, 1001u);
        EXPECT_EQ(rf().setting(APP_RSET_HDR), 0);
        EXPECT_EQ(rf().of(APP_RCMD_SLICES)[0].word(2), 1u);
        // Record resolution 6 without the capacity: the short GOP for both streams.
        const auto g = rf().of(REC_CMD_VIDEO_SET_GOP);
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(g[0].bytes[2], 8);
        EXPECT_EQ(g[1].bytes[2], 8);
        EXPECT_EQ(app_video_get_stream_setting_gop(0)[1], 1u);
        // The HDR resolution: the HDR setting and the primary GOP alone.
        rf().calls.clear();
        rf().settings.clear();
        app_video_set_record_res(7);
        // Set before the streams because the window's rate code depends on it: 25 is expected
        // below, against 15 for resolution 6 in the other system.
        app_set_vin_system(1);
        app_video_setup_streams();
        EXPECT_EQ(rf().setting(APP_RSET_HDR), 1);
        EXPECT_EQ(rf().count(REC_CMD_VIDEO_SET_GOP), 1u);
        EXPECT_EQ(rf().of(APP_RCMD_WINDOW)[0].as<app_rec_window_rec>().fr_code, 25);
        EXPECT_EQ(rf().of(REC_CMD_VIN_CHANGE)[0].as<app_rec_stream_rec>().sensor_mode, 24u);
    });
}

TEST_F(RecSetup, StillSoundAndPcCameraMuxers)
{
    rec_run([&] {
        ASSERT_EQ(app_rec_setup_photo_muxers(8), 0);
        const auto f = rf().of(REC_CMD_SET_FILE_FORMAT);
        ASSERT_EQ(f.size(), 5u);   // kind 2 on the photo and AV pipes, then 7, 4, 9 on the AV pipe
        EXPECT_EQ(f[0].pipe, 2u);
        // Word 0 is the file kind, word 1 the format module and word 3 the address of the tag, the
        // same layout as in the container test.
        EXPECT_EQ(f[0].word(0), 2u);
        EXPECT_EQ(f[0].word(1), 0x48u);
        EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(f[0].word(3))), "JPG");
        EXPECT_EQ(f[2].word(0), 7u);
        EXPECT_EQ(f[4].word(0), 9u);
        // Cleared on the photo and AV pipes, then the clip naming of the lock-file mode (the
        // default) on the AV pipe.
        const auto naming = rf().of(APP_RCMD_NAMING_CB);
        ASSERT_EQ(naming.size(), 3u);
        EXPECT_EQ(naming[2].pipe, static_cast<UW>(APP_PIPE_REC_AV));
        EXPECT_EQ(naming[2].arg, static_cast<UW>(reinterpret_cast<uintptr_t>(app_rec_muxer_dcf_callback)));
        rf().calls.clear();
        // The still container changes just the tag looked at here: kind 2 goes out as MPO where it
        // was JPG.
        app_rec_set_still_container(2);
        app_rec_setup_photo_muxers(8);
        EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(rf().of(REC_CMD_SET_FILE_FORMAT)[0].word(3))), "MPO");
        // Sound.
        rf().calls.clear();
        app_rec_setup_sound_muxer(0x16);
        EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(rf().of(REC_CMD_SET_FILE_FORMAT)[0].word(3))), "WAV");
        EXPECT_EQ(rf().of(REC_CMD_SET_FILE_FORMAT)[0].pipe, 3u);
        EXPECT_EQ(app_rec_setup_sound_muxer(5), -1);
        EXPECT_TRUE(logged_has("Recorder no support this mux_format"));
        // PC camera.
        ext_fake::get().pipes[APP_PIPE_REC_PCCAM] = 8;
        rf().calls.clear();
        // The PC camera pipe was added to the table first, as the set-up sends to it.
        EXPECT_EQ(app_rec_setup_pccam_muxers(0xf), 0);
        EXPECT_EQ(rf().of(REC_CMD_SET_STREAM)[0].word(1), 104u);
        const auto a = rf().of(REC_CMD_AUDIO_SETTINGS);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].as<audio_rec>().rate, 48000u);
        EXPECT_EQ(app_rec_setup_pccam_muxers(3), -1);
        rf().setting_results[APP_RSET_200B] = -1;
        EXPECT_EQ(app_rec_setup_pccam_muxers(0xf), -1);
        // Everything together.
        rf().setting_results.clear();
        // The refusal forced above had to be lifted before this part, because a MOV set-up sends
        // that container setting and would fail on it.
        app_rec_set_formats(APP_MUX_MOV, 0);
        app_rec_set_sound_mux(1);
        app_rec_set_formats(APP_MUX_MOV, 8);
        rf().calls.clear();
        app_rec_setup_muxers(8);
        EXPECT_EQ(rf().count(APP_RCMD_MUXER_CFG), 2u);
        // The sound muxer comes last in the combined set-up, so the final file format command is
        // the one for pipe 3.
        EXPECT_EQ(rf().of(REC_CMD_SET_FILE_FORMAT).back().pipe, 3u);
    });
}

}  // namespace

namespace {

class RecCmds : public Rec {};

TEST_F(RecCmds, SingleCommandsReachTheirPipes)
{
    rec_run([&] {
        ext_fake::get().pipes[APP_PIPE_REC_PCCAM] = 8;
        // One row per wrapper that sends a single command: the call, then the command, pipe and
        // argument that must arrive.
        struct k {
            const char *what;
            std::function<int()> call;
            UW cmd, pipe;
            bool check_arg;
            // The argument as packed by the wrapper. For 10ce(0x1f, 5, 2, 1) the 0x1f is cut to
            // 0xf, 5 and 2 make the 7 in bits 4 to 6, and 1 goes to bit 24: 0x0100007f.
            UW arg;
        } cases[] = {
            {"10be", [] { return app_rec_cmd_10be(0x35); }, APP_RCMD_SGOP, 0, true, 3u << 24},
            {"1085", [] { return app_rec_cmd_1085(9); }, APP_RCMD_1085, 0, true, 9},
            {"106e", [] { return app_rec_pipe_cmd_106e(64); }, APP_RCMD_SPLIT_SIZE, 1, true, 64},
            {"low latency", [] { return app_rec_set_low_latency_preview(1); }, APP_RCMD_LOW_LATENCY, 0, true, 1},
            {"105b", [] { return app_video_cmd_105b(4); }, APP_RCMD_105B, 1, true, 4},
            {"108c", [] { return app_video_cmd_108c(); }, APP_RCMD_108C, 8, true, 0},
            {"1092", [] { return app_video_cmd_1092(7); }, APP_RCMD_1092, 8, true, 7},
            {"10af", [] { return app_video_cmd_10af(2); }, APP_RCMD_10AF, 0, true, 2},
            {"10ce", [] { return app_video_cmd_10ce(0x1f, 5, 2, 1); }, APP_RCMD_10CE, 0, true, 0xfu | (7u << 4) | (1u << 24)},
            {"1071", [] { return app_video_cmd_1071(1); }, APP_RCMD_1071, 1, true, 1},
            {"1072", [] { return app_video_cmd_1072(1, 2); }, APP_RCMD_1072, 1, false, 0},
        };
        for (const k &c : cases) {
            rf().calls.clear();
            c.call();
            // Exactly one call is required, and as a fatal check, since the lines below read
            // element 0.
            ASSERT_EQ(rf().calls.size(), 1u) << c.what;
            EXPECT_EQ(rf().calls[0].cmd, c.cmd) << c.what;
            EXPECT_EQ(rf().calls[0].pipe, c.pipe) << c.what;
            if (c.check_arg) {
                EXPECT_EQ(rf().calls[0].arg, c.arg) << c.what;
            }
        }
        EXPECT_TRUE(logged_has("[RiviZoz - Record] <app_rec_set_low_latency_preview> start: enable = 1"));
        // To several pipes: the photo pipe exists, the second AV pipe does not.
        rf().calls.clear();
        app_rec_cmd_1090(3);
        EXPECT_EQ(rf().calls.size(), 2u);
        rf().results[APP_RCMD_10B2] = {-1, 0};
        EXPECT_EQ(app_rec_cmd_10b2(1), -1);   // one of the pipes failed
        EXPECT_EQ(app_rec_set_audio_cfg(0x40, 1, 2, 3, 4, 1), -1);
        EXPECT_EQ(app_rec_set_mmgr_mode(1), 0);
        EXPECT_EQ(rf().setting(REC_SET_MMGR_MODE), 1);
        // The sensor-input mode: only with the sensor's mode flag.
        rf().calls.clear();
        app_rec_set_vin_mode(0);
        EXPECT_TRUE(rf().calls.empty());
        // Sets this one bit and keeps the other sensor flags. Without it the call before sent
        // nothing.
        app_sensor_obj.flags |= APP_SENSOR_FLAG_MODE;
        app_rec_set_vin_mode(2);
        // The requested 2 is turned into 3, and the stored mode and the word sent to the recorder
        // must agree on it.
        EXPECT_EQ(app_rec_get_vin_mode(), 3);
        EXPECT_EQ(rf().of(REC_CMD_VIN_SUMMARY)[0].word(0), 3u);
    });
}

}  // namespace
