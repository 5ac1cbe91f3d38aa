// The sound media manager: a sound-only recording from the audio encoder's IAV object, one file
// or a chain of parts, through a sound muxer that takes the audio descriptors with the mux
// manager's peek and release.
#include <string.h>

#include <audio/au_os.h>
#include <dsp/dsp_mon.h>
#include <core/print.h>
#include <mw/format_api.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <zq4/dsp_ucode.h>

#include "recorder/recorder.h"
#include "recorder/sound_stream.h"

#define SOUND_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
mmgr_sound &sd(mmgr_stream *s) { return *s->sound; }

int request(mmgr_stream *s, UW type, mmgr_dmf_req *req)
{
    mmgr_sound &k = sd(s);
    return k.file_request ? k.file_request(type, s->instance, s->stream_no, s, req) : -1;
}

bool is_file(mmgr_stream *s) { return mmgr_stream_is_file(sd(s).stream_type, nullptr) != 0; }

uint64_t current_file_duration(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    return mmgr_sound_file_duration(fmt_mc_u32(s->ctx, FMT_SD_FRAMES), k.samples_per_frame, k.sample_rate);
}

void report_complete(mmgr_stream *s, UW value)
{
    mmgr_sound &k = sd(s);
    mmgr_dmf_req req{k.file_class, s->ctx->name, w(k.name_copy), value, 0};
    if (request(s, MMGR_DMF_COMPLETE, &req) != 0) SOUND_FAIL();
}

void delete_file(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (!s->ctx->name[0]) return;
    mmgr_dmf_req req{k.file_class, s->ctx->name, 0, 0, 0};
    if (request(s, MMGR_DMF_DELETE, &req) != 0) SOUND_FAIL();
}

// The context back into the stream's own copy (a separately created one is released).
void to_embedded(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (!k.embedded || s->ctx == k.embedded) return;
    memcpy(k.embedded, s->ctx, FMT_SOUND_SIZE);
    VQP_format_cmd(MW_FORMAT_REL_SOUND_CTX, w(s->ctx), 0);
    s->ctx = k.embedded;
    if (s->format_ctx) s->format_ctx->media = s->ctx;
}

UB *ptr(UW a) { return reinterpret_cast<UB *>(static_cast<uintptr_t>(a)); }

// The feed of the sound muxer: the stream's audio descriptors as frames in the ring.
int feed_peek(void *user, uint32_t track, uint32_t n, fmt_mux_frame *f)
{
    mmgr_stream *s = static_cast<mmgr_stream *>(user);
    if (track != 1) return -1;
    mmgr_desc d{};
    switch (mmgr_peek_audio_impl(s, n, &d)) {
    case MMGR_OK: break;
    case MMGR_NO_DATA: return 1;
    case MMGR_PAUSE: f->flags = FMT_FRAME_PAUSE; return 0;
    case MMGR_END: f->flags = FMT_FRAME_EOS; return 0;
    default: return -1;
    }
    f->ring_start = ptr(fmt_mc_u32(s->ctx, FMT_SD_RING_START));
    f->ring_end = ptr(fmt_mc_u32(s->ctx, FMT_SD_RING_END));
    f->data = ptr(dsp_arm_addr(d.d.start_addr));
    f->size = d.d.pic_size;
    f->pts = f->dts = d.d.pts;
    if (f->data < f->ring_start || f->data >= f->ring_end) {
        SOUND_FAIL();
        return -1;
    }
    return 0;
}
int feed_release(void *user, uint32_t track)
{
    return track == 1 ? mmgr_release_audio_impl(static_cast<mmgr_stream *>(user)) : -1;
}

int open_stream_file(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    k.feed = fmt_mux_feed{feed_peek, feed_release, s};
    fmt_mc_set_u32(s->ctx, FMT_SD_MUX_FEED, w(&k.feed));
    if (!k.io->open || k.io->open(k.handle, s->ctx->name, "w") != 0) {
        SOUND_FAIL();
        return -1;
    }
    if (k.io->func) k.io->func(MW_STREAM_IOS_START, w(k.handle), 0);
    fmt_mc_set_u32(s->ctx, FMT_SD_STREAM0, w(k.io));
    fmt_mc_set_u32(s->ctx, FMT_SD_STREAM0 + 4, w(k.handle));
    return 0;
}

