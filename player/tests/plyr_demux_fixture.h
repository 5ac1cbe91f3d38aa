// What the demux tests and bench share: a test pipe type that holds the video demux record, a
// play state and what reached the flow-control task; split files and a playlist service of the
// test's own; the fixture with a FAT card, the DSP model in DECODE and the player started.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dsp_player.h"
#include "log_text.h"
#include "host_tools.h"
#include "isodemux_fixture.h"
#include "model_h264.h"
#include "mw/exif.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"
#include "player/plyr_video.h"

namespace {

using namespace isotest;

// ---- the test pipe type: the demux record, a play state, what reached the flow-control task ----

plyr_video_pipe tp;
struct fctl_msg {
    UW id, w0, w1;
};
std::vector<fctl_msg> fctl;

int t_create(int pipe_id) { return pipe_id; }
int t_zero(int) { return 0; }
int t_setget(UW, UW, int) { return -1; }
int t_func(UW cmd, UW param, int) { return cmd == PLYR_FUNC_PIPE_STATE ? 1 : tp.demux_ops->info(cmd, param, &tp); }
int t_status() { return -1; }
void t_fctl(UW id, UW p2, int)
{
    fctl_msg m{id, 0, 0};
    if (p2 && (id == PMSG_VIDEO_EOS || id == PMSG_VIDEO_PLIST_EOS || id == PMSG_AUDIO_RUN_TIME_ERROR)) {
        const UW *w = reinterpret_cast<const UW *>(uintptr_t(p2));
        m.w0 = w[0], m.w1 = w[1];
        rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(p2)));
    }
    fctl.push_back(m);
}
// The photo pipe's demux record, when the test type stands for a photo pipe.
plyr_photo_demux photo;
bool photo_pipe;
void t_demux(UW id, UW param, int)
{
    plyr_flag_wait(PLYR_FLG_DEMUX_LOCK);
    if (photo_pipe) plyr_photo_demux_ops.func(id, param, &photo);
    else tp.demux_ops->func(id, param, &tp);
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
}
const plyr_pipe_ops test_ops = {
    .create = t_create, .enable = t_zero, .disable = t_zero, .set = t_setget, .get = t_setget,
    .func = t_func, .status = t_status, .fctl = t_fctl, .demux = t_demux,
};

std::vector<UW> ids_of(UW id)
{
    std::vector<UW> v;
    for (const fctl_msg &m : fctl)
        if (m.id == id) v.push_back(m.w0);
    return v;
}

// ---- split files and playlists ----

// The recordings' split files: name -> the later files.
std::map<std::string, std::vector<std::string>> splits;
int dcf_count(const char *name)
{
    auto it = splits.find(name);
    return it == splits.end() ? 0 : int(it->second.size()) + 1;
}
int dcf_name_of(const char *name, int n, char *out, uint32_t size)
{
    auto it = splits.find(name);
    if (it == splits.end() || n < 2 || size_t(n - 1) > it->second.size()) return -1;
    std::snprintf(out, size, "%s", it->second[n - 2].c_str());
    return 0;
}
const fmt_dcf_parts dcf = {dcf_count, dcf_name_of, nullptr};

// The playlist service: one playlist of entry names.
std::vector<std::string> plist;
std::vector<UW> plist_cmds;
int plist_cmd(UW cmd, UW p1, UW p2)
{
    plist_cmds.push_back(cmd);
    UW *w = reinterpret_cast<UW *>(uintptr_t(p2));
    switch (cmd) {
    case PLIST_CMD_OPEN: *w = 7; return 0;
    case PLIST_CMD_ENTRY_COUNT: *w = UW(plist.size()); return 0;
    case PLIST_CMD_ENTRY_NAME:
    case PLIST_CMD_NEXT_NAME:
        if (w[0] >= plist.size()) return -1;
        std::snprintf(reinterpret_cast<char *>(uintptr_t(w[1])), 64, "%s", plist[w[0]].c_str());
        return 0;
    case PLIST_CMD_LAST_ENTRY: return 0;
    default: return -1;
    }
}

// A playlist file is told by its extension "PLS" (the format layer's file type 4).
int pls_func(fmt_ctx *c, uint32_t cmd, uint32_t arg)
{
    if (c) return -1;
    if (cmd == MW_FMT_GET_KIND) return FMT_KIND_DEMUXER;
    if (cmd == MW_FMT_PROBE) {
        const char *x = fmt_get_file_ext(reinterpret_cast<const char *>(uintptr_t(arg)));
        return x && std::strcmp(x, "PLS") == 0 ? 4 : -1;
    }
    return -1;
}
int pls_zero(void) { return 0; }
const fmt_module_ops pls_ops = {.init = pls_zero, .lock = pls_zero, .unlock = pls_zero, .func = pls_func};

