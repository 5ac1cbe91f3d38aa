// The EXIF demuxer module: the first process call parses the file into the image media context;
// later calls copy one picture into the decoder's bit-stream buffer, re-coding its entropy data to
// the standard Huffman tables when it was coded with others.
#include <initializer_list>
#include <string.h>

#include "arch/cache.h"
#include "core/byteorder.h"
#include "dsp/iav_still.h"
#include "core/heap.h"
#include "core/print.h"
#include "mwsys/msgmgr.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "exif_tags.h"
#include "exifdemux_parse.h"

namespace exif {

namespace {

constexpr char FN[] = "fmt_exifdemux_process";
constexpr uint32_t WORK = 0xC0000;

struct demux_ctrl {
    uint8_t initialised = 0;
    uint8_t max_instances = 8;
    ID mutex = 0;
    uint8_t *instances = nullptr;   // 8 bytes each: index and in-use byte
    uint32_t chunk = 131072;
    uint32_t slice_exp = 3;
    bool recoder_ready = false;
} dc;

struct stream_of {
    const stream_io_ops *io;
    stream_handle *h;
};
stream_of streams(fmt_media_ctx *m)
{
    stream_of s{};
    memcpy(&s.io, fmt_mc_at(m, FMT_IM_STREAM0), sizeof(void *));
    memcpy(&s.h, fmt_mc_at(m, FMT_IM_STREAM0 + 4), sizeof(void *));
    return s;
}

int parse(fmt_media_ctx *m)
{
    const stream_of s = streams(m);
    if (!s.io || !s.h) return fail_line("fmt_exifdemux_parse", __LINE__), -1;
    file_in in{s.io, s.h, 0};
    const int64_t len = s.io->getlen ? s.io->getlen(s.h) : -1;
    in.len = len > 0 ? static_cast<uint64_t>(len) : 0;
    fmt_mc_set_u64(m, FMT_MC_FILE_SIZE, in.len);
    const int r = parse_file(in, m);
    m->parsed = 1;
    m->valid = r == 0;
    // a failed read may be the card's, not the file's: parse again next time
    if (r < 0 && (in.io_error || (s.io->info && s.io->info(s.h) < 0))) m->parsed = 0;
    return r;
}

// The record of the picture a kind asks for; storage of a screennail in *storage.
const exif_pic_rec *select(exif_image_info &im, uint32_t kind, uint32_t index, int *storage)
{
    *storage = 0;
    const uint32_t i = index >= 1 && index <= 2 ? index - 1 : 0;
    switch (kind) {
    case EXIFDEMUX_MAIN: return &im.main;
    case EXIFDEMUX_THUMB: return &im.thumb;
    case EXIFDEMUX_SCREENNAIL:
        *storage = im.scr_storage;
        return &im.scr;
    case EXIFDEMUX_MPO_MAIN: return im.mpo_main[i].found ? &im.mpo_main[i] : nullptr;
    case EXIFDEMUX_MPO_THUMB: return im.mpo_thumb[i].found ? &im.mpo_thumb[i] : nullptr;
    case EXIFDEMUX_MPO_SCREENNAIL: return im.mpo_scr[i].found ? &im.mpo_scr[i] : nullptr;
    default: return nullptr;
    }
}

int copy_error(fmt_media_ctx *m, uint32_t msg, unsigned line)
{
    m->error = 1;
    if (msg == MW_FMT_ERR_DATA) m->valid = 0;
    return fail_post(FN, line, msg);
}

// Reads n bytes at off into dst in chunks; 1 when stopped, 0 done, -1 failed (posted).
// n bytes of the file from off into the decoder's buffer, chunk by chunk, each chunk cleaned out
// of the data cache for the DSP. With `publish`, the bytes of the picture in the buffer so far
// (`before` of them were there already) are told to the DSP's decoder after each chunk, so that
// it may decode while the rest is read. 1 when a stop request ended the copy.
int read_into(fmt_media_ctx *m, const stream_of &s, uint64_t off, uint8_t *dst, uint32_t n, bool publish = false,
              uint32_t before = 0)
{
    if (s.io->seek(s.h, static_cast<int64_t>(off), 0) < 0) return copy_error(m, MW_FMT_ERR_SEEK, __LINE__);
    for (uint32_t done = 0; done < n;) {
        const uint32_t k = n - done < dc.chunk ? n - done : dc.chunk;
        if (s.io->read(s.h, k, dst + done) != static_cast<int>(k)) return copy_error(m, MW_FMT_ERR_READ, __LINE__);
        cache_clean_d_range(dst + done, k);
        done += k;
        if (exif_info_of(m)->stop) return 1;
        if (publish) iav_set_dec_shared_word(before + done);
    }
    return 0;
}

// The screennail's data from its APP2 segments (pieces or FlashPix stream data), back to back.
int read_pieces(fmt_media_ctx *m, const stream_of &s, exif_image_info &im, uint8_t *dst, uint32_t room, uint32_t *got)
{
    const bool fpxr = im.scr_storage == 3;
    // the first segment: from the screennail's SOI (2 before the recorded offset) to its end
    file_in in{s.io, s.h, fmt_mc_u64(m, FMT_MC_FILE_SIZE)};
    uint64_t seg = 0;
    uint32_t n = 0;
    {
        // find the segment holding the screennail's start: the recorded offset lies behind its header
        const uint64_t soi = im.scr_offset - 2;
        const uint64_t head = fpxr ? 4 + 13 + 168 : 4;   // marker, length, FlashPix headers
        if (soi < head) return -1;
        seg = soi - head;
        uint8_t mk[4];
        if (!in.at(seg, 4, mk) || mk[0] != 0xFF || mk[1] != 0xE2) return -1;
        const uint32_t len = rd_be16(mk + 2);
        if (seg + 2 + len < soi) return -1;
        n = static_cast<uint32_t>(seg + 2 + len - soi);
        if (n > room) return -1;
        const int r = read_into(m, s, soi, dst, n);
        if (r) return r;
        seg += 2 + len;
    }
    while (true) {
        uint8_t mk[4];
        if (!in.at(seg, 4, mk) || mk[0] != 0xFF || mk[1] != 0xE2) break;
        const uint32_t len = rd_be16(mk + 2), skip = fpxr ? 13 : 0;
        if (len < 2 + skip) break;
        const uint32_t k = len - 2 - skip;
        if (k > room - n) return -1;
        const int r = read_into(m, s, seg + 4 + skip, dst + n, k);
        if (r) return r;
        n += k;
        seg += 2 + len;
    }
    *got = n;
    return 0;
}

int copy(fmt_media_ctx *m, uint32_t kind, uint32_t index, bool progressive)
{
    exif_image_info &im = *exif_info_of(m);
    const stream_of s = streams(m);
    int storage = 0;
    const exif_pic_rec *r = select(im, kind, index, &storage);
    if (!r || !r->found) return copy_error(m, MW_FMT_ERR_DATA, __LINE__);
    if (!im.dst_start || !im.dst_wp || im.dst_wp < im.dst_start || im.dst_wp > im.dst_end)
        return copy_error(m, MW_FMT_ERR_DATA, __LINE__);
    // the write pointer on a 32-byte boundary, zeros in the gap
    uint8_t *wp = im.dst_wp;
    while ((reinterpret_cast<uintptr_t>(wp) & 31) && wp < im.dst_end) *wp++ = 0;
    const uint32_t space = static_cast<uint32_t>(im.dst_end - wp);
    const bool recode = r->std_tables != 0 && storage != 1 && storage != 3;
    uint32_t size = r->size;
    if (size < 4 || size > space || (recode && space - size < WORK)) return copy_error(m, MW_FMT_ERR_DATA, __LINE__);
    int rr;
    if (storage == 1 || storage == 3) {
        uint32_t got = 0;
        rr = read_pieces(m, s, im, wp, space, &got);
        if (rr < 0 && !m->error) return copy_error(m, MW_FMT_ERR_DATA, __LINE__);
        size = got;
    } else {
        wp[0] = 0xFF;
        wp[1] = 0xD8;
        cache_clean_d_range(wp, 2);
        // a picture to be re-coded is not the decoder's until it is whole
        rr = read_into(m, s, r->offset, wp + 2, size - 2, progressive && !recode, 2);
    }
    if (rr) return rr > 0 ? 0 : -1;   // stopped: the write pointer stays
    if (recode) {
        void *work = pool_zalloc(WORK);
        if (!work) return copy_error(m, MW_FMT_ERR_MEMORY, __LINE__);
        jpeg_marker_facts f;
        facts_of(*r, 0, f);
        if (!dc.recoder_ready) {
            jpeg_recode_init();
            dc.recoder_ready = true;
        }
        int n = jpeg_recode_start(wp, size, static_cast<uint8_t *>(work), WORK, space, &f);
        for (int i = 0; n == 0 && i < (2 << dc.slice_exp); i++) {
            if (im.stop) {
                pool_free(work);
                return 0;
            }
            n = jpeg_recode_slice(static_cast<int>(dc.slice_exp));
        }
        if (n == 0) n = jpeg_recode_finish();
        pool_free(work);
        if (n <= 0) return copy_error(m, MW_FMT_ERR_DATA, __LINE__);
        size = static_cast<uint32_t>(n);
        cache_clean_d_range(wp, size);
    }
    if (progressive) iav_set_dec_shared_word(EXIF_PUBLISH_END);
    wp += size;
    while ((reinterpret_cast<uintptr_t>(wp) & 31) && wp < im.dst_end) *wp++ = 0;
    im.dst_wp = wp;
    im.published = size;
    return 0;
}

// The image's media information from the findings (the fixed image-body fields the format
// manager would read lie inside them): the main picture's size and the date; the rest 0.
void media_info(uint8_t *r, const fmt_media_ctx *m)
{
    const exif_image_info *im = reinterpret_cast<const exif_image_info *>(reinterpret_cast<const uint8_t *>(m) + EXIF_IM_INFO);
    memset(r + 8, 0, 80 - 8);
    const uint32_t w = im->main.width, h = im->main.height;
    memcpy(r + 8, &w, 4);
    memcpy(r + 12, &h, 4);
    memcpy(r + 26, im->date_text, sizeof im->date_text);
    r[26 + sizeof im->date_text - 1] = 0;
}

int demux_init()
{
    if (dc.initialised) return fail_post("fmt_exifdemux_init", __LINE__, MW_FMT_ERR_INIT);
    const T_CMTX mx = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&mx);
    if (id <= 0) return fail_post("fmt_exifdemux_init", __LINE__, MW_FMT_ERR_MUTEX);
    dc.mutex = static_cast<ID>(id);
    dc.instances = static_cast<uint8_t *>(pool_zalloc(8u * dc.max_instances));
    if (!dc.instances) return fail_post("fmt_exifdemux_init", __LINE__, MW_FMT_ERR_MEMORY);
    dc.initialised = 1;
    fmt_set_image_info_filler(media_info);
    return 0;
}

int zero() { return 0; }
int info(fmt_ctx *) { return 0; }

int demux_set(fmt_ctx *ctx, uint32_t id, uint32_t v)
{
    mutex_guard g(dc.mutex);
    if (!ctx) {
        switch (id) {
        case FMT_PARAM_INSTANCES: {
            if (v == dc.max_instances || v == 0 || v > 255) return unexpected("fmt_exifdemux_set", static_cast<int>(v), __LINE__), -1;
            for (int i = 0; i < dc.max_instances; i++)
                if (dc.instances && dc.instances[8 * i + 1]) return fail_line("fmt_exifdemux_set", __LINE__), -1;
            uint8_t *n = static_cast<uint8_t *>(pool_zalloc(8 * v));
            if (!n) return fail_post("fmt_exifdemux_set", __LINE__, MW_FMT_ERR_INSTANCE);
            if (dc.instances) pool_free(dc.instances);
            dc.instances = n;
            dc.max_instances = static_cast<uint8_t>(v);
            return 0;
        }
        case EXIFDEMUX_CHUNK:
            if (v < 512) return unexpected("fmt_exifdemux_set", static_cast<int>(v), __LINE__), -1;
            dc.chunk = v;
            return 0;
        case EXIFDEMUX_SLICE_EXP:
            if (v > 16) return unexpected("fmt_exifdemux_set", static_cast<int>(v), __LINE__), -1;
            dc.slice_exp = v;
            return 0;
        }
    }
    mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
    return -1;
}

int demux_get(fmt_ctx *ctx, uint32_t id, uint32_t *out)
{
    mutex_guard g(dc.mutex);
    if (!ctx && out) {
        switch (id) {
        case FMT_PARAM_INSTANCES: *out = dc.max_instances; return dc.max_instances;
        case EXIFDEMUX_CHUNK: *out = dc.chunk; return 0;
        case EXIFDEMUX_SLICE_EXP: *out = dc.slice_exp; return 0;
        }
    }
    mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
    return -1;
}

int demux_func(fmt_ctx *ctx, uint32_t cmd, uint32_t arg)
{
    const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(arg));
    if (!ctx && cmd == MW_FMT_PROBE) {
        const char *dot = name ? strrchr(name, '.') : nullptr;
        if (!dot) return -1;
        for (const char *e : {"THM", "JPG", "JPEG", "MPO"})
            if (mw_stricmp(dot + 1, e) == 0) return 2;
        return -1;
    }
    if (!ctx && cmd == MW_FMT_GET_KIND) return FMT_KIND_DEMUXER;
    invalid_param("fmt_exifdemux_func", cmd, __LINE__);
    mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
    return -1;
}

