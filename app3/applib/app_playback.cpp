// The playback library: the application's checked opens, play modes, seeks, zooms, stops and the
// two captures of the player's pictures, each a command to the player pipe of its type.
#include <string.h>

#include <core/print.h>
#include <dmf/dcf_types.h>
#include <mw/format.h>
#include <mw/stream.h>
#include <mwsys/registry.h>

#include "app3/app_dmf.h"
#include "app3/app_format.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/app_rec.h"
#include "app3/app_stream.h"
#include "app3/applib.h"

#define PB "[RiviZoz - Playback] "

namespace {

constexpr UW PLAY_FLAGS = PB_CMD_WAIT | PB_CMD_HOLD;   // play, step, search and stop operations
constexpr UW IMG_ALGO_PB_CAPTURE = 0xc50010c1u;
constexpr UW STREAM_BUF_SIZE = 0x80000u, STREAM_BUF_NUM = 4u;
constexpr UW STREAM_TYPE_NET = 9u;
constexpr UW DEMUX_SLOT_NET = 13u, MEDIA_TYPE_NET = 1u;
constexpr UW NAME_BYTES = 64u;
constexpr int PAUSE_TRIES = 100;
constexpr int CAPTURE_POLL_MS = 10, CAPTURE_POLL_LIMIT = 500;   // a still waits at most 5 s
constexpr UW ASPECT_16_9 = 0x1009u;
constexpr UW RATIO_4_3 = 87381u;   // (4 << 16) / 3
// Media information fields of a movie read for a capture (byte offsets of the 152-byte record):
// width, height, the frame-structure code (16-bit), the aspect code (16-bit) and the two words
// the capture request carries on.
constexpr UW INFO_WIDTH = 16u, INFO_HEIGHT = 20u, INFO_FRAME_STRUCT = 52u, INFO_ASPECT = 132u, INFO_A = 108u,
             INFO_B = 112u;
constexpr UW SEEK_INDEX_LIMIT = 0xffffu;   // the walk over a movie's index ends here at the latest

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
T *ptr(UW v)
{
    return reinterpret_cast<T *>(static_cast<uintptr_t>(v));
}

struct state {
    UH thumb_w = 160, thumb_h = 120;
    UH scrn_w = 960, scrn_h = 720;
    INT photo_cb = -1;
    UB zoom_allowed = 1;
    struct fly_in {
        UB kind;
        UW p[3];
    } fly{};
};
state st;

// The photo pipe's post-processing record: the pipe calls the callback with its description of
// the decoded picture, which the application's callback does not read.
struct photo_cb_record {
    int (*cb)(const void *picture);
    UW id;
    UW kind;
};
int photo_cb(const void *) { return app_pback_photo_cb_nop(); }
const photo_cb_record photo_cb_rec = {photo_cb, 0xffu, 2u};

UW pipe_of(UW type) { return static_cast<UW>(app_pipe_get_plyr_pipe(type)); }
int cmd(UW type, UW code, UW arg) { return VQP_player_cmd(code, pipe_of(type), arg); }
// A pipe that was never made is not active (and is not asked: the player would log the missing
// pipe at every stop).
bool active(UW type) { return app_pipe_get_plyr_pipe(type) >= 0 && cmd(type, PB_CMD_ACTIVE, 0) > 0; }
int run_prepared(UW type) { return cmd(type, PB_CMD_COLLECT, 0); }

// A block of the player's message memory (the player owns it once it is part of a command).
void *pool_block(UW size)
{
    void *p = nullptr;
    if (VQP_player_cmd(PB_CMD_POOL_BLOCK, size, u(&p)) < 0 || !p)
        return nullptr;
    memset(p, 0, size);
    return p;
}

// The file stream records of an open: the plain file and the asynchronous one, configured for
// reading ahead.
struct streams {
    const stream_io_ops *file = nullptr, *async = nullptr;
    bool take()
    {
        if (app_stream_create(APP_STREAM_FILE, u(&file)) != 0 || !file)
            return false;
        if (app_stream_create(APP_STREAM_ASYNC, u(&async)) != 0 || !async)
            return false;
        if (async->func)
            async->func(MW_STREAM_FLUSH, 0, 0);
        if (async->set) {
            async->set(nullptr, MW_STREAM_BUF_SIZE, STREAM_BUF_SIZE);
            async->set(nullptr, MW_STREAM_BUF_NUM, STREAM_BUF_NUM);
        }
        return true;
    }
    ~streams()
    {
        if (file)
            app_stream_delete(u(&file));
        if (async)
            app_stream_delete(u(&async));
    }
};

// A copy of a name in the player's memory; NULL when it does not fit its 64 bytes.
char *name_copy(const char *name)
{
    if (!name || strlen(name) >= NAME_BYTES)
        return nullptr;
    char *c = static_cast<char *>(pool_block(NAME_BYTES));
    if (c)
        memcpy(c, name, strlen(name) + 1);
    return c;
}

// The open request: {name copy, argument, stream record, stream record, stream id, demuxer,
// media type[, fly-in record]}.
struct open_request {
    UW name, arg, strio0, strio1, stream_id, demux, media;
};
static_assert(sizeof(open_request) == 28);

int send_open(UW type, UW code, const char *name, UW arg, const stream_io_ops *s, UW stream_id, UW demux,
              UW media, const void *fly, UW size)
{
    char *c = name_copy(name);
    open_request *rq = c ? static_cast<open_request *>(pool_block(size)) : nullptr;
    if (!rq)
        return -1;
    if (fly) {
        // the photo opens: {name, argument, stream record, stream id, demuxer, media type, fly-in}
        UW *w = reinterpret_cast<UW *>(rq);
        w[0] = u(c), w[1] = arg, w[2] = u(s), w[3] = stream_id, w[4] = demux, w[5] = media, w[6] = u(fly);
    } else if (size == 24) {
        UW *w = reinterpret_cast<UW *>(rq);
        w[0] = u(c), w[1] = arg, w[2] = u(s), w[3] = stream_id, w[4] = demux, w[5] = media;
    } else {
        *rq = open_request{u(c), arg, u(s), u(s), stream_id, demux, media};
    }
    return cmd(type, code, u(rq));
}

bool ctx_opens(int (*open)(const char *, fmt_media_ctx **, UW), const char *name)
{
    fmt_media_ctx *m = nullptr;
    const bool ok = open(name, &m, 0) == 0 && m;
    if (m)
        app_format_close_media_context(m);
    return ok;
}

// Every further segment of a split clip opens.
bool segments_open(const char *name)
{
    const int parts = app_dmf_get_segment_num(DCF_RTYPE_VIDEO, u(name));
    for (int i = 1; i < parts; i++) {
        char part[128] = "";   // the DCF layer writes names of up to 128 bytes
        if (app_dmf_get_split_file(DCF_RTYPE_VIDEO, static_cast<UW>(i), u(part), u(name), 0) < 0 ||
            strlen(part) >= NAME_BYTES || !ctx_opens(app_format_open_movie_context, part))
            return false;
    }
    return true;
}

// A name the open request can carry (NAME_BYTES with its terminator); else the message.
bool name_fits(const char *fn, const char *name)
{
    if (name && strlen(name) < NAME_BYTES)
        return true;
    log_printf_color(COLOR_RED, PB "<%s> File name too long", fn);
    return false;
}

// The checks of a photo open: an image whose context opens.
int photo_checks(const char *fn, const char *name, UW *demux, UW *media)
{
    if (app_format_get_demux_info(name, demux, media) != 0 || *media != APP_FILE_IMAGE) {
        log_printf_color(COLOR_RED, PB "<%s> Not image file", fn);
        return -1;
    }
    if (!ctx_opens(app_format_open_image_context, name)) {
        log_printf_color(COLOR_RED, PB "<%s> Invalid image file", fn);
        return -1;
    }
    return name_fits(fn, name) ? 0 : -1;
}

void register_photo_cb()
{
    if (st.photo_cb >= 0)
        return;
    const int h = app_pback_photo_register_cb(&photo_cb_rec);
    if (h >= 0) {
        st.photo_cb = h;
        app_pback_photo_enable_cb(static_cast<UW>(h), 1);
    }
}

// Waits while the playback-capture pipe is busy, 10 ms apart, a bounded number of times.
int wait_recorder_idle(const char *fn)
{
    for (int i = 0; i < CAPTURE_POLL_LIMIT; i++) {
        if (app_pipe_rec_state(APP_PIPE_REC_PBCAP) == 0)
            return 0;
        dly_tsk(CAPTURE_POLL_MS);
    }
    log_printf_color(COLOR_RED, PB "<%s> The capture did not finish", fn);
    return -1;
}

UW info_u32(const UB *info, UW off)
{
    UW v;
    memcpy(&v, info + off, 4);
    return v;
}
UW info_u16(const UB *info, UW off)
{
    UH v;
    memcpy(&v, info + off, 2);
    return v;
}

}  // namespace

