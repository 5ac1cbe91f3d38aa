// The movie stream through the AV recorder's glue on a FAT32 card: the time-scale and batching
// arithmetic, clips split by time and by size in the split modes, pause and resume, the clip
// limit, and write failures. The clips are judged by ffprobe, ffmpeg and fsck.fat; their frames
// are compared with the H.264 stream fed in.
#include <fstream>
#include <sstream>

#include "app3/app_dmf.h"
#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "dmf/dcf_table.h"
#include "recorder/ext_track.h"
#include "storage/ff.h"
#include "streams_fixture.h"

namespace streamtest {
namespace {

std::string probe(const std::string &f, const std::string &what, const std::string &opts = "")
{
    return sh("ffprobe -v error " + opts + " -show_entries " + what + " -of csv=p=0 '" + f + "' 2>&1");
}

// What one recording does, and what it saw.
struct plan {
    UW frames = 300;                 // video frames fed
    UW split_mode = MMGR_SPLIT_NEW, split_ms = 0, size_mb = 0;
    bool audio = true, gps = false;
    bool audio_notices = true;       // the audio encoder's notices (else the video's carry the audio)
    bool audio_pause_mark = true;    // the audio encoder writes its pause mark
    UW stream_kind = 0;              // the encoder stream of the video (1: the second stream)
    bool close_on_pause = false;
    UW pause_at = 0;                 // the video frame before which the encoder pauses (0: none)
    UW descs = 512;                  // descriptors of the video and audio rings (the GPS ring a quarter)
    std::function<void(mmgr_stream *)> after_open;
    std::function<void(UW frame)> on_frame;
};
struct seen {
    std::vector<uint64_t> video_starts;   // the movie context's video base at each clip open
    std::vector<uint64_t> audio_starts;
    bool released = false;
    bool ended_early = false;   // the stream ended before the frames did (released by the mux manager)
    std::vector<UW> vcfno;
    UB paused_state = 0;
    UW paused_vcfno = 0;
    int paused_held_audio = -1, paused_held_gps = -1;   // descriptors left in the rings at the pause
};

class MovieStream : public Streams {
protected:
    // Records `p` in the scenario task: the streams through the glue, the frames written at
    // their times (video every 3003/90000 s, AAC every 1024/48000 s, GPS every 0.1 s), the
    // notices, then the end marks and the wait for the stream to be released.
    static void record(const media &md, const plan &p, seen &out)
    {
        ring v = make_ring(VIDEO_ENCODE_ID, p.descs, 1 << 20), a = make_ring(AUDIO_ENCODE_ID, p.descs, 256 << 10);
        ring g = make_ring(EXT_USE_ID, p.descs / 4, 64 << 10);
        mmgr_movie_cfg cfg = movie_cfg(v.id, p.audio ? a.id : 0, p.gps ? g.id : 0, p.split_mode, p.split_ms, p.size_mb);
        cfg.video_stream_kind = p.stream_kind;
        // A second stream recording alone names its clips as main files, not as small companions.
        cfg.name_option = p.stream_kind ? 1 : 0;
        cfg.close_on_pause = p.close_on_pause;
        v.stream = p.stream_kind;
        mmgr_stream *s = av_mux_open_movie(&cfg, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(mw_mmgr_cmd(MMGR_MSG_MOVIE_START), 0);
        EXPECT_EQ(s->state, MMGR_ST_START_REQ);
        bool opened = false;
        UW ai = 0, gi = 0;
        std::string last_name;
        for (UW i = 0; i < p.frames && i < md.video.size(); i++) {
            if (p.pause_at && i == p.pause_at) {
                // The encoder pauses after frame i - 1: each track gets its pause mark; while
                // paused nothing is encoded, and the frames go on after the resume.
                ASSERT_EQ(v.mark(BI_SIZE_PAUSE), 0);
                if (p.audio && p.audio_pause_mark) {
                    ASSERT_EQ(a.mark(BI_SIZE_PAUSE), 0);
                }
                if (p.gps) {
                    ASSERT_EQ(g.mark(BI_SIZE_PAUSE), 0);
                }
                ASSERT_EQ(mw_mmgr_cmd(MMGR_MSG_MOVIE_PAUSE), 0);
                notice(MMGR_VIDEO_DATA_READY, 0xffff);
                dly_tsk(p.audio_pause_mark ? 200 : MMGR_PAUSE_WAIT_MS + 200);
                out.paused_state = s->state;
                out.paused_vcfno = fmt_mc_u32(s->ctx, FMT_MV_VCFNO);
                out.paused_held_audio = check_avail_desc_info(a.id);
                out.paused_held_gps = check_avail_desc_info(g.id);
                ASSERT_EQ(mw_mmgr_cmd(MMGR_MSG_MOVIE_RESUME), 0);
            }
            const auto &cur = md.video[i];
            ASSERT_EQ(v.put(cur.bytes.data(), UW(cur.bytes.size()), cur.pic_type, UW(cur.pts)), 0) << i;
            const uint64_t vt = uint64_t(i + 1) * 3003;   // 90 kHz
            while (p.audio && ai < md.audio.size() && ai * 1024ull * 90000 < vt * 48000) {
                ASSERT_EQ(a.put(md.audio[ai].data(), UW(md.audio[ai].size()), 0, UW(ai * 1920)), 0);
                ai++;
            }
            while (p.gps && gi * 9000ull < vt) {
                char text[32];
                const int n = snprintf(text, sizeof text, "$GPTXT,%06u", unsigned(gi));
                ASSERT_EQ(g.put(reinterpret_cast<UB *>(text), UW(n), 0, UW(gi * 9000)), 0);
                gi++;
            }
            notice(MMGR_VIDEO_DATA_READY, 1);
            if (p.audio && p.audio_notices) notice(MMGR_AUDIO_DATA_READY, 1);
            dly_tsk(i % 3 == 2 ? 34 : 33);
            if (!opened && s->state == MMGR_ST_RUNNING) {
                opened = true;
                if (p.after_open) p.after_open(s);
            }
            if (!s->in_use) break;
            if (s->state == MMGR_ST_RUNNING && last_name != s->ctx->name) {
                last_name = s->ctx->name;
                const uint64_t base = fmt_mc_u64(s->ctx, FMT_MV_BASE);
                out.video_starts.push_back(base);
                out.audio_starts.push_back(fmt_mc_u64(s->ctx, FMT_MV_ABASE));
            }
            if (p.on_frame) p.on_frame(i);
            if (getenv("STREAM_TRACE") && i % 100 == 0 && s->in_use)
                printf("frame %u state %u vcfno %u acfno %u held v %d a %d\n", unsigned(i), s->state, fmt_mc_u32(s->ctx, FMT_MV_VCFNO), fmt_mc_u32(s->ctx, FMT_MV_ACFNO), check_avail_desc_info(v.id), check_avail_desc_info(a.id));
            if (s->state & MMGR_ST_FINISHED_BIT || !s->in_use) break;
        }
        out.ended_early = !s->in_use;
        // The end marks, and the final notices until the stream is released.
        if (s->in_use && !(s->state & MMGR_ST_FINISHED_BIT)) {
            ASSERT_EQ(v.mark(BI_SIZE_EOS), 0);
            if (p.audio) {
                    ASSERT_EQ(a.mark(BI_SIZE_EOS), 0);
                }
            if (p.gps) {
                    ASSERT_EQ(g.mark(BI_SIZE_EOS), 0);
                }
        }
        for (int k = 0; k < 200 && s->in_use; k++) {
            notice(MMGR_VIDEO_DATA_READY, 0xffff);
            dly_tsk(20);
        }
        out.released = !s->in_use;
    }
    // Records p on a fresh card of `mib` MiB (`before` first, `after` once the stream is gone, both
    // in the scenario task); the card image, checked by fsck.fat.
    std::string recorded(const media &md, const plan &p, seen &out, UW mib = 64, std::function<void()> before = nullptr,
                         std::function<void()> after = nullptr)
    {
        std::string img = card({}, mib);
        static const media *m;
        static const plan *pl;
        static seen *o;
        static std::function<void()> b, a;
        m = &md, pl = &p, o = &out, b = std::move(before), a = std::move(after);
        *o = seen{};
        run_card(img, [] {
            services();
            if (b) b();
            record(*m, *pl, *o);
            EXPECT_TRUE(o->released);
            if (a) a();
        });
        return img;
    }
    // Presentation times of a file's video pictures (in its track's time scale), sorted.
    static std::vector<long long> shown_at(const std::string &f)
    {
        std::istringstream in(probe(f, "packet=pts", "-select_streams v"));
        std::vector<long long> t;
        for (long long v; in >> v;) t.push_back(v);
        std::sort(t.begin(), t.end());
        return t;
    }
    // Each clip decodes without a word from ffmpeg and shows its pictures one frame tick apart
    // from 0, each once (the pictures decoded after a key frame and shown before it included);
    // `each` looks at it too. Their video frames in order.
    std::vector<std::string> played(const std::string &img, const std::vector<std::string> &names,
                                    std::function<void(const std::string &file, size_t k)> each = nullptr)
    {
        std::vector<std::string> all;
        for (size_t k = 0; k < names.size(); k++) {
            const std::string f = take(img, names[k]);
            EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1"), "") << names[k];
            const std::vector<long long> t = shown_at(f);
            const std::string base = probe(f, "stream=time_base", "-select_streams v");   // "1/scale"
            const long long tick = std::stoll(base.substr(base.find('/') + 1)) * 1001 / 30000;
            std::vector<long long> want(t.size());
            for (size_t i = 0; i < want.size(); i++) want[i] = (long long)(i) * tick;
            EXPECT_EQ(t, want) << names[k];
            if (each) each(f, k);
            const auto md5 = frame_md5s(f);
            all.insert(all.end(), md5.begin(), md5.end());
        }
        return all;
    }
};

// The arithmetic of a movie stream, as a table of configurations.
TEST_F(MovieStream, TimeScaleBatchLimitsAndFrameLimit)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        services();
        ring v = make_ring(VIDEO_ENCODE_ID, 64, 1 << 20), a = make_ring(AUDIO_ENCODE_ID, 64, 256 << 10);
        struct row {
            UW vscale, vtick, arate, spf, split_ms, size_mb;
            UW scale, tick, frame_limit, size_kb;
            double adur;
        };
        const row rows[] = {
            {90000, 3003, 48000, 1024, 60000, 950, 720000, 24024, 1798, 972800, 15360.0},
            {90000, 3003, 44100, 1024, 0, 0, 4410000, 147147, MMGR_FRAME_LIMIT_NONE, 0, 102400.0},
            {180000, 6006, 48000, 1024, 1800000, 0, 720000, 24024, 53946, 0, 15360.0},
        };
        for (const row &r : rows) {
            mmgr_movie_cfg c = movie_cfg(v.id, a.id, 0, 2, r.split_ms, r.size_mb);
            c.video_scale = r.vscale, c.video_tick = r.vtick, c.audio_rate = r.arate, c.audio_spf = UH(r.spf);
            mmgr_stream *s = av_mux_open_movie(&c, 0);
            ASSERT_NE(s, nullptr);
            const mmgr_movie &m = *s->movie;
            EXPECT_EQ(m.time_scale, r.scale);
            EXPECT_EQ(m.tick, r.tick);
            EXPECT_DOUBLE_EQ(m.audio.dur, r.adur);
            // the common scale holds the audio frame whole: no warning
            EXPECT_EQ(m.size_limit_kb, r.size_kb);
            EXPECT_EQ(fmt_mc_u32(s->ctx, FMT_MV_SIZE_KB), r.size_kb);
            EXPECT_EQ(m.clip_limit, MMGR_CLIP_LIMIT_DEFAULT);
            mmgr_set_frame_limit(s);
            EXPECT_EQ(m.frame_limit, r.frame_limit);
            EXPECT_EQ(m.min_frames, UH(100ull * r.vscale / r.vtick / 1000));
            ASSERT_EQ(av_mux_free_movie(s), 0);
        }
    });
}