int demux_open(fmt_ctx *ctx)
{
    if (!ctx || !ctx->media) return fail_post("fmt_exifdemux_open", __LINE__, MW_FMT_ERR_NULL_CONTEXT);
    uint8_t *slot = nullptr;
    {
        mutex_guard g(dc.mutex);
        for (int i = 0; i < dc.max_instances && dc.instances && !slot; i++)
            if (!dc.instances[8 * i + 1]) {
                slot = dc.instances + 8 * i;
                slot[0] = static_cast<uint8_t>(i);
                slot[1] = 1;
            }
    }
    if (!slot) return fail_post("fmt_exifdemux_open", __LINE__, MW_FMT_ERR_TOO_MANY);
    ctx->instance = slot;
    ctx->media->error = 0;
    const stream_of s = streams(ctx->media);
    if (!s.io || !s.h || s.io->open(s.h, ctx->media->name, "r") < 0) {
        slot[1] = 0;
        ctx->instance = nullptr;
        return fail_post("fmt_exifdemux_open", __LINE__, MW_FMT_ERR_OPEN);
    }
    return 0;
}

int demux_close(fmt_ctx *ctx)
{
    if (!ctx || !ctx->media) return fail_post("fmt_exifdemux_close", __LINE__, MW_FMT_ERR_NULL_CONTEXT);
    const stream_of s = streams(ctx->media);
    int r = 0;
    if (s.io && s.h && s.io->close(s.h) < 0) r = fail_post("fmt_exifdemux_close", __LINE__, MW_FMT_ERR_CLOSE);
    mutex_guard g(dc.mutex);
    if (ctx->instance) static_cast<uint8_t *>(ctx->instance)[1] = 0;
    ctx->instance = nullptr;
    return r;
}