extern "C" int app_pback_photo_cb_nop(void) { return 0; }

extern "C" void app_pback_reset(void) { st = state{}; }
extern "C" void app_pback_set_zoom_allowed(UB on) { st.zoom_allowed = on ? 1 : 0; }

// ---- opening ---------------------------------------------------------------------------------
extern "C" int app_pback_video_open(const char *name, int start_mode)
{
    static const char *const fn = "app_pback_video_open";
    UW demux = 0, media = 0;
    if (!name || app_format_get_demux_info(name, &demux, &media) != 0 || media != APP_FILE_MOVIE) {
        log_printf_color(COLOR_RED, PB "<%s> Not video file", fn);
        return -1;
    }
    fmt_media_ctx *m = nullptr;
    if (app_format_open_movie_context(name, &m, 0) != 0 || !m) {
        log_printf_color(COLOR_RED, PB "<%s> Invalid video file", fn);
        return -1;
    }
    const bool parts_ok = segments_open(name);
    app_format_close_media_context(m);
    if (!parts_ok) {
        log_printf_color(COLOR_RED, PB "<%s> Split video file is invalid", fn);
        return -1;
    }
    if (!name_fits(fn, name))
        return -1;
    streams s;
    if (!s.take())
        return -1;
    int r = send_open(APP_PIPE_PLYR_VIDEO, PB_CMD_VIDEO_OPEN | PB_CMD_WAIT, name, 0, s.file, 0, demux, media,
                      nullptr, sizeof(open_request));
    if (r >= 0 && start_mode == PB_START_312)
        r = app_pback_video_play(PB_MODE_312, 0);
    else if (r >= 0 && start_mode == PB_START_PLAY)
        r = app_pback_video_play(PB_MODE_PLAY, 0);
    return r;
}