// 30 frames pending at 90000/3003: one call writes a quarter second, 8 frames.
TEST_F(MovieStream, OneCallWritesAQuarterSecond)
{
    std::string img = card({}, 64);
    media &md = encoded(dir, 600, 21);
    run_card(img, [&md] {
        services();
        ring v = make_ring(VIDEO_ENCODE_ID, 512, 1 << 20), a = make_ring(AUDIO_ENCODE_ID, 512, 256 << 10);
        mmgr_movie_cfg c = movie_cfg(v.id, a.id, 0, 3, 60000);
        mmgr_stream *s = av_mux_open_movie(&c, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(mw_mmgr_cmd(MMGR_MSG_MOVIE_START), 0);
        for (UW i = 0; i < 30; i++) ASSERT_EQ(v.put(md.video[i].bytes.data(), UW(md.video[i].bytes.size()), md.video[i].pic_type, UW(md.video[i].pts)), 0);
        for (UW i = 0; i < 50; i++) ASSERT_EQ(a.put(md.audio[i].data(), UW(md.audio[i].size()), 0, 0), 0);
        notice(MMGR_VIDEO_DATA_READY, 1);
        dly_tsk(50);
        EXPECT_EQ(s->state, MMGR_ST_RUNNING);
        EXPECT_EQ(fmt_mc_u32(s->ctx, FMT_MV_VCFNO), 8u);
        EXPECT_EQ(msgs().count(HMSG_MOVIE_OPENED), 1u);
    });
}

// Three minutes at a 60 s split in mode 3: three clips that play, each starting at a key frame
// and holding 1798 to 1812 frames, together every frame fed once, with a GPS data track.
TEST_F(MovieStream, SplitByTimeGivesClipsThatTogetherHoldEveryFrame)
{
    media &md = encoded(dir, 5400, 181);
    plan p;
    p.frames = 5400;
    p.split_mode = MMGR_SPLIT_NEW;
    p.split_ms = 60000;
    p.gps = true;
    seen out;
    const std::string img = recorded(md, p, out, 256, nullptr, [] {
        EXPECT_EQ(msgs().count(HMSG_MOVIE_NEXT_CLIP), 2u);
        EXPECT_EQ(fctl_count(REC_MSG_STREAM_FAILED), 0u);
    });
    expect_clean(img);
    const std::vector<std::string> names = clips(img);
    ASSERT_EQ(names.size(), 3u);
    // Mode 3: the video time restarts in every clip.
    for (uint64_t b : out.video_starts) EXPECT_EQ(b, 0u);
    const auto all = played(img, names, [](const std::string &f, size_t k) {
        const std::string streams = probe(f, "stream=codec_name,codec_tag_string,nb_read_frames", "-count_frames");
        for (const char *want : {"h264", "aac", "gps "}) EXPECT_NE(streams.find(want), std::string::npos) << streams;
        const UW frames = UW(std::stoul(probe(f, "stream=nb_read_frames", "-count_frames -select_streams v")));
        EXPECT_GE(frames, 1798u) << k;
        EXPECT_LT(frames, 1798u + 15u) << k;
        EXPECT_EQ(probe(f, "frame=key_frame", "-select_streams v -read_intervals %+#1").substr(0, 1), "1") << k;
    });
    EXPECT_EQ(all, frame_md5s(md.raw_h264, "-f h264"));
}

// The application's clip naming installed as the instance's naming callback names every clip,
// the first and each one after a split, as the DCF engine's next file: ZELInnnn in the standard
// layout, MMDDHHMM_nnnn in the car layout; a clip begun while the stream's event state is set
// is named in the event folder after the clip before it, and is no DCF object.
TEST_F(MovieStream, ClipsAreNamedByTheInstalledNamingCallback)
{
    media &md = encoded(dir, 540, 19);
    for (const bool car : {true, false}) {
        SCOPED_TRACE(car);
        if (!car) next_board();
        plan p;
        p.frames = 540;
        p.split_mode = MMGR_SPLIT_NEW;
        p.split_ms = 6000;   // three clips
        p.descs = 256;   // the car layout's date tables take their share of the descriptor memory
        p.after_open = [](mmgr_stream *) { app_rec_event_state.pri_event = 0; };
        static bool event;
        event = !car;
        p.on_frame = [](UW i) {
            if (event && i == 100) app_rec_event_state.pri_event = APP_REC_EVENT_CLIP;   // the second clip is an event's
        };
        seen out;
        const std::string img = recorded(md, p, out, 64, [car] {
            if (car) {
                // The car recorder's DCF layout (kind 4): its root and configuration on D:.
                G_dcf = nullptr;
                mw_dmf_reset();
                ASSERT_EQ(mw_dcf_select(), 0);
                static const app_dmf_root_desc2 media = {"DCIM", "MEDIA", "MMDDHHMM_", "thm", 3, 4};
                ASSERT_EQ(app_config_dmf(APP_DMF_STYPE_CUSTOM, 3, 'D', &media), 0);
                // The layout's configuration: the date and time prefix, file numbers reused.
                dmf_dcf_config c = dcfeng::defaults();
                c.config_flags |= DCF_CFG_PFIX_MODE;
                c.reuse_fid = 1;
                c.file_pfix_mode = 3;
                ASSERT_EQ(dcfeng::set_config(c), 0);
                for (int i = 0; i < 100 && G_dcf->refresh_busy; i++) dly_tsk(10);
                ASSERT_EQ(app_dmf_refresh_drive("D:"), 0);
                dly_tsk(10);
                for (int i = 0; i < 100 && G_dcf->refresh_busy; i++) dly_tsk(10);
            } else {
                ASSERT_EQ(ff_mkdir("D:\\EVENT"), 0);
            }
            static const app_lib_ext_ops ext = {.card_drive = [] { return int('D'); }};
            app_lib_ext_register(&ext);
            app_rec_lib_defaults();
            app_rec_event_state.pri_muxer_id = 1;   // the movie stream's id
            ASSERT_EQ(av_mux_set_naming(0, u(reinterpret_cast<void *>(app_rec_muxer_dcf_callback))), 0);
        }, [car] {
            if (car) {
                EXPECT_EQ(app_rec_state.clip_count, 3u);
            }
            EXPECT_EQ(app_rec_state.event_count, car ? 0u : 1u);
            EXPECT_EQ(fctl_count(REC_MSG_STREAM_FAILED), 0u);
            app_lib_ext_register(nullptr);
            EXPECT_TRUE(logtext::printed(car ? "The clip filename is D:\\DCIM\\100MEDIA\\12270830_0002.MP4"
                                             : "The event clip filename is D:\\EVENT\\ZELI0001_E0001.MP4",
                                         400));
        });
        expect_clean(img);
        const std::string folder = car ? "::/DCIM/100MEDIA" : "::/DCIM/100ZELIV";
        const std::string listed = sh("mdir -b " + m(img) + " " + folder + " 2>/dev/null | sort");
        if (car) {
            // The RTC says 27 December, 08:30 (the names' date prefix).
            EXPECT_EQ(listed, "::/DCIM/100MEDIA/12270830_0001.MP4\n::/DCIM/100MEDIA/12270830_0002.MP4\n"
                              "::/DCIM/100MEDIA/12270830_0003.MP4\n");
        } else {
            // The event clip comes between the two; the clip after it is a normal one again.
            EXPECT_EQ(listed, "::/DCIM/100ZELIV/ZELI0001.MP4\n::/DCIM/100ZELIV/ZELI0002.MP4\n");
            EXPECT_EQ(sh("mdir -b " + m(img) + " ::/EVENT 2>/dev/null"), "::/EVENT/ZELI0001_E0001.MP4\n");
        }
    }
}

// The split modes over 30 s at a 10 s split: numbered clips (2) and a new recording with the
// time going on (4) start each clip where the last one ended; mode 3 starts every clip at 0.
TEST_F(MovieStream, SplitModesCarryOrRestartTheTrackStart)
{
    media &md = encoded(dir, 900, 31);
    for (const UW mode : {UW(MMGR_SPLIT_NUMBERED), UW(MMGR_SPLIT_NEW), UW(MMGR_SPLIT_NEW_CONT)}) {
        SCOPED_TRACE(mode);
        if (mode != MMGR_SPLIT_NUMBERED) next_board();
        plan p;
        p.frames = 900;
        p.split_mode = mode;
        p.split_ms = 10000;
        seen out;
        const std::string img = recorded(md, p, out);
        expect_clean(img);
        const std::vector<std::string> names = clips(img);
        ASSERT_EQ(names.size(), 3u);
        ASSERT_EQ(out.video_starts.size(), 3u);
        for (UW k = 0; k < 3; k++) {
            // 300 frames of 24024 ticks (720000 Hz) a clip
            EXPECT_EQ(out.video_starts[k], mode == MMGR_SPLIT_NEW ? 0u : uint64_t(k) * 300 * 24024) << k;
            if (mode != MMGR_SPLIT_NEW) {
                EXPECT_GE(out.audio_starts[k] + 15360, out.video_starts[k]) << k;   // within an audio frame
            }
        }
        EXPECT_EQ(played(img, names), frame_md5s(md.raw_h264, "-f h264"));
    }
}

// A size limit: the muxer asks for the split at the first key picture once the file reached it;
// numbered clips, each beyond the limit by less than a GOP, together every frame.
TEST_F(MovieStream, SplitBySizeGivesNumberedClips)
{
    media &md = encoded(dir, 900, 31);
    plan p;
    p.frames = 900;
    p.split_mode = MMGR_SPLIT_NUMBERED;
    p.size_mb = 1;
    seen out;
    const std::string img = recorded(md, p, out);
    expect_clean(img);
    const std::vector<std::string> names = clips(img);
    ASSERT_GE(names.size(), 2u);
    const auto all = played(img, names, [&names](const std::string &f, size_t k) {
        EXPECT_EQ(probe(f, "frame=key_frame", "-select_streams v -read_intervals %+#1").substr(0, 1), "1");
        const size_t bytes = std::stoul(sh("stat -c %s '" + f + "'"));
        if (k + 1 < names.size()) {
            EXPECT_GE(bytes, 1024u * 1024u) << k;
            EXPECT_LT(bytes, 1024u * 1024u + 200u * 1024u) << k;
        }
    });
    EXPECT_EQ(all, frame_md5s(md.raw_h264, "-f h264"));
    for (size_t k = 1; k < out.video_starts.size(); k++) EXPECT_GT(out.video_starts[k], out.video_starts[k - 1]);
}

// Pause and resume inside one clip: the audio and GPS frames up to their pause marks are dropped,
// the GPS track is told its lead, and no video frame is lost. An audio encoder that never writes
// its mark holds the pause only for the bound, not for ever.
TEST_F(MovieStream, PauseAndResumeKeepEveryVideoFrame)
{
    media &md = encoded(dir, 600, 21);
    for (const bool audio_mark : {true, false}) {
        SCOPED_TRACE(audio_mark);
        if (!audio_mark) next_board();
        plan p;
        p.frames = 600;
        p.split_mode = MMGR_SPLIT_NEW;
        p.pause_at = 300;
        p.gps = true;
        p.audio_pause_mark = audio_mark;
        seen out;
        static bool marked;
        marked = audio_mark;
        const std::string img = recorded(md, p, out, 64, [] { testsupport::ext_track_fake::get().install(); }, [] {
            EXPECT_EQ(testsupport::ext_track_fake::get().count(MW_EXT_SET_DELAY), 1u);
            bool bounded = false;
            for (const std::string &l : logtext::last(3000))
                bounded |= l.rfind("mmgr_movie_pause_remove_audio_frame: no pause mark after 3000 ms", 0) == 0;
            EXPECT_EQ(bounded, !marked);
        });
        EXPECT_EQ(out.paused_state, MMGR_ST_PAUSED);
        EXPECT_EQ(out.paused_vcfno, 300u);
        // Audio (when it has its mark) and GPS taken up to and with their pause marks.
        if (audio_mark) {
            EXPECT_EQ(out.paused_held_audio, 0);
        }
        EXPECT_EQ(out.paused_held_gps, 0);
        expect_clean(img);
        const std::vector<std::string> names = clips(img);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(played(img, names), frame_md5s(md.raw_h264, "-f h264"));
    }
}

// A pause that closes the clip: the resume opens the next one, and the two hold every frame.
TEST_F(MovieStream, CloseOnPauseResumesInTheNextClip)
{
    media &md = encoded(dir, 600, 21);
    plan p;
    p.frames = 600;
    p.pause_at = 300;
    p.close_on_pause = true;
    seen out;
    const std::string img = recorded(md, p, out, 64, nullptr, [] { EXPECT_EQ(msgs().count(HMSG_MOVIE_NEXT_CLIP), 1u); });
    EXPECT_EQ(out.paused_state, MMGR_ST_PAUSED);
    expect_clean(img);
    const std::vector<std::string> names = clips(img);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(played(img, names), frame_md5s(md.raw_h264, "-f h264"));
}

// Split mode 0 leaves the decision to the recorder: it hears once that the frame limit was
// reached, the limits are lifted, and the file goes on as far as its index was sized at the open
// (10 s and 5 s more); the stream then waits for the recorder instead of asking again.
TEST_F(MovieStream, RecorderDecidesInSplitModeZero)
{
    media &md = encoded(dir, 600, 21);
    plan p;
    p.frames = 390;
    p.split_mode = 0;
    p.split_ms = 10000;
    seen out;
    const std::string img = recorded(md, p, out, 64, nullptr, [] {
        EXPECT_EQ(fctl_count(REC_MSG_SPLIT_BY_FRAMES), 1u);
        EXPECT_EQ(fctl_count(REC_MSG_SPLIT_BY_SIZE), 0u);
    });
    expect_clean(img);
    const std::vector<std::string> names = clips(img);
    ASSERT_EQ(names.size(), 1u);
    std::vector<std::string> want = frame_md5s(md.raw_h264, "-f h264");
    want.resize(390);
    EXPECT_EQ(played(img, names), want);
}

// Numbered clips up to the clip limit: the split at the limit tells the recorder (0xba001038)
// and ends the stream; the clips written stay whole.
TEST_F(MovieStream, ClipLimitEndsTheStream)
{
    media &md = encoded(dir, 900, 31);
    plan p;
    p.frames = 900;
    p.split_mode = MMGR_SPLIT_NUMBERED;
    p.split_ms = 10000;
    p.after_open = [](mmgr_stream *s) { s->movie->clip_limit = 2; };
    seen out;
    const std::string img = recorded(md, p, out, 64, nullptr, [] { EXPECT_EQ(fctl_count(REC_MSG_CLIP_LIMIT), 1u); });
    EXPECT_TRUE(out.ended_early);
    expect_clean(img);
    const std::vector<std::string> names = clips(img);
    ASSERT_EQ(names.size(), 2u);
    played(img, names, [](const std::string &f, size_t k) {
        EXPECT_EQ(probe(f, "stream=nb_read_frames", "-count_frames -select_streams v"), "300\n") << k;
    });
}

// A write error in the third clip, or the card pulled there: the recorder hears 0xba00102b, the
// stream ends, no task hangs, and the clips closed before play whole.
TEST_F(MovieStream, WriteFailureEndsTheStreamAndKeepsEarlierClips)
{
    media &md = encoded(dir, 900, 31);
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled);
        if (pulled) next_board();
        static fatkit::file_disk *d;
        static bool pull;
        d = &disk[0];
        d->fail_after_writes = UINT32_MAX;
        pull = pulled;
        plan p;
        p.frames = 900;
        p.split_mode = MMGR_SPLIT_NUMBERED;
        p.split_ms = 10000;
        p.on_frame = [](UW i) {
            if (i != 660) return;
            d->fail_after_writes = UW(d->sectors_written + 20);
            if (pull) cardtest::slot(0).present = 0;
        };
        seen out;
        const std::string img = recorded(md, p, out, 64, nullptr, [] { EXPECT_EQ(fctl_count(REC_MSG_STREAM_FAILED), 1u); });
        EXPECT_TRUE(out.ended_early);
        std::vector<std::string> names = clips(img);
        ASSERT_GE(names.size(), 3u);
        names.resize(2);
        played(img, names, [](const std::string &f, size_t k) {
            EXPECT_EQ(probe(f, "stream=nb_read_frames", "-count_frames -select_streams v"), "300\n") << k;
        });
    }
}

