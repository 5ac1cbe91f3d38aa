// The video demux in the DeMux manager task, driven from a test pipe type that holds the demux
// record, a play state and a decode time: movies on a FAT card (ffmpeg's, whose pictures carry
// their frame number, and the camera's own recordings) opened as one file, as split files and as
// a playlist, fed into the decode object's bits FIFO on the commands and on the DSP model's own
// requests. The bytes in the FIFO, taken as an Annex-B stream, decode with ffmpeg to the
// sources' frames.
#include "core/byteorder.h"
#include "plyr_demux_fixture.h"

namespace {

using namespace isotest;

TEST_F(PlyrDemux, OneFileFedOnTheDecodersRequestsIsTheFilesFramesWithItsEndAtTheLastFrame)
{
    const std::string a = part("ONE.MP4", 0, 45);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        open("d:\\ONE.MP4");
        plyr_video_demux *d = plyr_video_demux_of(&tp);
        EXPECT_EQ(d->seg_count, 1);
        EXPECT_EQ(d->seg_kind[0], PLYR_SEG_ONLY);
        plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
        tp.pb.state = PLYR_VS_PLAY;
        const W fed = cmd(DMGR_FILL, 30);
        EXPECT_EQ(fed, 30);
        ASSERT_NO_FATAL_FAILURE(play_on_requests(fed));
        ASSERT_EQ(ids_of(PMSG_VIDEO_EOS).size(), 1u) << coretest::kernel_console();
        EXPECT_EQ(ids_of(PMSG_VIDEO_EOS)[0], UW(plyr_video_demux_end_time(&tp)));
        EXPECT_EQ(plyr_video_demux_end_time(&tp), 45u * 6006);
        EXPECT_EQ(plyr_video_demux_get_eos(&tp), UW(PLYR_DMX_EOS));
        EXPECT_EQ(annexb_md5s(fed_stream("one.h264")), frame_md5s(a));
        EXPECT_EQ(shown_pictures(45), trimmed(a));
        EXPECT_EQ(cmd(DMGR_CLOSE), cmd(DMGR_CLOSE));
        EXPECT_EQ(plyr_video_demux_get_eos(&tp), UW(PLYR_DMX_CLOSED));
    });
}

// The sound's end time is where its last frame starts. ffmpeg's PCM MOV has chunks of 2048 and
// 1024 samples: the end lies within the last chunk (at most 2048 samples before the track's end
// as ffprobe reads it), not at the frame count times the first chunk's length (a third late).
TEST_F(PlyrDemux, APcmSoundsEndTimeIsWhereItsLastChunkStarts)
{
    const std::string host = part("PCM.MOV", 0, 120, "-f mov -c:a pcm_s16le -ac 1");
    const std::string last = sh("ffprobe -v error -select_streams a -show_entries packet=pts,duration_time -of csv=p=0 '" + host +
                                "' | tail -n 1 | cut -d, -f1");
    const uint64_t track_end = (std::stoull(last) + 1024) * 180000 / 48000;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        open("d:\\PCM.MOV");
        const uint64_t end = plyr_video_demux_audio_end_time(&tp);
        EXPECT_LE(end, track_end) << last;
        EXPECT_GE(end + 2048 * 180000 / 48000, track_end) << last;
        cmd(DMGR_CLOSE);
    });
}

// The camera's own recordings (the DSP model's pictures through the recorder's muxer, with AAC),
// M = 1 and M = 3, played on the decoder's requests: every picture shown once, in order, as
// ffmpeg decodes the file.
class PlyrDemuxOwn : public PlyrDemux {
protected:
    void own_plays(UW M)
    {
        const std::string name = "ZELI000" + std::to_string(M) + ".MP4";
        with_card([&] {
            ASSERT_NO_FATAL_FAILURE(up());
            feeder f;
            f.video = model_units({.width = 320, .height = 240, .fps_num = 30000, .fps_den = 1001, .bitrate = 1000000, .M = M,
                                   .N = 15, .idr_interval = 2},
                                  60);
            f.audio = encode_aac(dir, 2.0);
            describe(f, "d:\\" + name, movie_desc{320, 240, 30000, 1001, M});
            fmt_mc_set_u32(m(), FMT_MV_IDR, 2);
            *fmt_mc_at(m(), FMT_MV_GOP_ALIGN) = 0;
            ASSERT_EQ(record(), 0);
            const std::string host = extract(name);
            open(("d:\\" + name).c_str());
            plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
            tp.pb.state = PLYR_VS_PLAY;
            ASSERT_NO_FATAL_FAILURE(play_on_requests(cmd(DMGR_FILL, 30)));
            EXPECT_EQ(ids_of(PMSG_VIDEO_EOS).size(), 1u) << coretest::kernel_console();
            EXPECT_EQ(shown_pictures(60), trimmed(host));
            EXPECT_EQ(annexb_md5s(fed_stream("own.h264")).size(), 60u);
            EXPECT_EQ(get_decode_error_count(), 0u);
            EXPECT_TRUE(soc::dsp_model_errors().empty());
        });
    }
};
TEST_F(PlyrDemuxOwn, TheCamerasOwnRecordingPlaysToItsOwnPictures) { own_plays(1); }
TEST_F(PlyrDemuxOwn, TheCamerasOwnRecordingWithBPicturesPlaysToItsOwnPictures) { own_plays(3); }