extern "C" int app_pback_video_open_stream(const char *name)
{
    const stream_io_ops *s = nullptr;
    if (app_stream_create(STREAM_TYPE_NET, u(&s)) != 0 || !s) {
        log_printf_color(COLOR_RED, PB "<app_pback_video_open_stream> No stream of type %u", static_cast<unsigned>(STREAM_TYPE_NET));
        return -1;
    }
    const int id = app_format_get_demux_id(DEMUX_SLOT_NET);
    int r = send_open(APP_PIPE_PLYR_VIDEO, PB_CMD_VIDEO_OPEN | PB_CMD_WAIT, name, 0, s,
                      static_cast<UW>(app_stream_get_id(STREAM_TYPE_NET)), static_cast<UW>(id), MEDIA_TYPE_NET,
                      nullptr, sizeof(open_request));
    if (r >= 0)
        r = app_pback_video_play(PB_MODE_PLAY, 0);
    app_stream_delete(u(&s));
    return r;
}

extern "C" int app_pback_photo_open(const char *name, UW arg)
{
    register_photo_cb();
    UW demux = 0, media = 0;
    if (photo_checks("app_pback_photo_open", name, &demux, &media) != 0)
        return -1;
    streams s;
    if (!s.take())
        return -1;
    return send_open(APP_PIPE_PLYR_PHOTO, PB_CMD_PHOTO_OPEN, name, arg, s.file, 0, demux, media, nullptr, 24);
}