// The open hooks set the output stream's parameters from the instance's settings; the second
// stream's sync size and count follow its bit-rate and frame-rate ratios to the main stream.
TEST_F(MovieStream, OpenHooksSetTheStreamParameters)
{
    media &md = encoded(dir, 300, 11);
    for (const UW kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        if (kind) next_board();
        static std::map<UW, UW> got;
        static UW sync_size;   // the file stream's own (0 would read as 16 MiB)
        got.clear();
        plan p;
        p.frames = 60;
        p.stream_kind = kind;
        p.after_open = [](mmgr_stream *s) {
            for (UW id : {MW_STREAM_IOS_EN, MW_STREAM_IOS_SPEED, MW_STREAM_SYNC_SIZE, MW_STREAM_SYNC_COUNT}) {
                UW v = 0;
                EXPECT_EQ(s->movie->io->get(s->movie->handle, id, &v), 0) << std::hex << id;
                got[id] = v;
            }
        };
        seen out;
        recorded(md, p, out, 64, [] {
            av_mux_settings &st = *av_mux_settings_of(0);
            st.prealloc_size = 1 << 20;
            st.second_setting = 3;
            st.info[0] = {0, 8000000, 90000, 3003};
            st.info[1] = {1, 2000000, 90000, 6006};
            EXPECT_EQ(str_fio_ops.get(nullptr, MW_STREAM_SYNC_SIZE, &sync_size), 0);
            if (!sync_size) sync_size = 0x1000000u;
        });
        EXPECT_EQ(got[MW_STREAM_IOS_EN], 1u);
        EXPECT_EQ(got[MW_STREAM_IOS_SPEED], 3u);
        if (kind == 1) {
            EXPECT_EQ(got[MW_STREAM_SYNC_SIZE], sync_size / 4);   // 8 Mbit/s over 2 Mbit/s
            EXPECT_EQ(got[MW_STREAM_SYNC_COUNT], UW(7680.0 * 29 / 14));   // 29 frames/s over 14
        }
    }
}