void close_stream_file(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (k.io->func) k.io->func(MW_STREAM_IOS_STOP, w(k.handle), 0);
    if (k.io->close(k.handle) != 0) SOUND_FAIL();
}

int log_and(mmgr_stream *s, const char *what, int r)
{
    log_printf("MMGR %s [%u]: acfno=%u duration=%llu", what, unsigned(s->kind), unsigned(sd(s).frames),
               static_cast<unsigned long long>(sd(s).duration));
    return r;
}

// A failed split step: stream, index and muxer go without completing the file.
void release_all(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (k.io) mmgr_stream_delete(k.io, k.handle, k.stream_type, s->ctx->name);
    k.io = nullptr, k.handle = nullptr;
    if (k.index) mmgr_index_delete(k.index, k.index_handle);
    k.index = nullptr, k.index_handle = nullptr;
    mmgr_format_close(s);
    s->state = MMGR_ST_IDLE;
}

int split(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    int r;
    if (k.split_mode == MMGR_SOUND_CONTINUE) {
        // Kept as the recorder has it: the part number goes up by two a split (a recording holds
        // at most 32 parts, not 64); the files are numbered as the file manager gives them.
        k.part_no++;
        if ((r = mmgr_sound_split_close(s)) != 0) {
            release_all(s);
            return r;
        }
        if (k.part_no >= MMGR_SOUND_MAX_PARTS) {
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "MMGR sound: part %u is the last one", unsigned(k.part_no));
            release_all(s);
            return MMGR_ERR_TYPE;
        }
        k.part_no++;
    } else if (k.split_mode == MMGR_SOUND_NEW_FILE) {
        k.closed = 1;
        if ((r = mmgr_sound_split_close(s)) != 0) {
            release_all(s);
            return r;
        }
        k.part_no = 1;
        k.duration = 0;
    } else {
        log_printf("Reach file size limit!");
        return 0;
    }
    k.frames = 0;
    if ((r = mmgr_sound_split_open(s)) != 0) {
        release_all(s);
        return r;
    }
    mw_msgmgr_post(HMSG_SOUND_NEXT_PART, s->stream_no, 0);
    return 0;
}

}  // namespace

uint64_t mmgr_sound_file_duration(UW frames, UW spf, UW rate)
{
    if (!rate) return 0;
    const uint64_t per = (uint64_t(spf) * 90000u << 24) / rate;   // 24 fraction bits, rounded down
    return (uint64_t(frames) * per) >> 24;
}

mmgr_sound *mmgr_sound_of(mmgr_stream *s) { return s && s->media_type == FMT_MEDIA_SOUND ? s->sound : nullptr; }

extern "C" int mmgr_sound_setup(mmgr_stream *s, const mmgr_sound_cfg *cfg)
{
    if (!s || !s->sound || !s->ctx || !cfg) return -1;
    mmgr_sound &k = sd(s);
    fmt_media_ctx *c = s->ctx;
    UW tag = 0xff, ch = UW(audio_get_ch_num_by_mode(cfg->channel_mode)), rate = cfg->sample_rate;
    UW spf = cfg->samples_per_frame;
    switch (cfg->codec_id) {
    case 0x22: ch = 1, rate /= 2; break;
    case 0x21: rate /= 2; break;
    case 0x60:
        tag = 0x11;
        if (ch) spf = (cfg->frame_size - 4 * ch) * 2 / ch + 1;
        break;
    case 0:
        tag = 1;
        *fmt_mc_at(c, FMT_SD_PCM_SETTING) = cfg->pcm_setting;
        break;
    default: break;
    }
    fmt_mc_set_u32(c, FMT_SD_FORMAT_TAG, tag);
    *fmt_mc_at(c, FMT_SD_BYTE_10) = 0x10;
    fmt_mc_set_u32(c, FMT_SD_CHANNELS, ch);
    fmt_mc_set_u32(c, FMT_SD_RATE, rate);
    fmt_mc_set_u32(c, FMT_SD_SPF, spf);
    *fmt_mc_at(c, FMT_SD_SETTING) = cfg->setting;
    k.sample_rate = rate;
    k.samples_per_frame = spf;
    k.part_no = 1;
    UW info[6];
    if (iavobj_bits_buf_info(cfg->iav, info) != 0) {
        SOUND_FAIL();
        return -1;
    }
    fmt_mc_set_u32(c, FMT_SD_IAV, cfg->iav);
    fmt_mc_set_u32(c, FMT_SD_RING_START, info[1]);
    fmt_mc_set_u32(c, FMT_SD_RING_END, info[2] + 1);
    s->src.main.iav = UH(cfg->iav);
    s->service = MMGR_MSG_SOUND_1;
    k.file_request = mmgr_dmf_request;
    if (!k.embedded) k.embedded = c;
    return 0;
}

