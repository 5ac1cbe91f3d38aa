// Opening and closing a movie in the video player: its information from the format manager, the
// picture size and timing the state machine works with, the decoder's set-up, and the demux's
// open; a movie whose information cannot be read leaves the player stopped.
#include <cstring>
#include <initializer_list>

#include "core/byteorder.h"
#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "audio/aujob.h"
#include "dsp/iav_audio.h"
#include "dsp/iav_dec.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "mw/format.h"
#include "mw/format_api.h"
#include "mw/iso.h"
#include "mw/isodemux.h"
#include "mw/stream.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"
#include "player/plyr_video.h"
#include "zq4/dsp_ucode.h"

namespace {

constexpr UW AUDIO_TAG_PCM = 1, AUDIO_TAG_ADPCM = 0x11;
constexpr UW AUDIO_FRAME_MAX = 8192;   // the audio FIFO's block


// Ready, then the FIFOs freed and stopped: the end of an open that cannot go on.
void fail_open(plyr_video_pipe *p)
{
    plyr_video_set_state(p, PLYR_VS_READY);
    plyr_video_free_fifo(p);
    plyr_video_set_state(p, PLYR_VS_STOPPED);
}

// The sound's decode set-up handed to the player's audio decode channel, its FIFO emptied first
// (a job still playing is stopped); false when the movie is to play silent.
bool send_audio_setup(plyr_video_pipe *p)
{
    const int ch = plyr_audio_dec_channel();
    p->audio_chan = ch;
    if (ch < 0 || p->afifo_id <= 0) {
        log_printf("plyr_video_open(): no audio decode channel, the movie plays silent");
        return false;
    }
    if (query_audio_decode_started(UW(ch)) == 0) {
        stop_audio_decode(UW(ch));
        chk_audio_decode_rdy(UW(ch));
    }
    iavobj_flush_buffer(UW(p->afifo_id));
    wr_le32(p->adec_setup + 64, UW(ch));
    if (set_audio_decode_info(p->adec_setup) != 0 || chk_audio_decode_rdy(UW(ch)) != 0) {
        log_printf("plyr_video_open(): the sound's decode set-up failed, the movie plays silent");
        return false;
    }
    return true;
}

// A movie's information: the format manager's, or when it has not read the file yet, read from
// the file by its demuxer and kept in the manager's cache; NULL when the file cannot be read.
fmt_media_ctx *movie_info(const char *name)
{
    fmt_media_ctx *m = nullptr;
    if (VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, UW(uintptr_t(&m)), UW(uintptr_t(name))) == 0 && m != nullptr && m->valid)
        return m;
    fmt_media_ctx *parsed = fmt_create_on_streams(FMT_MEDIA_MOVIE, name, &str_fio_ops, &str_fio_ops, 0);
    if (parsed == nullptr) return nullptr;
    fmt_delete_on_streams(parsed);
    m = nullptr;
    if (VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, UW(uintptr_t(&m)), UW(uintptr_t(name))) != 0 || m == nullptr || !m->valid)
        return nullptr;
    return m;
}

