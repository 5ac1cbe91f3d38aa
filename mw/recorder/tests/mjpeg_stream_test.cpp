// The MJPEG stream through the AV recorder's glue on a FAT32 card: the movie form writes the JPEG
// ring's pictures as the frames of one AVI movie (judged by ffprobe and ffmpeg), starting and
// stopping its first monitor around the file, and closing the file without a monitor command
// when the monitor never started; the image form writes a file per picture (judged by jpeginfo),
// stops at the first failed write with the rest left in the ring, and drops what remains at the
// end mark. The JPEG pictures are made by cjpeg, as the DSP's encoder writes them.
#include <fstream>

#include "dsp/dsp_mon.h"
#include "mw/avi.h"
#include "mw/exif.h"
#include "recorder/mjpeg_stream.h"
#include "streams_fixture.h"

namespace streamtest {
namespace {

constexpr UW W = 160, H = 96, PICTURES = 10;

// The recorder callback of the test's streams: names from a pattern, commands in order, a
// refusal of the n-th name request.
struct names {
    std::string pattern = "d:\\MJPG%04u.AVI";
    UW next = 1;
    UW refuse_at = 0;   // 0: none
    UW asked = 0;
    std::vector<UW> cmds;
    std::vector<UW> values;   // of the name requests
} nm;
int name_cb(UW cmd, UB, UW, fmt_media_ctx *, mmgr_dmf_req *req)
{
    nm.cmds.push_back(cmd);
    if (cmd != MMGR_CB_NAME) return 0;
    nm.values.push_back(req->value);
    if (++nm.asked == nm.refuse_at) return -1;
    snprintf(req->name, MMGR_NAME_LEN, nm.pattern.c_str(), unsigned(nm.next++));
    return 0;
}

// A monitor module that records its commands and may refuse the start.
struct monitor_log {
    std::vector<UW> cmds;
    bool refuse_enable = false;
} mon;
int mon_init() { return 0; }
int mon_command(UW cmd, UW, UW)
{
    mon.cmds.push_back(cmd);
    return cmd == MON_ENABLE && mon.refuse_enable ? -1 : 0;
}
const mw_component_ops monitor_ops = {.init = mon_init, .command = mon_command};

class Mjpeg : public Streams {
protected:
    void SetUp() override
    {
        Streams::SetUp();
        nm = names{};
        mon = monitor_log{};
    }

    // Pictures with some structure, coded by cjpeg (one per seed), made once.
    std::vector<std::vector<UB>> pictures(UW n)
    {
        std::vector<std::vector<UB>> v;
        for (UW k = 0; k < n; k++) {
            std::string ppm = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
            for (UW y = 0; y < H; y++)
                for (UW x = 0; x < W; x++) {
                    ppm.push_back(char((x * 2 + k * 20) & 255));
                    ppm.push_back(char((y * 3 + ((x / 8 + y / 8 + k) & 1) * 90) & 255));
                    ppm.push_back(char(((x ^ y) * 7 + k * 13) & 255));
                }
            const std::string in = path("p.ppm"), out = path("p.jpg");
            std::ofstream(in, std::ios::binary) << ppm;
            int st = 0;
            sh("cjpeg -quality 80 -outfile " + out + " " + in, &st);
            EXPECT_EQ(st, 0) << "cjpeg (run tools/setup.sh)";
            std::ifstream f(out, std::ios::binary);
            v.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        }
        return v;
    }

    // The movie form's configuration: the AVI muxer, 180000/6006 (29.97 pictures a second).
    static mmgr_movie_cfg mjpeg_movie_cfg(UW ring, UW avi_id, INT monitor)
    {
        mmgr_movie_cfg c = movie_cfg(ring, 0, 0, 0, 0);
        c.fmt_id = avi_id;
        memcpy(c.tag, "AVI", 4);
        c.video_scale = 180000, c.video_tick = 6006;
        c.duration_scale = 180000;
        c.gop_m = 1, c.gop_n = 1;
        c.video_bitrate = 8000000;
        c.rec_cb = name_cb;
        c.monitor_id[0] = monitor;
        return c;
    }
    static UW register_avi()
    {
        UW id = 0;
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_avimux_ops), u(&id)), 0);
        return id;
    }
    static INT register_monitor()
    {
        int idx = -1;
        EXPECT_EQ(mw_module_register(&monitor_ops, &idx), 0);
        return idx;
    }
    static void put_all(ring &r, const std::vector<std::vector<UB>> &pics)
    {
        for (UW i = 0; i < pics.size(); i++)
            ASSERT_EQ(r.put(pics[i].data(), UW(pics[i].size()), PIC_TYPE_JPEG, i * 3003), 0);
    }
    // What the ring holds for an image stream beyond what it released (the mux manager's task
    // frees released pictures after its rounds; these tests call the stream themselves).
    static int waiting(mmgr_stream *s) { return check_avail_desc_info(s->src.main.iav) - int(s->src.main.consumed); }
    // The session's end as the DSP's JPEG encoder writes it: a JPEG-typed end mark.
    static int end_mark(ring &r) { return r.put(nullptr, 0, PIC_TYPE_JPEG, 0xffffffffu, BI_SIZE_EOS); }
    std::string take_root(const std::string &img, const std::string &name)
    {
        const std::string out = path(name);
        int st = 0;
        sh("mcopy -n -o " + m(img) + " '::/" + name + "' '" + out + "'", &st);
        EXPECT_EQ(st, 0) << name;
        return out;
    }
};