// Time scales 90000 and 600 (the movie information in the demuxer's 180000 ticks) and IMA ADPCM
// sound: fed whole, with the end at the last frame.
class PlyrDemuxScale : public PlyrDemux {
protected:
    void plays(const char *name, const char *audio, const char *rate, UW scale, UW dur, UW end)
    {
        const std::string src = part(name, 0, 30, audio, scale, rate);
        with_card([&] {
            ASSERT_NO_FATAL_FAILURE(up(scale, dur));
            open((std::string("d:\\") + name).c_str());
            plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
            tp.pb.state = PLYR_VS_PLAY;
            ASSERT_NO_FATAL_FAILURE(play_on_requests(cmd(DMGR_FILL, 10)));
            EXPECT_EQ(ids_of(PMSG_VIDEO_EOS), std::vector<UW>{end}) << coretest::kernel_console();
            EXPECT_EQ(annexb_md5s(fed_stream("t.h264")), frame_md5s(src));
        });
    }
};
TEST_F(PlyrDemuxScale, TimeScale90000WithAac) { plays("T90K.MP4", "-c:a aac", "30000/1001", 90000, 3003, 30 * 6006); }
TEST_F(PlyrDemuxScale, TimeScale600WithImaAdpcm) { plays("T600.MOV", "-c:a adpcm_ima_qt", "25", 600, 24, 30 * 7200); }

// Recordings cut short or with a damaged sample table: one DSP_RUN_TIME_ERROR, nothing fed past
// the damage (what was fed decodes to the file's first frames).
class PlyrDemuxCut : public PlyrDemux {
protected:
    // keep_percent of the file, or the whole file with video sample `bad` made larger than it.
    void cut_plays(const char *opts, int keep_percent, int bad = -1)
    {
        const std::string src = part("W.MP4", 0, 60, std::string("-c:a aac ") + opts);
        const std::string cut = dir + "/CUT.MP4";
        sh("head -c $(( $(stat -c %s '" + src + "') * " + std::to_string(keep_percent) + " / 100 )) '" + src + "' > '" + cut + "'");
        if (bad >= 0) {
            std::vector<UB> b = testsupport::read_host_file(cut);
            const size_t at = box_at(b, "stsz");
            ASSERT_NE(at, std::string::npos);
            set_be32(b, at + 20 + 4 * size_t(bad), 0x00f00000u);
            FILE *o = std::fopen(cut.c_str(), "wb");
            std::fwrite(b.data(), 1, b.size(), o);
            std::fclose(o);
        }
        put(cut, "CUT.MP4");
        with_card([&] {
            ASSERT_NO_FATAL_FAILURE(up());
            open("d:\\CUT.MP4");
            plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
            tp.pb.state = PLYR_VS_PLAY;
            const W fed = cmd(DMGR_FILL, 30);
            if (fed > 0) {
                ASSERT_NO_FATAL_FAILURE(play_on_requests(fed));
            }
            for (int i = 0; i < 20; i++) dly_tsk(100);
            EXPECT_EQ(std::count_if(fctl.begin(), fctl.end(), [](const fctl_msg &m) { return m.id == DSP_RUN_TIME_ERROR; }), 1)
                << coretest::kernel_console();
            const std::vector<std::string> want = frame_md5s(src);
            const std::vector<std::string> got = fed > 0 ? annexb_md5s(fed_stream("cut.h264")) : std::vector<std::string>{};
            ASSERT_LT(got.size(), want.size());
            EXPECT_EQ(got, std::vector<std::string>(want.begin(), want.begin() + got.size()));
        });
    }
};
TEST_F(PlyrDemuxCut, ARecordingCutShortInItsMediaData) { cut_plays("-movflags +faststart", 60); }
TEST_F(PlyrDemuxCut, ARecordingCutBeforeItsIndex) { cut_plays("", 60); }
TEST_F(PlyrDemuxCut, ARecordingWithADamagedSampleSize) { cut_plays("-movflags +faststart", 100, 40); }