extern "C" int app_pback_photo_fly_in_open(const char *name, UW arg, UB kind, UW p1, UW p2, UW p3)
{
    register_photo_cb();
    UW demux = 0, media = 0;
    if (photo_checks("app_pback_photo_fly_in_open", name, &demux, &media) != 0)
        return -1;
    streams s;
    if (!s.take())
        return -1;
    st.fly.kind = kind;
    st.fly.p[0] = p1, st.fly.p[1] = p2, st.fly.p[2] = p3;
    return send_open(APP_PIPE_PLYR_PHOTO, PB_CMD_PHOTO_FLY_IN_OPEN, name, arg, s.file, 0, demux, media, &st.fly,
                     28);
}

extern "C" int app_pback_sound_open(const char *name, int start_mode)
{
    static const char *const fn = "app_pback_sound_open";
    UW demux = 0, media = 0;
    if (!name || app_format_get_demux_info(name, &demux, &media) != 0 || media != APP_FILE_SOUND) {
        log_printf_color(COLOR_RED, PB "<%s> Not audio file", fn);
        return -1;
    }
    if (!ctx_opens(app_format_open_sound_context, name)) {
        log_printf_color(COLOR_RED, PB "<%s> Invalid audio file", fn);
        return -1;
    }
    if (!name_fits(fn, name))
        return -1;
    streams s;
    if (!s.take())
        return -1;
    int r = send_open(APP_PIPE_PLYR_SOUND, PB_CMD_SOUND_OPEN | PB_CMD_WAIT, name, 0, s.file, 0, demux, media,
                      nullptr, sizeof(open_request));
    if (r >= 0 && start_mode == PB_START_PLAY && active(APP_PIPE_PLYR_SOUND))
        r = cmd(APP_PIPE_PLYR_SOUND, PB_CMD_SOUND_PLAY | PB_CMD_WAIT, 0);
    return r;
}

// ---- playing and stopping --------------------------------------------------------------------
extern "C" int app_pback_video_play(int mode, UW arg)
{
    if (!active(APP_PIPE_PLYR_VIDEO))
        return 0;
    UW code = 0;
    switch (mode) {
    case PB_MODE_PLAY: code = PB_CMD_PLAY, arg = PB_NORMAL_SPEED; break;
    case PB_MODE_SPEED: code = PB_CMD_PLAY; break;
    case PB_MODE_311: code = PB_CMD_PLAY_311; break;
    case PB_MODE_312: code = PB_CMD_PLAY_312; break;
    case PB_MODE_STEP: code = PB_CMD_STEP; break;
    default:
        // an unknown mode has no command: nothing goes to the player
        log_printf_color(COLOR_RED, PB "<app_pback_video_play> Unknown play mode %d", mode);
        return -1;
    }
    cmd(APP_PIPE_PLYR_VIDEO, code | PLAY_FLAGS, arg);
    return run_prepared(APP_PIPE_PLYR_VIDEO);
}

extern "C" int app_pback_sound_play(int mode, UW arg)
{
    if (!active(APP_PIPE_PLYR_SOUND))
        return 0;
    UW code = 0;
    switch (mode) {
    case PB_MODE_PLAY: code = PB_CMD_SOUND_PLAY; break;
    case PB_MODE_SPEED: code = PB_CMD_SOUND_PLAY_310; break;
    case PB_MODE_312: code = PB_CMD_SOUND_PLAY_312; break;
    default:
        log_printf_color(COLOR_RED, PB "<app_pback_sound_play> Unknown play mode %d", mode);
        return -1;
    }
    return cmd(APP_PIPE_PLYR_SOUND, code | PB_CMD_WAIT, arg);
}

namespace {
int video_op(UW code, UW arg)
{
    if (!active(APP_PIPE_PLYR_VIDEO))
        return 0;
    cmd(APP_PIPE_PLYR_VIDEO, code | PLAY_FLAGS, arg);
    return run_prepared(APP_PIPE_PLYR_VIDEO);
}
}  // namespace