// Registers the playlist with the playlist service and reads its first entry's name; the
// entries are walked to the first with sound, whose sample rate is the playlist's (0 when no
// entry has sound), then the service is rewound to the first entry and told the walk is done.
int first_entry(const char *name, char *entry, UW *rate)
{
    UW id = 0, count = 0;
    UW req[2] = {0, UW(uintptr_t(entry))};
    *rate = 0;
    if (VQP_plist_cmd(PLIST_CMD_OPEN, UW(uintptr_t(name)), UW(uintptr_t(&id))) != 0 ||
        VQP_plist_cmd(PLIST_CMD_ENTRY_NAME, id, UW(uintptr_t(req))) != 0 ||
        VQP_plist_cmd(PLIST_CMD_ENTRY_COUNT, id, UW(uintptr_t(&count))) != 0 || count == 0 || entry[0] == 0)
        return -1;
    entry[63] = 0;
    char cur[64];
    std::memcpy(cur, entry, sizeof cur);
    for (UW i = 0; i < count; i++) {
        const fmt_media_ctx *m = movie_info(cur);
        if (m != nullptr && fmt_mc_u32(m, FMT_MV_AUDIO_TAG) != 0) {
            *rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
            break;
        }
        UW next[2] = {i + 1, UW(uintptr_t(cur))};
        if (i + 1 == count || VQP_plist_cmd(PLIST_CMD_NEXT_NAME, id, UW(uintptr_t(next))) != 0) break;
        cur[63] = 0;
    }
    req[0] = 0;
    VQP_plist_cmd(PLIST_CMD_ENTRY_NAME, id, UW(uintptr_t(req)));
    VQP_plist_cmd(PLIST_CMD_LAST_ENTRY, UW(uintptr_t(name)), 1);
    entry[63] = 0;
    return 0;
}

// The sound's channel mode code of a movie's audio mode value (1 mono, 2 stereo, ...).
UB mode_code(UW mode)
{
    static constexpr UB codes[] = {2, 1, 2, 3, 6, 22, 23};
    return mode < sizeof codes ? codes[mode] : 2;
}

}  // namespace

UW plyr_video_audio_setup(const fmt_media_ctx *m, UW rate, UW obj, UB rec[IAV_ADEC_REC_SIZE])
{
    std::memset(rec, 0, IAV_ADEC_REC_SIZE);
    const UW tag = fmt_mc_u32(m, FMT_MV_AUDIO_TAG), ch = fmt_mc_u32(m, FMT_MV_AUDIO_CH);
    const UW spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
    UW frame = spf;
    if (tag == AUDIO_TAG_ADPCM && fmt_mc_u8(m, ISODEMUX_MV_A_QT)) {
        // QuickTime's blocks: 34 bytes a channel, the channels one after the other.
        rec[0] = AU_CODEC_ADPCM;
        rec[4] = UB(AU_ADPCM_QT);
        frame = 34 * ch;
    } else if (tag == AUDIO_TAG_ADPCM) {
        rec[0] = AU_CODEC_ADPCM;
        frame = 4 * ch + (spf ? ch * (spf - 1) / 2 : 0);
    } else if (tag == AUDIO_TAG_PCM) {
        rec[0] = AU_CODEC_PCM;
    } else {
        rec[0] = AU_CODEC_AAC;
    }
    if (frame > AUDIO_FRAME_MAX)
        log_printf_color(COLOR_RED, "plyr_video_open(): !!!AUDIO_FRAME_SIZE %u is not enough!!!", unsigned(frame));
    const UW bitrate = fmt_mc_u32(m, FMT_MV_AUDIO_BITRATE), bits = fmt_mc_u32(m, FMT_MV_AUDIO_BITS);
    rec[1] = UB(obj);
    rec[2] = 1;   // the sound waits for the video's time stamp
    wr_le32(rec + 12, rate);
    wr_le16(rec + 21, UH(bits ? bits : 16));
    wr_le32(rec + 28, bitrate ? bitrate : 128000);
    rec[36] = mode_code(ch);
    wr_le32(rec + 68, frame);
    return frame;
}