// Three split files of one recording: one timeline, crossed forward on the decoder's requests
// without a gap; the playlist of two entries (two split files and one) gives kinds 1, 2, 3,
// posts its entry end before the next entry opens, and answers its entries' times and names.
TEST_F(PlyrDemux, SplitFilesAndPlaylistEntriesPlayAsOneTimelineOnTheDecodersRequests)
{
    const std::string a = part("A0001.MP4", 0, 30), b = part("A0002.MP4", 30, 30), c = part("B0001.MP4", 60, 30);
    splits["d:\\A0001.MP4"] = {"d:\\A0002.MP4"};
    plist = {"d:\\A0001.MP4", "d:\\B0001.MP4"};
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        open("d:\\TRIP.PLS");
        plyr_video_demux *d = plyr_video_demux_of(&tp);
        ASSERT_EQ(d->seg_count, 3) << coretest::kernel_console();
        EXPECT_EQ(d->entry_count, 2);
        EXPECT_EQ((std::vector<W>{d->seg_kind[0], d->seg_kind[1], d->seg_kind[2]}),
                  (std::vector<W>{PLYR_SEG_NEXT_SPLIT, PLYR_SEG_ENTRY_END, PLYR_SEG_LAST}));
        EXPECT_EQ((std::vector<uint64_t>{d->seg_voff[0], d->seg_voff[1], d->seg_voff[2]}),
                  (std::vector<uint64_t>{0, 30 * 6006, 60 * 6006}));
        EXPECT_EQ(std::count(plist_cmds.begin(), plist_cmds.end(), PLIST_CMD_LAST_ENTRY), 1);
        // entry queries
        uint64_t t = 0;
        char name[64] = "x";
        const UW q1[2] = {1, u(&t)}, q2[2] = {2, u(&t)}, n1[2] = {1, u(name)};
        EXPECT_EQ(VQP_player_cmd(0xc0001206u | PLYR_CODE_FUNC, 0, u(q1)), 0);
        EXPECT_EQ(plyr_video_demux_query(DMGR_GET_ENTRY_TIME, u(q1), &tp), 0);
        EXPECT_EQ(t, 60u * 6006);
        EXPECT_EQ(plyr_video_demux_query(DMGR_GET_ENTRY_TIME, u(q2), &tp), -1);
        EXPECT_EQ(t, ~uint64_t(0));
        EXPECT_EQ(plyr_video_demux_query(DMGR_GET_ENTRY_NAME, u(n1), &tp), 0);
        EXPECT_STREQ(name, "d:\\B0001.MP4");
        const UW n2[2] = {2, u(name)};
        EXPECT_EQ(plyr_video_demux_entry_name(-1, name, &tp), -1);
        EXPECT_EQ(plyr_video_demux_query(DMGR_GET_ENTRY_NAME, u(n2), &tp), -1);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(plyr_video_demux_next_entry_time(0, &tp), 60u * 6006);
        EXPECT_EQ(plyr_video_demux_next_entry_time(60 * 6006, &tp), plyr_video_demux_end_time(&tp));
        EXPECT_EQ(plyr_video_demux_end_time(&tp), 90u * 6006);

        plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
        tp.pb.state = PLYR_VS_PLAY;
        const W fed = cmd(DMGR_FILL, 20);
        EXPECT_EQ(fed, 20);
        ASSERT_NO_FATAL_FAILURE(play_on_requests(fed));
        ASSERT_EQ(ids_of(PMSG_VIDEO_EOS), std::vector<UW>{90u * 6006}) << coretest::kernel_console();
        // the entry's end before the next entry's first picture
        EXPECT_EQ(ids_of(PMSG_VIDEO_PLIST_EOS), std::vector<UW>{60u * 6006});
        EXPECT_TRUE(logtext::printed("DMGR: snd PMSG_VIDEO_PLIST_EOS to pbmgr"));
        EXPECT_EQ(d->cur_seg, 3);
        EXPECT_EQ(annexb_md5s(fed_stream("trip.h264")), concat({a, b, c}));
    });
}

// More split files than the format layer caches informations: the table stops at its capacity
// with a line, and what it holds plays to its end.
TEST_F(PlyrDemux, ARecordingOfMoreSplitFilesThanTheTableHoldsPlaysWhatTheTableHolds)
{
    cache_movies = 3;
    std::vector<std::string> src;
    for (int i = 0; i < 4; i++) src.push_back(part("F000" + std::to_string(i + 1) + ".MP4", 10 * i, 10));
    splits["d:\\F0001.MP4"] = {"d:\\F0002.MP4", "d:\\F0003.MP4", "d:\\F0004.MP4"};
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        open("d:\\F0001.MP4");
        plyr_video_demux *d = plyr_video_demux_of(&tp);
        EXPECT_EQ(d->capacity, 3u);
        ASSERT_EQ(d->seg_count, 3);
        EXPECT_EQ(d->seg_kind[2], PLYR_SEG_LAST);
        EXPECT_TRUE(logtext::printed("plyr_video_demux_open(): 3 segments fill the table, d:\\F0004.MP4 and later not played", 400));
        plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
        tp.pb.state = PLYR_VS_PLAY;
        ASSERT_NO_FATAL_FAILURE(play_on_requests(cmd(DMGR_FILL, 5)));
        EXPECT_EQ(ids_of(PMSG_VIDEO_EOS), std::vector<UW>{30u * 6006});
        EXPECT_EQ(annexb_md5s(fed_stream("cap.h264")), concat({src[0], src[1], src[2]}));
    });
}