extern "C" fmt_media_ctx *mmgr_sound_new_context(mmgr_stream *s, const char *name,
                                                 int (*check)(fmt_media_ctx *now, fmt_media_ctx *old))
{
    fmt_media_ctx *n = nullptr;
    fmt_create_rec rec{};
    strncpy(rec.name, name, sizeof rec.name - 1);
    if (VQP_format_cmd(MW_FORMAT_CREATE_SOUND_CTX, w(&n), w(&rec)) != 0 || !n) {
        SOUND_FAIL();
        return nullptr;
    }
    fmt_media_ctx *old = s->ctx;
    char keep[sizeof n->name];
    memcpy(keep, n->name, sizeof keep);
    if (fmt_copy_media_context(n, old) != 0 || (check && check(n, old) != 0)) {
        SOUND_FAIL();
        VQP_format_cmd(MW_FORMAT_REL_SOUND_CTX, w(n), 0);
        return nullptr;
    }
    memcpy(n->name, keep, sizeof keep);
    s->ctx = n;
    if (s->format_ctx) s->format_ctx->media = n;
    return n;
}

extern "C" int mmgr_sound_create_file(mmgr_stream *s, int file)
{
    mmgr_sound &k = sd(s);
    if (!file) {
        s->ctx->name[0] = 0;
        if (k.file_class & MMGR_CLASS_NEW_OBJECT) k.name_copy[0] = 0;
        return 0;
    }
    char name[MMGR_NAME_LEN] = {};
    const UW cls = k.part_no == 1 ? MMGR_SOUND_CLASS_FIRST : MMGR_SOUND_CLASS_PART;
    mmgr_dmf_req req{cls, name, MMGR_NAME_LEN, k.part_no != 1 ? 1u : 0u, 0};
    // The file manager names a file of a class by the extension it finds as the context's name.
    memset(s->ctx->name, 0, sizeof s->ctx->name);
    memcpy(s->ctx->name, s->ext, sizeof s->ext - 1);
    if (request(s, MMGR_DMF_CREATE_OTHER, &req) != 0 || !name[0]) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "MMGR sound: no file name for part %u", unsigned(k.part_no));
        return -1;
    }
    name[MMGR_NAME_LEN - 1] = 0;
    if (!mmgr_sound_new_context(s, name, nullptr)) {
        mmgr_dmf_req done{cls, name, w(k.name_copy), 1, 0};
        request(s, MMGR_DMF_COMPLETE, &done);
        mmgr_dmf_req del{cls, name, 0, 0, 0};
        request(s, MMGR_DMF_DELETE, &del);
        return -1;
    }
    k.file_class = cls;
    if (cls & MMGR_CLASS_NEW_OBJECT) memcpy(k.name_copy, name, MMGR_NAME_LEN);
    return 0;
}