// The mux manager held up for 3 s (as a stalled card write holds it): the backlog beyond 2 s asks
// the muxer to speed up, then drains; no frame is lost and the rings never overflow.
TEST_F(MovieStream, StallBacklogDrainsWithoutLoss)
{
    media &md = encoded(dir, 600, 21);
    plan p;
    p.frames = 600;
    p.audio_notices = false;
    p.on_frame = [](UW i) {
        if (i == 150) {
            EXPECT_EQ(mw_mmgr_lock(), 0);
        }
        if (i == 240) {
            EXPECT_EQ(mw_mmgr_unlock(), 0);
        }
    };
    seen out;
    const std::string img = recorded(md, p, out, 64, nullptr, [] {
        bool asked = false, overlap = false;
        for (const std::string &l : logtext::last(2000)) {
            asked |= l.find("frames waiting, speed up") != std::string::npos;
            overlap |= l.find("overlap") != std::string::npos;
        }
        EXPECT_TRUE(asked);
        EXPECT_FALSE(overlap);
    });
    expect_clean(img);
    const std::vector<std::string> names = clips(img);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(played(img, names), frame_md5s(md.raw_h264, "-f h264"));
}

// A thumbnail the stream holds (as the image stream's hand-over leaves it: the JPEG in a buffer of
// the cached heap) goes into the header of each clip of the recording: a box 0xA9 "thm" in
// "udta" with the picture's extension in 8 bytes, its big-endian size and the JPEG, which djpeg
// decodes to its size; the clips still play. A stream without one writes no such box.
class MovieThumb : public MovieStream {
protected:
    static std::string &jpeg()
    {
        static std::string j;
        return j;
    }
    // The 0xA9 "thm" box's contents of a clip, or "" without one.
    static std::string box(const std::string &f)
    {
        std::ifstream in(f, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), {});
        const size_t at = b.find("\xa9thm");
        if (at == std::string::npos || at < 4) return std::string();
        const UB *h = reinterpret_cast<const UB *>(b.data() + at - 4);
        const size_t n = size_t(h[0]) << 24 | size_t(h[1]) << 16 | size_t(h[2]) << 8 | h[3];
        return n >= 8 && at - 4 + n <= b.size() ? b.substr(at + 4, n - 8) : std::string();
    }
    // Two clips (600 frames split at 10 s), the stream holding `jpeg()` from its open when `with`;
    // `each` looks at every clip's box.
    void two_clips(bool with, const std::function<void(const std::string &box, size_t k)> &each)
    {
        media &md = encoded(dir, 600, 21);
        plan p;
        p.frames = 600;
        p.split_mode = MMGR_SPLIT_NEW;
        p.split_ms = 10000;
        if (with)
            p.after_open = [](mmgr_stream *s) {
                void *buf = nullptr, *raw = nullptr;
                ASSERT_EQ(get_mpl_align_buf_heap(&buf, &raw, UW(jpeg().size()), 32, 1), 0);
                memcpy(buf, jpeg().data(), jpeg().size());
                s->thumb = buf, s->thumb_raw = raw, s->thumb_size = UW(jpeg().size());
            };
        seen out;
        const std::string img = recorded(md, p, out);
        expect_clean(img);
        const std::vector<std::string> names = clips(img);
        ASSERT_EQ(names.size(), 2u);
        played(img, names, [&](const std::string &f, size_t k) { each(box(f), k); });
    }
};