// A seek (with the player's one second of fill) into the second split file feeds from there;
// a time less than 100 ticks into the second file still selects the first; backward play from
// the end crosses back into the first file and ends at its first frame.
TEST_F(PlyrDemux, SeeksSelectTheSegmentOfTheirTimeAndBackwardPlayCrossesBack)
{
    const std::string a = part("C0001.MP4", 0, 30), b = part("C0002.MP4", 30, 30);
    splits["d:\\C0001.MP4"] = {"d:\\C0002.MP4"};
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        open("d:\\C0001.MP4");
        plyr_video_demux *d = plyr_video_demux_of(&tp);
        ASSERT_EQ(d->seg_count, 2);
        EXPECT_EQ(d->seg_kind[0], PLYR_SEG_NEXT_SPLIT);
        EXPECT_EQ(d->seg_kind[1], PLYR_SEG_LAST);
        plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
        plyr_video_demux_cmd_time(0, DMGR_SEEK_FWD, 30 * 6006 + 99);
        EXPECT_EQ(d->cur_seg, 1);
        plyr_video_demux_cmd_time(0, DMGR_SEEK_FWD, 30 * 6006 + 100);
        EXPECT_EQ(d->cur_seg, 2);
        // to frame 40: fed from the second file's IDR (frame 30) on, its whole second of frames
        tp.pb.state = PLYR_VS_PLAY;
        plyr_video_demux_cmd_time(0, DMGR_SEEK_FWD, 40 * 6006);
        EXPECT_EQ(cmd(DMGR_FILL, 30), 30);
        EXPECT_EQ(ids_of(PMSG_VIDEO_EOS), std::vector<UW>{60u * 6006});
        EXPECT_EQ(annexb_md5s(fed_stream("seek.h264")), frame_md5s(b));

        // backward from the end: the second file's pictures, then the first's, down to frame 0
        fctl.clear();
        plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
        plyr_video_demux_cmd_time(0, DMGR_SEEK_BWD, 60 * 6006);
        W total = 0;
        for (int i = 0; i < 200 && ids_of(PMSG_VIDEO_EOS).empty(); i++) {
            const W n = cmd(DMGR_FEED_BWD, 4);
            if (n < 0) break;
            total += n;
        }
        EXPECT_EQ(d->cur_seg, 1);
        EXPECT_EQ(ids_of(PMSG_VIDEO_EOS), std::vector<UW>{6006u}) << coretest::kernel_console();
        EXPECT_GE(total, 60);
        EXPECT_TRUE(said("DMGR: demux cross split files -- "));
    });
}

// Decoder requests queued behind one are merged into its feed (up to a frame request, which ends
// the merge); requests queued after an invalidation and before the sync feed nothing.
TEST_F(PlyrDemux, QueuedDecoderRequestsMergeAndStaleOnesFeedNothing)
{
    part("M0001.MP4", 0, 60);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        open("d:\\M0001.MP4");
        plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
        tp.pb.state = PLYR_VS_PLAY;
        const W fed = cmd(DMGR_FILL, 5);
        iavobj_clr_frame_thresh(UW(tp.vfifo_id));   // the requests here are the test's own
        ASSERT_NO_FATAL_FAILURE(start_decoder(fed));
        dly_tsk(50);
        fifo_updates();
        post(DEC_EVT_FEED4, 0), post(DEC_EVT_FEED4, 0), post(DEC_EVT_FEED4, 0), post(DEC_EVT_FEED, 2);
        post(DEC_EVT_FEED4, 0);
        dly_tsk(50);
        EXPECT_EQ(fifo_updates(), (std::vector<UW>{6, 4}));
        EXPECT_EQ(plyr_video_demux_of(&tp)->feed_requests, 0);   // the frame request was merged

        plyr_video_demux_invalidate();
        post(DEC_EVT_FEED, 3);
        dly_tsk(50);
        EXPECT_EQ(fifo_updates(), std::vector<UW>{});
        plyr_video_demux_sync(0);
        post(DEC_EVT_FEED, 3);
        post(DEC_EVT_FEED, 1);
        dly_tsk(50);
        EXPECT_EQ(fifo_updates(), std::vector<UW>{4});
        EXPECT_EQ(plyr_video_demux_of(&tp)->feed_requests, 2);   // counts up to 2 and stays
        // a paused pipe feeds forward in the demux's mode, a stopped one nothing
        tp.pb.state = PLYR_VS_STOPPED;
        post(DEC_EVT_FEED, 2);
        dly_tsk(50);
        EXPECT_EQ(fifo_updates(), std::vector<UW>{});
        tp.pb.state = PLYR_VS_PAUSE;
        post(DEC_EVT_FEED, 2);
        dly_tsk(50);
        EXPECT_EQ(fifo_updates(), std::vector<UW>{2});
    });
}

// Macroblock and header errors are counted: the eleventh (or a total above 100) posts
// DSP_RUN_TIME_ERROR once and later ones are ignored; any other status posts it at once.
TEST_F(PlyrDemux, DecoderErrorsPostOneRunTimeErrorPastTheirLimits)
{
    part("E0001.MP4", 0, 30);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        open("d:\\E0001.MP4");
        auto errors = [] { return std::count_if(fctl.begin(), fctl.end(), [](const fctl_msg &m) { return m.id == DSP_RUN_TIME_ERROR; }); };
        for (int i = 1; i <= 10; i++) post(DEC_EVT_ERROR, 0x1c);
        dly_tsk(20);
        EXPECT_EQ(errors(), 0);
        EXPECT_TRUE(logtext::printed("DMGR: Detected MB error from ucode, count 10, total errors 0"));
        post(DEC_EVT_ERROR, 1);
        dly_tsk(20);
        EXPECT_EQ(errors(), 1);
        EXPECT_TRUE(logtext::printed("DMGR: Detected NO_4BYTEHEADER error from ucode, send DSP_RUN_TIME_ERROR msg"));
        post(DEC_EVT_ERROR, 0x1c);
        dly_tsk(20);
        EXPECT_EQ(errors(), 1);
        post(DEC_EVT_ERROR, 0x33);
        dly_tsk(20);
        EXPECT_EQ(errors(), 2);
        EXPECT_TRUE(logtext::printed("DMGR: Detected run time error status 0x33 from ucode, send DSP_RUN_TIME_ERROR msg"));

        // the DSP's own report with a total above the limit, through the decode messages (the
        // counters as a new pipe has them)
        plyr_video_demux *d = plyr_video_demux_of(&tp);
        d->err_count = d->err_reported = 0;
        fctl.clear();
        plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
        tp.pb.state = PLYR_VS_PLAY;
        soc::dsp_model_faults().dec_error_status = 0x1c;
        soc::dsp_model_faults().dec_error_total = 101;
        ASSERT_NO_FATAL_FAILURE(play_on_requests(cmd(DMGR_FILL, 10)));
        EXPECT_EQ(errors(), 1);
        EXPECT_TRUE(said("DMGR: Detected MB error from ucode, send DSP_RUN_TIME_ERROR msg"));
        soc::dsp_model_faults() = soc::dsp_faults{};
    });
}