extern "C" int app_pback_video_stop(UW flag) { return video_op(PB_CMD_VIDEO_STOP, flag); }
extern "C" int app_pback_video_time_search(UW ms) { return video_op(PB_CMD_TIME_SEARCH, ms); }
extern "C" int app_pback_video_cmd_141f(UW value) { return video_op(PB_CMD_141F, value); }

extern "C" int app_pback_audio_stop(UW value)
{
    return active(APP_PIPE_PLYR_SOUND) ? cmd(APP_PIPE_PLYR_SOUND, PB_CMD_SOUND_STOP | PB_CMD_WAIT, value) : 0;
}
extern "C" int app_pback_photo_stop(UW keep)
{
    return active(APP_PIPE_PLYR_PHOTO) && !keep ? cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_PHOTO_STOP | PB_CMD_WAIT, 0) : 0;
}
extern "C" int app_pback_sound_stop(UW keep)
{
    return active(APP_PIPE_PLYR_THUMB) && !keep ? cmd(APP_PIPE_PLYR_THUMB, PB_CMD_THUMB_STOP | PB_CMD_WAIT, 0) : 0;
}

extern "C" int app_pback_stop_all(UW keep)
{
    int r = 0;
    if (active(APP_PIPE_PLYR_VIDEO)) {
        cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_VIDEO_STOP | PLAY_FLAGS, keep);
        r = run_prepared(APP_PIPE_PLYR_VIDEO);
    }
    if (active(APP_PIPE_PLYR_PHOTO) && !keep)
        r = cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_PHOTO_STOP | PB_CMD_WAIT, 0);
    if (active(APP_PIPE_PLYR_SOUND))
        r = cmd(APP_PIPE_PLYR_SOUND, PB_CMD_SOUND_STOP | PB_CMD_WAIT, keep);
    if (active(APP_PIPE_PLYR_THUMB) && !keep)
        r = cmd(APP_PIPE_PLYR_THUMB, PB_CMD_THUMB_STOP | PB_CMD_WAIT, 0);
    return r;
}

// The video player closes its movie with the stop operation (the movie closed, the decoder
// stopped, the buffers freed; a stopped player takes it again as nothing): the video pipe's
// 0xc0001205 is its position query and would close nothing.
extern "C" int app_pback_stop_media(void)
{
    if (active(APP_PIPE_PLYR_VIDEO))
        return video_op(PB_CMD_VIDEO_STOP, 0);
    if (active(APP_PIPE_PLYR_SOUND))
        return cmd(APP_PIPE_PLYR_SOUND, PB_CMD_CLOSE, 0);
    return 0;
}
extern "C" int app_pback_video_close(void) { return video_op(PB_CMD_VIDEO_STOP, 0); }
extern "C" int app_pback_sound_close(void) { return cmd(APP_PIPE_PLYR_SOUND, PB_CMD_CLOSE, 0); }
extern "C" int app_pback_global_cmd_1238(void) { return VQP_player_cmd(PB_CMD_RESET_DEF_IMG, 0, 0); }

// ---- position, zoom and display --------------------------------------------------------------
extern "C" int app_pback_video_seek_index(UW ms, UW value)
{
    const uint64_t target = static_cast<uint64_t>(ms) * 90u;
    // A failed query ends the walk where it is, as does the index's end mark.
    UW passed = 0;
    for (UW index = 1; index <= SEEK_INDEX_LIMIT; index++) {
        uint64_t stamp = ~0ull;
        UW q[2] = {index, u(&stamp)};
        if (cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_INDEX_TIME, u(q)) < 0)
            break;
        if (stamp == ~0ull || stamp >= target)
            break;
        passed++;
    }
    UW g[2] = {passed, value};
    cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_GOTO_INDEX, u(g));
    return static_cast<int>(passed);
}

namespace {
int zoom_apply(UW type, UW code, UW x, UW y, UW factor)
{
    UW *rec = static_cast<UW *>(pool_block(8));
    if (!rec)
        return -1;
    rec[0] = (((x + 3u) & ~3u) << 16) | ((y + 3u) & 0xfffcu);
    rec[1] = factor;
    return cmd(type, code, u(rec));
}
}  // namespace