// Whether one of the newest log lines starts with the text.
[[maybe_unused]] bool said(const std::string &text)
{
    for (const std::string &l : logtext::last(128))
        if (l.rfind(text, 0) == 0) return true;
    return false;
}

// ---- the fixture ----

class PlyrDemux : public IsoDemux {
protected:
    UW demux_id = 0, exif_id = 0;
    UB cache_movies = 0;   // movie informations the format layer caches (0: its default)
    UW ring_size = 2u << 20;   // holds a whole test movie: the fed bytes are read back from it

    void SetUp() override
    {
        IsoDemux::SetUp();
        card_run_to_body_end = true;   // the DSP never idles
        fctl.clear();
        splits.clear();
        plist.clear();
        plist_cmds.clear();
        std::memset(&tp, 0, sizeof tp);
        std::memset(&photo, 0, sizeof photo);
        photo_pipe = false;
        hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
        make_card("-F 16 -s 8", 64 * 1024);
    }

    // What a test adds to the board after the services (their fresh interrupt-line table) and
    // before the DSP starts.
    virtual void board_extras() {}

    // testsrc2 frames [first, first + n) (each picture its own, a time counter drawn in), 29.97
    // fps, GOP 30, M 1, with `audio` sound, put on the card.
    std::string part(const std::string &name, int first, int n, const std::string &audio = "-c:a aac", UW scale = 180000,
                     const std::string &rate = "30000/1001")
    {
        const std::string f = dir + "/" + name;
        int st = 0;
        const std::string o =
            sh("ffmpeg -v error -y -f lavfi -i \"testsrc2=s=320x240:r=" + rate + ",trim=start_frame=" + std::to_string(first) +
                   ":end_frame=" + std::to_string(first + n) + ",setpts=PTS-STARTPTS\" -f lavfi -t " +
                   std::to_string(n / 29.97 + 0.2) + " -i sine=f=1000:sample_rate=48000 -frames:v " + std::to_string(n) +
                   " -c:v libx264 -threads 1 -preset ultrafast -g 30 -keyint_min 30 -sc_threshold 0 -bf 0 "
                   "-x264-params open-gop=0:scenecut=0 -video_track_timescale " + std::to_string(scale) +
                   " -fflags +bitexact -map_metadata -1 " + audio + " '" + f + "' 2>&1",
               &st);
        EXPECT_EQ(st, 0) << o;
        put(f, name);
        return f;
    }