// ---- through the video player's pipe ----

std::vector<UW> app_msgs;
void on_app_msg(UW id, UW, UW) { app_msgs.push_back(id); }
mw_msgmgr_listener app_listener = {1, MSGMGR_GROUP_ANY, MSGMGR_SUB_ANY, on_app_msg, nullptr};

// The video player's own pipe on the real demux: the application's open and play of a recording
// of split files or of a playlist, shown by the DSP model picture for picture.
class PlyrDemuxPipe : public PlyrDemux {
protected:
    // Opens `open_name` through the video pipe, plays it at normal speed to its end and compares
    // the shown pictures with the source files' in order.
    void plays_through_pipe(const char *open_name, const std::vector<std::string> &files, int segs)
    {
        app_msgs.clear();
        with_card([&] {
            ASSERT_NO_FATAL_FAILURE(open_through_pipe(open_name, plist.empty() ? open_name : plist[0].c_str()));
            ASSERT_GE(mw_msgmgr_add_listener(&app_listener), 0);
            ASSERT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_READY) << coretest::kernel_console();
            EXPECT_EQ(plyr_video_demux_of(G_plyr_video)->seg_count, segs);
            ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
            for (int i = 0; i < 300 && std::find(app_msgs.begin(), app_msgs.end(), PLYR_MSG_EOS) == app_msgs.end(); i++) dly_tsk(100);
            std::vector<std::string> want;
            for (const std::string &f : files) {
                const std::vector<std::string> w = trimmed(f);
                want.insert(want.end(), w.begin(), w.end());
            }
            // Every picture in order; the end's stop (keeping the last picture) comes when the last
            // picture is decoded, which the model does not count as shown.
            const std::vector<std::string> shown = shown_pictures(int(want.size()));
            ASSERT_GE(shown.size(), want.size() - 1);
            ASSERT_LE(shown.size(), want.size());
            EXPECT_EQ(shown, std::vector<std::string>(want.begin(), want.begin() + shown.size()));
            // the end reached on the decoder's time stamps, continuous across the split
            EXPECT_NE(std::find(app_msgs.begin(), app_msgs.end(), PLYR_MSG_EOS), app_msgs.end());
            EXPECT_NE(std::find(app_msgs.begin(), app_msgs.end(), PLYR_MSG_ENDED), app_msgs.end());
            EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_ENDED);
            EXPECT_TRUE(soc::dsp_model_errors().empty());
        });
    }
};

TEST_F(PlyrDemuxPipe, TheVideoPlayerPlaysSplitFilesThroughItsPipeToTheirPictures)
{
    const std::string a = part("V0001.MP4", 0, 30), b = part("V0002.MP4", 30, 30);
    splits["d:\\V0001.MP4"] = {"d:\\V0002.MP4"};
    plays_through_pipe("d:\\V0001.MP4", {a, b}, 2);
}

TEST_F(PlyrDemuxPipe, TheVideoPlayerPlaysAPlaylistsEntriesThroughItsPipeToTheirPictures)
{
    const std::string a = part("A0001.MP4", 0, 30), b = part("A0002.MP4", 30, 30), c = part("B0001.MP4", 60, 30);
    splits["d:\\A0001.MP4"] = {"d:\\A0002.MP4"};
    plist = {"d:\\A0001.MP4", "d:\\B0001.MP4"};
    plays_through_pipe("d:\\TRIP.PLS", {a, b, c}, 3);
}

// The sound's sample rate the open takes: a playlist's first entry with sound (its silent
// entries walked past, the service rewound and told the walk is done before the demux opens it),
// else the movie's own, else 48000 for a silent movie. The entries after the first are read from
// their files by the open itself (the format manager has not parsed them).
struct rate_case {
    const char *name, *open;
    std::vector<std::string> entries;
    UW rate;
};
class PlyrDemuxRate : public PlyrDemuxPipe, public ::testing::WithParamInterface<rate_case> {};

TEST_P(PlyrDemuxRate, TheOpenTakesTheSampleRateOfThePlaylistsFirstSoundOrTheMovies)
{
    const rate_case &r = GetParam();
    part("Q0001.MP4", 0, 10, "-an");
    part("R0001.MP4", 10, 10, "-c:a aac -ar 32000");
    part("S0001.MP4", 0, 10, "-c:a aac -ar 44100");
    plist = r.entries;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe(r.open, r.entries.empty() ? r.open : r.entries[0].c_str()));
        ASSERT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_READY) << coretest::kernel_console();
        EXPECT_EQ(G_plyr_video->movie.audio_rate, r.rate);
        EXPECT_EQ(rd_le32(G_plyr_video->adec_setup + 12), r.rate) << "the sound's decode set-up";
        EXPECT_EQ(G_plyr_video->adec_setup[1], UB(G_plyr_video->afifo_id));
    });
    if (r.entries.empty()) return;
    const std::vector<UW> walk = {PLIST_CMD_OPEN, PLIST_CMD_ENTRY_NAME, PLIST_CMD_ENTRY_COUNT, PLIST_CMD_NEXT_NAME,
                                  PLIST_CMD_ENTRY_NAME, PLIST_CMD_LAST_ENTRY, PLIST_CMD_OPEN};
    ASSERT_GE(plist_cmds.size(), walk.size());
    EXPECT_EQ(std::vector<UW>(plist_cmds.begin(), plist_cmds.begin() + long(walk.size())), walk);
}