extern "C" int app_pback_video_zoom(UW x, UW y, UW factor)
{
    if (!st.zoom_allowed)
        return -1;
    if (active(APP_PIPE_PLYR_VIDEO)) {
        UW q[3] = {x, y, factor};
        const int r = cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_ZOOM_CHECK, u(q));
        if (r != 0)
            return r;
    }
    if (active(APP_PIPE_PLYR_VIDEO))
        cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_STOP_OP, 0);
    return zoom_apply(APP_PIPE_PLYR_VIDEO, PB_CMD_VIDEO_ZOOM, x, y, factor);
}

extern "C" int app_pback_photo_zoom(UW x, UW y, UW factor)
{
    UW q[3] = {x, y, factor};
    const int r = cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_ZOOM_CHECK, u(q));
    if (r != 0)
        return r;
    if (active(APP_PIPE_PLYR_PHOTO))
        cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_STOP_OP, 0);
    return zoom_apply(APP_PIPE_PLYR_PHOTO, PB_CMD_PHOTO_ZOOM | PB_CMD_WAIT, x, y, factor);
}

extern "C" int app_pback_photo_setup_display_buffers(void)
{
    // channel 1 (TV or HDMI, display-service id 1): 480 x 270; channel 2 (the LCD, id 0): 240 x 120
    static const struct {
        UW id, window, buf_slot, size;
    } ch[2] = {{1u, 0x1e010eu, 0u, 480u * 270u * 2u}, {0u, 0xf0078u, 1u, 240u * 120u * 2u}};
    int r = 0;
    for (const auto &c : ch) {
        void *buf = app_sys_get_common_mem(c.buf_slot, c.size);
        if (!buf)
            return -1;
        cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_DISP_WINDOW, (c.id << 28) + c.window);
        UW b[2] = {c.id, u(buf)};
        r = cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_DISP_BUFFER, u(b));
    }
    return r;
}

extern "C" UW app_pback_clamp_value(UW value, int wide)
{
    const UW hi = wide ? 16384u : 1024u;
    return value < 4u ? 4u : value > hi ? hi : value;
}

// ---- capture from playback -------------------------------------------------------------------
extern "C" int app_pback_set_snapshot_thumb_size(UW w, UW h)
{
    st.thumb_w = static_cast<UH>(w), st.thumb_h = static_cast<UH>(h);
    return 0;
}
extern "C" int app_pback_set_snapshot_scrn_size(UW w, UW h)
{
    st.scrn_w = static_cast<UH>(w), st.scrn_h = static_cast<UH>(h);
    return 0;
}

extern "C" void app_pback_letterbox(UW w, UW h, UW tw, UW th, UH *x, UH *y)
{
    *x = *y = 0;
    if (!w || !h || !tw || !th)
        return;
    const UW r = (w << 16) / h, tr = (tw << 16) / th;
    if (r == RATIO_4_3 || r == tr)
        return;
    if (r > RATIO_4_3)
        *y = static_cast<UH>((th - tw * h / w) / 2);
    else
        *x = static_cast<UH>((tw - th * w / h) / 2);
}