int plyr_video_open(plyr_video_pipe *p)
{
    const char *name = reinterpret_cast<const char *>(uintptr_t(p->open_req[0]));
    plyr_set_vout_video_src(1);
    plyr_set_vout_video_src(0);
    iav_wait_vsync(1, 50);
    int type = 0;
    if (name == nullptr || VQP_format_cmd(MW_FORMAT_PROBE, UW(uintptr_t(&type)), UW(uintptr_t(name))) != 0) type = 0;
    // A playlist's first entry gives the picture and timing; the demux walks its entries itself.
    char entry[64] = {};
    const char *first = name;
    UW plist_rate = 0;
    if (UW(type) == PLYR_FMT_TYPE_PLAYLIST && first_entry(name, entry, &plist_rate) != 0) {
        log_printf_color(COLOR_RED, "plyr_video_open(): cannot read the playlist %s", name);
        fail_open(p);
        return -1;
    }
    if (UW(type) == PLYR_FMT_TYPE_PLAYLIST) first = entry;
    fmt_media_ctx *m = name == nullptr ? nullptr : movie_info(first);
    if (m == nullptr) {
        log_printf_color(COLOR_RED, "plyr_video_open(): Can't Get Media Info");
        fail_open(p);
        return -1;
    }
    p->media = m;
    const UW w = fmt_mc_u32(m, FMT_MV_WIDTH), h = fmt_mc_u32(m, FMT_MV_HEIGHT);
    if (!(get_dsp_decode_state() == DEC_RUN_STATE && w == p->video_w && h == p->video_h)) {
        p->video_w = w, p->video_h = h;
        p->zoom = 100;
        p->pan_x = w / 2, p->pan_y = h / 2;
    }
    p->shift_3d = 0;
    p->movie.time_scale = fmt_mc_u32(m, FMT_MV_SCALE);
    p->movie.frame_dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    p->movie.has_audio = 0;   // set when the sound's decode set-up is taken
    p->movie.gop_len = fmt_mc_u16(m, FMT_MV_GOP_N);
    p->movie.frame_struct = fmt_mc_u16(m, FMT_MV_FIELDS) ? 2 : 1;
    p->movie.sar_x = fmt_mc_u16(m, FMT_MV_PAR_X);
    p->movie.sar_y = fmt_mc_u16(m, FMT_MV_PAR_Y);
    const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) ? fmt_mc_u32(m, FMT_MV_AUDIO_RATE) : 0;
    p->movie.audio_rate = plist_rate ? plist_rate : rate ? rate : 48000;
    plyr_video_audio_setup(m, p->movie.audio_rate, UW(p->afifo_id), p->adec_setup);
    if (rate) p->movie.has_audio = send_audio_setup(p) ? fmt_mc_u32(m, FMT_MV_AUDIO_TAG) : 0;
    fmt_mc_set_u32(m, FMT_MV_VIDEO_OBJ, UW(p->vfifo_id));
    p->ch1_video = UH(VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, 1, D1_LAYER_VIDEO) > 0);
    p->ch0_video = UH(VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, 0, D1_LAYER_VIDEO) > 0);
    for (int ch : {1, 0}) plyr_video_calc_window(ch, p);
    if (p->dec_setup_sent == 0 && p->vfifo_id > 0) {
        UB setup[IAV_DEC_SETUP_REC_SIZE] = {};
        dsp_wr32(setup + IAV_DEC_SETUP_REC_OBJ, UW(p->vfifo_id));
        if (set_video_decode_info(setup) == 0) p->dec_setup_sent = 1;
    }
    std::memset(p->speed_rec, 0, sizeof p->speed_rec);
    plyr_video_demux_invalidate();
    void *blk = nullptr;
    if (mw_plyr_mpl_hdlr(8, &blk) == E_OK) {
        UW *b = static_cast<UW *>(blk);
        b[0] = p->open_req[0];
        b[1] = p->open_param[1];
        plyr_video_demux_cmd(p->pipe_id, DMGR_OPEN, UW(uintptr_t(blk)));
    }
    plyr_video_set_state(p, PLYR_VS_READY);
    plyr_video_demux_sync(p->pipe_id);
    p->pb.pos = 0;
    UW ticks = 0;
    if (VQP_format_cmd(MW_FORMAT_GET_FRAME_TICKS, UW(uintptr_t(&ticks)), UW(uintptr_t(m))) == 0 && ticks)
        p->movie.frame_dur = ticks;
    p->pb.frame_dur = p->movie.frame_dur;
    p->audio_on = 0;
    return 0;
}