INSTANTIATE_TEST_SUITE_P(Open, PlyrDemuxRate,
                         ::testing::Values(rate_case{"Playlist", "d:\\MIX.PLS", {"d:\\Q0001.MP4", "d:\\R0001.MP4"}, 32000},
                                           rate_case{"MovieWithSound", "d:\\S0001.MP4", {}, 44100},
                                           rate_case{"SilentMovie", "d:\\Q0001.MP4", {}, 48000}),
                         [](const ::testing::TestParamInfo<rate_case> &i) { return std::string(i.param.name); });

// A movie the format manager has not read yet is read from its file by the open, which goes on
// to ready with its picture size and timing; a file that cannot be read still ends stopped.
TEST_F(PlyrDemuxPipe, TheOpenReadsAMovieTheFormatManagerHasNotParsed)
{
    part("U0001.MP4", 0, 20);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\U0001.MP4", nullptr));
        ASSERT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_READY) << coretest::kernel_console();
        EXPECT_EQ(G_plyr_video->video_w, 320u);
        EXPECT_EQ(G_plyr_video->video_h, 240u);
        EXPECT_EQ(G_plyr_video->movie.time_scale, 180000u);
        EXPECT_EQ(G_plyr_video->movie.frame_dur, 6006u);
        EXPECT_FALSE(logtext::printed("plyr_video_open(): Can't Get Media Info"));
    });
}

TEST_F(PlyrDemuxPipe, AMovieThatCannotBeReadLeavesTheVideoPlayerStopped)
{
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\NONE.MP4", nullptr));
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_STOPPED);
        EXPECT_TRUE(logtext::printed("plyr_video_open(): Can't Get Media Info"));
    });
}

TEST_F(PlyrDemuxPipe, APauseHoldsItsPictureAndAStepShowsTheNext)
{
    const std::string a = part("V0001.MP4", 0, 60);
    const std::vector<std::string> want = trimmed(a);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\V0001.MP4", "d:\\V0001.MP4"));
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        dly_tsk(500);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PAUSE | PLYR_CODE_WAIT, 0, 0), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_PAUSE);
        const std::vector<std::string> paused = soc::dsp_model_picture_md5s();
        ASSERT_FALSE(paused.empty());
        dly_tsk(500);
        EXPECT_EQ(soc::dsp_model_picture_md5s(), paused) << "the pause holds its picture";
        const size_t k = paused.size() - 1;
        ASSERT_GT(k, 5u);
        ASSERT_LT(k + 1, want.size());
        EXPECT_EQ(paused, std::vector<std::string>(want.begin(), want.begin() + paused.size()));
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_STEP | PLYR_CODE_WAIT, 0, 0), 0);
        dly_tsk(200);
        const std::vector<std::string> stepped = soc::dsp_model_picture_md5s();
        ASSERT_FALSE(stepped.empty());
        EXPECT_EQ(stepped.back(), want[k + 1]) << coretest::kernel_console();
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_PAUSE);
    });
}

// A seek shows the picture of its time, not the key frame the decoder restarts from: the decoder
// drops the pictures before the start's first-display stamp. While paused, a seek to 2.5 s
// (frame 74 of the timeline, whose first picture has the time of one frame) shows picture 73 and
// play goes on from it in order to the end; a seek during play to 1 s plays on from the picture
// after the target (the start point is one frame past it), and the sound-less clip ends.
TEST_F(PlyrDemuxPipe, ASeekShowsThePictureOfItsTime)
{
    const std::string a = part("V0001.MP4", 0, 90, "-an");
    const std::vector<std::string> want = trimmed(a);
    ASSERT_EQ(want.size(), 90u);
    app_msgs.clear();
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\V0001.MP4", "d:\\V0001.MP4"));
        ASSERT_GE(mw_msgmgr_add_listener(&app_listener), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        dly_tsk(300);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PAUSE | PLYR_CODE_WAIT, 0, 0), 0);
        const uint32_t t0 = coretest::now_ms();
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_SEEK | PLYR_CODE_WAIT, 0, 2500), 0);
        EXPECT_LT(coretest::now_ms() - t0, 1000u) << "the seek found its picture without waiting its time-out";
        dly_tsk(100);
        std::vector<std::string> shown = soc::dsp_model_picture_md5s();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), want[73]);
        const size_t at_seek = shown.size();
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        for (int i = 0; i < 100 && std::find(app_msgs.begin(), app_msgs.end(), PLYR_MSG_EOS) == app_msgs.end(); i++) dly_tsk(100);
        EXPECT_NE(std::find(app_msgs.begin(), app_msgs.end(), PLYR_MSG_EOS), app_msgs.end()) << "played on to the end";
        shown = soc::dsp_model_picture_md5s();
        ASSERT_GT(shown.size(), at_seek + 10);
        EXPECT_EQ(std::vector<std::string>(shown.begin() + long(at_seek), shown.begin() + long(at_seek) + 10),
                  std::vector<std::string>(want.begin() + 74, want.begin() + 84));

        // From the start again, then a seek during play.
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_SEEK | PLYR_CODE_WAIT, 0, 100), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        dly_tsk(200);
        const size_t before = soc::dsp_model_picture_md5s().size();
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_SEEK | PLYR_CODE_WAIT, 0, 1000), 0);
        dly_tsk(200);
        shown = soc::dsp_model_picture_md5s();
        ASSERT_GT(shown.size(), before);
        const auto first_after = std::find_if(shown.begin() + long(before), shown.end(), [&](const std::string &m) {
            return std::find(want.begin() + 25, want.end(), m) != want.end();
        });
        ASSERT_NE(first_after, shown.end());
        EXPECT_EQ(*first_after, want[29]) << "one frame past the target, not its key frame";
        EXPECT_TRUE(soc::dsp_model_errors().empty());
    });
}