extern "C" int app_pback_video_pbcapture(UW kind)
{
    static const char *const fn = "app_pback_video_pbcapture";
    bool paused = false;
    for (int i = 0; i < PAUSE_TRIES && !paused; i++) {
        paused = cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_PAUSED, 0) != 0;
        if (!paused)
            dly_tsk(10);
    }
    if (!paused) {
        log_printf_color(COLOR_RED, PB "<%s> Player is not in video paused state", fn);
        return -1;
    }
    log_printf_color(COLOR_BLUE, PB "<%s> Set pbcapture photo quality!", fn);
    static char name[NAME_BYTES];
    memset(name, 0, sizeof name);
    cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_PLAYING_NAME, u(name));
    name[NAME_BYTES - 1] = 0;
    static UB info[APP_MEDIA_INFO_BYTES];
    memset(info, 0, sizeof info);
    if (app_format_get_media_info2(name, info) < 0) {
        log_printf_color(COLOR_RED, PB "<%s> No media information of %s", fn, name);
        return -1;
    }
    const UW w = info_u32(info, INFO_WIDTH), h = info_u32(info, INFO_HEIGHT);
    const bool wide = info_u16(info, INFO_ASPECT) == ASPECT_16_9;
    static pb_capture_request rq;
    memset(&rq, 0, sizeof rq);
    rq.field_mode = info_u16(info, INFO_FRAME_STRUCT) == 2 ? 1u : 3u;
    UW mw = w, mh = h;
    switch (w) {
    case 720: mh = wide ? 408 : 480, mw = wide ? 720 : 640; break;
    case 1280: mh = wide ? 720 : 960; break;
    case 1440: mw = 1920, mh = 1080; break;
    default: break;
    }
    rq.main_w = static_cast<UH>(mw), rq.main_h = static_cast<UH>(mh);
    rq.movie_a = info_u32(info, INFO_A), rq.movie_b = info_u32(info, INFO_B);
    if (kind == PB_CAPKIND_4099) {
        rq.thumb_w = wide ? 416 : 320, rq.thumb_h = 240;
    } else if (kind == PB_CAPKIND_16) {
        rq.thumb_w = 160, rq.thumb_h = 120, rq.thumb_y = wide ? 15 : 0;
    } else {
        rq.thumb_w = st.thumb_w, rq.thumb_h = st.thumb_h;
        if (st.thumb_w == 160 && st.thumb_h == 120)
            rq.thumb_y = wide ? 15 : 0;
    }
    rq.thumb_fill[1] = rq.thumb_fill[2] = 128;
    rq.source_flag = kind == PB_CAPKIND_16 || kind == PB_CAPKIND_4099 ? 1 : 0;
    rq.name = u(name);
    rq.scrn_w = st.scrn_w, rq.scrn_h = st.scrn_h;
    rq.scrn_fill[0] = 16, rq.scrn_fill[1] = rq.scrn_fill[2] = 128;
    rq.pic_handle = static_cast<UW>(cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_CAP_HANDLE, 0));
    dly_tsk(17);
    VQP_img_algo_cmd(IMG_ALGO_PB_CAPTURE, 2, 0);
    int r = app_pback_give_capture(kind, PB_CAPTYPE_PBCAPTURE, &rq);
    if (r < 0)
        return r;
    r = app_rec_exec_capture(APP_PIPE_FLAG_WAIT);
    const int w8 = wait_recorder_idle(fn);
    return r < 0 ? r : w8;
}

extern "C" int app_pback_video_snapshot(UW a, UW b, UW c, UW d, UW main_w, UW main_h)
{
    static const char *const fn = "app_pback_video_snapshot";
    if (cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_SNAP_PREPARE, 0) == -1)
        return -1;
    static pb_capture_request rq;
    memset(&rq, 0, sizeof rq);
    cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_SNAP_REQUEST, u(&rq));
    rq.win[0] = static_cast<UH>(a), rq.win[1] = static_cast<UH>(b), rq.win[2] = static_cast<UH>(c),
    rq.win[3] = static_cast<UH>(d);
    UW pw = rq.main_w, ph = rq.main_h;
    if (main_w && main_h)
        pw = main_w, ph = main_h;
    else if (c && d)
        pw = c, ph = d;
    rq.main_w = static_cast<UH>(main_w), rq.main_h = static_cast<UH>(main_h);
    rq.thumb_w = st.thumb_w, rq.thumb_h = st.thumb_h;
    app_pback_letterbox(pw, ph, st.thumb_w, st.thumb_h, &rq.thumb_x, &rq.thumb_y);
    rq.scrn_w = st.scrn_w, rq.scrn_h = st.scrn_h, rq.scrn_x = rq.scrn_y = 0;
    rq.scrn_fill[0] = 16, rq.scrn_fill[1] = rq.scrn_fill[2] = 128;
    int r = app_pback_give_capture(PB_CAPKIND_SNAPSHOT, PB_CAPTYPE_SNAPSHOT, &rq);
    if (r >= 0) {
        r = app_rec_exec_capture(APP_PIPE_FLAG_WAIT);
        if (wait_recorder_idle(fn) < 0)
            r = -1;
    }
    const int fin = cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_SNAP_FINISH, 0);
    return r < 0 ? r : fin;
}