// The movie form through the mux manager's task: the glue opens stream 4 started, the first
// notice names and opens the file and starts the first monitor, the end mark ends the stream
// (the monitor stopped, the file closed) and the manager reports the muxer idle; the file is an
// AVI movie of every picture.
TEST_F(Mjpeg, MovieFormRecordsOneAviMovieOfEveryPicture)
{
    const auto pics = pictures(PICTURES);
    std::string img = card({}, 64);
    static const std::vector<std::vector<UB>> *p;
    p = &pics;
    run_card(img, [] {
        services();
        const UW avi = register_avi();
        const INT monitor = register_monitor();
        ring v = make_ring(PIC_ENCODE_ID, 64, 1 << 20);
        const mmgr_movie_cfg c = mjpeg_movie_cfg(v.id, avi, monitor);
        mmgr_stream *s = av_mux_open_mjpeg_movie(&c, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->stream_no, MMGR_MJPEG_STREAM_NO);
        EXPECT_EQ(s->service, MMGR_MSG_MJPEG);
        EXPECT_EQ(s->state, MMGR_ST_START_REQ);
        put_all(v, *p);
        notice(MMGR_MJPEG_DATA_READY, PICTURES / 2);
        ASSERT_EQ(end_mark(v), 0);
        notice(MMGR_MJPEG_DATA_READY, PICTURES);
        for (int i = 0; i < 2000 && msgs().count(HMSG_RECORDER_MUXER_IDLE) == 0; i++) dly_tsk(1);
        EXPECT_EQ(msgs().count(HMSG_RECORDER_MUXER_IDLE), 1u);
        EXPECT_EQ(check_avail_desc_info(v.id), 0);
        EXPECT_EQ(mon.cmds, (std::vector<UW>{MON_ENABLE, MON_DISABLE}));
        EXPECT_EQ(nm.cmds, (std::vector<UW>{MMGR_CB_NAME, MMGR_CB_CLOSED, MMGR_CB_SEQ_END}));
    });
    const std::string f = take_root(img, "MJPG0001.AVI");
    EXPECT_EQ(sh("ffprobe -v error -count_frames -select_streams v -show_entries "
                 "stream=codec_name,width,height,nb_read_frames,avg_frame_rate -of compact=p=0:nk=1 '" + f + "'"),
              "mjpeg|160|96|30000/1001|" + std::to_string(PICTURES) + "\n");
    int st = 0;
    EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1", &st), "");
    EXPECT_EQ(st, 0);
    cardtest::expect_clean_volume(img);
}

// The movie form's monitor: never started (none configured), the end closes the file without a
// monitor command; refused at the start, the just-opened file is closed and the open fails.
TEST_F(Mjpeg, MovieFormMonitorNeverStartedOrRefused)
{
    const auto pics = pictures(3);
    std::string img = card({}, 64);
    static const std::vector<std::vector<UB>> *p;
    p = &pics;
    run_card(img, [] {
        services();
        const UW avi = register_avi();
        const INT monitor = register_monitor();
        struct row {
            bool with_monitor, refuse;
            int first;                  // the first process's result
            std::vector<UW> monitor_cmds;
        } rows[] = {
            {false, false, MMGR_END, {}},
            {true, true, MMGR_ERR_TYPE, {MON_ENABLE}},
        };
        for (const row &r : rows) {
            nm.cmds.clear();
            mon = monitor_log{};
            mon.refuse_enable = r.refuse;
            ring v = make_ring(PIC_ENCODE_ID, 64, 1 << 20);
            mmgr_movie_cfg c = mjpeg_movie_cfg(v.id, avi, r.with_monitor ? monitor : -1);
            mmgr_stream *s = av_mux_open_mjpeg_movie(&c, 0);
            ASSERT_NE(s, nullptr);
            put_all(v, *p);
            ASSERT_EQ(end_mark(v), 0);
            UB busy = 1;
            s->movie->busy = &busy;
            const int first = mmgr_mjpeg_process_movie(s, 0xffff);
            EXPECT_EQ(first, r.first) << r.refuse;
            EXPECT_EQ(mmgr_mjpeg_on_result_movie(s, first, 0), 0);
            EXPECT_EQ(s->state, MMGR_ST_ENDED);
            EXPECT_EQ(busy, 0);
            EXPECT_EQ(mon.cmds, r.monitor_cmds) << r.refuse;
            // Either way the file was closed once: the recorder heard of it.
            EXPECT_EQ(nm.cmds, (std::vector<UW>{MMGR_CB_NAME, MMGR_CB_CLOSED, MMGR_CB_SEQ_END})) << r.refuse;
            EXPECT_EQ(s->close(s), 0);
        }
    });
    const std::string f = take_root(img, "MJPG0001.AVI");
    EXPECT_EQ(sh("ffprobe -v error -count_frames -select_streams v -show_entries stream=codec_name,nb_read_frames "
                 "-of compact=p=0:nk=1 '" + f + "'"),
              "mjpeg|3\n");
}