// A jump to the second entry of a playlist while paused shows the picture at the entry's start and
// one frame, which on the demux's timeline (each picture stamped at its end, the first one frame
// in) is the entry's first picture, not the key frame of another group; play goes on from it.
TEST_F(PlyrDemuxPipe, AJumpToAPlaylistEntryShowsThePictureAfterItsStart)
{
    const std::string a = part("A0001.MP4", 0, 30, "-an"), b = part("B0001.MP4", 60, 30, "-an");
    plist = {"d:\\A0001.MP4", "d:\\B0001.MP4"};
    const std::vector<std::string> want = trimmed(b);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\TRIP.PLS", plist[0].c_str()));
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        dly_tsk(200);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PAUSE | PLYR_CODE_WAIT, 0, 0), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_JUMP | PLYR_CODE_WAIT, 0, 1), 0);
        dly_tsk(100);
        std::vector<std::string> shown = soc::dsp_model_picture_md5s();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), want[0]);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_PAUSE);
        const size_t at = shown.size();
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        dly_tsk(300);
        shown = soc::dsp_model_picture_md5s();
        ASSERT_GT(shown.size(), at + 3);
        EXPECT_EQ(std::vector<std::string>(shown.begin() + long(at), shown.begin() + long(at) + 3),
                  std::vector<std::string>(want.begin() + 1, want.begin() + 4));
        EXPECT_TRUE(soc::dsp_model_errors().empty());
    });
}

TEST_F(PlyrDemuxPipe, APlaylistTheServiceCannotReadLeavesTheVideoPlayerStopped)
{
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\EMPTY.PLS", nullptr));   // no entries
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_STOPPED);
        EXPECT_TRUE(logtext::printed("plyr_video_open(): cannot read the playlist d:\\EMPTY.PLS"));
    });
}

TEST_F(PlyrDemux, ReleasingTheVideoPipeGivesBackItsObjectAndTheDemuxTable)
{
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up(180000, 6006, &plyr_video_pipe_ops));
        plyr_video_pipe *const first = G_plyr_video;
        ASSERT_NE(first, nullptr);
        // Each table takes 1.5 KB of the 8192-byte message pool: a leak would drain it in six.
        for (int i = 0; i < 40; i++) {
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_RELEASE, 0, 0), 0) << i;
            ASSERT_EQ(G_plyr_video, nullptr);
            int id = -1;
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, 0, u(&id)), 0) << i;
            ASSERT_EQ(id, 0);
            ASSERT_EQ(G_plyr_video, first) << "the object's block came back at " << i;
            ASSERT_EQ(plyr_video_demux_of(G_plyr_video)->ready, 1) << i;
        }
        EXPECT_FALSE(logtext::printed("Video DeMux manager init fail"));
        // A recreated pipe plays: to play and back, and released again.
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RELEASE, 0, 0), -1);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, UW(-1)), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RELEASE, 0, 0), 0);
    });
}

// ---- the photo demux ----