int demux_process(fmt_ctx *ctx, uint32_t kind, uint32_t index, uint32_t)
{
    if (!ctx || !ctx->media) return fail_line(FN, __LINE__), -1;
    fmt_media_ctx *m = ctx->media;
    int r = 0;
    if (!m->parsed) r = parse(m);
    if (r < 0 || !m->valid) return -1;
    const bool progressive = (kind & EXIFDEMUX_PROGRESSIVE) != 0;
    kind &= ~EXIFDEMUX_PROGRESSIVE;
    switch (kind) {
    case EXIFDEMUX_MAIN: case EXIFDEMUX_THUMB: case EXIFDEMUX_SCREENNAIL:
    case EXIFDEMUX_MPO_MAIN: case EXIFDEMUX_MPO_THUMB: case EXIFDEMUX_MPO_SCREENNAIL:
        return copy(m, kind, index, progressive);
    default: return r;
    }
}

}  // namespace

// The parse entry the editor uses on a media context whose stream is open.
int exifdemux_parse(fmt_media_ctx *m) { return parse(m); }

}  // namespace exif

const fmt_module_ops fmt_exifdemux_ops = {
    .init = exif::demux_init,
    .lock = exif::zero,
    .unlock = exif::zero,
    .set = exif::demux_set,
    .get = exif::demux_get,
    .func = exif::demux_func,
    .info = exif::info,
    .open = exif::demux_open,
    .close = exif::demux_close,
    .process = exif::demux_process,
};