TEST_F(MovieThumb, AHeldThumbnailGoesIntoEveryClipsHeader)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"convert", "djpeg"}));
    int st = 0;
    const std::string jpg = path("thm.jpg");
    sh("convert -size 160x120 gradient:red-blue -quality 90 '" + jpg + "' 2>&1", &st);
    ASSERT_EQ(st, 0);
    {
        std::ifstream in(jpg, std::ios::binary);
        jpeg().assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(jpeg().size(), 100u);
    two_clips(true, [&](const std::string &b, size_t k) {
        ASSERT_EQ(b.size(), 12 + jpeg().size()) << k;
        EXPECT_EQ(b.substr(0, 8), std::string(".JPG\0\0\0\0", 8)) << k;
        const UB *n = reinterpret_cast<const UB *>(b.data() + 8);
        EXPECT_EQ(size_t(n[0]) << 24 | size_t(n[1]) << 16 | size_t(n[2]) << 8 | n[3], jpeg().size()) << k;
        EXPECT_EQ(b.substr(12), jpeg()) << k;
        const std::string cut = path("cut.jpg");
        std::ofstream(cut, std::ios::binary) << b.substr(12);
        int rc = 0;
        EXPECT_EQ(sh("djpeg -pnm '" + cut + "' | head -c 15 | tr '\\n' ' '", &rc), "P6 160 120 255 ") << k;
        EXPECT_EQ(rc, 0);
    });
}