class PlyrPhotoDemux : public PlyrDemux {
protected:
    UW obj = 0;
    // The photo pipe's demux on a decode object, after the player's start.
    void photo_up()
    {
        ASSERT_NO_FATAL_FAILURE(up());
        photo_pipe = true;
        const int v = iavobj_create(1u << 20, 64 * BITS_INFO_SIZE);
        ASSERT_GT(v, 0);
        obj = UW(v);
        ASSERT_EQ(iavobj_set_ext_use_mode(obj), 0);   // as the photo player's decode set-up leaves it
        photo.player_id = 0;
        ASSERT_EQ(plyr_photo_demux_init(&photo), 0);
        photo.iav_obj = obj;
    }
    // One open as the photo player posts it: invalidate, open, wait, sync; the picture's bytes
    // (empty when nothing was put) and the image information's error byte.
    std::vector<UB> open_photo(const char *name, UW choice, UB *error)
    {
        iavobj_flush_buffer(obj);
        plyr_photo_demux_invalidate(&photo);
        void *blk = nullptr;
        EXPECT_EQ(mw_plyr_mpl_hdlr(16, &blk), E_OK);
        UW *w = static_cast<UW *>(blk);
        static char keep[64];
        std::snprintf(keep, sizeof keep, "%s", name);
        w[0] = u(keep), w[1] = choice, w[2] = exif_id, w[3] = 0;
        plyr_flag_clr(PLYR_FLG_DEMUX_DONE);
        mq_snd_msg(G_plyr_dmgr_queue_id, DMGR_PHOTO_OPEN, 0, u(blk));
        plyr_flag_wait(PLYR_FLG_DEMUX_DONE);
        plyr_photo_demux_sync(&photo);
        EXPECT_EQ(photo.accepted, photo.generation);
        fmt_media_ctx *m = nullptr;
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_IMAGE_CTX, u(&m), u(keep)), 0);
        *error = m ? m->error : 0xff;
        const UW base = iavobj_get_bitsbuffer_base(obj), wp = iavobj_get_bitsbuffer_wp(obj);
        const UB *b = reinterpret_cast<const UB *>(uintptr_t(base));
        // the picture, without the zeros that pad the buffer to 32 bytes behind it
        size_t n = wp - base;
        while (n >= 2 && !(b[n - 2] == 0xff && b[n - 1] == 0xd9)) n--;
        return std::vector<UB>(b, b + (n >= 2 ? n : 0));
    }
    // The pixels of a JPEG file as ImageMagick decodes them.
    std::string pixels(const std::string &f) { return sh("convert '" + f + "' rgb:- | md5sum"); }
    std::string saved(const std::vector<UB> &b, const std::string &name)
    {
        const std::string f = dir + "/" + name;
        FILE *o = std::fopen(f.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), o);
        std::fclose(o);
        return f;
    }
    // ImageMagick's picture, with exiftool's thumbnail when asked, on the card.
    std::string jpeg(const std::string &name, bool with_thumb)
    {
        const std::string f = dir + "/" + name;
        int st = 0;
        std::string o = sh("convert -size 640x480 gradient:red-blue -quality 90 '" + f + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        if (with_thumb) {
            o = sh("convert -size 160x120 gradient:green-yellow -quality 80 '" + dir + "/t.jpg' && exiftool -q -overwrite_original "
                   "-Make=ZQ '-ThumbnailImage<=" + dir + "/t.jpg' '" + f + "' 2>&1", &st);
            EXPECT_EQ(st, 0) << o;
        }
        put(f, name);
        return f;
    }
    static bool jpeginfo_ok(const std::string &f)
    {
        int st = 0;
        const std::string o = sh("jpeginfo -c '" + f + "' 2>&1", &st);
        return st == 0 && o.find(" OK") != std::string::npos;
    }
};

TEST_F(PlyrPhotoDemux, TheChosenPictureLandsInTheDecodeObjectsBitsBuffer)
{
    hosttools::require({"convert", "exiftool", "jpeginfo"});
    const std::string with = jpeg("P1.JPG", true), without = jpeg("P2.JPG", false);
    const std::string thumb = dir + "/thumb_x.jpg";
    sh("exiftool -b -ThumbnailImage '" + with + "' > '" + thumb + "'");
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        UB err = 0xee;
        const std::vector<UB> t = open_photo("d:\\P1.JPG", 0x2000000, &err);
        EXPECT_EQ(err, 0);
        // the thumbnail exiftool extracts, its Huffman tables made standard for the decoder
        EXPECT_TRUE(jpeginfo_ok(saved(t, "t.jpg")));
        EXPECT_EQ(pixels(dir + "/t.jpg"), pixels(thumb));
        const std::vector<UB> main = open_photo("d:\\P1.JPG", 0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(jpeginfo_ok(saved(main, "main.jpg")));
        EXPECT_EQ(sh("convert '" + dir + "/main.jpg' -format %wx%h info:"), "640x480");
        EXPECT_EQ(pixels(dir + "/main.jpg"), pixels(with));
        // no screennail: the main picture in its place
        EXPECT_EQ(open_photo("d:\\P2.JPG", 0x1000000, &err), open_photo("d:\\P2.JPG", 0, &err));
        EXPECT_EQ(err, 0);
        // a single-picture file ignores the multi-picture switch, which one open clears
        photo.mpo_switch = 1, photo.mpo_index = 2;
        EXPECT_EQ(open_photo("d:\\P1.JPG", 0x2000000, &err), t);
        EXPECT_EQ(photo.mpo_switch, 0);
        EXPECT_EQ(photo.mpo_index, 0);
    });
}

// A file that is no picture, and one that is not there: the error byte set, the completion
// signalled all the same; a failed open keeps the multi-picture switch for the next open.
TEST_F(PlyrPhotoDemux, AnUnreadablePictureSetsTheErrorByteAndStillCompletes)
{
    const std::string f = dir + "/BAD.JPG";
    sh("head -c 3000 /dev/urandom > '" + f + "'");
    put(f, "BAD.JPG");
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        UB err = 0;
        EXPECT_TRUE(open_photo("d:\\BAD.JPG", 0, &err).empty());
        EXPECT_EQ(err, 1);
        EXPECT_TRUE(said("plyr_photo_demux_handler(): exifdemux_func->process() fail."));
        photo.mpo_switch = 1, photo.mpo_index = 1;
        err = 0;
        EXPECT_TRUE(open_photo("d:\\NONE.JPG", 0, &err).empty());
        EXPECT_EQ(err, 1);
        EXPECT_TRUE(said("plyr_photo_demux_handler(): fmt->open() fail."));
        EXPECT_EQ(photo.mpo_switch, 1);
        EXPECT_EQ(photo.mpo_index, 1);
    });
}

}  // namespace