extern "C" int mmgr_sound_open(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (mmgr_index_create(&k.index, &k.index_handle, k.index_type) != 0) {
        SOUND_FAIL();
        return -1;
    }
    if (mmgr_stream_create(&k.io, &k.handle, k.stream_type) != 0) {
        SOUND_FAIL();
        goto no_stream;
    }
    if (open_stream_file(s) != 0) goto no_file;
    if (k.open_hook && k.open_hook(s) != 0) {
        SOUND_FAIL();
        goto no_hook;
    }
    if (mmgr_format_open(s) != 0) goto no_hook;
    if (s->format_ops->open(s->format_ctx) != 0) {
        SOUND_FAIL();
        k.closed = 1;
        mmgr_format_close(s);
        goto no_hook;
    }
    recorder_mmgr_set_flags(0x10000, s->mark_id);
    return 0;
no_hook:
    close_stream_file(s);
no_file:
    mmgr_stream_delete(k.io, k.handle, k.stream_type, s->ctx->name);
    k.io = nullptr, k.handle = nullptr;
no_stream:
    mmgr_index_delete(k.index, k.index_handle);
    k.index = nullptr, k.index_handle = nullptr;
    return -1;
}

extern "C" int mmgr_sound_split_close(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    int r = 0;
    k.frames = fmt_mc_u32(s->ctx, FMT_SD_FRAMES);
    k.duration += current_file_duration(s);
    fmt_mc_set_u64(s->ctx, FMT_SD_TIME_MARK, ~uint64_t(0));
    if (s->format_ops->close(s->format_ctx) != 0) {
        SOUND_FAIL();
        r = MMGR_ERR_FORMAT;
    }
    if (k.io->func) k.io->func(MW_STREAM_IOS_STOP, w(k.handle), 0);
    if (k.io->close(k.handle) != 0) {
        SOUND_FAIL();
        r = MMGR_ERR_RING;
    }
    to_embedded(s);
    report_complete(s, 0);
    return r;
}

extern "C" int mmgr_sound_split_open(mmgr_stream *s)
{
    fmt_mc_set_u64(s->ctx, FMT_SD_TIME_MARK, 0);
    const bool file = is_file(s);
    if (mmgr_sound_create_file(s, file) != 0) return MMGR_ERR_FILE;
    if (open_stream_file(s) != 0) {
        if (file) delete_file(s);
        return MMGR_ERR_RING;
    }
    fmt_mc_set_u32(s->ctx, FMT_SD_FRAMES, 0);
    if (s->format_ops->open(s->format_ctx) != 0) {
        SOUND_FAIL();
        close_stream_file(s);
        return MMGR_ERR_FORMAT;
    }
    return 0;
}

extern "C" int mmgr_sound_close(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (!s->format_ops || !k.io) return 0;
    int r = mmgr_sound_split_close(s) ? -1 : 0;
    if (mmgr_format_close(s) != 0) r = -1;
    if (mmgr_stream_delete(k.io, k.handle, k.stream_type, s->ctx->name) != 0) r = -1;
    k.io = nullptr, k.handle = nullptr;
    report_complete(s, 1);
    if (k.index && mmgr_index_delete(k.index, k.index_handle) != 0) r = -1;
    k.index = nullptr, k.index_handle = nullptr;
    mmgr_dmf_req sync{k.file_class, k.name_copy, 0, 0, 0};
    if (request(s, MMGR_DMF_SYNC, &sync) != 0) r = -1;
    return r;
}

extern "C" int mmgr_sound_monitor_on(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (k.no_monitor || !is_file(s) || k.monitor_id < 0 || k.monitor_id == 0xff) return 0;
    if (mw_monitor_cmd(MON_ENABLE, UW(k.monitor_id), k.monitor_arg) != 0) {
        SOUND_FAIL();
        return -1;
    }
    k.monitored = 1;
    return 0;
}

extern "C" int mmgr_sound_monitor_off(mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (k.no_monitor || !is_file(s) || k.monitor_id < 0 || k.monitor_id == 0xff) return 0;
    if (!k.monitored) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "MMGR sound: stream %u is not monitored", unsigned(s->mark_id));
        return -1;
    }
    k.monitored = 0;
    return mw_monitor_cmd(MON_DISABLE, UW(k.monitor_id), k.monitor_arg) == 0 ? 0 : -1;
}