TEST_F(MovieThumb, WithoutAThumbnailTheClipsHaveNoThumbnailBox)
{
    two_clips(false, [](const std::string &b, size_t k) { EXPECT_EQ(b, "") << k; });
}

// A pause that closes the clip with a thumbnail from the image stream: the closed clip keeps its
// own, and the resume asks once for the next clip's (the hook hands a second picture over).
TEST_F(MovieThumb, APauseThatClosesTheClipGivesTheNextClipItsOwnThumbnail)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"convert"}));
    static std::string pics[2];
    static mmgr_stream *stream;
    static int asked;
    for (int k = 0; k < 2; k++) {
        int st = 0;
        const std::string jpg = path("thm" + std::to_string(k) + ".jpg");
        sh("convert -size 160x120 gradient:" + std::string(k ? "green-white" : "red-blue") + " -quality 90 '" + jpg +
               "' 2>&1",
           &st);
        ASSERT_EQ(st, 0);
        std::ifstream in(jpg, std::ios::binary);
        pics[k].assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(pics[k].size(), 100u);
    }
    const auto hand_over = [](mmgr_stream *s, const std::string &j) {
        void *buf = nullptr, *raw = nullptr;
        ASSERT_EQ(s->thumb, nullptr);   // a held thumbnail would be kept, not replaced
        ASSERT_EQ(get_mpl_align_buf_heap(&buf, &raw, UW(j.size()), 32, 1), 0);
        memcpy(buf, j.data(), j.size());
        s->thumb = buf, s->thumb_raw = raw, s->thumb_size = UW(j.size());
    };
    static void (*give)(mmgr_stream *, const std::string &);
    give = hand_over;
    asked = 0;
    media &md = encoded(dir, 600, 21);
    plan p;
    p.frames = 600;
    p.pause_at = 300;
    p.close_on_pause = true;
    p.after_open = [](mmgr_stream *s) {
        stream = s;
        s->thumb_mode = MMGR_THUMB_FROM_IMAGE;
        s->thumb_again = [](UW) {
            asked++;
            give(stream, pics[1]);
        };
        give(s, pics[0]);
    };
    seen out;
    const std::string img = recorded(md, p, out);
    expect_clean(img);
    const std::vector<std::string> names = clips(img);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(asked, 1);
    played(img, names, [&](const std::string &f, size_t k) {
        const std::string b = box(f);
        ASSERT_EQ(b.size(), 12 + pics[k].size()) << k;
        EXPECT_EQ(b.substr(12), pics[k]) << k;
    });
}

}  // namespace
}  // namespace streamtest