    // The services, the DSP in DECODE, the player with the test type and pipe 0, the demux's
    // decode object (its bits ring, the decoder started on it, its requests to the DeMux task).
    void up(UW scale = 180000, UW dur = 6006, const plyr_pipe_ops *type = &test_ops)
    {
        services();
        ASSERT_NO_FATAL_FAILURE(board_extras());
        ASSERT_EQ(mw_fio_init(), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_isodemux_ops), u(&demux_id)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_exifdemux_ops), u(&exif_id)), 0);
        const UB cache[3] = {cache_movies, 0, 0};
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, u(cache), 0), 0);
        ASSERT_EQ(add_record(isodemux_udta_param{0xffff, 0xffff, dur, scale, 1, 30, 0, 1, 1024}), 0);
        UW pls_id = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&pls_ops), u(&pls_id)), 0);
        fmt_set_dcf_parts(&dcf);
        plyr_set_plist_service(plist_cmd);
        ASSERT_TRUE(dsp_in_decode()) << coretest::kernel_console();
        std::memset(&G_player, 0, sizeof G_player);
        mw_registry_reset();
        int idx = -1, slot = -1, id = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, u(type), u(&slot)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, UW(slot), u(&id)), 0);
        ASSERT_EQ(id, 0);
        soc::dsp_model_keep_picture_md5s(true);
        if (type != &test_ops) return;
        tp.pipe_id = 0;
        tp.demux_ops = &plyr_video_demux_ops;
        plyr_flag_set(PLYR_FLG_VIDEO_STATE_LOCK);
        const int v = iavobj_create(ring_size, 64 * BITS_INFO_SIZE);
        ASSERT_GT(v, 0);
        tp.vfifo_id = v;
        UB setup[IAV_DEC_SETUP_REC_SIZE] = {};
        dsp_wr32(setup + IAV_DEC_SETUP_REC_OBJ, UW(v));
        ASSERT_GE(set_video_decode_info(setup), 0);
        ASSERT_EQ(plyr_video_demux_init(&tp), 0);
        soc::dsp_model_keep_picture_md5s(true);
    }
    // The pipe up and in play; `movie` read by the application first (the cache keeps its
    // parse); then the application's open of `open_name`.
    void open_through_pipe(const char *open_name, const char *movie, bool bring_up = true)
    {
        if (bring_up) {
            ASSERT_NO_FATAL_FAILURE(up(180000, 6006, &plyr_video_pipe_ops));
        }
        ASSERT_NE(G_plyr_video, nullptr);
        if (movie) {
            fmt_create_rec rec{};
            std::snprintf(rec.name, sizeof rec.name, "%s", movie);
            rec.p_fmt = &fmt_isodemux_ops;
            rec.strio[0] = rec.strio[1] = &str_fio_ops;
            fmt_media_ctx *m = nullptr;
            ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m), u(&rec)), 0);
            ASSERT_EQ(m->valid, 1);
            VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m), FMT_CACHE_PARSED);
        }
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        void *name = nullptr, *req = nullptr;
        ASSERT_EQ(mw_plyr_mpl_hdlr(64, &name), E_OK);
        std::strcpy(static_cast<char *>(name), open_name);
        ASSERT_EQ(mw_plyr_mpl_hdlr(28, &req), E_OK);
        UW *w = static_cast<UW *>(req);
        std::memset(w, 0, 28);
        w[0] = u(name);
        w[5] = demux_id;
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OPEN | PLYR_CODE_WAIT, 0, u(req)), 0);
    }

    void open(const char *name)
    {
        void *blk = nullptr;
        ASSERT_EQ(mw_plyr_mpl_hdlr(8, &blk), E_OK);
        UW *w = static_cast<UW *>(blk);
        w[0] = u(name);
        w[1] = demux_id;
        static char keep[64];
        std::snprintf(keep, sizeof keep, "%s", name);
        w[0] = u(keep);
        plyr_video_demux_cmd(0, DMGR_OPEN, u(blk));
        plyr_video_demux_sync(0);
    }
    static W cmd(UW c, UW p = 0)
    {
        plyr_video_demux_cmd(0, c, p);
        return plyr_video_demux_fed_frames();
    }
    // The bytes from the ring's base to its write pointer.
    std::string fed_stream(const std::string &file)
    {
        const UW base = iavobj_get_bitsbuffer_base(UW(tp.vfifo_id)), wp = iavobj_get_bitsbuffer_wp(UW(tp.vfifo_id));
        const UB *b = reinterpret_cast<const UB *>(uintptr_t(base));
        const std::string f = dir + "/" + file;
        FILE *o = std::fopen(f.c_str(), "wb");
        std::fwrite(b, 1, wp - base, o);
        std::fclose(o);
        return f;
    }
    // A file's pictures as ffmpeg decodes them, as the model's MD5s are written.
    static std::vector<std::string> trimmed(const std::string &f)
    {
        std::vector<std::string> v = frame_md5s(f);
        for (std::string &w : v) w.erase(0, w.find_first_not_of(' '));
        return v;
    }
    // The pictures of an Annex-B stream, as ffmpeg decodes it.
    static std::vector<std::string> annexb_md5s(const std::string &f) { return frame_md5s(f, "-f h264"); }
    static std::vector<std::string> concat(std::initializer_list<std::string> files)
    {
        std::vector<std::string> all;
        for (const std::string &f : files) {
            std::vector<std::string> m = frame_md5s(f);
            all.insert(all.end(), m.begin(), m.end());
        }
        return all;
    }
    // The pictures of each bits-FIFO update the DSP model ran since the last call.
    static std::vector<UW> fifo_updates()
    {
        std::vector<UW> v;
        for (const soc::dsp_trace_entry &e : soc::dsp_model_trace())
            if (e.code == CMD_H264_DECODE_BITS_FIFO_UPDATE) v.push_back(e.words[2]);
        soc::dsp_model_trace_clear();
        return v;
    }
    static void start_decoder(W fed)
    {
        const UW v = UW(tp.vfifo_id);
        UB rec[32] = {};
        const UW base = iavobj_get_bitsbuffer_base(v), wp = iavobj_get_bitsbuffer_wp(v);
        dsp_wr32(rec, dsp_addr(base));
        dsp_wr32(rec + 4, dsp_addr(wp - 1));
        dsp_wr32(rec + 8, UW(fed));
        ASSERT_GE(start_video_decode(rec), 0);
    }
    static void post(UW id, UW p1) { mq_snd_msg(G_plyr_dmgr_queue_id, id, p1, 0); }
    // Starts the decoder on what is in the ring and lets it ask for the rest until the demux says
    // the stream ended (or time runs out).
    static void play_on_requests(W fed)
    {
        ASSERT_EQ(iavobj_set_frame_thresh(H(G_plyr_dmgr_queue_id), UW(tp.vfifo_id), 1), 0);
        ASSERT_NO_FATAL_FAILURE(start_decoder(fed));
        for (int i = 0; i < 600 && ids_of(PMSG_VIDEO_EOS).empty(); i++) dly_tsk(100);
    }
};

}  // namespace