// The image form: each picture a JPEG file of its own, named with the image form's request; the
// second name refused ends the message with that failure and the third picture waits in the ring
// for the next message; the end mark drops what is left and ends the stream.
TEST_F(Mjpeg, ImageFormWritesAFilePerPictureAndStopsAtTheFirstFailure)
{
    const auto pics = pictures(5);
    std::string img = card({}, 64);
    static const std::vector<std::vector<UB>> *p;
    p = &pics;
    run_card(img, [] {
        services();
        UW exif = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_exifmux_ops), u(&exif)), 0);
        nm.pattern = "d:\\MJ%04u.JPG";
        nm.refuse_at = 2;
        ring r = make_ring(PIC_ENCODE_ID, 64, 1 << 20);
        mmgr_image_cfg c{};
        c.iav = r.id;
        c.main_w = W, c.main_h = H;
        c.stream_type = 0;
        c.fmt_id = exif;
        memcpy(c.tag, "JPG", 4);
        c.rec_cb = name_cb;
        mmgr_stream *s = av_mux_open_mjpeg(&c, MMGR_MJPEG_STREAM_NO, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->state, MMGR_ST_START_REQ);
        for (UW i = 0; i < 3; i++) ASSERT_EQ(r.put((*p)[i].data(), UW((*p)[i].size()), PIC_TYPE_JPEG, i * 3003), 0);
        EXPECT_EQ(mmgr_mjpeg_process_image(s, 3), MMGR_IMG_NAME_FAILED);
        EXPECT_EQ(s->state, MMGR_ST_RUNNING);
        EXPECT_EQ(waiting(s), 1);   // the third picture
        EXPECT_EQ(mmgr_mjpeg_process_image(s, 1), 0);
        EXPECT_EQ(waiting(s), 0);
        // Two more pictures, then the end: the next message writes one, the end mark drops the other.
        for (UW i = 3; i < 5; i++) ASSERT_EQ(r.put((*p)[i].data(), UW((*p)[i].size()), PIC_TYPE_JPEG, i * 3003), 0);
        ASSERT_EQ(end_mark(r), 0);
        EXPECT_EQ(mmgr_mjpeg_process_image(s, 1), 0);
        EXPECT_EQ(waiting(s), 2);
        // A picture then the mark: peeking at the mark is the end, after the picture is written
        // the end drops nothing but the mark itself.
        const int end = mmgr_mjpeg_process_image(s, 2);
        EXPECT_EQ(end, MMGR_END);
        EXPECT_EQ(mmgr_mjpeg_on_result_image(s, end, 0), 0);
        EXPECT_EQ(s->state, MMGR_ST_ENDED);
        EXPECT_EQ(waiting(s), 0);
        for (UW v : nm.values) EXPECT_EQ(v, MMGR_MJPEG_IMAGE_NAME_MODE);
        EXPECT_EQ(nm.asked, 5u);
        EXPECT_EQ(s->close(s), 0);
    });
    for (const char *n : {"MJ0001.JPG", "MJ0002.JPG", "MJ0003.JPG", "MJ0004.JPG"}) {
        const std::string f = take_root(img, n);
        int st = 0;
        const std::string out = sh("jpeginfo -c '" + f + "'", &st);
        EXPECT_EQ(st, 0) << out;
        EXPECT_NE(out.find("160 x   96"), std::string::npos) << out;
    }
    cardtest::expect_clean_volume(img);
}

}  // namespace
}  // namespace streamtest