// ---- pass-through commands -------------------------------------------------------------------
extern "C" int app_pback_video_cmd_120c(UW v) { return cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_120C, v); }
extern "C" int app_pback_video_cmd_1225(UW v) { return cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_1225, v); }
extern "C" int app_pback_video_cmd_120d(UW v) { return cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_120D, v); }
extern "C" int app_pback_video_cmd_120e(UW v) { return cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_120E, v); }
extern "C" int app_pback_video_cmd_120f(UW v) { return cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_120F, v); }
extern "C" int app_pback_video_cmd_1210(UW v) { return cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_1210, v); }
extern "C" int app_pback_video_cmd_1229(UW v) { return cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_1229, v); }
extern "C" int app_pback_video_cmd_1224(UW a, UW b)
{
    UW p[2] = {a, b};
    return cmd(APP_PIPE_PLYR_VIDEO, PB_CMD_1224, u(p));
}
extern "C" int app_pback_photo_cmd_120d(UW v)
{
    const int p = app_pipe_get_plyr_pipe(APP_PIPE_PLYR_PHOTO);
    return p < 0 ? -1 : VQP_player_cmd(PB_CMD_120D, static_cast<UW>(p), v);
}
extern "C" int app_pback_photo_cmd_120e(UW v) { return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_120E, v); }
extern "C" int app_pback_photo_cmd_120f(UW v) { return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_120F, v); }
extern "C" int app_pback_photo_cmd_1210(UW v) { return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_1210, v); }
extern "C" int app_pback_photo_cmd_1229(UW v) { return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_1229, v); }
extern "C" int app_pback_photo_cmd_1204(UW v) { return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_1204, v); }
extern "C" int app_pback_photo_cmd_1223(UB a, UB b, UB c, UB d)
{
    return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_1223,
               (static_cast<UW>(a) << 24) | (static_cast<UW>(b) << 16) | (static_cast<UW>(c) << 8) | d);
}
extern "C" int app_pback_photo_register_cb(const void *record)
{
    return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_CB_REGISTER, u(record));
}
extern "C" int app_pback_photo_enable_cb(UW handle, int on)
{
    return cmd(APP_PIPE_PLYR_PHOTO, on ? PB_CMD_CB_ENABLE : PB_CMD_CB_DISABLE, handle);
}
extern "C" int app_pback_photo_cmd_1432(UW v)
{
    if (active(APP_PIPE_PLYR_PHOTO))
        cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_STOP_OP, 0);
    return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_1432 | PB_CMD_WAIT, v);
}
extern "C" int app_pback_photo_cmd_1430(INT a, INT b)
{
    if (a == -1 && b == -1)
        return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_1431, 0);
    INT *p = static_cast<INT *>(pool_block(8));
    if (!p)
        return -1;
    p[0] = a, p[1] = b;
    return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_1430, u(p));
}
extern "C" int app_pback_photo_cmd_1217(UW v) { return cmd(APP_PIPE_PLYR_PHOTO, PB_CMD_1217, v == 0 ? 0xffffffffu : 0u); }
extern "C" int app_pback_photo_cmd_2107(UW v)
{
    static UW p[3];
    p[0] = p[1] = pipe_of(APP_PIPE_PLYR_PHOTO), p[2] = v;
    return VQP_player_cmd(PB_CMD_PLAYER_FUNC, PB_CMD_PLAYER_2107, u(p));
}
extern "C" int app_pback_sound_cmd_143c(UW v)
{
    return active(APP_PIPE_PLYR_SOUND) ? cmd(APP_PIPE_PLYR_SOUND, PB_CMD_143C | PB_CMD_WAIT, v) : 0;
}
extern "C" int app_pback_sound_cmd_1225(UW v) { return cmd(APP_PIPE_PLYR_SOUND, PB_CMD_1225, v); }
extern "C" int app_pback_sound_cmd_120b(UW v) { return cmd(APP_PIPE_PLYR_SOUND, PB_CMD_120B, v); }