extern "C" int mmgr_sound_resume(mmgr_stream *s)
{
    fmt_mc_set_u64(s->ctx, FMT_SD_TIME_MARK, fmt_mc_u64(s->ctx, FMT_SD_TIME_BASE) + current_file_duration(s));
    if (mmgr_sound_monitor_on(s) != 0 || recorder_mmgr_set_flags(0x10000, s->mark_id) != 0) {
        mmgr_sound_monitor_off(s);
        mmgr_sound_close(s);
        return MMGR_ERR_TYPE;
    }
    return 0;
}

extern "C" int mmgr_sound_process(UW param, mmgr_stream *s)
{
    mmgr_sound &k = sd(s);
    if (s->state == MMGR_ST_START_REQ) {
        const bool file = is_file(s);
        if (mmgr_sound_create_file(s, file) != 0) return MMGR_ERR_FILE;
        if (mmgr_sound_open(s) != 0) {
            if (file) delete_file(s);
            return MMGR_ERR_TYPE;
        }
        log_printf("Stream[%x] %s Opened", unsigned(s->kind), s->ctx->name);
        if (mmgr_sound_monitor_on(s) != 0 || mw_msgmgr_post(HMSG_SOUND_OPENED, s->stream_no, 0) != 0) {
            SOUND_FAIL();
            mmgr_sound_monitor_off(s);
            mmgr_sound_close(s);
            return MMGR_ERR_TYPE;
        }
        s->state = MMGR_ST_RUNNING;
    } else if (s->state == MMGR_ST_RESUME_REQ) {
        const int r = mmgr_sound_resume(s);
        if (r & MMGR_ERROR) return r;
        log_printf("MMGR Resume [%u]: acfno=%u duration=%llu", unsigned(s->kind), unsigned(k.frames),
                   static_cast<unsigned long long>(k.duration));
        s->state = MMGR_ST_RUNNING;
    }
    if (s->state < MMGR_ST_START_REQ || s->state > MMGR_ST_RUNNING || !s->format_ops) return MMGR_OK;
    const int a = s->format_ops->process(s->format_ctx, FMT_OP_FORWARD, param, 0);
    switch (a) {
    case FMT_RES_EOS: return s->state == MMGR_ST_PAUSE_REQ ? MMGR_PAUSE : MMGR_END;
    case FMT_RES_SIZE_LIMIT:
    case FMT_RES_FRAME_LIMIT:
    case -5:
        log_printf("@@Autosplit[%u]: %u  Condition: %d", unsigned(s->kind), unsigned(k.part_no), a);
        return MMGR_SPLIT;
    case -1: return MMGR_ERR_FORMAT;
    default: return param == 0xffffu ? MMGR_CONTINUE : MMGR_OK;
    }
}

extern "C" int mmgr_sound_event(mmgr_stream *s, int result, UW)
{
    mmgr_sound &k = sd(s);
    if (result & MMGR_ERROR) {
        log_and(s, "Error", 0);
        if (s->state == MMGR_ST_PAUSE_REQ || s->state == MMGR_ST_RUNNING) {
            mmgr_sound_monitor_off(s);
            mmgr_sound_close(s);
        }
        k.closed = 1;
        s->state = MMGR_ST_ENDED;
        return 0;
    }
    switch (result) {
    case MMGR_SPLIT: {
        const int r = split(s);
        log_and(s, "Split", 0);
        if (r) {
            mmgr_sound_event(s, r, 0);
            return -1;
        }
        return 0;
    }
    case MMGR_END:
        log_and(s, "End", 0);
        mmgr_sound_monitor_off(s);
        mmgr_sound_close(s);
        k.closed = 1;
        s->state = MMGR_ST_ENDED;
        return 0;
    case MMGR_PAUSE:
        log_and(s, "Paused", 0);
        if (k.pause_time_out) *k.pause_time_out = k.duration + current_file_duration(s);
        mmgr_sound_monitor_off(s);
        recorder_mmgr_set_flags(1, s->mark_id);
        s->state = MMGR_ST_PAUSED;
        return 0;
    default: return 0;
    }
}
